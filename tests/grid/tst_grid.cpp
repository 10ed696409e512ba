// The grids' own behaviour: filter criteria, filtering and sorting against a brute-force
// reference on random records (at once and on a worker thread, with records arriving
// meanwhile), the record count, bookmarks, the visualizer, the filter drop-down and panel.

#include "DeRavIzirudMainFm.h"
#include "ExceptionFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrAppLogStore.h"
#include "XrCodePage.h"
#include "XrGridFilterUi.h"
#include "XrGridView.h"
#include "XrMemoryMapFm.h"
#include "XrReplLogModel.h"
#include "XrReplValues.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <limits>

namespace {
constexpr int Patience = 30000; // ms: a liveness bound, not a speed requirement

using TTester = QAbstractItemModelTester;
constexpr auto Fatal = QAbstractItemModelTester::FailureReportingMode::QtTest;

// Random application log lines over small alphabets, so that values repeat, differ only in
// letter case, are empty or missing, or share long beginnings.
QByteArray RandomLine(QRandomGenerator &ARandom)
{
    static const QStringList dates{u"10.10.2012"_qs, u"09.10.2012"_qs, u"10.10.2011"_qs};
    static const QStringList users{u"Иван"_qs, u"иван"_qs, u"ИВАН"_qs, u"Пётр"_qs, u"anna"_qs, u"Anna"_qs, QString()};
    static const QStringList exceptions{u"EFoo"_qs, u"efoo"_qs, u"EBar"_qs, QString(), u"EMemoryReport"_qs};
    static const QStringList words{u"alpha"_qs, u"Beta"_qs, u"гамма"_qs, u"ДЕЛЬТА"_qs, u"x"_qs};
    // A third of the messages share a beginning longer than any sort key holds.
    QStringList message;
    if (ARandom.bounded(3) == 0)
        message << u"Не удалось записать объект справочника в базу данных:"_qs;
    for (int i = 0, n = ARandom.bounded(0, 4); i < n; ++i)
        message << words[ARandom.bounded(words.size())];
    QStringList fields{dates[ARandom.bounded(dates.size())], QStringLiteral("08:%1").arg(ARandom.bounded(0, 20)),
                       QStringLiteral("Main(%1)").arg(ARandom.bounded(1, 4)), u"D1"_qs, users[ARandom.bounded(users.size())],
                       QString(), exceptions[ARandom.bounded(exceptions.size())], message.join(u' ')};
    // Some lines end early: their later columns have no value.
    if (ARandom.bounded(5) == 0)
        fields = fields.mid(0, ARandom.bounded(1, 6));
    return TXrCodePage::Windows1251().Encode(fields.join(u'\t'));
}

struct TCase {
    TXrFilterCriteria Filter;
    int SortColumn = -1;
    Qt::SortOrder Order = Qt::AscendingOrder;
};

// The records a filter keeps, in the order a stable sort of the data order puts them.
template<typename TextOf, typename Less>
QList<qsizetype> Expected(qsizetype ACount, const TCase &ACase, TextOf ATextOf, Less ALess)
{
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < ACount; ++i)
        if (ACase.Filter.Accepts([&](int AColumn) { return ATextOf(i, AColumn); }))
            rows << i;
    if (ACase.SortColumn >= 0)
        std::stable_sort(rows.begin(), rows.end(), [&](qsizetype A, qsizetype B) {
            return ACase.Order == Qt::AscendingOrder ? ALess(A, B, ACase.SortColumn) : ALess(B, A, ACase.SortColumn);
        });
    return rows;
}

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
    const QString a = AStore.Text(A, AColumn), b = AStore.Text(B, AColumn);
    if (a.isNull() || b.isNull())
        return a.isNull() && !b.isNull();
    return a.toCaseFolded() < b.toCaseFolded();
}

