// The grid view driven as a user drives it, over a model of records numbered in arrival
// order and shown newest first (up to fifty million of them, computed, not stored):
// selecting rows with the mouse and the keyboard, moving the focus, editing a cell, rows
// coming in at the top while the user reads further down, and the accessible table.

#include "XrGridView.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QHeaderView>
#include <QLineEdit>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

#include <set>

namespace {
// Records 0 … Count-1, the newest (highest number) in row 0. Column 2 can be edited.
class TRecordsModel final : public QAbstractTableModel
{
public:
    // FCount is the number of records, and every row's text is computed from it, so a model of
    // fifty million rows stores nothing per row.
    explicit TRecordsModel(int ACount) : FCount(ACount) {}

    // Only the invisible root has rows; any valid parent gets 0, which keeps the model a flat
    // table.
    int rowCount(const QModelIndex &AParent = {}) const override { return AParent.isValid() ? 0 : FCount; }
    int columnCount(const QModelIndex &AParent = {}) const override { return AParent.isValid() ? 0 : 4; }
    // Text is built from the record a row holds, not from the row itself, so after Arrive shifts
    // the rows each record's text moves with it. Example: with 20 records, row 0 holds record 19
    // and column 1 reads "r19c1".
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (!AIndex.isValid())
            return {};
        const int record = Record(AIndex.row());
        // The tooltip role is answered before the display and edit filter below, which would
        // otherwise return nothing for it.
        if (ARole == Qt::ToolTipRole)
            return AIndex.column() == HintColumn ? QStringLiteral("hint of %1").arg(record) : QVariant();
        if (ARole != Qt::DisplayRole && ARole != Qt::EditRole)
            return {};
        // Edits are keyed by record and column rather than by row, so an edited value stays with
        // its record when new arrivals push it down.
        if (const auto edited = FEdits.constFind({record, AIndex.column()}); edited != FEdits.cend())
            return *edited;
        return QStringLiteral("r%1c%2").arg(record).arg(AIndex.column());
    }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole)
            return QStringLiteral("Column %1").arg(ASection);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override
    {
        const Qt::ItemFlags flags = QAbstractTableModel::flags(AIndex);
        // Only EditableColumn adds Qt::ItemIsEditable to the base flags; every other column keeps
        // the base flags alone.
        return AIndex.column() == EditableColumn ? flags | Qt::ItemIsEditable : flags;
    }
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole) override
    {
        // Other roles and other columns are refused with false, and nothing is stored for them.
        if (ARole != Qt::EditRole || AIndex.column() != EditableColumn)
            return false;
        // A second edit of the same record and column overwrites the first, because insert
        // replaces the value under an existing key.
        FEdits.insert({Record(AIndex.row()), AIndex.column()}, AValue.toString());
        // Signals the change for that one cell.
        emit dataChanged(AIndex, AIndex);
        return true;
    }

    // Row 0 is always the newest record. Example: with FCount 60, row 13 holds record 46. The
    // mapping is its own inverse, which the editing test uses to find a record's row again.
    int Record(int ARow) const { return FCount - 1 - ARow; }
    // ACount new records arrive: they take the rows at the top.
    void Arrive(int ACount)
    {
        // beginInsertRows runs before FCount grows, so views still see the old count; rows 0 to
        // ACount-1 are new, and every existing row moves down by ACount. The callers here pass at
        // least 1.
        beginInsertRows({}, 0, ACount - 1);
        FCount += ACount;
        endInsertRows();
    }

    static constexpr int EditableColumn = 2;
    static constexpr int HintColumn = 3;

private:
    int FCount;
    // Maps a record and column to the text typed into that cell.
    QHash<std::pair<int, int>, QString> FEdits;
};

