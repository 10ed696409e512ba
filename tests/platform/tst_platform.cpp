/*
 * Qt Test cases for the platform helpers: percent-decoding of link text, choosing the file to open
 * from the command line, the recent-files list, finding and classifying log files across four
 * folders, deployment settings, and registering the custom URL scheme through freedesktop desktop
 * entries and mimeapps.list. Tests that touch the file system point the XDG variables and the
 * program's own environment variables into a QTemporaryDir, so only that folder is read or
 * written. They unset those variables afterwards, because the process environment outlives each
 * test function. Data-driven cases pair a _data function that fills rows with a body that reads
 * them through QFETCH.
 */
#include "XrCommandLine.h"
#include "XrLogFolders.h"
#include "XrUrlScheme.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Each private slot is run by QtTest as a test function; a slot named X_data supplies the rows for
// X.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void urlDecode_data();
    void urlDecode();
    void fileFromCommandLine_data();
    void fileFromCommandLine();
    void recentFiles();
    void discoveryAndDrawingDecisions();
    void defaultMainLogPrefersLaterFolders();
    void deploymentFromSettingsAndEnvironment();
    void urlSchemeRegistrationOnce();
    void urlSchemeInstalledEntry_data();
    void urlSchemeInstalledEntry();

private:
    // Creates an empty file and any missing parent folders; on failure QVERIFY records it and
    // returns from this helper only, so the calling test goes on.
    void Touch(const QString &APath)
    {
        // The parent folders are made first because QFile cannot create a file inside a folder
        // that does not exist yet.
        QDir().mkpath(QFileInfo(APath).absolutePath());
        QFile file(APath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
};

void TestPlatform::urlDecode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("C:/logs/a.log") << QStringLiteral("C:/logs/a.log");
    QTest::newRow("blank") << QStringLiteral("a%20b") << QStringLiteral("a b");
    // A plus sign is not turned into a blank, unlike form encoding.
    QTest::newRow("plus stays") << QStringLiteral("a+b") << QStringLiteral("a+b");
    QTest::newRow("either case") << QStringLiteral("%4a%4A") << QStringLiteral("JJ");
    // The escape for byte zero yields no character at all rather than a NUL.
    QTest::newRow("zero vanishes") << QStringLiteral("a%00b") << QStringLiteral("ab");
    // An escape whose two characters are not both hex digits drops the percent sign and those two
    // characters.
    QTest::newRow("invalid vanishes with two chars") << QStringLiteral("a%G1b") << QStringLiteral("ab");
    // A sign character is not taken as part of a hex number, so "%+1" counts as invalid and all
    // three characters go.
    QTest::newRow("sign is invalid") << QStringLiteral("a%+1b") << QStringLiteral("ab");
    QTest::newRow("percent last") << QStringLiteral("ab%") << QStringLiteral("ab");
    // A percent sign followed by a single hex digit at the end decodes that digit alone, giving
    // the character with code 4.
    QTest::newRow("one digit at the end") << QStringLiteral("ab%4") << (QStringLiteral("ab") + QChar(4));
    // A byte that does not start valid UTF-8 becomes the Latin-1 character of the same value.
    QTest::newRow("one escape one character") << QStringLiteral("%E9") << QString(QChar(0xE9));
    // What xdg-open and browsers write for a Cyrillic path: UTF-8 bytes, escaped one by one.
    QTest::newRow("utf-8 run") << QStringLiteral("%D0%AF") << QStringLiteral("Я");
    QTest::newRow("utf-8 path") << QStringLiteral("/logs/x_%D0%9F%D0%B5%D1%80%D0%B5%D0%B4%D0%B0%D1%87%D0%B0_%D0%B4.log")
                                << QStringLiteral("/logs/x_Передача_д.log");
    // E9 followed by 41 is not a valid UTF-8 sequence, so each byte becomes its own character.
    QTest::newRow("not utf-8: byte by byte") << QStringLiteral("%E9%41") << QString(QChar(0xE9)) + u'A';
    QTest::newRow("lone lead byte") << QStringLiteral("a%D0b") << QStringLiteral("a") + QChar(0xD0) + u'b';
    // A decoder's habit of dropping a byte-order mark at the start must not eat one here.
    QTest::newRow("byte-order mark kept") << QStringLiteral("%EF%BB%BFa") << QString(QChar(0xFEFF)) + u'a';
    // The invalid escape in the middle splits D0 from AF, so the two never join into one UTF-8
    // character and each maps to Latin-1.
    QTest::newRow("invalid escape ends a run") << QStringLiteral("%D0%G1%AF") << QString(QChar(0xD0)) + QChar(0xAF);
    // A blank after the percent sign is invalid too, so "% 1" is dropped and only "x" remains.
    QTest::newRow("blank after percent") << QStringLiteral("% 1x") << QStringLiteral("x");
}

