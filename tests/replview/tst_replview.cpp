// The replication view: typed values of its columns and sorting by them, merged date and
// time cells, the time since the previous mark, and the window taking a replication log
// (focus after the first drain, the raw-event pane), on the offscreen platform.

#include "DeRavIzirudMainFm.h"
#include "XrAppLogModel.h"
#include "XrCodePage.h"
#include "XrGridFilterUi.h"
#include "XrGridView.h"
#include "XrReplLogModel.h"
#include "XrReplValues.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Used both as the timeout of every QTRY_VERIFY_WITH_TIMEOUT below and as the deadline in
// ProcessUntil, so a drain or sort that never finishes fails the test after 20 s instead of
// hanging it.
constexpr int Patience = 20000; // ms: a liveness bound, not a speed requirement

// A record of the given kind with a date and a time; "" leaves an element empty.
TXrReplRecord MarkRecord(const QString &AKind, const QString &ADate, const QString &ATime)
{
    TXrReplRecord record;
    // The original record is the three elements joined by single spaces, e.g. "A", "10.10.2012",
    // "08:00:00" gives "A 10.10.2012 08:00:00"; with empty date and time it is "A" followed by two
    // spaces.
    record[rpOriginalRecord] = AKind + u' ' + ADate + u' ' + ATime;
    record[rpRecord] = AKind;
    record[rpDate] = ADate;
    record[rpTime] = ATime;
    return record;
}

// Records written "kind|date|time".
void AppendMarks(TXrReplLogModel &AModel, const QStringList &ARows)
{
    std::deque<TXrReplRecord> records;
    for (const QString &row : ARows) {
        const QStringList parts = row.split(u'|');
        // QStringList::value returns an empty string past the end, so "A||" and a bare "A" both
        // give a record with an empty date and time.
        records.push_back(MarkRecord(parts.value(0), parts.value(1), parts.value(2)));
    }
    // All rows go to the model in one Append call, as one batch.
    AModel.Append(records);
}

// Lets only records of one kind through (none: no filter).
void FilterKind(TXrReplLogModel &AModel, const QString &AKind)
{
    // An empty kind returns before SetFilter is called, so the model keeps whatever filter it had,
    // none in these tests.
    if (AKind.isEmpty())
        return;
    TXrColumnFilter kind;
    kind.Values = {AKind};
    kind.HasValues = true;
    TXrFilterCriteria criteria;
    // The filter sits on rpRecord because MarkRecord puts the kind there; with kind "A" a row
    // "B|12.10.2012|08:00:00" is left out of the displayed rows.
    criteria.SetColumn(rpRecord, kind);
    AModel.SetFilter(criteria);
}

// Collects the DisplayRole texts of one column from the top displayed row down, so after a sort or
// filter the list follows the displayed order, not the file order.
QStringList ColumnTexts(const QAbstractItemModel &AModel, int AColumn)
{
    QStringList texts;
    for (int row = 0; row < AModel.rowCount(); ++row)
        texts << AModel.index(row, AColumn).data().toString();
    return texts;
}