// A grid view over its own model, shown at a fixed size.
struct TShownView {
    // Model is declared before View, so it is built first and destroyed last, and the view never
    // outlives the model it points at.
    explicit TShownView(int ARows) : Model(ARows)
    {
        View.setModel(&Model);
        // The size fixes how many rows are in sight, and the tests read that number from the view
        // instead of hard-coding it.
        View.resize(420, 300);
        View.show();
    }
    // Each test checks this before clicking or reading geometry, so that positions are read from a
    // window that is actually on screen.
    bool Exposed() { return QTest::qWaitForWindowExposed(&View); }
    QModelIndex Index(int ARow, int AColumn = 1) const { return Model.index(ARow, AColumn); }
    // Returns a point in viewport coordinates, which is what the mouse clicks sent to the viewport
    // use. For a row out of sight the point falls outside the viewport.
    QPoint Centre(int ARow, int AColumn = 1) const { return View.visualRect(Index(ARow, AColumn)).center(); }
    // Reduces the selection ranges to row numbers and ignores their columns; rows covered by
    // several ranges appear once in the set.
    std::set<int> SelectedRows() const
    {
        std::set<int> rows;
        for (const QItemSelectionRange &range : View.selectionModel()->selection())
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows.insert(row);
        return rows;
    }
    bool CurrentInSight() const
    {
        // False when there is no current index, and false when the current cell is only partly in
        // sight, because the whole rectangle must fit inside the viewport.
        return View.currentIndex().isValid() && View.viewport()->rect().contains(View.visualRect(View.currentIndex()));
    }

    TRecordsModel Model;
    TXrGridView View;
};

// A name missing from the table gives Qt::Key_unknown, so a misspelt step still sends a key
// instead of stopping the test.
Qt::Key KeyNamed(const QString &AName)
{
    static const QHash<QString, Qt::Key> keys{
        {u"Up"_qs, Qt::Key_Up},         {u"Down"_qs, Qt::Key_Down}, {u"Left"_qs, Qt::Key_Left},
        {u"Right"_qs, Qt::Key_Right},   {u"Home"_qs, Qt::Key_Home}, {u"End"_qs, Qt::Key_End},
        {u"PageUp"_qs, Qt::Key_PageUp}, {u"PageDown"_qs, Qt::Key_PageDown}, {u"A"_qs, Qt::Key_A},
    };
    return keys.value(AName, Qt::Key_unknown);
}

// "[ctrl+][shift+]Name": the key and its modifiers.
std::pair<Qt::Key, Qt::KeyboardModifiers> ParseKey(QString AText)
{
    Qt::KeyboardModifiers modifiers;
    if (AText.startsWith(u"ctrl+"_qs)) {
        modifiers |= Qt::ControlModifier;
        // 5 is the length of "ctrl+".
        AText.remove(0, 5);
    }
    if (AText.startsWith(u"shift+"_qs)) {
        modifiers |= Qt::ShiftModifier;
        // 6 is the length of "shift+".
        AText.remove(0, 6);
    }
    return {KeyNamed(AText), modifiers};
}

// Counts only line edits that are visible, so an editor that is hidden but not yet deleted does
// not count as open.
bool EditorOpen(const TXrGridView &AView)
{
    const QList<QLineEdit *> editors = AView.viewport()->findChildren<QLineEdit *>();
    return std::any_of(editors.cbegin(), editors.cend(), [](const QLineEdit *AEditor) { return AEditor->isVisible(); });
}

} // namespace

// Each test that has a _data partner runs once for every row that partner adds, and reads that
// row's values through QFETCH.
class TestRowView : public QObject
{
    Q_OBJECT
private slots:
    void selection_data();
    void selection();
    void keyboardNavigation_data();
    void keyboardNavigation();
    void editing_data();
    void editing();
    void editorStaysOnItsCell_data();
    void editorStaysOnItsCell();
    void arrivalsAtTheTop_data();
    void arrivalsAtTheTop();
    void cellHint();
    void accessibleTable();
};

