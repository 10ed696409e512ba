// The grids' models: filter criteria, filtering and sorting against a brute-force reference
// on random records (at once and on a worker thread, with records arriving meanwhile), and
// the arrangement alone on a few records of its own.

#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrAppLogStore.h"
#include "XrCodePage.h"
#include "XrGridArrangement.h"
#include "XrGridTestSupport.h"
#include "XrReplLogModel.h"
#include "XrReplValues.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <optional>

using namespace GridTest;

namespace {
using TTester = QAbstractItemModelTester;
// Makes the tester report any breach of the item model rules as a failure of the running QtTest
// function, so a model that breaks them fails the test at that point.
constexpr auto Fatal = QAbstractItemModelTester::FailureReportingMode::QtTest;

// Random application log lines over small alphabets, so that values repeat, differ only in
// letter case, are empty or missing, or share long beginnings.
QByteArray RandomLine(QRandomGenerator &ARandom)
{
    static const QStringList dates{u"10.10.2012"_qs, u"09.10.2012"_qs, u"10.10.2011"_qs};
    // Case variants of one name and a null QString let user values repeat, differ only in letter
    // case, or be missing.
    static const QStringList users{u"Иван"_qs, u"иван"_qs, u"ИВАН"_qs, u"Пётр"_qs, u"anna"_qs, u"Anna"_qs, QString()};
    static const QStringList exceptions{u"EFoo"_qs, u"efoo"_qs, u"EBar"_qs, QString(), u"EMemoryReport"_qs};
    static const QStringList words{u"alpha"_qs, u"Beta"_qs, u"гамма"_qs, u"ДЕЛЬТА"_qs, u"x"_qs};
    // A third of the messages share a beginning longer than any sort key holds.
    QStringList message;
    // bounded(3) yields 0, 1 or 2, so about one message in three starts with the long shared
    // beginning.
    if (ARandom.bounded(3) == 0)
        message << u"Не удалось записать объект справочника в базу данных:"_qs;
    // bounded(0, 4) yields 0 to 3 words, so a message can be empty or hold only the shared
    // beginning.
    for (int i = 0, n = ARandom.bounded(0, 4); i < n; ++i)
        message << words[ARandom.bounded(words.size())];
    // Eight tab-separated fields per line; the sixth is always an empty QString, so that column is
    // empty in every full line.
    QStringList fields{dates[ARandom.bounded(dates.size())], QStringLiteral("08:%1").arg(ARandom.bounded(0, 20)),
                       QStringLiteral("Main(%1)").arg(ARandom.bounded(1, 4)), u"D1"_qs, users[ARandom.bounded(users.size())],
                       QString(), exceptions[ARandom.bounded(exceptions.size())], message.join(u' ')};
    // Some lines end early: their later columns have no value.
    if (ARandom.bounded(5) == 0)
        fields = fields.mid(0, ARandom.bounded(1, 6));
    // The store's Append takes bytes, so the line is encoded as Windows-1251 here.
    return TXrCodePage::Windows1251().Encode(fields.join(u'\t'));
}

// One filtering and sorting case; a SortColumn of -1 asks for no sort, which leaves the records in
// data order.
struct TCase {
    TXrFilterCriteria Filter;
    int SortColumn = -1;
    Qt::SortOrder Order = Qt::AscendingOrder;
};

// The records a filter keeps, in the order a stable sort of the data order puts them.
template<typename TextOf, typename Less>
QList<qsizetype> Expected(qsizetype ACount, const TCase &ACase, TextOf ATextOf, Less ALess)
{
    // Filtering goes first. The callback gives Accepts the text of record i in any column it asks
    // for.
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < ACount; ++i)
        if (ACase.Filter.Accepts([&](int AColumn) { return ATextOf(i, AColumn); }))
            rows << i;
    // std::stable_sort keeps equal values in data order, which is the order the model must show
    // for ties.
    if (ACase.SortColumn >= 0)
        std::stable_sort(rows.begin(), rows.end(), [&](qsizetype A, qsizetype B) {
            // Descending swaps the arguments instead of reversing an ascending result, so equal
            // values stay in data order in both directions.
            return ACase.Order == Qt::AscendingOrder ? ALess(A, B, ACase.SortColumn) : ALess(B, A, ACase.SortColumn);
        });
    return rows;
}

// The model's view order as data indexes, row by row, in the same form Expected builds.
QList<qsizetype> Shown(const TXrGridModel &AModel)
{
    QList<qsizetype> rows;
    for (int row = 0; row < AModel.rowCount(); ++row)
        rows << qsizetype(AModel.DataIndex(TXrViewRow(row)));
    return rows;
}

// Text order of the application log: letter case ignored, no value first.
bool AppLess(const TXrAppLogStore &AStore, qsizetype A, qsizetype B, int AColumn)
{
    // Both texts are read once and compared with the same rules the grid applies to this log.
    const QString a = AStore.Text(A, AColumn), b = AStore.Text(B, AColumn);
    // A null text comes first. With only a null, the answer is true when a is the null one. With
    // two nulls the answer is false, so they count as equal and the stable sort keeps their data
    // order.
    if (a.isNull() || b.isNull())
        return a.isNull() && !b.isNull();
    // Case folding makes, for example, "EFoo" and "efoo" equal, so ties between them stay in data
    // order.
    return a.toCaseFolded() < b.toCaseFolded();
}

