// Parses a replication log through the replication loader, as the window and the command-line
// tool do, and prints the figures of that one run.

#include "XrReaderThread.h"
#include "XrReplLogLoader.h"
#include "XrBenchProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_repl FILE\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    long long records = 0, drains = 0, bytes = 0;
    // Called once per drain with a batch of records. It counts drains and records and adds up the
    // size of each record's rpOriginalRecord field.
    TXrReplLogLoader loader([&](std::deque<TXrReplRecord> &ARecords) {
        ++drains;
        for (const TXrReplRecord &record : ARecords)
            bytes += record[rpOriginalRecord].size();
        records += static_cast<long long>(ARecords.size());
    });
    QElapsedTimer timer;
    qint64 parseNs = -1;
    // With &app as context the lambda runs on the main thread. Quitting ends exec(), so parseNs
    // covers the time from Load to the end of the scan.
    QObject::connect(&loader, &TXrReplLogLoader::ScanComplete, &app, [&] {
        parseNs = timer.nsecsElapsed();
        QCoreApplication::quit();
    });
    timer.start();
    loader.Load(path);
    QCoreApplication::exec();
    loader.Stop();
    TXrReaderThread::TerminateAndWaitAll();
    // A scan error exits with 1 and prints no figures, since the counts would be partial.
    if (!loader.ScanError().isEmpty()) {
        std::fprintf(stderr, "bench_repl: %s\n", qPrintable(loader.ScanError()));
        return 1;
    }

    const TXrProcessFigures process = CurrentProcessFigures();
    // For example, 2,000,000 records in 4 s prints 500000 records/s; a 200 MiB file in that time
    // prints 50.0 MiB/s.
    const double seconds = double(parseNs) / 1e9;
    const double fileMiB = double(QFileInfo(path).size()) / (1 << 20);
    std::printf("records                 %lld (%lld drains)\n", records, drains);
    std::printf("full parse              %.3f s\n", seconds);
    std::printf("throughput              %.0f records/s, %.1f MiB/s\n", double(records) / seconds,
                fileMiB / seconds);
    // User and system time of every thread, taken after the reader threads were waited for.
    const double cpuSeconds = process.CpuSeconds;
    std::printf("process CPU time        %.3f s (reader and draining window together)\n", cpuSeconds);
    std::printf("peak memory             %.0f MiB\n", process.PeakMiB);
    return 0;
}
