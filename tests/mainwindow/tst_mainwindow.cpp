// The main window on the offscreen platform: layout, columns, models, and the loading
// pipeline on real temporary files (initial load, growth, switching files, replication
// logs, a file that appears later, closing).

#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrAppLogStore.h"
#include "XrGridView.h"
#include "XrReadStringsFromEndThread.h"
#include "XrReplLogColumns.h"
#include "XrReplLogModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {
// Every wait here stops after 20 s: ProcessUntil uses it as its deadline, and the QTRY_ checks get
// it as their timeout. A load that hangs then fails its test instead of stalling the whole run.
constexpr int Patience = 20000; // ms: a liveness bound, not a speed requirement

// A window whose visibility to the user the test decides.
class TTestForm final : public TDeRavIzirudMainForm
{
public:
    using TDeRavIzirudMainForm::TDeRavIzirudMainForm;
    // Sets the tray's idea of whether the application is visible, without showing or hiding any
    // widget, so the balloon test can play both cases on the same form.
    void SetApplicationVisible(bool AVisible) { Tray().SetApplicationVisibleState(AVisible); }
};

// Each line goes out as UTF-8 followed by CR LF, the record separator the readers split on.
// QVERIFY and QCOMPARE inside this void helper only return from the helper on failure, so the
// caller goes on after the test has been marked failed.
void WriteLines(const QString &APath, const QStringList &ALines, bool AAppend = false)
{
    QFile file(APath);
    // The bitwise OR binds tighter than ?:, so appending opens with Append alone, and any other
    // write opens with WriteOnly | Truncate and replaces the file.
    QVERIFY(file.open(AAppend ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray bytes;
    for (const QString &line : ALines)
        bytes += line.toUtf8() + "\r\n";
    // All lines go to the file in a single write call, so an appended batch reaches the file
    // together. The file is flushed and closed when `file` goes out of scope.
    QCOMPARE(file.write(bytes), bytes.size());
}

// A line of the 14 tab-separated fields, with the given exception and message.
QString LogLine(const QString &AMessage, const QString &AException = {})
{
    // The exception is the seventh field and the message the eighth. The sixth and eleventh fields
    // are empty, and the rest are fixed, so the lines differ only where a test asks them to.
    return QStringList{u"10.10.2012"_qs, u"08:00:27.418"_qs, u"Main(5100)"_qs, u"D1"_qs, u"user"_qs, QString(),
                       AException,      AMessage,           u"xr.exe"_qs,     u"7.10"_qs, QString(), u"c#k"_qs,
                       u"DOM\\user"_qs, u"False"_qs}
        .join(u'\t');
}

// LoadFile returns before the file is read. The callers then wait for rows or for LoadFinished
// through the event loop.
void Open(TDeRavIzirudMainForm &AForm, const QString &APath)
{
    AForm.FileNameEdit->setEditText(APath);
    AForm.LoadFile();
}

// ARow is a row of the grid, and the original-record column holds the whole line as it was read,
// tabs included (e.g. "E\te").
QString Original(const TDeRavIzirudMainForm &AForm, int ARow)
{
    return AForm.AppLogModel()->index(ARow, OriginalRecordColumn).data().toString();
}

// The original lines of the application grid, in row order.
QStringList Records(const TDeRavIzirudMainForm &AForm)
{
    // The rows are read through the model, so the order is the grid's order: newest record first
    // for an application log.
    QStringList result;
    for (int row = 0; row < AForm.AppLogModel()->rowCount(); ++row)
        result << Original(AForm, row);
    return result;
}

// Runs the event loop one round at a time until APredicate holds, so that the state right
// after the first drain slice can be seen; false when it did not hold within Patience.
template<typename Predicate>
bool ProcessUntil(Predicate APredicate)
{
    // WaitForMoreEvents blocks until some event arrives. The 20 ms timer makes sure one does, so
    // the predicate and the deadline are checked again even while the readers post nothing.
    QTimer tick; // wakes the loop when nothing else does
    tick.start(20);
    QDeadlineTimer deadline(Patience);
    // Only one processEvents call runs between checks. This lets a test catch a load part way,
    // with rows already shown and the parser still set, which a QTRY_ wait could skip past.
    while (!APredicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A load counts as finished only when the form has let go of its parser and hidden its progress
// bar. Checks that compare rows right afterwards need both to be true.
bool LoadFinished(const TDeRavIzirudMainForm &AForm)
{
    return AForm.LogParser() == nullptr && !AForm.ProgressBar->isVisible();
}
} // namespace

// Every window is a local variable of its test function, so it is destroyed before cleanup removes
// that test's folder.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt runs init before each test function and each data row, and cleanup after it, so every row
    // gets fresh settings and fresh files.
    void init();
    void cleanup();

    void captionCarriesVersion();
    void layoutTexts_data();
    void layoutTexts();
    void layoutShape();
    void columns_data();
    void columns();
    void columnChooserHidesAndShows();
    void appLogModel();
    void replLogModel();

    // The tests from here on load real files and wait for the form's readers through the event
    // loop, bounded by Patience.
    void initialLoadNewestFirst();
    void growth_data();
    void growth();
    void balloons_data();
    void balloons();
    void sameFileDuringLoadDoesNotRestart();
    void anotherFileMidLoad();
    void replicationView_data();
    void replicationView();
    void missingFileAppearsLater();
    void refusesWhatIsNotALog();
    void followsLogThatNeverPauses();
    void firstShowingLoadsOnce();
    void escCloses_data();
    void escCloses();
    void escCancelsCellEditFirst();
    void exitActionCloses();

private:
    // Held through a pointer so that init can make a new folder for each test and cleanup can
    // delete it. A plain member would live for the whole run.
    std::unique_ptr<QTemporaryDir> FDir;
    // Names a file in the current test's folder. Valid only between init and cleanup.
    QString Path(const QString &AName) const { return FDir->filePath(AName); }
};

void TestMainWindow::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // Each test's window starts without stored settings and keeps its settings file, desktop
    // entry and logs of this computer in the test's own folder.
    qputenv("XDG_CONFIG_HOME", Path(u"config"_qs).toLocal8Bit());
    qputenv("XDG_DATA_HOME", Path(u"data"_qs).toLocal8Bit());
    // These point the computer's log locations at a "none" path in the test folder, which nothing
    // here creates, so no real shares or profiles are read.
    for (const char *name : {"DERAVIZIRUD_LOG_SHARE", "DERAVIZIRUD_APPSRV_SHARE", "DERAVIZIRUD_SYSTEM_PROFILE"})
        qputenv(name, Path(u"none"_qs).toLocal8Bit());
}

void TestMainWindow::cleanup()
{
    // Deletes the folder together with the logs, settings and FIFOs the test made in it.
    FDir.reset();
}

void TestMainWindow::captionCarriesVersion()
{
    TTestForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("DeRavIzirud (" DERAVIZIRUD_VERSION ")"));
    QVERIFY(QRegularExpression(u"^DeRavIzirud \\(\\d+\\.\\d+\\.\\d+\\.\\d+\\)$"_qs).match(form.windowTitle()).hasMatch());
}

