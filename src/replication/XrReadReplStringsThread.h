#pragma once

#include "XrReaderThread.h"
#include "XrReplLogParser.h"
#include "XrSpinCriticalSection.h"

#include <cstdint>
#include <deque>
#include <memory>

using TXrReplRecordQueue = std::deque<TXrReplRecord>;

// What the replication reader shares with the window: its record queue and the lock that
// guards it. Both sides hold it by shared ownership, so a drain never touches a freed
// queue even when the reader has already gone.
class TXrReplRecordChannel final
{
public:
    TXrReplRecordChannel() = default;
    TXrReplRecordChannel(const TXrReplRecordChannel &) = delete;
    TXrReplRecordChannel &operator=(const TXrReplRecordChannel &) = delete;

    // Enters the lock and returns the queue; every LockList needs its UnlockList.
    TXrReplRecordQueue &LockList()
    {
        FLock.Enter();
        return FQueue;
    }
    void UnlockList() { FLock.Leave(); }

private:
    TSpinCriticalSection FLock;
    TXrReplRecordQueue FQueue;
};

// Scoped access to a channel's queue: locks on construction, unlocks on destruction.
class TXrReplQueueAccess final
{
public:
    explicit TXrReplQueueAccess(TXrReplRecordChannel &AChannel) : FChannel(AChannel), FQueue(AChannel.LockList()) {}
    ~TXrReplQueueAccess() { FChannel.UnlockList(); }
    TXrReplQueueAccess(const TXrReplQueueAccess &) = delete;
    TXrReplQueueAccess &operator=(const TXrReplQueueAccess &) = delete;

    TXrReplRecordQueue *operator->() { return &FQueue; }
    TXrReplRecordQueue &operator*() { return FQueue; }

private:
    TXrReplRecordChannel &FChannel;
    TXrReplRecordQueue &FQueue;
};

// Reads a replication log once from its first line to its end, queues one record per
// event and wakes the window with WM_REPL_STRINGS_READY (a TXrStringsReadyEvent whose
// WParam is the reader's byte position and LParam the file size): after every record
// that leaves more than WakeUpThreshold records queued, and once at the end. It never
// waits for the window. Terminate() stops it after the event it is parsing.
//
// Use: set FileName and FormToWakeUp, keep Channel(), start(); on each wake-up take the
// records under TXrReplQueueAccess. A file that cannot be opened ends the thread with
// ErrorText set, no record and no wake-up.
class TXrReadReplStringsThread : public TXrReaderThread
{
    Q_OBJECT
public:
    static constexpr std::size_t WakeUpThreshold = 100;

    explicit TXrReadReplStringsThread(QObject *AParent = nullptr);
    ~TXrReadReplStringsThread() override;

    std::shared_ptr<TXrReplRecordChannel> Channel() const { return FChannel; }
    TXrReplRecordQueue &LockList() { return FChannel->LockList(); }
    void UnlockList() { FChannel->UnlockList(); }

protected:
    void Execute() override;
    // Posts WM_REPL_STRINGS_READY; AFinal marks the wake-up after the last record.
    virtual void PostStringsReadyMessage(bool AFinal);

private:
    std::shared_ptr<TXrReplRecordChannel> FChannel;
    std::unique_ptr<TXrFileLineReader> FReader;
};