void WriteReplLog(const QString &APath, const QStringList &ALines)
{
    // Truncate makes a second write to the same path replace the file rather than extend it.
    QFile file(APath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray bytes;
    for (const QString &line : ALines)
        bytes += TXrCodePage::Windows1251().Encode(line) + "\r\n";
    // Comparing the byte count catches a short write that would leave the log cut off.
    QCOMPARE(file.write(bytes), bytes.size());
}

QString Action(int ANumber, const QString &ADuration, const QString &ATime)
{
    // %1 is used twice, as the action number and as the tail of the record id, so Action(2, …)
    // gives action 2 and record id 102; the date is fixed at 10.10.2012.
    return QStringLiteral("ПЕРЕДАНО: № действия: %1, Действие: Изменение, XRecID записи: 10%1, Объект: Документ, "
                          "Время: %2 сек., Текущие дата и время: 10.10.2012 %3")
        .arg(ANumber)
        .arg(ADuration, ATime);
}

void Open(TDeRavIzirudMainForm &AForm, const QString &APath)
{
    // The path reaches the form only through its file name box, so the text is set before LoadFile
    // is called.
    AForm.FileNameEdit->setEditText(APath);
    AForm.LoadFile();
}

// Runs the event loop until APredicate holds, so that the state right after the first
// drain can be seen; false when it did not hold within Patience.
template<typename Predicate>
bool ProcessUntil(Predicate APredicate)
{
    // WaitForMoreEvents blocks until some event arrives; the 20 ms timer is such an event, so the
    // deadline and the predicate are rechecked at least that often even when the form posts
    // nothing.
    QTimer tick; // wakes the loop when nothing else does
    tick.start(20);
    QDeadlineTimer deadline(Patience);
    // The predicate is checked after every pass of events, so the loop stops at the first pass
    // that makes it true, before later events can change the state.
    while (!APredicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The text a cell of a grid view is painted with.
QString PaintedText(const TXrGridView &AView, const QModelIndex &AIndex)
{
    // A view with another delegate yields a marker text that matches no expected cell text, so the
    // comparison fails instead of dereferencing null.
    const auto *delegate = qobject_cast<const TXrGridDelegate *>(AView.itemDelegate());
    if (!delegate)
        return u"<no grid delegate>"_qs;
    QStyleOptionViewItem option;
    // Only the rect is filled in; CellStyle gets the cell's painted area and returns the style
    // whose text is drawn.
    option.rect = AView.visualRect(AIndex);
    return delegate->CellStyle(option, AIndex).text;
}
} // namespace

// Lets Qt::SortOrder be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Qt::SortOrder)

class TestReplView : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init before and cleanup after each test function and each of its data rows, so
    // every row gets a fresh temporary directory, removed again on cleanup.
    void init();
    void cleanup();

    void typedValues_data();
    void typedValues();
    void sortByTypedColumn_data();
    void sortByTypedColumn();
    void mergedRuns_data();
    void mergedRuns();
    void mergedCellsInView();
    void timeHint_data();
    void timeHint();
    void firstDrainFocusesFirstRecord_data();
    void firstDrainFocusesFirstRecord();
    void drainKeepsUnconvertibleValues();
    void drainClearsBalloonFlag();
    void rawPaneFollowsFocus();

private:
    // Valid only between init and cleanup, while FDir exists.
    QString Path(const QString &AName) const { return FDir->filePath(AName); }
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestReplView::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestReplView::cleanup()
{
    FDir.reset();
}

void TestReplView::typedValues_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value"); // invalid: no value

    // A comma is the decimal separator: "0,35" becomes the double 0.35, while "0.35" with a point
    // stays text.
    QTest::newRow("duration") << int(rpDuration) << u"0,35"_qs << QVariant(0.35);
    QTest::newRow("duration whole") << int(rpDuration) << u"12"_qs << QVariant(12.0);
    QTest::newRow("duration negative") << int(rpDuration) << u"-0,5"_qs << QVariant(-0.5);
    QTest::newRow("duration with a point") << int(rpDuration) << u"0.35"_qs << QVariant(u"0.35"_qs);
    QTest::newRow("duration not a number") << int(rpDuration) << u"abc"_qs << QVariant(u"abc"_qs);
    QTest::newRow("duration two commas") << int(rpDuration) << u"1,2,3"_qs << QVariant(u"1,2,3"_qs);
    QTest::newRow("duration comma only") << int(rpDuration) << u","_qs << QVariant(u","_qs);
    QTest::newRow("duration empty") << int(rpDuration) << QString() << QVariant();
    // Counts become qlonglong; "99999999999999999999" is beyond the qlonglong maximum of about
    // 9.2e18, so it stays text.
    QTest::newRow("count") << int(rpRecordCount) << u"4489"_qs << QVariant(qlonglong(4489));
    QTest::newRow("count with a comma") << int(rpRecordCount) << u"1,5"_qs << QVariant(u"1,5"_qs);
    QTest::newRow("count too big") << int(rpRecordCount) << u"99999999999999999999"_qs
                                   << QVariant(u"99999999999999999999"_qs);
    QTest::newRow("count not a number") << int(rpRecordCount) << u"13x6"_qs << QVariant(u"13x6"_qs);
    QTest::newRow("count empty") << int(rpRecordCount) << QString() << QVariant();
    // Dates are read as day.month.year; "31.02.2012" is not a calendar date and stays text.
    QTest::newRow("date") << int(rpDate) << u"10.10.2012"_qs << QVariant(QDate(2012, 10, 10));
    QTest::newRow("date not in the calendar") << int(rpDate) << u"31.02.2012"_qs << QVariant(u"31.02.2012"_qs);
    QTest::newRow("date left raw") << int(rpDate) << u"99.99.2012 08:00:00"_qs
                                   << QVariant(u"99.99.2012 08:00:00"_qs);
    QTest::newRow("date empty") << int(rpDate) << QString() << QVariant();
    QTest::newRow("time") << int(rpTime) << u"08:00:02"_qs << QVariant(QTime(8, 0, 2));
    // A one-digit hour is accepted, giving the same QTime as "08:00:02"; "25:00:00" is no valid
    // time and stays text.
    QTest::newRow("time one-digit hour") << int(rpTime) << u"8:00:02"_qs << QVariant(QTime(8, 0, 2));
    QTest::newRow("time past midnight") << int(rpTime) << u"25:00:00"_qs << QVariant(u"25:00:00"_qs);
    QTest::newRow("time empty") << int(rpTime) << QString() << QVariant();
    // rpActionNumber is not converted even when it is all digits.
    QTest::newRow("digits of a text column") << int(rpActionNumber) << u"5"_qs << QVariant(u"5"_qs);
    QTest::newRow("text") << int(rpRecord) << u"ПЕРЕДАНО"_qs << QVariant(u"ПЕРЕДАНО"_qs);
}

void TestReplView::typedValues()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QVariant, value);

    const QVariant typed = ReplTypedValue(column, text);
    // The type is compared first because QVariant equality can hold across numeric types, e.g.
    // qlonglong 4489 against double 4489.0.
    QCOMPARE(typed.typeId(), value.typeId());
    QCOMPARE(typed, value);

    // The grid holds the typed value and shows the element's text.
    TXrReplLogModel model;
    TXrReplRecord record;
    // Only the tested column is set; every other element of the record stays empty.
    record[std::size_t(column)] = text;
    model.Append(std::move(record));
    const QModelIndex cell = model.index(0, column);
    QCOMPARE(cell.data(Qt::EditRole).typeId(), value.typeId());
    QCOMPARE(cell.data(Qt::EditRole), value);
    // DisplayRole gives back the element's text as written, e.g. "8:00:02" and not a reformatted
    // time; an empty element displays as an invalid QVariant.
    QCOMPARE(cell.data(Qt::DisplayRole), text.isEmpty() ? QVariant() : QVariant(text));
}

