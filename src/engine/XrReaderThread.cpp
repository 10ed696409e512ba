/*
 * Implements the reader-thread base: a process-wide registry of live readers guarded by a static
 * mutex, termination that also wakes any Sleep() at once, a run() wrapper that turns an escaping
 * exception into ErrorText() and passes unexpected ones to an optional hook, and wake-up posting
 * throttled by a shared flag. Construction adds each object to the registry and destruction
 * removes it; TerminateAndWaitAll and AliveCount read that registry. The wake-up event's
 * destructor clears the flag, so the reader may post again once its previous wake-up is gone.
 */
#include "XrReaderThread.h"

#include "XrFile.h"
#include "XrHandOver.h"
#include "XrReaderEvents.h"
#include "XrStringChannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <exception>
#include <set>
#include <vector>

namespace {
// Function-local statics are created on first use, so the registry and its lock exist before the
// first reader is constructed, whatever the order of static initialisation.
std::mutex &RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::set<TXrReaderThread *> &Registry()
{
    static std::set<TXrReaderThread *> threads;
    return threads;
}
// Atomic so the hook can be replaced while readers read it at the end of run().
std::atomic<TXrReaderThread::TUnhandledErrorHook> UnhandledErrorHook{nullptr};
} // namespace

TXrStringsReadyEvent::~TXrStringsReadyEvent()
{
    // This runs whether the receiver handled the event or it was dropped unhandled. In both cases
    // clearing the flag lets the reader's next non-final PostWakeUp go through.
    XrTakeOver(this);
    if (FFlag)
        FFlag->Clear();
}

TXrReaderThread::TXrReaderThread(QObject *AParent) : QThread(AParent)
{
    std::lock_guard guard(RegistryMutex());
    Registry().insert(this);
}

TXrReaderThread::~TXrReaderThread()
{
    {
        std::lock_guard guard(RegistryMutex());
        // Leaves the registry under its lock before stopping, so TerminateAndWaitAll no longer
        // picks up an object that is being destroyed.
        Registry().erase(this);
    }
    StopAndWait();
}

void TXrReaderThread::StopAndWait()
{
    // A thread that never started or has already finished skips the wait. The end lock below is
    // still taken and released at once.
    if (isRunning()) {
        Terminate();
        wait();
    }
    std::lock_guard end(FEndMutex);
}

void TXrReaderThread::SetFreeOnTerminate(bool AFree)
{
    // Connects or disconnects only when the setting changes, so repeated calls never add a second
    // deleteLater connection.
    if (AFree && !FFreeOnTerminate)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    else if (!AFree && FFreeOnTerminate)
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
    FFreeOnTerminate = AFree;
}

void TXrReaderThread::Terminate()
{
    FTerminated.store(true, std::memory_order_release);
    requestInterruption();
    {
        // The flag is set first and the notify is sent under FSleepMutex. A Sleep() that has not
        // yet checked its predicate then sees Terminated(), and one already waiting is woken, so
        // the wake-up cannot fall between the check and the wait.
        std::lock_guard guard(FSleepMutex);
        FSleepCondition.notify_all();
    }
    // Runs on the thread that called Terminate(), not on the reader's thread.
    OnTerminateRequested();
}

QString TXrReaderThread::ErrorText() const
{
    std::lock_guard guard(FErrorMutex);
    return FErrorText;
}

bool TXrReaderThread::Sleep(int AMs)
{
    std::unique_lock guard(FSleepMutex);
    // The predicate is checked again after any spurious wake-up, so only the timeout or
    // termination ends the wait.
    FSleepCondition.wait_for(guard, std::chrono::milliseconds(AMs), [this] { return Terminated(); });
    return !Terminated();
}

void TXrReaderThread::run()
{
    auto keepErrorText = [this](const QString &AText) {
        std::lock_guard guard(FErrorMutex);
        FErrorText = AText;
    };
    auto reportUnhandled = [this] {
        if (const TUnhandledErrorHook hook = UnhandledErrorHook.load())
            hook(*this);
    };
    // The handlers are tried in order, so the two expected types must stay ahead of std::exception
    // to keep them out of the hook. TXrReaderAssertion is itself a std::logic_error.
    try {
        Execute();
    } catch (const TXrFileError &e) {
        keepErrorText(QString::fromUtf8(e.what()));
    } catch (const TXrReaderAssertion &e) {
        keepErrorText(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        keepErrorText(QString::fromUtf8(e.what()));
        reportUnhandled();
    } catch (...) {
        keepErrorText(QStringLiteral("unknown error"));
        reportUnhandled();
    }
    std::lock_guard end(FEndMutex);
}

void TXrReaderThread::SetUnhandledErrorHook(TUnhandledErrorHook AHook)
{
    UnhandledErrorHook.store(AHook);
}

void TXrReaderThread::PostWakeUp(QEvent::Type AType, std::int64_t AWParam, std::int64_t ALParam, bool AFinal,
                                 const std::shared_ptr<TXrWakeUpFlag> &AFlag)
{
    if (!FFormToWakeUp)
        return;
    // A final wake-up is always posted. A non-final one is posted only if TrySet() finds the flag
    // clear. Without a flag, every wake-up is posted.
    if (!AFinal && AFlag && !AFlag->TrySet())
        return;
    XrPostEvent(FFormToWakeUp, new TXrStringsReadyEvent(AType, AWParam, ALParam, AFlag));
}

void TXrReaderThread::TerminateAndWaitAll(int ATimeoutMs)
{
    // Copies the registry under its lock and works on the copy without it. Deleting a reader runs
    // its destructor, which takes RegistryMutex again. A QPointer becomes null if its reader is
    // deleted meanwhile.
    std::vector<QPointer<TXrReaderThread>> threads;
    {
        std::lock_guard guard(RegistryMutex());
        for (TXrReaderThread *thread : Registry())
            threads.emplace_back(thread);
    }
    for (const auto &thread : threads)
        if (thread)
            thread->Terminate();
    // One deadline is shared by all waits, so the whole call waits at most ATimeoutMs in total
    // (5000 ms by default), not that long per thread.
    const QDeadlineTimer deadline(ATimeoutMs);
    for (const auto &thread : threads) {
        if (thread && !thread->wait(deadline))
            qWarning("a reader thread did not stop in time");
    }
    for (const auto &thread : threads) {
        // A thread still running after the deadline is not deleted here.
        if (thread && thread->FFreeOnTerminate && thread->isFinished())
            delete thread.data();
    }
}

int TXrReaderThread::AliveCount()
{
    std::lock_guard guard(RegistryMutex());
    // Counts readers constructed and not yet destroyed, whether running or not.
    return int(Registry().size());
}