// Typed order of the replication log: no value, then numbers, dates and times by value,
// then texts without regard to letter case.
bool ReplLess(const TXrReplLogModel &AModel, qsizetype A, qsizetype B, int AColumn)
{
    const QVariant a = ReplTypedValue(AColumn, AModel.Text(TXrDataIndex(A), AColumn));
    const QVariant b = ReplTypedValue(AColumn, AModel.Text(TXrDataIndex(B), AColumn));
    const auto rank = [](const QVariant &V) { return !V.isValid() ? 0 : V.typeId() == QMetaType::QString ? 2 : 1; };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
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

TXrColumnFilter Values(const QStringList &AValues, bool ANull = false)
{
    TXrColumnFilter filter;
    filter.HasValues = true;
    filter.Values = AValues;
    filter.HasNullValue = ANull;
    return filter;
}

TXrColumnFilter Condition(TXrTextOperator AOperator, const QString &AText)
{
    TXrColumnFilter filter;
    filter.Operator = AOperator;
    filter.Text = AText;
    return filter;
}

TXrFilterCriteria Criteria(std::initializer_list<std::pair<int, TXrColumnFilter>> AColumns, bool AActive = true)
{
    TXrFilterCriteria criteria;
    for (const auto &[column, filter] : AColumns)
        criteria.SetColumn(column, filter);
    criteria.Active = AActive;
    return criteria;
}

bool WaitArranged(const TXrGridModel &AModel)
{
    return QTest::qWaitFor([&] { return !AModel.IsRearranging(); }, Patience);
}

// Application log window helpers ---------------------------------------------------------

QString LogLine(const QString &AMessage, const QString &AException = {}, const QString &AInfo = {})
{
    return QStringList{u"10.10.2012"_qs, u"08:00:27.418"_qs, u"Main(5100)"_qs, u"D1"_qs, u"user"_qs, AInfo,
                       AException,      AMessage,           u"xr.exe"_qs,     u"7.10"_qs, QString(), u"c#k"_qs,
                       u"DOM\\user"_qs, u"False"_qs}
        .join(u'\t');
}

void WriteLines(const QString &APath, const QStringList &ALines)
{
    QFile file(APath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray bytes;
    for (const QString &line : ALines)
        bytes += TXrCodePage::Windows1251().Encode(line) + "\r\n";
    QCOMPARE(file.write(bytes), bytes.size());
}

bool Loaded(const TDeRavIzirudMainForm &AForm, int ARecords)
{
    return AForm.LogParser() == nullptr && AForm.AppLogModel()->RecordCount() == ARecords;
}

// Counts the presses of B that reach a widget.
class TKeyCounter final : public QObject
{
public:
    int Presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_B)
            ++Presses;
        return false;
    }
};

QList<TMemoryMapForm *> MemoryMaps()
{
    QList<TMemoryMapForm *> maps;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *map = qobject_cast<TMemoryMapForm *>(widget); map && !map->testAttribute(Qt::WA_WState_Hidden))
            maps << map;
    return maps;
}
} // namespace

class TestGrid : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void criteriaRoundTrip_data();
    void criteriaRoundTrip();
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

    void recordCountText_data();
    void recordCountText();
    void bookmarkShortcut_data();
    void bookmarkShortcut();
    void bookmarkKeyConsumedWithoutRow_data();
    void bookmarkKeyConsumedWithoutRow();
    void visualizerOnDoubleClick_data();
    void visualizerOnDoubleClick();
    void badMemoryReportGoesToTheReport();
    void resizeDuringLoad();
    void filterDropDownAndPanel();
    void headerClickSorts();
    void filterButtonsDrawn();
    void focusStaysInSightAcrossArrangements();
    void filterValuesToggleOnTheirText();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString Path(const QString &AName) const { return FDir->filePath(AName); }
};

void TestGrid::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestGrid::cleanup()
{
    for (TMemoryMapForm *map : MemoryMaps())
        delete map;
    FDir.reset();
}

// Criteria ----------------------------------------------------------------------------------

void TestGrid::criteriaRoundTrip_data()
{
    QTest::addColumn<TXrFilterCriteria>("criteria");
    QTest::newRow("none") << TXrFilterCriteria();
    QTest::newRow("switched off, no conditions") << Criteria({}, false);
    QTest::newRow("values with no value") << Criteria({{ExceptionColumn, Values({u"EFoo"_qs, u"Ошибка"_qs}, true)}});
    QTest::newRow("only no value") << Criteria({{UserColumn, Values({}, true)}});
    QTest::newRow("contains") << Criteria({{MessageColumn, Condition(TXrTextOperator::Contains, u"a \"b\""_qs)}});
    QTest::newRow("equals, switched off")
        << Criteria({{UserColumn, Condition(TXrTextOperator::Equals, u"Иван"_qs)}}, false);
    TXrColumnFilter both = Values({u"x"_qs});
    both.Operator = TXrTextOperator::BeginsWith;
    both.Text = u"x"_qs;
    QTest::newRow("several columns")
        << Criteria({{DateColumn, both}, {ModuleColumn, Values({QString(u""_qs)})},
                     {MessageColumn, Condition(TXrTextOperator::Contains, u"\t\r\n"_qs)}});
}

void TestGrid::criteriaRoundTrip()
{
    QFETCH(TXrFilterCriteria, criteria);
    const QByteArray bytes = criteria.Serialize();
    TXrFilterCriteria read = Criteria({{TIDColumn, Values({u"stale"_qs})}}, false);
    QVERIFY(read.Deserialize(bytes));
    QCOMPARE(read.Serialize(), bytes);
    QVERIFY(read == criteria);
    // Through Base64, as the settings file keeps it.
    TXrFilterCriteria viaText;
    QVERIFY(viaText.Deserialize(QByteArray::fromBase64(bytes.toBase64())));
    QVERIFY(viaText == criteria);
}

void TestGrid::criteriaRejectsForeignBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = Criteria({{ExceptionColumn, Values({u"EFoo"_qs})}}).Serialize();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("[Исключение] = 'EFoo'");
    QTest::newRow("cut short") << good.left(good.size() - 3);
    QTest::newRow("trailing bytes") << good + "x";
    QByteArray version = good;
    version[5] = char(9);
    QTest::newRow("other version") << version;
}

