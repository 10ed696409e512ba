#include "XrReadStringsFromEndThread.h"

#include "XrMemSearch.h"
#include "XrReaderEvents.h"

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
    if (isRunning()) {
        Terminate();
        wait();
    }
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
    while (!Terminated() && channel.QueuedBytesHint() > FMaxQueuedBytes / 2)
        channel.WaitFor(50, [this, &channel] {
            return Terminated() || channel.QueuedBytesHint() <= FMaxQueuedBytes / 2;
        });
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
    for (;;) {
        if (channel.Lock().TryEnter()) {
            const bool empty = channel.QueuedCountHint() == 0;
            channel.Lock().Leave();
            if (empty)
                return;
        }
        if (Terminated())
            return;
        // The window tells us when it has drained; a poll covers a missed notification.
        channel.WaitFor(500, [this, &channel] { return Terminated() || channel.QueuedCountHint() == 0; });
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
    if (FLogFile.IsOpen())
        FFileSizeOnLastMeasuring = FKnownSize >= 0 ? FKnownSize : FLogFile.Size();
    while (!Terminated()) {
        CheckFileStreamState();
        if (FLogFile.IsOpen())
            CheckForNewRecords();
        else
            FFileSizeOnLastMeasuring = 0;
        Sleep(PollIntervalMs);
    }
}

void TXrMonitorStringsOnEndThread::CheckForNewRecords()
{
    if (FLogFile.Size() <= FFileSizeOnLastMeasuring)
        return;
    WaitForCloseFileByOtherProgramm();
    if (Terminated())
        return;
    const std::int64_t size = FLogFile.Size();
    if (size <= FFileSizeOnLastMeasuring)
        return; // cut again while we waited: nothing new beyond the recorded size
    FStartPosition = size;
    FEndPosition = FFileSizeOnLastMeasuring;
    FFileSizeOnLastMeasuring = size;
    ParseFile();
    PushMarker(BATCH_END_MARKER);
}

void TXrMonitorStringsOnEndThread::WaitForCloseFileByOtherProgramm()
{
    std::int64_t size = FLogFile.Size();
    for (;;) {
        if (!Sleep(WAIT_TIMEOUT))
            return;
        const std::int64_t now = FLogFile.Size();
        if (now == size)
            return;
        size = now;
    }
}
