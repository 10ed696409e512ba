// The window's shell on the offscreen platform: the ini file, the logs found on this
// computer and how the list draws them, the path box with its recent files and open dialog,
// the command line, and the settings kept between two windows (two runs).

#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrGridFilterUi.h"
#include "XrAppLogModel.h"
#include "XrGridModel.h"
#include "XrGridView.h"
#include "XrIniFile.h"
#include "XrLogDiscovery.h"
#include "XrLogFolders.h"
#include "XrMyLogsComboBox.h"
#include "XrReadStringsFromEndThread.h"
#include "XrReplLogColumns.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <condition_variable>
#include <mutex>

namespace {
// The bound for WaitForDiscovery and for each QTRY_..._WITH_TIMEOUT wait in the file; the
// window-exposed and window-active waits keep QtTest's own default.
constexpr int Patience = 20000; // ms: a liveness bound, not a speed requirement
// The section that holds every window key the tests read back, and the header that the ini text
// built in the tests starts with.
const QString Section = QStringLiteral("DeRavIzirudMainForm");

// Creates any missing parent folders, then writes the text over whatever was there. The default is
// one CRLF-ended line. QVERIFY inside a void helper returns only from the helper, so a failed open
// marks the test failed while the caller goes on.
void Touch(const QString &APath, const QByteArray &AText = "A\r\n")
{
    // The share, profile and config folders exist only inside the temporary folder, so they are
    // made here on first use.
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(AText);
}

QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    // A missing or unreadable file gives an empty array, so a comparison with expected text fails
    // in the caller rather than here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The path of the application log the window loaded last (its growth monitor watches it).
QString LoadedLog(const TDeRavIzirudMainForm &AForm)
{
    // With no monitor the result is an empty string, which is what the tests compare against once
    // a window has loaded nothing or has stopped its readers.
    return AForm.LogMonitor() ? AForm.LogMonitor()->FileName() : QString();
}

QStringList RecentFiles(const TDeRavIzirudMainForm &AForm)
{
    // The path box's drop-down items, top first, are the recent-file list the tests check.
    QStringList list;
    for (int i = 0; i < AForm.FileNameEdit->count(); ++i)
        list << AForm.FileNameEdit->itemText(i);
    return list;
}

int Column(const TXrGridView &AView, const QString &AName)
{
    // A linear search of the view's column descriptions by name; -1 when no column has that name.
    // The replication grid's columns are reached only this way.
    for (int i = 0; i < int(AView.Columns().size()); ++i)
        if (AView.Columns()[std::size_t(i)].Name == AName)
            return i;
    return -1;
}

// Every logical column at exactly one position.
bool IsPermutation(const QHeaderView &AHeader)
{
    // Marks each logical index as it is met by visual position. An index out of range, or one met
    // twice, ends the check. Example: with three sections at logical 2, 0, 2, the third position
    // finds seen[2] already true and returns false.
    QList<bool> seen(AHeader.count(), false);
    for (int position = 0; position < AHeader.count(); ++position) {
        const int logical = AHeader.logicalIndex(position);
        if (logical < 0 || logical >= AHeader.count() || seen[logical])
            return false;
        seen[logical] = true;
    }
    return true;
}

void SetSecondPane(QSplitter &ASplitter, int ASize)
{
    // Keeps the total of the first two panes and gives the second exactly ASize. Example: sizes
    // {600, 200} and ASize 150 give {650, 150}. It needs at least two panes.
    const QList<int> sizes = ASplitter.sizes();
    ASplitter.setSizes({sizes[0] + sizes[1] - ASize, ASize});
}

bool WaitForDiscovery(const TDeRavIzirudMainForm &AForm)
{
    // Pumps events in 50 ms slices so the discovery's queued results reach the window. The final
    // state is returned so the caller's QVERIFY fails, rather than hangs, when the deadline
    // passes.
    QDeadlineTimer deadline(Patience);
    while (!AForm.LogDiscovery()->IsFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return AForm.LogDiscovery()->IsFinished();
}

// A listing of a folder that waits until the test lets it go, like a share that does not answer.
struct TBlockedListing {
    // Free is read and written only under Mutex, so a Release that comes before Wait is not lost.
    std::mutex Mutex;
    std::condition_variable Released;
    bool Free = false;
    void Release()
    {
        // The flag is set under the lock before notify_all, so a waiter cannot check the flag,
        // miss the wake-up and sleep on.
        std::lock_guard lock(Mutex);
        Free = true;
        Released.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(Mutex);
        // The predicate returns at once if Release already ran, and it absorbs spurious wake-ups.
        Released.wait(lock, [this] { return Free; });
    }
};
} // namespace

// Lets QCOMPARE print both looks when they differ. The colour's value indexes the name array, so
// the array must follow the enumeration's order.
char *toString(const TXrLogEntryLook &ALook)
{
    static const char *const Colours[] = {"highlight", "window text", "silver"};
    return QTest::toString(QStringLiteral("{%1, %2, \"%3\"}")
                               .arg(ALook.Bold ? u"bold"_qs : u"regular"_qs, QString::fromLatin1(Colours[ALook.Colour]),
                                    ALook.Text));
}

// The settings tests. Each row gets its own temporary folder and environment from init, and each
// window under test is built inside a block, so its closing and saving happen before the file is
// checked.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so nothing a row writes or sets in the
    // environment reaches the next.
    void init();
    void cleanup();

    void iniValues_data();
    void iniValues();
    void iniKeepsOtherSectionsAndWritesWhole();
    void deploymentSectionAsWritten();

    void discoveryListsAndDrawsEntries();
    void unansweredShareNeverBlocks();
    void myLogsChoice_data();
    void myLogsChoice();

    void recentFilesRule();
    void fileNameEditConfirms_data();
    void fileNameEditConfirms();
    void openDialog_data();
    void openDialog();

    void commandLine_data();
    void commandLine();
    void urlSchemeRegisteredAtStart();

    void roundTripAcrossTwoWindows();
    void columnOrderClampedAndComplete_data();
    void columnOrderClampedAndComplete();
    void defaultMainLog_data();
    void defaultMainLog();
    void placementNotApplied_data();
    void placementNotApplied();
    void storedSizesFit_data();
    void storedSizesFit();
    void damagedIniNeverStopsTheWindow_data();
    void damagedIniNeverStopsTheWindow();
    void filterKeptAcrossRuns_data();
    void filterKeptAcrossRuns();
    void unreadableStoredFilterIgnored_data();
    void unreadableStoredFilterIgnored();

private:
    // Every path the tests use lies inside the row's temporary folder.
    QString Path(const QString &AName) const { return FDir->filePath(AName); }
    // The file the tests expect the window to read at start and to write when it goes. It lies
    // under the folder that XDG_CONFIG_HOME points at.
    QString IniPath() const { return Path(QStringLiteral("config/DeRavIzirud.ini")); }
    void WriteIni(const QByteArray &AText) { Touch(IniPath(), AText); }
    // The share paths end in a slash, so file names are appended directly. They reach the window
    // through the environment set in init.
    QString Share0() const { return Path(QStringLiteral("logsrv/LOG/")); }
    QString Share1() const { return Path(QStringLiteral("appsrv/AppSrvLogs/")); }
    QString UserFolder() const { return Path(QStringLiteral("config/Talvik/Norvane/")); }
    QString SystemFolder() const { return Path(QStringLiteral("systemprofile/Talvik/Norvane/")); }

    // The window as built, shown with no settings file.
    struct TDesign {
        // Size and position of the window as built, before any stored placement could change them;
        // the placement and damaged-file rows compare against these.
        QSize Size;
        QPoint Pos;
        int StackWidth = 0;
        int DateWidth = 0;
    } FDesign;
    // Builds and shows a window with no settings file and records its design values. The window is
    // destroyed inside the block, and the ini it left is removed, so the ini written next is the
    // only one the measured row's window sees.
    void MeasureDesign()
    {
        {
            TDeRavIzirudMainForm form;
            form.show();
            // Read after show, when the layout has given the panels and columns their sizes.
            FDesign = {form.size(), form.pos(), form.StackPanel()->width(), form.LogTableView->columnWidth(DateColumn)};
        }
        QVERIFY(QFile::remove(IniPath()));
    }

