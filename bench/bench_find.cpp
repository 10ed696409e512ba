// Loads an application log into the real main window (offscreen platform), then times the
// find bar on all its records, each next to the full load of the same run: counting a plain
// substring and a regular expression (with the longest stall of the event loop meanwhile),
// and stepping to a hit a million rows away, in data order and in a sorted grid.

#include "DeRavIzirudMainFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogModel.h"
#include "XrFindBar.h"
#include "XrGridView.h"
#include "XrReaderThread.h"
#include "XrWindowFind.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
double LastStartMs = 0; // the UI-thread time of the last start

// Runs the event loop until ADone holds; returns the time taken and the longest gap between
// two ticks of a 1 ms timer meanwhile (the longest stall of the event loop).
std::pair<double, double> RunUntil(const std::function<void()> &AStart, const std::function<bool()> &ADone)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (ADone())
            loop.quit();
    });
    clock.start();
    pulse.start(1);
    AStart();
    const qint64 startNs = clock.nsecsElapsed();
    LastStartMs = double(startNs) / 1e6;
    longest = std::max(longest, startNs);
    last = startNs;
    if (!ADone())
        loop.exec();
    return {double(clock.nsecsElapsed()) / 1e9, double(longest) / 1e6};
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_find FILE\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QTemporaryDir home; // no stored settings take part
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    TDeRavIzirudMainForm form({path});
    TXrAppLogModel &model = *form.AppLogModel();
    TXrWindowFind &find = *form.Find();
    TXrFindBar &bar = *find.Bar();

    const auto [load, loadStall] = RunUntil([&] { form.show(); }, [&] {
        return !form.LogParser() && model.RecordCount() > 0 && model.RecordCount() == model.Store().Count();
    });
    std::printf("records                         %lld\n", qlonglong(model.RecordCount()));
    std::printf("full load                       %.3f s (longest stall %.1f ms)\n", load, loadStall);

    // What the window still does after the load is not the find's.
    QElapsedTimer idle;
    const auto [idleSeconds, idleStall] = RunUntil([&] { idle.start(); }, [&] { return idle.elapsed() >= 3000; });
    std::printf("idle after the load            %.1f s, longest stall %.1f ms\n", idleSeconds, idleStall);
    const auto [openSeconds, openStall] = RunUntil([&] { find.OpenBar(); idle.start(); }, [&] { return idle.elapsed() >= 3000; });
    std::printf("the bar opened (3 s)           longest stall %.1f ms\n", openStall);
    const auto count = [&](const char *AName, const QString &AText, bool ARegex) {
        const auto [seconds, stall] = RunUntil(
            [&] {
                bar.RegexCheckBox->setChecked(ARegex);
                bar.FindEdit->setText(AText);
                bar.TakePendingPattern();
            },
            [&] { return !find.Finder().IsSearching(); });
        std::printf("%-31s %.3f s = %.2f x full load, %lld hits, longest stall %.1f ms (start %.1f ms)\n", AName,
                    seconds, seconds / load, qlonglong(find.Finder().HitCount()), stall, LastStartMs);
    };
    count("count plain \"контрагент\"", QStringLiteral("контрагент"), false);
    count("count expression", QStringLiteral("Документ №\\d+ (уже проведен|сохранен за \\d+ мс)"), true);

    // A hit a million rows away: the whole line of one record, found from a million rows
    // before it and after it.
    const qsizetype target = std::min<qsizetype>(1000000, model.RecordCount() / 2);
    const QString line = model.Store().Text(target, OriginalRecordColumn);
    count("count one line (plain)", line, false);
    const auto step = [&](const char *AName, bool AForward) {
        const int targetRow = int(model.ViewRow(TXrDataIndex(target)));
        const int from = AForward ? std::max(0, targetRow - 1000000) : targetRow + 1000000;
        form.LogTableView->setCurrentIndex(model.index(from, DateColumn));
        QElapsedTimer timer;
        timer.start();
        find.FindNext(AForward);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const int reached = form.LogTableView->currentIndex().row();
        std::printf("%-31s %.1f ms, %d rows from row %d to row %d%s\n", AName, ms, std::abs(reached - from), from, reached,
                    reached == targetRow ? "" : " (another hit)");
    };
    step("next, data order", true);
    step("previous, data order", false);
    RunUntil([&] { model.sort(MessageColumn, Qt::AscendingOrder); }, [&] { return !model.IsRearranging(); });
    RunUntil([] {}, [&] { return !find.Finder().IsSearching(); });
    step("next, sorted by message", true);
    step("previous, sorted by message", false);
    form.close();
    TXrReaderThread::TerminateAndWaitAll();
    return 0;
}
