#include "XrReadStringsFromEndThread.h"

#include "XrMemSearch.h"
#include "XrReaderEvents.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
const char CRLF[] = "\r\n";
}

TXrReadStringsFromEndThread::TXrReadStringsFromEndThread(QObject *AParent)
    : TXrReaderThread(AParent), FChannel(std::make_shared<TXrStringChannel>())
{
}

TXrReadStringsFromEndThread::~TXrReadStringsFromEndThread()
{
    StopAndWait();
    // Discard what the window has not taken; the lock makes a drain in progress finish first.
    TXrQueueAccess queue(*FChannel);
    queue->Clear();
}

qsizetype TXrReadStringsFromEndThread::LastEOLPos(QByteArrayView AText)
{
    const char *data = AText.data();
    qsizetype end = AText.size();
    while (end >= 2) {
        const void *lf = MemRChr(data + 1, '\n', std::size_t(end - 1));
        if (!lf)
            return 0;
        const qsizetype at = static_cast<const char *>(lf) - data;
        if (data[at - 1] == '\r')
            return at; // 1-based position of the CR
        end = at;
    }
    return 0;
}

void TXrReadStringsFromEndThread::Execute()
{
    if (FileName().isEmpty())
        throw TXrReaderAssertion("Не указано имя файла!");
    if (!FormToWakeUp())
        throw TXrReaderAssertion("Не указана форма для получения сообщения о добавлении новой строки в очередь!");
    CheckFileStreamState();
    try {
        InternalExecute();
    } catch (...) {
        FLogFile.Close();
        throw;
    }
    FLogFile.Close();
    WaitForEmptyList();
}

void TXrReadStringsFromEndThread::OnTerminateRequested()
{
    FChannel->NotifyDrained();
}

void TXrReadStringsFromEndThread::CheckFileStreamState()
{
    if (!FLogFile.IsOpen()) {
        if (TXrFile::Exists(FileName()))
            FLogFile.Open(FileName());
    } else if (FLogFile.IsReplacedOrGone(FileName())) {
        FLogFile.Close();
    }
}

void TXrReadStringsFromEndThread::InternalExecute()
{
    if (!FLogFile.IsOpen())
        return;
    const std::int64_t size = FLogFile.Size();
    FStartPosition = FKnownSize >= 0 ? std::min(FKnownSize, size) : size;
    FEndPosition = 0;
    ParseFile();
}

void TXrReadStringsFromEndThread::PostStringsReadyMessage(bool AFinal)
{
    PostWakeUp(WM_STRINGS_READY, FStartPosition - (FFilePosition - FEndPosition), FStartPosition - FEndPosition,
               AFinal, FChannel->WakeUpFlag());
}

void TXrReadStringsFromEndThread::PushLine(QByteArrayView AHead, const std::vector<QByteArray> &ATail)
{
    {
        TXrQueueAccess queue(*FChannel);
        if (ATail.empty())
            queue->Push(AHead);
        else
            queue->PushJoined(AHead, ATail);
        if (queue->Count() > WakeUpThreshold)
            PostStringsReadyMessage(false);
    }
    if (FMaxQueuedBytes && FChannel->QueuedBytesHint() > FMaxQueuedBytes)
        WaitForRoom();
}

void TXrReadStringsFromEndThread::PushMarker(QByteArrayView AMarker)
{
    TXrQueueAccess queue(*FChannel);
    queue->Push(AMarker);
}

void TXrReadStringsFromEndThread::WaitForRoom()
{
    TXrStringChannel &channel = *FChannel;
    while (!Terminated() && channel.QueuedBytesHint() > FMaxQueuedBytes / 2) {
        // Never wait unless the consumer has been told there is something to take: the
        // lines queued may be too few for the count threshold (a few huge lines), or the
        // last wake-up may have been handled before these lines were queued.
        PostStringsReadyMessage(false);
        channel.WaitFor(50, [this, &channel] {
            return Terminated() || channel.QueuedBytesHint() <= FMaxQueuedBytes / 2;
        });
    }
}

