/*
 * Streams a zip archive to a QIODevice one entry at a time. BeginEntry writes a local header with
 * the CRC and sizes left zero, Write runs the bytes through CRC-32 and a raw deflate stream, and
 * EndEntry drains the stream and appends a data descriptor holding the real CRC and sizes. Every
 * byte goes through Emit, which advances FOffset and collects output in FOut until about 256 KiB
 * is waiting. Finish closes any open entry, writes the central directory and end record from the
 * recorded entries, and flushes. Write is valid only between BeginEntry and EndEntry.
 */
#include "XrZipWriter.h"

#include <QDateTime>

#include <limits>

#include <zlib.h>

// DefaultLevel is passed straight to deflateInit2, so it must equal zlib's own default constant.
static_assert(TXrZipWriter::DefaultLevel == Z_DEFAULT_COMPRESSION);

// One entry's raw deflate stream.
struct TXrZipWriter::TDeflateStream {
    // Zero-initialised so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream Z{};
    // Set only after deflateInit2 succeeds, so the destructor never ends a stream that zlib did
    // not initialise, for example when BeginEntry throws.
    bool Ready = false;

    ~TDeflateStream()
    {
        if (Ready)
            deflateEnd(&Z);
    }
};

namespace {

// Largest value a 32-bit zip field holds; sizes and offsets above it would need ZIP64.
constexpr std::uint64_t MaxZip32 = std::numeric_limits<std::uint32_t>::max();
// 256 KiB: the size of the deflate output buffer, and the amount of pending output at which Emit
// hands FOut to the device.
constexpr std::size_t OutBufferSize = std::size_t(1) << 18;

// Zip fields are little-endian: 0x0403 is written as bytes 03 04.
void Put16(QByteArray &AOut, std::uint32_t AValue)
{
    AOut.append(char(AValue & 0xFF));
    AOut.append(char((AValue >> 8) & 0xFF));
}

void Put32(QByteArray &AOut, std::uint32_t AValue)
{
    Put16(AOut, AValue & 0xFFFF);
    Put16(AOut, AValue >> 16);
}

// The archive's entries all carry the time the archive was started, in MS-DOS form.
struct TDosTime {
    std::uint32_t Time = 0;
    std::uint32_t Date = 0;
};

TDosTime DosNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    TDosTime result;
    // DOS time stores seconds in 2-second steps: 10:00:05 packs as (10<<11)|(0<<5)|2.
    result.Time = std::uint32_t((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    // DOS years count from 1980, so any earlier year is clamped to 1980.
    result.Date = std::uint32_t(((std::max(d.year(), 1980) - 1980) << 9) | (d.month() << 5) | d.day());
    return result;
}

} // namespace

TXrZipWriter::TXrZipWriter(QIODevice &ADevice) : FDevice(ADevice), FDeflated(OutBufferSize)
{
    // Leaves room for a full buffer plus one more burst of deflate output before FlushOut runs.
    FOut.reserve(qsizetype(OutBufferSize) * 2);
}

TXrZipWriter::~TXrZipWriter() = default;

void TXrZipWriter::BeginEntry(const QString &AName, int ALevel)
{
    // Closing the open entry first puts its data descriptor before the next local header.
    if (FInEntry)
        EndEntry();
    // The end record counts entries in 16 bits.
    if (FEntries.size() >= 0xFFFF)
        throw TXrExportError(QStringLiteral("too many parts in one workbook"));
    // The central directory stores this header offset in 32 bits.
    if (FOffset > MaxZip32)
        throw TXrExportError(QStringLiteral("the workbook would be larger than 4 GiB"));

    Entry entry;
    entry.Name = AName.toUtf8();
    entry.HeaderOffset = FOffset;
    // crc32 called with a null buffer returns the initial CRC value.
    entry.Crc = std::uint32_t(crc32(0, nullptr, 0));

    // Computed on the first call only and reused for every later entry.
    static const TDosTime now = DosNow();
    QByteArray header;
    Put32(header, 0x04034b50);
    Put16(header, 20);             // version needed: 2.0 (deflate)
    // Bit 3 lets the CRC and sizes follow the data, since a sequential device cannot seek back to
    // patch the header; bit 11 marks the name as UTF-8.
    Put16(header, (1u << 3) | (1u << 11)); // sizes in the data descriptor; UTF-8 name
    Put16(header, 8);              // deflate
    Put16(header, now.Time);
    Put16(header, now.Date);
    Put32(header, 0);              // CRC, sizes: in the descriptor
    Put32(header, 0);
    Put32(header, 0);
    Put16(header, std::uint32_t(entry.Name.size()));
    Put16(header, 0);
    header += entry.Name;
    Emit(header.constData(), std::size_t(header.size()));

    FStream = std::make_unique<TDeflateStream>();
    // Negative window bits give a raw deflate stream with no zlib header or trailer, which is the
    // form zip stores; 8 is the memory level.
    if (deflateInit2(&FStream->Z, ALevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw TXrExportError(QStringLiteral("cannot start compression"));
    FStream->Ready = true;
    FEntries.push_back(std::move(entry));
    FInEntry = true;
}

void TXrZipWriter::Write(const char *AData, std::size_t ASize)
{
    Entry &entry = FEntries.back();
    while (ASize > 0) {
        // zlib counts in 32-bit units.
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(ASize, std::size_t(1) << 30));
        entry.Crc = std::uint32_t(crc32(entry.Crc, reinterpret_cast<const Bytef *>(AData), chunk));
        entry.Size += chunk;
        // Checked after each chunk is counted and before it is compressed, so no oversized entry
        // is written.
        if (entry.Size > MaxZip32)
            throw TXrExportError(QStringLiteral("a part of the workbook would be larger than 4 GiB"));
        FStream->Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData));
        FStream->Z.avail_in = chunk;
        Deflate(Z_NO_FLUSH);
        AData += chunk;
        ASize -= chunk;
    }
}

