/*
 * Runs the loading of one log file on the owner's thread. Load starts a tail reader, a
 * TXrAppLogBuilder whose workers turn its lines into records and, optionally, a growth monitor,
 * all starting from one file size. Wake-ups from the readers and the builder arrive through
 * event() and start drains; each drain appends to or inserts into the store, reports the run by
 * signal and, when its time slice runs out, posts a low-priority continuation instead of looping
 * on. HoldDrains parks drains, and a failed reader switches the initial drain to taking its
 * leftover lines directly.
 */
#include "XrAppLogLoader.h"

#include "XrAppLogBuilder.h"
#include "XrAppLogStore.h"
#include "XrHandOver.h"
#include "XrReadStringsFromEndThread.h"
#include "XrReaderEvents.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {
// Tells a TContinueDrainEvent which drain to resume.
enum { InitialDrain = 1, GrowthDrain = 2 };

class TContinueDrainEvent final : public QEvent
{
public:
    explicit TContinueDrainEvent(int AWhich) : QEvent(ContinueDrainEvent), Which(AWhich) {}
    const int Which;
};

// The line that closes a growth batch; DrainGrowth compares each popped line with it.
const QByteArrayView Marker(BATCH_END_MARKER);
} // namespace

TXrAppLogLoader::TXrAppLogLoader(TXrAppLogStore &AStore, QObject *AParent) : QObject(AParent), FStore(AStore) {}

TXrAppLogLoader::~TXrAppLogLoader()
{
    Stop();
}

void TXrAppLogLoader::FreeParser()
{
    // The pointer is cleared before Terminate, so the finished handler, if it still runs for this
    // thread, sees it is no longer current; a drain in progress keeps the builder alive through
    // its own copy.
    TXrReadStringsFromEndThread *parser = FLogParser;
    FLogParser = nullptr;
    FParserChannel.reset();
    FBuilder.reset();
    FReaderFailed = false;
    if (parser)
        parser->Terminate();
}

void TXrAppLogLoader::FreeMonitor()
{
    TXrMonitorStringsOnEndThread *monitor = FLogMonitor;
    FLogMonitor = nullptr;
    FMonitorChannel.reset();
    if (monitor)
        monitor->Terminate();
}

void TXrAppLogLoader::Load(const QString &APath, bool AWatchGrowth)
{
    Stop();
    FStore.Clear();
    FFileName = APath;
    FScanError.clear();
    FLastInsertedRecordIndex = -1;
    // One size for both threads: the reader loads up to it, the monitor takes what comes after.
    const QFileInfo info(APath);
    // A missing file counts as size 0.
    const qint64 knownSize = info.exists() ? info.size() : 0;

    auto *parser = new TXrReadStringsFromEndThread;
    parser->SetKnownSize(knownSize);
    parser->SetFileName(APath);
    parser->SetFormToWakeUp(FFormToWakeUp ? FFormToWakeUp : this);
    parser->SetMaxQueuedBytes(FMaxQueuedBytes);
    // The slot is queued to the loader's thread when the reader thread finishes; the captured
    // pointer lets the handler tell a forgotten reader from the current one.
    connect(parser, &QThread::finished, this, [this, parser] { HideProgressOnScanComplete(parser); });
    parser->SetFreeOnTerminate(true);
    FLogParser = parser;
    FParserChannel = parser->Channel();
    // Example: with no count set and idealThreadCount() reporting 8, eight workers; std::max keeps
    // at least one.
    const int workers = FBuildThreads > 0 ? FBuildThreads : std::max(1, QThread::idealThreadCount());
    FBuilder = std::make_shared<TXrAppLogBuilder>(FParserChannel, FStore.CodePage(), this, workers,
                                                  FBuildBlockBytes > 0 ? FBuildBlockBytes
                                                                       : TXrAppLogBuilder::BlockBytes);
    parser->start(QThread::LowPriority);

    if (AWatchGrowth) {
        auto *monitor = new TXrMonitorStringsOnEndThread;
        monitor->SetKnownSize(knownSize);
        monitor->SetFileName(APath);
        monitor->SetFormToWakeUp(FFormToWakeUp ? FFormToWakeUp : this);
        monitor->SetMaxQueuedBytes(FMaxQueuedBytes);
        monitor->SetFreeOnTerminate(true);
        FLogMonitor = monitor;
        FMonitorChannel = monitor->Channel();
        monitor->start(QThread::LowPriority);
    }
}