// Typed order of the replication log: no value, then numbers, dates and times by value,
// then texts without regard to letter case.
bool ReplLess(const TXrReplLogModel &AModel, qsizetype A, qsizetype B, int AColumn)
{
    // Both cells are turned into typed values by the same ReplTypedValue the model is checked
    // against; an invalid QVariant stands for no value.
    const QVariant a = ReplTypedValue(AColumn, AModel.Text(TXrDataIndex(A), AColumn));
    const QVariant b = ReplTypedValue(AColumn, AModel.Text(TXrDataIndex(B), AColumn));
    // Rank 0 is no value, 2 is text, and every other type (number, date, time) is 1. Values of
    // different rank are ordered by rank alone.
    const auto rank = [](const QVariant &V) { return !V.isValid() ? 0 : V.typeId() == QMetaType::QString ? 2 : 1; };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    // Within one rank the type of a picks the comparison. Any type not listed counts as equal, so
    // such records keep their data order.
    switch (a.typeId()) {
    case QMetaType::Double:
        return a.toDouble() < b.toDouble();
    case QMetaType::LongLong:
        return a.toLongLong() < b.toLongLong();
    case QMetaType::QDate:
        return a.toDate() < b.toDate();
    case QMetaType::QTime:
        return a.toTime() < b.toTime();
    case QMetaType::QString:
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) < 0;
    default:
        return false;
    }
}


// Records of two columns written "value:name": the value sorted and filtered on (empty: no
// value), the name that tells records apart. ASCII only; letter case ignored in order.
class TTestRecords final : public TXrGridRecords
{
public:
    // Records are given in data order and take data indexes 0, 1, 2 and so on.
    explicit TTestRecords(const QStringList &ARecords) { Insert(0, ARecords); }
    // The records of one batch go in one below the other from AAt on, and records already at AAt
    // or below move down by the batch's size.
    void Insert(qsizetype AAt, const QStringList &ARecords)
    {
        for (qsizetype i = 0; i < ARecords.size(); ++i) {
            // "b:1" gives value "b" and name "1". ":3" gives an empty value, stored as a null
            // QString (no value). A record without ":" gets an empty name from value(1).
            const QStringList parts = ARecords[i].split(u':');
            FValues.insert(AAt + i, parts[0].isEmpty() ? QString() : parts[0]);
            FNames.insert(AAt + i, parts.value(1));
        }
    }
    QString Name(qsizetype AIndex) const { return FNames[AIndex]; }

    qsizetype Count() const override { return FValues.size(); }
    // Column 0 is the value and any other column is the name, so sorting on column 1 orders by
    // name.
    QString Text(qsizetype AIndex, int AColumn) const override { return AColumn == 0 ? FValues[AIndex] : FNames[AIndex]; }
    TXrSortKey SortKey(qsizetype AIndex, int AColumn) const override
    {
        const QString text = Text(AIndex, AColumn);
        // No value gets a default-built key; any other text gets a key built by FromText.
        return text.isNull() ? TXrSortKey{} : TXrTextSortKey::FromText(text);
    }
    // Three-way comparison that breaks ties between sort keys. A null sorts first: with a null and
    // "b" the result is 0 - 1 = -1, and with two nulls it is 0.
    int CompareValues(qsizetype A, qsizetype B, int AColumn) const override
    {
        const QString a = Text(A, AColumn), b = Text(B, AColumn);
        if (a.isNull() || b.isNull())
            return int(!a.isNull()) - int(!b.isNull());
        return a.compare(b, Qt::CaseInsensitive);
    }
    // The view points into AStorage, so it stays valid only while the caller keeps that buffer. No
    // value leaves AValue empty, and the call always reports success.
    bool ValueBytes(qsizetype AIndex, int AColumn, QByteArray &AStorage,
                    std::optional<QByteArrayView> &AValue) const override
    {
        const QString text = Text(AIndex, AColumn);
        AValue.reset();
        if (!text.isNull()) {
            // toLatin1 matches the records' text exactly only because the records are ASCII, as
            // the class requires.
            AStorage = text.toLatin1();
            AValue = QByteArrayView(AStorage);
        }
        return true;
    }
    // One weight per byte: the lowercase letter. "A" and "a" therefore weigh the same, matching
    // CompareValues' case-blind order. AOut must hold AValue.size() bytes.
    void SortWeights(QByteArrayView AValue, quint8 *AOut) const override
    {
        for (qsizetype i = 0; i < AValue.size(); ++i)
            AOut[i] = quint8(QChar::toLower(char16_t(quint8(AValue[i]))));
    }

private:
    QStringList FValues, FNames;
};

// Turns entries into the names of their records, so orders can be compared as short lists such as
// {"3", "2"}.
QStringList Names(const TTestRecords &ARecords, const std::vector<TXrGridEntry> &AEntries)
{
    QStringList names;
    for (const TXrGridEntry &entry : AEntries)
        names << ARecords.Name(entry.Index);
    return names;
}

// Growth of the records: AAt and the records inserted there.
using TInsertions = QList<std::pair<qsizetype, QStringList>>;
} // namespace

// The slots fall into three groups: criteria on their own (serializing and the effective check),
// the log models against the reference, and the arrangement alone on TTestRecords.
class TestGrid : public QObject
{
    Q_OBJECT
private slots:
    void criteriaRoundTrip_data();
    void criteriaRoundTrip();
    void criteriaOfEarlierVersionRead();
    void criteriaRejectsForeignBytes_data();
    void criteriaRejectsForeignBytes();
    void effectiveFilter_data();
    void effectiveFilter();