void TestRowView::selection_data()
{
    // Steps: "click N", "ctrl N", "shift N" (a click on row N with those keys held),
    // "key [ctrl+][shift+]Name", "scroll N" (the scroll bar moved to row N).
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("current");

    // Each row gives the model's row count, the steps in order, the rows expected to be selected,
    // and the row expected to be current.
    QTest::newRow("click") << 20 << QStringList{u"click 2"_qs} << QList<int>{2} << 2;
    QTest::newRow("click replaces") << 20 << QStringList{u"click 2"_qs, u"click 4"_qs} << QList<int>{4} << 4;
    QTest::newRow("ctrl+click adds") << 20 << QStringList{u"click 1"_qs, u"ctrl 3"_qs, u"ctrl 5"_qs}
                                     << QList<int>{1, 3, 5} << 5;
    // A ctrl+click on a selected row takes it out of the selection but still makes it current,
    // which is why row 1 is current yet not selected.
    QTest::newRow("ctrl+click takes away") << 20 << QStringList{u"click 1"_qs, u"ctrl 3"_qs, u"ctrl 1"_qs}
                                           << QList<int>{3} << 1;
    QTest::newRow("shift+click down") << 20 << QStringList{u"click 2"_qs, u"shift 5"_qs} << QList<int>{2, 3, 4, 5} << 5;
    QTest::newRow("shift+click up") << 20 << QStringList{u"click 5"_qs, u"shift 2"_qs} << QList<int>{2, 3, 4, 5} << 2;
    // Both shift+clicks extend from the anchor set by the plain click on row 2, so the second one
    // shrinks the range to rows 2 to 4.
    QTest::newRow("second shift+click replaces the range")
        << 20 << QStringList{u"click 2"_qs, u"shift 6"_qs, u"shift 4"_qs} << QList<int>{2, 3, 4} << 4;
    // The ctrl+click on row 2 sets the anchor, so the shift+click adds rows 2 to 4 and leaves row
    // 9 selected.
    QTest::newRow("shift+click keeps ctrl+clicked rows")
        << 20 << QStringList{u"click 9"_qs, u"ctrl 2"_qs, u"shift 4"_qs} << QList<int>{2, 3, 4, 9} << 4;
    // Scrolling to 2000 brings row 2003 into sight and takes anchor row 1 out of it. The expected
    // selection is still every row from 1 to 2003.
    QTest::newRow("shift+click far below, anchor scrolled out of sight")
        << 3000 << QStringList{u"click 1"_qs, u"scroll 2000"_qs, u"shift 2003"_qs} << [] {
               QList<int> rows;
               for (int row = 1; row <= 2003; ++row)
                   rows << row;
               return rows;
           }() << 2003;
    QTest::newRow("shift+arrows") << 20 << QStringList{u"click 3"_qs, u"key shift+Down"_qs, u"key shift+Down"_qs}
                                  << QList<int>{3, 4, 5} << 5;
    QTest::newRow("shift+arrows back")
        << 20 << QStringList{u"click 3"_qs, u"key shift+Down"_qs, u"key shift+Down"_qs, u"key shift+Up"_qs}
        << QList<int>{3, 4} << 4;
    // One Down and two Ups from anchor 3 leave the current row at 2, so the range flips to the
    // other side of the anchor: rows 2 and 3.
    QTest::newRow("shift+arrows past the anchor")
        << 20 << QStringList{u"click 3"_qs, u"key shift+Down"_qs, u"key shift+Up"_qs, u"key shift+Up"_qs}
        << QList<int>{2, 3} << 2;
    QTest::newRow("shift+end")
        << 20 << QStringList{u"click 0"_qs, u"key shift+End"_qs} << [] {
               QList<int> rows;
               for (int row = 0; row < 20; ++row)
                   rows << row;
               return rows;
           }() << 19;
    // A plain arrow drops the ctrl+clicked rows 1 and 3 and selects only row 4, the row it moves
    // to.
    QTest::newRow("arrow alone selects the new row only")
        << 20 << QStringList{u"click 1"_qs, u"ctrl 3"_qs, u"key Down"_qs} << QList<int>{4} << 4;
    // Ctrl+A selects all 20 rows but leaves the current row at 3.
    QTest::newRow("ctrl+a") << 20 << QStringList{u"click 3"_qs, u"key ctrl+A"_qs} << [] {
        QList<int> rows;
        for (int row = 0; row < 20; ++row)
            rows << row;
        return rows;
    }() << 3;
}

