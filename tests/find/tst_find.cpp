// Finding text in a grid's records: the pattern (plain text and regular expressions, letter
// case, invalid expressions), matching stored bytes as their decoded text, the search of a
// view's rows on a worker thread (scope, filtered and sorted rows, stepping with wrap, no
// hits, records inserted while a search runs), and finding a moment.

#include "XrAppLogColumns.h"
#include "XrAppLogStore.h"
#include "XrCodePage.h"
#include "XrFindPattern.h"
#include "XrFindSource.h"
#include "XrFindTime.h"
#include "XrFinder.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

// Tests for text and moment finding, run against a pretend grid view. TFakeView keeps records of
// up to three text columns and arranges them into rows the way a grid does, with an optional
// filter and a sort. It hands out two kinds of source: a live one that reads its records directly,
// and a frozen copy for the finder's worker thread. A shared semaphore can hold that worker at the
// first value it reads, so a test can insert records, change the pattern or check IsSearching
// while a search is known to be under way. StepAll walks every hit through TXrFinder::Step, and
// the test slots compare its result with the expected rows.
Q_DECLARE_METATYPE(TXrFindOptions)
using TRanges = std::vector<TXrFindRange>;
// Registered so that data rows can carry the expected list of ranges as a QVariant for QFETCH.
Q_DECLARE_METATYPE(TRanges)

namespace {
// The braced list fills the options in order: the text, whether letter case counts, and false for
// plain text. Regex differs only in passing true there.
TXrFindOptions Plain(const QString &AText, bool ACase = false)
{
    return {AText, ACase, false};
}

TXrFindOptions Regex(const QString &AText, bool ACase = false)
{
    return {AText, ACase, true};
}

// Records of a few text columns with a filter and a sort, rows arranged as a grid view
// arranges them: rows in data order unless filtered or sorted.
class TFakeView final : public TXrFindView
{
public:
    // Each record is one data index. A record may have fewer than three columns: the sources read
    // columns with QStringList::value, so a missing column reads as an empty string.
    std::vector<QStringList> Records;
    // An empty function means no filter. Otherwise only records for which it returns true get a
    // row.
    std::function<bool(const QStringList &)> Filter;
    // A negative value keeps data order. Otherwise rows are ordered by this column of each record.
    int SortColumn = -1;
    // Read by the worker's snapshot when set: the search waits for it at its first record.
    QSemaphore *Gate = nullptr;

    // FRows and FIdentity are computed only here, so this must run after every change to Records,
    // Filter or SortColumn. With no filter and no sort, rows are data indexes and FRows stays
    // empty. For example, a filter keeping records 1, 2 and 4 gives FRows {1, 2, 4}, and sorting
    // those by column 0 gives {2, 1, 4}.
    void Arrange()
    {
        FRows.clear();
        FIdentity = !Filter && SortColumn < 0;
        if (FIdentity)
            return;
        for (qsizetype i = 0; i < qsizetype(Records.size()); ++i)
            if (!Filter || Filter(Records[std::size_t(i)]))
                FRows.push_back(qint32(i));
        // A stable sort keeps records with equal keys in data order. QString's operator< compares
        // UTF-16 code units, so upper-case Latin letters come before lower-case ones.
        if (SortColumn >= 0)
            std::stable_sort(FRows.begin(), FRows.end(), [&](qint32 A, qint32 B) {
                // operator[] is used here rather than value, so every record must have the sort
                // column.
                return Records[std::size_t(A)][SortColumn] < Records[std::size_t(B)][SortColumn];
            });
    }

    qsizetype RecordCount() const override { return qsizetype(Records.size()); }
    // The row count falls back to the record count only in the identity case. Otherwise it is the
    // number of rows left after the filter.
    qsizetype RowCount() const override { return FIdentity ? qsizetype(Records.size()) : qsizetype(FRows.size()); }
    qsizetype DataIndex(qsizetype ARow) const override { return FIdentity ? ARow : FRows[std::size_t(ARow)]; }
    // Displays does a linear search of FRows, so each call costs time in proportion to the number
    // of rows shown.
    bool Displays(qsizetype AIndex) const override
    {
        return FIdentity || std::find(FRows.begin(), FRows.end(), qint32(AIndex)) != FRows.end();
    }
    bool RowsAreDataIndexes() const override { return FIdentity; }
    // A new source replaces the previous one on each call, so the returned reference holds only
    // until the next call. It reads Records through this object, so records inserted later are
    // seen at once.
    const TXrFindSource &LiveSource() const override
    {
        FLive = std::make_unique<TXrTextFindSource>(RecordCount(), 3, [this](qsizetype AIndex, int AColumn) {
            return Records[std::size_t(AIndex)].value(AColumn);
        });
        return *FLive;
    }
    // The records are copied, so the worker reads a frozen view while the test goes on editing
    // Records. The gate pointer is captured when the snapshot is taken: clearing view.Gate
    // afterwards affects only later snapshots.
    std::shared_ptr<const TXrFindSource> SnapshotSource() const override
    {
        auto copy = std::make_shared<std::vector<QStringList>>(Records);
        auto gate = std::make_shared<std::atomic<QSemaphore *>>(Gate);
        return std::make_shared<TXrTextFindSource>(RecordCount(), 3, [copy, gate](qsizetype AIndex, int AColumn) {
            // exchange(nullptr) hands the semaphore to exactly one read, so only the first value
            // read waits on the gate and every later read passes straight through.
            if (QSemaphore *semaphore = gate->exchange(nullptr))
                semaphore->acquire();
            return (*copy)[std::size_t(AIndex)].value(AColumn);
        });
    }

private:
    // Starts true, so a view that is never arranged reads its records in data order.
    bool FIdentity = true;
    std::vector<qint32> FRows;
    // mutable because LiveSource is const but must keep the source it returns alive.
    mutable std::unique_ptr<TXrFindSource> FLive;
};

// Every row of the view with a hit, stepping forward from before the first row.
QList<qsizetype> StepAll(const TXrFinder &AFinder, bool AForward)
{
    // A start of -1 means before the first row. Stepping stops on a step with no hit (Row < 0) or
    // on the first wrapped step, so each hit appears once. Backward, the list runs from the last
    // hit to the first.
    QList<qsizetype> rows;
    qsizetype at = -1;
    for (;;) {
        const TXrFinder::TStep step = AFinder.Step(at, AForward);
        if (step.Row < 0 || step.Wrapped)
            break;
        rows << step.Row;
        at = step.Row;
    }
    return rows;
}
} // namespace

