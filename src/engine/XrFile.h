#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

// A log file opened for reading while other programs keep reading and writing it.
// Positions and sizes are 64-bit.
class TXrFile final
{
public:
    enum class Share { ReadWrite, Exclusive };

    TXrFile() = default;
    ~TXrFile() { Close(); }
    TXrFile(const TXrFile &) = delete;
    TXrFile &operator=(const TXrFile &) = delete;

    // Opens an existing regular file without ever blocking (a FIFO, a device or a folder is
    // refused); throws TXrFileError when that fails.
    void Open(const QString &APath, Share AShare = Share::ReadWrite);
    void Close();
    bool IsOpen() const;

    std::int64_t Size() const;
    // Reads exactly ACount bytes at AOffset; a short read throws TXrFileError.
    void ReadExactly(std::int64_t AOffset, char *ABuffer, std::int64_t ACount) const;
    // Reads up to ACount bytes at AOffset; returns how many were read (0 at the end).
    std::int64_t ReadSome(std::int64_t AOffset, char *ABuffer, std::int64_t ACount) const;
    // True when APath (links followed) no longer names the file that is open.
    bool IsReplacedOrGone(const QString &APath) const;

    // True when APath names an existing file, links followed.
    static bool Exists(const QString &APath);
    // False, with the reason in AError, when APath exists (or is a link that cannot be
    // followed) but cannot be opened as a log: a folder, a FIFO, a device, a link loop, no
    // permission. A path that does not exist, or a link to nothing, is fine: a log may
    // appear later.
    static bool CanReadOrMissing(const QString &APath, QString *AError = nullptr);
    // True when APath names an existing regular file, links followed.
    static bool IsRegular(const QString &APath);

private:
#ifdef Q_OS_WIN
    void *FHandle = nullptr;
#else
    int FFd = -1;
#endif
};

class TXrFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