void TestRowView::selection()
{
    QFETCH(int, rows);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, selected);
    QFETCH(int, current);
    TShownView shown(rows);
    QVERIFY(shown.Exposed());
    TXrGridView &view = shown.View;
    // Focus is needed so that the key clicks in the steps reach the view.
    view.setFocus();
    for (const QString &step : std::as_const(steps)) {
        // The word before the first space names the step; everything after it is the argument.
        const QString what = step.section(u' ', 0, 0);
        const QString argument = step.section(u' ', 1);
        if (what == u"key") {
            const auto [key, modifiers] = ParseKey(argument);
            QTest::keyClick(&view, key, modifiers);
            continue;
        }
        // Every step other than "key" takes a row number as its argument.
        const int row = argument.toInt();
        if (what == u"scroll") {
            // The scroll bar value is taken as the first row in sight; arrivalsAtTheTop checks
            // this through TopRow.
            view.verticalScrollBar()->setValue(row);
            continue;
        }
        const Qt::KeyboardModifiers modifiers = what == u"ctrl"    ? Qt::ControlModifier
                                                : what == u"shift" ? Qt::ShiftModifier
                                                                   : Qt::NoModifier;
        // Clicking the centre of a row that is out of sight would land on another row or on
        // nothing, so the step fails first and its text is used as the message.
        QVERIFY2(view.viewport()->rect().contains(shown.Centre(row)), qPrintable(step));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, shown.Centre(row));
    }
    // Compared as sets, so the order of the expected rows does not matter.
    QCOMPARE(shown.SelectedRows(), std::set<int>(selected.cbegin(), selected.cend()));
    QCOMPARE(view.currentIndex().row(), current);
    // Whole rows are selected, whatever column was clicked.
    for (int row : std::as_const(selected))
        QVERIFY(view.selectionModel()->isRowSelected(row, {}));
}

void TestRowView::keyboardNavigation_data()
{
    // The row expected is AtRow + Pages x (the rows wholly in sight); -1 in AtRow: the last row.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("startColumn");
    // Hiding a column lets a test check that Right steps over it.
    QTest::addColumn<int>("hiddenColumn"); // -1: none
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("atRow");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("column");
    // When false, the expected selection is the starting row alone.
    QTest::addColumn<bool>("selects"); // the new current row is selected alone (else the selection stays)

    // Fifty million rows exercise the largest model the tests use, and it still costs no storage.
    const int fiftyMillion = 50'000'000;
    QTest::newRow("down") << 30 << 0 << 1 << -1 << QStringList{u"Down"_qs} << 1 << 0 << 1 << true;
    QTest::newRow("up at the top stays") << 30 << 0 << 1 << -1 << QStringList{u"Up"_qs} << 0 << 0 << 1 << true;
    QTest::newRow("down at the bottom stays") << 30 << 29 << 1 << -1 << QStringList{u"Down"_qs} << 29 << 0 << 1 << true;
    // From row 0, one page down is expected to land on PageRows.
    QTest::newRow("page down") << 60 << 0 << 1 << -1 << QStringList{u"PageDown"_qs} << 0 << 1 << 1 << true;
    QTest::newRow("page down twice") << 60 << 0 << 1 << -1 << QStringList{u"PageDown"_qs, u"PageDown"_qs} << 0 << 2 << 1 << true;
    // From row 59, one page up is expected to land on 59 minus PageRows.
    QTest::newRow("page up") << 60 << 59 << 1 << -1 << QStringList{u"PageUp"_qs} << 59 << -1 << 1 << true;
    // From row 27 of 30, a page down is clamped to the last row, 29, so pages is 0.
    QTest::newRow("page down stops at the last row") << 30 << 27 << 1 << -1 << QStringList{u"PageDown"_qs} << 29 << 0 << 1 << true;
    QTest::newRow("page up stops at the first row") << 30 << 2 << 1 << -1 << QStringList{u"PageUp"_qs} << 0 << 0 << 1 << true;
    QTest::newRow("end") << 30 << 3 << 1 << -1 << QStringList{u"End"_qs} << -1 << 0 << 1 << true;
    QTest::newRow("home") << 30 << 20 << 1 << -1 << QStringList{u"Home"_qs} << 0 << 0 << 1 << true;
    QTest::newRow("ctrl+end") << 30 << 3 << 1 << -1 << QStringList{u"ctrl+End"_qs} << -1 << 0 << 1 << false;
    QTest::newRow("end of fifty million rows") << fiftyMillion << 0 << 1 << -1 << QStringList{u"End"_qs} << -1 << 0 << 1 << true;
    QTest::newRow("home from the end of fifty million rows")
        << fiftyMillion << fiftyMillion - 1 << 1 << -1 << QStringList{u"Home"_qs} << 0 << 0 << 1 << true;
    // From the last of fifty million rows, a page up lands on 49,999,999 minus PageRows.
    QTest::newRow("page up from the end of fifty million rows")
        << fiftyMillion << fiftyMillion - 1 << 1 << -1 << QStringList{u"PageUp"_qs} << fiftyMillion - 1 << -1 << 1 << true;
    QTest::newRow("right: next column") << 30 << 4 << 1 << -1 << QStringList{u"Right"_qs} << 4 << 0 << 2 << true;
    QTest::newRow("left at the first column stays") << 30 << 4 << 0 << -1 << QStringList{u"Left"_qs} << 4 << 0 << 0 << true;
    // With column 2 hidden, Right moves from column 1 straight to column 3.
    QTest::newRow("right skips a hidden column") << 30 << 4 << 1 << 2 << QStringList{u"Right"_qs} << 4 << 0 << 3 << true;
    QTest::newRow("right at the last column stays") << 30 << 4 << 3 << -1 << QStringList{u"Right"_qs} << 4 << 0 << 3 << true;
}