void TestReplView::sortByTypedColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("texts"); // in file order
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("sorted");

    // In ascending order the empty duration comes first, ahead of every number.
    QTest::newRow("durations") << int(rpDuration) << QStringList{u"9,75"_qs, u"10,5"_qs, u""_qs, u"0,35"_qs}
                               << Qt::AscendingOrder << QStringList{u""_qs, u"0,35"_qs, u"9,75"_qs, u"10,5"_qs};
    QTest::newRow("durations descending")
        << int(rpDuration) << QStringList{u"9,75"_qs, u"10,5"_qs, u"0,35"_qs} << Qt::DescendingOrder
        << QStringList{u"10,5"_qs, u"9,75"_qs, u"0,35"_qs};
    // Text that is not a number sorts after the numbers in ascending order.
    QTest::newRow("duration not a number after numbers")
        << int(rpDuration) << QStringList{u"abc"_qs, u"10,5"_qs, u"9,75"_qs} << Qt::AscendingOrder
        << QStringList{u"9,75"_qs, u"10,5"_qs, u"abc"_qs};
    // The values are compared as numbers: as text "136" would come before "20".
    QTest::newRow("record counts") << int(rpRecordCount) << QStringList{u"136"_qs, u"20"_qs, u"4489"_qs}
                                   << Qt::AscendingOrder << QStringList{u"20"_qs, u"136"_qs, u"4489"_qs};
    // Dates are compared by calendar; as text "01.02.2012" would come first.
    QTest::newRow("dates across months and years")
        << int(rpDate) << QStringList{u"01.02.2012"_qs, u"31.01.2012"_qs, u"15.12.2011"_qs, u"02.01.2012"_qs}
        << Qt::AscendingOrder
        << QStringList{u"15.12.2011"_qs, u"02.01.2012"_qs, u"31.01.2012"_qs, u"01.02.2012"_qs};
    // "9:59:59" falls between the other two as a time, though as text it would sort last.
    QTest::newRow("times") << int(rpTime) << QStringList{u"10:00:00"_qs, u"9:59:59"_qs, u"08:00:10"_qs}
                           << Qt::AscendingOrder << QStringList{u"08:00:10"_qs, u"9:59:59"_qs, u"10:00:00"_qs};
}

void TestReplView::sortByTypedColumn()
{
    QFETCH(int, column);
    QFETCH(QStringList, texts);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, sorted);

    TXrReplLogModel model;
    // The tester watches every signal the model emits while records are appended and sorted and
    // reports an inconsistency as a QtTest failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::deque<TXrReplRecord> records;
    for (const QString &text : texts) {
        TXrReplRecord record;
        record[std::size_t(column)] = text;
        records.push_back(record);
    }
    model.Append(records);
    model.sort(column, order);
    // The columns are read only once IsRearranging reports false, so the rows are compared in
    // their sorted order.
    QTRY_VERIFY_WITH_TIMEOUT(!model.IsRearranging(), Patience);
    QCOMPARE(ColumnTexts(model, column), sorted);
}