    // Held by pointer so each row gets a fresh folder; resetting it removes the folder with
    // everything the row wrote.
    std::unique_ptr<QTemporaryDir> FDir;
    // This computer's name; log files of this computer are named after it.
    QString FComputer;
};

void TestSettings::init()
{
    // A new folder for every row, so files and ini text from one row never reach another.
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // HOME and the XDG folders point into the temporary folder, so Qt's standard config and data
    // locations land there instead of the real profile.
    qputenv("HOME", Path(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", Path(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", Path(QStringLiteral("data")).toLocal8Bit());
    // Set again before every row, which undoes a test that unset them or pointed XDG_DATA_HOME
    // somewhere unwritable.
    qputenv("DERAVIZIRUD_LOG_SHARE", Share0().toLocal8Bit());
    qputenv("DERAVIZIRUD_APPSRV_SHARE", Share1().toLocal8Bit());
    qputenv("DERAVIZIRUD_SYSTEM_PROFILE", SystemFolder().toLocal8Bit());
    // With no name, the per-computer log names the tests build would mean nothing, so the row is
    // skipped.
    FComputer = GetComputerNetName();
    if (FComputer.isEmpty())
        QSKIP("this computer's name cannot be read");
}

void TestSettings::cleanup()
{
    // Runs after the row's windows are gone, so no reader holds a file in the folder being
    // removed.
    FDir.reset();
}

// The ini file ------------------------------------------------------------------------

void TestSettings::iniValues_data()
{
    // Each row parses the text and reads one key of Section three ways.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("string"); // what ReadString gives ("<none>": the default)
    QTest::addColumn<int>("integer");    // ReadInteger with default -7
    QTest::addColumn<int>("boolean");    // ReadBool: 0, 1, or 2 for the default

    // Most rows start from this header; rows that test section handling build their own text.
    const QByteArray head = "[DeRavIzirudMainForm]\n";
    QTest::newRow("path as written") << head + "Recent_0=C:\\logs\\a b.log\n" << u"Recent_0"_qs
                                     << u"C:\\logs\\a b.log"_qs << -7 << 2;
    // Blanks around the key and the value are trimmed, so the integer 42 and a non-zero boolean
    // come out of the same line.
    QTest::newRow("blanks around") << head + "  Width =  42  \r\n" << u"Width"_qs << u"42"_qs << 42 << 1;
    // Keys match without regard to letter case.
    QTest::newRow("key in other case") << head + "formversion=0\n" << u"FormVersion"_qs << u"0"_qs << 0 << 0;
    QTest::newRow("section in other case") << QByteArray("[deravizirudmainform]\nX=5\n") << u"X"_qs << u"5"_qs << 5 << 1;
    QTest::newRow("TRUE") << head + "V=TRUE\n" << u"V"_qs << u"TRUE"_qs << -7 << 1;
    QTest::newRow("yes") << head + "V=yes\n" << u"V"_qs << u"yes"_qs << -7 << 1;
    QTest::newRow("Y") << head + "V=Y\n" << u"V"_qs << u"Y"_qs << -7 << 1;
    QTest::newRow("false") << head + "V=false\n" << u"V"_qs << u"false"_qs << -7 << 0;
    QTest::newRow("No") << head + "V=No\n" << u"V"_qs << u"No"_qs << -7 << 0;
    QTest::newRow("n") << head + "V=n\n" << u"V"_qs << u"n"_qs << -7 << 0;
    QTest::newRow("zero") << head + "V=0\n" << u"V"_qs << u"0"_qs << 0 << 0;
    // Any non-zero integer reads as true.
    QTest::newRow("non-zero") << head + "V=-3\n" << u"V"_qs << u"-3"_qs << -3 << 1;
    // A word that is neither a boolean word nor a number gives the default for both the integer
    // and the boolean.
    QTest::newRow("unreadable") << head + "V=maybe\n" << u"V"_qs << u"maybe"_qs << -7 << 2;
    QTest::newRow("missing") << head << u"V"_qs << u"<none>"_qs << -7 << 2;
    // A key written twice keeps its last value.
    QTest::newRow("last repeat counts") << head + "V=1\nV=2\n" << u"V"_qs << u"2"_qs << 2 << 1;
    // A leading UTF-8 byte order mark is skipped and the rest is read as UTF-8.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + head + "Recent_0=/логи/а.log\n" << u"Recent_0"_qs
                                    << u"/логи/а.log"_qs << -7 << 2;
    // Only the first equals sign splits key from value, so Base64 padding stays in the value.
    QTest::newRow("equals in the value") << head + "Filter=QUJD==\n" << u"Filter"_qs << u"QUJD=="_qs << -7 << 2;
    QTest::newRow("comment") << head + "; V=1\n" << u"V"_qs << u"<none>"_qs << -7 << 2;
    // Lines with no equals sign and a header without its closing bracket are dropped, and parsing
    // goes on with the lines after them.
    QTest::newRow("garbage lines dropped") << head + "\x01\x02 no equals\n[broken\nV=9\n" << u"V"_qs << u"9"_qs << 9
                                           << 1;
    // A key before any header belongs to no section, so Section does not see it.
    QTest::newRow("key before any section") << QByteArray("V=1\n") + head << u"V"_qs << u"<none>"_qs << -7 << 2;
}

void TestSettings::iniValues()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, key);
    QFETCH(QString, string);
    QFETCH(int, integer);
    QFETCH(int, boolean);
    TXrIniFile ini;
    ini.Parse(text);
    QCOMPARE(ini.ReadString(Section, key, u"<none>"_qs), string);
    QCOMPARE(ini.ReadInteger(Section, key, -7), integer);
    // A value the boolean reader cannot use is checked with both defaults, so a result that merely
    // equals one default cannot pass.
    if (boolean == 2) {
        QCOMPARE(ini.ReadBool(Section, key, true), true);
        QCOMPARE(ini.ReadBool(Section, key, false), false);
    } else {
        // Otherwise the default passed is the opposite of the expected result. Example: expected 1
        // passes the default false and must get true back.
        QCOMPARE(ini.ReadBool(Section, key, boolean == 0), boolean == 1);
    }
}

void TestSettings::iniKeepsOtherSectionsAndWritesWhole()
{
    // Starts from a file with another section before the window's section and a key the writes
    // leave alone.
    WriteIni("[Deployment]\nLogShare=\\\\logsrv\\LOG\n\n[DeRavIzirudMainForm]\nRecent_7=/stale.log\nX=1\n");
    TXrIniFile ini(IniPath());
    // The new value lands on the existing line, which keeps its original spelling "X".
    ini.WriteString(Section, u"x"_qs, u"2"_qs); // the existing key, in another case
    // Booleans are written as TRUE or FALSE, as the expected text shows.
    ini.WriteBool(Section, u"Filtered"_qs, true);
    ini.WriteString(Section, u"NormPos"_qs, u"1,2,3,4"_qs);
    // A value with a line break is refused and writes nothing; Recent_0 is absent from the
    // expected text.
    QVERIFY(!ini.WriteString(Section, u"Recent_0"_qs, u"/a\nb.log"_qs)); // no line breaks in a line
    // A new section goes at the end, after a blank line.
    ini.WriteString(u"Other"_qs, u"K"_qs, u"v"_qs);
    QVERIFY(ini.Save());
    // Existing keys keep their place, new keys follow at the section's end, and a blank line
    // separates sections.
    QCOMPARE(ReadAll(IniPath()), QByteArray("[Deployment]\nLogShare=\\\\logsrv\\LOG\n\n"
                                            "[DeRavIzirudMainForm]\nRecent_7=/stale.log\nX=2\nFiltered=TRUE\n"
                                            "NormPos=1,2,3,4\n\n[Other]\nK=v\n"));
    // Written beside and renamed: nothing else is left in the folder.
    QCOMPARE(QDir(Path(u"config"_qs)).entryList(QDir::Files), QStringList{u"DeRavIzirud.ini"_qs});

    // A place that cannot hold the file: Save reports it, nothing is thrown.
    Touch(Path(u"plainfile"_qs));
    // A plain file stands where a folder is needed, so writing the file cannot succeed.
    TXrIniFile nowhere(Path(u"plainfile/DeRavIzirud.ini"_qs));
    nowhere.WriteInteger(Section, u"X"_qs, 1);
    QVERIFY(!nowhere.Save());
}

