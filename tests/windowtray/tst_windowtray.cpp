// The window's notification-area behaviour and the deletion of the current file, on the
// offscreen platform with real files: hiding and showing through the icon, the menu and
// minimizing; balloons of records read while hidden; the program's event loop ending with
// the window and only with it; deleting and watching the path again; a deletion the system
// refuses.

#include "XrWindowTestFiles.h"

#include "ExceptionFm.h"
#include "XrGridView.h"
#include "XrMemoryMapFm.h"
#include "XrReadStringsFromEndThread.h"
#include "XrReaderThread.h"
#include "XrReplLogModel.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace XrWindowTest;

namespace {
// The text of the error the window shows, taken from the error report or the message box.
class TErrorCatcher
{
public:
    explicit TErrorCatcher(bool AErrorReport) : FErrorReport(AErrorReport)
    {
        if (FErrorReport) {
            InstallExceptionHooks();
            TTExceptionForm::SetModalRunner([this](QDialog &ADialog) {
                if (auto *form = qobject_cast<TTExceptionForm *>(&ADialog))
                    Texts << form->TextMemo->toPlainText();
                return 0;
            });
            return;
        }
        // The message box runs its own event loop: answer it from there.
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box && box->isVisible() && box->objectName() == u"ErrorMessageBox") {
                    Texts << box->text();
                    Icons << box->icon();
                    box->done(0);
                }
            }
        });
        FTimer.start();
    }
    ~TErrorCatcher()
    {
        if (FErrorReport) {
            TTExceptionForm::SetModalRunner(nullptr);
            RemoveExceptionHooks();
        }
    }
    QStringList Texts;
    QList<QMessageBox::Icon> Icons;

private:
    bool FErrorReport;
    QTimer FTimer;
};

// Runs the program's event loop, as main does, until something ends it: its exit code, or
// ANotEnded when it was still running after AMs.
int RunProgramLoop(int AMs, int ANotEnded)
{
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [ANotEnded] { QCoreApplication::exit(ANotEnded); });
    limit.start(AMs);
    return QApplication::exec();
}

// A window showing a memory report record.
struct TWindowWithReport {
    explicit TWindowWithReport(const QString &APath) : Form({APath})
    {
        WriteLines(APath, {LogLine(QStringLiteral("report"), QStringLiteral("EMemoryReport"), QStringLiteral("0123456"))});
        Form.show();
    }
    bool Loaded()
    {
        if (!QTest::qWaitForWindowExposed(&Form))
            return false;
        QDeadlineTimer deadline(Patience);
        while (!(LoadFinished(Form) && Form.AppLogModel()->rowCount() == 1) && !deadline.hasExpired())
            QTest::qWait(20);
        return Form.AppLogModel()->rowCount() == 1;
    }
    // The map opened by a double-click on the record, null when none opened.
    TMemoryMapForm *OpenMap()
    {
        if (!Loaded())
            return nullptr;
        TXrGridView *view = Form.LogTableView;
        const QPoint cell = view->visualRect(Form.AppLogModel()->index(0, MessageColumn)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell);
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *map = qobject_cast<TMemoryMapForm *>(widget); map && map->isVisible())
                return map;
        return nullptr;
    }
    TDeRavIzirudMainForm Form;
};
} // namespace

class TestWindowTray : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void iconAndMenu();
    void trayClickToggles_data();
    void trayClickToggles();
    void restoreAction_data();
    void restoreAction();
    void minimizeWithoutNotificationArea();
    void balloonsWhileHidden();
    void exitWhileHidden();
    void programEndsWithTheWindow_data();
    void programEndsWithTheWindow();
    void otherWindowsNeverEndTheProgram_data();
    void otherWindowsNeverEndTheProgram();

    void deleteCurrentFile_data();
    void deleteCurrentFile();
    void deleteMissingFileDoesNothing();
    void deleteRefused_data();
    void deleteRefused();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString Path(const QString &AName) const { return FDir->filePath(AName); }
};