void TestMainWindow::layoutTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("log") << u"LogLabel"_qs << u"Лог:"_qs;
    QTest::newRow("my logs") << u"MyLogsLabel"_qs << u"Мои логи:"_qs;
    QTest::newRow("stack") << u"StackLabel"_qs << u"Стек вызовов:"_qs;
    QTest::newRow("additional info") << u"AdditionalInfoLabel"_qs << u"Дополнительная информация:"_qs;
    QTest::newRow("original record") << u"OriginalRecordLabel"_qs << u"Оригинальная запись лога:"_qs;
    QTest::newRow("stack overlay") << u"StackNoDataStaticText"_qs << u"<Нет данных>"_qs;
    QTest::newRow("original overlay") << u"OriginalRecordNoDataStaticText"_qs << u"<Нет данных>"_qs;
}

void TestMainWindow::layoutTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    TTestForm form;
    // findChild searches the whole widget tree by object name, so a label nested inside a panel is
    // still found.
    auto *label = form.findChild<QLabel *>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
}

void TestMainWindow::layoutShape()
{
    TTestForm form;
    // These are the exact design sizes and font size of the window as built, before any settings
    // are applied.
    QCOMPARE(form.minimumSize(), QSize(790, 580));
    QCOMPARE(form.size(), QSize(1170, 691));
    QCOMPARE(form.font().pointSize(), 8);

    // The bar holds three entries: the file menu, the export action placed directly on the bar,
    // and the view menu.
    const QList<QAction *> bar = form.MainMenuBar->actions();
    QCOMPARE(bar.size(), 3);
    QCOMPARE(bar[0]->text(), u"Файл"_qs);
    QCOMPARE(bar[1], form.ExportToExcelAction);
    // "Вид" shows and hides the timeline strip.
    QCOMPARE(bar[2]->text(), u"Вид"_qs);
    QCOMPARE(bar[2]->menu(), form.ViewSubItem);
    QCOMPARE(form.ViewSubItem->actions().size(), 1);
    QCOMPARE(form.ViewSubItem->actions()[0]->text(), u"Шкала времени"_qs);
    QVERIFY(form.ViewSubItem->actions()[0]->isCheckable());
    QCOMPARE(form.ExportToExcelAction->text(), u"Экспорт в Excel"_qs);
    const QList<QAction *> file = form.FileSubItem->actions();
    QCOMPARE(file.size(), 2);
    QCOMPARE(file[0]->text(), u"Удалить текущий файл"_qs);
    QCOMPARE(file[1]->text(), u"Выход"_qs);
    QCOMPARE(form.RestoreAction->text(), u"Восстановить"_qs);

    // Checked right after init's empty settings folder, when the list of the user's own logs holds
    // only its single fixed entry.
    QCOMPARE(form.MyLogsComboBox->count(), 1);
    QCOMPARE(form.MyLogsComboBox->currentText(), u"--- Особый ---"_qs);
    QVERIFY(form.FileNameEdit->isEditable());
    QCOMPARE(form.FileNameEdit->maxCount(), 20);

    // The overlays look like the grid's own no-data text.
    const QColor gridLine = form.LogTableView->GridLineColor();
    // The overlays take the grid's line colour and must differ from the label colour, so they read
    // as placeholder text rather than as captions.
    QCOMPARE(form.StackPanel()->StackNoDataStaticText()->palette().color(QPalette::WindowText), gridLine);
    QCOMPARE(form.OriginalRecordPanel()->OriginalRecordNoDataStaticText()->palette().color(QPalette::WindowText), gridLine);
    QVERIFY(form.StackPanel()->StackNoDataStaticText()->palette().color(QPalette::WindowText)
            != form.StackPanel()->StackLabel()->palette().color(QPalette::WindowText));

    // Before any record is focused, the stack list and the record memo are disabled and the
    // additional-info panel is hidden.
    QVERIFY(!form.StackPanel()->StackListBox()->isEnabled());
    QVERIFY(!form.OriginalRecordPanel()->OriginalRecordMemo()->isEnabled());
    QVERIFY(form.StackPanel()->AdditionalInfoPanel()->isHidden());
    QVERIFY(form.ProgressBar->isHidden());
    QCOMPARE(form.StatusBarPanel0->width(), 350);
    QCOMPARE(form.Log->currentWidget(), form.LogTableView);
    QCOMPARE(form.LogTableView->RowIndicator()->width(), 15);
    QVERIFY(form.LogTableView->horizontalHeader()->sectionsMovable());
    QCOMPARE(form.LogTableView->selectionMode(), QAbstractItemView::ExtendedSelection);
}