void TestRowView::keyboardNavigation()
{
    QFETCH(int, rows);
    QFETCH(int, startRow);
    QFETCH(int, startColumn);
    QFETCH(int, hiddenColumn);
    QFETCH(QStringList, keys);
    QFETCH(int, atRow);
    QFETCH(int, pages);
    QFETCH(int, column);
    QFETCH(bool, selects);
    TShownView shown(rows);
    QVERIFY(shown.Exposed());
    TXrGridView &view = shown.View;
    // The column is hidden before the start position is set, so navigation meets it already
    // hidden.
    if (hiddenColumn >= 0)
        view.setColumnHidden(hiddenColumn, true);
    view.setFocus();
    view.setCurrentIndex(shown.Index(startRow, startColumn));
    // Confirms the view brought the start cell into sight, even when it is the last of fifty
    // million rows.
    QVERIFY(shown.CurrentInSight());
    for (const QString &name : std::as_const(keys)) {
        const auto [key, modifiers] = ParseKey(name);
        QTest::keyClick(&view, key, modifiers);
    }
    // Example: with 12 rows per page, "page down twice" expects 0 + 2 × 12 = 24, and "end" with
    // AtRow -1 expects rows - 1.
    const int expected = (atRow < 0 ? rows - 1 : atRow) + pages * view.PageRows();
    QCOMPARE(view.currentIndex().row(), expected);
    QCOMPARE(view.currentIndex().column(), column);
    QVERIFY(shown.CurrentInSight());
    // With selects true, the new current row is expected alone; otherwise the starting row is.
    QCOMPARE(shown.SelectedRows(), std::set<int>{selects ? expected : startRow});
    // The scroll bar spans the rows: its end shows the last row whole.
    QCOMPARE(view.verticalScrollBar()->maximum(), rows - view.PageRows());
}

void TestRowView::editing_data()
{
    QTest::addColumn<QString>("trigger"); // "F2", "double-click"
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("finish"); // the key that ends the edit
    QTest::addColumn<bool>("changed");

    const int editable = TRecordsModel::EditableColumn;
    QTest::newRow("F2, Enter") << u"F2"_qs << editable << u"Enter"_qs << true;
    QTest::newRow("double-click, Enter") << u"double-click"_qs << editable << u"Enter"_qs << true;
    QTest::newRow("F2, Esc") << u"F2"_qs << editable << u"Esc"_qs << false;
    // An empty finish marks the cases where no editor may open at all.
    QTest::newRow("F2 on a read-only column") << u"F2"_qs << 1 << QString() << false;
    QTest::newRow("double-click on a read-only column") << u"double-click"_qs << 1 << QString() << false;
}