void TestGrid::criteriaRejectsForeignBytes()
{
    QFETCH(QByteArray, bytes);
    const TXrFilterCriteria before = Criteria({{UserColumn, Condition(TXrTextOperator::Equals, u"u"_qs)}}, false);
    TXrFilterCriteria criteria = before;
    QVERIFY(!criteria.Deserialize(bytes));
    QVERIFY(criteria == before);
}

void TestGrid::effectiveFilter_data()
{
    QTest::addColumn<TXrFilterCriteria>("criteria");
    QTest::addColumn<bool>("effective");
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
    QTest::addColumn<bool>("grouped"); // equal values grouped before the sort, however few
    const auto add = [](const char *AName, TCase ACase) {
        QTest::addRow("%s", AName) << ACase << false << false;
        QTest::addRow("%s, worker", AName) << ACase << true << false;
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
    const qsizetype threshold = TXrGridModel::RankedSortThreshold;
    TXrGridModel::RankedSortThreshold = grouped ? 0 : std::numeric_limits<qsizetype>::max();
    const auto restore = qScopeGuard([threshold] { TXrGridModel::RankedSortThreshold = threshold; });
    QRandomGenerator random(20121010);
    TXrAppLogStore store;
    TXrAppLogModel model(store);
    TTester tester(&model, Fatal);
    model.SetSynchronousLimit(onWorker ? 0 : 1 << 30);
    for (int i = 0; i < 3000; ++i)
        store.Append(RandomLine(random));
    model.RecordsAppended(0, store.Count());

    model.SetFilter(test.Filter);
    model.sort(test.SortColumn, test.Order);
    QCOMPARE(model.IsRearranging(), onWorker && (test.Filter.IsEffective() || test.SortColumn >= 0));
    QVERIFY(WaitArranged(model));
    const auto text = [&](qsizetype I, int C) { return store.Text(I, C); };
    const auto less = [&](qsizetype A, qsizetype B, int C) { return AppLess(store, A, B, C); };
    const QList<qsizetype> expected = Expected(store.Count(), test, text, less);
    QCOMPARE(Shown(model), expected);
    QCOMPARE(model.IsFiltered(), test.Filter.IsEffective());
    for (qsizetype row = 0; row < expected.size(); row += 97)
        QCOMPARE(model.ViewRow(TXrDataIndex(expected[row])), TXrViewRow(int(row)));

    // Back to the data order.
    model.SetFilter({});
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
    static const QStringList durations{u"1,5"_qs, u"10"_qs, u"0,25"_qs, u"-2"_qs, u"abc"_qs, QString(), u"1,50"_qs};
    static const QStringList counts{u"7"_qs, u"12"_qs, u"-1"_qs, u"1,5"_qs, u"x"_qs, QString()};
    static const QStringList dates{u"01.02.2012"_qs, u"31.01.2012"_qs, u"02.02.2011"_qs, u"bad"_qs, QString()};
    static const QStringList times{u"9:05:00"_qs, u"10:00:00"_qs, u"09:05:01"_qs, u"25:00:00"_qs, QString()};
    static const QStringList records{u"Передано"_qs, u"ПЕРЕДАНО"_qs, u"Принято"_qs, QString()};
    std::deque<TXrReplRecord> batch;
    for (int i = 0; i < 2000; ++i) {
        TXrReplRecord record;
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
    grow(0, 3);
    grow(3, 1); // the same batch goes on below its first records
    append(appendedMeanwhile);
    grow(0, 1);
    QVERIFY(WaitArranged(model));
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
    QItemSelectionModel selection(&model);
    selection.setCurrentIndex(model.index(123, DateColumn), QItemSelectionModel::ClearAndSelect);
    const QString focused = store.Text(123, OriginalRecordColumn);

    model.sort(MessageColumn, Qt::DescendingOrder);
    QVERIFY(WaitArranged(model));
    QCOMPARE(model.index(selection.currentIndex().row(), OriginalRecordColumn).data().toString(), focused);
    QCOMPARE(model.DataIndex(TXrViewRow(selection.currentIndex().row())), TXrDataIndex(123));

    // A filter that leaves the record out leaves no row focused.
    const QString exception = store.Text(123, ExceptionColumn);
    model.SetFilter(Criteria({{ExceptionColumn, Values({exception + u"-other"_qs})}}));
    QVERIFY(WaitArranged(model));
    QVERIFY(!selection.currentIndex().isValid());
}

void TestGrid::distinctValues()
{
    TXrAppLogStore store;
    TXrAppLogModel model(store);
    for (const char *line : {"d\tt\tx\td\tb", "d\tt\tx\td\tA", "d", "d\tt\tx\td\tb", "d\tt\tx\td\ta"})
        store.Append(QByteArrayView(line));
    model.RecordsAppended(0, store.Count());
    QStringList values;
    bool hasNull = false, truncated = true, done = false;
    QObject context;
    model.RequestDistinctValues(UserColumn, &context, [&](const QStringList &AValues, bool AHasNull, bool ATruncated) {
        values = AValues;
        hasNull = AHasNull;
        truncated = ATruncated;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, Patience);
    QCOMPARE(values, (QStringList{u"A"_qs, u"a"_qs, u"b"_qs}));
    QVERIFY(hasNull);
    QVERIFY(!truncated);

    // A request whose receiver has gone reports nothing.
    bool late = false;
    auto *gone = new QObject;
    model.RequestDistinctValues(UserColumn, gone, [&](const QStringList &, bool, bool) { late = true; });
    delete gone;
    QTest::qWait(200);
    QVERIFY(!late);
}

// The window ----------------------------------------------------------------------------------

void TestGrid::recordCountText_data()
{
    QTest::addColumn<TXrFilterCriteria>("criteria");
    QTest::addColumn<QString>("text");
    const TXrColumnFilter seven = Values({u"EKeep"_qs});
    QTest::newRow("no filter") << TXrFilterCriteria() << u"Записей: 120"_qs;
    QTest::newRow("filter keeps 7") << Criteria({{ExceptionColumn, seven}}) << u"Записей: 120, с учетом фильтра: 7"_qs;
    QTest::newRow("switched off") << Criteria({{ExceptionColumn, seven}}, false) << u"Записей: 120"_qs;
    QTest::newRow("on without conditions") << Criteria({}) << u"Записей: 120"_qs;
}

void TestGrid::recordCountText()
{
    QFETCH(TXrFilterCriteria, criteria);
    QFETCH(QString, text);
    QStringList lines;
    for (int i = 0; i < 120; ++i)
        lines << LogLine(QStringLiteral("line %1").arg(i), i % 17 == 3 ? u"EKeep"_qs : u"EOther"_qs);
    const QString path = Path(u"count.log"_qs);
    WriteLines(path, lines);
    TDeRavIzirudMainForm form;
    TTester tester(form.AppLogModel(), Fatal);
    form.FileNameEdit->setEditText(path);
    form.LoadFile();
    QTRY_VERIFY_WITH_TIMEOUT(Loaded(form, 120), Patience);
    QCOMPARE(form.StatusBarPanel0->text(), u"Записей: 120"_qs);

    form.AppLogModel()->SetFilter(criteria);
    QVERIFY(WaitArranged(*form.AppLogModel()));
    QCOMPARE(form.StatusBarPanel0->text(), text);
    // The panel's switch turns an effective filter off at once, and on again.
    if (criteria.IsEffective()) {
        form.FilterPanel->FilterActiveCheckBox->click();
        QCOMPARE(form.StatusBarPanel0->text(), u"Записей: 120"_qs);
        QCOMPARE(form.AppLogModel()->rowCount(), 120);
        form.FilterPanel->FilterActiveCheckBox->click();
        QVERIFY(WaitArranged(*form.AppLogModel()));
        QCOMPARE(form.StatusBarPanel0->text(), text);
    }
}

void TestGrid::bookmarkShortcut_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("toggled"); // row whose bookmark changes, -1: none
    QTest::newRow("Ctrl+B") << QList<int>{2} << int(Qt::ControlModifier) << 2;
    QTest::newRow("Ctrl+Shift+B") << QList<int>{2} << int(Qt::ControlModifier | Qt::ShiftModifier) << -1;
    QTest::newRow("Ctrl+Alt+B") << QList<int>{2} << int(Qt::ControlModifier | Qt::AltModifier) << -1;
    QTest::newRow("B") << QList<int>{2} << int(Qt::NoModifier) << -1;
    QTest::newRow("three rows: the top-most") << QList<int>{4, 1, 3} << int(Qt::ControlModifier) << 1;
}

void TestGrid::bookmarkShortcut()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, modifiers);
    QFETCH(int, toggled);
    const QString path = Path(u"marks.log"_qs);
    WriteLines(path, {LogLine(u"a"_qs), LogLine(u"b"_qs), LogLine(u"c"_qs), LogLine(u"d"_qs), LogLine(u"e"_qs)});
    TDeRavIzirudMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FileNameEdit->setEditText(path);
    form.LoadFile();
    QTRY_VERIFY_WITH_TIMEOUT(Loaded(form, 5), Patience);
    TXrGridView *view = form.LogTableView;
    view->selectionModel()->clearSelection();
    for (int row : selected)
        view->selectionModel()->select(form.AppLogModel()->index(row, DateColumn),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->setFocus();
    const auto bold = [&](int ARow) {
        QStyleOptionViewItem option;
        option.font = view->font();
        auto *delegate = qobject_cast<TXrGridDelegate *>(view->itemDelegate());
        return delegate && delegate->CellStyle(option, form.AppLogModel()->index(ARow, MessageColumn)).font.bold();
    };
    const auto marked = [&](int ARow) {
        return form.AppLogModel()->index(ARow, BookmarkColumn).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    };

    QTest::keyClick(view, Qt::Key_B, Qt::KeyboardModifiers(modifiers));
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(marked(row), row == toggled);
        QCOMPARE(bold(row), row == toggled);
    }
    // A second press toggles back.
    QTest::keyClick(view, Qt::Key_B, Qt::KeyboardModifiers(modifiers));
    for (int row = 0; row < 5; ++row)
        QVERIFY(!marked(row));
}