void TestMainWindow::columns_data()
{
    QTest::addColumn<bool>("replication");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("customizable");
    // Rows with width 0 have no fixed design width, so columns() does not measure them.
    QTest::addColumn<int>("width"); // 0: the grid's default
    // Each row is named after its column number, e.g. "app 5", so a failure names the column.
    const auto app = [](int AColumn, const QString &ACaption, bool AShown, bool ACustomizable, int AWidth) {
        QTest::addRow("app %d", AColumn) << false << AColumn << ACaption << AShown << ACustomizable << AWidth;
    };
    app(BookmarkColumn, u""_qs, false, false, 0);
    app(OriginalRecordColumn, u"Оригинальная запись"_qs, false, false, 95);
    app(DateColumn, u"Дата"_qs, true, true, 62);
    app(TimeColumn, u"Время"_qs, true, true, 0);
    app(TIDColumn, u"ThreadID"_qs, true, true, 31);
    app(DevCodeColumn, u"DevCode"_qs, true, true, 0);
    app(UserColumn, u"Пользователь"_qs, true, true, 80);
    app(InfoColumn, u"Информация"_qs, true, true, 82);
    app(ExceptionColumn, u"Исключение"_qs, true, true, 101);
    app(MessageColumn, u"Сообщение"_qs, true, true, 95);
    app(StackColumn, u"Стек вызовов"_qs, false, false, 95);
    app(AdditionalInfoColumn, u"Дополнительная информация"_qs, false, true, 0);
    app(ModuleColumn, u"Модуль"_qs, true, true, 95);
    app(VersionColumn, u"Версия"_qs, true, true, 95);
    app(HZColumn, u"ХЗ"_qs, true, true, 95);
    app(CompIdColumn, u"CompId"_qs, true, true, 95);
    app(LocalUserColumn, u"Локальный пользователь"_qs, true, true, 80);
    app(ExceptionShowed, u"Показано?"_qs, true, true, 0);
    const auto repl = [](int AColumn, const QString &ACaption, bool AShown, bool ACustomizable, int AWidth) {
        QTest::addRow("repl %d", AColumn) << true << AColumn << ACaption << AShown << ACustomizable << AWidth;
    };
    repl(rpOriginalRecord, u"Оригинальная запись"_qs, false, false, 200);
    repl(rpRecord, u"Запись"_qs, true, true, 184);
    repl(rpActionNumber, u"№ действия"_qs, true, true, 82);
    repl(rpActionType, u"Действие"_qs, true, true, 122);
    repl(rpXRecID, u"XRecID записи"_qs, true, true, 78);
    repl(rpObjectType, u"Объект"_qs, true, true, 250);
    repl(rpObjectRefType, u"Вид справочника"_qs, true, true, 194);
    repl(rpDuration, u"Время"_qs, true, true, 48);
    repl(rpRecordCount, u"Записей принято"_qs, true, true, 590);
    repl(rpDate, u"Текущая дата"_qs, true, true, 79);
    repl(rpTime, u"Текущее время"_qs, true, true, 84);
    repl(rpError, u"КОНФЛИКТ"_qs, true, true, 74);
    repl(rpBulk, u"Тип приёма"_qs, true, true, 0);
}

void TestMainWindow::columns()
{
    QFETCH(bool, replication);
    QFETCH(int, column);
    QFETCH(QString, caption);
    QFETCH(bool, shown);
    QFETCH(bool, customizable);
    QFETCH(int, width);
    TTestForm form;
    TXrGridView *view = replication ? form.ReplLogTableView : form.LogTableView;
    // 18 and 13 are the numbers of app and repl rows added in columns_data, so every column of
    // each model is covered.
    QCOMPARE(view->model()->columnCount(), replication ? 13 : 18);
    QCOMPARE(view->model()->headerData(column, Qt::Horizontal).toString(), caption);
    QCOMPARE(view->isColumnHidden(column), !shown);
    // A width is only meaningful for a shown column. It is shown for the measurement and then set
    // back, so the chooser below sees the column's starting state.
    view->setColumnHidden(column, false); // a hidden column gets its design width when shown
    if (width > 0)
        QCOMPARE(view->columnWidth(column), width);
    view->setColumnHidden(column, !shown);
    // The menu has no parent here, so the unique_ptr owns it and deletes it at the end of the
    // test.
    std::unique_ptr<QMenu> chooser(view->CreateColumnChooserMenu(nullptr));
    const QList<QAction *> offered = chooser->actions();
    // Menu entries are matched to columns by the column number kept in each action's data. Columns
    // that cannot be customized have no entry at all.
    const auto it = std::find_if(offered.begin(), offered.end(),
                                 [&](const QAction *AAction) { return AAction->data().toInt() == column; });
    QCOMPARE(it != offered.end(), customizable);
    if (customizable) {
        QCOMPARE((*it)->text(), caption);
        QCOMPARE((*it)->isChecked(), shown);
    }
}