void TXrReadStringsFromEndThread::ParseFile()
{
    std::vector<char> block(std::size_t(BlockSize) + 2);
    // The end of a line whose start lies in a block not yet read, as pieces in reverse
    // file order (joined once, when the line is complete).
    std::vector<QByteArray> tail;
    FFilePosition = FStartPosition;
    do {
        const std::int64_t step = std::max<std::int64_t>(FEndPosition - FFilePosition, -BlockSize);
        FFilePosition += step;
        std::size_t used = 0;
        if (FFilePosition == 0 || FFilePosition <= FEndPosition) {
            std::memcpy(block.data(), CRLF, 2);
            used = 2;
        }
        FLogFile.ReadExactly(FFilePosition, block.data() + used, -step);
        used += std::size_t(-step);

        qsizetype end = qsizetype(used);
        bool terminated = false;
        // A CR ending this block and the LF starting the text after it are one line end.
        if (end > 0 && block[std::size_t(end - 1)] == '\r' && !tail.empty() && tail.back().startsWith('\n')) {
            tail.back().remove(0, 1);
            PushLine({}, tail);
            tail.clear();
            end -= 1;
            terminated = Terminated();
        }
        for (; !terminated;) {
            const qsizetype eolPos = LastEOLPos(QByteArrayView(block.data(), end));
            if (eolPos <= 0)
                break;
            PushLine(QByteArrayView(block.data() + eolPos + 1, end - eolPos - 1), tail);
            tail.clear();
            end = eolPos - 1;
            if (Terminated()) {
                terminated = true;
                break;
            }
        }
        if (end > 0)
            tail.emplace_back(block.data(), end);
        if (terminated)
            break;
    } while (FFilePosition > FEndPosition && !Terminated());
    PostStringsReadyMessage(true);
}

void TXrReadStringsFromEndThread::WaitForEmptyList()
{
    TXrStringChannel &channel = *FChannel;
    // Lines taken out of the queue but not yet in the store (handed to record builders)
    // count as waiting too: the reader ends once its lines are all records.
    auto empty = [&channel] { return channel.QueuedCountHint() == 0 && channel.InFlightHint() == 0; };
    for (;;) {
        // The counts are kept in atomics, lowered under the consumer's lock: reading them
        // never blocks on a consumer that is busy draining. A consumer moves lines from the
        // queue to in flight within one hold of the lock, so only a look under the lock
        // tells that both are empty.
        if (empty()) {
            TXrQueueAccess queue(channel);
            if (empty())
                return;
        }
        if (Terminated())
            return;
        // The window tells us when it has drained; a poll covers a missed notification.
        channel.WaitFor(500, [this, &empty] { return Terminated() || empty(); });
        if (Terminated())
            return;
    }
}

TXrMonitorStringsOnEndThread::TXrMonitorStringsOnEndThread(QObject *AParent) : TXrReadStringsFromEndThread(AParent) {}

void TXrMonitorStringsOnEndThread::PostStringsReadyMessage(bool AFinal)
{
    PostWakeUp(WM_NEW_STRINGS_READY, 0, 0, AFinal, Channel()->WakeUpFlag());
}

void TXrMonitorStringsOnEndThread::InternalExecute()
{
    if (FLogFile.IsOpen()) {
        FFileSizeOnLastMeasuring = FKnownSize >= 0 ? FKnownSize : FLogFile.Size();
        RememberSeenEnd();
    }
    while (!Terminated()) {
        if (FLogFile.IsOpen() && FLogFile.IsReplacedOrGone(FileName())) {
            // Renamed away or deleted: what was appended to the old file before that is
            // read first, then the monitor turns to whatever now has the name.
            CheckForNewRecords();
            FLogFile.Close();
            ForgetSeenFile();
        }
        if (!FLogFile.IsOpen() && TXrFile::Exists(FileName())) {
            try {
                FLogFile.Open(FileName());
            } catch (const TXrFileError &) {
                // Gone again, or not a file that can be read: look again at the next poll.
            }
        }
        if (FLogFile.IsOpen())
            CheckForNewRecords();
        Sleep(PollIntervalMs);
    }
}