// QTest runs each slot once for each row added by its _data slot, then fetches that row's values
// with QFETCH.
class TestFind : public QObject
{
    Q_OBJECT
private slots:
    void PatternRanges_data();
    void PatternRanges();
    void InvalidExpression();
    void ContextFree_data();
    void ContextFree();
    void BytesMatchAsText_data();
    void BytesMatchAsText();
    void AppLogScope_data();
    void AppLogScope();
    void InsertBitsMovesTheTail_data();
    void InsertBitsMovesTheTail();
    void SearchView_data();
    void SearchView();
    void StepWraps();
    void RecordArrivesDuringSearch();
    void ManyRecordsArriveDuringSearch();
    void NewPatternCancelsSearch();
    void Moments_data();
    void Moments();
    void GoToMoment();
};

void TestFind::PatternRanges_data()
{
    QTest::addColumn<TXrFindOptions>("options");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TRanges>("ranges");
    // Ranges are {start, length} in UTF-16 code units. "Ошибка", a space, "и" and a space take
    // positions 0 to 8, so the upper-case word starts at 9.
    QTest::newRow("plain ignores letter case") << Plain(QStringLiteral("ошибка")) << QStringLiteral("Ошибка и ОШИБКА")
                                               << TRanges{{0, 6}, {9, 6}};
    QTest::newRow("plain with letter case") << Plain(QStringLiteral("Ошибка"), true) << QStringLiteral("ошибка Ошибка")
                                            << TRanges{{7, 6}};
    // After the false start at 0, the hit is found at 2 ("aab" inside "aaaab"), and again at 6.
    QTest::newRow("plain, repeated letters") << Plain(QStringLiteral("aab")) << QStringLiteral("aaaab aab")
                                             << TRanges{{2, 3}, {6, 3}};
    // Hits do not overlap: after {0, 2}, the search resumes at 2, where only one "a" is left.
    QTest::newRow("plain not overlapping") << Plain(QStringLiteral("aa")) << QStringLiteral("aaa") << TRanges{{0, 2}};
    QTest::newRow("plain, none") << Plain(QStringLiteral("xyz")) << QStringLiteral("abc") << TRanges{};
    QTest::newRow("plain longer than text") << Plain(QStringLiteral("abcd")) << QStringLiteral("abc") << TRanges{};
    // An empty pattern gives no ranges, although an empty string occurs everywhere.
    QTest::newRow("empty text finds nothing") << Plain(QString()) << QStringLiteral("abc") << TRanges{};
    QTest::newRow("expression") << Regex(QStringLiteral("\\d+")) << QStringLiteral("a12b345") << TRanges{{1, 2}, {4, 3}};
    QTest::newRow("expression ignores Cyrillic case")
        << Regex(QStringLiteral("проводк[аи]")) << QStringLiteral("ПРОВОДКА, Проводки") << TRanges{{0, 8}, {10, 8}};
    QTest::newRow("expression with letter case")
        << Regex(QStringLiteral("проводк[аи]"), true) << QStringLiteral("ПРОВОДКА, проводки") << TRanges{{10, 8}};
    QTest::newRow("anchor at the start only") << Regex(QStringLiteral("^x")) << QStringLiteral("xx x") << TRanges{{0, 1}};
    // "b*" also matches the empty string at 0, 3 and 4 of "abba". Only the non-empty "bb" at 1
    // becomes a range.
    QTest::newRow("empty matches give no ranges") << Regex(QStringLiteral("b*")) << QStringLiteral("abba")
                                                  << TRanges{{1, 2}};
    // The message pattern's newline convention: any Unicode line end ends a line.
    QTest::newRow("$ before a line separator") << Regex(QStringLiteral("a$")) << QStringLiteral("a\u2028")
                                               << TRanges{{0, 1}};
    // The whole string is searched in one pass, so the lookbehind can see the "a" before each "b",
    // at 0 and at 2.
    QTest::newRow("lookbehind sees text before the start")
        << Regex(QStringLiteral("(?<=a)b")) << QStringLiteral("abab") << TRanges{{1, 1}, {3, 1}};
}

