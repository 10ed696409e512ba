// Runs deravizirud-cli as a separate process, the way scripts and benchmarks use it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_WIN
// CliPath: the executable's location is fixed at compile time by pasting the build folder macro
// onto a literal, so the test finds the program only inside the same build tree.
QString CliPath() { return QStringLiteral(DVZ_BINARY_DIR "/src/app/deravizirud-cli.exe"); }
#else
QString CliPath() { return QStringLiteral(DVZ_BINARY_DIR "/src/app/deravizirud-cli"); }
#endif
// Fixture files live under the applog folder of the test data macro; AName is appended as Latin-1
// text, so fixture names are plain ASCII.
QString TestData(const char *AName) { return QStringLiteral(DVZ_TEST_DATA "/applog/") + QLatin1StringView(AName); }

// Result of one child run. The defaults, CrashExit and -1, stay in place when the child never
// finishes, so a test that checks Status or ExitCode fails instead of passing by accident.
struct TRun {
    QProcess::ExitStatus Status = QProcess::CrashExit;
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// Start and finish each wait up to ATimeoutMs, so a run can block for about twice that. On either
// timeout the child is killed, Out stays empty and Err holds the reason rather than the child's
// own output.
TRun Run(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs = 120000)
{
    QProcess process;
    process.start(AProgram, AArgs);
    TRun run;
    if (!process.waitForStarted(ATimeoutMs) || !process.waitForFinished(ATimeoutMs)) {
        process.kill();
        // Waits for the killed child to exit before the QProcess is destroyed at the end of this
        // scope.
        process.waitForFinished();
        run.Err = "did not finish: " + process.errorString().toUtf8();
        return run;
    }
    run.Status = process.exitStatus();
    run.ExitCode = process.exitCode();
    // Both streams are read only after exit, so QProcess holds the whole output in memory; this
    // suits dumps of test size, not unbounded output.
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

// Same as Run with the CLI as the program; tests that need a working folder or live output use
// their own QProcess instead.
TRun Cli(const QStringList &AArgs, int ATimeoutMs = 120000) { return Run(CliPath(), AArgs, ATimeoutMs); }

QByteArray Cp1251(QStringView AText)
{
    // Enough of Windows-1251 for the fixtures: ASCII and the Cyrillic letters.
    QByteArray out;
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            out += char(u);
        else if (u >= 0x0410 && u <= 0x044F)
            out += char(0xC0 + (u - 0x0410));
        else
            out += '?';
    }
    return out;
}

// A failed QVERIFY or QCOMPARE here returns from this helper only. The calling test keeps running
// but is already marked failed.
void WriteFile(const QString &APath, const QByteArray &AContent, QIODevice::OpenMode AMode = QIODevice::WriteOnly)
{
    QFile file(APath);
    QVERIFY2(file.open(AMode), qPrintable(file.errorString()));
    QCOMPARE(file.write(AContent), AContent.size());
}

// The first line where two dumps differ, for a readable failure.
QString FirstDifference(const QByteArray &AActual, const QByteArray &AExpected)
{
    // Both dumps end with '\n', so each split ends with one empty element; the line counts printed
    // below include it.
    const QList<QByteArray> actual = AActual.split('\n'), expected = AExpected.split('\n');
    for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        // The shorter dump is padded with "<missing>", so extra trailing lines in either dump are
        // reported too. Each side is cut to 600 bytes in the message.
        const QByteArray a = actual.value(i, "<missing>"), e = expected.value(i, "<missing>");
        if (a != e)
            return u"line %1 of %2/%3:\n  cli:       %4\n  reference: %5"_s.arg(i + 1)
                .arg(actual.size())
                .arg(expected.size())
                .arg(QString::fromUtf8(a.left(600)), QString::fromUtf8(e.left(600)));
    }
    // An empty result means the dumps are identical line for line.
    return QString();
}

} // namespace

// QtTest runs these private slots in declaration order, each _data slot feeding the slot of the
// same name. initTestCase runs first and aborts the whole run if it fails.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void helpAndVersion_data();
    void helpAndVersion();
    void badUsage_data();
    void badUsage();
    void missingFileFails();
    void folderFails();
    void unreadableFileFails();
    void nonLogFilesFail_data();
    void nonLogFilesFail();
    void unknownCodePageFails();
    void multiByteCodePageFails_data();
    void multiByteCodePageFails();
    void kindFollowsTheAbsolutePath();

    void dumpPrintsRecordsNewestFirst();
    void dumpCountPrintsOnlyTheNumber();
    void emptyFileHasNoRecords();
    void codePageOptionChangesDecoding();
    void dumpReadsReplicationLogs();
    void dumpMatchesReference_data();
    void dumpMatchesReference();

    void followPrintsGrowthAtTheTop();
};