void TestPlatform::urlDecode()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(URLDecode(input), expected);
}

void TestPlatform::fileFromCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    // No arguments give an empty path.
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("path") << QStringList{QStringLiteral("/var/log/a.log")} << QStringLiteral("/var/log/a.log");
    QTest::newRow("long prefix") << QStringList{QStringLiteral("deravizirud://C:/logs/a.log")}
                                 << QStringLiteral("C:/logs/a.log");
    QTest::newRow("short prefix") << QStringList{QStringLiteral("deravizirud:C:\\logs\\a.log")}
                                  << QStringLiteral("C:\\logs\\a.log");
    // Only the two slashes of the prefix are removed, so a third slash stays at the front of the
    // path.
    QTest::newRow("three slashes keep one") << QStringList{QStringLiteral("deravizirud:///C:/a.log")}
                                            << QStringLiteral("/C:/a.log");
    // After the prefix is stripped, the rest is percent-decoded.
    QTest::newRow("unix path link") << QStringList{QStringLiteral("deravizirud:///tmp/a%20b.log")}
                                    << QStringLiteral("/tmp/a b.log");
    // The prefix is matched case-sensitively, so an upper-case one is not removed.
    QTest::newRow("upper case prefix stays") << QStringList{QStringLiteral("DERAVIZIRUD://x.log")}
                                             << QStringLiteral("DERAVIZIRUD://x.log");
    // Decoding runs before the prefix is checked: "%3A" becomes ":" and the prefix is then
    // removed.
    QTest::newRow("escaped prefix removed") << QStringList{QStringLiteral("deravizirud%3A//x.log")}
                                            << QStringLiteral("x.log");
    // The long prefix and then the short one are both stripped.
    QTest::newRow("both prefixes") << QStringList{QStringLiteral("deravizirud://deravizirud:x.log")}
                                   << QStringLiteral("x.log");
    // Only the first argument is used.
    QTest::newRow("further arguments ignored")
        << QStringList{QStringLiteral("a.log"), QStringLiteral("b.log")} << QStringLiteral("a.log");
}

void TestPlatform::fileFromCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(FileFromCommandLine(arguments), expected);
}

void TestPlatform::recentFiles()
{
    QStringList list;
    // An empty path is never added.
    AddRecentPath(list, QString());
    QVERIFY(list.isEmpty());
    // Each new path goes to the front, so after this loop the list runs from f19 down to f0.
    for (int i = 0; i < 20; ++i)
        AddRecentPath(list, QStringLiteral("/logs/f%1.log").arg(i));
    QCOMPARE(list.size(), 20);
    QCOMPARE(list.first(), QStringLiteral("/logs/f19.log"));
    // Paths are compared without regard to letter case, and the stored spelling is kept: the front
    // becomes "/logs/f5.log", not the upper-case form.
    AddRecentPath(list, QStringLiteral("/LOGS/F5.LOG")); // same path, other case: moves up
    QCOMPARE(list.size(), 20);
    QCOMPARE(list.first(), QStringLiteral("/logs/f5.log"));
    // The list holds at most 20 paths. After f5 moved up, f0 is last; adding a 21st path drops it
    // and leaves f1 last.
    AddRecentPath(list, QStringLiteral("/logs/new.log")); // the 21st drops the oldest
    QCOMPARE(list.size(), 20);
    QCOMPARE(list.first(), QStringLiteral("/logs/new.log"));
    QVERIFY(!list.contains(QStringLiteral("/logs/f0.log")));
    QCOMPARE(list.last(), QStringLiteral("/logs/f1.log"));
}