void TestMainWindow::columnChooserHidesAndShows()
{
    TTestForm form;
    TXrGridView *view = form.LogTableView;
    // The chooser follows the display order after a column was moved.
    view->horizontalHeader()->moveSection(view->horizontalHeader()->visualIndex(ExceptionShowed), 2);
    std::unique_ptr<QMenu> chooser(view->CreateColumnChooserMenu(nullptr));
    // 15 is the number of customizable application columns in columns_data. Moved to display
    // position 2, ExceptionShowed comes first and Date right after it, so the menu follows display
    // order, not column number.
    QCOMPARE(chooser->actions().size(), 15);
    QCOMPARE(chooser->actions().first()->data().toInt(), int(ExceptionShowed));
    QAction *date = chooser->actions().at(1);
    QCOMPARE(date->data().toInt(), int(DateColumn));
    // Changing an action's check state alone, with no menu on screen, hides or shows its column.
    date->setChecked(false);
    QVERIFY(view->isColumnHidden(DateColumn));
    date->setChecked(true);
    QVERIFY(!view->isColumnHidden(DateColumn));
    const QList<QAction *> offered = chooser->actions();
    QAction *additional = *std::find_if(offered.begin(), offered.end(),
                                        [](QAction *A) { return A->data().toInt() == AdditionalInfoColumn; });
    // The additional-info column starts hidden but is customizable, so ticking its entry shows it.
    additional->setChecked(true);
    QVERIFY(!view->isColumnHidden(AdditionalInfoColumn));

    // Ticked with the mouse, column after column, the chooser stays open; Esc closes it.
    form.show();
    chooser->popup(form.mapToGlobal(QPoint(20, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(chooser.get()));
    for (QAction *action : {date, additional}) {
        const bool hidden = view->isColumnHidden(action->data().toInt());
        QTest::mouseClick(chooser.get(), Qt::LeftButton, {}, chooser->actionGeometry(action).center());
        QCOMPARE(view->isColumnHidden(action->data().toInt()), !hidden);
        QVERIFY(chooser->isVisible());
    }
    QTest::keyClick(chooser.get(), Qt::Key_Escape);
    QVERIFY(!chooser->isVisible());
}

void TestMainWindow::appLogModel()
{
    TXrAppLogStore store;
    TXrAppLogModel model(store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    // The loader fills the store first and reports the run afterwards.
    store.Append("C\tc");
    store.Append("B\tb");
    QCOMPARE(model.rowCount(), 0);
    model.RecordsAppended(0, 2);
    QCOMPARE(inserted.size(), 1);
    // Two inserts at the top are announced as one run, rows 0 to 1, which the spy sees as a single
    // rowsInserted with first 0 and last 1.
    store.Insert(0, "E\te");
    store.Insert(1, "D\td");
    model.RecordsInserted(0, 2);
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(inserted.last().at(1).toInt(), 0);
    QCOMPARE(inserted.last().at(2).toInt(), 1);
    // X goes in at row 2, under E and D, giving E D X C B: a later part of a batch lands below the
    // part inserted before it.
    store.Insert(2, "X\tx"); // a batch that goes on below the records it inserted before
    model.RecordsInserted(2, 1);
    QCOMPARE(model.rowCount(), 5);
    QStringList dates;
    for (int row = 0; row < model.rowCount(); ++row)
        dates << model.index(row, DateColumn).data().toString();
    QCOMPARE(dates, (QStringList{u"E"_qs, u"D"_qs, u"X"_qs, u"C"_qs, u"B"_qs}));
    // With this store, data index and view row coincide. Data index 5 is one past the five records
    // and has no view row.
    QCOMPARE(model.DataIndex(TXrViewRow(3)), TXrDataIndex(3));
    QCOMPARE(model.ViewRow(TXrDataIndex(5)), NoViewRow);

    // No value is not an empty string.
    QVERIFY(!model.index(0, UserColumn).data().isValid());
    QCOMPARE(model.index(0, TimeColumn).data(), QVariant(u"e"_qs));
    QCOMPARE(model.index(0, OriginalRecordColumn).data(), QVariant(u"E\te"_qs));

    // Checking the bookmark cell of row 1 marks record 1 in the store itself, not only in the
    // model.
    QCOMPARE(model.index(1, BookmarkColumn).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(model.setData(model.index(1, BookmarkColumn), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(store.Bookmarked(1));
    // Info cells accept edits and Message cells refuse them, and setData reports the refusal as
    // false.
    QVERIFY(model.flags(model.index(0, InfoColumn)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, MessageColumn)) & Qt::ItemIsEditable));
    QVERIFY(model.setData(model.index(0, InfoColumn), u"edited"_qs));
    QCOMPARE(model.index(0, InfoColumn).data().toString(), u"edited"_qs);
    QVERIFY(!model.setData(model.index(0, MessageColumn), u"no"_qs));

    // Clearing the model empties the store too.
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(store.Count(), 0);
}

void TestMainWindow::replLogModel()
{
    TXrReplLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::deque<TXrReplRecord> records(3);
    records[0][rpOriginalRecord] = u"first"_qs;
    records[0][rpRecord] = u"ПЕРЕДАНО"_qs;
    records[2][rpOriginalRecord] = u"third"_qs;
    model.Append(records);
    // Append takes the records out of the deque, leaving it empty. The middle record stays all
    // unset, and its fields read as invalid.
    QVERIFY(records.empty());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, rpRecord).data().toString(), u"ПЕРЕДАНО"_qs);
    QVERIFY(!model.index(0, rpActionNumber).data().isValid());
    QCOMPARE(model.Record(TXrDataIndex(2))[rpOriginalRecord], u"third"_qs);
    // Only some replication columns take edits: rpBulk does and rpRecord does not.
    QVERIFY(model.setData(model.index(1, rpBulk), u"bulk"_qs));
    QVERIFY(!model.setData(model.index(1, rpRecord), u"no"_qs));
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
}

void TestMainWindow::initialLoadNewestFirst()
{
    const QString path = Path(u"a.log"_qs);
    // Written in the order A, B, C, so the newest record is C. The grid must show C B A, with the
    // focus on data index 0, the newest.
    WriteLines(path, {u"A\t1"_qs, u"B\t2"_qs, u"C\t3"_qs});
    TTestForm form;
    QAbstractItemModelTester tester(form.AppLogModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    Open(form, path);
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form), Patience);
    QCOMPARE(Records(form), (QStringList{u"C\t3"_qs, u"B\t2"_qs, u"A\t1"_qs}));
    QCOMPARE(form.FocusedDataIndex(), TXrDataIndex(0));
    QCOMPARE(form.StatusBarPanel0->text(), u"Записей: 3"_qs);
    // After the first load nothing counts as newly inserted, and no balloon is due.
    QCOMPARE(form.LastInsertedRecordIndex(), -1);
    QVERIFY(!form.NeedShowBalloon());
    QCOMPARE(form.FileNameEdit->itemText(0), path);
}

void TestMainWindow::growth_data()
{
    // Data index 0 is the newest record C, and 2 is the oldest, A. A focus on the newest moves to
    // each new newest record; a focus on an older one stays.
    QTest::addColumn<int>("focusedBefore"); // data index, -1: none
    QTest::addColumn<QStringList>("focusedAfter"); // original line after each growth
    QTest::newRow("newest follows") << 0 << QStringList{u"E"_qs, u"F"_qs};
    QTest::newRow("none follows") << -1 << QStringList{u"E"_qs, u"F"_qs};
    QTest::newRow("older stays") << 2 << QStringList{u"A"_qs, u"A"_qs};
}

void TestMainWindow::growth()
{
    QFETCH(int, focusedBefore);
    QFETCH(QStringList, focusedAfter);
    const QString path = Path(u"g.log"_qs);
    WriteLines(path, {u"A"_qs, u"B"_qs, u"C"_qs});
    TTestForm form;
    form.show();
    QAbstractItemModelTester tester(form.AppLogModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    Open(form, path);
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 3, Patience);
    if (focusedBefore < 0)
        form.LogTableView->selectionModel()->clearCurrentIndex();
    else
        form.LogTableView->setCurrentIndex(form.AppLogModel()->index(focusedBefore, DateColumn));
    // Let the monitor take the file's size before it grows.
    QTest::qWait(700);

    // D then E are appended, so E becomes the newest and the order E D C B A is expected.
    WriteLines(path, {u"D"_qs, u"E"_qs}, true);
    QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), 5, Patience);
    QCOMPARE(Records(form), (QStringList{u"E"_qs, u"D"_qs, u"C"_qs, u"B"_qs, u"A"_qs}));
    // With no current index, the focus also goes to the newest record, E and then F, the same as
    // when the newest was focused.
    QCOMPARE(Original(form, form.LogTableView->currentIndex().row()), focusedAfter[0]);
    QCOMPARE(form.StatusBarPanel0->text(), u"Записей: 5"_qs);
    QCOMPARE(form.LastInsertedRecordIndex(), -1);

    WriteLines(path, {u"F"_qs}, true);
    QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), 6, Patience);
    QCOMPARE(Records(form), (QStringList{u"F"_qs, u"E"_qs, u"D"_qs, u"C"_qs, u"B"_qs, u"A"_qs}));
    QCOMPARE(Original(form, form.LogTableView->currentIndex().row()), focusedAfter[1]);
}