// Stops every test at once with the expected path when the CLI was not built, instead of failing
// each test on a missing program.
void TestCli::initTestCase()
{
    QVERIFY2(QFileInfo(CliPath()).isExecutable(), qPrintable(CliPath()));
}

// --help must mention the follow command, and --version must print the version the build was
// configured with.
void TestCli::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("--help") << u"--help"_s << QByteArray("follow FILE");
    QTest::newRow("--version") << u"--version"_s << QByteArray(DERAVIZIRUD_VERSION);
}

void TestCli::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, expected);
    const TRun run = Cli({option});
    QCOMPARE(run.Status, QProcess::NormalExit);
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(run.Out.contains(expected), run.Out.constData());
}

// Every row is a command-line mistake; badUsage expects exit code 2 for these, while file and
// code-page problems below expect 1.
void TestCli::badUsage_data()
{
    const QString file = TestData("small.log");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("command without file") << QStringList{u"dump"_s};
    QTest::newRow("unknown command") << QStringList{u"show"_s, file};
    QTest::newRow("two files") << QStringList{u"dump"_s, file, file};
    QTest::newRow("--count with follow") << QStringList{u"follow"_s, u"--count"_s, file};
    QTest::newRow("unknown option") << QStringList{u"dump"_s, u"--bogus"_s, file};
    QTest::newRow("--codepage without a name") << QStringList{u"dump"_s, file, u"--codepage"_s};
}

// A usage error must leave stdout empty and explain itself on stderr, so a script reading stdout
// never mistakes the message for records.
void TestCli::badUsage()
{
    QFETCH(QStringList, args);
    const TRun run = Cli(args);
    QCOMPARE(run.Status, QProcess::NormalExit);
    QCOMPARE(run.ExitCode, 2);
    QVERIFY(run.Out.isEmpty());
    QVERIFY(!run.Err.trimmed().isEmpty());
}

// Both commands must refuse a missing path with exit code 1 and name the path in the message;
// follow must not wait for the file to appear.
void TestCli::missingFileFails()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"absent.norvane.xrwren.log"_s);
    for (const QString &command : {u"dump"_s, u"follow"_s}) {
        const TRun run = Cli({command, path});
        QCOMPARE(run.Status, QProcess::NormalExit);
        QCOMPARE(run.ExitCode, 1);
        QVERIFY(run.Out.isEmpty());
        QVERIFY2(run.Err.contains(path.toUtf8()) && run.Err.contains("no such file"), run.Err.constData());
    }
}

// A folder is refused with exit code 1 and a message naming it.
void TestCli::folderFails()
{
    QTemporaryDir dir;
    const TRun run = Cli({u"dump"_s, dir.path()});
    QCOMPARE(run.ExitCode, 1);
    QVERIFY(run.Out.isEmpty());
    QVERIFY2(run.Err.contains(dir.path().toUtf8()) && run.Err.contains("folder"), run.Err.constData());
}

// The file gets owner write permission only, so opening it for reading fails for an ordinary
// account.
void TestCli::unreadableFileFails()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"locked.log"_s);
    WriteFile(path, "a\tb\r\n");
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    // If the probe can still read the file the account ignores permissions, and the check below
    // would prove nothing.
    if (QFile probe(path); probe.open(QIODevice::ReadOnly))
        QSKIP("this account reads files without read permission (root)");
    const TRun run = Cli({u"dump"_s, path});
    QCOMPARE(run.ExitCode, 1);
    QVERIFY(run.Out.isEmpty());
    QVERIFY2(run.Err.contains(path.toUtf8()), run.Err.constData());
}

void TestCli::nonLogFilesFail_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("FIFO") << u"fifo"_s << QByteArray("pipe");
    QTest::newRow("device") << u"device"_s << QByteArray("device");
    QTest::newRow("symlink loop") << u"loop"_s << QByteArray("symbolic links");
}

