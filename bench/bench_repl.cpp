// Parses a replication log through the replication reader thread, draining its queue on
// every wake-up as the window does, and prints the figures of that one run.

#include "XrReadReplStringsThread.h"
#include "XrReaderEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

class TDrainingReceiver final : public QObject
{
public:
    std::shared_ptr<TXrReplRecordChannel> Channel;
    long long Records = 0;
    long long WakeUps = 0;
    long long Bytes = 0;

    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() != WM_REPL_STRINGS_READY)
            return QObject::event(AEvent);
        ++WakeUps;
        TXrReplQueueAccess queue(*Channel);
        for (const TXrReplRecord &record : *queue)
            Bytes += record[rpOriginalRecord].size();
        Records += static_cast<long long>(queue->size());
        queue->clear();
        return true;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_repl FILE\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    TDrainingReceiver receiver;
    auto *reader = new TXrReadReplStringsThread;
    receiver.Channel = reader->Channel();
    reader->SetFileName(path);
    reader->SetFormToWakeUp(&receiver);
    reader->SetFreeOnTerminate(true);
    QElapsedTimer timer;
    qint64 parseNs = -1;
    QString error;
    // Queued after the final wake-up, so every record has been drained when it runs.
    QObject::connect(reader, &QThread::finished, &app, [&] {
        parseNs = timer.nsecsElapsed();
        error = reader->ErrorText();
        QCoreApplication::quit();
    });
    timer.start();
    reader->start(QThread::LowPriority);
    QCoreApplication::exec();
    TXrReaderThread::TerminateAndWaitAll();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "bench_repl: %s\n", qPrintable(error));
        return 1;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double seconds = double(parseNs) / 1e9;
    const double fileMiB = double(QFileInfo(path).size()) / (1 << 20);
    std::printf("records                 %lld (%lld wake-ups)\n", receiver.Records, receiver.WakeUps);
    std::printf("full parse              %.3f s\n", seconds);
    std::printf("throughput              %.0f records/s, %.1f MiB/s\n", double(receiver.Records) / seconds,
                fileMiB / seconds);
    const double cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("process CPU time        %.3f s (reader and draining window together)\n", cpuSeconds);
    std::printf("peak memory             %.0f MiB\n", double(usage.ru_maxrss) / 1024);
    return 0;
}