void TestMainWindow::balloons_data()
{
    QTest::addColumn<bool>("windowShown");
    QTest::newRow("shown: none") << true;
    QTest::newRow("hidden: one per record") << false;
}

void TestMainWindow::balloons()
{
    QFETCH(bool, windowShown);
    const QString path = Path(u"b.log"_qs);
    // One old record first, so the load finishes before growth starts, and balloons come only from
    // the appended lines.
    WriteLines(path, {LogLine(u"old"_qs, u"EOld"_qs)});
    TTestForm form;
    QSignalSpy balloons(&form, &TDeRavIzirudMainForm::NewRecordBalloon);
    Open(form, path);
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 1, Patience);
    form.SetApplicationVisible(windowShown);
    QTest::qWait(700);
    // The second line has no exception, and its message carries " <- Unit.Proc". The balloon for
    // it shows an empty exception and only "second".
    WriteLines(path, {LogLine(u"first"_qs, u"EFirst"_qs), LogLine(u"second <- Unit.Proc"_qs)}, true);
    QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), 3, Patience);
    // A balloon is due in both cases. The NewRecordBalloon signal is sent only when the window
    // counts as hidden.
    QVERIFY(form.NeedShowBalloon());
    if (windowShown) {
        QCOMPARE(balloons.size(), 0);
        return;
    }
    // Newest first: "second" goes in first, "first" last.
    QCOMPARE(balloons.size(), 2);
    QCOMPARE(balloons[0], (QList<QVariant>{u""_qs, u"second"_qs}));
    QCOMPARE(balloons[1], (QList<QVariant>{u"EFirst"_qs, u"first"_qs}));
}