void TestRowView::editing()
{
    QFETCH(QString, trigger);
    QFETCH(int, column);
    QFETCH(QString, finish);
    QFETCH(bool, changed);
    TShownView shown(40);
    QVERIFY(shown.Exposed());
    TXrGridView &view = shown.View;
    view.setFocus();
    // Row 3 of 40 holds record 36, so before an edit the cell reads "r36c" followed by the column
    // number.
    const QModelIndex cell = shown.Index(3, column);
    const QString before = cell.data().toString();
    if (trigger == u"F2") {
        view.setCurrentIndex(cell);
        QTest::keyClick(&view, Qt::Key_F2);
    } else {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, shown.Centre(3, column));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, shown.Centre(3, column));
    }
    // The editor, if one opened, is taken to be the focused widget; this is null when the focus is
    // not on a line edit.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // In the read-only cases, the focused widget must not be a line edit and no visible editor may
    // exist anywhere in the viewport.
    if (finish.isEmpty()) {
        QVERIFY(!editor);
        QVERIFY(!EditorOpen(view));
        return;
    }
    QVERIFY(editor);
    // Because the editor's parent is the viewport, its geometry and visualRect use the same
    // coordinates, which makes the next comparison valid.
    QCOMPARE(editor->parentWidget(), view.viewport());
    // The editor lies over its cell.
    QVERIFY(view.visualRect(cell).contains(editor->geometry().center()));
    // The old text is selected so that typing replaces it. Enter should commit "edited", and Esc
    // should leave the value as it was.
    editor->selectAll();
    QTest::keyClicks(editor, u"edited"_qs);
    QTest::keyClick(editor, finish == u"Enter" ? Qt::Key_Return : Qt::Key_Escape);
    // The delegate commits once the event loop runs.
    QTRY_VERIFY(!EditorOpen(view));
    QCOMPARE(cell.data().toString(), changed ? u"edited"_qs : before);
    // After the edit ends, focus must return to the view itself.
    QCOMPARE(QApplication::focusWidget(), &view);
}

void TestRowView::editorStaysOnItsCell_data()
{
    QTest::addColumn<int>("top"); // the first row in sight
    QTest::addColumn<int>("arriving");
    // Both rows open the editor on the fourth row in sight and then let two records arrive.
    QTest::newRow("at the top: the cell moves down, the editor with it") << 0 << 2;
    QTest::newRow("reading further down: neither moves") << 10 << 2;
}

void TestRowView::editorStaysOnItsCell()
{
    QFETCH(int, top);
    QFETCH(int, arriving);
    TShownView shown(60);
    QVERIFY(shown.Exposed());
    TXrGridView &view = shown.View;
    // The view is scrolled first, so row top + 3 is the fourth row in sight.
    view.verticalScrollBar()->setValue(top);
    const int row = top + 3;
    // The record is remembered because its row changes when records arrive. Example: with 60 rows
    // and top 10, row 13 holds record 46; after 2 arrive, record 46 is at row 15.
    const int record = shown.Model.Record(row);
    view.setFocus();
    view.setCurrentIndex(shown.Index(row, TRecordsModel::EditableColumn));
    QTest::keyClick(&view, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // The records arrive while the editor is still open.
    shown.Model.Arrive(arriving);
    const QModelIndex edited = view.currentIndex();
    // The current index must have followed the record to its new row.
    QCOMPARE(shown.Model.Record(edited.row()), record);
    // QTRY_VERIFY runs the event loop until the editor's centre lies inside the edited cell again,
    // or until it times out.
    QTRY_VERIFY(view.visualRect(edited).contains(editor->geometry().center()));
    // End puts the cursor after the old text, so the typed "x" is appended, for example "r46c2x".
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, u"x"_qs);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!EditorOpen(view));
    // The row is found again from the record using the current row count, which now includes the
    // arrivals.
    QCOMPARE(shown.Model.index(shown.Model.rowCount() - 1 - record, TRecordsModel::EditableColumn).data().toString(),
             QString(u"r%1c2x"_qs).arg(record));
}