void TestSettings::deploymentSectionAsWritten()
{
    // A person writes the share as Windows names it; it is read without escapes, and the
    // window keeps the section when it saves.
    qunsetenv("DERAVIZIRUD_LOG_SHARE");
    // With both share variables gone, the shares come from the Deployment section of the ini.
    qunsetenv("DERAVIZIRUD_APPSRV_SHARE");
    // The first share uses backslashes as Windows writes it; the second uses forward slashes and
    // blanks around the equals sign.
    WriteIni("[Deployment]\nLogShare=\\\\logsrv\\LOG\nAppSrvLogsShare = //appsrv/AppSrvLogs\n");
    {
        TDeRavIzirudMainForm form;
        // The backslashes come through as written, none read as an escape.
        QCOMPARE(TXrDeployment::Current().LogShare, u"\\\\logsrv\\LOG"_qs);
        // A trailing slash is appended to each share folder.
        QCOMPARE(form.LogFolders()[0], u"\\\\logsrv\\LOG/"_qs);
        QCOMPARE(form.LogFolders()[1], u"//appsrv/AppSrvLogs/"_qs);
        // The short name the test expects for this folder is its host segment.
        QCOMPARE(GetShortDirectoryName(form.LogFolders()[1]), u"appsrv"_qs);
        // Closing makes the window save; the checks below read what it wrote.
        form.close();
    }
    const TXrIniFile ini(IniPath());
    QCOMPARE(ini.ReadString(u"Deployment"_qs, u"LogShare"_qs), u"\\\\logsrv\\LOG"_qs);
    // The window's save wrote its own section, with layout version 0, beside the Deployment
    // section it kept.
    QCOMPARE(ini.ReadInteger(Section, u"FormVersion"_qs, -1), 0);
    // TXrDeployment is reached through static calls rather than through the window, so its
    // settings file is cleared before the next row.
    TXrDeployment::SetSettingsFile(QString());
}

// Logs found on this computer --------------------------------------------------------------

void TestSettings::discoveryListsAndDrawsEntries()
{
    const QString pc = FComputer;
    // A second computer name that is sure to differ from this one, whatever this computer is
    // called.
    const QString other = pc.compare(u"PC2"_qs, Qt::CaseInsensitive) == 0 ? u"QX7"_qs : u"PC2"_qs;
    // One log for each of the four folders, plus two files that must not be listed.
    Touch(UserFolder() + pc + u".norvane.xrwren.log"_qs);
    Touch(Share0() + pc + u"_x.norvane.xrheron.log.1"_qs);
    Touch(Share0() + other + u".norvane.xrwren.log"_qs); // another computer's log
    Touch(SystemFolder() + pc + u"_tool.log"_qs);
    Touch(Share1() + pc.toLower() + u"_xrmarlin.log"_qs); // the mask ignores letter case
    Touch(Share1() + pc + u"_notes.txt"_qs);              // not a log

    TDeRavIzirudMainForm form;
    // Checks the list model's signals and indexes while discovery fills it; a broken rule fails
    // the test through QtTest.
    QAbstractItemModelTester tester(form.MyLogsComboBox->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(WaitForDiscovery(form));
    auto *delegate = qobject_cast<TXrMyLogsComboBoxDelegate *>(form.MyLogsComboBox->itemDelegate());
    QVERIFY(delegate);

    struct TExpected {
        QString Name;
        int Folder;
        TXrLogEntryLook Look;        // not focused
        TXrLogEntryLook::TColour Focused; // colour when focused
    };
    using L = TXrLogEntryLook;
    // The expected order is the fixed first entry, then by folder index 0 to 3. Each shown text
    // adds the folder's short label. Bold marks only the user-profile log. Highlight turns to
    // window text when focused, while silver stays silver.
    const QList<TExpected> expected = {
        {u"--- Особый ---"_qs, -1, {false, L::lcHighlight, u"--- Особый ---"_qs}, L::lcSilver},
        {pc + u"_x.norvane.xrheron.log.1"_qs, 0,
         {false, L::lcHighlight, pc + u"_x.norvane.xrheron.log.1 - LOG"_qs}, L::lcWindowText},
        {pc.toLower() + u"_xrmarlin.log"_qs, 1,
         {false, L::lcWindowText, pc.toLower() + u"_xrmarlin.log - AppSrvLogs"_qs}, L::lcWindowText},
        {pc + u".norvane.xrwren.log"_qs, 2,
         {true, L::lcWindowText, pc + u".norvane.xrwren.log - userprofile"_qs}, L::lcWindowText},
        {pc + u"_tool.log"_qs, 3, {false, L::lcSilver, pc + u"_tool.log - systemprofile"_qs}, L::lcSilver},
    };
    // Five entries: the other computer's log and the .txt file are left out.
    QCOMPARE(form.MyLogsComboBox->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QModelIndex index = form.MyLogsComboBox->model()->index(i, 0);
        QCOMPARE(form.MyLogsComboBox->itemText(i), expected[i].Name);
        QCOMPARE(form.MyLogsComboBox->EntryFolder(i), expected[i].Folder);
        // Looks are compared unfocused and focused; only the colour differs between the two.
        QCOMPARE(delegate->Look(index, false), expected[i].Look);
        TXrLogEntryLook focused = expected[i].Look;
        focused.Colour = expected[i].Focused;
        QCOMPARE(delegate->Look(index, true), focused);
    }

    // The drawing states that count as focused, and the colours.
    QStyleOptionViewItem option;
    // Enabled alone is not focused; selection, keyboard focus and mouse hover each count, checked
    // one at a time.
    option.state = QStyle::State_Enabled;
    QVERIFY(!TXrMyLogsComboBoxDelegate::IsFocused(option));
    for (QStyle::StateFlag state : {QStyle::State_Selected, QStyle::State_HasFocus, QStyle::State_MouseOver}) {
        option.state = QStyle::State_Enabled | state;
        QVERIFY(TXrMyLogsComboBoxDelegate::IsFocused(option));
    }
    const QPalette palette = form.palette();
    // Silver is a fixed colour, while the other two follow the window's palette, with window text
    // taken from the Text role.
    QCOMPARE(TXrMyLogsComboBoxDelegate::Colour(L::lcSilver, palette), QColor(192, 192, 192));
    QCOMPARE(TXrMyLogsComboBoxDelegate::Colour(L::lcHighlight, palette), palette.color(QPalette::Highlight));
    QCOMPARE(TXrMyLogsComboBoxDelegate::Colour(L::lcWindowText, palette), palette.color(QPalette::Text));

    // The list paints with the delegate (bold and coloured text) without trouble.
    form.MyLogsComboBox->showPopup();
    // A non-null grab means the popup's items were painted through the delegate.
    QVERIFY(form.MyLogsComboBox->view()->isVisible());
    QVERIFY(!form.MyLogsComboBox->view()->grab().isNull());
    form.MyLogsComboBox->hidePopup();
}

void TestSettings::unansweredShareNeverBlocks()
{
    // Share 0 does not answer until the test lets it go; share 1 and the local folders do.
    auto blocked = std::make_shared<TBlockedListing>();
    // Captured by shared pointer, so a listing thread still waiting keeps the object alive after
    // the test's blocks end. Folder 0 waits until released, and every folder answers with one
    // entry named after itself.
    const TXrLogDiscovery::TExplorer explorer = [blocked](const QString &AFolder, int AIndex, const QString &) {
        if (AIndex == 0)
            blocked->Wait();
        return QList<TXrLogEntry>{{AFolder + u"log"_qs, AIndex}};
    };
    const TXrLogFolders folders = {u"s0/"_qs, u"s1/"_qs, u"user/"_qs, u"system/"_qs};
    {
        // The third argument is the time limit that ends the wait for Finished below.
        TXrLogDiscovery discovery(nullptr, explorer, 200);
        QSignalSpy explored(&discovery, &TXrLogDiscovery::FolderExplored);
        QSignalSpy finished(&discovery, &TXrLogDiscovery::Finished);
        // Start returns the local folders' entries, indexes 2 and 3, at once; the shares are
        // listed apart and reported later.
        QCOMPARE(discovery.Start(folders, u"PC1"_qs),
                 (QList<TXrLogEntry>{{u"user/log"_qs, 2}, {u"system/log"_qs, 3}}));
        // Share 0 is still waiting, so the discovery cannot have finished.
        QVERIFY(!discovery.IsFinished());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Patience); // the time limit ends the wait
        QVERIFY(discovery.IsFinished());
        // Only share 1 reported, and by its index; share 0 was given up when the time limit ran
        // out.
        QCOMPARE(explored.size(), 1);
        QCOMPARE(explored[0][0].toInt(), 1);

        // A share that answers after the time limit is forgotten.
        blocked->Release();
        // The released thread must end before the counts are checked, and processEvents then
        // delivers any signal it queued; unchanged counts show the late answer was dropped.
        QTRY_COMPARE_WITH_TIMEOUT(TXrLogDiscovery::RunningThreads(), 0, Patience);
        QCoreApplication::processEvents();
        QCOMPARE(explored.size(), 1);
        QCOMPARE(finished.size(), 1);
    }

    // A discovery that goes while a share is still being listed: the late answer reaches nothing.
    auto blockedAgain = std::make_shared<TBlockedListing>();
    {
        // Both shares block here, so the discovery is destroyed while its listing threads still
        // wait.
        TXrLogDiscovery discovery(nullptr, [blockedAgain](const QString &, int AIndex, const QString &) {
            if (AIndex < TXrLogDiscovery::ShareCount)
                blockedAgain->Wait();
            return QList<TXrLogEntry>{{u"x.log"_qs, AIndex}};
        });
        discovery.Start(folders, u"PC1"_qs);
    }
    // Released only after the discovery is gone. The threads must then end without reaching the
    // destroyed object, which the thread count returning to zero shows.
    blockedAgain->Release();
    QTRY_COMPARE_WITH_TIMEOUT(TXrLogDiscovery::RunningThreads(), 0, Patience);
    QCoreApplication::processEvents();

    // No shares configured: finished at once, with the local entries.
    TXrLogDiscovery local(nullptr, explorer, 200);
    QSignalSpy finished(&local, &TXrLogDiscovery::Finished);
    // The entries come straight from Start and the discovery is finished already. Finished still
    // arrives, and is awaited rather than counted at once.
    QCOMPARE(local.Start({QString(), QString(), u"user/"_qs, QString()}, u"PC1"_qs).size(), 2);
    QVERIFY(local.IsFinished());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Patience);
}

