// The window in a real notification area: run by tray_desktop.sh inside an X server with a
// tray host and a notification daemon on a private D-Bus session. The icon is registered
// with the desktop, clicks on it arrive as the tray host sends them, and balloons are read
// back from the daemon's history. The bus is spoken to directly, with no command-line client.

#include "XrWindowTestFiles.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace XrWindowTest;

namespace {
struct TNotification {
    int Id = 0;
    QString Summary;
    QString Body;
    QString Icon; // the file the daemon found for the icon name
};

// The text a command prints; empty when it fails.
QByteArray Run(const QString &AProgram, const QStringList &AArguments)
{
    QProcess process;
    process.start(AProgram, AArguments);
    if (!process.waitForFinished(Patience) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QDBusMessage BusCall(const QString &AService, const QString &APath, const QString &AInterface,
                     const QString &AMethod, const QVariantList &AArguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(AService, APath, AInterface, AMethod);
    call.setArguments(AArguments);
    return QDBusConnection::sessionBus().call(call);
}

// A method of the notification daemon's own interface (dunst's), beside the standard one.
QDBusMessage DaemonCall(const QString &AMethod)
{
    return BusCall(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                   QStringLiteral("org.dunstproject.cmd0"), AMethod, {});
}

// Every notification the daemon has received after the one numbered AAfterId, in order of
// arrival. Closing them all moves them to the history, where they can be read: a list of
// dictionaries (aa{sv}) of their fields.
QList<TNotification> NotificationsAfter(int AAfterId)
{
    DaemonCall(QStringLiteral("NotificationCloseAll"));
    const QDBusMessage reply = DaemonCall(QStringLiteral("NotificationListHistory"));
    QList<TNotification> result;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    const QDBusArgument history = reply.arguments().constFirst().value<QDBusArgument>();
    history.beginArray();
    while (!history.atEnd()) {
        QVariantMap fields;
        history >> fields;
        TNotification n;
        n.Id = fields.value(QStringLiteral("id")).toInt();
        n.Summary = fields.value(QStringLiteral("summary")).toString();
        n.Body = fields.value(QStringLiteral("body")).toString();
        n.Icon = fields.value(QStringLiteral("icon_path")).toString();
        if (n.Id > AAfterId)
            result << n;
    }
    history.endArray();
    std::sort(result.begin(), result.end(), [](const auto &A, const auto &B) { return A.Id < B.Id; });
    return result;
}

int LastNotificationId()
{
    const QList<TNotification> all = NotificationsAfter(-1);
    return all.isEmpty() ? 0 : all.back().Id;
}

const QString Sentinel = QStringLiteral("sentinel");

// The balloons raised after AAfterId and before a sentinel balloon that the window's own icon
// raises now: D-Bus keeps the order of one sender's calls, so whatever the window raised
// before has arrived once the sentinel has.
bool BalloonsUpToNow(TDeRavIzirudMainForm &AForm, int AAfterId, QList<TNotification> &ABalloons)
{
    AForm.Tray().TrayIcon()->showMessage(Sentinel, Sentinel, QSystemTrayIcon::Information);
    QDeadlineTimer deadline(Patience);
    while (!deadline.hasExpired()) {
        const QList<TNotification> all = NotificationsAfter(AAfterId);
        const auto sentinel =
            std::find_if(all.begin(), all.end(), [](const TNotification &N) { return N.Summary == Sentinel; });
        if (sentinel != all.end()) {
            ABalloons = QList<TNotification>(all.begin(), sentinel);
            return true;
        }
        QTest::qWait(100);
    }
    return false;
}

// The icons registered with the desktop's StatusNotifier watcher (bus names, perhaps with a path).
QStringList RegisteredTrayItems()
{
    const QDBusMessage reply =
        BusCall(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisteredStatusNotifierItems")});
    return reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
}

// The bus name of this process's newest registered icon, empty when none. Qt gives every
// icon a bus connection of its own; the newest has the highest unique name.
QString TrayItemService()
{
    QString newest;
    int newestNumber = -1;
    for (const QString &item : RegisteredTrayItems()) {
        const QString name = item.section(u'/', 0, 0);
        const QDBusMessage pid =
            BusCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"), {name});
        if (pid.type() != QDBusMessage::ReplyMessage || pid.arguments().value(0).toLongLong() != QCoreApplication::applicationPid())
            continue;
        const int number = name.section(u'.', -1).toInt();
        if (number > newestNumber) {
            newestNumber = number;
            newest = name;
        }
    }
    return newest;
}

// What a tray host does when the user clicks the icon: it calls Activate on the icon's object.
// Not waited for: the icon answers on this thread, once the test lets the event loop run.
void ClickTrayIcon()
{
    QDBusMessage call = QDBusMessage::createMethodCall(TrayItemService(), QStringLiteral("/StatusNotifierItem"),
                                                       QStringLiteral("org.kde.StatusNotifierItem"),
                                                       QStringLiteral("Activate"));
    call.setArguments({0, 0});
    QDBusConnection::sessionBus().send(call);
}

// The window's X window as the desktop sees it: mapped (with a taskbar entry) or not.
bool MappedOnDesktop(const TDeRavIzirudMainForm &AForm)
{
    const QByteArray info =
        Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(AForm.winId())});
    return info.contains("Map State: IsViewable");
}
} // namespace

class TestTrayDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void iconRegisteredWithTheDesktop();
    void balloons_data();
    void balloons();
    void trayClickKeepsState_data();
    void trayClickKeepsState();
    void minimizeHidesToTray();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    int FLastId = 0;
    QString Path(const QString &AName) const { return FDir->filePath(AName); }
};