void TestRowView::arrivalsAtTheTop_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("top");      // the first row in sight before
    QTest::addColumn<int>("focused");  // the current row before
    QTest::addColumn<int>("arriving"); // records taken in at the top
    QTest::addColumn<bool>("keepsPlace");

    // At the top, the new records take the first rows in sight.
    QTest::newRow("at the top: the new rows come into sight") << 100 << 0 << 0 << 3 << false;
    QTest::newRow("at the top, focus further down") << 100 << 0 << 5 << 3 << false;
    // Even one row down is enough for the view to keep showing the same records.
    QTest::newRow("one row down: the rows read stay") << 100 << 1 << 4 << 3 << true;
    QTest::newRow("reading further down: the rows read stay") << 100 << 40 << 45 << 10 << true;
    // 500 arrivals are more than fit in sight, yet the rows being read must stay in place.
    QTest::newRow("more arrivals than rows in sight") << 100 << 40 << 45 << 500 << true;
    // Near the end of fifty million rows, top plus arrivals still fits within the rows.
    QTest::newRow("fifty million rows, near the end") << 50'000'000 << 49'999'000 << 49'999'001 << 10 << true;
}

void TestRowView::arrivalsAtTheTop()
{
    QFETCH(int, rows);
    QFETCH(int, top);
    QFETCH(int, focused);
    QFETCH(int, arriving);
    QFETCH(bool, keepsPlace);
    TShownView shown(rows);
    QVERIFY(shown.Exposed());
    TXrGridView &view = shown.View;
    view.setFocus();
    view.setCurrentIndex(shown.Index(focused));
    // The view is scrolled after the current index is set, so any scrolling toward the current row
    // happens first and the given top is what remains; the next line checks this.
    view.verticalScrollBar()->setValue(top);
    QCOMPARE(view.TopRow(), top);
    const int focusedRecord = shown.Model.Record(focused);
    const int topRecord = shown.Model.Record(top);
    // A snapshot of the viewport before the arrival, compared pixel for pixel afterwards when the
    // view keeps its place.
    const QImage before = view.viewport()->grab().toImage();

    shown.Model.Arrive(arriving);
    // The focused record keeps the focus and the selection wherever its row went.
    QCOMPARE(shown.Model.Record(view.currentIndex().row()), focusedRecord);
    QCOMPARE(shown.SelectedRows(), std::set<int>{view.currentIndex().row()});
    if (keepsPlace) {
        // The scroll position moved by the records taken in: the same records in sight, in
        // the same places, painted alike.
        QCOMPARE(view.TopRow(), top + arriving);
        QCOMPARE(shown.Model.Record(view.rowAt(0)), topRecord);
        QCOMPARE(view.viewport()->grab().toImage(), before);
    } else {
        // The view stays at the top, so row 0 now holds the newest record.
        QCOMPARE(view.TopRow(), 0);
        QCOMPARE(shown.Model.Record(view.rowAt(0)), shown.Model.rowCount() - 1);
        // Row number arriving still sits at its own position.
        QCOMPARE(view.rowAt(view.rowViewportPosition(arriving)), arriving);
        // The record that was at the top is now at row arriving. Example: with 100 records, record
        // 99 moves from row 0 to row 3 when 3 arrive.
        QCOMPARE(shown.Model.Record(arriving), topRecord);
    }
    // The maximum grows by exactly the number of arrivals. Example: 100 rows, 3 arriving and 12
    // rows per page give 91.
    QCOMPARE(view.verticalScrollBar()->maximum(), rows + arriving - view.PageRows());
}

// Hovering a cell shows the hint the model gives it, for the record under the pointer
// wherever the view is scrolled.
void TestRowView::cellHint()
{
    // Scrolled to 4000, row 4002 is the third row in sight, and it holds record 5000 - 1 - 4002 =
    // 997, so the hint should read "hint of 997".
    TShownView shown(5000);
    QVERIFY(shown.Exposed());
    TXrGridView &view = shown.View;
    view.verticalScrollBar()->setValue(4000);
    const QPoint at = shown.Centre(4002, TRecordsModel::HintColumn);
    // A tooltip help event carries both the viewport position and its global equivalent.
    QHelpEvent hover(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view.viewport(), &hover);
    // Polled, because the tooltip text may be set only after the event loop runs.
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("hint of %1").arg(shown.Model.Record(4002)));
    // Hides the tooltip so it cannot affect the tests that follow.
    QToolTip::hideText();
}

