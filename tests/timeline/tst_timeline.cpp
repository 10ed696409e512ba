/*
 * Checks how log records are counted into time bars. It covers reading and writing the log's date
 * and time texts, choosing a bar width under the bar limit, and counting against an independent
 * plain count. It also covers adding records one by one, merging timelines, finding the newest
 * record in an interval, and how the keeper rebuilds, reports changes and clears. Each test
 * generates records, writes them as tab-separated lines into a store, and builds a timeline from
 * the store's records. An oracle reads the same generated records with QDateTime, and the two
 * results are compared. Store index i is expected to hold records[i], because Fill appends in
 * vector order and the shown flags and the oracle both use vector indexes.
 */
#include "XrAppLogStore.h"
#include "XrAppLogTimeline.h"
#include "XrLogTime.h"
#include "XrTimeline.h"
#include "XrTimelineKeeper.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// One generated record: its date and time fields as written, and its exception.
struct TGenRecord {
    // The date text, or the whole line when NoTimeField is set.
    QByteArray Date;
    QByteArray Time;
    // Puts an exception name into the exception column of the line; the oracle adds it to
    // Exceptions.
    bool Exception = false;
    bool NoTimeField = false; // the line ends after the date
};

// Builds a log line in which only the date, the time and the exception column vary; every other
// field is the same for every record.
QByteArray Line(const TGenRecord &ARecord)
{
    // A line without tabs, so it has no time or exception field to read.
    if (ARecord.NoTimeField)
        return ARecord.Date;
    return ARecord.Date + '\t' + ARecord.Time + "\tMain(5100)\t0\tuser\t\t" + (ARecord.Exception ? "EDOMParseError" : "")
           + "\tmessage <- Unit.Proc\txrwren.exe\t7.10.2.1007\t\tTForm#form\tCORP\\user\tFalse";
}

// The date and time of a generated record read by QDateTime, independently of the code under
// test; none when the texts are not a valid date and time.
std::optional<qint64> OracleTime(const TGenRecord &ARecord)
{
    if (ARecord.NoTimeField)
        return std::nullopt;
    const QDate date = QDate::fromString(QString::fromLatin1(ARecord.Date), u"dd.MM.yyyy"_s);
    QString time = QString::fromLatin1(ARecord.Time);
    // Accepts the log form with milliseconds and the shorter form without them.
    QTime t = QTime::fromString(time, u"HH:mm:ss.zzz"_s);
    if (!t.isValid())
        t = QTime::fromString(time, u"HH:mm:ss"_s);
    // Counts only texts of exactly the dd.MM.yyyy length together with the HH:mm:ss or
    // HH:mm:ss.zzz length. QDateTime alone would accept texts the log form does not.
    const bool wellFormed = ARecord.Date.size() == 10 && (time.size() == 8 || time.size() == 12);
    if (!date.isValid() || !t.isValid() || !wellFormed)
        return std::nullopt;
    // Read as UTC, so that no local time zone shifts the bars; the code under test is compared in
    // UTC as well.
    return QDateTime(date, t, Qt::UTC).toMSecsSinceEpoch();
}

// Bars counted the plain way: the span of the records' times, the first step of the list that
// keeps it within 400 bars, one pass over all records.
struct TOracle {
    // Bar width in ms; it stays 0 when no record has a valid time.
    qint64 Step = 0;
    qint64 First = 0; // start of bar 0
    // Bar k covers [First + k*Step, First + (k+1)*Step).
    std::vector<TXrTimelineCounts> Bars;
    TXrTimelineCounts Undated;
};

// Division rounding toward minus infinity, for B > 0, so that times before 1970 fall into the
// right bar. Floor(-1, 1000) gives -((1 + 999) / 1000) = -1, while plain C++ division gives 0.
qint64 Floor(qint64 A, qint64 B)
{
    return A >= 0 ? A / B : -((-A + B - 1) / B);
}