void TestGrid::bookmarkKeyConsumedWithoutRow_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("consumed");
    QTest::newRow("Ctrl+B") << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+Shift+B") << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
}

void TestGrid::bookmarkKeyConsumedWithoutRow()
{
    QFETCH(int, modifiers);
    QFETCH(bool, consumed);
    TDeRavIzirudMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.AppLogModel()->rowCount(), 0);
    // From another control of the window.
    QLineEdit *edit = form.FileNameEdit->lineEdit();
    TKeyCounter counter;
    edit->installEventFilter(&counter);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_B, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(counter.Presses, consumed ? 0 : 1);
}

void TestGrid::visualizerOnDoubleClick_data()
{
    QTest::addColumn<QString>("exception");
    QTest::addColumn<int>("windows");
    QTest::newRow("memory report") << u"EMemoryReport"_qs << 1;
    QTest::newRow("letter case counts") << u"ememoryreport"_qs << 0;
    QTest::newRow("other") << u"EFoo"_qs << 0;
}

void TestGrid::visualizerOnDoubleClick()
{
    QFETCH(QString, exception);
    QFETCH(int, windows);
    const QString path = Path(u"memory.log"_qs);
    WriteLines(path, {LogLine(u"report"_qs, exception, u"0123456"_qs)});
    TDeRavIzirudMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FileNameEdit->setEditText(path);
    form.LoadFile();
    QTRY_VERIFY_WITH_TIMEOUT(Loaded(form, 1), Patience);
    QCOMPARE(bool(form.GetVisualizer()), windows > 0);
    TXrGridView *view = form.LogTableView;
    const QRect cell = view->visualRect(form.AppLogModel()->index(0, MessageColumn));
    const auto doubleClick = [&] {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    };
    doubleClick();
    QCOMPARE(MemoryMaps().size(), windows);
    // One further window per double-click.
    doubleClick();
    QCOMPARE(MemoryMaps().size(), 2 * windows);
}

