// The link to the development environment: its settings, and the delivery of stack lines to
// a receiver on a private session bus that this test starts (skipped without dbus-daemon).

#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrDevEnvLink.h"
#include "XrGridView.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int Patience = 20000; // ms: a liveness bound, not a speed requirement

// Each variable that overrides a setting; init and cleanup unset all of them, so neither the
// machine's environment nor an earlier test changes the defaults.
const char *const Variables[] = {"DERAVIZIRUD_DEVENV_RECEIVER_ID", "DERAVIZIRUD_DEVENV_COMMAND_ID",
                                 "DERAVIZIRUD_DEVENV_SERVICE",     "DERAVIZIRUD_DEVENV_PATH",
                                 "DERAVIZIRUD_DEVENV_INTERFACE",   "DERAVIZIRUD_DEVENV_METHOD",
                                 "DERAVIZIRUD_DEVENV_TIMEOUT_MS"};

// Puts all seven settings on one line, so a whole settings object is checked with one QCOMPARE;
// numbers print in decimal.
QString Describe(const TXrDevEnvLinkSettings &ASettings)
{
    // The four-string arg fills %3 to %6 in one call, after %1 and %2 take the two ids and before
    // %7 takes the timeout.
    return u"%1 %2 %3 %4 %5 %6 %7"_qs.arg(ASettings.ReceiverId)
        .arg(ASettings.CommandId)
        .arg(ASettings.Service, ASettings.Path, ASettings.Interface, ASettings.Method)
        .arg(ASettings.TimeoutMs);
}

// What the receiver prints for a command delivered with the default settings.
QString Delivered(const QString &ACommand)
{
    // Default-constructed settings hold the defaults, which match a receiver run with no overrides
    // other than its service.
    const TXrDevEnvLinkSettings defaults;
    return u"%1.%2 %3 %4 %5"_qs.arg(defaults.Interface, defaults.Method)
        .arg(defaults.ReceiverId)
        .arg(defaults.CommandId)
        .arg(ACommand);
}

// A double-click as a user makes it: a click, then the second press.
void DoubleClick(QWidget *AWidget, QPoint APos)
{
    QTest::mouseClick(AWidget, Qt::LeftButton, {}, APos);
    QTest::mouseDClick(AWidget, Qt::LeftButton, {}, APos);
}

QString LogLine(const QString &AMessage)
{
    // One tab-separated record of fourteen fields with AMessage as the eighth; all other fields
    // are fixed.
    return QStringList{u"10.10.2012"_qs, u"08:00:27.418"_qs, u"Main(5100)"_qs, u"D1"_qs, u"user"_qs, QString(),
                       u"EAbort"_qs,     AMessage,           u"xr.exe"_qs,     u"7.10"_qs, QString(), u"c#k"_qs,
                       u"DOM\\u"_qs,     u"False"_qs}
        .join(u'\t');
}
} // namespace

// Qt Test runs initTestCase once, then each test between init and cleanup, and finally
// cleanupTestCase.
class TestDevEnvLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void settings_data();
    void settings();
    void settingsFileInConfigFolder();
    void doubleClickDeliversFocusedLine();
    void sendCommandText_data();
    void sendCommandText();
    void noFocusedLineSendsNothing();
    void noReceiver();
    void receiverThatNeverAnswers();

private:
    // A receiver on the private bus owning AService; nullptr when it could not start. With
    // AConfigHome the receiver finds the service name in its settings file there.
    QProcess *StartReceiver(const QString &AService, const QStringList &AArguments = {},
                            const QString &AConfigHome = {});
    // The lines the receiver has printed so far.
    QStringList Output(QProcess &AReceiver);

    // The private dbus-daemon, running for the whole run; an empty FBusAddress means none was
    // found.
    QProcess FBus;
    QString FBusAddress;
    QList<QProcess *> FReceivers;
    QHash<QProcess *, QByteArray> FOutput;
    // A new temporary folder for each test, which cleanup deletes by resetting this pointer.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestDevEnvLink::initTestCase()
{
    // A bus of our own, so that no program of the machine's session takes part.
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_qs);
    if (daemon.isEmpty())
        return;
    // With --print-address the daemon writes its bus address as the first line of its output, and
    // --nofork keeps it as this child process so that cleanupTestCase can stop it.
    FBus.start(daemon, {u"--session"_qs, u"--nofork"_qs, u"--print-address"_qs});
    QVERIFY(FBus.waitForStarted(Patience));
    QDeadlineTimer deadline(Patience);
    // Polls in 100 ms steps until a whole address line is there, giving up after Patience.
    while (!FBus.canReadLine() && !deadline.hasExpired())
        FBus.waitForReadyRead(100);
    FBusAddress = QString::fromUtf8(FBus.readLine()).trimmed();
    QVERIFY(!FBusAddress.isEmpty());
    // Set before the first QDBusConnection::sessionBus() call, so this process connects to the
    // private bus; receivers also inherit it, because StartReceiver copies the current
    // environment.
    qputenv("DBUS_SESSION_BUS_ADDRESS", FBusAddress.toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestDevEnvLink::cleanupTestCase()
{
    // Only true when initTestCase found and started a daemon.
    if (FBus.state() != QProcess::NotRunning) {
        FBus.terminate();
        FBus.waitForFinished(Patience);
    }
}

void TestDevEnvLink::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // Drops overrides left by the machine or an earlier test, so every test starts from the
    // default settings.
    for (const char *variable : Variables)
        qunsetenv(variable);
    TXrDevEnvLinkSettings::SetSettingsFile(QString());
}