void TXrZipWriter::Deflate(int AFlush)
{
    Entry &entry = FEntries.back();
    for (;;) {
        // Each pass offers the whole buffer to deflate and then emits whatever it produced.
        FStream->Z.next_out = FDeflated.data();
        FStream->Z.avail_out = static_cast<uInt>(FDeflated.size());
        const int rc = deflate(&FStream->Z, AFlush);
        if (rc == Z_STREAM_ERROR)
            throw TXrExportError(QStringLiteral("compression failed"));
        const std::size_t produced = FDeflated.size() - FStream->Z.avail_out;
        entry.CompressedSize += produced;
        Emit(reinterpret_cast<const char *>(FDeflated.data()), produced);
        // With Z_FINISH the loop runs until the stream ends. Otherwise it stops once all input is
        // consumed and the buffer was not filled, which shows that deflate has nothing more to
        // give for now.
        if (AFlush == Z_FINISH ? rc == Z_STREAM_END : (FStream->Z.avail_in == 0 && FStream->Z.avail_out != 0))
            break;
    }
}

void TXrZipWriter::EndEntry()
{
    if (!FInEntry)
        return;
    // No more input: Z_FINISH only drains what deflate still holds.
    FStream->Z.next_in = nullptr;
    FStream->Z.avail_in = 0;
    Deflate(Z_FINISH);
    // Destroying the stream calls deflateEnd through TDeflateStream.
    FStream.reset();
    FInEntry = false;

    const Entry &entry = FEntries.back();
    // The compressed size is final only after Z_FINISH, so it is checked here.
    if (entry.CompressedSize > MaxZip32)
        throw TXrExportError(QStringLiteral("a part of the workbook would be larger than 4 GiB"));
    QByteArray descriptor;
    Put32(descriptor, 0x08074b50);
    Put32(descriptor, entry.Crc);
    Put32(descriptor, std::uint32_t(entry.CompressedSize));
    Put32(descriptor, std::uint32_t(entry.Size));
    Emit(descriptor.constData(), std::size_t(descriptor.size()));
}

void TXrZipWriter::Finish()
{
    EndEntry();
    static const TDosTime now = DosNow();
    const std::uint64_t directoryOffset = FOffset;
    QByteArray directory;
    for (const Entry &entry : FEntries) {
        Put32(directory, 0x02014b50);
        // High byte 3 (Unix) makes readers take the external attributes as Unix mode bits; low
        // byte 30 means version 3.0.
        Put16(directory, 0x031E); // made by: Unix, zip version 3.0
        Put16(directory, 20);
        Put16(directory, (1u << 3) | (1u << 11));
        Put16(directory, 8);
        Put16(directory, now.Time);
        Put16(directory, now.Date);
        Put32(directory, entry.Crc);
        Put32(directory, std::uint32_t(entry.CompressedSize));
        Put32(directory, std::uint32_t(entry.Size));
        Put16(directory, std::uint32_t(entry.Name.size()));
        Put16(directory, 0); // extra
        Put16(directory, 0); // comment
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        // The Unix mode sits in the upper 16 bits of the external attributes.
        Put32(directory, 0100644u << 16); // external attributes: a regular file, rw-r--r--
        Put32(directory, std::uint32_t(entry.HeaderOffset));
        directory += entry.Name;
    }
    const std::uint64_t directorySize = std::uint64_t(directory.size());
    // Both the directory's start and its end must fit the 32-bit fields of the end record.
    if (directoryOffset > MaxZip32 || directoryOffset + directorySize > MaxZip32)
        throw TXrExportError(QStringLiteral("the workbook would be larger than 4 GiB"));
    Put32(directory, 0x06054b50);
    Put16(directory, 0);
    Put16(directory, 0);
    // Entries on this disk and entries in total; BeginEntry keeps the count below 0xFFFF.
    Put16(directory, std::uint32_t(FEntries.size()));
    Put16(directory, std::uint32_t(FEntries.size()));
    Put32(directory, std::uint32_t(directorySize));
    Put32(directory, std::uint32_t(directoryOffset));
    Put16(directory, 0);
    Emit(directory.constData(), std::size_t(directory.size()));
    // Emit flushes only at the threshold, so the tail of the archive is written here.
    FlushOut();
}

void TXrZipWriter::Emit(const char *AData, std::size_t ASize)
{
    FOut.append(AData, qsizetype(ASize));
    FOffset += ASize;
    if (std::size_t(FOut.size()) >= OutBufferSize)
        FlushOut();
}

void TXrZipWriter::FlushOut()
{
    if (FOut.isEmpty())
        return;
    // A short write counts as failure, and the device's error text becomes the exception message.
    if (FDevice.write(FOut) != FOut.size())
        throw TXrExportError(FDevice.errorString());
    FOut.resize(0);
}