void TestGrid::badMemoryReportGoesToTheReport()
{
    // The parse error of a malformed report, raised in the middle of the view's handling of
    // the double-click, reaches the error report without unwinding through the view (here no
    // application object catches what escapes an event); the window goes on working.
    QString bad(MEMORY_MAP_CHUNK_COUNT, u'0');
    bad[40] = u'X';
    const QString path = Path(u"memory.log"_qs);
    WriteLines(path, {LogLine(u"bad"_qs, u"EMemoryReport"_qs, bad), LogLine(u"good"_qs, u"EMemoryReport"_qs, u"0123"_qs)});
    InstallExceptionHooks();
    QStringList reports;
    TTExceptionForm::SetModalRunner([&reports](QDialog &ADialog) {
        if (auto *report = qobject_cast<TTExceptionForm *>(&ADialog))
            reports << report->TextMemo->toPlainText();
        return 0;
    });
    struct TRestore {
        ~TRestore()
        {
            TTExceptionForm::SetModalRunner(nullptr);
            RemoveExceptionHooks();
        }
    } restore;

    TDeRavIzirudMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FileNameEdit->setEditText(path);
    form.LoadFile();
    QTRY_VERIFY_WITH_TIMEOUT(Loaded(form, 2), Patience);
    TXrGridView *view = form.LogTableView;
    const auto doubleClick = [&](int ARow) {
        const QPoint cell = view->visualRect(form.AppLogModel()->index(ARow, MessageColumn)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell);
    };
    // Newest first: the bad report is row 1.
    doubleClick(1);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].endsWith(u"\n\n'X' is not a valid integer value."_qs), qPrintable(reports[0]));
    QVERIFY(MemoryMaps().isEmpty());

    doubleClick(0);
    QCOMPARE(MemoryMaps().size(), 1);
    QCOMPARE(view->currentIndex().row(), 0);
    QCOMPARE(reports.size(), 1);
}

void TestGrid::resizeDuringLoad()
{
    QStringList lines;
    for (int i = 0; i < 150000; ++i)
        lines << QStringLiteral("line %1\tfield").arg(i);
    const QString path = Path(u"long.log"_qs);
    WriteLines(path, lines);
    TDeRavIzirudMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FileNameEdit->setEditText(path);
    form.LoadFile();
    QVERIFY(QTest::qWaitFor([&] { return form.AppLogModel()->rowCount() > 0; }, Patience));
    QVERIFY2(form.LogParser(), "the file should still be loading");
    const QSize before = form.LogTableView->viewport()->size();
    form.resize(form.width() + 200, form.height() + 120);
    QTRY_VERIFY_WITH_TIMEOUT(form.LogTableView->viewport()->size() != before, Patience);
    QVERIFY(form.LogTableView->viewport()->width() > before.width());
    QVERIFY(form.LogTableView->viewport()->height() > before.height());
    QTRY_VERIFY_WITH_TIMEOUT(Loaded(form, lines.size()), Patience);
    QVERIFY(form.LogTableView->updatesEnabled());
    QVERIFY(form.LogTableView->viewport()->updatesEnabled());
}