void TestFind::PatternRanges()
{
    QFETCH(TXrFindOptions, options);
    QFETCH(QString, text);
    QFETCH(TRanges, ranges);
    TXrFindMatcher matcher(TXrFindPattern::Compile(options));
    QVERIFY(matcher.Pattern().IsValid());
    QCOMPARE(matcher.Ranges(text), ranges);
    // Matches must agree with whether Ranges found anything, for every data row.
    QCOMPARE(matcher.Matches(text), !ranges.empty());
}

void TestFind::InvalidExpression()
{
    // An unclosed group, so compiling fails. The error message is expected to name a position.
    const auto pattern = TXrFindPattern::Compile(Regex(QStringLiteral("a(b")));
    QVERIFY(!pattern->IsValid());
    QVERIFY2(pattern->Error().contains(QStringLiteral("позиция 4")), qPrintable(pattern->Error()));
    TXrFindMatcher matcher(pattern);
    // An invalid pattern matches nothing and gives no ranges, rather than failing at match time.
    QVERIFY(!matcher.Matches(QStringLiteral("a(b")));
    QVERIFY(matcher.Ranges(QStringLiteral("a(b")).empty());
    // The same text is fine as plain text.
    TXrFindMatcher plain(TXrFindPattern::Compile(Plain(QStringLiteral("a(b"))));
    QVERIFY(plain.Matches(QStringLiteral("xa(b")));
}

void TestFind::ContextFree_data()
{
    QTest::addColumn<TXrFindOptions>("options");
    QTest::addColumn<bool>("contextFree");
    // As plain text, "^", "$" and "\" are ordinary characters, so nothing depends on what
    // surrounds the match.
    QTest::newRow("plain text with anchors' characters") << Plain(QStringLiteral("^a$\\b")) << true;
    // The data expects true for literals, classes, repeats and alternation. Every construct that
    // looks at the text around the match position, or changes how the pattern is read, is expected
    // to give false.
    QTest::newRow("classes and repeats") << Regex(QStringLiteral("Документ №\\d+ [а-я]+|x{2,}")) << true;
    QTest::newRow("caret") << Regex(QStringLiteral("^a")) << false;
    QTest::newRow("dollar") << Regex(QStringLiteral("a$")) << false;
    QTest::newRow("word boundary") << Regex(QStringLiteral("\\bword")) << false;
    QTest::newRow("start of subject") << Regex(QStringLiteral("\\Aword")) << false;
    QTest::newRow("lookahead") << Regex(QStringLiteral("a(?!b)")) << false;
    QTest::newRow("lookbehind") << Regex(QStringLiteral("(?<=a)b")) << false;
    // A leading verb such as (*UCP) changes how the whole pattern is matched, so it is expected
    // not to be context-free.
    QTest::newRow("verb") << Regex(QStringLiteral("(*UCP)a")) << false;
    QTest::newRow("conditional") << Regex(QStringLiteral("(?(?=a)ab|c)")) << false;
}

void TestFind::ContextFree()
{
    QFETCH(TXrFindOptions, options);
    QFETCH(bool, contextFree);
    QCOMPARE(TXrFindPattern::Compile(options)->IsContextFree(), contextFree);
}

void TestFind::BytesMatchAsText_data()
{
    QTest::addColumn<TXrFindOptions>("options");
    QTest::newRow("plain") << Plain(QStringLiteral("контрагент"));
    QTest::newRow("plain, upper case") << Plain(QStringLiteral("КОНТРАГЕНТ"));
    QTest::newRow("plain with case") << Plain(QStringLiteral("Контрагент"), true);
    QTest::newRow("plain, one letter") << Plain(QStringLiteral("ё"));
    QTest::newRow("plain with a quote") << Plain(QStringLiteral("\"ввод"));
    QTest::newRow("expression") << Regex(QStringLiteral("к[оа]нтр[а-я]+т"));
    QTest::newRow("expression with case") << Regex(QStringLiteral("^Контр"), true);
}

