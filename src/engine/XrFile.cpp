/*
 * Wraps a Windows handle or a POSIX descriptor for positioned reads of a log that other programs
 * keep writing. Open refuses anything but a disk or regular file and throws TXrFileError with the
 * text Fail builds, "cannot open <path>: <reason>". ReadSome loops until the count is read or the
 * end is reached, and ReadExactly turns a short count into an error. The static checks look at a
 * path without opening it, except CanReadOrMissing, which makes a trial Open to obtain the reason.
 */
#include "XrFile.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
#ifdef Q_OS_WIN
// The system's text of an error code, with the code ("... (32)" for a sharing violation).
QString SystemReason(DWORD ACode)
{
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address in
    // buffer, hence the pointer-to-pointer cast and the LocalFree below.
    wchar_t *buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, ACode, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // System texts end with a line break, which trimmed removes; a length of zero means the system
    // has no text for the code.
    const QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed() : QString();
    LocalFree(buffer);
    return text.isEmpty() ? QStringLiteral("error %1").arg(ACode) : QStringLiteral("%1 (%2)").arg(text).arg(ACode);
}
#else
// Called only once fstat has shown the file is not regular; it names what the path is instead.
QString NotRegularReason(mode_t AMode)
{
    if (S_ISDIR(AMode))
        return QStringLiteral("is a folder, not a log file");
    if (S_ISFIFO(AMode))
        return QStringLiteral("is a pipe (FIFO), not a log file");
    if (S_ISCHR(AMode) || S_ISBLK(AMode))
        return QStringLiteral("is a device, not a log file");
    if (S_ISSOCK(AMode))
        return QStringLiteral("is a socket, not a log file");
    return QStringLiteral("is not a regular file");
}
#endif

// [[noreturn]] lets callers rely on control never continuing after a failed check.
[[noreturn]] void Fail(const QString &AWhat, const QString &APath, const QString &AReason)
{
    throw TXrFileError(QStringLiteral("%1 %2: %3").arg(AWhat, APath, AReason).toStdString());
}
} // namespace

#ifdef Q_OS_WIN

void TXrFile::Open(const QString &APath, Share AShare)
{
    // Reopening releases the previous handle first, so one object holds at most one file.
    Close();
    // Exclusive passes no share flags, so the open fails while another program has the file open.
    const DWORD share = AShare == Share::ReadWrite ? (FILE_SHARE_READ | FILE_SHARE_WRITE) : 0;
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(APath.utf16()), GENERIC_READ, share, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail(QStringLiteral("cannot open"), APath, SystemReason(GetLastError()));
    // Pipes and character devices report other types; the handle is closed before throwing so that
    // it does not leak.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        Fail(QStringLiteral("cannot open"), APath, QStringLiteral("is not a regular file"));
    }
    FHandle = h;
}

void TXrFile::Close()
{
    if (FHandle) {
        CloseHandle(FHandle);
        FHandle = nullptr;
    }
}

bool TXrFile::IsOpen() const { return FHandle != nullptr; }

std::int64_t TXrFile::Size() const
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(FHandle, &size))
        throw TXrFileError("cannot query the file size");
    return size.QuadPart;
}