void TestSettings::myLogsChoice_data()
{
    // A change loads through the index change itself; a close-up sets the index silently and loads
    // only when the drop-down closes.
    QTest::addColumn<bool>("closeUp"); // chosen by closing the drop-down, else by a change
    QTest::newRow("change") << false;
    QTest::newRow("close-up") << true;
}

void TestSettings::myLogsChoice()
{
    QFETCH(bool, closeUp);
    // One main log in the user profile and one tool log in the system profile, so the list holds
    // the fixed first entry, then main at 1, then tool at 2.
    const QString main = UserFolder() + FComputer + u".norvane.xrwren.log"_qs;
    const QString tool = SystemFolder() + FComputer + u"_tool.log"_qs;
    Touch(main);
    Touch(tool);
    TDeRavIzirudMainForm form;
    QVERIFY(WaitForDiscovery(form));
    QCOMPARE(form.MyLogsComboBox->count(), 3);
    // The fixed first entry is current at start, shown centred.
    QCOMPARE(form.MyLogsComboBox->TextAlignment(), Qt::Alignment(Qt::AlignCenter));

    auto choose = [&](int AIndex) {
        if (closeUp) {
            {
                // Signals are blocked so that setting the index alone loads nothing; only closing
                // the popup may.
                const QSignalBlocker blocker(form.MyLogsComboBox);
                form.MyLogsComboBox->setCurrentIndex(AIndex);
            }
            form.MyLogsComboBox->showPopup();
            form.MyLogsComboBox->hidePopup();
        } else {
            form.MyLogsComboBox->setCurrentIndex(AIndex);
        }
    };
    choose(2);
    QCOMPARE(form.FileNameEdit->currentText(), tool);
    QCOMPARE(LoadedLog(form), tool);
    QCOMPARE(RecentFiles(form), QStringList{tool});
    // A found file is shown left-aligned.
    QCOMPARE(form.MyLogsComboBox->TextAlignment(), Qt::Alignment(Qt::AlignLeft));

    // Closing the drop-down on a found entry loads it again, whatever the path box says now.
    form.FileNameEdit->setEditText(u"elsewhere.log"_qs);
    // Closing the popup reloads the current entry's path, which replaces the typed text.
    form.MyLogsComboBox->showPopup();
    form.MyLogsComboBox->hidePopup();
    QCOMPARE(form.FileNameEdit->currentText(), tool);

    // Entry 0 loads nothing and centres the text.
    choose(0);
    // Choosing the first entry changes neither the box nor the loaded log.
    QCOMPARE(form.FileNameEdit->currentText(), tool);
    QCOMPARE(LoadedLog(form), tool);
    QCOMPARE(form.MyLogsComboBox->TextAlignment(), Qt::Alignment(Qt::AlignCenter));

    choose(1);
    QCOMPARE(LoadedLog(form), main);
    // The newly loaded main log goes to the top of the recent list.
    QCOMPARE(RecentFiles(form), (QStringList{main, tool}));
}

// The path box ------------------------------------------------------------------------------

void TestSettings::recentFilesRule()
{
    // Loads by setting the box text and calling LoadFile, the same path a confirmed entry takes.
    TDeRavIzirudMainForm form;
    auto load = [&form](const QString &APath) {
        form.FileNameEdit->setEditText(APath);
        form.LoadFile();
    };
    QStringList expected;
    // Twenty distinct paths, each prepended, so the list runs newest first and is full.
    for (int i = 0; i < 20; ++i) {
        load(Path(u"f%1.log"_qs.arg(i)));
        expected.prepend(Path(u"f%1.log"_qs.arg(i)));
    }
    QCOMPARE(RecentFiles(form), expected);

    // The same path in other letters moves the listed entry to the top; the box keeps what
    // was given, which is the file loaded.
    const QString upper = Path(u"F5.LOG"_qs);
    load(upper);
    expected.move(expected.indexOf(Path(u"f5.log"_qs)), 0);
    QCOMPARE(RecentFiles(form), expected);
    QCOMPARE(form.FileNameEdit->currentText(), upper);
    QCOMPARE(LoadedLog(form), upper);

    // The first stays first; the 21st distinct path drops the oldest.
    load(Path(u"f5.log"_qs));
    QCOMPARE(RecentFiles(form), expected);
    // A 21st distinct path pushes the oldest off. Trace: after the move the list ends f4 ... f1,
    // f0, so adding new.log drops f0 and leaves f1 last.
    load(Path(u"new.log"_qs));
    QCOMPARE(RecentFiles(form).size(), 20);
    QCOMPARE(RecentFiles(form).first(), Path(u"new.log"_qs));
    QVERIFY(!RecentFiles(form).contains(Path(u"f0.log"_qs)));
    QCOMPARE(RecentFiles(form).last(), Path(u"f1.log"_qs));
}

void TestSettings::fileNameEditConfirms_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("loaded"); // the file loaded in the end
    // The last column says which file is loaded in the end; empty means none.
    QTest::newRow("Enter") << u"enter"_qs << u"typed"_qs;
    QTest::newRow("leaving after typing") << u"leave"_qs << u"typed"_qs;
    QTest::newRow("leaving without typing") << u"leave untouched"_qs << u"first"_qs;
    QTest::newRow("picking a recent entry") << u"pick"_qs << u"typed"_qs;
    QTest::newRow("closing after typing") << u"close"_qs << QString();
}