void TestFind::BytesMatchAsText()
{
    QFETCH(TXrFindOptions, options);
    // A single-byte code page, so each Cyrillic letter, including "ё" and "Ё", is one byte.
    const TXrCodePage &codePage = TXrCodePage::Windows1251();
    // The texts mix hits with near misses ("контр", "кантрагент"), a doubled ending, case variants
    // and a null string. This way both true and false results are compared for each pattern.
    const QStringList texts = {
        QStringLiteral("Контрагент не найден"), QStringLiteral("нет КОНТРАГЕНТА"), QStringLiteral("контрагентт"),
        QStringLiteral("Ёлка"), QStringLiteral("ёж"), QStringLiteral("Ввод \"ввода\""), QStringLiteral("контр"),
        QStringLiteral("xКонтрагент"), QString(), QStringLiteral("кантрагент")};
    TXrFindMatcher matcher(TXrFindPattern::Compile(options));
    int found = 0;
    for (const QString &text : texts) {
        const QByteArray bytes = codePage.Encode(text);
        // Matching the encoded bytes with the code page must give the same verdict as matching the
        // decoded text.
        QCOMPARE(matcher.Matches(bytes, codePage), matcher.Matches(text));
        found += matcher.Matches(text);
    }
    // Ensures each pattern hits at least one text, so the comparison above is not passing only on
    // misses.
    QVERIFY(found > 0);
}

void TestFind::AppLogScope_data()
{
    QTest::addColumn<TXrFindOptions>("options");
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<int>>("hits");
    // Record 0: EXrBusinessError with a stack; 1: no exception; 2: DevCode edited.
    QTest::newRow("plain, any column") << Plain(QStringLiteral("exrbusiness")) << -1 << QList<int>{0};
    // The message field holds "Нет записи <- Unit.Proc (12)". The store is expected to split the
    // text after " <- " into the stack column, so "Unit.Proc" is found under any column and in the
    // stack column, but not in the message column.
    QTest::newRow("plain in the stack, any column") << Plain(QStringLiteral("Unit.Proc")) << -1 << QList<int>{0};
    QTest::newRow("plain in the message column") << Plain(QStringLiteral("Unit.Proc")) << int(MessageColumn)
                                                 << QList<int>{};
    QTest::newRow("plain in the stack column") << Plain(QStringLiteral("Unit.Proc")) << int(StackColumn)
                                               << QList<int>{0};
    // The text spans the tab between the time and thread fields. So an any-column plain search is
    // expected to look at the record's whole line, separators included.
    QTest::newRow("plain across two fields") << Plain(QStringLiteral("09:00:01.000\tMain")) << -1 << QList<int>{1};
    QTest::newRow("edited value, any column") << Plain(QStringLiteral("правка")) << -1 << QList<int>{2};
    QTest::newRow("edited value, its column") << Plain(QStringLiteral("правка")) << int(DevCodeColumn)
                                              << QList<int>{2};
    // After the edit, the DevCode column shows "Правка". "D2" is then not found in that column,
    // yet an any-column search still finds it in the stored line, and also finds the edited value.
    QTest::newRow("edit hides the stored value in its column") << Plain(QStringLiteral("D2")) << int(DevCodeColumn)
                                                               << QList<int>{};
    QTest::newRow("stored value still in the original record") << Plain(QStringLiteral("D2")) << -1 << QList<int>{2};
    // "EXr" begins a field, not the line. So with any column, "^" is expected to match at the
    // start of each value.
    QTest::newRow("anchored expression matches a value") << Regex(QStringLiteral("^EXr")) << -1 << QList<int>{0};
    QTest::newRow("whole-value expression") << Regex(QStringLiteral("^Готово$")) << -1 << QList<int>{1};
    // In the line, "записи" is followed by " <- ", so the lookahead fails there. It succeeds only
    // where the message value ends after "записи".
    QTest::newRow("lookahead matches a value, not the line")
        << Regex(QStringLiteral("записи(?! <-)")) << -1 << QList<int>{0};
    // Case is ignored, and the expression spans the stack value's name and bracketed number.
    QTest::newRow("expression found in the line") << Regex(QStringLiteral("unit\\.proc \\(\\d+\\)")) << -1
                                                  << QList<int>{0};
    QTest::newRow("expression in one column") << Regex(QStringLiteral("^Готово$")) << int(MessageColumn)
                                              << QList<int>{1};
    // The user column of every record holds "user", so "^Готово$" finds nothing there.
    QTest::newRow("expression in another column") << Regex(QStringLiteral("^Готово$")) << int(UserColumn)
                                                  << QList<int>{};
}

void TestFind::AppLogScope()
{
    QFETCH(TXrFindOptions, options);
    QFETCH(int, column);
    QFETCH(QList<int>, hits);
    const TXrCodePage &codePage = TXrCodePage::Windows1251();
    TXrAppLogStore store(&codePage);
    // Fields are tab-separated, in the order the column constants index. The empty fields are kept
    // by the doubled tabs.
    store.Append(codePage.Encode(QStringLiteral("10.10.2012\t09:00:00.000\tMain(1)\tD1\tuser\t\tEXrBusinessError\tНет "
                                                "записи <- Unit.Proc (12)\txr.exe\t7.1\t\tc#k\tDOM\\u\tFalse")));
    store.Append(codePage.Encode(
        QStringLiteral("10.10.2012\t09:00:01.000\tMain(1)\tD1\tuser\t\t\tГотово\txr.exe\t7.1\t\tc#k\tDOM\\u\tFalse")));
    store.Append(codePage.Encode(
        QStringLiteral("10.10.2012\t09:00:02.000\tMain(1)\tD2\tuser\t\t\tДалее\txr.exe\t7.1\t\tc#k\tDOM\\u\tFalse")));
    // SetText returns whether the edit was stored. It changes what the DevCode column shows for
    // record 2, not the stored line.
    QVERIFY(store.SetText(2, DevCodeColumn, QStringLiteral("Правка")));

    // The snapshot and the live store must give identical hits for every record and column in
    // every data row.
    const auto snapshot = AppLogFindSource(store.Snapshot());
    const auto live = AppLogLiveFindSource(store);
    TXrFindMatcher matcher(TXrFindPattern::Compile(options));
    QList<int> snapshotHits, liveHits;
    for (int i = 0; i < store.Count(); ++i) {
        if (snapshot->Matches(matcher, i, column))
            snapshotHits << i;
        if (live->Matches(matcher, i, column))
            liveHits << i;
    }
    QCOMPARE(snapshotHits, hits);
    QCOMPARE(liveHits, hits);
}