// An empty AShown counts every record; otherwise only records whose flag is set are counted, both
// for the span and for the counts.
TOracle OracleBars(const std::vector<TGenRecord> &ARecords, const std::vector<bool> &AShown = {})
{
    TOracle out;
    std::optional<qint64> lo, hi;
    for (std::size_t i = 0; i < ARecords.size(); ++i) {
        if (!AShown.empty() && !AShown[i])
            continue;
        if (const std::optional<qint64> t = OracleTime(ARecords[i])) {
            lo = std::min(lo.value_or(*t), *t);
            hi = std::max(hi.value_or(*t), *t);
        }
    }
    // Candidate steps are 1 s, 10 s, 1 min, 5 min, 15 min, 1 h, 6 h and 1 day, then 2, 4, … days
    // doubling until the step reaches 1000 days, ending at 1024 days.
    if (lo) {
        std::vector<qint64> steps = {1000, 10000, 60000, 300000, 900000, 3600000, 21600000, 86400000};
        while (steps.back() < 1000LL * 86400000)
            steps.push_back(steps.back() * 2);
        for (qint64 step : steps) {
            // Counts the bars from the bar index of the newest time back to that of the oldest.
            // For a span 0..399999 ms at 1000 ms this gives 399 - 0 + 1 = 400, which still fits.
            if (Floor(*hi, step) - Floor(*lo, step) + 1 <= 400) {
                out.Step = step;
                break;
            }
        }
        // Bars start on multiples of Step counted from the epoch, not at the oldest record.
        out.First = Floor(*lo, out.Step) * out.Step;
        out.Bars.resize(std::size_t(Floor(*hi, out.Step) - Floor(*lo, out.Step) + 1));
    }
    // The second pass runs after the layout is fixed, so every dated record has a bar.
    for (std::size_t i = 0; i < ARecords.size(); ++i) {
        if (!AShown.empty() && !AShown[i])
            continue;
        const std::optional<qint64> t = OracleTime(ARecords[i]);
        // *t >= First, so plain division gives the bar index here.
        TXrTimelineCounts &counts = t ? out.Bars[std::size_t((*t - out.First) / out.Step)] : out.Undated;
        ++counts.Records;
        counts.Exceptions += ARecords[i].Exception;
    }
    return out;
}

// Compares the undated counts, the step and the bar count before the bars themselves, so that a
// layout difference is reported as such.
void CompareWithOracle(const TXrTimeline &ATimeline, const TOracle &AOracle)
{
    QCOMPARE(ATimeline.Undated().Records, AOracle.Undated.Records);
    QCOMPARE(ATimeline.Undated().Exceptions, AOracle.Undated.Exceptions);
    QCOMPARE(ATimeline.Step(), AOracle.Step);
    QCOMPARE(ATimeline.BarCount(), int(AOracle.Bars.size()));
    // With no dated record, there is no first bar to compare.
    if (AOracle.Bars.empty())
        return;
    QCOMPARE(ATimeline.BarStart(0), AOracle.First);
    for (int i = 0; i < ATimeline.BarCount(); ++i) {
        // On a mismatch, the message names the bar's start time in log form along with both
        // counts.
        if (ATimeline.Bar(i) != AOracle.Bars[std::size_t(i)])
            QFAIL(qPrintable(u"bar %1 (%2): %3/%4 records/exceptions, expected %5/%6"_s.arg(i)
                                 .arg(FormatLogDateTime(ATimeline.BarStart(i)))
                                 .arg(ATimeline.Bar(i).Records)
                                 .arg(ATimeline.Bar(i).Exceptions)
                                 .arg(AOracle.Bars[std::size_t(i)].Records)
                                 .arg(AOracle.Bars[std::size_t(i)].Exceptions)));
    }
}

QByteArray DateText(const QDateTime &ATime)
{
    // Start is UTC, so these texts hold the UTC fields, which is what OracleTime reads back.
    return ATime.toString(u"dd.MM.yyyy"_s).toLatin1();
}

QByteArray TimeText(const QDateTime &ATime)
{
    return ATime.toString(u"HH:mm:ss.zzz"_s).toLatin1();
}