void TestGrid::filterDropDownAndPanel()
{
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines << LogLine(QStringLiteral("m%1").arg(i), QStringLiteral("E%1").arg(i % 3));
    const QString path = Path(u"popup.log"_qs);
    WriteLines(path, lines);
    TDeRavIzirudMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FileNameEdit->setEditText(path);
    form.LoadFile();
    QTRY_VERIFY_WITH_TIMEOUT(Loaded(form, 30), Patience);
    QVERIFY(form.FilterPanel->isHidden());

    TXrFilterPopup *popup = OpenFilterPopup(form.LogTableView, ExceptionColumn);
    QVERIFY(popup);
    QCOMPARE(popup->width(), 300);
    QTRY_VERIFY_WITH_TIMEOUT(popup->ValuesLoaded(), Patience);
    QStringList shown;
    for (int i = 0; i < popup->ValuesListBox->count(); ++i)
        shown << popup->ValuesListBox->item(i)->text();
    QCOMPARE(shown, (QStringList{u"(Все)"_qs, u"E0"_qs, u"E1"_qs, u"E2"_qs}));
    popup->ValuesListBox->item(0)->setCheckState(Qt::Unchecked); // none
    popup->ValuesListBox->item(2)->setCheckState(Qt::Checked);  // E1
    popup->OperatorComboBox->setCurrentIndex(popup->OperatorComboBox->findText(u"Содержит"_qs));
    popup->ConditionEdit->setText(u"e"_qs);
    QTest::mouseClick(popup->OkButton, Qt::LeftButton);
    QVERIFY(WaitArranged(*form.AppLogModel()));
    QCOMPARE(form.StatusBarPanel0->text(), u"Записей: 30, с учетом фильтра: 10"_qs);
    QVERIFY(form.FilterPanel->isVisible());
    QCOMPARE(form.FilterPanel->FilterTextLabel->text(),
             u"[Исключение] = \"E1\" и [Исключение] содержит \"e\""_qs);
    // A condition on a second column narrows further: E1 are m1, m4, m7, …, of which
    // m1, m10, m13, m16, m19 contain "M1".
    popup = OpenFilterPopup(form.LogTableView, MessageColumn);
    popup->ConditionEdit->setText(u"M1"_qs);
    QTest::mouseClick(popup->OkButton, Qt::LeftButton);
    QVERIFY(WaitArranged(*form.AppLogModel()));
    QCOMPARE(form.StatusBarPanel0->text(), u"Записей: 30, с учетом фильтра: 5"_qs);
    QVERIFY(form.FilterPanel->FilterActiveCheckBox->isChecked());

    QTest::mouseClick(form.FilterPanel->FilterClearButton, Qt::LeftButton);
    QCOMPARE(form.StatusBarPanel0->text(), u"Записей: 30"_qs);
    QVERIFY(form.FilterPanel->isHidden());
    QVERIFY(!form.AppLogModel()->Filter().HasConditions());
}

void TestGrid::headerClickSorts()
{
    const QString path = Path(u"sort.log"_qs);
    WriteLines(path, {LogLine(u"b"_qs), LogLine(u"C"_qs), LogLine(u"a"_qs)});
    TDeRavIzirudMainForm form;
    form.resize(1600, 700);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FileNameEdit->setEditText(path);
    form.LoadFile();
    QTRY_VERIFY_WITH_TIMEOUT(Loaded(form, 3), Patience);
    QHeaderView *header = form.LogTableView->horizontalHeader();
    const auto messages = [&] {
        QStringList result;
        for (int row = 0; row < form.AppLogModel()->rowCount(); ++row)
            result << form.AppLogModel()->index(row, MessageColumn).data().toString();
        return result;
    };
    const QPoint section(header->sectionViewportPosition(MessageColumn) + 10, header->height() / 2);
    QCOMPARE(messages(), (QStringList{u"a"_qs, u"C"_qs, u"b"_qs})); // newest first
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, section);
    QCOMPARE(messages(), (QStringList{u"a"_qs, u"b"_qs, u"C"_qs}));
    QCOMPARE(header->sortIndicatorSection(), int(MessageColumn));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, section);
    QCOMPARE(messages(), (QStringList{u"C"_qs, u"b"_qs, u"a"_qs}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ControlModifier, section);
    QCOMPARE(messages(), (QStringList{u"a"_qs, u"C"_qs, u"b"_qs}));
    // The filter button of a section opens the drop-down, and does not sort.
    auto *gridHeader = static_cast<TXrGridHeader *>(header);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, gridHeader->FilterButtonRect(MessageColumn).center());
    QTRY_VERIFY_WITH_TIMEOUT(form.LogTableView->findChild<TXrFilterPopup *>(), Patience);
    QCOMPARE(form.AppLogModel()->SortColumn(), -1);
    form.LogTableView->findChild<TXrFilterPopup *>()->close();
}