    void appFilterAndSortMatchReference_data();
    void appFilterAndSortMatchReference();
    void replFilterAndSortMatchReference_data();
    void replFilterAndSortMatchReference();
    void growthWhileArranged_data();
    void growthWhileArranged();
    void focusFollowsRecordAcrossArrangements();
    void distinctValues();
    void timeRangeFilter_data();
    void timeRangeFilter();

    void arrangementOrder_data();
    void arrangementOrder();
    void arrangementTakesGrowth_data();
    void arrangementTakesGrowth();
};

// Criteria ----------------------------------------------------------------------------------

void TestGrid::criteriaRoundTrip_data()
{
    QTest::addColumn<TXrFilterCriteria>("criteria");
    QTest::newRow("none") << TXrFilterCriteria();
    // Criteria that are switched off with no conditions must still round-trip the switch.
    QTest::newRow("switched off, no conditions") << Criteria({}, false);
    QTest::newRow("values with no value") << Criteria({{ExceptionColumn, Values({u"EFoo"_qs, u"Ошибка"_qs}, true)}});
    QTest::newRow("only no value") << Criteria({{UserColumn, Values({}, true)}});
    QTest::newRow("contains") << Criteria({{MessageColumn, Condition(TXrTextOperator::Contains, u"a \"b\""_qs)}});
    QTest::newRow("equals, switched off")
        << Criteria({{UserColumn, Condition(TXrTextOperator::Equals, u"Иван"_qs)}}, false);
    // One column holding both a value list and a text condition; both parts must survive the round
    // trip.
    TXrColumnFilter both = Values({u"x"_qs});
    both.Operator = TXrTextOperator::BeginsWith;
    both.Text = u"x"_qs;
    QTest::newRow("several columns")
        << Criteria({{DateColumn, both}, {ModuleColumn, Values({QString(u""_qs)})},
                     {MessageColumn, Condition(TXrTextOperator::Contains, u"\t\r\n"_qs)}});
    TXrFilterCriteria range = Criteria({{UserColumn, Values({u"u"_qs})}}, false);
    // A time range, with a negative first bound, is kept by criteria that are switched off.
    range.SetTimeRange(TXrTimeRange{DateColumn, TimeColumn, -86400000, 1349856027418});
    QTest::newRow("time range, switched off") << range;
}

void TestGrid::criteriaRoundTrip()
{
    QFETCH(TXrFilterCriteria, criteria);
    const QByteArray bytes = criteria.Serialize();
    // Reading starts from different, switched-off criteria, so Deserialize must replace every part
    // rather than merge into what is there.
    TXrFilterCriteria read = Criteria({{TIDColumn, Values({u"stale"_qs})}}, false);
    QVERIFY(read.Deserialize(bytes));
    // Writing what was read must give the same bytes, and the result must equal the original
    // criteria.
    QCOMPARE(read.Serialize(), bytes);
    QVERIFY(read == criteria);
    // Through Base64, as the settings file keeps it.
    TXrFilterCriteria viaText;
    // Base64 encoding and decoding must not disturb the bytes Deserialize accepts.
    QVERIFY(viaText.Deserialize(QByteArray::fromBase64(bytes.toBase64())));
    QVERIFY(viaText == criteria);
}

void TestGrid::criteriaOfEarlierVersionRead()
{
    // A filter kept in the settings file before conditions on time existed.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The bytes are written in a fixed QDataStream version and in the field order below, which
    // Deserialize must still accept.
    out.setVersion(QDataStream::Qt_6_0);
    // The leading quint32 and quint16 form the header. The rest is one active column filter for
    // the user column: the value-list flag, no null value, one value, a qint32 of -1 and an empty
    // text, with no time-range part.
    out << quint32(0x44465846) << quint16(1) << true << quint32(1) << qint32(UserColumn) << true << false
        << QStringList{u"Иван"_qs} << qint32(-1) << QString();
    TXrFilterCriteria criteria;
    QVERIFY(criteria.Deserialize(bytes));
    // Reading these bytes must give the same criteria as a value list built today.
    QVERIFY(criteria == Criteria({{UserColumn, Values({u"Иван"_qs})}}));
}

void TestGrid::criteriaRejectsForeignBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = Criteria({{ExceptionColumn, Values({u"EFoo"_qs})}}).Serialize();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("[Исключение] = 'EFoo'");
    // Dropping the last three bytes must make reading fail.
    QTest::newRow("cut short") << good.left(good.size() - 3);
    // A single extra byte must also make reading fail, so Deserialize must use up the bytes
    // exactly.
    QTest::newRow("trailing bytes") << good + "x";
    QByteArray version = good;
    // In QDataStream's default big-endian order, byte 5 is the low byte of a quint16 that follows
    // a quint32, as in the layout at criteriaOfEarlierVersionRead. Setting it to 9 gives a format
    // number the reader must refuse.
    version[5] = char(9);
    QTest::newRow("other version") << version;
}

void TestGrid::criteriaRejectsForeignBytes()
{
    QFETCH(QByteArray, bytes);
    // Switched-off criteria with a condition, so any partial overwrite by a failed read would show
    // in the comparison below.
    const TXrFilterCriteria before = Criteria({{UserColumn, Condition(TXrTextOperator::Equals, u"u"_qs)}}, false);
    TXrFilterCriteria criteria = before;
    QVERIFY(!criteria.Deserialize(bytes));
    QVERIFY(criteria == before);
}