void TestSettings::fileNameEditConfirms()
{
    QFETCH(QString, how);
    QFETCH(QString, loaded);
    const QString first = Path(u"first.log"_qs);
    const QString typed = Path(u"typed.log"_qs);
    Touch(first);
    Touch(typed);
    // Loads typed, then first, so the recent list is first, typed and the loaded log is first.
    TDeRavIzirudMainForm form;
    form.show();
    form.activateWindow();
    // The window must be active for the focus moves below to send a focus-out to the line edit.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.FileNameEdit->setEditText(typed);
    form.LoadFile();
    form.FileNameEdit->setEditText(first);
    form.LoadFile();
    QCOMPARE(LoadedLog(form), first);

    QLineEdit *edit = form.FileNameEdit->lineEdit();
    edit->setFocus();
    if (how == u"enter") {
        edit->clear();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
    } else if (how == u"leave") {
        edit->clear();
        QTest::keyClicks(edit, typed);
        // Moving focus away confirms the typed path.
        form.LogTableView->setFocus();
    } else if (how == u"leave untouched") {
        // No new load: the same readers go on.
        QTRY_VERIFY_WITH_TIMEOUT(!form.LogParser(), Patience);
        // Waits until the parser is gone, then checks that leaving without typing keeps the same
        // monitor, so no load started.
        const auto *monitor = form.LogMonitor();
        form.LogTableView->setFocus();
        QCOMPARE(form.LogMonitor(), monitor);
    } else if (how == u"close") {
        // The window stops its readers and starts no new ones.
        edit->clear();
        QTest::keyClicks(edit, Path(u"other.log"_qs));
        // Closing with typed text loads nothing and stops the readers, so no log is loaded and the
        // recent list is unchanged.
        QVERIFY(form.close());
    } else {
        // typed is the second recent entry, at index 1.
        const int index = form.FileNameEdit->findText(typed);
        QCOMPARE(index, 1);
        form.FileNameEdit->setCurrentIndex(index);
        // activated is emitted by hand because setCurrentIndex alone does not emit it; only user
        // interaction does.
        emit form.FileNameEdit->activated(index);
    }
    // Every row expects some log loaded, except the close row, which expects none.
    QCOMPARE(LoadedLog(form), loaded.isEmpty() ? QString() : Path(loaded + u".log"_qs));
    // Only a load of typed moves it to the top; otherwise the order left by the setup stays.
    QCOMPARE(RecentFiles(form), loaded == u"typed" ? (QStringList{typed, first}) : (QStringList{first, typed}));
}

void TestSettings::openDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("chosen") << true;
    QTest::newRow("cancelled") << false;
}

void TestSettings::openDialog()
{
    QFETCH(bool, accept);
    // One file is loaded before the dialog opens; the other is picked in it.
    const QString current = Path(u"logs/current.log"_qs);
    const QString chosen = Path(u"logs/chosen.log"_qs);
    Touch(current);
    Touch(chosen);
    TDeRavIzirudMainForm form;
    form.FileNameEdit->setEditText(current);
    form.LoadFile();

    QStringList filters, initial;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    // The zero timer fires inside the modal dialog's own event loop, after the click below has
    // opened it. It records the dialog's settings, then accepts or cancels. If no dialog is up,
    // nothing is recorded and the comparisons fail.
    QTimer::singleShot(0, &form, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        filters = dialog->nameFilters();
        mode = dialog->fileMode();
        initial = dialog->selectedFiles();
        if (accept) {
            dialog->selectFile(chosen);
            static_cast<QDialog *>(dialog)->accept(); // as the dialog's Open button does
        } else {
            dialog->reject();
        }
    });
    // Returns only after the dialog closes, so everything the timer recorded is ready for the
    // checks.
    form.FileNameEditButton->click();
    QCOMPARE(filters, QStringList{u"*.log"_qs});
    QCOMPARE(mode, QFileDialog::ExistingFile);
    // The dialog opens with the loaded file selected.
    QCOMPARE(initial, QStringList{current});
    // Cancelling leaves both the box and the loaded log on the current file.
    QCOMPARE(form.FileNameEdit->currentText(), accept ? chosen : current);
    QCOMPARE(LoadedLog(form), accept ? chosen : current);
}

// Command line and links ---------------------------------------------------------------------

void TestSettings::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    // "<dir>" stands for the row's temporary folder and is replaced before use.
    QTest::addColumn<QString>("expected"); // "<restored>": the file the settings gave
    QTest::newRow("none") << QStringList() << u"<restored>"_qs;
    // An empty first argument is ignored, as if none were given.
    QTest::newRow("empty") << QStringList{QString()} << u"<restored>"_qs;
    QTest::newRow("path") << QStringList{u"<dir>/b.log"_qs} << u"<dir>/b.log"_qs;
    // The long prefix is removed and percent escapes are decoded, so %20 becomes a blank.
    QTest::newRow("long prefix, escapes") << QStringList{u"deravizirud://<dir>/a%20b.log"_qs} << u"<dir>/a b.log"_qs;
    QTest::newRow("short prefix") << QStringList{u"deravizirud:<dir>/b.log"_qs} << u"<dir>/b.log"_qs;
    // Only the lower-case prefix is recognised; an upper-case one stays part of the path.
    QTest::newRow("upper-case prefix stays") << QStringList{u"DERAVIZIRUD://x.log"_qs} << u"DERAVIZIRUD://x.log"_qs;
    QTest::newRow("only the first argument") << QStringList{u"<dir>/b.log"_qs, u"<dir>/c.log"_qs} << u"<dir>/b.log"_qs;
}

void TestSettings::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const QString dir = FDir->path();
    // The folder path is known only at run time, so placeholders are replaced here.
    for (QString &argument : arguments)
        argument.replace(u"<dir>"_qs, dir);
    expected.replace(u"<dir>"_qs, dir);
    const QString restored = Path(u"restored.log"_qs);
    Touch(restored);
    // The settings name a recent file, which is loaded when the command line gives nothing.
    WriteIni("[DeRavIzirudMainForm]\nRecent_0=" + restored.toUtf8() + "\n");

    TDeRavIzirudMainForm form(arguments);
    form.show();
    // The settings come first, then the command line, then the one load.
    const QString shown = expected == u"<restored>"_qs ? restored : expected;
    // The command-line path takes the box over the restored recent file.
    QCOMPARE(form.FileNameEdit->currentText(), shown);
    // A path from the command line goes to the top, above the restored entry.
    QCOMPARE(RecentFiles(form), shown == restored ? QStringList{restored} : (QStringList{shown, restored}));
}

void TestSettings::urlSchemeRegisteredAtStart()
{
    {
        // Building the window, without showing it, is expected to register the URL scheme under
        // the data and config folders set in init.
        TDeRavIzirudMainForm form;
    }
    const QByteArray entry = ReadAll(Path(u"data/applications/deravizirud.desktop"_qs));
    QVERIFY2(entry.contains("MimeType=x-scheme-handler/deravizirud;"), entry.constData());
    // The desktop entry runs this test program with the URL as its %u argument.
    QVERIFY2(entry.contains("Exec=" + QCoreApplication::applicationFilePath().toUtf8() + " %u\n"), entry.constData());
    QVERIFY(ReadAll(Path(u"config/mimeapps.list"_qs)).contains("x-scheme-handler/deravizirud=deravizirud.desktop"));

    // An unwritable place for it: the window comes up all the same.
    qputenv("XDG_DATA_HOME", "/proc/no-such-place");
    // The registration cannot be written under /proc, and the window must still come up; init
    // resets the variable for the next row.
    TDeRavIzirudMainForm form;
    form.show();
    QVERIFY(form.isVisible());
}

// Settings between runs ------------------------------------------------------------------------

