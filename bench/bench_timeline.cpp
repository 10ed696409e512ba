// The timeline strip of a large application log: building it (on the worker thread, from a
// snapshot of the store) next to the full load of the same log in the same run, and the
// UI-thread time a growth batch adds (counting its records and repainting the bars).

#include "XrAppLogColumns.h"
#include "XrAppLogLoader.h"
#include "XrAppLogStore.h"
#include "XrAppLogTimeline.h"
#include "XrReaderThread.h"
#include "XrTimeline.h"
#include "XrTimelineKeeper.h"
#include "XrTimelineStrip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

class TPaintCounter final : public QObject
{
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        Paints += AEvent->type() == QEvent::Paint;
        return false;
    }
};

// A log line at AMoment, as the runtime writes them.
QByteArray GrowthLine(TXrLogTime AMoment, int AIndex)
{
    return (FormatLogDate(AMoment) + u'\t' + FormatLogTimeOfDay(AMoment, true)
            + QStringLiteral("\tMain(5100)\t0\tuser\t\t%1\tgrowth line %2 <- Unit.Proc\txrwren.exe\t7.10.2.1007\t\t"
                             "TForm#form\tCORP\\user\tFalse")
                  .arg(AIndex % 5 == 0 ? QStringLiteral("EFoo") : QString())
                  .arg(AIndex))
        .toLatin1();
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_timeline FILE\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    TXrAppLogStore store;
    {
        TXrAppLogLoader loader(store);
        QElapsedTimer timer;
        qint64 loadNs = -1;
        QObject::connect(&loader, &TXrAppLogLoader::ScanComplete, [&] {
            loadNs = timer.nsecsElapsed();
            QCoreApplication::quit();
        });
        timer.start();
        loader.Load(path, false);
        QCoreApplication::exec();
        TXrReaderThread::TerminateAndWaitAll();
        std::printf("records                 %lld\n", static_cast<long long>(store.Count()));
        std::printf("full load               %.3f s\n", double(loadNs) / 1e9);

        // The strip as the window builds it: a snapshot taken on the UI thread, the count on
        // the worker, the result handed back through the event loop.
        TXrTimelineKeeper keeper;
        QObject::connect(&keeper, &TXrTimelineKeeper::Rebuilt, [] { QCoreApplication::quit(); });
        QElapsedTimer build;
        build.start();
        keeper.Rebuild(AppLogTimelineRecords(store.Snapshot()));
        const qint64 uiNs = build.nsecsElapsed();
        QCoreApplication::exec();
        const qint64 buildNs = build.nsecsElapsed();
        const TXrTimeline &timeline = keeper.Timeline();
        std::printf("strip build             %.3f s = %.3f x full load (UI thread %.1f ms)\n", double(buildNs) / 1e9,
                    double(buildNs) / double(loadNs), double(uiNs) / 1e6);
        std::printf("strip                   %d bars of %lld s from %s, %lld records without a date\n",
                    timeline.BarCount(), static_cast<long long>(timeline.Step() / LogSecondMs),
                    qPrintable(FormatLogDateTime(timeline.BarStart(0))),
                    static_cast<long long>(timeline.Undated().Records));

        // Growth batches: inserted at the top of the store (as the loader does), counted and
        // painted on this thread. Within the span the changed bars are repainted; past its end
        // the bars are laid out anew and the whole strip is repainted.
        TXrTimelineStrip strip;
        strip.SetKeeper(&keeper);
        strip.resize(1200, TXrTimelineStrip::PreferredHeight);
        strip.show();
        QCoreApplication::processEvents();
        TPaintCounter painted;
        strip.installEventFilter(&painted);
        const auto live = AppLogTimelineRecords(store);
        for (const int batch : {10, 100, 1000}) {
            for (const bool past : {false, true}) {
                std::vector<double> ms;
                const int paintsBefore = painted.Paints;
                for (int round = 0; round < 30; ++round) {
                    // Within: the last bar's first second; past: a second after the last bar.
                    const int lastBar = timeline.BarCount() - 1;
                    const TXrLogTime moment = past ? timeline.BarEnd(lastBar) + LogSecondMs : timeline.BarStart(lastBar);
                    std::vector<QByteArray> lines;
                    for (int i = 0; i < batch; ++i)
                        lines.push_back(GrowthLine(moment, i));
                    for (int i = 0; i < batch; ++i)
                        store.Insert(i, lines[std::size_t(i)]);
                    QElapsedTimer ui;
                    ui.start();
                    keeper.Add(*live, 0, batch);
                    QCoreApplication::processEvents(); // paints what the batch changed
                    ms.push_back(double(ui.nsecsElapsed()) / 1e6);
                }
                std::printf("growth batch %5d %s  median %.3f ms, max %.3f ms (UI thread), %d paints in 30 batches\n",
                            batch, past ? "past the end" : "within     ", Median(ms),
                            *std::max_element(ms.begin(), ms.end()), painted.Paints - paintsBefore);
            }
        }
    }
    return 0;
}
