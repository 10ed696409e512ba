/*
 * Keeps one process-wide handler in an atomic so any thread can swap or read it without a lock.
 * When no handler is installed, HandleError rethrows the current error to log its text.
 */
#include "XrErrorHook.h"

#include <QDebug>

#include <atomic>
#include <exception>

namespace {
std::atomic<TXrErrorHandler> Handler{nullptr};
} // namespace

TXrErrorHandler SetErrorHandler(TXrErrorHandler AHandler)
{
    return Handler.exchange(AHandler);
}

void HandleError(QObject *ASender)
{
    if (const TXrErrorHandler handler = Handler.load()) {
        handler(ASender);
        return;
    }
    QString what = QStringLiteral("an object that is not a std::exception");
    try {
        // A bare throw rethrows the error being handled, so HandleError must run inside a catch
        // block; outside one the program terminates.
        throw;
    } catch (const std::exception &e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    qCritical().noquote() << QStringLiteral("Unhandled error in %1: %2")
                                 .arg(ASender ? QString::fromLatin1(ASender->metaObject()->className()) : QStringLiteral("?"), what);
}