void TestSettings::roundTripAcrossTwoWindows()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // The whole screen geometry is used, and the placement must lie inside it.
    const QRect available = screen->geometry();
    const QRect placement(available.left() + 3, available.top() + 7, 791, 583);
    QVERIFY(available.contains(placement));

    QStringList files;
    // files[0] is f9 and files[9] is f0. They are loaded from last to first, so the final recent
    // list matches files newest first.
    for (int i = 0; i < 10; ++i) {
        files.prepend(Path(u"run/f%1.log"_qs.arg(i)));
        Touch(files.first());
    }

    struct TState {
        QRect Geometry;
        int OriginalRecordHeight, StackWidth;
        QList<int> AppWidths, ReplWidths;
        QList<bool> AppHidden, ReplHidden;
        QList<int> Order;
    };
    // Records hidden state, width and visual position per logical column, so two windows can be
    // compared column by column.
    auto state = [](TDeRavIzirudMainForm &AForm) {
        TState s;
        s.Geometry = AForm.geometry();
        s.OriginalRecordHeight = AForm.OriginalRecordPanel()->height();
        s.StackWidth = AForm.StackPanel()->width();
        QHeaderView *app = AForm.LogTableView->horizontalHeader();
        for (int i = 0; i < app->count(); ++i) {
            s.AppHidden << app->isSectionHidden(i);
            s.AppWidths << app->sectionSize(i);
            s.Order << app->visualIndex(i);
        }
        QHeaderView *repl = AForm.ReplLogTableView->horizontalHeader();
        for (int i = 0; i < repl->count(); ++i) {
            s.ReplHidden << repl->isSectionHidden(i);
            s.ReplWidths << repl->sectionSize(i);
        }
        return s;
    };

    TState before;
    {
        TDeRavIzirudMainForm form;
        form.show();
        // Exposed first, so the geometry set next is the one the platform keeps.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setGeometry(placement);
        QTRY_COMPARE_WITH_TIMEOUT(form.geometry(), placement, Patience);
        // The horizontal splitter's second pane becomes the raw-record panel's height, and the
        // vertical splitter's becomes the stack panel's width, as the checks after loading show.
        SetSecondPane(*form.HorizontalSplitter, 150);
        SetSecondPane(*form.VerticalSplitter, 280);
        TXrGridView &app = *form.LogTableView;
        app.setColumnHidden(InfoColumn, true); // "Информация": kept
        app.setColumnHidden(TIDColumn, true);  // "ThreadID": not kept
        app.setColumnWidth(MessageColumn, 333);
        app.setColumnWidth(DateColumn, 71);
        app.setColumnWidth(UserColumn, 123);
        app.setColumnHidden(UserColumn, true); // hidden, with its width kept
        // Each column moves from its current visual position to the target, giving stored indexes
        // 2 and 4.
        app.horizontalHeader()->moveSection(app.horizontalHeader()->visualIndex(MessageColumn), 2);
        app.horizontalHeader()->moveSection(app.horizontalHeader()->visualIndex(CompIdColumn), 4);
        TXrGridView &repl = *form.ReplLogTableView;
        // Replication columns are reached by name.
        repl.setColumnWidth(Column(repl, u"replObjectTypeColumn"_qs), 111);
        repl.setColumnHidden(Column(repl, u"replErrorColumn"_qs), true);
        for (int i = files.size() - 1; i >= 0; --i) {
            form.FileNameEdit->setEditText(files[i]);
            form.LoadFile();
        }
        QCOMPARE(RecentFiles(form), files);
        before = state(form);
        QCOMPARE(before.OriginalRecordHeight, 150);
        QCOMPARE(before.StackWidth, 280);
        QVERIFY(form.close());
        // On disk once the close is accepted.
        QVERIFY(QFileInfo::exists(IniPath()));
    }

    // What a person finds in the file.
    const QByteArray text = ReadAll(IniPath());
    // The window's section comes first, starting with its layout version.
    QVERIFY2(text.startsWith("[DeRavIzirudMainForm]\nFormVersion=0\n"), text.constData());
    // Each line is matched with a newline on both sides, so a key is matched whole. NormPos stores
    // left, top, left plus width and top plus height. Example: a screen left of 0 gives left 3 and
    // right 3 + 791 = 794, one more than QRect::right().
    for (const QByteArray &line :
         {QByteArray("InfoColumn_Visible=FALSE"), QByteArray("MessageColumn_Width=333"),
          QByteArray("UserColumn_Visible=FALSE"), QByteArray("UserColumn_Width=123"),
          QByteArray("replObjectTypeColumn_Width=111"), QByteArray("replErrorColumn_Visible=FALSE"),
          QByteArray("OriginalRecordPanel_Height=150"), QByteArray("StackPanel_Width=280"),
          QByteArray("MessageColumn_Index=2"), QByteArray("CompIdColumn_Index=4"), QByteArray("Flags=0"),
          QByteArray("MinMaxPos=-1,-1,-1,-1"), "Recent_0=" + files[0].toUtf8(), "Recent_9=" + files[9].toUtf8(),
          "NormPos=" + QStringLiteral("%1,%2,%3,%4")
                           .arg(placement.left())
                           .arg(placement.top())
                           .arg(placement.left() + placement.width())
                           .arg(placement.top() + placement.height())
                           .toUtf8(),
          "PixelsPerInch=" + QByteArray::number(qRound(screen->logicalDotsPerInch())), QByteArray("Filtered=FALSE")})
        QVERIFY2(text.contains("\n" + line + "\n"), line.constData());
    // No filter was set: it is written all the same, without conditions.
    {
        // The Filter key is present with no filter set, and its Base64 holds criteria with no
        // conditions.
        TXrFilterCriteria none;
        QVERIFY(none.Deserialize(QByteArray::fromBase64(TXrIniFile(IniPath()).ReadString(Section, u"Filter"_qs).toLatin1())));
        QVERIFY(!none.HasConditions());
    }
    // ThreadID's visibility and width are not written, though its position is.
    QVERIFY(!text.contains("TIDColumn_Visible"));
    QVERIFY(!text.contains("TIDColumn_Width"));
    QVERIFY(text.contains("\nTIDColumn_Index="));
    // The stored properties in their list order, 48 of them.
    TXrIniFile ini(IniPath());
    // Keys come back in file order, so the list shows the order in which the properties were
    // written.
    QStringList properties;
    for (const QString &key : ini.Keys(Section))
        if (key.endsWith(u"_Visible") || key.endsWith(u"_Width") || key.endsWith(u"_Height"))
            properties << key;
    QCOMPARE(properties.size(), 48);
    QCOMPARE(properties.mid(0, 5), (QStringList{u"OriginalRecordPanel_Height"_qs, u"StackPanel_Width"_qs,
                                                u"CompIdColumn_Visible"_qs, u"CompIdColumn_Width"_qs,
                                                u"DateColumn_Visible"_qs}));
    // For this replication column the width is written before the visibility, the reverse of the
    // application columns' order.
    QCOMPARE(properties.mid(24, 2), (QStringList{u"replActionNumberColumn_Width"_qs, u"replActionNumberColumn_Visible"_qs}));
    QCOMPARE(properties.last(), u"replBulkColumn_Visible"_qs);

    // A later run finds it all again, except ThreadID's visibility.
    {
        // A second window on the same file stands for the next run.
        TDeRavIzirudMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const TState after = state(form);
        QCOMPARE(after.Geometry, before.Geometry);
        QCOMPARE(after.OriginalRecordHeight, before.OriginalRecordHeight);
        QCOMPARE(after.StackWidth, before.StackWidth);
        QCOMPARE(after.Order, before.Order);
        QCOMPARE(after.ReplWidths, before.ReplWidths);
        QCOMPARE(after.ReplHidden, before.ReplHidden);
        QList<bool> hidden = before.AppHidden;
        // ThreadID's hidden state is not stored, so the next run shows it again.
        hidden[TIDColumn] = false;
        QCOMPARE(after.AppHidden, hidden);
        QList<int> widths = before.AppWidths;
        // ThreadID's width is not stored either, so the new run's own width is taken for the
        // comparison.
        widths[TIDColumn] = after.AppWidths[TIDColumn];
        QCOMPARE(after.AppWidths, widths);
        // A column hidden when saved keeps its stored width when shown again.
        form.LogTableView->setColumnHidden(UserColumn, false);
        QCOMPARE(form.LogTableView->columnWidth(UserColumn), 123);
        QCOMPARE(RecentFiles(form), files);
        // The newest recent file is put in the box and loaded at start.
        QCOMPARE(form.FileNameEdit->currentText(), files[0]);
        QCOMPARE(LoadedLog(form), files[0]);
    }
}