void TestGrid::effectiveFilter_data()
{
    QTest::addColumn<TXrFilterCriteria>("criteria");
    QTest::addColumn<bool>("effective");
    // IsEffective needs both the switch on and a condition. A default TXrColumnFilter counts as no
    // condition (last row).
    QTest::newRow("on, no conditions") << Criteria({}) << false;
    QTest::newRow("off, conditions") << Criteria({{UserColumn, Values({u"u"_qs})}}, false) << false;
    QTest::newRow("on, conditions") << Criteria({{UserColumn, Values({u"u"_qs})}}) << true;
    QTest::newRow("empty condition is none") << Criteria({{UserColumn, TXrColumnFilter()}}) << false;
}

void TestGrid::effectiveFilter()
{
    QFETCH(TXrFilterCriteria, criteria);
    QFETCH(bool, effective);
    QCOMPARE(criteria.IsEffective(), effective);
}

// Filtering and sorting ---------------------------------------------------------------------

void TestGrid::appFilterAndSortMatchReference_data()
{
    QTest::addColumn<TCase>("test");
    QTest::addColumn<bool>("onWorker");
    // With a threshold of 0 every sort takes the ranked path; otherwise the threshold is set to
    // the maximum and that path is never taken.
    QTest::addColumn<bool>("grouped"); // equal values grouped before the sort, however few
    const auto add = [](const char *AName, TCase ACase) {
        QTest::addRow("%s", AName) << ACase << false << false;
        QTest::addRow("%s, worker", AName) << ACase << true << false;
        // Grouping matters only to sorting, so only sorted cases get a grouped row, and those
        // always run on the worker.
        if (ACase.SortColumn >= 0)
            QTest::addRow("%s, grouped", AName) << ACase << true << true;
    };
    add("sort user ascending", {{}, UserColumn, Qt::AscendingOrder});
    add("sort user descending", {{}, UserColumn, Qt::DescendingOrder});
    add("sort message (long values)", {{}, MessageColumn, Qt::AscendingOrder});
    add("sort message descending", {{}, MessageColumn, Qt::DescendingOrder});
    add("sort message, filtered", {Criteria({{UserColumn, Condition(TXrTextOperator::Contains, u"ИВАН"_qs)}}),
                                   MessageColumn, Qt::DescendingOrder});
    add("values", {Criteria({{ExceptionColumn, Values({u"EFoo"_qs, u"EBar"_qs})}}), -1, Qt::AscendingOrder});
    add("no value", {Criteria({{ExceptionColumn, Values({}, true)}}), -1, Qt::AscendingOrder});
    add("contains, letter case ignored",
        {Criteria({{MessageColumn, Condition(TXrTextOperator::Contains, u"ГАММА"_qs)}}), -1, Qt::AscendingOrder});
    add("begins with", {Criteria({{UserColumn, Condition(TXrTextOperator::BeginsWith, u"и"_qs)}}), TIDColumn,
                        Qt::DescendingOrder});
    add("equals and values, sorted",
        {Criteria({{DateColumn, Values({u"10.10.2012"_qs})}, {UserColumn, Condition(TXrTextOperator::Equals, u"anna"_qs)}}),
         TimeColumn, Qt::AscendingOrder});
    add("switched off, sorted", {Criteria({{DateColumn, Values({u"10.10.2012"_qs})}}, false), DateColumn,
                                 Qt::AscendingOrder});
}

void TestGrid::appFilterAndSortMatchReference()
{
    QFETCH(TCase, test);
    QFETCH(bool, onWorker);
    QFETCH(bool, grouped);
    // RankedSortThreshold is static and shared by every test, so the scope guard restores it even
    // when a check fails and returns early.
    const qsizetype threshold = TXrGridArrangement::RankedSortThreshold;
    TXrGridArrangement::RankedSortThreshold = grouped ? 0 : std::numeric_limits<qsizetype>::max();
    const auto restore = qScopeGuard([threshold] { TXrGridArrangement::RankedSortThreshold = threshold; });
    // A fixed seed gives the same 3000 lines on every run, so any failure can be repeated.
    QRandomGenerator random(20121010);
    TXrAppLogStore store;
    TXrAppLogModel model(store);
    TTester tester(&model, Fatal);
    // A limit of 0 sends every arrangement to the worker. A limit of 1 << 30 is far above 3000
    // records, so the arrangement is computed at once.
    model.SetSynchronousLimit(onWorker ? 0 : 1 << 30);
    for (int i = 0; i < 3000; ++i)
        store.Append(RandomLine(random));
    // Tells the model about the records already in the store.
    model.RecordsAppended(0, store.Count());

    model.SetFilter(test.Filter);
    model.sort(test.SortColumn, test.Order);
    // Right after sort, a rearrangement is pending only on the worker and only when there is a
    // filter or a sort to apply; plain data order is never pending.
    QCOMPARE(model.IsRearranging(), onWorker && (test.Filter.IsEffective() || test.SortColumn >= 0));
    QVERIFY(WaitArranged(model));
    const auto text = [&](qsizetype I, int C) { return store.Text(I, C); };
    const auto less = [&](qsizetype A, qsizetype B, int C) { return AppLess(store, A, B, C); };
    const QList<qsizetype> expected = Expected(store.Count(), test, text, less);
    QCOMPARE(Shown(model), expected);
    QCOMPARE(model.IsFiltered(), test.Filter.IsEffective());
    // Checks every 97th row to confirm that ViewRow inverts DataIndex without walking all the
    // rows.
    for (qsizetype row = 0; row < expected.size(); row += 97)
        QCOMPARE(model.ViewRow(TXrDataIndex(expected[row])), TXrViewRow(int(row)));

    // Back to the data order.
    model.SetFilter({});
    // Sort column -1 together with an empty filter must give back plain data order: view row 17
    // shows record 17.
    model.sort(-1);
    QVERIFY(WaitArranged(model));
    QCOMPARE(model.rowCount(), store.Count());
    QCOMPARE(model.DataIndex(TXrViewRow(17)), TXrDataIndex(17));
}