// ACount records at random moments within ASpanMs after AStart, newest first (as a store
// holds them), every AUndatedEvery-th one without a readable date or time (0: none).
std::vector<TGenRecord> Generate(quint32 ASeed, int ACount, const QDateTime &AStart, qint64 ASpanMs,
                                 int AUndatedEvery, bool AShuffle)
{
    // Seeded, so every run generates the same records.
    QRandomGenerator random(ASeed);
    std::vector<qint64> offsets(static_cast<std::size_t>(ACount));
    for (qint64 &offset : offsets)
        offset = ASpanMs > 0 ? qint64(random.bounded(quint64(ASpanMs))) : 0;
    // Sorted descending, so index 0 holds the newest record, as the records of a log read from its
    // end.
    std::sort(offsets.begin(), offsets.end(), std::greater<>());
    if (AShuffle) // a few records out of order, as interleaved writers leave them
        for (int i = 0; i + 1 < ACount; i += 7)
            std::swap(offsets[std::size_t(i)], offsets[std::size_t(random.bounded(ACount))]);
    // Six date and time pairs that the oracle does not read as a valid date and time.
    static const QByteArray Broken[][2] = {{"", "08:00:00.000"},        {"10.10.2012", ""},
                                           {"31.02.2012", "08:00:00.000"}, {"10.10.2012", "24:00:00.000"},
                                           {"10/10/2012", "08:00:00.000"}, {"10.10.2012", "8:00:00"}};
    std::vector<TGenRecord> records;
    for (int i = 0; i < ACount; ++i) {
        TGenRecord record;
        record.Exception = random.bounded(5) == 0;
        // Records with indexes every-1, 2*every-1, …; for 9 these are 8, 17, 26, …, and for 1
        // every record. An undated record still takes an offset, which goes unused.
        if (AUndatedEvery && i % AUndatedEvery == AUndatedEvery - 1) {
            // Kinds 0..5 pick a pair from Broken; kind 6 writes a line with no fields at all.
            const int kind = random.bounded(7);
            if (kind == 6) {
                record.Date = "garbage line without fields";
                record.NoTimeField = true;
                record.Exception = false; // the line has no exception field
            } else {
                record.Date = Broken[kind][0];
                record.Time = Broken[kind][1];
            }
        } else {
            const QDateTime at = AStart.addMSecs(offsets[std::size_t(i)]);
            record.Date = DateText(at);
            record.Time = TimeText(at);
        }
        records.push_back(record);
    }
    return records;
}

// Appends in vector order, so the store's index i is records[i].
void Fill(TXrAppLogStore &AStore, const std::vector<TGenRecord> &ARecords)
{
    for (const TGenRecord &record : ARecords)
        AStore.Append(Line(record));
}

// Counts the records of a snapshot of the store; an empty AShown counts them all, as the tests
// comparing with an unfiltered oracle require.
TXrTimeline Build(const TXrAppLogStore &AStore, const std::vector<bool> &AShown = {})
{
    TXrTimeline timeline;
    BuildTimeline(*AppLogTimelineRecords(AStore.Snapshot()), AShown, timeline);
    return timeline;
}

// The 418 ms puts the generated records off whole seconds, so bar starts and record times differ.
const QDateTime Start(QDate(2012, 10, 10), QTime(8, 0, 0, 418), Qt::UTC);

} // namespace

class TestTimeline : public QObject
{
    Q_OBJECT
private slots:
    void parsesLogDatesAndTimes_data();
    void parsesLogDatesAndTimes();
    void formatsAsTheLogWrites_data();
    void formatsAsTheLogWrites();
    void stepKeepsBarsWithinTheLimit_data();
    void stepKeepsBarsWithinTheLimit();
    void countsMatchPlainCount_data();
    void countsMatchPlainCount();
    void countsOnlyShownRecords();
    void oneByOneEqualsAllAtOnce_data();
    void oneByOneEqualsAllAtOnce();
    void mergeOfDistantSpans();
    void newestRecordOfInterval_data();
    void newestRecordOfInterval();
    void keeperRebuildTakesRecordsAddedMeanwhile();
    void keeperReportsWhatChanged();
    void keeperClearStopsRecount();
};