void TestSettings::columnOrderClampedAndComplete_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("position");
    // A stored position past the end is clamped to the last position.
    QTest::newRow("beyond the end") << QByteArray("DateColumn_Index=99\n") << u"DateColumn"_qs << AppLogColumnCount - 1;
    QTest::newRow("negative") << QByteArray("MessageColumn_Index=-5\n") << u"MessageColumn"_qs << 0;
    // Two columns stored at one place: TimeColumn ends at 3, and DateColumn moves elsewhere.
    QTest::newRow("two at one place") << QByteArray("DateColumn_Index=3\nTimeColumn_Index=3\n") << u"TimeColumn"_qs
                                      << 3;
    // An unreadable value leaves the column at its design position, where the visual position
    // equals the logical index.
    QTest::newRow("unreadable") << QByteArray("DateColumn_Index=first\n") << u"DateColumn"_qs << int(DateColumn);
    // A column that cannot be moved ignores its stored position.
    QTest::newRow("not customisable") << QByteArray("StackColumn_Index=0\n") << u"StackColumn"_qs << int(StackColumn);
}

void TestSettings::columnOrderClampedAndComplete()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, column);
    QFETCH(int, position);
    WriteIni("[DeRavIzirudMainForm]\n" + keys);
    TDeRavIzirudMainForm form;
    form.show();
    const QHeaderView &header = *form.LogTableView->horizontalHeader();
    // Whatever the stored positions, each column ends at exactly one position.
    QVERIFY(IsPermutation(header));
    QCOMPARE(header.visualIndex(Column(*form.LogTableView, column)), position);
}

void TestSettings::defaultMainLog_data()
{
    // Each name in the list stands for a folder in the map below, where this computer's main log
    // is created.
    QTest::addColumn<QStringList>("folders"); // where a main runtime log of this computer lies
    QTest::addColumn<bool>("recent");         // whether there are recent files
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList() << false << QString();
    // A single log on share 0 is chosen when nothing better exists.
    QTest::newRow("share 0") << QStringList{u"share0"_qs} << false << u"share0"_qs;
    // When several folders hold the main log, the user profile wins over both shares.
    QTest::newRow("user profile over shares") << QStringList{u"share0"_qs, u"share1"_qs, u"user"_qs} << false
                                              << u"user"_qs;
    // The system profile wins over the user profile.
    QTest::newRow("system profile over user profile") << QStringList{u"user"_qs, u"system"_qs} << false
                                                      << u"system"_qs;
    // A stored recent file wins over every found main log.
    QTest::newRow("recent files win") << QStringList{u"user"_qs} << true << u"recent"_qs;
}

void TestSettings::defaultMainLog()
{
    QFETCH(QStringList, folders);
    QFETCH(bool, recent);
    QFETCH(QString, expected);
    const QMap<QString, QString> folder = {{u"share0"_qs, Share0()},
                                           {u"share1"_qs, Share1()},
                                           {u"user"_qs, UserFolder()},
                                           {u"system"_qs, SystemFolder()}};
    const QString name = FComputer + u".norvane.xrwren.log"_qs;
    for (const QString &f : folders)
        Touch(folder[f] + name);
    const QString recentFile = Path(u"recent.log"_qs);
    if (recent)
        WriteIni("[DeRavIzirudMainForm]\nRecent_0=" + recentFile.toUtf8() + "\n");
    TDeRavIzirudMainForm form;
    form.show();
    // Maps the row's expected name to a full path; an empty name means an empty box.
    const QString path = expected.isEmpty() ? QString() : expected == u"recent"_qs ? recentFile : folder[expected] + name;
    QCOMPARE(form.FileNameEdit->currentText(), path);
}

void TestSettings::placementNotApplied_data()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Rounded logical DPI, the same value the window writes as PixelsPerInch.
    const int ppi = qRound(screen->logicalDotsPerInch());
    const QRect s = screen->geometry();
    QTest::addColumn<QByteArray>("keys");
    // A stored resolution different from the screen's makes the placement unusable.
    QTest::newRow("other resolution")
        << QByteArray("PixelsPerInch=" + QByteArray::number(ppi + 24) + "\nNormPos=0,0,795,590\n");
    // A right edge beyond the screen rejects the placement.
    QTest::newRow("corner off the screen")
        << QByteArray("PixelsPerInch=" + QByteArray::number(ppi) + "\nNormPos=0,0,"
                      + QByteArray::number(s.right() + 100) + ",590\n");
    // The left edge must lie before the right edge.
    QTest::newRow("left not before right")
        << QByteArray("PixelsPerInch=" + QByteArray::number(ppi) + "\nNormPos=800,0,5,590\n");
    QTest::newRow("unreadable") << QByteArray("PixelsPerInch=" + QByteArray::number(ppi) + "\nNormPos=1,2,x,4\n");
    // A placement without a stored resolution is not applied.
    QTest::newRow("missing resolution") << QByteArray("NormPos=0,0,795,590\n");
}

void TestSettings::placementNotApplied()
{
    QFETCH(QByteArray, keys);
    // Measured before the ini is written, so the design values come from a start with no settings
    // file.
    MeasureDesign();
    WriteIni("[DeRavIzirudMainForm]\n" + keys);
    TDeRavIzirudMainForm form;
    form.show();
    // Any rejected placement leaves the window at its design size and position.
    QCOMPARE(form.size(), FDesign.Size);
    QCOMPARE(form.pos(), FDesign.Pos);
}

void TestSettings::storedSizesFit_data()
{
    QTest::addColumn<QByteArray>("keys");
    // Sizes from one beyond any window up to the largest int, for a panel, the raw-record line and
    // two columns.
    QTest::newRow("stack panel as wide as an int") << QByteArray("StackPanel_Width=2147483647\n");
    QTest::newRow("stack panel wider than the window") << QByteArray("StackPanel_Width=1500\n");
    QTest::newRow("raw line as high as an int") << QByteArray("OriginalRecordPanel_Height=2147483647\n");
    QTest::newRow("column wider than the screen") << QByteArray("DateColumn_Width=100000\nUserColumn_Width=2000000\n");
}

void TestSettings::storedSizesFit()
{
    // However large a stored size, the grid keeps at least the room the design gives it in the
    // smallest window, every panel and column fits, and the next run finds the same.
    QFETCH(QByteArray, keys);
    QSize gridRoom;
    {
        TDeRavIzirudMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // At minimum size the grid gets its smallest design room, the floor the later runs must
        // keep.
        form.resize(form.minimumSize());
        QTRY_COMPARE_WITH_TIMEOUT(form.size(), form.minimumSize(), Patience);
        gridRoom = form.LogTableView->size();
    }
    // The first run's saved file is removed, so only the row's keys are read next.
    QVERIFY(QFile::remove(IniPath()));
    WriteIni("[DeRavIzirudMainForm]\n" + keys);
    // Run 1 reads what run 0 saved, so the values written back must also fit.
    for (int run = 0; run < 2; ++run) {
        TDeRavIzirudMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString where = u"run %1: grid %2 x %3"_qs.arg(run).arg(form.LogTableView->width()).arg(form.LogTableView->height());
        QVERIFY2(form.LogTableView->width() >= gridRoom.width(), qPrintable(where));
        QVERIFY2(form.LogTableView->height() >= gridRoom.height(), qPrintable(where));
        // Each panel's rectangle, mapped into the window, must lie within the window.
        for (const QWidget *panel : {static_cast<const QWidget *>(form.StackPanel()), static_cast<const QWidget *>(form.OriginalRecordPanel())})
            QVERIFY(form.rect().contains(QRect(panel->mapTo(&form, QPoint(0, 0)), panel->size())));
        // No column may be wider than the screen's available width.
        const int screenWidth = form.screen()->availableGeometry().width();
        for (int column = 0; column < AppLogColumnCount; ++column)
            QVERIFY(form.LogTableView->columnWidth(column) <= screenWidth);
        QVERIFY(form.close());
    }
}