void TestPlatform::discoveryAndDrawingDecisions()
{
#ifdef Q_OS_WIN
    QSKIP("the user's and the system's folders are the shell's on Windows (tst_windows checks them)");
#endif
    QTemporaryDir root;
    // The folder paths end in a slash, so file names are appended without a separator.
    const QString share0 = root.filePath(QStringLiteral("logsrv/LOG/"));
    const QString share1 = root.filePath(QStringLiteral("appsrv/AppSrvLogs/"));
    const QString config = root.filePath(QStringLiteral("config"));
    const QString system = root.filePath(QStringLiteral("systemprofile/Talvik/Norvane/"));
    // Folder 2 is built from XDG_CONFIG_HOME; folders 0, 1 and 3 come from the three DERAVIZIRUD
    // variables.
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    qputenv("DERAVIZIRUD_LOG_SHARE", share0.toLocal8Bit());
    qputenv("DERAVIZIRUD_APPSRV_SHARE", share1.toLocal8Bit());
    qputenv("DERAVIZIRUD_SYSTEM_PROFILE", system.toLocal8Bit());
    const TXrLogFolders folders = FillLogFolders();
    QCOMPARE(folders[2], config + QStringLiteral("/Talvik/Norvane/"));
    QCOMPARE(folders[3], system);

    Touch(folders[2] + QStringLiteral("PC1.norvane.xrwren.log"));
    Touch(share0 + QStringLiteral("PC1_x.norvane.xrheron.log.1"));
    // This file must not be found, because its name does not start with the computer name "PC1".
    Touch(share0 + QStringLiteral("PC2.norvane.xrwren.log")); // another computer's log
    Touch(system + QStringLiteral("PC1_tool.log"));
    Touch(share1 + QStringLiteral("pc1_xrmarlin.log"));       // the mask ignores letter case

    // Entries come out in folder order 0 to 3, and each records the index of the folder it was
    // found in.
    const QList<TXrLogEntry> entries = ExploreAvialableLogFiles(folders, QStringLiteral("PC1"));
    QCOMPARE(entries, (QList<TXrLogEntry>{{QStringLiteral("PC1_x.norvane.xrheron.log.1"), 0},
                                          {QStringLiteral("pc1_xrmarlin.log"), 1},
                                          {QStringLiteral("PC1.norvane.xrwren.log"), 2},
                                          {QStringLiteral("PC1_tool.log"), 3}}));

    struct Expected {
        bool Main, Known, Postfixed;
        QString Suffix;
    };
    // One row per entry above, in the same order: whether it counts as the main log, as a known
    // log, as a postfixed log, and the label for its folder.
    const QList<Expected> expected = {
        {false, true, true, QStringLiteral("LOG")}, // a local share folder: its own name
        {false, true, false, QStringLiteral("AppSrvLogs")},
        {true, false, false, QStringLiteral("userprofile")},
        {false, false, false, QStringLiteral("systemprofile")},
    };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QCOMPARE(IsMainLogFile(entries[i].Name), expected[i].Main);
        QCOMPARE(IsKnownLogFile(entries[i].Name), expected[i].Known);
        QCOMPARE(IsPostfixedLog(entries[i].Name), expected[i].Postfixed);
        // The entry's folder number is converted to std::size_t to index the folders.
        QCOMPARE(GetShortDirectoryName(folders[std::size_t(entries[i].Folder)]), expected[i].Suffix);
    }
    QVERIFY(IsPostfixedLog(QStringLiteral("--- Особый ---")));
    // For a network path in either slash style the server name is returned, not the share name.
    QCOMPARE(GetShortDirectoryName(QStringLiteral("\\\\logsrv\\LOG\\")), QStringLiteral("logsrv"));
    QCOMPARE(GetShortDirectoryName(QStringLiteral("//appsrv/AppSrvLogs/")), QStringLiteral("appsrv"));
    // A drive root gives the drive itself.
    QCOMPARE(GetShortDirectoryName(QStringLiteral("D:\\logs\\")), QStringLiteral("D:"));

    // A missing folder adds nothing.
    QVERIFY(ExploreLogFolder(root.filePath(QStringLiteral("nowhere")), 0, QStringLiteral("PC1")).isEmpty());
    // XDG_CONFIG_HOME is set again by later tests, so only the program's own variables are cleared
    // here.
    qunsetenv("DERAVIZIRUD_LOG_SHARE");
    qunsetenv("DERAVIZIRUD_APPSRV_SHARE");
    qunsetenv("DERAVIZIRUD_SYSTEM_PROFILE");
}