void TestReplView::mergedRuns_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("rows"); // "kind|date|time" in file order
    QTest::addColumn<int>("sortColumn");   // -1: file order
    QTest::addColumn<QString>("kind");     // the kind a filter lets through, "" for no filter
    QTest::addColumn<int>("firstShown");
    QTest::addColumn<QString>("joins"); // per displayed row: 1 when drawn as one with the row above
    QTest::addColumn<QString>("shows"); // per displayed row: 1 when its text is drawn

    const QString d1 = u"A|10.10.2012|08:00:00"_qs;
    const QString d2 = u"A|11.10.2012|08:00:00"_qs;
    // Rows d1,d1,d1,d2,d2: rows 1, 2 and 4 repeat the date above them (joins 01101), and only the
    // first row of each run draws its text (shows 10010).
    QTest::newRow("run of dates") << int(rpDate) << QStringList{d1, d1, d1, d2, d2} << -1 << QString() << 0
                                  << u"01101"_qs << u"10010"_qs;
    // The first row in sight is 2, inside the run of rows 0-3: row 2 draws the date although it
    // joins row 1, giving shows 10101.
    QTest::newRow("run above the first row in sight")
        << int(rpDate) << QStringList{d1, d1, d1, d1, d2} << -1 << QString() << 2 << u"01110"_qs << u"10101"_qs;
    // Two empty dates next to each other do not join, and the two d1 rows are kept apart by them.
    QTest::newRow("empty cells never merge")
        << int(rpDate) << QStringList{d1, u"A||"_qs, u"A||"_qs, d1} << -1 << QString() << 0 << u"0000"_qs
        << u"1111"_qs;
    // Time cells join on the time alone: row 3 has the same time as row 2 on another date and
    // still joins, giving 0101.
    QTest::newRow("times") << int(rpTime)
                           << QStringList{u"A|10.10.2012|08:00:00"_qs, u"A|10.10.2012|08:00:00"_qs,
                                          u"A|10.10.2012|08:00:01"_qs, u"A|11.10.2012|08:00:01"_qs}
                           << -1 << QString() << 0 << u"0101"_qs << u"1010"_qs;
    // Dates that stay text join when their texts are equal.
    QTest::newRow("raw dates merge as texts")
        << int(rpDate) << QStringList{u"A|99.99.2012 08:00:00|99.99.2012 08:00:00"_qs,
                                      u"A|99.99.2012 08:00:00|99.99.2012 08:00:00"_qs}
        << -1 << QString() << 0 << u"01"_qs << u"10"_qs;
    // Equal kinds in rpRecord do not join; only the date and time columns merge.
    QTest::newRow("other columns never merge")
        << int(rpRecord) << QStringList{d1, d1} << -1 << QString() << 0 << u"00"_qs << u"11"_qs;
    // After sorting by date the order is d1,d1,d2,d2, so joins follow the displayed order, not the
    // file order.
    QTest::newRow("after a sort") << int(rpDate) << QStringList{d1, d2, d1, d2} << int(rpDate) << QString() << 0
                                  << u"0101"_qs << u"1010"_qs;
    // The filter hides the B row, so the two d1 rows become adjacent and join.
    QTest::newRow("after a filter") << int(rpDate) << QStringList{d1, u"B|12.10.2012|08:00:00"_qs, d1} << -1
                                    << u"A"_qs << 0 << u"01"_qs << u"10"_qs;
}

void TestReplView::mergedRuns()
{
    QFETCH(int, column);
    QFETCH(QStringList, rows);
    QFETCH(int, sortColumn);
    QFETCH(QString, kind);
    QFETCH(int, firstShown);
    QFETCH(QString, joins);
    QFETCH(QString, shows);

    TXrReplLogModel model;
    AppendMarks(model, rows);
    FilterKind(model, kind);
    // sort without an order argument sorts ascending.
    if (sortColumn >= 0)
        model.sort(sortColumn);
    QTRY_VERIFY_WITH_TIMEOUT(!model.IsRearranging(), Patience);
    // The expected strings have one digit per displayed row, so this also checks that the filter
    // and sort left the right number of rows.
    QCOMPARE(model.rowCount(), joins.size());
    QString joined;
    QString shown;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex cell = model.index(row, column);
        joined += ReplCellJoinsAbove(cell) ? u'1' : u'0';
        shown += ReplCellShowsText(cell, firstShown) ? u'1' : u'0';
    }
    QCOMPARE(joined, joins);
    QCOMPARE(shown, shows);
    // Only rpDate and rpTime are merged columns.
    QCOMPARE(IsReplMergedColumn(column), column == rpDate || column == rpTime);
}