void TestTimeline::parsesLogDatesAndTimes_data()
{
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("expected"); // as QDateTime writes it, UTC

    // Accepted forms include a comma before the fraction and fractions of one to six digits.
    // Digits beyond milliseconds are dropped, so .999999 gives .999 and not the next second.
    QTest::newRow("log form") << "10.10.2012"_ba << "08:00:27.418"_ba << true << u"2012-10-10T08:00:27.418Z"_s;
    QTest::newRow("no fraction") << "10.10.2012"_ba << "08:00:27"_ba << true << u"2012-10-10T08:00:27.000Z"_s;
    QTest::newRow("comma, one digit") << "10.10.2012"_ba << "08:00:27,5"_ba << true << u"2012-10-10T08:00:27.500Z"_s;
    QTest::newRow("six digits") << "31.12.1999"_ba << "23:59:59.999999"_ba << true << u"1999-12-31T23:59:59.999Z"_s;
    QTest::newRow("leap day") << "29.02.2012"_ba << "00:00:00.000"_ba << true << u"2012-02-29T00:00:00.000Z"_s;
    // A negative ms value must still be read exactly.
    QTest::newRow("before 1970") << "01.01.1960"_ba << "12:00:00"_ba << true << u"1960-01-01T12:00:00.000Z"_s;
    QTest::newRow("no leap day") << "29.02.2013"_ba << "00:00:00"_ba << false << QString();
    QTest::newRow("31 February") << "31.02.2012"_ba << "00:00:00"_ba << false << QString();
    QTest::newRow("month 13") << "10.13.2012"_ba << "00:00:00"_ba << false << QString();
    QTest::newRow("day 0") << "00.10.2012"_ba << "00:00:00"_ba << false << QString();
    QTest::newRow("short date") << "1.10.2012"_ba << "00:00:00"_ba << false << QString();
    QTest::newRow("other separator") << "10/10/2012"_ba << "00:00:00"_ba << false << QString();
    QTest::newRow("hour 24") << "10.10.2012"_ba << "24:00:00"_ba << false << QString();
    QTest::newRow("minute 60") << "10.10.2012"_ba << "08:60:00"_ba << false << QString();
    QTest::newRow("short time") << "10.10.2012"_ba << "8:00:00"_ba << false << QString();
    QTest::newRow("point, no digits") << "10.10.2012"_ba << "08:00:27."_ba << false << QString();
    QTest::newRow("letter in fraction") << "10.10.2012"_ba << "08:00:27.4a8"_ba << false << QString();
    QTest::newRow("empty time") << "10.10.2012"_ba << ""_ba << false << QString();
    // Bytes outside ASCII in the day field must be rejected, not misread.
    QTest::newRow("Cyrillic bytes") << "\xc4\xe0.10.2012"_ba << "08:00:00"_ba << false << QString();
}

void TestTimeline::parsesLogDatesAndTimes()
{
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, time);
    QFETCH(bool, valid);
    QFETCH(QString, expected);

    // The byte-view and the QString overloads must agree both on validity and on the value, which
    // is ms since the epoch in UTC.
    const std::optional<TXrLogTime> bytes = ParseLogDateTime(QByteArrayView(date), QByteArrayView(time));
    const std::optional<TXrLogTime> text = ParseLogDateTime(QString::fromLatin1(date), QString::fromLatin1(time));
    QCOMPARE(bool(bytes), valid);
    QCOMPARE(bool(text), valid);
    if (!valid)
        return;
    QCOMPARE(*bytes, *text);
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(*bytes, Qt::UTC).toString(Qt::ISODateWithMs), expected);
}

void TestTimeline::formatsAsTheLogWrites_data()
{
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("withMs");

    QTest::newRow("morning") << u"2012-10-10T08:00:27.418"_s << u"10.10.2012 08:00:27"_s << u"10.10.2012 08:00:27.418"_s;
    QTest::newRow("midnight") << u"2013-01-01T00:00:00.000"_s << u"01.01.2013 00:00:00"_s << u"01.01.2013 00:00:00.000"_s;
    QTest::newRow("before 1970") << u"1969-12-31T23:59:59.005"_s << u"31.12.1969 23:59:59"_s << u"31.12.1969 23:59:59.005"_s;
}