void TestRowView::accessibleTable()
{
    const int rows = 50'000'000;
    TShownView shown(rows);
    QVERIFY(shown.Exposed());
    TXrGridView &view = shown.View;
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(grid);
    QCOMPARE(grid->role(), QAccessible::Table);
    QAccessibleTableInterface *table = grid->tableInterface();
    QVERIFY(table);

    // The rows in sight, all the columns, a header row first among the children.
    const int inSight = view.RowsInSight();
    // Loose bounds that catch a table reporting every model row, or too few rows, instead of only
    // the rows in sight.
    QVERIFY(inSight > 3 && inSight < 100);
    QCOMPARE(table->rowCount(), inSight);
    QCOMPARE(table->columnCount(), 4);
    // One header row plus each row in sight, with 4 columns in each.
    QCOMPARE(grid->childCount(), (inSight + 1) * 4);
    QCOMPARE(table->columnDescription(2), u"Column 2"_qs);
    // The children are ordered row by row with the headers first, so child 1 is the header of
    // column 1.
    QCOMPARE(grid->child(1)->role(), QAccessible::ColumnHeader);
    QCOMPARE(grid->child(1)->text(QAccessible::Name), u"Column 1"_qs);

    const auto cellText = [&](int ARow, int AColumn) {
        QAccessibleInterface *cell = table->cellAt(ARow, AColumn);
        return cell ? cell->text(QAccessible::Name) : u"<none>"_qs;
    };
    QCOMPARE(cellText(0, 1), shown.Index(0, 1).data().toString());
    QCOMPARE(cellText(inSight - 1, 3), shown.Index(inSight - 1, 3).data().toString());
    // Child 4 + 2 skips the 4 headers and lands on column 2 of the first row in sight.
    QCOMPARE(grid->child(4 + 2)->text(QAccessible::Name), shown.Index(0, 2).data().toString());
    // Row inSight is one past the rows in sight, so no cell exists there.
    QVERIFY(!table->cellAt(inSight, 0));

    // Scrolled: the table shows the rows now in sight, and the cells read before are gone (a
    // reader scrolling through millions of rows leaves no trail of cell objects behind).
    const QAccessible::Id readBefore = QAccessible::uniqueId(table->cellAt(0, 1));
    QVERIFY(QAccessible::accessibleInterface(readBefore));
    view.verticalScrollBar()->setValue(1000);
    // Once the view has scrolled, the interface of the cell read earlier is no longer registered.
    QVERIFY(!QAccessible::accessibleInterface(readBefore));
    QCOMPARE(cellText(0, 1), shown.Index(1000, 1).data().toString());
    // The description is a row number counted from one: model row 1000, which is table row 0,
    // reads "1001".
    QCOMPARE(table->rowDescription(0), u"1001"_qs);

    // The current cell is the focused child, with its row in sight (the focus event that
    // carries it to the accessibility bus leaves only where a bus listens).
    view.setFocus();
    // With row 1000 at the top, model row 1003 is table row 3. Its child index is (3 + 1) × 4 + 2
    // = 18, which is 4 * 4 + 2.
    view.setCurrentIndex(shown.Index(1003, 2));
    QAccessibleInterface *focused = grid->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), shown.Index(1003, 2).data().toString());
    QCOMPARE(focused->tableCellInterface()->rowIndex(), 3);
    QCOMPARE(grid->indexOfChild(focused), 4 * 4 + 2);
    QVERIFY(focused->state().focused);
    QVERIFY(focused->tableCellInterface()->isSelected());
    // A neighbouring cell in the same row is not focused.
    QVERIFY(!table->cellAt(3, 1)->state().focused);
    // A cell in another row is not selected.
    QVERIFY(!table->cellAt(2, 2)->tableCellInterface()->isSelected());

    // The focus moved far: the view scrolls to it and the table shows it in sight.
    QTest::keyClick(&view, Qt::Key_End);
    focused = grid->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), shown.Index(rows - 1, 2).data().toString());
    // The table counts rows from the first row in sight, so the table row is the model row minus
    // TopRow.
    QCOMPARE(focused->tableCellInterface()->rowIndex(), rows - 1 - view.TopRow());
    QCOMPARE(table->selectedRows(), QList<int>{rows - 1 - view.TopRow()});
}

QTEST_MAIN(TestRowView)
#include "tst_rowview.moc"