void TestReplView::mergedCellsInView()
{
    TDeRavIzirudMainForm form;
    form.resize(1000, 700);
    form.show();
    // Cell rectangles and the grabbed image used below need the window laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // After the first showing, which loads (no file here) and so empties the views: rows 0-19
    // on one day, 20-59 on the next, every time different: more rows than the view shows.
    form.Log->setCurrentWidget(form.ReplLogTableView);
    QStringList rows;
    // Rows 0-19 get 10.10.2012 and 20-59 get 11.10.2012; the seconds are the row number with two
    // digits, e.g. row 7 gets 08:00:07, so no two times are equal and the time column never joins.
    for (int i = 0; i < 60; ++i)
        rows << QStringLiteral("A|%1.10.2012|08:00:%2").arg(i < 20 ? 10 : 11).arg(i, 2, 10, QLatin1Char('0'));
    AppendMarks(*form.ReplLogModel(), rows);
    TXrGridView &view = *form.ReplLogTableView;
    // The kind, the date and the time in sight.
    for (int column = rpActionNumber; column <= rpRecordCount; ++column)
        view.setColumnHidden(column, true);
    // Lets the view lay itself out after the columns were hidden, before rows and rectangles are
    // queried.
    QCoreApplication::processEvents();
    // The bottom line of the viewport lies on row 8 or later, or below the last row, so the rows
    // checked below are in sight.
    QVERIFY(view.rowAt(view.viewport()->height() - 1) >= 8 || view.rowAt(view.viewport()->height() - 1) < 0);
    // The time column ends inside the viewport, so its cells are painted and can be grabbed.
    QVERIFY(view.visualRect(view.model()->index(0, rpTime)).right() < view.viewport()->width());

    const QAbstractItemModel &model = *view.model();
    const auto date = [&](int ARow) { return PaintedText(view, model.index(ARow, rpDate)); };
    QCOMPARE(date(0), u"10.10.2012"_qs);
    // Row 1 joins row 0, so its date cell is painted with no text while its time, which differs,
    // is painted.
    QCOMPARE(date(1), QString());
    QCOMPARE(PaintedText(view, model.index(1, rpTime)), u"08:00:01"_qs);

    // A run that begins above the rows in sight shows its value on the first of them.
    view.verticalScrollBar()->setValue(5);
    QCOMPARE(view.rowAt(0), 5);
    // Row 5 is the first row in sight, so it draws the date of the run that began at row 0; row 6
    // below it draws nothing.
    QCOMPARE(date(5), u"10.10.2012"_qs);
    QCOMPARE(date(6), QString());
    QCOMPARE(date(20), u"11.10.2012"_qs);

    // The grid line between two cells of a run is left out; other cells keep theirs.
    const QImage painted = view.viewport()->grab().toImage();
    const QColor line = view.GridLineColor();
    const QColor background = view.viewport()->palette().color(view.viewport()->backgroundRole());
    // Without distinct colours the pixel checks below could not tell a drawn line from the
    // background.
    QVERIFY(line != background);
    const auto lineAbove = [&](int ARow, int AColumn) {
        const QRect cell = view.visualRect(model.index(ARow, AColumn));
        // The pixel just above a cell's top edge, at its horizontal centre, is on the grid line
        // between that row and the one above.
        return QColor(painted.pixel(cell.center().x(), cell.top() - 1));
    };
    QCOMPARE(lineAbove(7, rpDate), background);
    // Row 20 starts a new date, so its line is drawn.
    QCOMPARE(lineAbove(20, rpDate), line);
    QCOMPARE(lineAbove(7, rpTime), line);
    QCOMPARE(lineAbove(7, rpRecord), line);

    // The time cell's hint is the window's.
    const QModelIndex time = model.index(7, rpTime);
    // Row 7 is 08:00:07 and row 6 is 08:00:06, so the hint gives one second.
    QCOMPARE(time.data(Qt::ToolTipRole).toString(), u"00:00:01 c предыдущей отметки"_qs);
    QCOMPARE(form.replTimeColumnGetCellHint(time), time.data(Qt::ToolTipRole).toString());
    // Only the time column carries a hint; the date cell has no tooltip.
    QVERIFY(!model.index(7, rpDate).data(Qt::ToolTipRole).isValid());
}