void TestFind::InsertBitsMovesTheTail_data()
{
    // size is the bit count before the insert, first the position of the first inserted zero bit,
    // and count how many are inserted.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::newRow("at the top") << 200 << 0 << 3;
    QTest::newRow("a whole word at the top") << 200 << 0 << 64;
    QTest::newRow("inside a word") << 200 << 37 << 5;
    // 192 bits fill exactly 3 words. Inserting 70 at bit 64 gives 262 bits, so (262 + 63) / 64 = 5
    // words.
    QTest::newRow("at a word boundary") << 192 << 64 << 70;
    QTest::newRow("at the end") << 130 << 130 << 9;
    // From an empty vector, 4 inserted bits need one word, all zero.
    QTest::newRow("into nothing") << 0 << 0 << 4;
    // 67 bits use 2 words. One more bit, giving 68, still fits in 2, so the vector must not grow.
    QTest::newRow("ending inside a word") << 67 << 1 << 1;
}

void TestFind::InsertBitsMovesTheTail()
{
    QFETCH(int, size);
    QFETCH(int, first);
    QFETCH(int, count);
    // The seed depends on the row's numbers, so every run of a row uses the same bits.
    QRandomGenerator random(size * 31 + first);
    std::vector<bool> plain(static_cast<std::size_t>(size));
    // Bit i lives in word i / 64 at bit i % 64, with unused high bits of the last word zero.
    std::vector<quint64> bits(static_cast<std::size_t>((size + 63) / 64), 0);
    for (int i = 0; i < size; ++i) {
        plain[std::size_t(i)] = random.bounded(2);
        if (plain[std::size_t(i)])
            bits[std::size_t(i / 64)] |= quint64(1) << (i % 64);
    }
    // A std::vector<bool> inserted with zeros serves as the expected result for every position.
    plain.insert(plain.begin() + first, std::size_t(count), false);
    InsertBits(bits, size, first, count);
    QCOMPARE(bits.size(), std::size_t((size + count + 63) / 64));
    for (int i = 0; i < size + count; ++i)
        QVERIFY2(bool((bits[std::size_t(i / 64)] >> (i % 64)) & 1) == plain[std::size_t(i)], qPrintable(QString::number(i)));
    // Bits past the new size in the last word must stay zero.
    for (int i = size + count; i < int(bits.size()) * 64; ++i)
        QVERIFY(!((bits[std::size_t(i / 64)] >> (i % 64)) & 1));
}

void TestFind::SearchView_data()
{
    QTest::addColumn<TXrFindOptions>("options");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<QList<qsizetype>>("rows"); // the rows with a hit, in row order
    // Records (data order):  0 "Alpha error", 1 "beta", 2 "ERROR gamma", 3 "delta", 4 "error x"
    // with a second column "u1".."u5" and a third "y" only on record 3.
    QTest::newRow("any column") << Plain(QStringLiteral("error")) << -1 << false << -1 << QList<qsizetype>{0, 2, 4};
    // With case counted, "ERROR gamma" (record 2) no longer matches.
    QTest::newRow("letter case") << Plain(QStringLiteral("error"), true) << -1 << false << -1
                                 << QList<qsizetype>{0, 4};
    QTest::newRow("one column") << Plain(QStringLiteral("u")) << 1 << false << -1 << QList<qsizetype>{0, 1, 2, 3, 4};
    // No value in the first column contains "u".
    QTest::newRow("another column") << Plain(QStringLiteral("u")) << 0 << false << -1 << QList<qsizetype>{};
    QTest::newRow("no hits") << Plain(QStringLiteral("zeta")) << -1 << false << -1 << QList<qsizetype>{};
    QTest::newRow("expression") << Regex(QStringLiteral("^(beta|delta)$")) << -1 << false << -1
                                << QList<qsizetype>{1, 3};
    // Filter: records 1, 2, 4 shown, as rows 0, 1, 2.
    QTest::newRow("filtered") << Plain(QStringLiteral("error")) << -1 << true << -1 << QList<qsizetype>{1, 2};
    // Sorted by the first column as QString compares (code units): "Alpha error",
    // "ERROR gamma", "beta", "delta", "error x".
    QTest::newRow("sorted") << Plain(QStringLiteral("error")) << -1 << false << 0 << QList<qsizetype>{0, 1, 4};
    // The filtered records sorted give rows "ERROR gamma", "beta", "error x", so the hits are rows
    // 0 and 2.
    QTest::newRow("filtered and sorted") << Plain(QStringLiteral("error")) << -1 << true << 0
                                         << QList<qsizetype>{0, 2};
}

