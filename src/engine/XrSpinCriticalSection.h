#pragma once

#include <mutex>

// A recursive lock that spins a little before it blocks: the owner of a reader's queue
// and the window draining it hold it only for short pushes or for one drain slice.
class TSpinCriticalSection final
{
public:
    static constexpr int SpinCount = 50;

    TSpinCriticalSection() = default;
    TSpinCriticalSection(const TSpinCriticalSection &) = delete;
    TSpinCriticalSection &operator=(const TSpinCriticalSection &) = delete;

    void Enter()
    {
        for (int i = 0; i < SpinCount; ++i) {
            if (FSection.try_lock())
                return;
        }
        FSection.lock();
    }
    void Leave() { FSection.unlock(); }
    bool TryEnter() { return FSection.try_lock(); }

    // BasicLockable / Lockable, so std::lock_guard and condition_variable_any work with it.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex FSection;
};
