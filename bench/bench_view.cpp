// The grid view over a synthetic model of N rows (offscreen platform): the heap the view
// takes for them, the time to page through them and to drag the scroll bar (each step
// repainted), and the time to take 10 rows in at the top while the user reads further
// down. "--table" runs the same on a QTableView, for reference.
//   bench_view [--table] ROWS

#include "XrBenchProcess.h"
#include "XrGridView.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableView>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
// Rows computed from their number: the model itself holds nothing per row.
class TSyntheticModel final : public QAbstractTableModel
{
public:
    explicit TSyntheticModel(int ARows) : FRows(ARows) {}
    int rowCount(const QModelIndex &AParent = {}) const override { return AParent.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex &AParent = {}) const override { return AParent.isValid() ? 0 : 15; }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (ARole != Qt::DisplayRole)
            return {};
        const int record = FRows - 1 - AIndex.row();
        switch (AIndex.column()) {
        case 0:
            return QStringLiteral("10.10.2012");
        case 1:
            return QStringLiteral("08:%1:%2.%3").arg(record / 60000 % 60, 2, 10, QLatin1Char('0'))
                .arg(record / 1000 % 60, 2, 10, QLatin1Char('0')).arg(record % 1000, 3, 10, QLatin1Char('0'));
        case 7:
            return QStringLiteral("Сообщение номер %1 о выполнении запроса к базе данных").arg(record);
        default:
            return QStringLiteral("value %1/%2").arg(record % 97).arg(AIndex.column());
        }
    }
    void Arrive(int ACount)
    {
        beginInsertRows({}, 0, ACount - 1);
        FRows += ACount;
        endInsertRows();
    }

private:
    int FRows;
};

qint64 HeapInUse()
{
    return HeapInUseBytes();
}

// This thread's CPU time: on a machine shared with other work the wall time mostly measures
// the others.
qint64 ThreadNs()
{
    return ThreadCpuNs();
}

struct TTimes {
    std::vector<double> Ms;
    std::vector<double> CpuMs;
    qint64 StartNs = 0;
    qint64 StartCpuNs = 0;
    QElapsedTimer Clock;
    void Start()
    {
        Clock.start();
        StartCpuNs = ThreadNs();
    }
    void Stop()
    {
        Ms.push_back(double(Clock.nsecsElapsed()) / 1e6);
        CpuMs.push_back(double(ThreadNs() - StartCpuNs) / 1e6);
    }
    static double Median(std::vector<double> AValues)
    {
        std::sort(AValues.begin(), AValues.end());
        return AValues.empty() ? 0 : AValues[AValues.size() / 2];
    }
    static double Max(const std::vector<double> &AValues)
    {
        return AValues.empty() ? 0 : *std::max_element(AValues.begin(), AValues.end());
    }
    void Print(const char *AName, const char *AWhat) const
    {
        std::printf("%-23s CPU median %.2f ms, max %.2f ms; wall median %.2f ms, max %.2f ms (%s)\n", AName,
                    Median(CpuMs), Max(CpuMs), Median(Ms), Max(Ms), AWhat);
    }
};
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool table = arguments.contains(QStringLiteral("--table"));
    const int rows = arguments.last().toInt();
    if (arguments.size() < 2 || rows <= 0) {
        std::fprintf(stderr, "usage: bench_view [--table] ROWS\n");
        return 2;
    }
    TSyntheticModel model(rows);
    const qint64 heapBefore = HeapInUse();
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QAbstractItemView> view;
    if (table) {
        auto *tableView = new QTableView;
        tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        tableView->verticalHeader()->setDefaultSectionSize(tableView->fontMetrics().height() + 4);
        tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        view.reset(tableView);
    } else {
        view.reset(new TXrGridView);
    }
    view->setModel(&model);
    view->resize(1200, 800);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return 1;
    view->setFocus();
    view->setCurrentIndex(model.index(0, 0));
    view->viewport()->repaint();
    const double showMs = double(clock.nsecsElapsed()) / 1e6;
    const double heapMiB = double(HeapInUse() - heapBefore) / (1 << 20);
    std::printf("view                    %s over %d rows\n", table ? "QTableView" : "TXrGridView", rows);
    std::printf("model set and shown     %.1f ms\n", showMs);
    std::printf("heap of the view        %.2f MiB\n", heapMiB);

    // Paging down from the top: the key, the scroll and the repaint of each page.
    TTimes paging;
    for (int i = 0; i < 200; ++i) {
        paging.Start();
        QTest::keyClick(view.get(), Qt::Key_PageDown);
        view->viewport()->repaint();
        paging.Stop();
    }
    paging.Print("page down + repaint", "200 pages");

    // Dragging the scroll bar's slider over the whole range, as a hand moves it.
    QScrollBar *bar = view->verticalScrollBar();
    TTimes dragging;
    QRandomGenerator random(17);
    bar->setSliderDown(true);
    for (int i = 0; i < 200; ++i) {
        const int to = random.bounded(bar->maximum() + 1);
        dragging.Start();
        bar->setSliderPosition(to);
        view->viewport()->repaint();
        dragging.Stop();
    }
    bar->setSliderDown(false);
    dragging.Print("slider drag + repaint", "200 moves");

    // 10 rows come in at the top while the user reads the middle.
    bar->setValue(bar->maximum() / 2);
    TTimes arriving, taking;
    for (int i = 0; i < 20; ++i) {
        arriving.Start();
        taking.Start();
        model.Arrive(10);
        taking.Stop();
        view->viewport()->repaint();
        arriving.Stop();
    }
    taking.Print("10 rows at the top", "20 batches, taken in");
    arriving.Print("", "the same, repaint included");
    std::printf("heap after the runs     %.2f MiB\n", double(HeapInUse() - heapBefore) / (1 << 20));
    return 0;
}