void TestMainWindow::sameFileDuringLoadDoesNotRestart()
{
    const QString path = Path(u"long.log"_qs);
    QStringList lines;
    for (int i = 0; i < 200000; ++i)
        lines << QStringLiteral("line %1\tfield").arg(i, 6, 10, QLatin1Char('0'));
    WriteLines(path, lines);
    TTestForm form;
    Open(form, path);
    // A QPointer becomes null if the parser object is deleted, so the comparisons below tell the
    // same live parser from a new one.
    const QPointer<TXrReadStringsFromEndThread> parser = form.LogParser();
    QVERIFY(parser);
    // Choosing the same file right after starting its load keeps the running parser and does not
    // restart it.
    Open(form, path);
    QCOMPARE(form.LogParser(), parser.data());
    QVERIFY(ProcessUntil([&] { return form.AppLogModel()->rowCount() > 0; }));
    const int shown = form.AppLogModel()->rowCount();
    QVERIFY2(form.LogParser(), "the file should still be loading");
    Open(form, path);
    QCOMPARE(form.LogParser(), parser.data());
    // Opening the same file mid-load neither clears nor rereads the rows already shown.
    QCOMPARE(form.AppLogModel()->rowCount(), shown);
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form), Patience);
    QCOMPARE(form.AppLogModel()->rowCount(), lines.size());
    // Newest first: row 0 holds the file's last line, and row 199999 its first.
    QCOMPARE(Original(form, 0), lines.last());
    QCOMPARE(Original(form, lines.size() - 1), lines.first());

    // Once loaded, choosing it again reloads it.
    Open(form, path);
    // A different parser object proves this is a fresh load, not the old one left running.
    QVERIFY(form.LogParser());
    QVERIFY(form.LogParser() != parser.data());
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == lines.size(), Patience);
}

void TestMainWindow::anotherFileMidLoad()
{
    const QString first = Path(u"first.log"_qs);
    QStringList lines;
    // 300000 lines in the first file, so that it is still loading when the second file is chosen.
    for (int i = 0; i < 300000; ++i)
        lines << QStringLiteral("old %1\tsome text of the first file").arg(i);
    WriteLines(first, lines);
    const QString second = Path(u"second.log"_qs);
    WriteLines(second, {u"new A"_qs, u"new B"_qs, u"new C"_qs});

    TTestForm form;
    form.show();
    Open(form, first);
    QPointer<TXrReadStringsFromEndThread> oldParser = form.LogParser();
    QPointer<TXrMonitorStringsOnEndThread> oldMonitor = form.LogMonitor();
    QVERIFY(ProcessUntil([&] { return form.AppLogModel()->rowCount() > 0; }));
    QVERIFY2(oldParser, "the first file should still be loading");

    Open(form, second);
    // Switching mid-load moves both the parser and the monitor to the new file at once, inside
    // Open.
    QCOMPARE(form.LogParser()->FileName(), second);
    QCOMPARE(form.LogMonitor()->FileName(), second);
    // The first file's readers end on their own and free themselves.
    QTRY_VERIFY_WITH_TIMEOUT(!oldParser && !oldMonitor, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form), Patience);
    QCOMPARE(Records(form), (QStringList{u"new C"_qs, u"new B"_qs, u"new A"_qs}));
    QCOMPARE(form.LogMonitor()->FileName(), second);
    QCOMPARE(form.FocusedDataIndex(), TXrDataIndex(0));

    // Growth of the new file keeps arriving.
    QTest::qWait(700);
    WriteLines(second, {u"new D"_qs}, true);
    QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), 4, Patience);
    QCOMPARE(Original(form, 0), u"new D"_qs);
    // The recent-files list puts the file just opened on top and the previous one below it.
    QCOMPARE(form.FileNameEdit->itemText(0), second);
    QCOMPARE(form.FileNameEdit->itemText(1), first);
}

