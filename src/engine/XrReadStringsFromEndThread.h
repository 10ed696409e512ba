#pragma once

#include "XrFile.h"
#include "XrReaderThread.h"
#include "XrStringChannel.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

// Loads an application log from its end towards its start in blocks, cuts the bytes into
// lines at CR LF and queues them newest first; posts WM_STRINGS_READY with the bytes read
// so far (counted from the end) and the file size.
class TXrReadStringsFromEndThread : public TXrReaderThread
{
    Q_OBJECT
public:
    static constexpr std::int64_t BlockSize = 51200;
    // A wake-up is posted after a push that leaves more than this many lines waiting.
    static constexpr std::size_t WakeUpThreshold = 20;

    explicit TXrReadStringsFromEndThread(QObject *AParent = nullptr);
    ~TXrReadStringsFromEndThread() override;

    // The queue and its lock, shared with the consumer (taken under TXrQueueAccess).
    std::shared_ptr<TXrStringChannel> Channel() const { return FChannel; }

    // Flow control: after a push that leaves more than this many bytes queued, the reader
    // waits until the window has taken half of them. 0 (the default) means no limit.
    void SetMaxQueuedBytes(std::size_t ABytes) { FMaxQueuedBytes = ABytes; }

    // The file size the window measured when it started the reader and the monitor of one
    // file: the reader reads up to it and the monitor treats what lies beyond it as new, so a
    // line written while the two threads start is read exactly once. -1 (the default): each
    // thread measures the size itself when it starts.
    void SetKnownSize(std::int64_t ASize) { FKnownSize = ASize; }

    // Position of the 1-based last CR LF in AText, or 0 when there is none.
    static qsizetype LastEOLPos(QByteArrayView AText);

protected:
    void Execute() override;
    void OnTerminateRequested() override;
    virtual void PostStringsReadyMessage(bool AFinal);
    virtual void InternalExecute();

    void CheckFileStreamState();
    // Reads the region [FEndPosition, FStartPosition) from its end and queues its lines.
    void ParseFile();
    void WaitForEmptyList();
    void PushLine(QByteArrayView AHead, const std::vector<QByteArray> &ATail);
    void PushMarker(QByteArrayView AMarker);

    TXrFile FLogFile;
    std::int64_t FStartPosition = 0;
    std::int64_t FEndPosition = 0;
    std::int64_t FFilePosition = 0;
    std::int64_t FKnownSize = -1;

private:
    void WaitForRoom();

    std::shared_ptr<TXrStringChannel> FChannel;
    std::size_t FMaxQueuedBytes = 0;
};

// Watches an application log for appended lines: every 500 ms it compares the size with the
// size it recorded; after growth it waits until the size has stayed the same for
// WAIT_TIMEOUT (at most MaxStabilityWaitMs, then it takes the lines complete so far), reads
// the new bytes newest first, queues BATCH_END_MARKER behind them and posts
// WM_NEW_STRINGS_READY. A log that got shorter or was written anew is read from its start
// as one batch; a log renamed away is read to its end before the new file is taken.
class TXrMonitorStringsOnEndThread : public TXrReadStringsFromEndThread
{
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 500;
    static constexpr int WAIT_TIMEOUT = 500;
    // The longest stability wait: a log that never pauses is still followed.
    static constexpr int MaxStabilityWaitMs = 2000;

    explicit TXrMonitorStringsOnEndThread(QObject *AParent = nullptr);

protected:
    void InternalExecute() override;
    void PostStringsReadyMessage(bool AFinal) override;
    void CheckForNewRecords();
    // Waits until the size has stayed the same for WAIT_TIMEOUT; false when termination or
    // MaxStabilityWaitMs cut the wait short.
    bool WaitForCloseFileByOtherProgramm();

    std::int64_t FFileSizeOnLastMeasuring = 0;

private:
    // The last bytes before the recorded size, to tell growth from a log written anew.
    static constexpr std::int64_t SeenEndLength = 64;
    void RememberSeenEnd();
    bool SeenEndUnchanged() const;
    void ForgetSeenFile();
    // The position just after the last CR LF in [AFrom, ATo), or AFrom when there is none.
    std::int64_t CompleteLinesEnd(std::int64_t AFrom, std::int64_t ATo) const;

    QByteArray FSeenEnd;
};
