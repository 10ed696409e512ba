// The grid in the window: the record count, bookmarks, the visualizer, the filter drop-down
// and panel, sorting by the header, the filter buttons, and the focus across arrangements.

#include "DeRavIzirudMainFm.h"
#include "ExceptionFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrAppLogStore.h"
#include "XrCodePage.h"
#include "XrGridFilterUi.h"
#include "XrGridTestSupport.h"
#include "XrGridView.h"
#include "XrMemoryMapFm.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace GridTest;

namespace {
using TTester = QAbstractItemModelTester;
// The tester reports any breach of the model contract as a failure of the running test.
constexpr auto Fatal = QAbstractItemModelTester::FailureReportingMode::QtTest;

// Fixed fields around three variable ones: the message, the exception and the information field.
// Every record gets the same date and time.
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

// A load is over when the parser is gone and the model holds exactly ARecords records.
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
    // The filter only counts. It returns false, so every key still reaches the widget.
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

class TestWindowGrid : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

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

void TestWindowGrid::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestWindowGrid::cleanup()
{
    // Deleting the map windows makes the next case count from zero.
    for (TMemoryMapForm *map : MemoryMaps())
        delete map;
    FDir.reset();
}

// The window's grid -------------------------------------------------------------------------------

void TestWindowGrid::recordCountText_data()
{
    QTest::addColumn<TXrFilterCriteria>("criteria");
    QTest::addColumn<QString>("text");
    // The filter keeps the lines where i % 17 == 3. Below 120 these are i = 3, 20, 37, 54, 71, 88
    // and 105, which gives 7.
    const TXrColumnFilter seven = Values({u"EKeep"_qs});
    QTest::newRow("no filter") << TXrFilterCriteria() << u"Записей: 120"_qs;
    QTest::newRow("filter keeps 7") << Criteria({{ExceptionColumn, seven}}) << u"Записей: 120, с учетом фильтра: 7"_qs;
    // A filter that is switched off, or that is on but has no conditions, leaves only the plain
    // total in the text.
    QTest::newRow("switched off") << Criteria({{ExceptionColumn, seven}}, false) << u"Записей: 120"_qs;
    QTest::newRow("on without conditions") << Criteria({}) << u"Записей: 120"_qs;
}

void TestWindowGrid::recordCountText()
{
    QFETCH(TXrFilterCriteria, criteria);
    QFETCH(QString, text);
    QStringList lines;
    for (int i = 0; i < 120; ++i)
        lines << LogLine(QStringLiteral("line %1").arg(i), i % 17 == 3 ? u"EKeep"_qs : u"EOther"_qs);
    const QString path = Path(u"count.log"_qs);
    WriteLines(path, lines);
    TDeRavIzirudMainForm form;
    // The tester is attached before loading, so the rows inserted while loading are checked as
    // well.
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

void TestWindowGrid::bookmarkShortcut_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("toggled"); // row whose bookmark changes, -1: none
    QTest::newRow("Ctrl+B") << QList<int>{2} << int(Qt::ControlModifier) << 2;
    QTest::newRow("Ctrl+Shift+B") << QList<int>{2} << int(Qt::ControlModifier | Qt::ShiftModifier) << -1;
    QTest::newRow("Ctrl+Alt+B") << QList<int>{2} << int(Qt::ControlModifier | Qt::AltModifier) << -1;
    QTest::newRow("B") << QList<int>{2} << int(Qt::NoModifier) << -1;
    // With rows 4, 1 and 3 selected, Ctrl+B toggles only the top-most one, row 1. Any other
    // modifier mix toggles nothing.
    QTest::newRow("three rows: the top-most") << QList<int>{4, 1, 3} << int(Qt::ControlModifier) << 1;
}

void TestWindowGrid::bookmarkShortcut()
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
    // A bookmarked row is drawn bold. This checks the font that the grid's delegate chooses for
    // the message cell.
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

void TestWindowGrid::bookmarkKeyConsumedWithoutRow_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("consumed");
    QTest::newRow("Ctrl+B") << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+Shift+B") << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
}

