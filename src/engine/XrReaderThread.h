#pragma once

#include <QEvent>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

class TXrWakeUpFlag;

// A reader started without what it needs (its file name or its receiver). The thread ends at
// once; like a file that cannot be read, this is not shown to the user.
class TXrReaderAssertion : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// Base of the reader threads: a file name, a receiver for posted wake-ups, a termination
// request that also cuts every sleep short, and optional self-deletion when finished.
// Readers never call into the window; they post events to FormToWakeUp.
class TXrReaderThread : public QThread
{
    Q_OBJECT
public:
    explicit TXrReaderThread(QObject *AParent = nullptr);
    ~TXrReaderThread() override;

    QString FileName() const { return FFileName; }
    void SetFileName(const QString &AFileName) { FFileName = AFileName; }
    // The receiver must outlive the thread (the window stops and outlives its readers).
    QObject *FormToWakeUp() const { return FFormToWakeUp; }
    void SetFormToWakeUp(QObject *AForm) { FFormToWakeUp = AForm; }
    // When set, the object deletes itself (deleteLater) after its thread has finished
    // and the finished() handlers connected before have run.
    void SetFreeOnTerminate(bool AFree);

    // Asks the thread to stop; every sleep and wait of the thread ends at once.
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

    // The text of the error that ended the thread, empty when it ended normally.
    QString ErrorText() const;

    // Stops every reader thread still alive and waits for them to end, then deletes
    // those that would have deleted themselves. For program exit.
    static void TerminateAndWaitAll(int ATimeoutMs = 5000);
    static int AliveCount();

    // Called on the reader's own thread, inside the handler that caught the error ending it, so
    // that std::current_exception() is that error. Every error gets there except the expected
    // ones, which stay in ErrorText() alone: a file that cannot be opened or read
    // (TXrFileError) and a reader started without its file or receiver (TXrReaderAssertion).
    // The program's error report installs it at start; none by default.
    using TUnhandledErrorHook = void (*)(TXrReaderThread &AThread);
    static void SetUnhandledErrorHook(TUnhandledErrorHook AHook);

protected:
    void run() final;
    virtual void Execute() = 0;
    // Sleeps AMs milliseconds or until termination; returns false when terminated.
    bool Sleep(int AMs);
    virtual void OnTerminateRequested() {}
    // Asks a running thread to stop and waits until run() has returned; after it, whatever the
    // thread touched may go. Every destructor of a subclass calls it first.
    void StopAndWait();
    // Posts a wake-up. A non-final one is skipped while an earlier wake-up of this
    // reader is still on its way, so a fast reader cannot flood the event queue.
    void PostWakeUp(QEvent::Type AType, std::int64_t AWParam, std::int64_t ALParam, bool AFinal,
                    const std::shared_ptr<TXrWakeUpFlag> &AFlag);

private:
    QString FFileName;
    QObject *FFormToWakeUp = nullptr;
    bool FFreeOnTerminate = false;
    std::atomic<bool> FTerminated{false};
    std::mutex FSleepMutex;
    std::condition_variable FSleepCondition;
    mutable std::mutex FErrorMutex;
    QString FErrorText;
    // Taken as run() ends and again after waiting for it: QThread::wait orders the two with a
    // lock the thread sanitizer cannot see, this one it can.
    std::mutex FEndMutex;
};