namespace {
// The pixels of AArea in AImage near AColour (each channel within 40).
int PixelsNear(const QImage &AImage, const QRect &AArea, const QColor &AColour)
{
    int count = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x) {
            const QColor pixel = AImage.pixelColor(x, y);
            if (std::abs(pixel.red() - AColour.red()) <= 40 && std::abs(pixel.green() - AColour.green()) <= 40
                && std::abs(pixel.blue() - AColour.blue()) <= 40)
                ++count;
        }
    return count;
}
} // namespace

// Every section shows its filter button as painted on screen; a column with a condition shows
// it filled while the filter works, framed while it is switched off.
void TestGrid::filterButtonsDrawn()
{
    TDeRavIzirudMainForm form;
    form.resize(1600, 700);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *header = static_cast<TXrGridHeader *>(form.LogTableView->horizontalHeader());
    const QPalette palette = header->palette();
    const QColor sign = palette.color(QPalette::ButtonText);
    const QColor highlight = palette.color(QPalette::Highlight);
    const auto image = [&] {
        header->viewport()->repaint();
        const QImage grabbed = header->viewport()->grab().toImage();
        return grabbed.scaled(header->viewport()->size()); // device pixels to the header's
    };
    const auto buttonArea = [&](int AColumn) {
        const QRect area = header->FilterButtonRect(AColumn);
        return area.intersected(header->viewport()->rect());
    };
    // Where the arrow goes: the middle of the button.
    const auto arrowArea = [&](int AColumn) {
        const QPoint centre = buttonArea(AColumn).center();
        return QRect(centre.x() - 4, centre.y() - 3, 9, 7);
    };
    const QList<int> columns{int(MessageColumn), int(ExceptionColumn), int(UserColumn)};
    QImage shot = image();
    for (int column : columns) {
        const QRect area = buttonArea(column);
        QVERIFY2(!area.isEmpty(), qPrintable(QString::number(column)));
        // The arrow in the text colour, nothing highlighted.
        QVERIFY2(PixelsNear(shot, arrowArea(column), sign) >= 10, qPrintable(QString::number(column)));
        QCOMPARE(PixelsNear(shot, area, highlight), 0);
    }

    TXrFilterCriteria criteria;
    TXrColumnFilter exception;
    exception.HasValues = true;
    exception.Values = QStringList{u"EFoo"_qs};
    criteria.SetColumn(ExceptionColumn, exception);
    form.AppLogModel()->SetFilter(criteria);
    shot = image();
    const int buttonPixels = buttonArea(ExceptionColumn).width() * buttonArea(ExceptionColumn).height();
    QVERIFY(PixelsNear(shot, buttonArea(ExceptionColumn), highlight) >= buttonPixels / 3);
    QCOMPARE(PixelsNear(shot, buttonArea(MessageColumn), highlight), 0);
    QVERIFY(PixelsNear(shot, arrowArea(MessageColumn), sign) >= 10);

    form.FilterPanel->FilterActiveCheckBox->click();
    QVERIFY(!form.AppLogModel()->Filter().Active);
    shot = image();
    const int framed = PixelsNear(shot, buttonArea(ExceptionColumn), highlight);
    QVERIFY2(framed > 0 && framed < buttonPixels / 3, qPrintable(QString::number(framed)));
    QVERIFY(PixelsNear(shot, arrowArea(ExceptionColumn), sign) >= 10);
    shot.save(QDir::temp().filePath(u"dvz-header.png"_qs));
    // The window keeps its filter for the next one: none is left behind.
    form.AppLogModel()->SetFilter({});
}

