#pragma once

#include "XrSpinCriticalSection.h"
#include "XrStringQueue.h"

#include <QEvent>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// Set while the consumer has been told there is something to take and has not yet looked.
// The consumer clears it when it takes the queue for a drain (before taking anything), and
// a wake-up event dropped unhandled clears it too; the producer sets it when it posts. So a
// producer that finds it set knows a drain is still to come, and may wait for room.
class TXrWakeUpFlag final
{
public:
    bool TrySet() { return !FPending.exchange(true, std::memory_order_acq_rel); }
    void Clear() { FPending.store(false, std::memory_order_release); }
    bool IsSet() const { return FPending.load(std::memory_order_acquire); }

private:
    std::atomic<bool> FPending{false};
};

// What a reader thread shares with the window: its queue and the lock that guards it.
// Both sides hold it by shared ownership, so a drain never touches a freed queue even
// when the reader thread has already gone.
class TXrStringChannel final
{
public:
    TXrStringChannel() : FWakeUp(std::make_shared<TXrWakeUpFlag>()) {}

    TXrStringQueue &LockList()
    {
        FLock.Enter();
        return FQueue;
    }
    void UnlockList() { FLock.Leave(); }
    TSpinCriticalSection &Lock() { return FLock; }
    // Read without the lock: good for waiting and progress, not for draining.
    std::size_t QueuedCountHint() const { return FQueue.Count(); }
    std::size_t QueuedBytesHint() const { return FQueue.ByteCount(); }

    // The consumer tells a producer waiting for room (or for an empty queue) to look again.
    void NotifyDrained()
    {
        std::lock_guard guard(FWaitMutex);
        FWaitCondition.notify_all();
    }
    // Waits until APredicate() holds or ATimeoutMs elapse; returns APredicate().
    template<typename Predicate>
    bool WaitFor(int ATimeoutMs, Predicate APredicate)
    {
        std::unique_lock guard(FWaitMutex);
        return FWaitCondition.wait_for(guard, std::chrono::milliseconds(ATimeoutMs), APredicate);
    }

    const std::shared_ptr<TXrWakeUpFlag> &WakeUpFlag() const { return FWakeUp; }

private:
    TSpinCriticalSection FLock;
    TXrStringQueue FQueue;
    std::mutex FWaitMutex;
    std::condition_variable FWaitCondition;
    std::shared_ptr<TXrWakeUpFlag> FWakeUp;
};

// Scoped access to a channel's queue: locks on construction, unlocks on destruction.
// The consumer's access (AConsumer) clears the wake-up flag before anything is taken, so
// a push after this drain posts a wake-up again, and on leaving tells a producer waiting
// for room that it may go on.
class TXrQueueAccess final
{
public:
    explicit TXrQueueAccess(TXrStringChannel &AChannel, bool AConsumer = false)
        : FChannel(AChannel), FQueue(AChannel.LockList()), FNotify(AConsumer)
    {
        if (AConsumer)
            AChannel.WakeUpFlag()->Clear();
    }
    ~TXrQueueAccess()
    {
        FChannel.UnlockList();
        if (FNotify)
            FChannel.NotifyDrained();
    }
    TXrQueueAccess(const TXrQueueAccess &) = delete;
    TXrQueueAccess &operator=(const TXrQueueAccess &) = delete;

    TXrStringQueue *operator->() { return &FQueue; }
    TXrStringQueue &operator*() { return FQueue; }

private:
    TXrStringChannel &FChannel;
    TXrStringQueue &FQueue;
    bool FNotify;
};