void TestTrayDesktop::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == u"xcb", "run by tray_desktop.sh");
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    const QDBusMessage ping = DaemonCall(QStringLiteral("Ping"));
    QVERIFY2(ping.type() == QDBusMessage::ReplyMessage, qPrintable(ping.errorMessage()));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty());
}

void TestTrayDesktop::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FLastId = LastNotificationId();
}

void TestTrayDesktop::cleanup()
{
    FDir.reset();
}

void TestTrayDesktop::iconRegisteredWithTheDesktop()
{
    TDeRavIzirudMainForm form;
    form.show();
    auto registered = [] { return !TrayItemService().isEmpty(); };
    QTRY_VERIFY_WITH_TIMEOUT(registered(), Patience);
    QVERIFY(!form.Tray().TrayIcon()->icon().isNull());
}

void TestTrayDesktop::balloons_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("loadAnother"); // the new lines come from the initial load of another file
    QTest::addColumn<QStringList>("expected"); // summary and body of each balloon, in order
    // Newest record first, as the records are inserted.
    QTest::newRow("hidden: one per record") << true << false
                                            << QStringList{u"EThird"_qs, u""_qs, u""_qs, u"second"_qs,
                                                           u"EFirst"_qs, u"first"_qs};
    QTest::newRow("shown: none") << false << false << QStringList{};
    QTest::newRow("hidden, initial load: none") << true << true << QStringList{};
}

void TestTrayDesktop::balloons()
{
    QFETCH(bool, hidden);
    QFETCH(bool, loadAnother);
    QFETCH(QStringList, expected);
    const QString path = Path(u"b.log"_qs);
    QVERIFY(WriteLines(path, {LogLine(u"old"_qs, u"EOld"_qs)}));
    TDeRavIzirudMainForm form({path});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, Patience));
    QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 1, Patience);
    // Let the monitor take the file's size before it grows.
    QTest::qWait(700);
    if (hidden) {
        ClickTrayIcon();
        QTRY_VERIFY_WITH_TIMEOUT(form.isHidden(), Patience);
    }

    const QStringList lines{LogLine(u"first"_qs, u"EFirst"_qs), LogLine(u"second <- Unit.Proc"_qs),
                            LogLine(QString(), u"EThird"_qs)};
    if (loadAnother) {
        const QString other = Path(u"other.log"_qs);
        QVERIFY(WriteLines(other, lines));
        Open(form, other);
        QTRY_VERIFY_WITH_TIMEOUT(LoadFinished(form) && form.AppLogModel()->rowCount() == 3, Patience);
    } else {
        QVERIFY(WriteLines(path, lines, true));
        QTRY_COMPARE_WITH_TIMEOUT(form.AppLogModel()->rowCount(), 4, Patience);
    }

    QList<TNotification> balloons;
    QVERIFY(BalloonsUpToNow(form, FLastId, balloons));
    QStringList texts;
    for (const TNotification &n : balloons) {
        texts << n.Summary << n.Body;
        // The critical icon: the daemon found the icon of that name.
        QVERIFY2(n.Icon.endsWith(u"/dialog-error.png"), qPrintable(n.Icon));
    }
    QCOMPARE(texts, expected);
}

void TestTrayDesktop::trayClickKeepsState_data()
{
    QTest::addColumn<Qt::WindowStates>("state");
    QTest::newRow("normal") << Qt::WindowStates(Qt::WindowNoState);
    QTest::newRow("maximized") << Qt::WindowStates(Qt::WindowMaximized);
}

void TestTrayDesktop::trayClickKeepsState()
{
    QFETCH(Qt::WindowStates, state);
    TDeRavIzirudMainForm form;
    form.setWindowState(state);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, Patience));
    QCOMPARE(form.windowState(), state);
    QVERIFY(MappedOnDesktop(form));

    ClickTrayIcon();
    QTRY_VERIFY_WITH_TIMEOUT(form.isHidden(), Patience);
    QVERIFY(!form.IsApplicationVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!MappedOnDesktop(form), Patience);

    ClickTrayIcon();
    QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), Patience);
    QVERIFY(form.IsApplicationVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&form, Patience));
    QTRY_VERIFY_WITH_TIMEOUT(MappedOnDesktop(form), Patience);
    QCOMPARE(form.windowState(), state);
}

void TestTrayDesktop::minimizeHidesToTray()
{
    TDeRavIzirudMainForm form;
    form.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&form, Patience));
    form.showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(form.isHidden(), Patience);
    QVERIFY(!form.IsApplicationVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!MappedOnDesktop(form), Patience);
    QVERIFY(form.Tray().TrayIcon()->isVisible());
    // A busy window manager may report the minimizing late; a user does not restore within
    // that moment, and the test does not either.
    QTest::qWait(1000);

    // "Восстановить" in the icon's menu brings it back as it was before it was minimized.
    form.RestoreAction->trigger();
    QVERIFY(form.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&form, Patience));
    QTRY_COMPARE_WITH_TIMEOUT(form.windowState(), Qt::WindowStates(Qt::WindowMaximized), Patience);
}

QTEST_MAIN(TestTrayDesktop)
#include "tst_traydesktop.moc"