// Each kind of path is refused before reading, with a reason word in the message: "pipe", "device"
// or "symbolic links".
void TestCli::nonLogFilesFail()
{
#ifdef Q_OS_WIN
    QSKIP("FIFOs, devices and link loops are set up with POSIX calls here");
#else
    QFETCH(QString, kind);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    QString path = dir.filePath(u"HOST.norvane.xrwren.log"_s);
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"device") {
        // The device case uses /dev/zero itself, so the message check below looks for that path,
        // not the temporary one.
        path = u"/dev/zero"_s;
    } else {
        // The two links point at each other, so resolving either one loops.
        QVERIFY(QFile::link(dir.filePath(u"other.log"_s), path));
        QVERIFY(QFile::link(path, dir.filePath(u"other.log"_s)));
    }
    // Refused at once with the reason; a FIFO used to hold the reader's open forever.
    for (const QString &command : {u"dump"_s, u"follow"_s}) {
        // The 20-second limit turns a hang into a failure: Run kills the child and the status and
        // exit code checks fail.
        const TRun run = Cli({command, path}, 20000);
        QCOMPARE(run.Status, QProcess::NormalExit);
        QCOMPARE(run.ExitCode, 1);
        QVERIFY(run.Out.isEmpty());
        QVERIFY2(run.Err.contains(path.toUtf8()) && run.Err.contains(reason), run.Err.constData());
    }
#endif
}

// An unknown code page name is an exit-code-1 failure, not a usage error, and the message repeats
// the name.
void TestCli::unknownCodePageFails()
{
    const TRun run = Cli({u"dump"_s, u"--codepage"_s, u"no-such-page-42"_s, TestData("small.log")});
    QCOMPARE(run.Status, QProcess::NormalExit);
    QCOMPARE(run.ExitCode, 1);
    QVERIFY(run.Out.isEmpty());
    QVERIFY2(run.Err.contains("no-such-page-42"), run.Err.constData());
}

void TestCli::multiByteCodePageFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("UTF-8") << u"utf-8"_s;
    QTest::newRow("UTF-16") << u"UTF-16"_s;
    QTest::newRow("Shift_JIS") << u"shift_jis"_s;
}

void TestCli::multiByteCodePageFails()
{
    // A log is read one byte to one character: a code page of several bytes per character
    // would garble every line without a word.
    QFETCH(QString, name);
    // The message must say "single-byte" and repeat the name exactly as given, in any letter case.
    const TRun run = Cli({u"dump"_s, u"--codepage"_s, name, TestData("small.log")});
    QCOMPARE(run.ExitCode, 1);
    QVERIFY(run.Out.isEmpty());
    QVERIFY2(run.Err.contains("single-byte") && run.Err.contains(name.toUtf8()), run.Err.constData());
    // A single-byte one other than the default is still taken.
    QCOMPARE(Cli({u"dump"_s, u"--codepage"_s, u"cp1252"_s, TestData("small.log")}).ExitCode, 0);
}

void TestCli::kindFollowsTheAbsolutePath()
{
    // A folder whose name makes its files replication logs: the same file is read the same
    // way whether it is named relative to the working folder or absolutely.
    QTemporaryDir dir;
    // The file itself is named plain.log; only this folder name marks it as a replication log.
    const QString folder = dir.filePath(u"x_Передача_данных_на_SRV"_s);
    QVERIFY(QDir().mkpath(folder));
    // '№' falls outside the Cyrillic range of Cp1251, so it is written as '?'.
    WriteFile(folder + u"/plain.log"_s, Cp1251(u"ПРИНЯТО: № действия: 7, Время: 0.1 сек.\r\n"_s));
    QProcess relative;
    relative.setWorkingDirectory(folder);
    // The relative name is resolved against the working folder set just above, not the test's own.
    relative.start(CliPath(), {u"dump"_s, u"plain.log"_s});
    QVERIFY(relative.waitForFinished(60000));
    QCOMPARE(relative.exitCode(), 0);
    const QByteArray byRelative = relative.readAllStandardOutput();
    const TRun byAbsolute = Cli({u"dump"_s, folder + u"/plain.log"_s});
    QCOMPARE(byAbsolute.ExitCode, 0);
    QCOMPARE(byRelative, byAbsolute.Out);
    // Thirteen elements: a replication record, not an application one of eighteen.
    QCOMPARE(QJsonDocument::fromJson(byAbsolute.Out.trimmed()).array().size(), 13);
}

