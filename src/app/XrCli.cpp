// deravizirud-cli: loads a log headless through the same reader threads, posted wake-ups
// and record building as the viewer, and prints the records as JSON lines.

#include "XrAppLogJson.h"
#include "XrCliExport.h"
#include "XrAppLogLoader.h"
#include "XrAppLogStore.h"
#include "XrCodePage.h"
#include "XrFile.h"
#include "XrLogKind.h"
#include "XrReplLogLoader.h"
#include "XrReaderThread.h"
#include "XrReplLogParser.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Only the signal handler sets this flag and the 100 ms stop-poll timers read it; the handler just
// stores 1, and the event loop is quit from a timer instead.
volatile std::sig_atomic_t StopRequested = 0;
extern "C" void OnStopSignal(int) { StopRequested = 1; }

// Writes the bytes exactly as given, with nothing appended; callers add their own newlines and
// decide when to flush.
void WriteOut(const QByteArray &ABytes)
{
    std::fwrite(ABytes.constData(), 1, std::size_t(ABytes.size()), stdout);
}

// Prints the message with the program's prefix on stderr and returns 1, so a caller can return its
// result directly as the exit status.
int Fail(const QString &AMessage)
{
    std::fprintf(stderr, "deravizirud-cli: %s\n", qUtf8Printable(AMessage));
    return 1;
}

// Checks that FILE can be read at all, so a typo gives a message rather than an empty result,
// and a FIFO, a device or a folder is refused before any reader waits on it.
bool CheckReadable(const QString &APath, QString &AError)
{
    const QFileInfo info(APath);
    // A dangling symbolic link is not reported as missing; it goes on to the open below, which
    // supplies the error text.
    if (!info.exists() && !info.isSymLink()) {
        AError = QStringLiteral("%1: no such file").arg(APath);
        return false;
    }
    if (info.isDir()) {
        AError = QStringLiteral("%1: is a folder, not a log file").arg(APath);
        return false;
    }
    // The file is opened only as a test and closed when the try block ends; any std::exception
    // from Open becomes the error message.
    try {
        TXrFile file;
        file.Open(APath);
    } catch (const std::exception &e) {
        AError = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

int RunAppLog(const QString &APath, bool ACountOnly, bool AFollow)
{
    TXrAppLogStore store;
    TXrAppLogLoader loader(store);
    loader.SetSliceMs(AFollow ? 50 : 0);
    // Index of the next record to print in dump mode; printAppended continues from it, so each
    // record is printed once however many appends arrive between calls.
    qsizetype printed = 0;
    auto printAppended = [&] {
        if (ACountOnly)
            return;
        QByteArray out;
        for (; printed < store.Count(); ++printed) {
            out += AppLogRecordToJson(store, printed);
            out += '\n';
            // The JSON buffer is written out once it passes 1 MiB (1 << 20 bytes), so it does not
            // grow with the size of the log.
            if (out.size() > (1 << 20)) {
                WriteOut(out);
                out.clear();
            }
        }
        WriteOut(out);
    };
    QObject::connect(&loader, &TXrAppLogLoader::RecordsAppended, [&](qsizetype, qsizetype) {
        // In follow mode growth records may already sit above the appended ones; print
        // appended records by their current index.
        if (!AFollow)
            printAppended();
    });
    // In follow mode each appended range is printed and flushed at once, so a reader of the pipe
    // sees the records as they arrive.
    QObject::connect(&loader, &TXrAppLogLoader::RecordsAppended, [&](qsizetype AFirst, qsizetype ACount) {
        if (!AFollow || ACountOnly)
            return;
        QByteArray out;
        for (qsizetype i = AFirst; i < AFirst + ACount; ++i) {
            out += AppLogRecordToJson(store, i);
            out += '\n';
        }
        WriteOut(out);
        std::fflush(stdout);
    });
    // Inserted records are printed wrapped with their index. For example, a record inserted at
    // index 5 prints as {"index": 5, "record": ...}.
    QObject::connect(&loader, &TXrAppLogLoader::RecordsInserted, [&](qsizetype AFirst, qsizetype ACount) {
        QByteArray out;
        for (qsizetype i = AFirst; i < AFirst + ACount; ++i) {
            out += "{\"index\": " + QByteArray::number(i) + ", \"record\": ";
            out += AppLogRecordToJson(store, i);
            out += "}\n";
        }
        WriteOut(out);
    });
    QObject::connect(&loader, &TXrAppLogLoader::GrowthDrained, [] { std::fflush(stdout); });
    int exitCode = 0;
    // In follow mode a scan error is only reported: the process keeps running and exitCode stays
    // 0.
    QObject::connect(&loader, &TXrAppLogLoader::ScanComplete, [&] {
        if (AFollow) {
            std::fflush(stdout);
            if (!loader.ScanError().isEmpty())
                Fail(QStringLiteral("%1 changed while it was read; the records before it was cut are incomplete (%2); "
                                    "following what is written from now on")
                         .arg(APath, loader.ScanError()));
            return;
        }
        // Whatever the store holds beyond the last print is written before the error check, so
        // records read before the cut still reach stdout.
        printAppended();
        if (!loader.ScanError().isEmpty()) {
            // What was printed is not the whole log: say so and fail.
            std::fflush(stdout);
            // For example, a scan cut after 1000 records prints those 1000 records, then this
            // message, and the process exits with 1.
            exitCode = Fail(QStringLiteral("%1 changed while it was read; the %2 records printed are incomplete (%3)")
                                .arg(APath)
                                .arg(store.Count())
                                .arg(loader.ScanError()));
            QCoreApplication::quit();
            return;
        }
        if (ACountOnly)
            std::printf("%lld\n", static_cast<long long>(store.Count()));
        std::fflush(stdout);
        QCoreApplication::quit();
    });

    // SIGINT and SIGTERM are seen here within about 100 ms. Quitting returns from exec, so the
    // loader is stopped and its threads are waited for before the function returns.
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, [] {
        if (StopRequested)
            QCoreApplication::quit();
    });
    stopPoll.start(100);

    // All connections are in place before Load, so nothing the loader signals goes unhandled.
    loader.Load(QFileInfo(APath).absoluteFilePath(), AFollow);
    QCoreApplication::exec();
    // The loader is stopped and every reader thread is waited for before store and loader are
    // destroyed at return.
    loader.Stop();
    TXrReaderThread::TerminateAndWaitAll();
    std::fflush(stdout);
    return exitCode;
}

// The callback receives batches of records; each batch is counted, and unless counting only, every
// record is printed as one JSON line.
int RunReplLog(const QString &APath, bool ACountOnly, bool AFollow)
{
    qsizetype count = 0;
    TXrReplLogLoader loader([&](std::deque<TXrReplRecord> &ARecords) {
        count += qsizetype(ARecords.size());
        if (ACountOnly)
            return;
        QByteArray out;
        for (const TXrReplRecord &record : ARecords) {
            out += ReplRecordToJson(record);
            out += '\n';
        }
        WriteOut(out);
    });
    QString error;
    // The scan error is captured here, but the exit status is decided after the loop. With follow
    // and no error, only a stop signal ends the process.
    QObject::connect(&loader, &TXrReplLogLoader::ScanComplete, [&] {
        error = loader.ScanError();
        std::fflush(stdout);
        // A replication log is read once; follow only keeps the process until interrupted.
        if (!AFollow || !error.isEmpty())
            QCoreApplication::quit();
    });
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, [] {
        if (StopRequested)
            QCoreApplication::quit();
    });
    stopPoll.start(100);
    loader.Load(QFileInfo(APath).absoluteFilePath());
    QCoreApplication::exec();
    loader.Stop();
    TXrReaderThread::TerminateAndWaitAll();
    // On an error, records already printed stay on stdout and no count is printed.
    if (!error.isEmpty())
        return Fail(error);
    if (ACountOnly)
        std::printf("%lld\n", static_cast<long long>(count));
    std::fflush(stdout);
    return 0;
}

} // namespace