void TestGrid::replFilterAndSortMatchReference_data()
{
    QTest::addColumn<TCase>("test");
    QTest::addColumn<bool>("onWorker");
    const auto add = [](const char *AName, TCase ACase) {
        QTest::addRow("%s", AName) << ACase << false;
        QTest::addRow("%s, worker", AName) << ACase << true;
    };
    add("duration", {{}, rpDuration, Qt::AscendingOrder});
    add("record count descending", {{}, rpRecordCount, Qt::DescendingOrder});
    add("date", {{}, rpDate, Qt::AscendingOrder});
    add("time descending", {{}, rpTime, Qt::DescendingOrder});
    add("record, filtered by date", {Criteria({{rpDate, Values({u"01.02.2012"_qs, u"bad"_qs}, true)}}), rpRecord,
                                     Qt::AscendingOrder});
}

void TestGrid::replFilterAndSortMatchReference()
{
    QFETCH(TCase, test);
    QFETCH(bool, onWorker);
    QRandomGenerator random(3003);
    TXrReplLogModel model;
    TTester tester(&model, Fatal);
    model.SetSynchronousLimit(onWorker ? 0 : 1 << 30);
    // The values mix decimal commas, equal numbers written two ways ("1,5" and "1,50"), malformed
    // entries, case variants and nulls.
    static const QStringList durations{u"1,5"_qs, u"10"_qs, u"0,25"_qs, u"-2"_qs, u"abc"_qs, QString(), u"1,50"_qs};
    static const QStringList counts{u"7"_qs, u"12"_qs, u"-1"_qs, u"1,5"_qs, u"x"_qs, QString()};
    static const QStringList dates{u"01.02.2012"_qs, u"31.01.2012"_qs, u"02.02.2011"_qs, u"bad"_qs, QString()};
    static const QStringList times{u"9:05:00"_qs, u"10:00:00"_qs, u"09:05:01"_qs, u"25:00:00"_qs, QString()};
    static const QStringList records{u"Передано"_qs, u"ПЕРЕДАНО"_qs, u"Принято"_qs, QString()};
    std::deque<TXrReplRecord> batch;
    for (int i = 0; i < 2000; ++i) {
        TXrReplRecord record;
        // The original record is unique to each event, so records stay distinct even when every
        // other field repeats.
        record[rpOriginalRecord] = QStringLiteral("event %1").arg(i);
        record[rpRecord] = records[random.bounded(records.size())];
        record[rpDuration] = durations[random.bounded(durations.size())];
        record[rpRecordCount] = counts[random.bounded(counts.size())];
        record[rpDate] = dates[random.bounded(dates.size())];
        record[rpTime] = times[random.bounded(times.size())];
        batch.push_back(record);
    }
    model.Append(batch);
    model.SetFilter(test.Filter);
    model.sort(test.SortColumn, test.Order);
    QVERIFY(WaitArranged(model));
    // An empty text is handed to the reference as a null QString, so the filter treats an empty
    // value as no value.
    const auto text = [&](qsizetype I, int C) {
        const QString t = model.Text(TXrDataIndex(I), C);
        return t.isEmpty() ? QString() : t;
    };
    const auto less = [&](qsizetype A, qsizetype B, int C) { return ReplLess(model, A, B, C); };
    QCOMPARE(Shown(model), Expected(model.RecordCount(), test, text, less));
}

void TestGrid::growthWhileArranged_data()
{
    QTest::addColumn<TCase>("test");
    QTest::addColumn<bool>("onWorker");
    // The last row appends more records than UiThreadCatchUp while the worker computes.
    QTest::addColumn<int>("appendedMeanwhile"); // initial-load records arriving while a worker computes
    const TCase filtered{Criteria({{UserColumn, Condition(TXrTextOperator::Contains, u"а"_qs)}}), -1,
                         Qt::AscendingOrder};
    const TCase sorted{{}, UserColumn, Qt::DescendingOrder};
    const TCase both{Criteria({{ExceptionColumn, Values({u"EFoo"_qs, u"efoo"_qs}, true)}}), MessageColumn,
                     Qt::AscendingOrder};
    QTest::newRow("filtered") << filtered << false << 0;
    QTest::newRow("sorted") << sorted << false << 0;
    QTest::newRow("filtered and sorted") << both << false << 0;
    QTest::newRow("filtered and sorted, while computing") << both << true << 300;
    QTest::newRow("sorted, many while computing") << sorted << true << int(TXrGridModel::UiThreadCatchUp) + 1000;
}