void TestWindowTray::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestWindowTray::cleanup()
{
    FDir.reset();
}

void TestWindowTray::iconAndMenu()
{
    TDeRavIzirudMainForm form;
    QVERIFY(form.Tray().TrayIcon());
    QVERIFY(form.Tray().TrayIcon()->isVisible());
    QVERIFY(!form.Tray().TrayIcon()->icon().isNull());
    QVERIFY(!form.windowIcon().isNull());
    // The program's own picture at the sizes of the notification area and the taskbar.
    QCOMPARE(form.Tray().TrayIcon()->icon().pixmap(QSize(16, 16)).size(), QSize(16, 16));
    QCOMPARE(form.windowIcon().availableSizes().size(), 6);
    QCOMPARE(form.Tray().TrayIcon()->contextMenu(), form.Tray().TrayPopupMenu());
    const QList<QAction *> actions = form.Tray().TrayPopupMenu()->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0], form.RestoreAction);
    QCOMPARE(actions[0]->text(), QStringLiteral("Восстановить"));
    QCOMPARE(actions[1], form.ExitAction);
    QCOMPARE(actions[1]->text(), QStringLiteral("Выход"));
    QVERIFY(form.IsApplicationVisible());
    QCOMPARE(form.OldWindowState(), Qt::WindowStates(Qt::WindowNoState));
}

void TestWindowTray::trayClickToggles_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<Qt::WindowStates>("state");
    QTest::newRow("click, normal") << QSystemTrayIcon::Trigger << Qt::WindowStates(Qt::WindowNoState);
    QTest::newRow("click, maximized") << QSystemTrayIcon::Trigger << Qt::WindowStates(Qt::WindowMaximized);
    QTest::newRow("double-click, normal") << QSystemTrayIcon::DoubleClick << Qt::WindowStates(Qt::WindowNoState);
    QTest::newRow("double-click, maximized") << QSystemTrayIcon::DoubleClick << Qt::WindowStates(Qt::WindowMaximized);
}

void TestWindowTray::trayClickToggles()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(Qt::WindowStates, state);
    const QString path = Path(QStringLiteral("t.log"));
    QVERIFY(WriteLines(path, {QStringLiteral("A")}));
    TDeRavIzirudMainForm form({path});
    form.setWindowState(state);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 1, Patience);
    TXrMonitorStringsOnEndThread *monitor = form.LogMonitor();
    QVERIFY(monitor);

    emit form.Tray().TrayIcon()->activated(reason);
    QVERIFY(form.isHidden());
    QVERIFY(!form.IsApplicationVisible());
    QCOMPARE(form.OldWindowState(), state);
    QVERIFY(form.Tray().TrayIcon()->isVisible());

    emit form.Tray().TrayIcon()->activated(reason);
    QVERIFY(form.isVisible());
    QVERIFY(form.IsApplicationVisible());
    QCOMPARE(form.windowState(), state);
    // Showing again neither reloads nor restarts the readers.
    QCOMPARE(form.LogMonitor(), monitor);
    QCOMPARE(Records(form), QStringList{QStringLiteral("A")});

    // The icon's other activations (context menu, middle click) leave the window alone.
    emit form.Tray().TrayIcon()->activated(QSystemTrayIcon::Context);
    emit form.Tray().TrayIcon()->activated(QSystemTrayIcon::MiddleClick);
    QVERIFY(form.isVisible());
}

void TestWindowTray::restoreAction_data()
{
    QTest::addColumn<Qt::WindowStates>("shownIn");
    QTest::addColumn<bool>("hideFirst");
    QTest::addColumn<Qt::WindowStates>("restoredTo");
    QTest::newRow("hidden normal") << Qt::WindowStates(Qt::WindowNoState) << true << Qt::WindowStates(Qt::WindowNoState);
    QTest::newRow("hidden maximized") << Qt::WindowStates(Qt::WindowMaximized) << true
                                      << Qt::WindowStates(Qt::WindowMaximized);
    // Shown and never hidden: the remembered state is still the first one, normal.
    QTest::newRow("shown maximized") << Qt::WindowStates(Qt::WindowMaximized) << false
                                     << Qt::WindowStates(Qt::WindowNoState);
    QTest::newRow("shown normal") << Qt::WindowStates(Qt::WindowNoState) << false << Qt::WindowStates(Qt::WindowNoState);
}