void TestDevEnvLink::cleanup()
{
    // Each receiver is killed and waited for before delete, so no QProcess is destroyed while its
    // process still runs.
    for (QProcess *receiver : std::as_const(FReceivers)) {
        receiver->kill();
        receiver->waitForFinished(Patience);
        delete receiver;
    }
    FReceivers.clear();
    FOutput.clear();
    for (const char *variable : Variables)
        qunsetenv(variable);
    TXrDevEnvLinkSettings::SetSettingsFile(QString());
    FDir.reset();
}

QProcess *TestDevEnvLink::StartReceiver(const QString &AService, const QStringList &AArguments,
                                        const QString &AConfigHome)
{
    // Added to FReceivers before starting, so cleanup also frees a receiver for which nullptr is
    // returned.
    auto *receiver = new QProcess;
    FReceivers << receiver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The receiver gets its service name one way only: from the environment variable, or from a
    // settings file under XDG_CONFIG_HOME.
    if (AConfigHome.isEmpty())
        environment.insert(u"DERAVIZIRUD_DEVENV_SERVICE"_qs, AService);
    else
        environment.insert(u"XDG_CONFIG_HOME"_qs, AConfigHome);
    receiver->setProcessEnvironment(environment);
    // Its error output goes straight to the test's own, and standard output stays readable for
    // Output.
    receiver->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver->start(QStringLiteral(DVZ_RECEIVER), AArguments);
    if (!receiver->waitForStarted(Patience))
        return nullptr;
    const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QDeadlineTimer deadline(Patience);
    // A started process has not yet taken its bus name; this polls every 20 ms and gives up when
    // the receiver exits or Patience runs out.
    while (!bus->isServiceRegistered(AService)) {
        if (deadline.hasExpired() || receiver->state() == QProcess::NotRunning)
            return nullptr;
        QTest::qWait(20);
    }
    return receiver;
}

QStringList TestDevEnvLink::Output(QProcess &AReceiver)
{
    // operator[] creates an empty buffer on the first call, and the buffer keeps bytes between
    // calls because readAllStandardOutput hands each byte out only once.
    QByteArray &output = FOutput[&AReceiver];
    output += AReceiver.readAllStandardOutput();
    QStringList lines = QString::fromUtf8(output).split(u'\n');
    // Splitting always yields a last piece after the final newline: "a\nb" gives ["a","b"] and
    // keeps ["a"], while empty output gives [""] and keeps nothing.
    lines.removeLast(); // the unfinished rest
    return lines;
}