bool TXrAppLogLoader::event(QEvent *AEvent)
{
    XrTakeOver(AEvent);
    if (AEvent->type() == WM_STRINGS_READY) {
        HandleStringsReadyMessage(static_cast<const TXrStringsReadyEvent &>(*AEvent));
        return true;
    }
    if (AEvent->type() == WM_RECORDS_BUILT) {
        // While a continuation is already posted the wake-up is dropped, since that continuation
        // publishes the finished blocks anyway.
        if (!HandleStringsReadyMessageInProgress)
            DrainInitial();
        return true;
    }
    if (AEvent->type() == WM_NEW_STRINGS_READY) {
        HandleNewStringsReadyMessage();
        return true;
    }
    if (AEvent->type() == ContinueDrainEvent) {
        if (static_cast<const TContinueDrainEvent &>(*AEvent).Which == InitialDrain)
            DrainInitial();
        else
            DrainGrowth();
        return true;
    }
    return QObject::event(AEvent);
}

void TXrAppLogLoader::HandleStringsReadyMessage(const TXrStringsReadyEvent &AEvent)
{
    emit Progress(AEvent.WParam, AEvent.LParam);
    // The workers take the lines; their records come with WM_RECORDS_BUILT.
    if (FBuilder)
        FBuilder->LinesQueued();
}

void TXrAppLogLoader::HandleNewStringsReadyMessage()
{
    emit NewStringsReady();
    // The posted continuation will take these lines too.
    if (FGrowthDrainInProgress)
        return;
    DrainGrowth();
}

bool TXrAppLogLoader::SliceOver(const QElapsedTimer &ATimer, std::size_t ATaken) const
{
    // The clock is read only when the count is a multiple of 256 (256, 512, …), so a slice can
    // overrun by up to 255 lines; FSliceMs 0 disables slicing.
    return FSliceMs > 0 && (ATaken & 255) == 0 && ATimer.elapsed() >= FSliceMs;
}

void TXrAppLogLoader::ScheduleContinuation(int AWhich)
{
    // Low priority lets other pending events be delivered before the drain resumes.
    QCoreApplication::postEvent(this, new TContinueDrainEvent(AWhich), Qt::LowEventPriority);
}

void TXrAppLogLoader::HoldDrains(bool AHold)
{
    FDrainsHeld = AHold;
    if (AHold)
        return;
    // Each drain wanted while held is posted once rather than run here, so it resumes from the
    // event loop.
    if (std::exchange(FInitialDrainWanted, false))
        ScheduleContinuation(InitialDrain);
    if (std::exchange(FGrowthDrainWanted, false))
        ScheduleContinuation(GrowthDrain);
}

void TXrAppLogLoader::DrainInitial()
{
    // Cleared first: this run takes the place of any posted continuation, even when it returns
    // early.
    HandleStringsReadyMessageInProgress = false;
    if (FDrainsHeld) {
        FInitialDrainWanted = true;
        return;
    }
    // A local copy keeps the builder alive if a handler of RecordsAppended calls Load or Stop.
    const std::shared_ptr<TXrAppLogBuilder> builder = FBuilder;
    if (!builder)
        return;
    QElapsedTimer timer;
    timer.start();
    const qsizetype first = FStore.Count();
    bool more = false;
    builder->BeginDrain();
    // The slice is checked only after a block is published, so each drain appends at least one
    // finished block.
    while (builder->PublishNext(FStore)) {
        if (FSliceMs > 0 && timer.elapsed() >= FSliceMs) {
            more = true;
            break;
        }
    }
    if (!more && FReaderFailed) {
        // The lines taken before the reader failed come first, then those still queued.
        builder->FinishTaken(FStore);
        more = DrainInitialLines(timer);
    }
    if (FStore.Count() > first)
        emit RecordsAppended(first, FStore.Count() - first);
    if (builder != FBuilder)
        return; // a handler loaded another file
    if (more) {
        // Marks a continuation as posted so WM_RECORDS_BUILT does not start a second drain
        // meanwhile.
        HandleStringsReadyMessageInProgress = true;
        ScheduleContinuation(InitialDrain);
    } else {
        if (FReaderFailed)
            FBuilder.reset();
        emit InitialDrained();
    }
}