void TestWindowGrid::bookmarkKeyConsumedWithoutRow()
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

void TestWindowGrid::visualizerOnDoubleClick_data()
{
    QTest::addColumn<QString>("exception");
    QTest::addColumn<int>("windows");
    QTest::newRow("memory report") << u"EMemoryReport"_qs << 1;
    // The exception name is matched with its letter case, so only "EMemoryReport" gets a
    // visualizer.
    QTest::newRow("letter case counts") << u"ememoryreport"_qs << 0;
    QTest::newRow("other") << u"EFoo"_qs << 0;
}

void TestWindowGrid::visualizerOnDoubleClick()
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
    // Each call clicks and then double-clicks the centre of the message cell. windows is how many
    // map windows one call should open.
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

void TestWindowGrid::badMemoryReportGoesToTheReport()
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
    // The runner collects each report's text and returns 0 without showing a dialog. TRestore
    // undoes the runner and the hooks even when a check ends the case early.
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

void TestWindowGrid::resizeDuringLoad()
{
    QStringList lines;
    // 150,000 lines keep the load running after the first rows appear, so the resize really
    // happens during loading.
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
    // If the load had already finished, the resize below would not test loading at all.
    QVERIFY2(form.LogParser(), "the file should still be loading");
    const QSize before = form.LogTableView->viewport()->size();
    form.resize(form.width() + 200, form.height() + 120);
    QTRY_VERIFY_WITH_TIMEOUT(form.LogTableView->viewport()->size() != before, Patience);
    QVERIFY(form.LogTableView->viewport()->width() > before.width());
    QVERIFY(form.LogTableView->viewport()->height() > before.height());
    QTRY_VERIFY_WITH_TIMEOUT(Loaded(form, lines.size()), Patience);
    // After the load, both the view and its viewport must be drawing again.
    QVERIFY(form.LogTableView->updatesEnabled());
    QVERIFY(form.LogTableView->viewport()->updatesEnabled());
}

void TestWindowGrid::filterDropDownAndPanel()
{
    QStringList lines;
    // The exceptions cycle E0, E1, E2, so each value holds 10 of the 30 records.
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
    // The list starts with "(Все)", followed by the column's distinct values.
    QCOMPARE(shown, (QStringList{u"(Все)"_qs, u"E0"_qs, u"E1"_qs, u"E2"_qs}));
    // Unticking "(Все)" clears every value, ticking E1 keeps that one, and the "contains e"
    // condition is joined to it. Every E1 also contains "e" ignoring case, so 10 records remain.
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

    // The clear button removes every condition, shows the full count and hides the panel.
    QTest::mouseClick(form.FilterPanel->FilterClearButton, Qt::LeftButton);
    QCOMPARE(form.StatusBarPanel0->text(), u"Записей: 30"_qs);
    QVERIFY(form.FilterPanel->isHidden());
    QVERIFY(!form.AppLogModel()->Filter().HasConditions());
}