void TestTimeline::formatsAsTheLogWrites()
{
    QFETCH(QString, iso);
    QFETCH(QString, plain);
    QFETCH(QString, withMs);
    // ISO text without a zone reads as local time; setTimeSpec then keeps the same fields and
    // marks them as UTC.
    QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    at.setTimeSpec(Qt::UTC);
    // Without the flag the milliseconds are left out; with it they are written as .zzz. The 1969
    // row checks a negative ms value, -995, written as 23:59:59.005.
    QCOMPARE(FormatLogDateTime(at.toMSecsSinceEpoch()), plain);
    QCOMPARE(FormatLogDateTime(at.toMSecsSinceEpoch(), true), withMs);
}

void TestTimeline::stepKeepsBarsWithinTheLimit_data()
{
    QTest::addColumn<qint64>("spanMs"); // from the first record's moment, 08:00:00.000
    QTest::addColumn<qint64>("step");
    QTest::addColumn<int>("bars");

    QTest::newRow("one moment") << qint64(0) << qint64(1000) << 1;
    // 399999 ms spans bars 0..399 at 1 s, which is exactly the limit.
    QTest::newRow("400 s: 400 bars of 1 s") << qint64(399999) << qint64(1000) << 400;
    // One ms more reaches bar 400, that is 401 bars, so the step goes to 10 s. The last record
    // falls at 08:06:40, index 40, giving 41 bars.
    QTest::newRow("one more second: 10 s") << qint64(400000) << qint64(10000) << 41;
    QTest::newRow("an hour: 10 s") << qint64(3600000 - 1) << qint64(10000) << 360;
    QTest::newRow("two hours: 1 min") << qint64(7200000) << qint64(60000) << 121;
    QTest::newRow("a day: 5 min") << qint64(86400000 - 1) << qint64(300000) << 288;
    // 3 days / 15 min = 288 intervals and one more bar for the end; 5 min would need 865 bars.
    QTest::newRow("three days: 15 min") << qint64(3 * 86400000LL) << qint64(900000) << 289;
    QTest::newRow("ten days: 1 h") << qint64(10 * 86400000LL) << qint64(3600000) << 241;
    // At 6 h the first bar starts at 06:00, two hours before the first record; 240 six-hour
    // intervals plus one more bar gives 241.
    QTest::newRow("two months: 6 h") << qint64(60 * 86400000LL) << qint64(21600000) << 241;
    QTest::newRow("a year: 1 day") << qint64(365 * 86400000LL) << qint64(86400000) << 366;
    // 1825 days need more than 400 bars at 4 days. At 8 days the count depends on where the 8-day
    // grid, counted from the epoch, falls around the two times.
    QTest::newRow("five years: 8 days") << qint64(5 * 365 * 86400000LL) << qint64(8 * 86400000LL) << 230;
}

void TestTimeline::stepKeepsBarsWithinTheLimit()
{
    QFETCH(qint64, spanMs);
    QFETCH(qint64, step);
    QFETCH(int, bars);
    // 08:00 is on a whole hour, a whole quarter and so on, but not on a whole 6 h or day.
    const TXrLogTime first = *ParseLogDateTime("10.10.2012"_ba, "08:00:00.000"_ba);
    TXrTimeline timeline;
    // The later record comes first, so the span grows backwards, as when a log is read from its
    // end. The second value marks an exception.
    timeline.Add({first + spanMs, false});
    timeline.Add({first, true});
    QCOMPARE(timeline.Step(), step);
    QCOMPARE(timeline.BarCount(), bars);
    // Bars are aligned to multiples of the step since the epoch, as in the oracle.
    QCOMPARE(timeline.BarStart(0) % step, 0);
    QVERIFY(timeline.BarStart(0) <= first && first < timeline.BarEnd(0));
    QCOMPARE(timeline.BarOf(first + spanMs), bars - 1);
    // The exception of the older record lands in bar 0.
    QCOMPARE(timeline.Bar(0).Exceptions, 1);
}