void TestPlatform::defaultMainLogPrefersLaterFolders()
{
    QTemporaryDir root;
    // Folder 1 is left empty; these paths have no trailing slash, so the test appends one itself.
    TXrLogFolders folders = {root.filePath(QStringLiteral("s0")), QString(), root.filePath(QStringLiteral("user")),
                             root.filePath(QStringLiteral("system"))};
    // With no log present yet, the result is empty.
    QCOMPARE(DefaultMainLogFile(folders, QStringLiteral("PC1")), QString());
    Touch(folders[0] + QStringLiteral("/PC1.norvane.xrwren.log"));
    // With the main log in folders 0 and 2, the one in the higher-numbered folder is returned.
    Touch(folders[2] + QStringLiteral("/PC1.norvane.xrwren.log"));
    // (Windows joins the folder and the name with a backslash.)
    QCOMPARE(QDir::fromNativeSeparators(DefaultMainLogFile(folders, QStringLiteral("PC1"))),
             folders[2] + QStringLiteral("/PC1.norvane.xrwren.log"));
    // A copy in folder 3 then wins over folder 2.
    Touch(folders[3] + QStringLiteral("/PC1.norvane.xrwren.log"));
    QCOMPARE(QDir::fromNativeSeparators(DefaultMainLogFile(folders, QStringLiteral("PC1"))),
             folders[3] + QStringLiteral("/PC1.norvane.xrwren.log"));
}

void TestPlatform::deploymentFromSettingsAndEnvironment()
{
    QTemporaryDir root;
    const QString ini = root.filePath(QStringLiteral("DeRavIzirud.ini"));
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Deployment/LogShare"), QStringLiteral("//logsrv/LOG"));
        settings.setValue(QStringLiteral("Deployment/SystemProfileFolder"), QStringLiteral("/srv/norvane"));
    }
    // Points TXrDeployment::Current at the temporary ini file.
    TXrDeployment::SetSettingsFile(ini);
    TXrDeployment d = TXrDeployment::Current();
    QCOMPARE(d.LogShare, QStringLiteral("//logsrv/LOG"));
    QCOMPARE(d.SystemProfileFolder, QStringLiteral("/srv/norvane"));
    // The environment variable takes precedence over the value in the ini file.
    qputenv("DERAVIZIRUD_LOG_SHARE", "/mnt/other");
    d = TXrDeployment::Current();
    QCOMPARE(d.LogShare, QStringLiteral("/mnt/other"));
    qunsetenv("DERAVIZIRUD_LOG_SHARE");
    // Resets the settings file so later code does not read the temporary one after it is deleted.
    TXrDeployment::SetSettingsFile(QString());
}

void TestPlatform::urlSchemeRegistrationOnce()
{
#ifdef Q_OS_WIN
    QSKIP("the registry is not touched by tests");
#else
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
    // No entry installed with the program (the machine's own folders are not looked at).
    qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("system")).toLocal8Bit());
    {
        QDir().mkpath(root.filePath(QStringLiteral("config")));
        QFile mimeApps(root.filePath(QStringLiteral("config/mimeapps.list")));
        QVERIFY(mimeApps.open(QIODevice::WriteOnly));
        // The existing file has two groups and a blank line between them, so the test can check
        // that registration edits only the right group.
        mimeApps.write("[Default Applications]\ntext/plain=editor.desktop\n\n[Added Associations]\nx=y.desktop\n");
    }
    // A blank and double quotes in the program path test how the Exec line is quoted.
    const QString exe = QStringLiteral("/opt/my \"viewer\"/deravizirud");
    QVERIFY(RegisterCustomURLProtocol(exe));
    QFile desktop(root.filePath(QStringLiteral("data/applications/deravizirud.desktop")));
    QVERIFY(desktop.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(desktop.readAll());
    QVERIFY(entry.contains(u"MimeType=x-scheme-handler/deravizirud;"));
    // The path is wrapped in double quotes with each inner quote escaped by a backslash, and the
    // desktop file's string escaping then doubles that backslash; %u passes the link as one
    // argument.
    QVERIFY2(entry.contains(QStringLiteral("Exec=\"/opt/my \\\\\"viewer\\\\\"/deravizirud\" %u")), qPrintable(entry));
    QFile mimeApps(root.filePath(QStringLiteral("config/mimeapps.list")));
    QVERIFY(mimeApps.open(QIODevice::ReadOnly));
    const QString apps = QString::fromUtf8(mimeApps.readAll());
    // The handler line is added at the end of the [Default Applications] group, before its blank
    // line, and every other line stays as it was.
    QCOMPARE(apps, QStringLiteral("[Default Applications]\ntext/plain=editor.desktop\n"
                                  "x-scheme-handler/deravizirud=deravizirud.desktop\n\n"
                                  "[Added Associations]\nx=y.desktop\n"));
    QVERIFY(!RegisterCustomURLProtocol(QStringLiteral("/elsewhere/deravizirud"))); // left alone
    // The file is closed and reopened so it is read again from the start.
    desktop.close();
    QVERIFY(desktop.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(desktop.readAll()), entry);

    // An unwritable place: nothing is registered and nothing is thrown.
    qputenv("XDG_DATA_HOME", "/proc/no-such-place");
    QVERIFY(!RegisterCustomURLProtocol(exe));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_DIRS");
#endif
}

