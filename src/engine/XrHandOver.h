#pragma once

// Events made on one thread and read on another travel through Qt's event queue, and work
// given to Qt's thread pool through the pool's queue. Qt guards both with its own futex-based
// locks, which the thread sanitizer cannot see when Qt is not built with it: without a word
// from us it would take the receiver's first read of such an event (or the worker's of its
// work) for a race with the writes made before it was posted. XrPostEvent() and
// XrStartOnPool() mark what was written as handed over, XrTakeOver() marks it taken on the
// other side; all of it is empty outside thread-sanitized builds.

#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>

#include <functional>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define DERAVIZIRUD_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DERAVIZIRUD_TSAN 1
#endif
#endif

#if defined(DERAVIZIRUD_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

// Marks what this thread wrote so far as seen by whoever takes AObject with XrTakeOver().
inline void XrHandOver(const void *AObject)
{
#if defined(DERAVIZIRUD_TSAN)
    __tsan_release(const_cast<void *>(AObject));
#else
    (void)AObject;
#endif
}

// The receiver's side of XrHandOver(): call it before reading an event's fields, and in the
// destructor of an event that may be deleted undelivered.
inline void XrTakeOver(const void *AObject)
{
#if defined(DERAVIZIRUD_TSAN)
    __tsan_acquire(const_cast<void *>(AObject));
#else
    (void)AObject;
#endif
}

// Posts AEvent (made on this thread) to AReceiver, which lives on another thread.
inline void XrPostEvent(QObject *AReceiver, QEvent *AEvent, int APriority = Qt::NormalEventPriority)
{
    XrHandOver(AEvent);
    QCoreApplication::postEvent(AReceiver, AEvent, APriority);
}

// Runs AWork on Qt's global thread pool, after everything this thread wrote before the call.
template <class TWork> void XrStartOnPool(TWork AWork)
{
    static const char handOver = 0;
    std::function<void()> task = [work = std::move(AWork)]() mutable {
        XrTakeOver(&handOver);
        work();
    };
    XrHandOver(&handOver);
    QThreadPool::globalInstance()->start(std::move(task));
}
