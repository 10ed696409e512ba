// What the program does only on Windows, checked against Windows itself: the registry, window
// messages between processes, files held open by another process, the shell's folders.

#include "XrDevEnvLink.h"
#include "XrLogFolders.h"
#include "XrUrlScheme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

// While it lives, HKEY_CLASSES_ROOT and HKEY_CURRENT_USER of this process are two empty keys of
// its own, deleted afterwards: the user's real registry is never touched.
class TRegistrySandbox
{
public:
    TRegistrySandbox()
    {
        FPath = u"Software\\DeRavIzirudTests\\"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        FOk = Create(FPath + u"\\classes"_s, FClasses) && Create(FPath + u"\\user"_s, FUser)
              && RegOverridePredefKey(HKEY_CLASSES_ROOT, FClasses) == ERROR_SUCCESS
              && RegOverridePredefKey(HKEY_CURRENT_USER, FUser) == ERROR_SUCCESS;
    }
    ~TRegistrySandbox()
    {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (FClasses)
            RegCloseKey(FClasses);
        if (FUser)
            RegCloseKey(FUser);
        RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(FPath.utf16()));
    }
    TRegistrySandbox(const TRegistrySandbox &) = delete;
    TRegistrySandbox &operator=(const TRegistrySandbox &) = delete;
    bool IsOk() const { return FOk; }

private:
    static bool Create(const QString &APath, HKEY &AKey)
    {
        return RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(APath.utf16()), 0, nullptr, 0,
                               KEY_ALL_ACCESS, nullptr, &AKey, nullptr)
               == ERROR_SUCCESS;
    }
    QString FPath;
    HKEY FClasses = nullptr;
    HKEY FUser = nullptr;
    bool FOk = false;
};

// A string value of a key (null: no such key or value).
QString RegistryString(HKEY ARoot, const QString &AKey, const wchar_t *AName)
{
    wchar_t value[1024] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(ARoot, reinterpret_cast<LPCWSTR>(AKey.utf16()), AName, RRF_RT_REG_SZ, nullptr, value, &size)
        != ERROR_SUCCESS)
        return QString();
    return QString::fromWCharArray(value);
}

bool KeyExists(HKEY ARoot, const QString &AKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(ARoot, reinterpret_cast<LPCWSTR>(AKey.utf16()), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A receiver window in a process of its own; its output arrives line by line.
struct TReceiver {
    QProcess Process;
    QByteArray Out;
    explicit TReceiver(quint32 AId)
    {
        Process.start(QStringLiteral(DVZ_RECEIVER), {QString::number(AId)});
    }
    ~TReceiver()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(10000);
        }
    }
    bool WaitForLine(int ATimeoutMs)
    {
        QDeadlineTimer deadline(ATimeoutMs);
        while (!Out.contains('\n') && !deadline.hasExpired()) {
            Process.waitForReadyRead(100);
            Out += Process.readAllStandardOutput();
        }
        return Out.contains('\n');
    }
};

// A file opened as a program writing a log opens it: for writing, others may read it only.
class TLogWriter
{
public:
    explicit TLogWriter(const QString &APath)
    {
        FHandle = CreateFileW(reinterpret_cast<LPCWSTR>(APath.utf16()), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~TLogWriter() { Close(); }
    TLogWriter(const TLogWriter &) = delete;
    TLogWriter &operator=(const TLogWriter &) = delete;
    bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }
    bool Write(const QByteArray &ABytes)
    {
        DWORD written = 0;
        return WriteFile(FHandle, ABytes.constData(), DWORD(ABytes.size()), &written, nullptr)
               && written == DWORD(ABytes.size()) && FlushFileBuffers(FHandle);
    }
    void Close()
    {
        if (FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
};

// The second field (record value 3) of each JSON record line of the command-line tool.
QStringList Messages(const QList<QByteArray> &ALines)
{
    QStringList messages;
    for (const QByteArray &line : ALines) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        const QJsonArray record =
            document.isObject() ? document.object().value(u"record"_s).toArray() : document.array();
        messages.append(record.at(3).toString());
    }
    return messages;
}

} // namespace

class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void urlSchemeRegistration_data();
    void urlSchemeRegistration();
    void devEnvLinkReachesReceiverWindow();
    void devEnvLinkWithoutReceiver();
    void logHeldOpenByWriterIsReadAndFollowed();
    void replicationLogIsOpenedExclusively();
    void logFolders();
};