void TestMainWindow::replicationView_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("replication");
    // Either the folder name or the file name selects the replication view. The last row uses
    // lower-case words in the folder name, and it is read as an application log instead.
    QTest::newRow("reception folder") << u"SRV_Приём_данных_от_PC"_qs << u"exchange.log"_qs << true;
    QTest::newRow("transfer folder") << u"x_Передача_данных_на_y"_qs << u"exchange.log"_qs << true;
    QTest::newRow("transfer file") << u"plain"_qs << u"PC_Передача_данных_на_SRV.log"_qs << true;
    QTest::newRow("letter case counts") << u"x_приём_данных_от_y"_qs << u"exchange.log"_qs << false;
}

void TestMainWindow::replicationView()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(bool, replication);
    QVERIFY(QDir(FDir->path()).mkpath(folder));
    const QString path = FDir->filePath(folder + u'/' + file);
    QVERIFY(QFile::copy(QStringLiteral(DVZ_EXAMPLES_DIR "/SAMPLE-PC_Передача_данных_на_SRV-MAIN.log"), path));

    TTestForm form;
    QAbstractItemModelTester tester(form.ReplLogModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    Open(form, path);
    if (!replication) {
        QCOMPARE(form.Log->currentWidget(), form.LogTableView);
        QVERIFY(!form.ReplLogParser());
        QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() > 0, Patience);
        return;
    }
    // The view is chosen inside Open: the replication grid is current right away, and no
    // application reader or monitor is made.
    QCOMPARE(form.Log->currentWidget(), form.ReplLogTableView);
    QVERIFY(!form.LogParser());
    QVERIFY(!form.LogMonitor());

    // The records the parser makes of the file, in file order.
    std::vector<TXrReplRecord> expected;
    // The expected records come from the same line reader and parser calls, one record per
    // GetNewRecord until the end of the stream.
    TXrFileLineReader reader(path);
    while (!reader.EndOfStream())
        expected.push_back(TXrReplLogParser::GetNewRecord(reader));
    QVERIFY(expected.size() > 10);

    QTRY_VERIFY_WITH_TIMEOUT(!form.ReplLogParser() && form.ReplLogModel()->RecordCount() == qsizetype(expected.size()),
                             Patience);
    // Records are compared by data index, which follows the order of the file.
    for (std::size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(form.ReplLogModel()->Record(TXrDataIndex(qsizetype(i)))[rpOriginalRecord],
                 expected[i][rpOriginalRecord]);
    // The focus starts on data index 0, and the application grid stays empty.
    QCOMPARE(form.FocusedDataIndex(), TXrDataIndex(0));
    QCOMPARE(form.StatusBarPanel0->text(), QStringLiteral("Записей: %1").arg(expected.size()));
    QVERIFY(form.ProgressBar->isHidden());
    QCOMPARE(form.AppLogModel()->rowCount(), 0);
}

void TestMainWindow::missingFileAppearsLater()
{
    const QString path = Path(u"later.log"_qs);
    TTestForm form;
    // The file does not exist yet. The parser ends with no rows and no progress bar, but the
    // monitor stays and picks up the file once it is written.
    Open(form, path);
    QTRY_VERIFY_WITH_TIMEOUT(!form.LogParser(), Patience);
    QCOMPARE(form.AppLogModel()->rowCount(), 0);
    QVERIFY(form.ProgressBar->isHidden());
    QVERIFY(form.LogMonitor());

    WriteLines(path, {u"A"_qs, u"B"_qs});
    QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), 2, Patience);
    // B then A: a file that appears later still shows newest first.
    QCOMPARE(Records(form), (QStringList{u"B"_qs, u"A"_qs}));
    QCOMPARE(form.FocusedDataIndex(), TXrDataIndex(0));
}

void TestMainWindow::refusesWhatIsNotALog()
{
#ifdef Q_OS_WIN
    QSKIP("FIFOs are set up with POSIX calls here");
#else
    const QString log = Path(u"shown.log"_qs);
    WriteLines(log, {LogLine(u"shown"_qs)});
    const QString fifo = Path(u"pipe.log"_qs);
    // Opening a FIFO for reading blocks until a writer opens it, so the form must refuse it
    // without reading it.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TTestForm form;
    Open(form, log);
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 1, Patience);

    // A FIFO (or a device, a folder) is refused with the reason; the log shown stays, and the
    // FIFO never reaches the recent files, where it would hold up every later start.
    for (const QString &path : {fifo, u"/dev/zero"_qs, Path(u""_qs)}) {
        Open(form, path);
        auto *message = form.findChild<QLabel *>(u"StatusBarMessage"_qs);
        QVERIFY(message);
        QVERIFY2(message->text().startsWith(u"Не удалось открыть файл: "_qs), qPrintable(message->text()));
        QVERIFY(!form.LogParser());
        // After each refusal, the monitor still follows the log shown before, and its one row
        // stays.
        QCOMPARE(form.LogMonitor()->FileName(), log);
        QCOMPARE(form.AppLogModel()->rowCount(), 1);
        QCOMPARE(form.FileNameEdit->findText(path), -1);
    }
    // Opening a log again clears the message.
    Open(form, log);
    QVERIFY(form.findChild<QLabel *>(u"StatusBarMessage"_qs)->text().isEmpty());
#endif
}