// small.log holds, oldest first: a full record with stack and additional information, an
// empty line, a record of nine fields whose information field is blank, a record of two
// fields; it ends with CR LF.
void TestCli::dumpPrintsRecordsNewestFirst()
{
    // Each record is one array: false, the raw line, then the split fields. Fields beyond the
    // line's count are null, and present but blank ones are "". The two-field record has only date
    // and time set. The whitespace-only sixth field of the nine-field record comes out as "". The
    // full record's message is split at " <- " into message, stack and additional information.
    const TRun run = Cli({u"dump"_s, TestData("small.log")});
    QCOMPARE(run.Status, QProcess::NormalExit);
    QCOMPARE(run.ExitCode, 0);
    const QByteArray expected =
        R"json([false,"10.10.2012\t08:00:02.000","10.10.2012","08:00:02.000",null,null,null,null,null,null,null,null,null,null,null,null,null,null])json"
        "\n"
        R"json([false,"10.10.2012\t08:00:01.000\tWorker(812)\tE01\tadmin\t  \t\tQuery \"X\" done\tXrReports.dll","10.10.2012","08:00:01.000","Worker(812)","E01","admin","","","Query \"X\" done",null,null,"XrReports.dll",null,null,null,null,null])json"
        "\n"
        R"json([false,"10.10.2012\t08:00:00.470\tMain(5100)\t0\tИванов И.И.\t\tEXrBusinessError\tДокумент №7 не проведен <- DB.TDataSet.Post <- XrForms.TXrForm.Show (12) <- ADDITIONAL INFO: ID=5\txrwren.exe\t7.10.2.1007\t\tTXrDocumentForm#form\tCORP\\ivanov\tTrue","10.10.2012","08:00:00.470","Main(5100)","0","Иванов И.И.","","EXrBusinessError","Документ №7 не проведен","<- DB.TDataSet.Post <- XrForms.TXrForm.Show (12)","<- ADDITIONAL INFO: ID=5","xrwren.exe","7.10.2.1007","","TXrDocumentForm#form","CORP\\ivanov","True"])json"
        "\n";
    QCOMPARE(run.Out, expected);
    QVERIFY2(run.Err.isEmpty(), run.Err.constData());
}

void TestCli::dumpCountPrintsOnlyTheNumber()
{
    // small.log has four lines but one is empty, hence 3.
    const TRun small = Cli({u"dump"_s, u"--count"_s, TestData("small.log")});
    QCOMPARE(small.ExitCode, 0);
    QCOMPARE(small.Out, QByteArray("3\n"));

    const TRun sample = Cli({u"dump"_s, u"--count"_s, QStringLiteral(DVZ_EXAMPLES "/SAMPLE-PC.norvane.xrwren.log")});
    QCOMPARE(sample.ExitCode, 0);
    QFile file(QStringLiteral(DVZ_EXAMPLES "/SAMPLE-PC.norvane.xrwren.log"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Lines end at CR LF only; empty ones make no record.
    qsizetype nonEmpty = 0;
    // The loop goes to from == size so the text after the last CR LF is counted. Tracing
    // "a\r\n\r\nb": pieces "a", "" and "b" give 2. A file ending in CR LF yields a last empty
    // piece, counted as nothing.
    for (qsizetype from = 0, at; from <= content.size(); from = at + 2) {
        at = content.indexOf("\r\n", from);
        if (at < 0)
            at = content.size();
        nonEmpty += at > from;
    }
    QCOMPARE(sample.Out, QByteArray::number(nonEmpty) + '\n');
}

// An empty file is a success with no output from dump and "0" from --count.
void TestCli::emptyFileHasNoRecords()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"empty.log"_s);
    WriteFile(path, QByteArray());
    const TRun dump = Cli({u"dump"_s, path});
    QCOMPARE(dump.ExitCode, 0);
    QCOMPARE(dump.Out, QByteArray());
    const TRun count = Cli({u"dump"_s, u"--count"_s, path});
    QCOMPARE(count.ExitCode, 0);
    QCOMPARE(count.Out, QByteArray("0\n"));

    // Only line breaks: no records either.
    WriteFile(path, "\r\n\r\n\r\n");
    QCOMPARE(Cli({u"dump"_s, u"--count"_s, path}).Out, QByteArray("0\n"));
}