void TestTimeline::countsMatchPlainCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<int>("undatedEvery");
    QTest::addColumn<bool>("shuffle");

    QTest::newRow("one bucket only") << 500 << qint64(900) << 0 << false;
    QTest::newRow("one bucket and undated") << 500 << qint64(0) << 9 << false;
    QTest::newRow("minutes, seconds") << 3000 << qint64(5 * 60000) << 0 << false;
    QTest::newRow("an afternoon, undated") << 20000 << qint64(5 * 3600000LL) << 13 << false;
    QTest::newRow("many days, out of order") << 30000 << qint64(40 * 86400000LL) << 31 << true;
    QTest::newRow("two years") << 20000 << qint64(730 * 86400000LL) << 50 << true;
    // undatedEvery 1 makes every record undated, so there are no bars and only Undated counts.
    QTest::newRow("only undated") << 300 << qint64(1000) << 1 << false;
}

void TestTimeline::countsMatchPlainCount()
{
    QFETCH(int, count);
    QFETCH(qint64, spanMs);
    QFETCH(int, undatedEvery);
    QFETCH(bool, shuffle);

    // The count doubles as the seed, so each row gets different but repeatable records.
    const std::vector<TGenRecord> records = Generate(quint32(count), count, Start, spanMs, undatedEvery, shuffle);
    TXrAppLogStore store;
    Fill(store, records);
    const TXrTimeline timeline = Build(store);
    CompareWithOracle(timeline, OracleBars(records));
    // Total includes the undated records as well as those in the bars.
    QCOMPARE(timeline.Total().Records, qsizetype(count));
    QVERIFY(timeline.BarCount() <= TXrTimeline::MaxBars);
}

