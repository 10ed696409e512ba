// Loads an application log through the tail reader and record building (as
// `deravizirud-cli dump --count` does) and prints the figures of that one run.

#include "XrAppLogLoader.h"
#include "XrAppLogStore.h"
#include "XrReaderThread.h"
#include "XrBenchProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_applog FILE\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    TXrAppLogStore store;
    TXrAppLogLoader loader(store);
    QElapsedTimer timer;
    qint64 first20Ns = -1, loadNs = -1;
    // Only the first RecordsAppended at which the store holds 20 or more records sets first20Ns;
    // once it is no longer negative, later batches leave it alone. With fewer than 20 records in
    // the log it stays -1.
    QObject::connect(&loader, &TXrAppLogLoader::RecordsAppended, [&](qsizetype, qsizetype) {
        if (first20Ns < 0 && store.Count() >= 20)
            first20Ns = timer.nsecsElapsed();
    });
    // ScanComplete ends the event loop, so loadNs spans from timer.start() to the end of the scan,
    // with exec() returning right after.
    QObject::connect(&loader, &TXrAppLogLoader::ScanComplete, [&] {
        loadNs = timer.nsecsElapsed();
        QCoreApplication::quit();
    });
    timer.start();
    loader.Load(path, false);
    QCoreApplication::exec();
    // The reader threads are ended and waited for before the figures are read, so their work is
    // finished when the processor times are taken.
    TXrReaderThread::TerminateAndWaitAll();

    const TXrProcessFigures process = CurrentProcessFigures();
    // The ratio printed below divides the peak by this. For example, a 300 MiB peak over a 100 MiB
    // file prints 3.00 x.
    const double fileMiB = double(QFileInfo(path).size()) / (1 << 20);
    const double peakMiB = process.PeakMiB;
    std::printf("records                 %lld\n", static_cast<long long>(store.Count()));
    std::printf("20 newest records       %.1f ms\n", double(first20Ns) / 1e6);
    std::printf("full load               %.3f s\n", double(loadNs) / 1e9);
    std::printf("peak memory             %.0f MiB = %.2f x file size (%.0f MiB); store %.0f MiB\n", peakMiB,
                peakMiB / fileMiB, fileMiB, double(store.MemoryUsage()) / (1 << 20));
    // All threads together: the reader, the record-building workers and the event loop.
    std::printf("process CPU time        user %.2f s, system %.2f s\n",
                process.UserSeconds, process.SystemSeconds);
    return 0;
}