void TXrMonitorStringsOnEndThread::ForgetSeenFile()
{
    FFileSizeOnLastMeasuring = 0;
    FSeenEnd.clear();
}

void TXrMonitorStringsOnEndThread::RememberSeenEnd()
{
    const std::int64_t length = std::min<std::int64_t>(FFileSizeOnLastMeasuring, SeenEndLength);
    FSeenEnd.resize(qsizetype(length));
    if (length > 0 && FLogFile.ReadSome(FFileSizeOnLastMeasuring - length, FSeenEnd.data(), length) != length)
        FSeenEnd.clear();
}

bool TXrMonitorStringsOnEndThread::SeenEndUnchanged() const
{
    const std::int64_t length = FSeenEnd.size();
    if (length == 0)
        return true;
    QByteArray now(qsizetype(length), Qt::Uninitialized);
    return FLogFile.ReadSome(FFileSizeOnLastMeasuring - length, now.data(), length) == length && now == FSeenEnd;
}

std::int64_t TXrMonitorStringsOnEndThread::CompleteLinesEnd(std::int64_t AFrom, std::int64_t ATo) const
{
    // Searches backwards in blocks; a CR LF may straddle two blocks, so each block overlaps
    // the next one (towards the start) by one byte.
    std::vector<char> block(std::size_t(BlockSize) + 1);
    std::int64_t end = ATo;
    while (end - AFrom >= 2) {
        const std::int64_t start = std::max(AFrom, end - BlockSize - 1);
        const std::int64_t length = end - start;
        if (FLogFile.ReadSome(start, block.data(), length) != length)
            return AFrom;
        const qsizetype eolPos = LastEOLPos(QByteArrayView(block.data(), qsizetype(length)));
        if (eolPos > 0)
            return start + eolPos + 1; // just after the LF
        end = start + 1;
    }
    return AFrom;
}

void TXrMonitorStringsOnEndThread::CheckForNewRecords()
{
    std::int64_t size = FLogFile.Size();
    // A log that got shorter, or whose bytes before the recorded size changed (cut and
    // written again between two polls), was written anew: all of it is new.
    if (size < FFileSizeOnLastMeasuring || (size > FFileSizeOnLastMeasuring && !SeenEndUnchanged()))
        ForgetSeenFile();
    if (size <= FFileSizeOnLastMeasuring)
        return;
    const bool settled = WaitForCloseFileByOtherProgramm();
    if (Terminated())
        return;
    size = FLogFile.Size();
    if (size <= FFileSizeOnLastMeasuring || !SeenEndUnchanged())
        return; // cut again while we waited: the next poll reads it anew
    std::int64_t end = size;
    if (!settled) {
        // The writer never paused: take the complete lines and leave the line still being
        // written for the next poll.
        end = CompleteLinesEnd(FFileSizeOnLastMeasuring, size);
        if (end <= FFileSizeOnLastMeasuring)
            return;
    }
    FStartPosition = end;
    FEndPosition = FFileSizeOnLastMeasuring;
    FFileSizeOnLastMeasuring = end;
    try {
        ParseFile();
    } catch (const TXrFileError &) {
        // Cut while this batch was read: the lines queued so far stay a batch of their own,
        // and the next poll finds the file shorter and reads it from its start.
        PushMarker(BATCH_END_MARKER);
        PostStringsReadyMessage(true);
        FSeenEnd.clear();
        return;
    }
    PushMarker(BATCH_END_MARKER);
    RememberSeenEnd();
}

bool TXrMonitorStringsOnEndThread::WaitForCloseFileByOtherProgramm()
{
    QElapsedTimer waited;
    waited.start();
    std::int64_t size = FLogFile.Size();
    for (;;) {
        if (!Sleep(WAIT_TIMEOUT))
            return false;
        const std::int64_t now = FLogFile.Size();
        if (now == size)
            return true;
        if (waited.elapsed() >= MaxStabilityWaitMs)
            return false;
        size = now;
    }
}
