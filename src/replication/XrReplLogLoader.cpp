/*
 * Runs one replication reader at a time and drains its queued records on the owner's thread. Load
 * starts the reader, whose wake-ups and finished signal come back to this object. Each drain takes
 * records under the channel lock, hands them to the sink, and posts a continuation when its time
 * slice runs out. FChannel marks the current reader: once FreeParser or a new Load replaces it,
 * late events from an old reader do nothing. HandleStringsReadyMessageInProgress means a
 * continuation is pending, so wake-ups and the reader's end start no second drain.
 */
#include "XrReplLogLoader.h"

#include "XrHandOver.h"
#include "XrReaderEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <utility>

TXrReplLogLoader::TXrReplLogLoader(TRecordSink ASink, QObject *AParent) : QObject(AParent), FSink(std::move(ASink)) {}

TXrReplLogLoader::~TXrReplLogLoader()
{
    Stop();
}

void TXrReplLogLoader::FreeParser()
{
    TXrReadReplStringsThread *reader = FReplLogParser;
    // Cleared before Terminate, so the finished signal of this thread fails the check in
    // ReaderFinished.
    FReplLogParser = nullptr;
    // A drain that yielded takes nothing more from a forgotten reader.
    FChannel.reset();
    if (reader)
        reader->Terminate();
}

void TXrReplLogLoader::Load(const QString &APath)
{
    FreeParser();
    FFileName = APath;
    FScanError.clear();
    FReaderFinished = false;
    FScanCompleted = false;
    HandleStringsReadyMessageInProgress = false;

    auto *reader = new TXrReadReplStringsThread;
    reader->SetFileName(APath);
    reader->SetFormToWakeUp(this);
    connect(reader, &QThread::finished, this, [this, reader] { ReaderFinished(reader); });
    reader->SetFreeOnTerminate(true);
    FReplLogParser = reader;
    FChannel = reader->Channel();
    reader->start(QThread::LowPriority);
}

bool TXrReplLogLoader::event(QEvent *AEvent)
{
    XrTakeOver(AEvent);
    if (AEvent->type() == WM_REPL_STRINGS_READY) {
        HandleReplStringsReadyMessage(static_cast<const TXrStringsReadyEvent &>(*AEvent));
        return true;
    }
    if (AEvent->type() == ContinueReplDrainEvent) {
        DrainReplRecords();
        return true;
    }
    return QObject::event(AEvent);
}

void TXrReplLogLoader::HandleReplStringsReadyMessage(const TXrStringsReadyEvent &AEvent)
{
    if (!FChannel || FScanCompleted)
        return; // from a reader forgotten earlier
    emit Progress(AEvent.WParam, AEvent.LParam);
    if (HandleStringsReadyMessageInProgress)
        return; // the drain under way takes these records too
    DrainReplRecords();
}

void TXrReplLogLoader::HoldDrains(bool AHold)
{
    FDrainsHeld = AHold;
    // Resumes only if a drain was refused while held, and does so through a posted event rather
    // than draining inside this call.
    if (!AHold && std::exchange(FDrainWanted, false)) {
        HandleStringsReadyMessageInProgress = true;
        QCoreApplication::postEvent(this, new QEvent(ContinueReplDrainEvent), Qt::LowEventPriority);
    }
}

void TXrReplLogLoader::DrainReplRecords()
{
    HandleStringsReadyMessageInProgress = false;
    if (FDrainsHeld) {
        FDrainWanted = true;
        return;
    }
    // A local copy keeps the channel alive through the sink call, and the comparison after it
    // tells whether the sink started another file.
    const std::shared_ptr<TXrReplRecordChannel> channel = FChannel;
    if (!channel)
        return;
    QElapsedTimer timer;
    timer.start();
    std::deque<TXrReplRecord> taken;
    bool more = false;
    {
        TXrReplQueueAccess queue(*channel, true);
        if (FSliceMs <= 0)
            taken.swap(*queue); // no time limit: everything at once, no record moved
        while (!queue->empty()) {
            taken.push_back(std::move(queue->front()));
            queue->pop_front();
            // The clock is read only every 64 records. With a 10 ms slice, if 10 ms have passed
            // when the 192nd record is taken, the drain stops there, and more is true while
            // records remain.
            if (FSliceMs > 0 && (taken.size() & 63) == 0 && timer.elapsed() >= FSliceMs) {
                more = !queue->empty();
                break;
            }
        }
    }
    const qsizetype count = qsizetype(taken.size());
    if (count > 0) {
        FSink(taken);
        emit RecordsTaken(count);
    }
    // FChannel now belongs to the new file, whose flags this drain must not touch.
    if (channel != FChannel)
        return; // the sink loaded another file
    if (more) {
        HandleStringsReadyMessageInProgress = true;
        QCoreApplication::postEvent(this, new QEvent(ContinueReplDrainEvent), Qt::LowEventPriority);
        return;
    }
    emit Drained();
    // FScanCompleted ensures ScanComplete is emitted once, even when later drains find the queue
    // empty again.
    if (FReaderFinished && !FScanCompleted) {
        FScanCompleted = true;
        emit ScanComplete();
    }
}

void TXrReplLogLoader::ReaderFinished(TXrReadReplStringsThread *AThread)
{
    if (AThread != FReplLogParser)
        return; // a reader forgotten earlier clears nothing
    FScanError = AThread->ErrorText();
    FReaderFinished = true;
    FReplLogParser = nullptr;
    // The last records may still be queued (the reader never waits for its consumer): the
    // drain that empties the queue reports the end of the scan.
    if (!HandleStringsReadyMessageInProgress)
        DrainReplRecords();
}
