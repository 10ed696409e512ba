#pragma once

#include "XrSpinCriticalSection.h"
#include "XrStringQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

// Set while the consumer has been told there is something to take and has not yet looked.
// The consumer clears it when it takes the queue for a drain (before taking anything), and
// a wake-up event dropped unhandled clears it too; the producer sets it when it posts. So a
// producer that finds it set knows the consumer will drain again, and may wait for room.
class TXrWakeUpFlag final
{
public:
    bool TrySet() { return !FPending.exchange(true, std::memory_order_acq_rel); }
    void Clear() { FPending.store(false, std::memory_order_release); }
    bool IsSet() const { return FPending.load(std::memory_order_acquire); }

private:
    std::atomic<bool> FPending{false};
};

template<typename TQueue>
class TXrQueueAccess;

// What a reader thread shares with its consumer: its queue, the lock that guards it, the
// wake-up flag and a condition a producer waiting for room sleeps on. Both sides hold it by
// shared ownership, so a drain never touches a freed queue even when the reader has gone.
// The queue is reached only through TXrQueueAccess, which holds the lock while it lives.
template<typename TQueue>
class TXrChannel final
{
public:
    TXrChannel() : FWakeUp(std::make_shared<TXrWakeUpFlag>()) {}
    TXrChannel(const TXrChannel &) = delete;
    TXrChannel &operator=(const TXrChannel &) = delete;

    // Read without the lock, for waiting and progress (not for draining). Only for queues
    // that keep their counts in atomics.
    std::size_t QueuedCountHint() const
        requires requires(const TQueue &q) { q.Count(); }
    {
        return FQueue.Count();
    }
    std::size_t QueuedBytesHint() const
        requires requires(const TQueue &q) { q.ByteCount(); }
    {
        return FQueue.ByteCount();
    }

    // Items a consumer has taken out of the queue and not yet finished with (lines handed to
    // workers whose records are not in the store yet). Raised under the queue's lock in the
    // same hold that takes the items; settling tells a waiting producer to look again.
    void AddInFlight(std::size_t ACount) { FInFlight.fetch_add(ACount, std::memory_order_relaxed); }
    void SettleInFlight(std::size_t ACount)
    {
        FInFlight.fetch_sub(ACount, std::memory_order_release);
        NotifyDrained();
    }
    std::size_t InFlightHint() const { return FInFlight.load(std::memory_order_acquire); }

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
    friend class TXrQueueAccess<TQueue>;

    TSpinCriticalSection FLock;
    TQueue FQueue;
    std::mutex FWaitMutex;
    std::condition_variable FWaitCondition;
    std::shared_ptr<TXrWakeUpFlag> FWakeUp;
    std::atomic<std::size_t> FInFlight{0};
};

// Scoped access to a channel's queue: locks on construction, unlocks on destruction.
// The consumer's access (AConsumer) clears the wake-up flag before anything is taken, so
// a push after this drain posts a wake-up again, and on leaving tells a producer waiting
// for room that it may go on.
template<typename TQueue>
class TXrQueueAccess final
{
public:
    explicit TXrQueueAccess(TXrChannel<TQueue> &AChannel, bool AConsumer = false)
        : FChannel(AChannel), FNotify(AConsumer)
    {
        FChannel.FLock.Enter();
        if (AConsumer)
            FChannel.FWakeUp->Clear();
    }
    ~TXrQueueAccess()
    {
        FChannel.FLock.Leave();
        if (FNotify)
            FChannel.NotifyDrained();
    }
    TXrQueueAccess(const TXrQueueAccess &) = delete;
    TXrQueueAccess &operator=(const TXrQueueAccess &) = delete;

    TQueue *operator->() { return &FChannel.FQueue; }
    TQueue &operator*() { return FChannel.FQueue; }

private:
    TXrChannel<TQueue> &FChannel;
    bool FNotify;
};

// The tail reader's and the growth monitor's channel: lines in the log's code page.
using TXrStringChannel = TXrChannel<TXrStringQueue>;