void TestTimeline::countsOnlyShownRecords()
{
    // The grid's filter leaves out the records without an exception and the oldest ones: the
    // bars cover the shown records only, so their span and step are the shown records' own.
    const std::vector<TGenRecord> records = Generate(7, 8000, Start, 20 * 86400000LL, 17, true);
    TXrAppLogStore store;
    Fill(store, records);
    // The flags follow the vector's indexes, which are also the store's, as Fill keeps them.
    std::vector<bool> shown(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        shown[i] = records[i].Exception && i < 3000;
    const TXrTimeline timeline = Build(store, shown);
    CompareWithOracle(timeline, OracleBars(records, shown));
    QCOMPARE(timeline.Total().Records, qsizetype(std::count(shown.begin(), shown.end(), true)));
    // Every shown record has an exception, so both totals must be equal.
    QCOMPARE(timeline.Total().Exceptions, timeline.Total().Records);
}

void TestTimeline::oneByOneEqualsAllAtOnce_data()
{
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<bool>("shuffle");
    QTest::newRow("seconds to days, newest first") << qint64(30 * 86400000LL) << false;
    QTest::newRow("out of order") << qint64(3 * 86400000LL) << true;
}

void TestTimeline::oneByOneEqualsAllAtOnce()
{
    // A log read from its end grows its span backwards record by record, from one second to
    // many days: the bars merge step after step and must end as if counted at once. Two halves
    // counted apart and merged must give the same too.
    QFETCH(qint64, spanMs);
    QFETCH(bool, shuffle);
    const std::vector<TGenRecord> records = Generate(11, 10000, Start, spanMs, 23, shuffle);
    TXrAppLogStore store;
    Fill(store, records);
    // Reads the store itself rather than a snapshot; Stamp(i) gives record i's time and exception
    // flag.
    const auto source = AppLogTimelineRecords(store);
    TXrTimeline oneByOne, newer, older;
    // In index order the records go newest first, so the timeline's step coarsens as older records
    // arrive.
    for (qsizetype i = 0; i < store.Count(); ++i) {
        oneByOne.Add(source->Stamp(i));
        (i < 4000 ? newer : older).Add(source->Stamp(i));
    }
    const TOracle oracle = OracleBars(records);
    CompareWithOracle(oneByOne, oracle);
    // The first 4000 indexes hold the newer records; merging in both orders must give the same
    // bars as the oracle.
    TXrTimeline merged = newer;
    merged.Merge(older);
    CompareWithOracle(merged, oracle);
    TXrTimeline mergedOtherWay = older;
    mergedOtherWay.Merge(newer);
    CompareWithOracle(mergedOtherWay, oracle);
}

void TestTimeline::mergeOfDistantSpans()
{
    // Ten minutes on one day and ten minutes twenty days later: each alone fits in 10 s bars,
    // together they need hours.
    std::vector<TGenRecord> early = Generate(21, 500, Start, 10 * 60000, 0, false);
    const std::vector<TGenRecord> late = Generate(22, 500, Start.addDays(20), 10 * 60000, 0, false);
    TXrAppLogStore earlyStore, lateStore;
    Fill(earlyStore, early);
    Fill(lateStore, late);
    TXrTimeline a = Build(earlyStore), b = Build(lateStore);
    // 10 minutes at 1 s would need about 600 bars, which is more than 400, so each half takes 10
    // s.
    QCOMPARE(a.Step(), 10 * LogSecondMs);
    QCOMPARE(b.Step(), 10 * LogSecondMs);
    // Together the records span over 20 days: 1 h bars would number about 480, so the merge must
    // switch to a coarser step and recount both halves' bars into it.
    a.Merge(b);
    // The oracle counts both groups together from one vector.
    early.insert(early.end(), late.begin(), late.end());
    CompareWithOracle(a, OracleBars(early));
}

void TestTimeline::newestRecordOfInterval_data()
{
    QTest::addColumn<bool>("newestFirst");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<qsizetype>("expected");

    // Records (data index: time): 0: 08:00:05, 1: 08:00:09.5, 2: 08:00:09.5, 3: 08:00:10,
    // 4: 08:00:01, 5: undated; the interval is [08:00:00, 08:00:10).
    QTest::newRow("newest first: equal times, the lower index") << true << false << qsizetype(1);
    QTest::newRow("file order: equal times, the higher index") << false << false << qsizetype(2);
    // With records 1 and 2 hidden, record 0 at 08:00:05 is newer than record 4 at 08:00:01.
    QTest::newRow("filtered: the newest shown") << true << true << qsizetype(0);
}

void TestTimeline::newestRecordOfInterval()
{
    QFETCH(bool, newestFirst);
    QFETCH(bool, filtered);
    QFETCH(qsizetype, expected);
    std::vector<TGenRecord> records = {{"10.10.2012", "08:00:05.000"}, {"10.10.2012", "08:00:09.500"},
                                       {"10.10.2012", "08:00:09.500"}, {"10.10.2012", "08:00:10.000"},
                                       {"10.10.2012", "08:00:01.000"}, {"10.10.2012", "xx"}};
    TXrAppLogStore store;
    Fill(store, records);
    const TXrLogTime from = *ParseLogDateTime("10.10.2012"_ba, "08:00:00"_ba);
    // An empty function means no filter, which is why the unfiltered rows can return hidden
    // indexes.
    std::function<bool(qsizetype)> shown;
    if (filtered)
        shown = [](qsizetype AIndex) { return AIndex == 0 || AIndex >= 3; };
    QCOMPARE(NewestRecordIn(*AppLogTimelineRecords(store), from, from + 10000, newestFirst, shown), expected);
    // No record falls between 08:00:20 and 08:00:30, so the result is -1. The undated record 5
    // never matches.
    QCOMPARE(NewestRecordIn(*AppLogTimelineRecords(store), from + 20000, from + 30000, newestFirst, shown), qsizetype(-1));
}

void TestTimeline::keeperRebuildTakesRecordsAddedMeanwhile()
{
    // Growth arrives while the worker counts a snapshot: the result replaces the timeline
    // shown only with the new records in it.
    std::vector<TGenRecord> records = Generate(3, 20000, Start, 2 * 86400000LL, 19, false);
    TXrAppLogStore store;
    Fill(store, records);
    TXrTimelineKeeper keeper;
    QSignalSpy rebuilt(&keeper, &TXrTimelineKeeper::Rebuilt);
    // Counting a snapshot runs in the background, so IsBuilding is already true when Rebuild
    // returns.
    keeper.Rebuild(AppLogTimelineRecords(store.Snapshot()));
    QVERIFY(keeper.IsBuilding());

    // A growth batch at the top: later than all, one undated.
    const std::vector<TGenRecord> growth = {
        {"12.10.2012", "09:30:00.001", true}, {"12.10.2012", "09:29:00.000"}, {"12.10.2012", "bad"}};
    for (std::size_t i = 0; i < growth.size(); ++i)
        store.Insert(qsizetype(i), Line(growth[i]));
    // Adds the live store's records in [0, 3) while the rebuild is still running; the finished
    // rebuild must include them.
    keeper.Add(*AppLogTimelineRecords(store), 0, qsizetype(growth.size()));
    records.insert(records.begin(), growth.begin(), growth.end());

    // Waits up to 10 s for the background result.
    QVERIFY(rebuilt.wait(10000));
    QVERIFY(!keeper.IsBuilding());
    CompareWithOracle(keeper.Timeline(), OracleBars(records));
}

void TestTimeline::keeperReportsWhatChanged()
{
    std::vector<TGenRecord> records = {{"10.10.2012", "08:00:00.000"}, {"10.10.2012", "08:01:00.000"}};
    TXrAppLogStore store;
    Fill(store, records);
    TXrTimelineKeeper keeper;
    QSignalSpy changed(&keeper, &TXrTimelineKeeper::Changed);
    const auto live = AppLogTimelineRecords(store);
    keeper.Add(*live, 0, 2);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.takeFirst().at(0).toBool(), true); // the first bars are a new layout
    // The two records are 60 s apart, so they get 1 s bars: 61 bars.
    QCOMPARE(keeper.Timeline().BarCount(), 61);

    // Growth inside the span touches its bars only; one record later than the span lays the
    // bars out anew; one without a date changes no bar; a record the filter leaves out nothing.
    const std::vector<TGenRecord> growth = {{"10.10.2012", "08:00:30.500"}, {"10.10.2012", "08:00:31.000"}};
    // Inserting growth[1] first and then growth[0] at index 0 leaves growth[0] at the top.
    store.Insert(0, Line(growth[1]));
    store.Insert(0, Line(growth[0]));
    keeper.Add(*live, 0, 2);
    QCOMPARE(changed.count(), 1);
    // first() keeps the signal for the next two checks; takeFirst() then empties the spy, so later
    // counts refer to the next Add alone.
    QCOMPARE(changed.first().at(0).toBool(), false);
    // 08:00:30.500 and 08:00:31.000 fall in bars 30 and 31, the first and last bars the growth
    // touched.
    QCOMPARE(changed.first().at(1).toInt(), 30);
    QCOMPARE(changed.takeFirst().at(2).toInt(), 31);

    store.Insert(0, Line({"10.10.2012", "08:02:00.000"}));
    keeper.Add(*live, 0, 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.takeFirst().at(0).toBool(), true);
    // A span of 120 s still fits in 1 s bars: 121 bars in a new layout.
    QCOMPARE(keeper.Timeline().BarCount(), 121);

    store.Insert(0, Line({"", ""}));
    keeper.Add(*live, 0, 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(keeper.Timeline().Undated().Records, 1);

    store.Insert(0, Line({"10.10.2012", "08:00:10.000"}));
    keeper.Add(*live, 0, 1, [](qsizetype) { return false; });
    QCOMPARE(changed.count(), 0);
    // 2 + 2 + 1 dated records and 1 undated record; the filtered record is not counted.
    QCOMPARE(keeper.Timeline().Total().Records, 6);
}

void TestTimeline::keeperClearStopsRecount()
{
    const std::vector<TGenRecord> records = Generate(5, 50000, Start, 86400000LL, 0, false);
    TXrAppLogStore store;
    Fill(store, records);
    TXrTimelineKeeper keeper;
    QSignalSpy rebuilt(&keeper, &TXrTimelineKeeper::Rebuilt);
    keeper.Rebuild(AppLogTimelineRecords(store.Snapshot()));
    // Clear is called right after Rebuild and is followed by clearing the store; the keeper must
    // stop building at once.
    keeper.Clear();
    store.Clear();
    QVERIFY(!keeper.IsBuilding());
    // Gives a late background result time to arrive; none may be emitted or kept.
    QTest::qWait(200);
    QCOMPARE(rebuilt.count(), 0);
    QCOMPARE(keeper.Timeline().BarCount(), 0);
    QCOMPARE(keeper.Timeline().Total().Records, 0);
}

// Creates a core application without a GUI, whose event loop lets QSignalSpy::wait and qWait
// deliver the keeper's signals.
QTEST_GUILESS_MAIN(TestTimeline)
#include "tst_timeline.moc"