void TestGrid::growthWhileArranged()
{
    QFETCH(TCase, test);
    QFETCH(bool, onWorker);
    QFETCH(int, appendedMeanwhile);
    QRandomGenerator random(77);
    TXrAppLogStore store;
    TXrAppLogModel model(store);
    TTester tester(&model, Fatal);
    model.SetSynchronousLimit(onWorker ? 0 : 1 << 30);
    for (int i = 0; i < 1500; ++i)
        store.Append(RandomLine(random));
    model.RecordsAppended(0, store.Count());
    const auto text = [&](qsizetype I, int C) { return store.Text(I, C); };
    const auto less = [&](qsizetype A, qsizetype B, int C) { return AppLess(store, A, B, C); };

    model.SetFilter(test.Filter);
    model.sort(test.SortColumn, test.Order);
    // Growth batches go to the top (a batch's records one below the other), the initial
    // load goes on at the end, while the new arrangement may still be computed.
    const auto grow = [&](qsizetype AAt, int ACount) {
        for (int i = 0; i < ACount; ++i)
            store.Insert(AAt + i, RandomLine(random));
        model.RecordsInserted(AAt, ACount);
    };
    const auto append = [&](int ACount) {
        const qsizetype first = model.RecordCount();
        for (int i = 0; i < ACount; ++i)
            store.Append(RandomLine(random));
        model.RecordsAppended(first, ACount);
    };
    // Three records go to the top, then a fourth at index 3, just below them, as part of the same
    // batch. Then comes the appended run, then one more at the top, all before the arrangement is
    // waited for.
    grow(0, 3);
    grow(3, 1); // the same batch goes on below its first records
    append(appendedMeanwhile);
    grow(0, 1);
    QVERIFY(WaitArranged(model));
    // The shown order must cover every record, including those that arrived while the arrangement
    // was being computed.
    QCOMPARE(Shown(model), Expected(store.Count(), test, text, less));

    // Once arranged: single records, a batch of many, and appended runs.
    grow(0, 1);
    QCOMPARE(Shown(model), Expected(store.Count(), test, text, less));
    grow(0, 200);
    append(150);
    grow(5, 2);
    QCOMPARE(Shown(model), Expected(store.Count(), test, text, less));
    QCOMPARE(model.RecordCount(), store.Count());
}

void TestGrid::focusFollowsRecordAcrossArrangements()
{
    QRandomGenerator random(5);
    TXrAppLogStore store;
    TXrAppLogModel model(store);
    TTester tester(&model, Fatal);
    model.SetSynchronousLimit(0);
    for (int i = 0; i < 500; ++i)
        store.Append(RandomLine(random));
    model.RecordsAppended(0, store.Count());
    // The current index is set on row 123 before any arrangement, and at that point row 123 shows
    // record 123.
    QItemSelectionModel selection(&model);
    selection.setCurrentIndex(model.index(123, DateColumn), QItemSelectionModel::ClearAndSelect);
    const QString focused = store.Text(123, OriginalRecordColumn);

    model.sort(MessageColumn, Qt::DescendingOrder);
    QVERIFY(WaitArranged(model));
    // After sorting, the current row must still be the one showing the same record, compared by
    // its original text.
    QCOMPARE(model.index(selection.currentIndex().row(), OriginalRecordColumn).data().toString(), focused);
    QCOMPARE(model.DataIndex(TXrViewRow(selection.currentIndex().row())), TXrDataIndex(123));

    // A filter that leaves the record out leaves no row focused.
    const QString exception = store.Text(123, ExceptionColumn);
    // No line from RandomLine has an exception ending in "-other", so this filter leaves out every
    // row, the focused one included.
    model.SetFilter(Criteria({{ExceptionColumn, Values({exception + u"-other"_qs})}}));
    QVERIFY(WaitArranged(model));
    QVERIFY(!selection.currentIndex().isValid());
}