void TestFind::SearchView()
{
    QFETCH(TXrFindOptions, options);
    QFETCH(int, column);
    QFETCH(bool, filtered);
    QFETCH(int, sortColumn);
    QFETCH(QList<qsizetype>, rows);
    TFakeView view;
    view.Records = {{QStringLiteral("Alpha error"), QStringLiteral("u1")},
                    {QStringLiteral("beta"), QStringLiteral("u2")},
                    {QStringLiteral("ERROR gamma"), QStringLiteral("u3")},
                    {QStringLiteral("delta"), QStringLiteral("u4"), QStringLiteral("y")},
                    {QStringLiteral("error x"), QStringLiteral("u5")}};
    if (filtered)
        view.Filter = [](const QStringList &ARecord) { return ARecord[0] != QStringLiteral("Alpha error") && ARecord[0] != QStringLiteral("delta"); };
    view.SortColumn = sortColumn;
    view.Arrange();
    TXrFinder finder;
    finder.SetView(&view);
    finder.SetPattern(TXrFindPattern::Compile(options), column);
    // QTRY_VERIFY spins the event loop until the condition holds or its timeout ends. This lets
    // the worker's search finish and be taken up.
    QTRY_VERIFY(!finder.IsSearching());
    // Hits are counted per displayed row, so filtered-out records are not counted.
    QCOMPARE(finder.HitCount(), rows.size());
    QCOMPARE(StepAll(finder, true), rows);
    QList<qsizetype> backwards = rows;
    std::reverse(backwards.begin(), backwards.end());
    // Stepping backward from before the start must visit the same rows in reverse.
    QCOMPARE(StepAll(finder, false), backwards);
}

void TestFind::StepWraps()
{
    TFakeView view;
    // Hits sit at rows 5, 70 and 200 of 300 unfiltered, unsorted rows.
    for (int i = 0; i < 300; ++i)
        view.Records.push_back({i == 5 || i == 70 || i == 200 ? QStringLiteral("hit") : QStringLiteral("miss")});
    view.Arrange();
    TXrFinder finder;
    finder.SetView(&view);
    finder.SetPattern(TXrFindPattern::Compile(Plain(QStringLiteral("hit"))), -1);
    QTRY_VERIFY(!finder.IsSearching());
    QCOMPARE(finder.HitCount(), 3);
    struct TCase {
        qsizetype From;
        bool Forward;
        qsizetype Row;
        bool Wrapped;
    };
    // From 200 or 299 forward there is no later hit, so the step wraps to 5. From 5 or 0 backward
    // it wraps to 200. From -1, both directions reach a hit without wrapping.
    for (const TCase &c : {TCase{5, true, 70, false}, TCase{200, true, 5, true}, TCase{299, true, 5, true},
                           TCase{5, false, 200, true}, TCase{70, false, 5, false}, TCase{0, false, 200, true},
                           TCase{-1, false, 200, false}, TCase{-1, true, 5, false}, TCase{199, true, 200, false}}) {
        const TXrFinder::TStep step = finder.Step(c.From, c.Forward);
        QCOMPARE(step.Row, c.Row);
        QCOMPARE(step.Wrapped, c.Wrapped);
    }
    // Sorted the other way round, the same records are found in the new row order.
    view.SortColumn = 0;
    // "hit" < "hit a" < "hit b" < "miss" by code units, so the three hits become rows 0, 1 and 2.
    view.Records[5][0] = QStringLiteral("hit a");
    view.Records[200][0] = QStringLiteral("hit b");
    view.Arrange(); // "hit" (70), "hit a" (5), "hit b" (200), then the misses
    // The rows have been rearranged, so the finder is told to search the view again.
    finder.Restart();
    QTRY_VERIFY(!finder.IsSearching());
    QCOMPARE(StepAll(finder, true), (QList<qsizetype>{0, 1, 2}));
    const TXrFinder::TStep wrapped = finder.Step(2, true);
    QCOMPARE(wrapped.Row, 0);
    QVERIFY(wrapped.Wrapped);
    // The only hit, stepped from itself, is found again after going round.
    TFakeView single;
    single.Records = {{QStringLiteral("a")}, {QStringLiteral("hit")}, {QStringLiteral("b")}};
    single.Arrange();
    // Setting a new view starts a search with the current pattern, which the next line waits for.
    finder.SetView(&single);
    QTRY_VERIFY(!finder.IsSearching());
    // The only hit, stepped from itself, comes back as itself with Wrapped set forward, and is
    // found as itself going backward too.
    QCOMPARE(finder.Step(1, true).Row, 1);
    QVERIFY(finder.Step(1, true).Wrapped);
    QCOMPARE(finder.Step(1, false).Row, 1);
}