// Checks the command line, sets the code page, checks the file and dispatches on command and log
// kind. Exit status is 2 for usage errors, 1 for failures and 0 on success.
int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // Lines end in LF as elsewhere: the output is data (UTF-8 JSON), not console text.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("deravizirud-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DERAVIZIRUD_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reads Norvane application and replication logs as the DeRavIzirud viewer does.\n\n"
        "Commands:\n"
        "  dump FILE           print every record as a JSON array, one per line, in data-index order\n"
        "  dump --count FILE   load the file and print only the number of records\n"
        "  follow FILE         like dump, then print each record appended later as\n"
        "                      {\"index\": N, \"record\": [...]} until interrupted\n"
        "  export FILE OUT.xlsx  write the workbook of the viewer's export (for a replication\n"
        "                      log with its pivot table and chart)"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption countOption(QStringLiteral("count"), QStringLiteral("Print only the number of records."));
    const QCommandLineOption codePageOption(QStringLiteral("codepage"),
                                            QStringLiteral("Single-byte code page of the log (default windows-1251)."),
                                            QStringLiteral("NAME"));
    parser.addOption(countOption);
    parser.addOption(codePageOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("dump, follow or export"));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("the log file"));
    // parse rather than process, so help, version and errors are printed here with this program's
    // own exit codes.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "deravizirud-cli: %s\n", qUtf8Printable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::printf("%s", qUtf8Printable(parser.helpText()));
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("deravizirud-cli %s\n", DERAVIZIRUD_VERSION);
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    // Example: "export a.log" has 2 arguments but export needs 3, so it fails with usage;
    // "--count" with follow or export fails too.
    if (args.size() != (command == u"export" ? 3 : 2) || (command != u"dump" && command != u"follow" && command != u"export")
        || (parser.isSet(countOption) && command != u"dump")) {
        std::fprintf(stderr, "usage: deravizirud-cli dump [--count] FILE | follow FILE | export FILE OUT.xlsx  (--help for more)\n");
        return 2;
    }
    // The code page is set before any file is opened, so every loader that runs afterwards uses
    // it.
    if (parser.isSet(codePageOption)) {
        QString error;
        if (!TXrCodePage::SetCurrent(parser.value(codePageOption), &error))
            return Fail(error);
    }
    const QString given = args.at(1);
    QString error;
    // The check runs on the path as typed, so messages name it the way the user wrote it.
    if (!CheckReadable(given, error))
        return Fail(error);
    // The kind of log is decided on the absolute path, folders included, as the window does.
    const QString path = QFileInfo(given).absoluteFilePath();

    // Handlers are installed only once the arguments have passed, just before any loading starts.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    if (command == u"export")
        return RunExport(path, args.at(2));
    if (IsReplLog(path))
        return RunReplLog(path, parser.isSet(countOption), command == u"follow");
    return RunAppLog(path, parser.isSet(countOption), command == u"follow");
}