void TestWindowTray::restoreAction()
{
    QFETCH(Qt::WindowStates, shownIn);
    QFETCH(bool, hideFirst);
    QFETCH(Qt::WindowStates, restoredTo);
    TDeRavIzirudMainForm form;
    form.setWindowState(shownIn);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (hideFirst) {
        form.SetApplicationVisibility(false);
        QVERIFY(form.isHidden());
    }
    form.RestoreAction->trigger();
    QVERIFY(form.isVisible());
    QVERIFY(form.IsApplicationVisible());
    QCOMPARE(form.windowState(), restoredTo);
}

void TestWindowTray::minimizeWithoutNotificationArea()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this platform has a notification area");
    TDeRavIzirudMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.showMinimized();
    QCoreApplication::processEvents();
    // Minimized the usual way: hidden, it could not be brought back.
    QVERIFY(form.isVisible());
    QVERIFY(form.isMinimized());
    QVERIFY(form.IsApplicationVisible());
}

void TestWindowTray::balloonsWhileHidden()
{
    const QString path = Path(QStringLiteral("b.log"));
    QVERIFY(WriteLines(path, {LogLine(QStringLiteral("old"), QStringLiteral("EOld"))}));
    TDeRavIzirudMainForm form({path});
    QSignalSpy balloons(&form, &TDeRavIzirudMainForm::NewRecordBalloon);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 1, Patience);
    QVERIFY(form.LogMonitor());
    // Let the monitor take the file's size before it grows.
    QTest::qWait(700);

    emit form.Tray().TrayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(form.isHidden());
    QVERIFY(WriteLines(path,
                       {LogLine(QStringLiteral("first"), QStringLiteral("EFirst")),
                        LogLine(QStringLiteral("second <- Unit.Proc")),
                        LogLine(QString(), QStringLiteral("EThird"))},
                       true));
    // Reading goes on while hidden, and every record of the batch raises its balloon in the
    // order of insertion: newest first.
    QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), 4, Patience);
    QCOMPARE(balloons.size(), 3);
    QCOMPARE(balloons[0], (QVariantList{QStringLiteral("EThird"), QString()}));
    QCOMPARE(balloons[1], (QVariantList{QString(), QStringLiteral("second")}));
    QCOMPARE(balloons[2], (QVariantList{QStringLiteral("EFirst"), QStringLiteral("first")}));

    // The initial load of another file raises none, hidden or not.
    const QString other = Path(QStringLiteral("other.log"));
    QVERIFY(WriteLines(other, {LogLine(QStringLiteral("x"), QStringLiteral("EX")), LogLine(QStringLiteral("y"))}));
    Open(form, other);
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 2, Patience);
    QCOMPARE(balloons.size(), 3);

    // Shown again: growth raises none.
    QTest::qWait(700);
    emit form.Tray().TrayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(form.isVisible());
    QVERIFY(WriteLines(other, {LogLine(QStringLiteral("z"), QStringLiteral("EZ"))}, true));
    QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), 3, Patience);
    QCOMPARE(balloons.size(), 3);
}

void TestWindowTray::exitWhileHidden()
{
    const QString path = Path(QStringLiteral("x.log"));
    QVERIFY(WriteLines(path, {QStringLiteral("A")}));
    TDeRavIzirudMainForm form({path});
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form), Patience);
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    form.SetApplicationVisibility(false);
    form.ExitAction->trigger();
    // The window closed for good: the readers were told to stop.
    QVERIFY(!form.LogMonitor());
    QVERIFY(form.isHidden());
}