void TestFind::RecordArrivesDuringSearch()
{
    TFakeView view;
    for (int i = 0; i < 1000; ++i)
        view.Records.push_back({i % 100 == 0 ? QStringLiteral("hit %1").arg(i) : QStringLiteral("miss")});
    view.Arrange();
    QSemaphore gate;
    // Released once more at the end: a failure before the release must not leave the worker waiting.
    const auto open = qScopeGuard([&] { gate.release(); });
    view.Gate = &gate;
    TXrFinder finder;
    finder.SetView(&view);
    finder.SetPattern(TXrFindPattern::Compile(Plain(QStringLiteral("hit"))), -1);
    // The worker now waits at the gate, so the search is known to be under way while records
    // arrive.
    QVERIFY(finder.IsSearching());
    // While the worker waits at its first record: two records arrive at the top (one hit),
    // then one in the middle (a hit).
    view.Records.insert(view.Records.begin(), {{QStringLiteral("new hit")}, {QStringLiteral("new miss")}});
    view.Arrange();
    finder.RecordsInserted(0, 2);
    view.Records.insert(view.Records.begin() + 500, QStringList{QStringLiteral("middle hit")});
    view.Arrange();
    finder.RecordsInserted(500, 1);
    gate.release();
    QTRY_VERIFY(!finder.IsSearching());
    // The 10 old hits plus "new hit" and "middle hit", although the worker searched a copy made
    // before both inserts.
    QCOMPARE(finder.HitCount(), 12);
    QList<qsizetype> expected;
    for (qsizetype i = 0; i < qsizetype(view.Records.size()); ++i)
        if (view.Records[std::size_t(i)][0].contains(QStringLiteral("hit")))
            expected << i;
    QCOMPARE(expected.size(), 12);
    QCOMPARE(StepAll(finder, true), expected);

    // With no search under way, an arriving hit is counted at once.
    QSignalSpy changed(&finder, &TXrFinder::HitsChanged);
    view.Records.insert(view.Records.begin(), QStringList{QStringLiteral("hit again")});
    view.Arrange();
    finder.RecordsInserted(0, 1);
    // Rows are now "hit again", "new hit", "new miss", then the old record 0 "hit 0", hence hits
    // at 0, 1 and 3.
    QCOMPARE(finder.HitCount(), 13);
    QVERIFY(finder.IsHit(0));
    QVERIFY(finder.IsHit(1));
    QVERIFY(!finder.IsHit(2));
    QVERIFY(finder.IsHit(3));
    // A single insertion outside a search signals HitsChanged exactly once.
    QCOMPARE(changed.count(), 1);
}

void TestFind::ManyRecordsArriveDuringSearch()
{
    // More records than are matched on this thread arrive while a search runs: the view is
    // searched again once that search has ended, and nothing is lost or counted twice.
    TFakeView view;
    for (int i = 0; i < 100; ++i)
        view.Records.push_back({i % 10 == 0 ? QStringLiteral("hit") : QStringLiteral("miss")});
    view.Arrange();
    QSemaphore gate;
    // Whatever fails, the worker waiting at the gate is let go before the gate goes.
    const auto open = qScopeGuard([&] { gate.release(); });
    view.Gate = &gate;
    TXrFinder finder;
    finder.SetView(&view);
    finder.SetPattern(TXrFindPattern::Compile(Plain(QStringLiteral("hit"))), -1);
    // Cleared after the first snapshot is taken, so the repeated search that follows does not wait
    // at the gate.
    view.Gate = nullptr;
    const qsizetype many = TXrFinder::UiThreadLimit + 1;
    std::vector<QStringList> arriving(std::size_t(many), QStringList{QStringLiteral("miss")});
    // The one hit among the arrivals lands at data index 50 + 7 = 57.
    arriving[7] = {QStringLiteral("new hit")};
    view.Records.insert(view.Records.begin() + 50, arriving.begin(), arriving.end());
    view.Arrange();
    finder.RecordsInserted(50, many);
    // The search under way is not cut off (a loading log would cut every one off).
    QTest::qWait(100);
    // Still searching after 100 ms: the large insertion did not cut off the search held at the
    // gate.
    QVERIFY(finder.IsSearching());
    gate.release();
    QTRY_VERIFY(!finder.IsSearching());
    // The 10 old hits plus the one among the arrivals.
    QCOMPARE(finder.HitCount(), 11);
    QVERIFY(finder.IsHit(57));
    QVERIFY(finder.IsHit(50 + many)); // the old record 50
    // Index 50 now holds an arriving miss, and the old hit at 50 has moved up by many.
    QVERIFY(!finder.IsHit(50));
}

