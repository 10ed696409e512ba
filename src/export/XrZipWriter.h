#pragma once

#include "XrExportError.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Writes a zip archive to a sequential device, one entry after the other, each entry
// deflated as it is written: an entry of any length never has to be held in memory.
// Sizes and CRC follow each entry in a data descriptor. No ZIP64: an entry or archive
// that would pass 4 GiB is refused with TXrExportError rather than written damaged.
class TXrZipWriter final
{
public:
    explicit TXrZipWriter(QIODevice &ADevice);
    ~TXrZipWriter();
    TXrZipWriter(const TXrZipWriter &) = delete;
    TXrZipWriter &operator=(const TXrZipWriter &) = delete;

    // The compressor's own balance of speed and size.
    static constexpr int DefaultLevel = -1;
    // ALevel: compression level, 0 (store) to 9, or DefaultLevel. Errors: TXrExportError.
    void BeginEntry(const QString &AName, int ALevel = DefaultLevel);
    void Write(const char *AData, std::size_t ASize);
    void Write(const QByteArray &AData) { Write(AData.constData(), std::size_t(AData.size())); }
    void EndEntry();
    // Writes the central directory. The device is left open.
    void Finish();

    // Bytes handed to the device so far.
    std::uint64_t Offset() const { return FOffset; }

private:
    struct Entry {
        QByteArray Name;
        std::uint32_t Crc = 0;
        std::uint64_t CompressedSize = 0;
        std::uint64_t Size = 0;
        std::uint64_t HeaderOffset = 0;
    };

    void Deflate(int AFlush);
    void Emit(const char *AData, std::size_t ASize);
    void FlushOut();

    QIODevice &FDevice;
    std::vector<Entry> FEntries;
    bool FInEntry = false;
    struct TDeflateStream;
    std::unique_ptr<TDeflateStream> FStream; // of the entry being written
    QByteArray FOut;         // bytes waiting for the device
    std::vector<unsigned char> FDeflated;
    std::uint64_t FOffset = 0;
};
