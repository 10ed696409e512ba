/*
 * Turns an operating-system error code into the exception text, with the system's own message for
 * it, and deletes files through the native call so that a failure carries the system's code.
 */
#include "XrSystemError.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <system_error>
#include <unistd.h>
#endif

// The text is built once here and kept by runtime_error as UTF-8.
TXrOSError::TXrOSError(int ACode) : std::runtime_error(FormatText(ACode).toStdString()), FCode(ACode) {}

QString TXrOSError::FormatText(int ACode)
{
    return QStringLiteral("System Error.  Code: %1.\n%2").arg(ACode).arg(SystemErrorMessage(ACode));
}

QString TXrOSError::SystemErrorMessage(int ACode)
{
#ifdef Q_OS_WIN
    wchar_t *buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, DWORD(ACode), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // Zero length means no message; trimmed drops the line break the system text ends with.
    QString message = length ? QString::fromWCharArray(buffer, int(length)).trimmed() : QString();
    LocalFree(buffer);
    return message;
#else
    return QString::fromLocal8Bit(std::generic_category().message(ACode));
#endif
}

void XrDeleteFile(const QString &APath)
{
#ifdef Q_OS_WIN
    if (!DeleteFileW(reinterpret_cast<const wchar_t *>(APath.utf16())))
        throw TXrOSError(int(GetLastError()));
#else
    if (::unlink(QFile::encodeName(APath).constData()) != 0)
        throw TXrOSError(errno);
#endif
}