void TestWindowTray::programEndsWithTheWindow_data()
{
    QTest::addColumn<bool>("hidden"); // in the notification area when it is closed
    QTest::newRow("shown") << false;
    QTest::newRow("hidden") << true;
}

void TestWindowTray::programEndsWithTheWindow()
{
    // "Выход" with a memory map open: the program's loop ends, and the map goes with the window.
    QFETCH(bool, hidden);
    TWindowWithReport window(Path(QStringLiteral("report.log")));
    const QPointer<TMemoryMapForm> map = window.OpenMap();
    QVERIFY(map);
    if (hidden)
        window.Form.SetApplicationVisibility(false);
    QTimer::singleShot(0, window.Form.ExitAction, &QAction::trigger);
    QCOMPARE(RunProgramLoop(Patience, -1), 0);
    QVERIFY(!window.Form.isVisible());
    QVERIFY(!window.Form.LogMonitor());
    QVERIFY(map.isNull() || !map->isVisible());
}

void TestWindowTray::otherWindowsNeverEndTheProgram_data()
{
    QTest::addColumn<bool>("report"); // the window closed is the error report, else a memory map
    QTest::newRow("memory map closed by Esc") << false;
    QTest::newRow("error report closed") << true;
}

void TestWindowTray::otherWindowsNeverEndTheProgram()
{
    // The window is hidden in the notification area and the only other window of the program
    // closes: the program goes on watching its log until the window itself is closed.
    QFETCH(bool, report);
    TWindowWithReport window(Path(QStringLiteral("report.log")));
    const QPointer<TMemoryMapForm> map = report ? nullptr : window.OpenMap();
    QVERIFY(report ? window.Loaded() : !map.isNull());
    TTExceptionForm::SetModalRunner([](QDialog &ADialog) {
        QTimer::singleShot(0, &ADialog, &QDialog::accept);
        return ADialog.exec();
    });
    struct TRestore {
        ~TRestore() { TTExceptionForm::SetModalRunner(nullptr); }
    } restore;
    window.Form.SetApplicationVisibility(false);
    QTimer::singleShot(0, &window.Form, [&] {
        if (!report) {
            QTest::keyClick(map->MemoryMapDrawGrid(), Qt::Key_Escape);
            return;
        }
        try {
            throw std::runtime_error("while hidden");
        } catch (...) {
            HandleException(&window.Form);
        }
    });
    QCOMPARE(RunProgramLoop(1000, 7), 7);
    QVERIFY(map.isNull());
    QVERIFY(window.Form.LogMonitor());
    QVERIFY(!window.Form.IsApplicationVisible());

    QTimer::singleShot(0, window.Form.ExitAction, &QAction::trigger);
    QCOMPARE(RunProgramLoop(Patience, -1), 0);
}

void TestWindowTray::deleteCurrentFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("watched"); // a growth monitor watches the path
    QTest::newRow("application log") << QStringLiteral("app.log") << true;
    QTest::newRow("replication log") << QStringLiteral("PC_Передача_данных_на_SRV.log") << false;
}

void TestWindowTray::deleteCurrentFile()
{
    QFETCH(QString, name);
    QFETCH(bool, watched);
    const QString path = Path(name);
    if (watched)
        QVERIFY(WriteLines(path, {QStringLiteral("A"), QStringLiteral("B")}));
    else
        QVERIFY(QFile::copy(QStringLiteral(DVZ_EXAMPLES_DIR "/SAMPLE-PC_Передача_данных_на_SRV-MAIN.log"), path));
    TDeRavIzirudMainForm form({path});
    form.show();
    auto recordCount = [&] {
        return watched ? form.AppLogModel()->RecordCount() : form.ReplLogModel()->RecordCount();
    };
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && !form.ReplLogParser() && recordCount() > 0, Patience);
    TXrMonitorStringsOnEndThread *oldMonitor = form.LogMonitor();
    QCOMPARE(oldMonitor != nullptr, watched);

    form.DeleteCurrentFileAction->trigger();
    // No reader is registered while the deletion waits for the monitor to end.
    QVERIFY(!form.LogParser());
    QVERIFY(!form.LogMonitor());
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(recordCount(), 0, Patience);
    QVERIFY(form.DeleteCurrentFileAction->isEnabled());
    QCOMPARE(form.FileNameEdit->currentText(), path);
    if (!watched)
        return;

    // The path is watched again: a file the runtime creates there later shows up.
    QVERIFY(form.LogMonitor());
    QVERIFY(form.LogMonitor() != oldMonitor);
    QVERIFY(WriteLines(path, {QStringLiteral("C"), QStringLiteral("D")}));
    QTRY_COMPARE_WITH_TIMEOUT(Records(form), (QStringList{QStringLiteral("D"), QStringLiteral("C")}), Patience);
}