void TestDevEnvLink::settings_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE
    QTest::addColumn<QString>("expected");
    const QString defaults = Describe(TXrDevEnvLinkSettings());
    QTest::newRow("defaults") << QString() << QStringList{} << defaults;
    // ReceiverId is written in hex, so 0x10 is expected as 16.
    QTest::newRow("settings file")
        << u"[DevelopmentEnvironment]\nReceiverId=0x10\nCommandId=17\nService=a.b\nPath=/p\nInterface=a.b.I\n"
           "Method=M\nTimeoutMs=250\n"_qs
        << QStringList{} << u"16 17 a.b /p a.b.I M 250"_qs;
    // Environment values win over the file: 0XfF gives 255 in place of 5, and Method becomes Take,
    // while Service a.b still comes from the file.
    QTest::newRow("environment over the file")
        << u"[DevelopmentEnvironment]\nReceiverId=5\nService=a.b\n"_qs
        << QStringList{u"DERAVIZIRUD_DEVENV_RECEIVER_ID=0XfF"_qs, u"DERAVIZIRUD_DEVENV_METHOD=Take"_qs}
        << u"255 %1 a.b %2 %3 Take %4"_qs.arg(TXrDevEnvLinkSettings().CommandId)
               .arg(TXrDevEnvLinkSettings().Path, TXrDevEnvLinkSettings().Interface)
               .arg(TXrDevEnvLinkSettings().TimeoutMs);
    // "nine", -1 and an empty service are all rejected, so CommandId keeps 9 from the file and
    // everything else keeps its default.
    QTest::newRow("values that do not parse keep the one before")
        << u"[DevelopmentEnvironment]\nCommandId=9\n"_qs
        << QStringList{u"DERAVIZIRUD_DEVENV_COMMAND_ID=nine"_qs, u"DERAVIZIRUD_DEVENV_TIMEOUT_MS=-1"_qs,
                       u"DERAVIZIRUD_DEVENV_SERVICE="_qs}
        << u"%1 9 %2 %3 %4 %5 %6"_qs.arg(TXrDevEnvLinkSettings().ReceiverId)
               .arg(TXrDevEnvLinkSettings().Service, TXrDevEnvLinkSettings().Path,
                    TXrDevEnvLinkSettings().Interface, TXrDevEnvLinkSettings().Method)
               .arg(TXrDevEnvLinkSettings().TimeoutMs);
    // A Service key outside the [DevelopmentEnvironment] section leaves the defaults untouched.
    QTest::newRow("other sections are not read") << u"[Deployment]\nService=x.y\n"_qs << QStringList{} << defaults;
}

void TestDevEnvLink::settings()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, environment);
    QFETCH(QString, expected);
    // An empty ini column names no settings file at all.
    if (!ini.isEmpty()) {
        const QString path = FDir->filePath(u"DeRavIzirud.ini"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini.toUtf8());
        file.close();
        TXrDevEnvLinkSettings::SetSettingsFile(path);
    }
    for (const QString &assignment : environment) {
        // Splits at the first '=', so "DERAVIZIRUD_DEVENV_SERVICE=" sets the variable to an empty
        // value.
        const qsizetype equals = assignment.indexOf(u'=');
        qputenv(assignment.left(equals).toLatin1().constData(), assignment.mid(equals + 1).toUtf8());
    }
    // Current() is read only after the file and the environment are in place.
    QCOMPARE(Describe(TXrDevEnvLinkSettings::Current()), expected);
}

