// Loads an application log into the real main window (offscreen platform) and prints the
// figures of that one run: first rows shown, full load, the longest stall of the event
// loop while loading, peak memory, and the UI-thread time of a 10-line growth batch.

#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogLoader.h"
#include "XrAppLogModel.h"
#include "XrGridView.h"
#include "XrReaderEvents.h"
#include "XrReaderThread.h"
#include "XrBenchProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
// Times the handling of one growth wake-up by the window's loader (the window takes the
// records into the grid meanwhile), and a full repaint of the window after it.
class TGrowthProbe final : public QObject
{
public:
    TGrowthProbe(TDeRavIzirudMainForm &AForm, QObject &ALoader) : FForm(AForm), FLoader(ALoader) {}
    qint64 DrainNs = -1;
    qint64 DrainAndPaintNs = -1;
    int Rows = 0;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AWatched != &FLoader || AEvent->type() != WM_NEW_STRINGS_READY || FInside)
            return false;
        FInside = true;
        QElapsedTimer timer;
        timer.start();
        const int before = FForm.AppLogModel()->rowCount();
        QCoreApplication::sendEvent(&FLoader, AEvent);
        DrainNs = timer.nsecsElapsed();
        FForm.repaint();
        DrainAndPaintNs = timer.nsecsElapsed();
        Rows = FForm.AppLogModel()->rowCount() - before;
        FInside = false;
        return true;
    }

private:
    TDeRavIzirudMainForm &FForm;
    QObject &FLoader;
    bool FInside = false;
};
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_window FILE\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    // The window's settings file and desktop entry go to a folder of the run's own, so that
    // neither the user's layout nor the user's files take part.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    TDeRavIzirudMainForm form({path});
    TXrAppLogModel &model = *form.AppLogModel();

    // Local loops: QApplication::quit() would close the window (and stop its readers).
    QEventLoop loading;
    QElapsedTimer clock;
    qint64 first50Ns = -1, loadNs = -1, longestStallNs = 0, longestStallAtNs = 0, lastTickNs = 0;
    bool rowsWaiting = false;

    // "Shown": the grid's viewport has painted with at least 50 rows in the model.
    struct TPaintProbe final : QObject {
        std::function<void()> OnPaint;
        bool eventFilter(QObject *, QEvent *AEvent) override
        {
            if (AEvent->type() == QEvent::Paint)
                OnPaint();
            return false;
        }
    } paintProbe;
    paintProbe.OnPaint = [&] {
        if (first50Ns < 0 && model.rowCount() >= 50)
            first50Ns = clock.nsecsElapsed();
    };
    form.LogTableView->viewport()->installEventFilter(&paintProbe);

    QTimer probe; // the event loop's pulse: the longest gap between two ticks is the longest stall
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - lastTickNs > longestStallNs) {
            longestStallNs = now - lastTickNs;
            longestStallAtNs = lastTickNs;
        }
        lastTickNs = now;
        if (loadNs < 0 && !form.LogParser() && model.rowCount() > 0 && !rowsWaiting) {
            loadNs = now;
            loading.quit();
        }
    });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { rowsWaiting = false; });

    clock.start();
    probe.start(1);
    form.show(); // the first showing loads the file named on the command line
    loading.exec();
    probe.stop();

    const TXrProcessFigures process = CurrentProcessFigures();
    const double fileMiB = double(QFileInfo(path).size()) / (1 << 20);
    const double peakMiB = process.PeakMiB;
    std::printf("records                 %d\n", model.rowCount());
    std::printf("first 50 rows shown     %.1f ms\n", double(first50Ns) / 1e6);
    std::printf("full load               %.3f s\n", double(loadNs) / 1e9);
    std::printf("longest event-loop stall %.1f ms (from %.3f s)\n", double(longestStallNs) / 1e6,
                double(longestStallAtNs) / 1e9);
    std::printf("peak memory             %.0f MiB = %.2f x file size (%.0f MiB)\n", peakMiB, peakMiB / fileMiB, fileMiB);

    // A sort and a filter of the whole log handed over to the grid: the longest stall of the
    // event loop from the request until the grid shows the new arrangement.
    const auto rearrange = [&](const char *AName, const std::function<void()> &AChange) {
        QEventLoop waiting;
        qint64 last = clock.nsecsElapsed(), longest = 0;
        QTimer pulse;
        pulse.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pulse, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (!model.IsRearranging())
                waiting.quit();
        });
        const qint64 start = clock.nsecsElapsed();
        pulse.start(1);
        AChange();
        longest = std::max(longest, clock.nsecsElapsed() - start);
        last = clock.nsecsElapsed();
        waiting.exec();
        std::printf("%-23s %.3f s, longest event-loop stall %.1f ms\n", AName, double(clock.nsecsElapsed() - start) / 1e9,
                    double(longest) / 1e6);
    };
    rearrange("sort by message", [&] { model.sort(MessageColumn, Qt::AscendingOrder); });
    rearrange("back to data order", [&] { model.sort(-1); });
    TXrColumnFilter values;
    values.HasValues = true;
    values.Values = {QStringLiteral("EXrBusinessError"), QStringLiteral("EAccessViolation")};
    TXrFilterCriteria criteria;
    criteria.SetColumn(ExceptionColumn, values);
    rearrange("value filter", [&] { model.SetFilter(criteria); });
    rearrange("filter off", [&] { model.SetFilter({}); });

    // A growth batch of 10 lines, appended to the loaded file: the UI thread's time to take
    // it into the grid (and to repaint the window once).
    TXrAppLogLoader *loader = form.AppLogLoader();
    if (!loader)
        return 1;
    TGrowthProbe growth(form, *loader);
    loader->installEventFilter(&growth);
    {
        QFile file(path);
        if (!file.open(QIODevice::Append))
            return 1;
        QByteArray lines;
        for (int i = 0; i < 10; ++i)
            lines += "13.10.2012\t09:00:0" + QByteArray::number(i)
                     + ".000\tMain(1)\tD\tbench\t\t\tgrowth line <- Unit.Proc\txr.exe\t7.1\t\tc#k\tDOM\\u\tFalse\r\n";
        file.write(lines);
    }
    QEventLoop growing;
    QTimer waitGrowth;
    QObject::connect(&waitGrowth, &QTimer::timeout, [&] {
        if (growth.Rows > 0)
            growing.quit();
    });
    waitGrowth.start(20);
    QTimer::singleShot(20000, &growing, &QEventLoop::quit);
    growing.exec();
    std::printf("growth batch            %d rows: %.2f ms (%.2f ms with a full repaint)\n", growth.Rows,
                double(growth.DrainNs) / 1e6, double(growth.DrainAndPaintNs) / 1e6);
    form.close();
    TXrReaderThread::TerminateAndWaitAll();
    return 0;
}