std::int64_t TXrFile::ReadSome(std::int64_t AOffset, char *ABuffer, std::int64_t ACount) const
{
    std::int64_t done = 0;
    while (done < ACount) {
        OVERLAPPED ov{};
        const std::int64_t at = AOffset + done;
        // Each pass reads at an explicit 64-bit position split into OVERLAPPED's two 32-bit
        // halves.
        ov.Offset = DWORD(at & 0xFFFFFFFF);
        ov.OffsetHigh = DWORD(at >> 32);
        DWORD got = 0;
        // ReadFile takes a 32-bit count, so a pass asks for at most 1 GiB; a 3 GiB request takes
        // three passes.
        const DWORD want = DWORD(std::min<std::int64_t>(ACount - done, 1 << 30));
        if (!ReadFile(FHandle, ABuffer + done, want, &got, &ov)) {
            // Reading at or past the end ends the loop, whether it reports EOF or zero bytes, and
            // returns what was read.
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            throw TXrFileError("read error");
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool TXrFile::IsReplacedOrGone(const QString &APath) const { return !Exists(APath); }

bool TXrFile::Exists(const QString &APath)
{
    const DWORD attrs = GetFileAttributesW(reinterpret_cast<LPCWSTR>(APath.utf16()));
    // Devices count as existing here, though IsRegular excludes them.
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool TXrFile::IsRegular(const QString &APath)
{
    const DWORD attrs = GetFileAttributesW(reinterpret_cast<LPCWSTR>(APath.utf16()));
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

#else

void TXrFile::Open(const QString &APath, Share)
{
    // POSIX has no sharing modes: the file is opened for reading and writers go on.
    // O_NONBLOCK keeps a FIFO or a device from holding up the open; anything but a regular
    // file is refused before a byte is read.
    Close();
    const QByteArray native = QFile::encodeName(APath);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        Fail(QStringLiteral("cannot open"), APath, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd);
        Fail(QStringLiteral("cannot open"), APath, QString::fromLocal8Bit(std::strerror(error)));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail(QStringLiteral("cannot open"), APath, NotRegularReason(st.st_mode));
    }
    // Once the file is known to be regular, blocking mode is restored; if F_GETFL fails the flags
    // stay as they are.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FFd = fd;
}

void TXrFile::Close()
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

bool TXrFile::IsOpen() const { return FFd >= 0; }

std::int64_t TXrFile::Size() const
{
    struct stat st{};
    if (::fstat(FFd, &st) != 0)
        throw TXrFileError("cannot query the file size");
    return std::int64_t(st.st_size);
}

std::int64_t TXrFile::ReadSome(std::int64_t AOffset, char *ABuffer, std::int64_t ACount) const
{
    std::int64_t done = 0;
    while (done < ACount) {
        // pread reads at an offset without moving the descriptor's position, so this const method
        // needs no seek state.
        const ssize_t got = ::pread(FFd, ABuffer + done, size_t(ACount - done), off_t(AOffset + done));
        if (got < 0) {
            // A read interrupted by a signal is retried from the same point.
            if (errno == EINTR)
                continue;
            throw TXrFileError(std::string("read error: ") + std::strerror(errno));
        }
        // Zero means end of file: the file is shorter than AOffset + ACount, and the bytes read so
        // far are returned.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool TXrFile::IsReplacedOrGone(const QString &APath) const
{
    // A file deleted (or replaced) while open stays readable here, unlike on Windows where
    // an open log cannot be deleted; treat it as gone so the new file is picked up.
    struct stat byPath{}, byFd{};
    const QByteArray native = QFile::encodeName(APath);
    if (::stat(native.constData(), &byPath) != 0)
        return true;
    if (::fstat(FFd, &byFd) != 0)
        return true;
    // The same device and inode means the path still leads to the open file; a file renamed over
    // it has a different inode.
    return byPath.st_dev != byFd.st_dev || byPath.st_ino != byFd.st_ino;
}

bool TXrFile::Exists(const QString &APath)
{
    struct stat st{};
    const QByteArray native = QFile::encodeName(APath);
    // FIFOs, devices and sockets count as existing; only folders are excluded.
    return ::stat(native.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool TXrFile::IsRegular(const QString &APath)
{
    struct stat st{};
    const QByteArray native = QFile::encodeName(APath);
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

#endif

bool TXrFile::CanReadOrMissing(const QString &APath, QString *AError)
{
#ifdef Q_OS_WIN
    const DWORD attrs = GetFileAttributesW(reinterpret_cast<LPCWSTR>(APath.utf16()));
    // Only a not-found error counts as missing; any other failure falls through to the trial Open,
    // which supplies the reason.
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return true;
    }
#else
    struct stat st{};
    const QByteArray native = QFile::encodeName(APath);
    if (::stat(native.constData(), &st) != 0 && errno == ENOENT)
        return true; // missing, or a link to nothing
#endif
    // The trial file is closed by its destructor when the block ends.
    try {
        TXrFile file;
        file.Open(APath);
    } catch (const TXrFileError &e) {
        // The message was built with toStdString, which yields UTF-8, so fromUtf8 restores the
        // path intact.
        if (AError)
            *AError = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void TXrFile::ReadExactly(std::int64_t AOffset, char *ABuffer, std::int64_t ACount) const
{
    // Asking for 4096 bytes at a point 100 bytes before the end returns 100, and this throws.
    if (ReadSome(AOffset, ABuffer, ACount) != ACount)
        throw TXrFileError("short read: the file shrank while it was read");
}