void TestReplView::timeHint_data()
{
    QTest::addColumn<QStringList>("rows"); // "kind|date|time" in file order
    QTest::addColumn<QString>("kind");     // the kind a filter lets through, "" for no filter
    QTest::addColumn<bool>("descending");  // sorted by time, latest first
    QTest::addColumn<int>("row");          // the displayed row hovered
    QTest::addColumn<QString>("hint");

    const QString since = u" c предыдущей отметки"_qs;
    // From 08:00:00 to 08:01:30 is 90 s, shown as 00:01:30 with no days on the same date.
    QTest::newRow("same day") << QStringList{u"A|10.10.2012|08:00:00"_qs, u"A|10.10.2012|08:01:30"_qs} << QString()
                              << false << 1 << u"00:01:30"_qs + since;
    // Rows 1-4 each lack a usable date or time (the raw date counts as none), so row 5 is measured
    // from row 0: 08:00:00 to 09:00:05 is 01:00:05.
    QTest::newRow("rows without a mark are skipped")
        << QStringList{u"A|10.10.2012|08:00:00"_qs, u"A||"_qs, u"A|10.10.2012|"_qs, u"A||08:30:00"_qs,
                       u"A|99.99.2012 08:00:00|99.99.2012 08:00:00"_qs, u"A|10.10.2012|09:00:05"_qs}
        << QString() << false << 5 << u"01:00:05"_qs + since;
    QTest::newRow("first row") << QStringList{u"A|10.10.2012|08:00:00"_qs, u"A|10.10.2012|08:01:30"_qs} << QString()
                               << false << 0 << QString();
    QTest::newRow("row without a time")
        << QStringList{u"A|10.10.2012|08:00:00"_qs, u"A|10.10.2012|"_qs} << QString() << false << 1 << QString();
    QTest::newRow("row without a date")
        << QStringList{u"A|10.10.2012|08:00:00"_qs, u"A||08:01:00"_qs} << QString() << false << 1 << QString();
    QTest::newRow("no mark above")
        << QStringList{u"A||"_qs, u"A|10.10.2012|08:00:00"_qs} << QString() << false << 1 << QString();
    // 09.10 06:00:00 to 10.10 08:03:04 is 26 h 3 min 4 s, shown as 1 day and 02:03:04.
    QTest::newRow("next day") << QStringList{u"A|09.10.2012|06:00:00"_qs, u"A|10.10.2012|08:03:04"_qs} << QString()
                              << false << 1 << u"1 дн. 02:03:04"_qs + since;
    // Only two minutes pass, but the dates differ, so a day count of 0 is still shown.
    QTest::newRow("next day within a day")
        << QStringList{u"A|09.10.2012|23:59:00"_qs, u"A|10.10.2012|00:01:00"_qs} << QString() << false << 1
        << u"0 дн. 00:02:00"_qs + since;
    // 31 January 12:00:00 to 2 February 12:00:01 crosses a month end and is 2 days and one second.
    QTest::newRow("across a month") << QStringList{u"A|31.01.2012|12:00:00"_qs, u"A|02.02.2012|12:00:01"_qs}
                                    << QString() << false << 1 << u"2 дн. 00:00:01"_qs + since;
    // An earlier mark below a later one gives a negative span, with the sign before the day count.
    QTest::newRow("later mark above")
        << QStringList{u"A|11.10.2012|10:03:04"_qs, u"A|10.10.2012|08:00:00"_qs} << QString() << false << 1
        << u"-1 дн. 02:03:04"_qs + since;
    // A negative span shows the day count even on the same date.
    QTest::newRow("later time above, same day")
        << QStringList{u"A|10.10.2012|08:10:00"_qs, u"A|10.10.2012|08:00:00"_qs} << QString() << false << 1
        << u"-0 дн. 00:10:00"_qs + since;
    // Sorted by time descending, row 1 is 08:00 below 09:00; the span is taken from the displayed
    // row above, so it is negative.
    QTest::newRow("sorted latest first")
        << QStringList{u"A|10.10.2012|08:00:00"_qs, u"A|10.10.2012|09:00:00"_qs} << QString() << true << 1
        << u"-0 дн. 01:00:00"_qs + since;
    // The B row is filtered out, so the 09:00 row is measured from 08:00, not from 08:30.
    QTest::newRow("filter: hidden rows do not count")
        << QStringList{u"A|10.10.2012|08:00:00"_qs, u"B|10.10.2012|08:30:00"_qs, u"A|10.10.2012|09:00:00"_qs}
        << u"A"_qs << false << 1 << u"01:00:00"_qs + since;
    // The first displayed row has no hint, though a hidden row precedes it in the file.
    QTest::newRow("filter: first displayed row")
        << QStringList{u"B|10.10.2012|08:00:00"_qs, u"A|10.10.2012|09:00:00"_qs} << u"A"_qs << false << 0
        << QString();
}

void TestReplView::timeHint()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, kind);
    QFETCH(bool, descending);
    QFETCH(int, row);
    QFETCH(QString, hint);

    TXrReplLogModel model;
    AppendMarks(model, rows);
    FilterKind(model, kind);
    if (descending)
        model.sort(rpTime, Qt::DescendingOrder);
    QTRY_VERIFY_WITH_TIMEOUT(!model.IsRearranging(), Patience);
    QCOMPARE(model.TimeHint(row), hint);
    const QVariant tip = model.index(row, rpTime).data(Qt::ToolTipRole);
    // An empty hint means no tooltip at all rather than an empty one.
    QCOMPARE(tip.isValid(), !hint.isEmpty());
    QCOMPARE(tip.toString(), hint);
}