void TestWindows::urlSchemeRegistration_data()
{
    QTest::addColumn<bool>("registeredBefore");
    QTest::newRow("no registration: the user's keys are written") << false;
    QTest::newRow("a registration exists: nothing is written") << true;
}

void TestWindows::urlSchemeRegistration()
{
    QFETCH(bool, registeredBefore);
    TRegistrySandbox sandbox;
    QVERIFY(sandbox.IsOk());
    if (registeredBefore) {
        HKEY key = nullptr;
        QCOMPARE(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"deravizirud", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                 LONG(ERROR_SUCCESS));
        RegCloseKey(key);
    }
    const QString program = u"C:/Program Files/DeRavIzirud/deravizirud.exe"_s;
    QCOMPARE(RegisterCustomURLProtocol(program), !registeredBefore);

    const QString key = u"Software\\Classes\\deravizirud"_s;
    if (registeredBefore) {
        QVERIFY(!KeyExists(HKEY_CURRENT_USER, key));
        return;
    }
    // Read back as the shell reads it: the scheme's marks, the icon and the command.
    QCOMPARE(RegistryString(HKEY_CURRENT_USER, key, nullptr), u"URL:deravizirud Protocol"_s);
    QCOMPARE(RegistryString(HKEY_CURRENT_USER, key, L"URL Protocol"), u""_s);
    QCOMPARE(RegistryString(HKEY_CURRENT_USER, key + u"\\DefaultIcon"_s, nullptr),
             u"C:\\Program Files\\DeRavIzirud\\deravizirud.exe,0"_s);
    QCOMPARE(RegistryString(HKEY_CURRENT_USER, key + u"\\shell\\open\\command"_s, nullptr),
             u"\"C:\\Program Files\\DeRavIzirud\\deravizirud.exe\" \"%1\""_s);
}

void TestWindows::devEnvLinkReachesReceiverWindow()
{
    // Two receivers; the one with the settings' identifier gets the frame, the other nothing.
    TReceiver other(0x1111), wanted(0x2222);
    QVERIFY2(other.WaitForLine(30000) && wanted.WaitForLine(30000), "the receivers did not start");
    QCOMPARE(other.Out, QByteArray("ready\n"));
    QCOMPARE(wanted.Out, QByteArray("ready\n"));
    other.Out.clear();
    wanted.Out.clear();

    TXrDevEnvLinkSettings settings;
    settings.ReceiverId = 0x2222;
    settings.CommandId = 0x43;
    const QString frame = u"[deravizirud.exe] TFoo::Bar() (Line 42, \"XrFoo.cpp\" + 7)"_s;
    // Synchronous: by the time it returns the receiver has handled the message.
    CreateDevEnvLink(settings)->Send(frame);
    QVERIFY(wanted.WaitForLine(10000));
    QCOMPARE(wanted.Out, "67 67 " + QByteArray::number(frame.size()) + ' ' + frame.toLatin1() + '\n');
    QVERIFY(wanted.Process.waitForFinished(30000));
    QTest::qWait(200);
    QCOMPARE(other.Out + other.Process.readAllStandardOutput(), QByteArray());
    QCOMPARE(other.Process.state(), QProcess::Running);
}

void TestWindows::devEnvLinkWithoutReceiver()
{
    TReceiver other(0x1111);
    QVERIFY(other.WaitForLine(30000));
    other.Out.clear();
    TXrDevEnvLinkSettings settings;
    settings.ReceiverId = 0x3333;
    CreateDevEnvLink(settings)->Send(u"frame"_s); // no window with this identifier: nothing happens
    QTest::qWait(200);
    QCOMPARE(other.Out + other.Process.readAllStandardOutput(), QByteArray());
}

