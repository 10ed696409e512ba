// Loads an application log through its loader into the grid's model, as the window does but
// without the window, then times the model's filter and sort on all its records, each next to
// the full load of the same run: a value filter on one column, a text condition, a sort, and
// the longest stall of the event loop while each is computed; then the time the event loop
// spends on a 10-line growth batch taken into the filtered and sorted grid.

#include "XrAppLogColumns.h"
#include "XrAppLogLoader.h"
#include "XrAppLogModel.h"
#include "XrAppLogStore.h"
#include "XrEventTypes.h"
#include "XrReaderThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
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
    longest = std::max(longest, startNs); // the start itself runs on the UI thread
    last = startNs;
    if (!ADone())
        loop.exec();
    return {double(clock.nsecsElapsed()) / 1e9, double(longest) / 1e6};
}

// Times the loader's handling of one growth wake-up (the model takes the records meanwhile).
class TGrowthProbe final : public QObject
{
public:
    explicit TGrowthProbe(QObject &ALoader) : FLoader(ALoader) {}
    double DrainMs = -1;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AWatched != &FLoader || AEvent->type() != WM_NEW_STRINGS_READY || FInside)
            return false;
        FInside = true;
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::sendEvent(&FLoader, AEvent);
        DrainMs = double(timer.nsecsElapsed()) / 1e6;
        FInside = false;
        return true;
    }

private:
    QObject &FLoader;
    bool FInside = false;
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_grid FILE\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    TXrAppLogStore store;
    TXrAppLogModel model(store);
    TXrAppLogLoader loader(store);
    loader.SetSliceMs(10); // as the window drains
    QObject::connect(&loader, &TXrAppLogLoader::RecordsAppended, &model, &TXrAppLogModel::RecordsAppended);
    QObject::connect(&loader, &TXrAppLogLoader::RecordsInserted, &model, &TXrAppLogModel::RecordsInserted);

    const auto [load, loadStall] = RunUntil([&] { loader.Load(path, true); }, [&] {
        return !loader.IsLoading() && model.RecordCount() > 0 && model.RecordCount() == store.Count();
    });
    std::printf("records                     %lld\n", qlonglong(model.RecordCount()));
    std::printf("full load                   %.3f s (longest stall %.1f ms)\n", load, loadStall);

    const auto apply = [&](const char *AName, const std::function<void()> &AChange) {
        const auto [seconds, stall] = RunUntil(AChange, [&] { return !model.IsRearranging(); });
        std::printf("%-27s %.3f s = %.2f x full load, %d rows, longest stall %.1f ms\n", AName, seconds, seconds / load,
                    model.rowCount(), stall);
    };
    TXrColumnFilter values;
    values.HasValues = true;
    values.Values = {QStringLiteral("EXrBusinessError"), QStringLiteral("EAccessViolation")};
    TXrFilterCriteria criteria;
    criteria.SetColumn(ExceptionColumn, values);
    apply("value filter (1 column)", [&] { model.SetFilter(criteria); });
    apply("filter off", [&] { model.SetFilter({}); });
    TXrColumnFilter text;
    text.Operator = TXrTextOperator::Contains;
    text.Text = QStringLiteral("контрагент");
    TXrFilterCriteria condition;
    condition.SetColumn(MessageColumn, text);
    apply("text condition (contains)", [&] { model.SetFilter(condition); });
    apply("filter off", [&] { model.SetFilter({}); });
    apply("sort by message", [&] { model.sort(MessageColumn, Qt::AscendingOrder); });
    apply("sort by user, descending", [&] { model.sort(UserColumn, Qt::DescendingOrder); });
    apply("value filter while sorted", [&] { model.SetFilter(criteria); });

    // A growth batch of 10 lines into the grid as it stands (filtered and sorted), and into
    // the unarranged grid.
    const auto growth = [&](const char *AName) {
        TGrowthProbe probe(loader);
        loader.installEventFilter(&probe);
        QFile file(path);
        if (!file.open(QIODevice::Append))
            return;
        QByteArray lines;
        for (int i = 0; i < 10; ++i)
            lines += "13.10.2012\t09:00:0" + QByteArray::number(i)
                     + ".000\tMain(1)\tD\tbench\t\tEXrBusinessError\tgrowth line <- Unit.Proc\txr.exe\t7.1\t\tc#k\tDOM\\u\tFalse\r\n";
        file.write(lines);
        file.close();
        RunUntil([] {}, [&] { return probe.DrainMs >= 0; });
        std::printf("%-27s %.2f ms\n", AName, probe.DrainMs);
        loader.removeEventFilter(&probe);
    };
    growth("growth batch, arranged");
    apply("back to data order", [&] {
        model.SetFilter({});
        model.sort(-1);
    });
    growth("growth batch, data order");
    loader.Stop();
    TXrReaderThread::TerminateAndWaitAll();
    return 0;
}