void TestReplView::firstDrainFocusesFirstRecord_data()
{
    QTest::addColumn<bool>("sorted"); // by duration, longest first, before the file loads
    QTest::addColumn<int>("focused"); // data index
    QTest::newRow("file order") << false << 0;
    // Durations are 0.10, 2.50, none and 55.66, so longest first puts data index 3 on displayed
    // row 0.
    QTest::newRow("sorted") << true << 3;
}

void TestReplView::firstDrainFocusesFirstRecord()
{
    QFETCH(bool, sorted);
    QFETCH(int, focused);

    const QStringList lines{Action(1, u"0.10"_qs, u"08:00:00"_qs), Action(2, u"2.50"_qs, u"08:00:02"_qs),
                            u"Обмен: повтор соединения (попытка 2)"_qs,
                            u"ПРОСТОЙ: Время: 55.66 сек., Текущие дата и время: 10.10.2012 08:00:03"_qs};
    const QString path = Path(u"PC_Передача_данных_на_SRV.log"_qs);
    WriteReplLog(path, lines);

    TDeRavIzirudMainForm form;
    form.show();
    TXrReplLogModel &model = *form.ReplLogModel();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The sort is set before the file is opened, so the drained records arrive into a sorted
    // model.
    if (sorted)
        model.sort(rpDuration, Qt::DescendingOrder);
    Open(form, path);
    // Opening this file switches the form's log stack to the replication table.
    QCOMPARE(form.Log->currentWidget(), form.ReplLogTableView);

    // Right after the first drain: every record in file order, counted, the first displayed
    // one focused and its event in the pane.
    QVERIFY(ProcessUntil([&] { return model.RecordCount() > 0; }));
    QCOMPARE(model.RecordCount(), qsizetype(lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(model.Text(TXrDataIndex(qsizetype(i)), rpOriginalRecord), lines[i]);
    QCOMPARE(form.StatusBarPanel0->text(), u"Записей: 4"_qs);
    QCOMPARE(form.ReplLogTableView->currentIndex().row(), 0);
    // Displayed row 0 is current; under the sort it is data index 3, not 0.
    QCOMPARE(form.FocusedDataIndex(), TXrDataIndex(qsizetype(focused)));
    QVERIFY(form.ReplLogTableView->selectionModel()->isRowSelected(0, {}));
    QCOMPARE(form.OriginalRecordPanel()->OriginalRecordMemo()->toPlainText(), lines[focused]);
    QVERIFY(form.OriginalRecordPanel()->OriginalRecordNoDataStaticText()->isHidden());

    // The reader's last position is the end of the file.
    QTRY_VERIFY_WITH_TIMEOUT(!form.ReplLogParser() && form.ProgressBar->isHidden(), Patience);
    QCOMPARE(form.ProgressBar->value(), form.ProgressBar->maximum());
    // Finishing the reading leaves the focus on the record chosen after the first drain.
    QCOMPARE(form.FocusedDataIndex(), TXrDataIndex(qsizetype(focused)));
}

void TestReplView::drainKeepsUnconvertibleValues()
{
    const QString path = Path(u"PC_Приём_данных_от_SRV.log"_qs);
    // Record 1 gets duration "abc" and date 99.99.2012, record 2 duration "1,2,3" and time
    // 25:00:00, record 3 is left valid.
    WriteReplLog(path, {Action(1, u"abc"_qs, u"08:00:00"_qs).replace(u"10.10.2012"_qs, u"99.99.2012"_qs),
                        Action(2, u"1,2,3"_qs, u"25:00:00"_qs), Action(3, u"0.35"_qs, u"08:00:05"_qs)});
    TDeRavIzirudMainForm form;
    Open(form, path);
    TXrReplLogModel &model = *form.ReplLogModel();
    QTRY_VERIFY_WITH_TIMEOUT(!form.ReplLogParser() && model.RecordCount() == 3, Patience);

    const auto value = [&](int ARow, int AColumn) { return model.index(ARow, AColumn).data(Qt::EditRole); };
    QCOMPARE(value(0, rpDuration), QVariant(u"abc"_qs));
    // The unconvertible date keeps the date and time text as one raw value in the date column.
    QCOMPARE(value(0, rpDate), QVariant(u"99.99.2012 08:00:00"_qs));
    QCOMPARE(value(1, rpDuration), QVariant(u"1,2,3"_qs));
    // The time column likewise keeps "date time" text when the time does not convert.
    QCOMPARE(value(1, rpTime), QVariant(u"10.10.2012 25:00:00"_qs));
    // The duration "0.35" read from the file becomes the double 0.35.
    QCOMPARE(value(2, rpDuration), QVariant(0.35));
    QCOMPARE(value(2, rpDate), QVariant(QDate(2012, 10, 10)));
    QCOMPARE(value(2, rpTime), QVariant(QTime(8, 0, 5)));
    // No error was written for a record whose values all convert.
    QVERIFY(!value(2, rpError).isValid());
}

void TestReplView::drainClearsBalloonFlag()
{
    // Records that arrive at the top of an application log ask for balloons …
    const QString appLog = Path(u"app.log"_qs);
    QStringList appLines{u"10.10.2012\t08:00:27.418\tMain(5100)\tD1\tuser\t\tEAbort\tfirst"_qs};
    WriteReplLog(appLog, appLines);
    TDeRavIzirudMainForm form;
    Open(form, appLog);
    QTRY_VERIFY_WITH_TIMEOUT(!form.LogParser() && form.AppLogModel()->rowCount() == 1, Patience);
    {
        // The scope closes the file before the wait, so the appended line is written out and can
        // be picked up by the form.
        QFile file(appLog);
        QVERIFY(file.open(QIODevice::Append));
        file.write("10.10.2012\t08:00:28.000\tMain(5100)\tD1\tuser\t\tEAbort\tsecond\r\n");
    }
    QTRY_VERIFY_WITH_TIMEOUT(form.AppLogModel()->rowCount() == 2, Patience);
    // The record that arrived after the first reading set the balloon flag.
    QVERIFY(form.NeedShowBalloon());

    // … the records of a replication log never do.
    const QString path = Path(u"PC_Передача_данных_на_SRV.log"_qs);
    WriteReplLog(path, {Action(1, u"0.10"_qs, u"08:00:00"_qs)});
    // The same form opens a replication log; after its first drain the flag is false.
    Open(form, path);
    QVERIFY(ProcessUntil([&] { return form.ReplLogModel()->RecordCount() > 0; }));
    QVERIFY(!form.NeedShowBalloon());
}

void TestReplView::rawPaneFollowsFocus()
{
    const QString lone = u"Обмен: повтор соединения (попытка 2)"_qs;
    const QString idle = u"ПРОСТОЙ: Время: 48.07 сек., Текущие дата и время: 10.10.2012 08:00:13"_qs;
    const QString path = Path(u"PC_Передача_данных_на_SRV.log"_qs);
    WriteReplLog(path, {Action(1, u"0.10"_qs, u"08:00:00"_qs), lone, idle, idle});
    TDeRavIzirudMainForm form;
    form.show();
    Open(form, path);
    const QAbstractItemModel &model = *form.ReplLogTableView->model();
    QTRY_VERIFY_WITH_TIMEOUT(!form.ReplLogParser() && model.rowCount() == 4, Patience);

    // A record that is nothing but its text: no visible cell has a value, the pane shows it.
    for (int column = rpRecord; column < int(ReplRecordParamCount); ++column)
        QVERIFY2(!model.index(1, column).data().isValid(), qPrintable(QString::number(column)));
    form.ReplLogTableView->setCurrentIndex(model.index(1, rpRecord));
    QCOMPARE(form.OriginalRecordPanel()->OriginalRecordMemo()->toPlainText(), lone);
    QVERIFY(form.OriginalRecordPanel()->OriginalRecordMemo()->isEnabled());
    QVERIFY(form.OriginalRecordPanel()->OriginalRecordNoDataStaticText()->isHidden());

    // Another record with the text the pane shows leaves the pane as it is.
    form.ReplLogTableView->setCurrentIndex(model.index(2, rpRecord));
    QCOMPARE(form.OriginalRecordPanel()->OriginalRecordMemo()->toPlainText(), idle);
    QTextCursor cursor = form.OriginalRecordPanel()->OriginalRecordMemo()->textCursor();
    // Position 5 marks the cursor; it would move if the pane's text were set again.
    cursor.setPosition(5);
    form.OriginalRecordPanel()->OriginalRecordMemo()->setTextCursor(cursor);
    // Counts any rewrite of the pane while the focus moves between rows with equal text.
    QSignalSpy changes(form.OriginalRecordPanel()->OriginalRecordMemo(), &QPlainTextEdit::textChanged);
    // Row 3 has the same text as row 2, so the pane keeps its text and cursor and emits no
    // textChanged.
    form.ReplLogTableView->setCurrentIndex(model.index(3, rpDuration));
    QCOMPARE(form.OriginalRecordPanel()->OriginalRecordMemo()->textCursor().position(), 5);
    QCOMPARE(changes.count(), 0);

    // Focus on no row keeps the text.
    form.ReplLogTableView->setCurrentIndex(QModelIndex());
    QCOMPARE(form.OriginalRecordPanel()->OriginalRecordMemo()->toPlainText(), idle);
    QCOMPARE(changes.count(), 0);
}

// QTEST_MAIN supplies main, creating the application object the widgets need and running every
// private slot as a test.
QTEST_MAIN(TestReplView)
#include "tst_replview.moc"