void TestMainWindow::followsLogThatNeverPauses()
{
    // A writer that never leaves the file alone for the stability wait: its lines still reach
    // the grid while it writes.
    const QString path = Path(u"busy.log"_qs);
    WriteLines(path, {LogLine(u"start"_qs)});
    TTestForm form;
    Open(form, path);
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 1, Patience);
    // Written at 100 ms steps until the first new row shows, or for 8 s at most. The flush after
    // each line makes the file grow by one record at a time.
    QTest::qWait(700); // the monitor has measured the file
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    int written = 0;
    QDeadlineTimer writing(8000);
    while (!writing.hasExpired() && form.AppLogModel()->rowCount() == 1) {
        file.write(LogLine(u"busy %1"_qs.arg(++written)).toUtf8() + "\r\n");
        file.flush();
        QTest::qWait(100);
    }
    QVERIFY2(form.AppLogModel()->rowCount() > 1, "nothing arrived while the writer kept writing");
    file.close();
    // Once the writer stops, every line written arrives, plus the first "start" line, and the
    // newest "busy" line is at row 0.
    QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), written + 1, Patience);
    QCOMPARE(form.AppLogModel()->index(0, MessageColumn).data().toString(), u"busy %1"_qs.arg(written));
}

void TestMainWindow::firstShowingLoadsOnce()
{
    const QString path = Path(u"cmd.log"_qs);
    WriteLines(path, {u"A"_qs, u"B"_qs, u"C"_qs});
    // The path comes as a command-line argument. Nothing is loaded when the form is built, only
    // when it is first shown.
    TTestForm form({path});
    QCOMPARE(form.AppLogModel()->rowCount(), 0);
    form.show();
    QCOMPARE(form.FileNameEdit->currentText(), path);
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 3, Patience);
    // The path box is changed and the form hidden and shown again. The box must keep the new text,
    // and no new load may start.
    form.FileNameEdit->setEditText(Path(u"other.log"_qs));
    form.hide();
    form.show();
    // Showing again neither rereads the command line nor reloads.
    QCOMPARE(form.FileNameEdit->currentText(), Path(u"other.log"_qs));
    QVERIFY(!form.LogParser());
    QCOMPARE(form.AppLogModel()->rowCount(), 3);
}

void TestMainWindow::escCloses_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("path box") << u"FileNameEdit"_qs;
    QTest::newRow("log list") << u"MyLogsComboBox"_qs;
    QTest::newRow("grid") << u"LogTableView"_qs;
    QTest::newRow("window") << u"DeRavIzirudMainForm"_qs;
}

void TestMainWindow::escCloses()
{
    QFETCH(QString, control);
    const QString path = Path(u"esc.log"_qs);
    WriteLines(path, {u"A"_qs});
    TTestForm form({path});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.LogMonitor());
    // The window row is matched by the form's own object name, and the other rows by findChild.
    QWidget *target = control == form.objectName() ? &form : form.findChild<QWidget *>(control);
    QVERIFY(target);
    // In an editable combo box the keys go to its line edit, so Esc is sent where typing would go.
    if (auto *combo = qobject_cast<QComboBox *>(target); combo && combo->isEditable())
        target = combo->lineEdit();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape);
    // Esc closes the window from whichever control has the focus.
    QVERIFY(!form.isVisible());
    // Closing forgot the readers and asked them to stop.
    QVERIFY(!form.LogParser());
    QVERIFY(!form.LogMonitor());
}

// Esc in a cell's editor gives up the edit and leaves the window open; the next Esc closes it.
void TestMainWindow::escCancelsCellEditFirst()
{
    const QString path = Path(u"edit.log"_qs);
    WriteLines(path, {u"A"_qs});
    TTestForm form({path});
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(form.AppLogModel()->rowCount(), 1);
    // DevCode cells can be edited, so edit() opens an editor on one of them.
    const QModelIndex cell = form.AppLogModel()->index(0, DevCodeColumn);
    QVERIFY(cell.flags() & Qt::ItemIsEditable);
    const QString before = cell.data(Qt::EditRole).toString();
    form.LogTableView->setFocus();
    form.LogTableView->setCurrentIndex(cell);
    form.LogTableView->edit(cell);
    const QPointer<QLineEdit> editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // The editor lives in the grid's viewport, so it is the cell's editor and not another line
    // edit that happens to have the focus.
    QCOMPARE(editor->parentWidget(), form.LogTableView->viewport());
    QTest::keyClicks(editor, u"typed"_qs);
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(form.isVisible());
    // Esc throws away the typed text: the cell keeps its value, and the editor is deleted or
    // hidden.
    QCOMPARE(cell.data(Qt::EditRole).toString(), before);
    QTRY_VERIFY(!editor || !editor->isVisible());
    // The focus goes back to the grid, so the next Esc reaches the grid and closes the window.
    QCOMPARE(QApplication::focusWidget(), form.LogTableView);
    QTest::keyClick(form.LogTableView, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
}

void TestMainWindow::exitActionCloses()
{
    TTestForm form;
    form.show();
    // Triggering the exit action from code closes the window, the same as choosing it from the
    // file menu.
    form.ExitAction->trigger();
    QVERIFY(!form.isVisible());
}

// QTEST_MAIN makes the application object and runs every private slot in the order declared, with
// init and cleanup around each one.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