void TestWindowTray::deleteMissingFileDoesNothing()
{
    const QString path = Path(QStringLiteral("kept.log"));
    QVERIFY(WriteLines(path, {QStringLiteral("A")}));
    TDeRavIzirudMainForm form({path});
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 1, Patience);
    TXrMonitorStringsOnEndThread *monitor = form.LogMonitor();
    QVERIFY(monitor);

    form.FileNameEdit->setEditText(Path(QStringLiteral("missing.log")));
    form.DeleteCurrentFileAction->trigger();
    QCOMPARE(form.LogMonitor(), monitor);
    QVERIFY(!monitor->Terminated());
    QVERIFY(form.DeleteCurrentFileAction->isEnabled());
    QVERIFY(QFile::exists(path));
    QCOMPARE(form.AppLogModel()->rowCount(), 1);
}

void TestWindowTray::deleteRefused_data()
{
    QTest::addColumn<bool>("errorReport"); // the program's error report is installed
    QTest::newRow("error report") << true;
    QTest::newRow("message box") << false;
}

void TestWindowTray::deleteRefused()
{
    QFETCH(bool, errorReport);
    if (geteuid() == 0) {
        // Root may delete anywhere: the check runs again as an unprivileged user.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("running as root, and setpriv is missing to run the check as another user");
        const QString test = QStringLiteral("deleteRefused:") + QString::fromLatin1(QTest::currentDataTag());
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--"),
                              QCoreApplication::applicationFilePath(), test});
        QVERIFY(child.waitForFinished(5 * Patience));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : TestWindowTray::%1").arg(test.section(u':', 0, 0))),
                 qPrintable(output));
        return;
    }

    QTemporaryDir dir; // in a folder of the user that runs the check
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("locked.log"));
    QVERIFY(WriteLines(path, {QStringLiteral("A")}));
    TDeRavIzirudMainForm form({path});
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 1, Patience);
    // A folder without write permission: no file in it can be deleted.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
    struct TUnlock {
        QString Path;
        ~TUnlock() { ::chmod(QFile::encodeName(Path).constData(), 0755); }
    } unlock{dir.path()};

    TErrorCatcher errors(errorReport);
    form.DeleteCurrentFileAction->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(errors.Texts.size(), 1, Patience);
    const QString expected = QStringLiteral("System Error.  Code: 13.\nPermission denied");
    if (errorReport) {
        QVERIFY2(errors.Texts[0].endsWith(expected + u'.'), qPrintable(errors.Texts[0]));
    } else {
        QCOMPARE(errors.Texts[0], expected);
        QCOMPARE(errors.Icons[0], QMessageBox::Critical);
    }
    // The file and the old records stay; no reader runs.
    QVERIFY(QFile::exists(path));
    QCOMPARE(form.AppLogModel()->rowCount(), 1);
    QVERIFY(!form.LogParser());
    QVERIFY(!form.LogMonitor());
    QTRY_COMPARE_WITH_TIMEOUT(TXrReaderThread::AliveCount(), 0, Patience);
    QVERIFY(form.DeleteCurrentFileAction->isEnabled());

    // Loading again resumes normal work.
    form.LoadFile();
    QVERIFY(form.LogMonitor());
}

QTEST_MAIN(TestWindowTray)
#include "tst_windowtray.moc"
