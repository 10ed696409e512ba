// The readers at the sizes users have: logs of hundreds of megabytes dumped into a pipe,
// lines longer than the readers' queue limit, a log cut while it is loaded. Slow: run with
// the label "slow" (ctest -L slow), which the full test command includes.

#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QString CliPath() { return QStringLiteral(DVZ_BINARY_DIR "/src/app/deravizirud-cli"); }

// Writes a log of at least ASize bytes: a realistic part made by make-sample-logs (the bundled
// sample where the tool is not beside the repository), repeated.
bool MakeAppLog(const QString &APath, qint64 ASize, QString &AError)
{
    QByteArray part;
    const QString tool = QStringLiteral(DVZ_SHARED_TOOLS "/make-sample-logs");
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (QFileInfo::exists(tool) && !python.isEmpty()) {
        const QString partPath = APath + u".part"_s;
        QProcess make;
        make.start(python, {tool, u"app"_s, u"16M"_s, partPath});
        if (!make.waitForFinished(600000) || make.exitCode() != 0) {
            AError = u"make-sample-logs failed: "_s + QString::fromUtf8(make.readAllStandardError());
            return false;
        }
        QFile file(partPath);
        if (!file.open(QIODevice::ReadOnly)) {
            AError = file.errorString();
            return false;
        }
        part = file.readAll();
        file.close();
        QFile::remove(partPath);
    } else {
        QFile sample(QStringLiteral(DVZ_EXAMPLES "/SAMPLE-PC.norvane.xrwren.log"));
        if (!sample.open(QIODevice::ReadOnly)) {
            AError = sample.errorString();
            return false;
        }
        part = sample.readAll();
    }
    if (!part.endsWith("\r\n"))
        part += "\r\n";
    QFile out(APath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        AError = out.errorString();
        return false;
    }
    while (out.size() < ASize) {
        if (out.write(part) != part.size()) {
            AError = out.errorString();
            return false;
        }
    }
    return true;
}

// Records of an application log counted independently of the readers: the lines between
// CR LF that are not empty.
qint64 CountRecords(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 count = 0, lineLength = 0;
    char previous = 0;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 got; (got = file.read(block.data(), block.size())) > 0;) {
        for (qint64 i = 0; i < got; ++i) {
            const char c = block[i];
            if (c == '\n' && previous == '\r') {
                count += lineLength > 1 ? 1 : 0; // the CR was counted with the line
                lineLength = 0;
            } else {
                ++lineLength;
            }
            previous = c;
        }
    }
    return count + (lineLength > 0 ? 1 : 0);
}

// Runs the command-line tool and reads its output through a pipe as it comes, counting lines.
struct TPipeRun {
    bool Finished = false;
    int ExitCode = -1;
    qint64 Lines = 0;
    QByteArray FirstLines; // the first few lines, for a look at what came out
    QByteArray Err;
};