void TestWindows::logHeldOpenByWriterIsReadAndFollowed()
{
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath(u"HOST.norvane.xrwren.log"_s));
    TLogWriter writer(path);
    QVERIFY(writer.IsOpen());
    QVERIFY(writer.Write("d1\tfirst\r\nd2\tsecond\r\n"));

    // Read while the writer holds the file.
    QProcess dump;
    dump.start(QStringLiteral(DVZ_CLI), {u"dump"_s, path});
    QVERIFY(dump.waitForFinished(60000));
    QCOMPARE(dump.readAllStandardError(), QByteArray());
    QCOMPARE(dump.exitCode(), 0);
    QCOMPARE(Messages(dump.readAllStandardOutput().trimmed().split('\n')), (QStringList{u"second"_s, u"first"_s}));

    // Followed while the writer appends through its handle.
    QProcess follow;
    QByteArray out;
    QList<QByteArray> lines;
    connect(&follow, &QProcess::readyReadStandardOutput, this, [&] {
        out += follow.readAllStandardOutput();
        for (qsizetype at; (at = out.indexOf('\n')) >= 0; out.remove(0, at + 1))
            lines.append(out.left(at));
    });
    follow.start(QStringLiteral(DVZ_CLI), {u"follow"_s, path});
    QVERIFY(follow.waitForStarted(20000));
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 2, 30000);
    // The growth monitor measures the file when it starts; let it start before the file grows.
    QTest::qWait(1500);
    QVERIFY(writer.Write("d3\tthird\r\nd4\tfourth\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 4, 30000);
    QCOMPARE(Messages(lines), (QStringList{u"second"_s, u"first"_s, u"fourth"_s, u"third"_s}));
    QVERIFY(lines[2].startsWith("{\"index\": 0, "));
    follow.kill();
    QVERIFY(follow.waitForFinished(20000));
    QCOMPARE(follow.readAllStandardError(), QByteArray());
}

void TestWindows::replicationLogIsOpenedExclusively()
{
    // A replication log is read with no sharing at all: not while its writer has it open.
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath(u"Узел_Передача_данных_на_Центр.log"_s));
    TLogWriter writer(path);
    QVERIFY(writer.IsOpen());
    QProcess dump;
    dump.start(QStringLiteral(DVZ_CLI), {u"dump"_s, path});
    QVERIFY(dump.waitForFinished(60000));
    QCOMPARE(dump.exitCode(), 1);
    const QByteArray error = dump.readAllStandardError();
    QVERIFY2(error.contains("cannot open") && error.contains("(32)"), error.constData()); // ERROR_SHARING_VIOLATION

    writer.Close();
    dump.start(QStringLiteral(DVZ_CLI), {u"dump"_s, path});
    QVERIFY(dump.waitForFinished(60000));
    QCOMPARE(dump.readAllStandardError(), QByteArray());
    QCOMPARE(dump.exitCode(), 0);
}

void TestWindows::logFolders()
{
    // The shell's known folders and the NetBIOS name, against what Windows puts in the
    // environment of every process.
    const QString appData = qEnvironmentVariable("APPDATA");
    const QString systemRoot = qEnvironmentVariable("SystemRoot");
    QVERIFY(!appData.isEmpty() && !systemRoot.isEmpty());
    QCOMPARE(GetUserProfileLogPath(), appData + u"\\Talvik\\Norvane\\"_s);
    QCOMPARE(GetSystemProfileLogPath().toLower(),
             (systemRoot + u"\\system32\\config\\systemprofile\\AppData\\Roaming\\Talvik\\Norvane\\"_s).toLower());
    QCOMPARE(GetComputerNetName(), qEnvironmentVariable("COMPUTERNAME"));
    QVERIFY(!GetComputerNetName().isEmpty());
}

QTEST_GUILESS_MAIN(TestWindows)
#include "tst_windows.moc"