void TestFind::NewPatternCancelsSearch()
{
    TFakeView view;
    for (int i = 0; i < 100; ++i)
        view.Records.push_back({i < 10 ? QStringLiteral("first") : QStringLiteral("second")});
    view.Arrange();
    QSemaphore gate;
    view.Gate = &gate;
    TXrFinder finder;
    finder.SetView(&view);
    // This first search waits at the gate. The second pattern below is searched from a snapshot
    // taken with no gate.
    finder.SetPattern(TXrFindPattern::Compile(Plain(QStringLiteral("first"))), -1);
    view.Gate = nullptr;
    finder.SetPattern(TXrFindPattern::Compile(Plain(QStringLiteral("second"))), -1);
    gate.release(); // the first search goes on, and its result must not come back
    QTRY_VERIFY(!finder.IsSearching());
    // Gives a late result of the first search time to arrive, so the counts below would show it.
    QTest::qWait(50);
    QCOMPARE(finder.HitCount(), 90);
    // "second" starts at record 10, so the first hit from before the start is row 10.
    QCOMPARE(finder.Step(-1, true).Row, 10);
}

void TestFind::Moments_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::newRow("date and time") << QStringLiteral("10.10.2012 08:00") << QStringLiteral("10.10.2012")
                                   << QStringLiteral("08:00:00.000");
    // Single-digit day, month and hour are accepted and mean the same as the two-digit forms.
    QTest::newRow("seconds") << QStringLiteral("1.2.2013 8:05:07") << QStringLiteral("01.02.2013")
                             << QStringLiteral("08:05:07");
    // A two-digit fraction of a second is read as ".410", that is 410 ms.
    QTest::newRow("milliseconds") << QStringLiteral("10.10.2012 08:00:27.41") << QStringLiteral("10.10.2012")
                                  << QStringLiteral("08:00:27.410");
    // Surrounding spaces are ignored, and a date alone means midnight.
    QTest::newRow("date alone") << QStringLiteral(" 31.12.2012 ") << QStringLiteral("31.12.2012")
                                << QStringLiteral("00:00:00");
    // A date with no such day gives no moment rather than rolling over into the next month.
    QTest::newRow("no such day") << QStringLiteral("31.02.2012 10:00") << QString() << QString();
    QTest::newRow("not a moment") << QStringLiteral("вчера") << QString() << QString();
}

void TestFind::Moments()
{
    QFETCH(QString, user);
    QFETCH(QString, date);
    QFETCH(QString, time);
    const std::optional<qint64> parsed = ParseUserMoment(user);
    // A null expected date marks a row where parsing must fail.
    if (date.isNull()) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    // The user's text must give the same moment as the log's own date and time fields.
    QCOMPARE(*parsed, LogMoment(QStringView(date), QStringView(time)).value());
    // The byte and text overloads of LogMoment must agree for the same fields.
    QCOMPARE(LogMoment(QByteArrayView(date.toLatin1()), QByteArrayView(time.toLatin1())), parsed);
}

void TestFind::GoToMoment()
{
    // An application log newest first: data index 0 is the last line of the file. The file's
    // times go 08:00, 08:05, 07:59 (a late writer), 08:10, 08:20.
    const QStringList times = {QStringLiteral("08:20:00.000"), QStringLiteral("08:10:00.000"),
                               QStringLiteral("07:59:00.000"), QStringLiteral("bad"), QStringLiteral("08:05:00.000"),
                               QStringLiteral("08:00:00.000")};
    // Record 3's time is "bad". In every case below it is passed over.
    const auto momentOf = [&](qsizetype AIndex) {
        return LogMoment(QStringView(u"10.10.2012"), QStringView(times[AIndex]));
    };
    const auto all = [](qsizetype) { return true; };
    // The optional is dereferenced, so every text given to at must parse.
    const auto at = [](const char *AText) { return *ParseUserMoment(QString::fromLatin1(AText)); };
    // In file order (indexes 5, 4, 3, 2, 1, 0), the first time at or after 08:01 is 08:05 at index
    // 4.
    QCOMPARE(FirstRecordAtOrAfter(times.size(), true, at("10.10.2012 08:01"), momentOf, all), 4);
    QCOMPARE(FirstRecordAtOrAfter(times.size(), true, at("10.10.2012 08:00"), momentOf, all), 5);
    // For 08:06, index 4 (08:05), the bad time and the late 07:59 are passed, and 08:10 at index 1
    // is taken.
    QCOMPARE(FirstRecordAtOrAfter(times.size(), true, at("10.10.2012 08:06"), momentOf, all), 1);
    // No time reaches 09:00, so the result is -1.
    QCOMPARE(FirstRecordAtOrAfter(times.size(), true, at("10.10.2012 09:00"), momentOf, all), -1);
    // Hidden by the filter: the next displayed one in file order.
    QCOMPARE(FirstRecordAtOrAfter(times.size(), true, at("10.10.2012 08:01"), momentOf,
                                  [](qsizetype AIndex) { return AIndex != 4; }),
             1);
    // A replication log in file order.
    QCOMPARE(FirstRecordAtOrAfter(times.size(), false, at("10.10.2012 08:01"), momentOf, all), 0);
}

// Runs the tests with a QCoreApplication, whose event loop QTRY_VERIFY, qWait and QSignalSpy rely
// on.
QTEST_GUILESS_MAIN(TestFind)
#include "tst_find.moc"