void TestCli::codePageOptionChangesDecoding()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"koi.log"_s);
    // Without --codepage the bytes are read as Windows-1251.
    WriteFile(path, "\xc1\xc2\r\n"); // Windows-1251: "БВ"; KOI8-R: "аб"
    const TRun cp1251 = Cli({u"dump"_s, path});
    QCOMPARE(cp1251.Out, QByteArray(R"json([false,"БВ","БВ",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])json"
                                    "\n"));
    const TRun koi = Cli({u"dump"_s, u"--codepage"_s, u"koi8-r"_s, path});
    // The code page depends on what the platform's text codecs provide, so its absence is a skip,
    // not a failure.
    if (koi.ExitCode == 1 && koi.Err.contains("unknown code page"))
        QSKIP("KOI8-R is not available here");
    QCOMPARE(koi.ExitCode, 0);
    QCOMPARE(koi.Out, QByteArray(R"json([false,"аб","аб",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])json"
                                 "\n"));
}

// Record for record against an independent reading of the log format in Python
// (tests/tools/applog_oracle.py): the bundled sample, the edge-case fixture, and a freshly
// generated log with the generator's edge cases mixed in.
void TestCli::dumpReadsReplicationLogs()
{
    // A replication log is recognised by a folder name too; its records come in file order.
    QTemporaryDir dir;
    // The folder name, not the file name, makes this a replication log; the records are printed
    // oldest first, unlike application logs.
    const QString folder = dir.filePath(QStringLiteral("PC1_Приём_данных_от_SRV"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/exchange.txt");
    WriteFile(path, Cp1251(u"ПРИНЯТО: Время: 0.25 сек.\r\nfree text\r\n"));
    const TRun run = Cli({u"dump"_s, path});
    QCOMPARE(run.ExitCode, 0);
    // A replication record is 13 strings with no leading flag. The time "0.25" comes out as
    // "0,25". A line that does not match keeps its text in the first element and leaves the other
    // twelve empty.
    QCOMPARE(QString::fromUtf8(run.Out),
             QStringLiteral("[\"ПРИНЯТО: Время: 0.25 сек.\",\"ПРИНЯТО\",\"\",\"\",\"\",\"\",\"\",\"0,25\",\"1\",\"\",\"\",\"\","
                           "\"Одиночный\"]\n"
                           "[\"free text\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"]\n"));

    const TRun count = Cli({u"dump"_s, u"--count"_s,
                            QStringLiteral(DVZ_EXAMPLES "/SAMPLE-PC_Передача_данных_на_SRV-MAIN.log")});
    QCOMPARE(count.ExitCode, 0);
    // The bundled replication sample must count exactly 300 records.
    QCOMPARE(count.Out, QByteArray("300\n"));
}

// A row gives either an existing log or a size for the generator, which writes the log into a
// temporary folder.
void TestCli::dumpMatchesReference_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("generate"); // size for make-sample-logs, or empty
    QTest::newRow("bundled sample") << QStringLiteral(DVZ_EXAMPLES "/SAMPLE-PC.norvane.xrwren.log") << QString();
    QTest::newRow("edge cases") << TestData("edge-cases.log") << QString();
    QTest::newRow("generated 3M") << QString() << u"3M"_s;
}

void TestCli::dumpMatchesReference()
{
    QFETCH(QString, log);
    QFETCH(QString, generate);

    // Rows that need Python are skipped, not failed, when python3 is not on PATH.
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    QTemporaryDir dir;
    if (!generate.isEmpty()) {
        const QString tool = QStringLiteral(DVZ_SHARED_TOOLS "/make-sample-logs");
        if (!QFileInfo::exists(tool))
            QSKIP("make-sample-logs is not beside the repository");
        log = dir.filePath(u"generated.norvane.xrwren.log"_s);
        // The generator gets five minutes, as does the comparison below, because the 3M log is
        // large.
        const TRun made = Run(python, {tool, u"app"_s, generate, log}, 300000);
        QVERIFY2(made.ExitCode == 0, made.Err.constData());
    }

    // The Python reader at DVZ_ORACLE prints the same dump format, so its output is compared with
    // the CLI's byte for byte.
    const TRun reference = Run(python, {QStringLiteral(DVZ_ORACLE), log}, 300000);
    QVERIFY2(reference.ExitCode == 0, reference.Err.constData());
    const TRun cli = Cli({u"dump"_s, log}, 300000);
    QCOMPARE(cli.Status, QProcess::NormalExit);
    QVERIFY2(cli.ExitCode == 0, cli.Err.constData());
    // A reference that printed nothing would make an empty CLI dump pass, so it must have output.
    QVERIFY(!reference.Out.isEmpty());
    // On mismatch only the first differing line is shown, since a full dump would drown the
    // report.
    QVERIFY2(cli.Out == reference.Out, qPrintable(FirstDifference(cli.Out, reference.Out)));
}

// follow first prints the existing records as plain arrays, newest first, then prints each batch
// of appended lines as objects holding an index and the record.
void TestCli::followPrintsGrowthAtTheTop()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"HOST.norvane.xrwren.log"_s);
    WriteFile(path, Cp1251(u"d1\tinitial oldest\r\nd2\tinitial newest\r\n"));

    QProcess process;
    QByteArray out;
    QList<QByteArray> lines;
    // Output arrives in arbitrary chunks. Each complete line moves into lines, and a partial line
    // stays in out until its '\n' arrives.
    connect(&process, &QProcess::readyReadStandardOutput, this, [&] {
        out += process.readAllStandardOutput();
        for (qsizetype at; (at = out.indexOf('\n')) >= 0; out.remove(0, at + 1))
            lines.append(out.left(at));
    });
    process.start(CliPath(), {u"follow"_s, path});
    QVERIFY(process.waitForStarted(20000));

    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 2, 20000);
    // Element 3 is the text after the tab: element 2 holds "d1" or "d2".
    QCOMPARE(QJsonDocument::fromJson(lines[0]).array().at(3).toString(), u"initial newest"_s);
    QCOMPARE(QJsonDocument::fromJson(lines[1]).array().at(3).toString(), u"initial oldest"_s);
    // The growth monitor takes the file's size when it starts; give a slow start time to
    // happen before the file grows.
    QTest::qWait(1000);

    // A failed check inside this lambda returns from the lambda only; the test goes on but is
    // already marked failed.
    auto checkGrowth = [&](qsizetype AFirstLine, const QStringList &ANewestFirst) {
        for (qsizetype i = 0; i < ANewestFirst.size(); ++i) {
            const QByteArray &line = lines[AFirstLine + i];
            QJsonParseError error;
            const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
            // QJsonObject returns keys sorted, so this proves the object has exactly these two
            // keys.
            QCOMPARE(object.keys(), QStringList({u"index"_s, u"record"_s}));
            // The index counts from 0 within one batch, in print order, and resets for the next
            // batch.
            QCOMPARE(object.value(u"index"_s).toInteger(-1), i);
            const QJsonArray record = object.value(u"record"_s).toArray();
            QCOMPARE(record.size(), 18);
            QCOMPARE(record.at(0), QJsonValue(false));
            QCOMPARE(record.at(3).toString(), ANewestFirst[i]);
        }
    };

    // Three lines in one write: one batch, newest first, at indexes 0, 1, 2.
    WriteFile(path, Cp1251(u"g1\tпервая\r\ng2\tвторая\r\ng3\tтретья\r\n"), QIODevice::Append);
    // Two initial lines plus three new ones.
    QTRY_VERIFY_WITH_TIMEOUT(lines.size() >= 5, 20000);
    checkGrowth(2, {u"третья"_s, u"вторая"_s, u"первая"_s});
    // The raw text is checked too: key order, the space after each colon and the record's raw
    // line, so scripts that match the text see a fixed layout.
    QVERIFY(lines[4].startsWith("{\"index\": 2, \"record\": [false,\"g1\\t"));

    // The next batch starts at the top again.
    WriteFile(path, Cp1251(u"h1\tчетвертая\r\nh2\tпятая\r\n"), QIODevice::Append);
    // Five lines so far plus this batch of two.
    QTRY_VERIFY_WITH_TIMEOUT(lines.size() >= 7, 20000);
    checkGrowth(5, {u"пятая"_s, u"четвертая"_s});

#ifdef Q_OS_WIN
    // A console program gets no SIGTERM from another process here: it is ended outright.
    process.kill();
    QVERIFY(process.waitForFinished(20000));
#else
    // On SIGTERM follow must exit normally with code 0.
    process.terminate(); // SIGTERM
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
#endif
    // After exit no line may remain unread, and no partial line may stay in the buffer, so the
    // last output ended with '\n'.
    out += process.readAllStandardOutput();
    QCOMPARE(lines.size(), 7);
    QVERIFY(out.isEmpty());
}

// A Qt application object without a GUI supplies the event loop that readyRead and the QTRY waits
// depend on.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