bool TXrAppLogLoader::DrainInitialLines(const QElapsedTimer &ATimer)
{
    const std::shared_ptr<TXrStringChannel> channel = FParserChannel;
    if (!channel)
        return false;
    TXrQueueAccess queue(*channel, true);
    std::size_t taken = 0;
    while (!queue->IsEmpty()) {
        const QByteArrayView line = queue->PopView();
        // Empty lines give no record.
        if (!line.isEmpty())
            FStore.Append(line);
        if (SliceOver(ATimer, ++taken))
            return !queue->IsEmpty();
    }
    return false;
}

void TXrAppLogLoader::DrainGrowth()
{
    FGrowthDrainInProgress = false;
    if (FDrainsHeld) {
        FGrowthDrainWanted = true;
        return;
    }
    const std::shared_ptr<TXrStringChannel> channel = FMonitorChannel;
    if (!channel)
        return;
    QElapsedTimer timer;
    timer.start();
    qsizetype runStart = -1, runCount = 0;
    auto flush = [&] {
        if (runCount)
            emit RecordsInserted(runStart, runCount);
        runStart = -1;
        runCount = 0;
    };
    bool more = false;
    {
        // The queue is held only inside this block; the last run is reported after it is released.
        TXrQueueAccess queue(*channel, true);
        std::size_t taken = 0;
        while (!queue->IsEmpty()) {
            const QByteArrayView line = queue->PopView();
            // A marker closes a batch: the next batch starts again at index 0, and the run so far
            // is reported.
            if (line == Marker) {
                FLastInsertedRecordIndex = -1;
                flush();
            } else if (!line.isEmpty()) {
                // A batch may continue after the store was emptied: clamp to the end.
                const qsizetype index = std::min(FLastInsertedRecordIndex + 1, FStore.Count());
                FStore.Insert(index, line);
                FLastInsertedRecordIndex = index;
                // Example: after a marker three lines go to indexes 0, 1 and 2, and the run is
                // reported as (0, 3).
                if (runCount == 0)
                    runStart = index;
                ++runCount;
            }
            if (SliceOver(timer, ++taken)) {
                more = !queue->IsEmpty();
                break;
            }
        }
    }
    flush();
    // Continues only if no handler of RecordsInserted replaced the monitor channel.
    if (more && channel == FMonitorChannel) {
        FGrowthDrainInProgress = true;
        ScheduleContinuation(GrowthDrain);
    } else {
        emit GrowthDrained();
    }
}

void TXrAppLogLoader::HideProgressOnScanComplete(TXrReadStringsFromEndThread *AThread)
{
    if (AThread != FLogParser)
        return; // a reader forgotten earlier clears nothing
    // The reader ends only once its queue is empty, so nothing is left to take, unless an
    // error ended it: then the lines it had queued go with it.
    FScanError = AThread->ErrorText();
    if (!FScanError.isEmpty()) {
        // Take what it read before it failed; the reader's queue goes with the reader.
        FReaderFailed = true;
        // With slicing off, the drain takes everything in one go: finished blocks, FinishTaken,
        // then every queued line; the old slice is restored afterwards.
        const int slice = std::exchange(FSliceMs, 0);
        DrainInitial();
        FSliceMs = slice;
    } else if (FBuilder) {
        // Every line is in the store: the reader waited for that. The workers may go.
        FScanError = FBuilder->ErrorText();
        FBuilder.reset();
    }
    // Cleared so IsLoading() reports false from ScanComplete on.
    FLogParser = nullptr;
    emit ScanComplete();
}