void TestSettings::damagedIniNeverStopsTheWindow_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("folder"); // the ini's name is taken by a folder: unreadable, unwritable
    // 512 bytes from a fixed formula, used as a file that is not ini text.
    QByteArray binary;
    for (int i = 0; i < 512; ++i)
        binary += char((i * 37) % 256);
    QTest::newRow("binary") << binary << false;
    // The file ends inside a value, with no final line break.
    QTest::newRow("cut in a line") << QByteArray("[DeRavIzirudMainForm]\nFormVersion=0\nNormPos=1,2") << false;
    // One value that cannot be used for each kind of key: width, visibility, negative width, empty
    // recent path, filter and filtered state.
    QTest::newRow("unreadable values")
        << QByteArray("[DeRavIzirudMainForm]\nStackPanel_Width=wide\nInfoColumn_Visible=maybe\n"
                      "DateColumn_Width=-40\nRecent_0=\nFilter=!!not base64!!\nFiltered=perhaps\n")
        << false;
    // A layout version other than the current one discards the whole section, so InfoColumn stays
    // visible.
    QTest::newRow("older layout version ignored in full")
        << QByteArray("[DeRavIzirudMainForm]\nFormVersion=-1\nInfoColumn_Visible=FALSE\n") << false;
    QTest::newRow("a folder in its place") << QByteArray() << true;
}

void TestSettings::damagedIniNeverStopsTheWindow()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, folder);
    MeasureDesign();
    // A folder at the ini's path can be neither read nor written.
    if (folder)
        QVERIFY(QDir().mkpath(IniPath()));
    else
        WriteIni(text);
    const QString path = Path(u"a.log"_qs);
    Touch(path);
    {
        // The log comes from the command line, so the load does not depend on the damaged file.
        TDeRavIzirudMainForm form({path});
        form.show();
        QVERIFY(form.isVisible());
        QCOMPARE(LoadedLog(form), path);
        // Everything stored is ignored, so the design values stand.
        QVERIFY(!form.LogTableView->isColumnHidden(InfoColumn));
        QCOMPARE(form.StackPanel()->width(), FDesign.StackWidth);
        QCOMPARE(form.LogTableView->columnWidth(DateColumn), FDesign.DateWidth);
        QCOMPARE(form.size(), FDesign.Size);
        QVERIFY(form.close());
    }
    // With a folder in the way nothing could be saved, so only the other rows read the file back.
    if (!folder) {
        // The next save writes a sound file that the next run reads.
        const TXrIniFile ini(IniPath());
        // The saved file is whole again: the loaded path is the first recent file and Info is
        // visible.
        QCOMPARE(ini.ReadString(Section, u"Recent_0"_qs), path);
        QCOMPARE(ini.ReadString(Section, u"InfoColumn_Visible"_qs), u"TRUE"_qs);
    }
}

// The filter ------------------------------------------------------------------------
namespace {
TXrFilterCriteria UserFilter()
{
    // Two column conditions: a value list with empty values on the user column, and a begins-with
    // text on the message column.
    TXrFilterCriteria criteria;
    TXrColumnFilter user;
    user.HasValues = true;
    user.Values = QStringList{u"Ильин"_qs};
    user.HasNullValue = true;
    criteria.SetColumn(UserColumn, user);
    TXrColumnFilter message;
    message.Operator = TXrTextOperator::BeginsWith;
    message.Text = u"Ошибка"_qs;
    criteria.SetColumn(MessageColumn, message);
    return criteria;
}
} // namespace

void TestSettings::filterKeptAcrossRuns_data()
{
    QTest::addColumn<bool>("switchedOff");
    QTest::newRow("set and switched on") << false;
    QTest::newRow("set and switched off") << true;
}

void TestSettings::filterKeptAcrossRuns()
{
    QFETCH(bool, switchedOff);
    const TXrFilterCriteria set = UserFilter();
    {
        TDeRavIzirudMainForm form;
        form.show();
        // Setting criteria with conditions through the model turns the filter on, as the checked
        // box shows.
        form.AppLogModel()->SetFilter(set);
        QVERIFY(form.FilterPanel->FilterActiveCheckBox->isChecked());
        if (switchedOff)
            form.FilterPanel->FilterActiveCheckBox->click();
        QCOMPARE(form.AppLogModel()->Filter().Active, !switchedOff);
        QVERIFY(form.close());
    }
    const TXrIniFile ini(IniPath());
    // Filtered records whether the filter was on, and the Filter key holds the conditions in both
    // rows.
    QCOMPARE(ini.ReadString(Section, u"Filtered"_qs), switchedOff ? u"FALSE"_qs : u"TRUE"_qs);
    QVERIFY(!ini.ReadString(Section, u"Filter"_qs).isEmpty());
    {
        TDeRavIzirudMainForm form;
        form.show();
        const TXrFilterCriteria &restored = form.AppLogModel()->Filter();
        // The conditions come back equal, and the filter works only if it was left on.
        QCOMPARE(restored.Columns(), set.Columns());
        QCOMPARE(restored.Active, !switchedOff);
        QCOMPARE(restored.IsEffective(), !switchedOff);
        // The panel under the grid shows it as it was left.
        QVERIFY(form.FilterPanel->isVisible());
        QCOMPARE(form.FilterPanel->FilterActiveCheckBox->isChecked(), !switchedOff);
        QVERIFY(form.FilterPanel->FilterTextLabel->text().contains(u"Ошибка"_qs));
        QVERIFY(form.close());
    }
}

void TestSettings::unreadableStoredFilterIgnored_data()
{
    QTest::addColumn<QByteArray>("filter");
    // Characters outside Base64, a Base64 text cut short, valid Base64 of bytes that are not
    // criteria, and criteria bytes cut short, then encoded.
    QTest::newRow("not Base64") << QByteArray("@@@*not base64*@@@");
    QTest::newRow("cut Base64") << UserFilter().Serialize().toBase64().chopped(5);
    QTest::newRow("Base64 of other bytes") << QByteArray("SGVsbG8sIHdvcmxkIQ==");
    QTest::newRow("criteria cut short") << UserFilter().Serialize().chopped(3).toBase64();
}

void TestSettings::unreadableStoredFilterIgnored()
{
    QFETCH(QByteArray, filter);
    const QString path = Path(u"a.log"_qs);
    Touch(path);
    // Filtered=TRUE beside a filter that cannot be read must not switch anything on.
    WriteIni("[DeRavIzirudMainForm]\nFilter=" + filter + "\nFiltered=TRUE\n");
    {
        TDeRavIzirudMainForm form({path});
        form.show();
        QCOMPARE(LoadedLog(form), path);
        // The unreadable filter leaves no conditions, no filtering and no panel.
        QVERIFY(!form.AppLogModel()->Filter().HasConditions());
        QVERIFY(!form.AppLogModel()->IsFiltered());
        QVERIFY(!form.FilterPanel->isVisible());
        // A condition set now works at once.
        TXrFilterCriteria criteria = form.AppLogModel()->Filter();
        // Conditions added to the restored empty filter work at once.
        TXrColumnFilter user;
        user.HasValues = true;
        user.Values = QStringList{u"x"_qs};
        criteria.SetColumn(UserColumn, user);
        criteria.Active = true;
        form.AppLogModel()->SetFilter(criteria);
        QVERIFY(form.AppLogModel()->Filter().IsEffective());
        QVERIFY(form.close());
    }
    // What is written then is read back.
    const TXrIniFile ini(IniPath());
    TXrFilterCriteria read;
    // The filter written at close can be read back and holds the user column condition.
    QVERIFY(read.Deserialize(QByteArray::fromBase64(ini.ReadString(Section, u"Filter"_qs).toLatin1())));
    QVERIFY(read.Column(UserColumn));
    QCOMPARE(ini.ReadString(Section, u"Filtered"_qs), u"TRUE"_qs);
}

// Creates the application object the windows need and runs each private slot in the order
// declared.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