void TestPlatform::urlSchemeInstalledEntry_data()
{
    // XDG_DATA_DIRS with "@" for the test's folder; the desktop entry placed in one folder.
    QTest::addColumn<QString>("dataDirs");
    QTest::addColumn<QString>("entryPath");
    QTest::addColumn<bool>("registers");
    QTest::newRow("installed in the only data folder")
        << u"@/usr/share"_s << u"usr/share/applications/deravizirud.desktop"_s << false;
    // Empty items and a trailing slash in the list still find the entry in the later folder.
    QTest::newRow("installed in a later data folder, empty entries and a trailing slash")
        << u":@/usr/local/share::@/usr/share/:"_s << u"usr/share/applications/deravizirud.desktop"_s << false;
    QTest::newRow("another program's entry")
        << u"@/usr/share"_s << u"usr/share/applications/other.desktop"_s << true;
    QTest::newRow("entry in a folder that is not a data folder")
        << u"@/usr/share"_s << u"opt/share/applications/deravizirud.desktop"_s << true;
    // A relative item is skipped even though the current folder holds the entry it would name.
    QTest::newRow("a relative data folder is ignored")
        << u"usr/share"_s << u"usr/share/applications/deravizirud.desktop"_s << true;
}

// A desktop entry installed with the program is the scheme's registration: a start then
// writes neither an entry of its own nor a default handler.
void TestPlatform::urlSchemeInstalledEntry()
{
#ifdef Q_OS_WIN
    QSKIP("desktop entries are not used on Windows");
#else
    QFETCH(QString, dataDirs);
    QFETCH(QString, entryPath);
    QFETCH(bool, registers);
    QTemporaryDir root;
    const QString previous = QDir::currentPath();
    // Makes the test folder the current one, so a relative data folder would resolve to the
    // created entry.
    QVERIFY(QDir::setCurrent(root.path())); // where a relative folder would be found
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("home/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("home/config")).toLocal8Bit());
    // Every "@" is replaced by the absolute path of the test folder.
    qputenv("XDG_DATA_DIRS", QString(dataDirs).replace(u'@', root.path()).toLocal8Bit());
    Touch(root.filePath(entryPath));
    const bool registered = RegisterCustomURLProtocol(QStringLiteral("/opt/deravizirud/deravizirud"));
    const bool ownEntry = QFileInfo::exists(root.filePath(QStringLiteral("home/data/applications/deravizirud.desktop")));
    const bool mimeApps = QFileInfo::exists(root.filePath(QStringLiteral("home/config/mimeapps.list")));
    // The working folder and environment are restored before comparing, because a failing QCOMPARE
    // returns from the test and would skip this cleanup.
    QDir::setCurrent(previous);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_DIRS");
    // When registration happens, it must also write its own desktop entry and a mimeapps.list;
    // when an installed entry is found, none of the three happens.
    QCOMPARE(registered, registers);
    QCOMPARE(ownEntry, registers);
    QCOMPARE(mimeApps, registers);
#endif
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