void TestDevEnvLink::settingsFileInConfigFolder()
{
    // A program that names no settings file reads the per-user one.
    if (FBusAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QFile file(FDir->filePath(u"DeRavIzirud.ini"_qs));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Another section comes first, so the receiver must find the right one.
    file.write("[Deployment]\nLogShare=x\n\n[DevelopmentEnvironment]\nService=org.norvane.ConfiguredReceiver\n");
    file.close();
    // init removed DERAVIZIRUD_DEVENV_SERVICE from this process's environment, so the receiver can
    // only learn this name from the file.
    QVERIFY(StartReceiver(u"org.norvane.ConfiguredReceiver"_qs, {}, FDir->path()));
}

void TestDevEnvLink::doubleClickDeliversFocusedLine()
{
    if (FBusAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QProcess *receiver = StartReceiver(TXrDevEnvLinkSettings().Service);
    QVERIFY(receiver);

    const QString path = FDir->filePath(u"PC1.norvane.xrwren.log"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The record is written as Latin-1 and ends with CR LF.
    file.write(LogLine(u"E <- A.B (10) <- C.D <- ADDITIONAL INFO: A.B(x=1)"_qs).toLatin1() + "\r\n");
    file.close();
    TDeRavIzirudMainForm form({path});
    form.show();
    // Waits up to Patience for the form to load the file and show the two stack lines, A.B (10)
    // and C.D.
    QTRY_COMPARE_WITH_TIMEOUT(form.StackPanel()->StackListBox()->count(), 2, Patience);
    QListWidget &list = *form.StackPanel()->StackListBox();

    // The first line carries parameter values; only the line's own text is sent.
    DoubleClick(list.viewport(), list.visualItemRect(list.item(0)).center());
    QTRY_COMPARE_WITH_TIMEOUT(Output(*receiver), QStringList{Delivered(u"A.B (10)"_qs)}, Patience);

    DoubleClick(list.viewport(), list.visualItemRect(list.item(1)).center());
    // Output accumulates, so the expected list holds both deliveries in the order they were made.
    QTRY_COMPARE_WITH_TIMEOUT(Output(*receiver), (QStringList{Delivered(u"A.B (10)"_qs), Delivered(u"C.D"_qs)}),
                              Patience);
}

void TestDevEnvLink::sendCommandText_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("ascii") << u"A.B.C (12)"_qs;
    QTest::newRow("cyrillic") << u"Модуль.Класс.Метод (5)"_qs;
    QTest::newRow("quotes and brackets") << u"X.\"Y\" <T> & (1)"_qs;
}

void TestDevEnvLink::sendCommandText()
{
    QFETCH(QString, command);
    if (FBusAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QProcess *receiver = StartReceiver(TXrDevEnvLinkSettings().Service);
    QVERIFY(receiver);
    // Called on the class with no form, so only the send path is exercised; each row checks the
    // text arrives unchanged.
    TDeRavIzirudMainForm::SendCommand(command);
    QTRY_COMPARE_WITH_TIMEOUT(Output(*receiver), QStringList{Delivered(command)}, Patience);
}

void TestDevEnvLink::noFocusedLineSendsNothing()
{
    if (FBusAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QProcess *receiver = StartReceiver(TXrDevEnvLinkSettings().Service);
    QVERIFY(receiver);
    TDeRavIzirudMainForm form;
    form.show();
    form.FillStack(u"<- A.B (1) <- C.D (2)"_qs);
    QListWidget &list = *form.StackPanel()->StackListBox();
    // Clears the current row, so any focus after the click would come from the click alone.
    list.setCurrentRow(-1);
    // Below the last line: no line gets the focus.
    const QRect last = list.visualItemRect(list.item(1));
    // There must be at least 20 pixels of empty viewport below the last item, so the click 15
    // pixels below it hits no item.
    QVERIFY(last.bottom() + 20 < list.viewport()->height());
    DoubleClick(list.viewport(), QPoint(last.center().x(), last.bottom() + 15));
    QCOMPARE(list.currentRow(), -1);
    // The send is synchronous: a marker sent afterwards is the first thing the receiver got.
    TDeRavIzirudMainForm::SendCommand(u"marker"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(Output(*receiver), QStringList{Delivered(u"marker"_qs)}, Patience);
}

void TestDevEnvLink::noReceiver()
{
    // Given no receiver (with and without a bus), when a line is double-clicked, then nothing
    // is shown and the window goes on.
    qputenv("DERAVIZIRUD_DEVENV_SERVICE", "org.norvane.NobodyHere");
    TDeRavIzirudMainForm form;
    form.show();
    form.FillStack(u"<- A.B (1)"_qs);
    QListWidget &list = *form.StackPanel()->StackListBox();
    list.setCurrentRow(0);
    // The top-level widgets before the click are kept, so any new message box or dialog would show
    // up as a difference.
    const QWidgetList before = QApplication::topLevelWidgets();
    DoubleClick(list.viewport(), list.visualItemRect(list.item(0)).center());
    // Lets posted events, such as a dialog being shown, take effect before the checks.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::topLevelWidgets(), before);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(form.isVisible());
    QCOMPARE(list.count(), 1);
}

void TestDevEnvLink::receiverThatNeverAnswers()
{
    if (FBusAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    const QString service = u"org.norvane.SlowDevelopmentEnvironment"_qs;
    QProcess *receiver = StartReceiver(service, {u"--no-answer"_qs});
    QVERIFY(receiver);
    // Set only after the receiver has started; the 200 ms timeout applies to this process's send,
    // read through the settings.
    qputenv("DERAVIZIRUD_DEVENV_SERVICE", service.toUtf8());
    qputenv("DERAVIZIRUD_DEVENV_TIMEOUT_MS", "200");
    // Returns once the call has been given up.
    TDeRavIzirudMainForm::SendCommand(u"A.B (1)"_qs);
    // The receiver still prints what it got, even though it never replies.
    QTRY_COMPARE_WITH_TIMEOUT(Output(*receiver), QStringList{Delivered(u"A.B (1)"_qs)}, Patience);
}

// QTEST_MAIN supplies main() and the application object, and the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDevEnvLink)
#include "tst_devenvlink.moc"