void TestWindowGrid::headerClickSorts()
{
    const QString path = Path(u"sort.log"_qs);
    // The file order is b, C, a, and newest first the grid shows a, C, b.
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
    // The click point is 10 px into the message section, away from its filter button.
    const QPoint section(header->sectionViewportPosition(MessageColumn) + 10, header->height() / 2);
    QCOMPARE(messages(), (QStringList{u"a"_qs, u"C"_qs, u"b"_qs})); // newest first
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, section);
    // The first click sorts ascending ignoring case (a, b, C), and the second sorts descending.
    // Ctrl+click removes the sort and restores newest first.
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
    // SortColumn() stays -1 after the filter button click, which shows that the click opened the
    // drop-down and did not sort.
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
void TestWindowGrid::filterButtonsDrawn()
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
        // Scaling to the viewport's size makes each image pixel match one header coordinate, so
        // FilterButtonRect can index the image.
        return grabbed.scaled(header->viewport()->size()); // device pixels to the header's
    };
    const auto buttonArea = [&](int AColumn) {
        const QRect area = header->FilterButtonRect(AColumn);
        // Clipping to the viewport keeps a partly hidden button to its visible part.
        return area.intersected(header->viewport()->rect());
    };
    // Where the arrow goes: the middle of the button.
    const auto arrowArea = [&](int AColumn) {
        const QPoint centre = buttonArea(AColumn).center();
        // A 9×7 area around the button's centre, where the arrow is drawn.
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
    // A condition that is in force fills at least a third of the button with the highlight colour.
    // Other columns stay unmarked.
    QVERIFY(PixelsNear(shot, buttonArea(ExceptionColumn), highlight) >= buttonPixels / 3);
    QCOMPARE(PixelsNear(shot, buttonArea(MessageColumn), highlight), 0);
    QVERIFY(PixelsNear(shot, arrowArea(MessageColumn), sign) >= 10);

    form.FilterPanel->FilterActiveCheckBox->click();
    QVERIFY(!form.AppLogModel()->Filter().Active);
    shot = image();
    const int framed = PixelsNear(shot, buttonArea(ExceptionColumn), highlight);
    // Switched off, the highlight remains only as a frame: more than none, but under a third of
    // the button.
    QVERIFY2(framed > 0 && framed < buttonPixels / 3, qPrintable(QString::number(framed)));
    QVERIFY(PixelsNear(shot, arrowArea(ExceptionColumn), sign) >= 10);
    // The last shot is written to the temporary directory.
    shot.save(QDir::temp().filePath(u"dvz-header.png"_qs));
    // The window keeps its filter for the next one: none is left behind.
    form.AppLogModel()->SetFilter({});
}

// In the window: the focused record stays focused and in sight across a sort, a filter and
// the filter switched off; a filter that hides it moves the focus to the first row, and one
// that hides every row leaves the panes with no record.
void TestWindowGrid::focusStaysInSightAcrossArrangements()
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
        // "m050".mid(1) is "050", so the first stack line must contain "Proc050", which ties the
        // stack pane to the same record.
        return form.OriginalRecordPanel()->OriginalRecordMemo()->toPlainText().contains(AMessage + u" <- "_qs) && form.StackPanel()->StackListBox()->count() == 2
               && form.StackPanel()->StackListBox()->item(0)->text().contains(u"Proc"_qs + AMessage.mid(1));
    };

    int row = 0;
    // The grid shows newest first, so the row holding m050 is searched for rather than computed.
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
    // E1 and E3 keep the odd numbers, 100 records. m050 is E2 (50 % 4 == 2), so the focus falls to
    // the first shown row, m001, in ascending order.
    QCOMPARE(model.DisplayedCount(), 100);
    QCOMPARE(focused(), u"m001"_qs);
    QVERIFY(inSight());
    QVERIFY(panesShow(u"m001"_qs));

    // A record further down, then the filter switched off: it stays focused and in sight.
    view.setCurrentIndex(model.index(80, MessageColumn));
    const QString chosen = focused();
    // In the filtered ascending list, row k holds m(2k+1), so row 80 is m161.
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
    // The sort by message is still in force, so once the rows return the first one is m000.
    QCOMPARE(focused(), u"m000"_qs);
    QVERIFY(panesShow(u"m000"_qs));
}

// A value of the filter drop-down toggles on a click on its text; no value and the empty text
// have labels of their own.
void TestWindowGrid::filterValuesToggleOnTheirText()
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
    // The click lands midway across the item, on its text rather than on its check box.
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
    // The filter is cleared before the window closes, as in filterButtonsDrawn, so none is left
    // behind.
    form.AppLogModel()->SetFilter({});
}

QTEST_MAIN(TestWindowGrid)
#include "tst_windowgrid.moc"