TPipeRun RunThroughPipe(const QStringList &AArgs, int ATimeoutMs)
{
    QProcess process;
    process.start(CliPath(), AArgs);
    TPipeRun run;
    if (!process.waitForStarted(20000))
        return run;
    QDeadlineTimer deadline(ATimeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForReadyRead(1000);
        const QByteArray chunk = process.readAllStandardOutput();
        run.Lines += chunk.count('\n');
        if (run.FirstLines.size() < 4096)
            run.FirstLines += chunk.left(4096);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    const QByteArray rest = process.readAllStandardOutput();
    run.Lines += rest.count('\n');
    run.Finished = process.exitStatus() == QProcess::NormalExit;
    run.ExitCode = process.exitCode();
    run.Err = process.readAllStandardError();
    return run;
}

template<typename Predicate>
bool ProcessUntil(Predicate APredicate, int ATimeoutMs)
{
    QDeadlineTimer deadline(ATimeoutMs);
    while (!APredicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace

class TestLargeLogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cliDumpIntoPipeAtRealSize();
    void lineLongerThanTheQueueLimit();
    void windowShowsLineLongerThanTheQueueLimit();
    void windowSaysWhenTheFileWasCutWhileRead();
    void cliFailsWhenTheFileIsCutWhileRead();

private:
    QTemporaryDir FDir;
    QString FBigLog;
    QString FHugeLineLog;
};

void TestLargeLogs::initTestCase()
{
    QVERIFY(FDir.isValid());
    qputenv("XDG_CONFIG_HOME", FDir.filePath(u"config"_s).toLocal8Bit());
    qputenv("XDG_DATA_HOME", FDir.filePath(u"data"_s).toLocal8Bit());
    for (const char *name : {"DERAVIZIRUD_LOG_SHARE", "DERAVIZIRUD_APPSRV_SHARE", "DERAVIZIRUD_SYSTEM_PROFILE"})
        qputenv(name, FDir.filePath(u"none"_s).toLocal8Bit());

    FBigLog = FDir.filePath(u"BIG.norvane.xrwren.log"_s);
    QString error;
    QVERIFY2(MakeAppLog(FBigLog, qint64(250) << 20, error), qPrintable(error));

    // A 70 MB line (what a log with LF-only line ends is to this reader), then a short one.
    FHugeLineLog = FDir.filePath(u"HUGE.norvane.xrwren.log"_s);
    QFile huge(FHugeLineLog);
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QByteArray lfLines;
    for (int i = 0; lfLines.size() < (1 << 20); ++i)
        lfLines += "10.10.2012\t08:00:00.000\tMain(1)\tD\tuser\t\t\tLF-only line " + QByteArray::number(i) + "\n";
    for (int i = 0; i < 70; ++i)
        QCOMPARE(huge.write(lfLines), lfLines.size());
    QVERIFY(huge.write("\r\n10.10.2012\t08:00:01.000\tMain(1)\tD\tuser\t\t\tthe short newest line\r\n") > 0);
}

void TestLargeLogs::cliDumpIntoPipeAtRealSize()
{
    // The dump of a log of hundreds of megabytes read through a pipe: every record comes out
    // (it used to stop after some thousands and wait forever).
    const qint64 expected = CountRecords(FBigLog);
    QVERIFY(expected > 500000); // about a million records either way
    const TPipeRun count = RunThroughPipe({u"dump"_s, u"--count"_s, FBigLog}, 600000);
    QVERIFY2(count.Finished && count.ExitCode == 0, count.Err.constData());
    QCOMPARE(count.FirstLines.trimmed().toLongLong(), expected);
    const TPipeRun dump = RunThroughPipe({u"dump"_s, FBigLog}, 600000);
    QVERIFY2(dump.Finished, "the dump did not finish");
    QVERIFY2(dump.ExitCode == 0, dump.Err.constData());
    QCOMPARE(dump.Lines, expected);
}

void TestLargeLogs::lineLongerThanTheQueueLimit()
{
    const TPipeRun dump = RunThroughPipe({u"dump"_s, FHugeLineLog}, 300000);
    QVERIFY2(dump.Finished, "the dump did not finish");
    QVERIFY2(dump.ExitCode == 0, dump.Err.constData());
    QCOMPARE(dump.Lines, 2);
    QVERIFY(dump.FirstLines.startsWith("[false,\"10.10.2012\\t08:00:01.000"));
}

void TestLargeLogs::windowShowsLineLongerThanTheQueueLimit()
{
    TDeRavIzirudMainForm form;
    form.FileNameEdit->setEditText(FHugeLineLog);
    form.LoadFile();
    QVERIFY2(ProcessUntil([&] { return form.AppLogModel()->rowCount() == 2 && !form.LogParser(); }, 120000),
             qPrintable(u"rows: %1"_s.arg(form.AppLogModel()->rowCount())));
    QCOMPARE(form.AppLogModel()->index(0, MessageColumn).data().toString(), u"the short newest line"_s);
}

void TestLargeLogs::windowSaysWhenTheFileWasCutWhileRead()
{
    const QString copy = FDir.filePath(u"CUT.norvane.xrwren.log"_s);
    QFile::remove(copy);
    QVERIFY(QFile::copy(FBigLog, copy));
    TDeRavIzirudMainForm form;
    auto *message = form.findChild<QLabel *>(u"StatusBarMessage"_s);
    QVERIFY(message);
    form.FileNameEdit->setEditText(copy);
    form.LoadFile();
    // The reader is held by the window's pace well before the start of the file.
    QVERIFY(ProcessUntil([&] { return form.AppLogModel()->rowCount() > 0; }, 60000));
    QVERIFY(QFile::resize(copy, 0));
    QVERIFY(ProcessUntil([&] { return !form.LogParser(); }, 120000));
    QVERIFY2(message->text().contains(u"Файл изменился во время чтения"_s), qPrintable(message->text()));
    // What was read stays shown.
    QVERIFY(form.AppLogModel()->rowCount() > 0);
}

void TestLargeLogs::cliFailsWhenTheFileIsCutWhileRead()
{
    // Cut 0.2 s into the load: the records printed are not the log, and the tool says so.
    QProcess process;
    process.start(CliPath(), {u"dump"_s, u"--count"_s, FBigLog});
    QVERIFY(process.waitForStarted(20000));
    QTest::qWait(200);
    QVERIFY(QFile::resize(FBigLog, 0));
    QVERIFY(process.waitForFinished(300000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains("changed while it was read"), err.constData());
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

QTEST_MAIN(TestLargeLogs)
#include "tst_largelogs.moc"