void TestGrid::distinctValues()
{
    TXrAppLogStore store;
    TXrAppLogModel model(store);
    // The user value is the fifth field. The line "d" has none, "b" appears twice, and "A" and "a"
    // differ only in letter case.
    for (const char *line : {"d\tt\tx\td\tb", "d\tt\tx\td\tA", "d", "d\tt\tx\td\tb", "d\tt\tx\td\ta"})
        store.Append(QByteArrayView(line));
    model.RecordsAppended(0, store.Count());
    QStringList values;
    // The flags start opposite to what is expected, so the checks below prove the callback set
    // them.
    bool hasNull = false, truncated = true, done = false;
    QObject context;
    model.RequestDistinctValues(UserColumn, &context, [&](const QStringList &AValues, bool AHasNull, bool ATruncated) {
        values = AValues;
        hasNull = AHasNull;
        truncated = ATruncated;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, Patience);
    // Duplicates are reported once. "A" and "a" are kept as two separate values.
    QCOMPARE(values, (QStringList{u"A"_qs, u"a"_qs, u"b"_qs}));
    QVERIFY(hasNull);
    QVERIFY(!truncated);

    // A request whose receiver has gone reports nothing.
    bool late = false;
    // The receiver is deleted before the reply can arrive. After 200 ms the callback must still
    // not have run.
    auto *gone = new QObject;
    model.RequestDistinctValues(UserColumn, gone, [&](const QStringList &, bool, bool) { late = true; });
    delete gone;
    QTest::qWait(200);
    QVERIFY(!late);
}

// The arrangement alone ---------------------------------------------------------------------

void TestGrid::timeRangeFilter_data()
{
    QTest::addColumn<bool>("onWorker");
    QTest::newRow("at once") << false;
    QTest::newRow("worker") << true;
}

void TestGrid::timeRangeFilter()
{
    // Record i is written at 08:00:00 + i minutes on 10.10.2012, newest first; every fifth has
    // no readable time.
    QFETCH(bool, onWorker);
    TXrAppLogStore store;
    TXrAppLogModel model(store);
    TTester tester(&model, Fatal);
    model.SetSynchronousLimit(onWorker ? 0 : 1 << 30);
    constexpr int Count = 100;
    // The loop runs downward, so data index 0 holds minute 99. Every minute with i % 5 == 4 gets
    // "8 h", which has no readable time. Minute 70, for example, is written "09:10:00.500".
    for (int i = Count - 1; i >= 0; --i) {
        const QString time = i % 5 == 4 ? u"8 h"_qs : QStringLiteral("%1:%2:00.500").arg(8 + i / 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'));
        store.Append(TXrCodePage::Windows1251().Encode(u"10.10.2012\t"_qs + time + u"\tMain(1)"_qs));
    }
    model.RecordsAppended(0, store.Count());
    const TXrLogTime eight = *ParseLogDateTime(u"10.10.2012"_qs, u"08:00:00"_qs);
    // Minute i is data index Count - 1 - i.
    const auto expected = [&](int AFirstMinute, int AEndMinute) {
        QList<qsizetype> rows;
        for (int i = AEndMinute - 1; i >= AFirstMinute; --i)
            if (i % 5 != 4)
                rows << qsizetype(Count - 1 - i);
        return rows;
    };

    TXrFilterCriteria criteria;
    // Each record lies 500 ms after its minute. Minute 10, at 08:10:00.500, is inside the range;
    // minute 70, at 09:10:00.500, is past its end; minute 69 is inside.
    criteria.SetTimeRange(TXrTimeRange{DateColumn, TimeColumn, eight + 10 * LogMinuteMs, eight + 70 * LogMinuteMs});
    QVERIFY(criteria.IsEffective());
    model.SetFilter(criteria);
    QVERIFY(WaitArranged(model));
    QCOMPARE(Shown(model), expected(10, 70));
    // The range is shown with the columns' captions and both bounds as date and time.
    QCOMPARE(criteria.Text([](int AColumn) { return QString::fromUtf16(AppLogColumnInfo(AColumn).Caption); }),
             u"[Дата] [Время] с 10.10.2012 08:10:00 до 10.10.2012 09:10:00"_qs);

    // Another range on the same columns is another filter.
    criteria.SetTimeRange(TXrTimeRange{DateColumn, TimeColumn, eight + 95 * LogMinuteMs, eight + 200 * LogMinuteMs});
    model.SetFilter(criteria);
    QVERIFY(WaitArranged(model));
    QCOMPARE(Shown(model), expected(95, 100));

    // With a condition on a column, both must hold; cleared, nothing is left out.
    criteria.SetColumn(TIDColumn, Values({u"Main(2)"_qs}));
    model.SetFilter(criteria);
    QVERIFY(WaitArranged(model));
    QCOMPARE(model.rowCount(), 0);
    // Clear removes the time range as well as the column conditions, so all 100 records come back,
    // unreadable times included.
    criteria.Clear();
    QVERIFY(!criteria.HasConditions());
    model.SetFilter(criteria);
    QVERIFY(WaitArranged(model));
    QCOMPARE(model.rowCount(), Count);
}

void TestGrid::arrangementOrder_data()
{
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<TXrFilterCriteria>("filter");
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("expected");
    // Values b, A, none, a, c, B with names 1 to 6 in data order. The expected lists below are
    // these names.
    const QStringList records{u"b:1"_qs, u"A:2"_qs, u":3"_qs, u"a:4"_qs, u"c:5"_qs, u"B:6"_qs};
    const auto contains = [](const QString &AText) {
        return Criteria({{0, Condition(TXrTextOperator::Contains, AText)}});
    };
    // "Contains b" ignores letter case, so it keeps b:1 and B:6 and leaves them in data order.
    QTest::newRow("filter keeps data order") << records << contains(u"b"_qs) << -1 << Qt::AscendingOrder
                                             << QStringList{u"1"_qs, u"6"_qs};
    // Ascending: no value (3), then A and a as equals (2, 4), b and B (1, 6), then c (5).
    QTest::newRow("ascending: no value first, equal values in data order")
        << records << TXrFilterCriteria() << 0 << Qt::AscendingOrder
        << QStringList{u"3"_qs, u"2"_qs, u"4"_qs, u"1"_qs, u"6"_qs, u"5"_qs};
    QTest::newRow("descending: no value last, equal values still in data order")
        << records << TXrFilterCriteria() << 0 << Qt::DescendingOrder
        << QStringList{u"5"_qs, u"1"_qs, u"6"_qs, u"2"_qs, u"4"_qs, u"3"_qs};
    QTest::newRow("filtered and sorted") << records << contains(u"A"_qs) << 0 << Qt::DescendingOrder
                                         << QStringList{u"2"_qs, u"4"_qs};
    // The switched-off filter keeps every record, and sorting column 1 by name descending gives 6
    // down to 1.
    QTest::newRow("filter switched off") << records << Criteria({{0, Values({u"c"_qs})}}, false) << 1
                                         << Qt::DescendingOrder
                                         << QStringList{u"6"_qs, u"5"_qs, u"4"_qs, u"3"_qs, u"2"_qs, u"1"_qs};
    // Values that agree beyond what a sort key holds are told apart by the values themselves.
    QTest::newRow("beyond the key")
        << QStringList{u"abcdefghZ:1"_qs, u"abcdefghy:2"_qs, u"ABCDEFGH:3"_qs, u"abcdefghz:4"_qs}
        << TXrFilterCriteria() << 0 << Qt::AscendingOrder << QStringList{u"3"_qs, u"2"_qs, u"1"_qs, u"4"_qs};
}

void TestGrid::arrangementOrder()
{
    QFETCH(QStringList, records);
    QFETCH(TXrFilterCriteria, filter);
    QFETCH(int, sortColumn);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, expected);
    const TTestRecords data(records);
    const TXrGridArrangement arrangement(filter, sortColumn, order);
    // Sorted by comparisons, and by ranks of the distinct values.
    const qsizetype threshold = TXrGridArrangement::RankedSortThreshold;
    const auto restore = qScopeGuard([threshold] { TXrGridArrangement::RankedSortThreshold = threshold; });
    // The maximum threshold forces sorting by comparisons and 0 forces ranks; both must give the
    // expected order.
    for (const qsizetype grouping : {std::numeric_limits<qsizetype>::max(), qsizetype(0)}) {
        TXrGridArrangement::RankedSortThreshold = grouping;
        QCOMPARE(Names(data, arrangement.Evaluate(data, {{0, data.Count()}})), expected);
    }
    // The entries split in two runs and merged give the same order.
    for (qsizetype cut = 0; cut <= data.Count(); ++cut) {
        std::vector<TXrGridEntry> merged =
            arrangement.Merge(data, arrangement.Evaluate(data, {{0, cut}}), arrangement.Evaluate(data, {{cut, data.Count()}}));
        QCOMPARE(Names(data, merged), expected);
    }
}

void TestGrid::arrangementTakesGrowth_data()
{
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<TInsertions>("insertions");
    QTest::addColumn<QStringList>("expected");
    // Before growth: b:1 a:2 c:3, filtered to values without "x".
    QTest::newRow("data order, batch at the top")
        << -1 << Qt::AscendingOrder << TInsertions{{0, {u"d:4"_qs, u"x:5"_qs}}}
        << QStringList{u"4"_qs, u"1"_qs, u"2"_qs, u"3"_qs};
    // d and e go in at 1, then f at 2, giving b, d, f, e, a, c: names 1, 4, 6, 5, 2, 3.
    QTest::newRow("data order, second batch inside the first")
        << -1 << Qt::AscendingOrder << TInsertions{{1, {u"d:4"_qs, u"e:5"_qs}}, {2, {u"f:6"_qs}}}
        << QStringList{u"1"_qs, u"4"_qs, u"6"_qs, u"5"_qs, u"2"_qs, u"3"_qs};
    // A:4 goes to the top, ahead of a:2, and a:5 goes to the end. Ascending, the three equal
    // a-values keep data order (4, 2, 5), then b (1), then c (3).
    QTest::newRow("sorted, new equal value above an old one")
        << 0 << Qt::AscendingOrder << TInsertions{{0, {u"A:4"_qs}}, {4, {u"a:5"_qs}}}
        << QStringList{u"4"_qs, u"2"_qs, u"5"_qs, u"1"_qs, u"3"_qs};
    // The data becomes B:6, z:7, b:1, a:2, c:3, b:4, x:5. Descending, that is z, c, then the three
    // b-values in data order (6, 1, 4), then a.
    QTest::newRow("sorted descending, batches at top and end")
        << 0 << Qt::DescendingOrder << TInsertions{{3, {u"b:4"_qs, u"x:5"_qs}}, {0, {u"B:6"_qs, u"z:7"_qs}}}
        << QStringList{u"7"_qs, u"3"_qs, u"6"_qs, u"1"_qs, u"4"_qs, u"2"_qs};
}

void TestGrid::arrangementTakesGrowth()
{
    QFETCH(int, sortColumn);
    QFETCH(Qt::SortOrder, order);
    QFETCH(TInsertions, insertions);
    QFETCH(QStringList, expected);
    TTestRecords data({u"b:1"_qs, u"a:2"_qs, u"c:3"_qs});
    TXrFilterCriteria noX;
    TXrColumnFilter x;
    x.HasValues = true;
    // The value list includes both cases of a and b and leaves out only "x", so records with value
    // x are filtered out.
    x.Values = QStringList{u"a"_qs, u"A"_qs, u"b"_qs, u"B"_qs, u"c"_qs, u"d"_qs, u"e"_qs, u"f"_qs, u"z"_qs};
    noX.SetColumn(0, x);
    const TXrGridArrangement arrangement(noX, sortColumn, order);
    // Computed over the records as they were, then the records inserted meanwhile.
    std::vector<TXrGridEntry> entries = arrangement.Evaluate(data, {{0, data.Count()}});
    std::vector<std::pair<qsizetype, qsizetype>> inserted;
    for (const auto &[at, records] : insertions) {
        data.Insert(at, records);
        inserted.emplace_back(at, records.size());
    }
    // The test relies on FollowInsertions moving the old entries' indexes past the inserted
    // records and returning the ranges of the new records. Those ranges are then evaluated and
    // merged, and Names reads the moved indexes.
    const TXrIndexRanges fresh = TXrGridArrangement::FollowInsertions(entries, inserted);
    entries = arrangement.Merge(data, std::move(entries), arrangement.Evaluate(data, fresh));
    QCOMPARE(Names(data, entries), expected);
    // Each record also finds its place among the others one by one, the last one first.
    std::vector<qint32> rows;
    std::vector<TXrSortKey> keys;
    // Going from the last record to the first, Position must put each record ahead of equal ones
    // that come later in data order. A filtered-out record gives no entry.
    for (qsizetype i = data.Count() - 1; i >= 0; --i) {
        for (const TXrGridEntry &entry : arrangement.Evaluate(data, {{i, i + 1}})) {
            const std::size_t at = arrangement.Position(data, rows.data(), keys.data(), rows.size(), entry);
            // rows and keys are parallel arrays: an index and its key always go in at the same
            // position.
            rows.insert(rows.begin() + std::ptrdiff_t(at), entry.Index);
            keys.insert(keys.begin() + std::ptrdiff_t(at), entry.Key);
        }
    }
    QStringList placed;
    for (const qint32 row : rows)
        placed << data.Name(row);
    QCOMPARE(placed, expected);
}

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