// In the window: the focused record stays focused and in sight across a sort, a filter and
// the filter switched off; a filter that hides it moves the focus to the first row, and one
// that hides every row leaves the panes with no record.
void TestGrid::focusStaysInSightAcrossArrangements()
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << LogLine(u"m%1 <- Unit.Proc%1 <- Unit.Main"_qs.arg(i, 3, 10, QLatin1Char('0')), u"E%1"_qs.arg(i % 4));
    const QString path = Path(u"focus.log"_qs);
    WriteLines(path, lines);
    TDeRavIzirudMainForm form;
    form.resize(1200, 700);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FileNameEdit->setEditText(path);
    form.LoadFile();
    QTRY_VERIFY_WITH_TIMEOUT(Loaded(form, 200), Patience);
    TXrAppLogModel &model = *form.AppLogModel();
    TXrGridView &view = *form.LogTableView;
    const auto message = [&](int ARow) { return model.index(ARow, MessageColumn).data().toString(); };
    const auto focused = [&] { return view.currentIndex().isValid() ? message(view.currentIndex().row()) : QString(); };
    const auto inSight = [&] {
        return view.currentIndex().isValid() && view.viewport()->rect().contains(view.visualRect(view.currentIndex()));
    };
    const auto panesShow = [&](const QString &AMessage) {
        return form.OriginalRecordPanel()->OriginalRecordMemo()->toPlainText().contains(AMessage + u" <- "_qs) && form.StackPanel()->StackListBox()->count() == 2
               && form.StackPanel()->StackListBox()->item(0)->text().contains(u"Proc"_qs + AMessage.mid(1));
    };

    int row = 0;
    while (message(row) != u"m050"_qs)
        ++row;
    view.setCurrentIndex(model.index(row, MessageColumn));
    QVERIFY(inSight());
    QVERIFY(panesShow(u"m050"_qs));

    model.sort(MessageColumn, Qt::AscendingOrder);
    QVERIFY(WaitArranged(model));
    QCOMPARE(focused(), u"m050"_qs);
    QVERIFY(inSight());

    // E2 hides m050: the first row shown takes the focus, and the panes follow it.
    model.SetFilter(Criteria({{ExceptionColumn, Values({u"E1"_qs, u"E3"_qs})}}));
    QVERIFY(WaitArranged(model));
    QCOMPARE(model.DisplayedCount(), 100);
    QCOMPARE(focused(), u"m001"_qs);
    QVERIFY(inSight());
    QVERIFY(panesShow(u"m001"_qs));

    // A record further down, then the filter switched off: it stays focused and in sight.
    view.setCurrentIndex(model.index(80, MessageColumn));
    const QString chosen = focused();
    QCOMPARE(chosen, u"m161"_qs);
    form.FilterPanel->FilterActiveCheckBox->click();
    QVERIFY(WaitArranged(model));
    QCOMPARE(model.DisplayedCount(), 200);
    QCOMPARE(focused(), chosen);
    QVERIFY(inSight());
    QVERIFY(panesShow(chosen));

    // Nothing passes: no focus, the panes show no record.
    model.SetFilter(Criteria({{MessageColumn, Condition(TXrTextOperator::Contains, u"nowhere"_qs)}}));
    QVERIFY(WaitArranged(model));
    QCOMPARE(model.DisplayedCount(), 0);
    QVERIFY(!view.currentIndex().isValid());
    QVERIFY(form.OriginalRecordPanel()->OriginalRecordMemo()->toPlainText().isEmpty());
    QVERIFY(form.OriginalRecordPanel()->OriginalRecordNoDataStaticText()->isVisible());
    QCOMPARE(form.StackPanel()->StackListBox()->count(), 0);
    QVERIFY(form.StackPanel()->StackNoDataStaticText()->isVisible());

    // Rows back: the first one is focused and shown in the panes.
    model.SetFilter({});
    QVERIFY(WaitArranged(model));
    QCOMPARE(focused(), u"m000"_qs);
    QVERIFY(panesShow(u"m000"_qs));
}

// A value of the filter drop-down toggles on a click on its text; no value and the empty text
// have labels of their own.
void TestGrid::filterValuesToggleOnTheirText()
{
    const QString path = Path(u"values.log"_qs);
    // The information field: "x", the empty text, and no value (a line cut before it).
    WriteLines(path, {LogLine(u"m1"_qs, u"E"_qs, u"x"_qs), LogLine(u"m2"_qs, u"E"_qs), u"10.10.2012\t08:00:00.000"_qs});
    TDeRavIzirudMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FileNameEdit->setEditText(path);
    form.LoadFile();
    QTRY_VERIFY_WITH_TIMEOUT(Loaded(form, 3), Patience);
    TXrFilterPopup *popup = OpenFilterPopup(form.LogTableView, InfoColumn);
    QTRY_VERIFY_WITH_TIMEOUT(popup->ValuesLoaded(), Patience);
    QListWidget *list = popup->ValuesListBox;
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    QCOMPARE(shown, (QStringList{u"(Все)"_qs, u"(Пустые)"_qs, u"(Пустая строка)"_qs, u"x"_qs}));

    // A click on the text of "x" unticks it, a second one ticks it again.
    QListWidgetItem *x = list->item(3);
    const QRect area = list->visualItemRect(x);
    const QPoint onText(area.left() + area.width() / 2, area.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText);
    QCOMPARE(x->checkState(), Qt::Unchecked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText);
    QCOMPARE(x->checkState(), Qt::Checked);
    // Only the empty text let through.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(x->checkState(), Qt::Unchecked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QTest::mouseClick(popup->OkButton, Qt::LeftButton);
    QVERIFY(WaitArranged(*form.AppLogModel()));
    QCOMPARE(form.AppLogModel()->DisplayedCount(), 1);
    QCOMPARE(form.AppLogModel()->index(0, MessageColumn).data().toString(), u"m2"_qs);
    form.AppLogModel()->SetFilter({});
}

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
