/*
 * Stores application log lines as packed records in memory chunks and reads their column values
 * back on demand. The arena splits each line, writes a header, the value ranges and the raw bytes
 * into its current chunk, and returns the record's address as its id. The store keeps every chunk
 * alive, holds the ids in data-index order, and keeps edits and bookmarks in hashes keyed by id,
 * so inserting above a record never changes how it is found. Snapshots copy the id list and share
 * the chunk pointers, edits and bookmarks, so they can be read on another thread while the store
 * keeps changing.
 */
#include "XrAppLogStore.h"

#include "XrCodePage.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <sys/mman.h>
#endif

#include <algorithm>
#include <new>
#include <bit>
#include <cstddef>
#include <cstring>

// Record layout in the arena: Header, then for each present column its start and end in
// Header::Width bytes each, then the line's bytes. A record's bytes never change once written
// (what the user changes lives beside them), so snapshots read them on other threads freely.
namespace {
// Eight bytes. Records are packed with no padding, so every header and offset is read and written
// with memcpy, which needs no alignment.
struct Header {
    std::uint32_t LineLength;
    std::uint16_t Present;
    // Bytes per stored offset (1, 2 or 4), chosen per record from the line's length.
    std::uint8_t Width;
    std::uint8_t Spare; // zero
};
} // namespace

namespace {
// An empty value, distinct from "no value" (a null QString).
inline QString EmptyText() { return QString(QLatin1StringView("")); }

// The width decides how many bytes are read; any width other than 1 or 2 reads four.
inline std::uint32_t ReadOffset(const unsigned char *p, int AWidth)
{
    switch (AWidth) {
    case 1:
        return p[0];
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    default: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Keeps only the low bytes that fit the width; Write picks a width large enough for any offset
// within the line.
inline void WriteOffset(unsigned char *p, int AWidth, std::uint32_t AValue)
{
    switch (AWidth) {
    case 1:
        p[0] = std::uint8_t(AValue);
        break;
    case 2: {
        const auto v = std::uint16_t(AValue);
        std::memcpy(p, &v, 2);
        break;
    }
    default:
        std::memcpy(p, &AValue, 4);
    }
}
} // namespace

namespace {
// Chunks are mapped directly, in ordinary pages: asking for huge pages makes the kernel
// compact memory on the first touch, which on a machine whose memory is full of page cache
// (the log just read) costs seconds, more than the whole load otherwise.
TXrAppLogChunk NewChunk(std::size_t ASize, bool APopulate)
{
#ifndef Q_OS_WIN
    // An anonymous private mapping, so the pages start zeroed and are released with munmap by the
    // shared pointer's deleter.
    void *p = mmap(nullptr, ASize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
#ifndef MADV_POPULATE_WRITE
// Supplied when the system headers lack the constant; a kernel that does not know it fails the
// madvise call, and the loop stops.
#define MADV_POPULATE_WRITE 23
#endif
    // Fault the pages in at once (one call instead of one fault per page); older kernels
    // refuse and the pages come in on first use. In steps of 2 MiB: the kernel holds the
    // process's memory-map lock for a whole call, and a thread mapping memory meanwhile
    // (any large allocation) would wait for it, and the window's page faults behind that.
    constexpr std::size_t PopulateStep = std::size_t(2) << 20;
    // The loop stops at the first refusal; the remaining pages are faulted in on first write.
    for (std::size_t at = 0; APopulate && at < ASize; at += PopulateStep)
        if (madvise(static_cast<char *>(p) + at, std::min(PopulateStep, ASize - at), MADV_POPULATE_WRITE) != 0)
            break;
    return {std::shared_ptr<char>(static_cast<char *>(p), [ASize](char *AChunk) { munmap(AChunk, ASize); }), ASize};
#else
    (void)APopulate;
    // On Windows the chunk is plain heap memory and is never populated in advance.
    return {std::shared_ptr<char>(new char[ASize], std::default_delete<char[]>()), ASize};
#endif
}
} // namespace

// When the request does not fit, the rest of the current chunk is left unused and a new chunk is
// started. Sizes double from 256 KiB up to 64 MiB, so chunks run 256 KiB, 512 KiB, 1 MiB and so
// on. A record larger than the step gets a chunk of its own size, while the next step still
// follows the normal sequence.
unsigned char *TXrAppLogArena::Allocate(std::size_t ABytes)
{
    if (FFreeBytes < ABytes) {
        // Chunks grow from small to ChunkSize, so a small log costs little memory.
        const std::size_t next = FLastChunkSize == 0 ? FirstChunkSize : std::min(FLastChunkSize * 2, ChunkSize);
        const std::size_t size = std::max(next, ABytes);
        // Only full-size chunks are prefaulted, and only when the arena was built with APopulate.
        TXrAppLogChunk chunk = NewChunk(size, FPopulate && size >= ChunkSize);
        // The step is recorded rather than the size, so one oversized record does not push later
        // chunks up.
        FLastChunkSize = next;
        // The arena keeps its own reference, so the chunk outlives a receiver that drops the
        // records already handed over.
        FCurrent = chunk.Data;
        FFree = chunk.Data.get();
        FFreeBytes = size;
        FNewChunks.push_back(std::move(chunk));
    }
    auto *at = reinterpret_cast<unsigned char *>(FFree);
    FFree += ABytes;
    FFreeBytes -= ABytes;
    return at;
}

std::uint64_t TXrAppLogArena::Write(QByteArrayView ALine, const TXrCodePage &ACodePage)
{
    TXrRecordLayout layout;
    SplitAppLogLine(ALine, layout, ACodePage);
    const auto length = std::uint32_t(ALine.size());
    // Each offset is at most the line's length, so the width always fits. Example: a 300-byte line
    // gets width 2.
    const int width = length < 0xFF ? 1 : length < 0xFFFF ? 2 : 4;
    const int present = std::popcount(unsigned(layout.Present));
    // Example: three present columns, width 1 and a 100-byte line take 8 + 3 × 2 × 1 + 100 = 114
    // bytes.
    const std::size_t bytes = sizeof(Header) + std::size_t(present) * 2 * std::size_t(width) + length;

    unsigned char *at = Allocate(bytes);
    const Header header{length, layout.Present, std::uint8_t(width), 0};
    std::memcpy(at, &header, sizeof header);
    unsigned char *p = at + sizeof header;
    // Pairs are written in rising column order, one for each set bit, which is the order
    // RawValueOf counts them in.
    for (int i = 0; i < FieldColumnCount; ++i) {
        if (!(layout.Present & (1u << i)))
            continue;
        WriteOffset(p, width, layout.Spans[std::size_t(i)].Start);
        WriteOffset(p + width, width, layout.Spans[std::size_t(i)].End);
        p += 2 * width;
    }
    // Skips the copy for an empty line.
    if (length)
        std::memcpy(p, ALine.data(), length);
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(at));
}

TXrAppLogStore::TXrAppLogStore(const TXrCodePage *ACodePage)
    : FCodePage(ACodePage ? ACodePage : &TXrCodePage::Current())
{
}

TXrAppLogStore::~TXrAppLogStore() = default;

void TXrAppLogStore::Adopt(std::vector<TXrAppLogChunk> &&AChunks)
{
    for (TXrAppLogChunk &chunk : AChunks)
        FChunks.push_back(std::move(chunk));
}

// The new chunks are adopted before the id enters the index, so a record is never reachable
// without its chunk being held. An index below 0 inserts at the top, and one past Count() appends.
void TXrAppLogStore::Insert(qsizetype AIndex, QByteArrayView ALine)
{
    const RecordId id = FArena.Write(ALine, *FCodePage);
    Adopt(FArena.TakeNewChunks());
    const std::size_t index = std::size_t(std::clamp<qsizetype>(AIndex, 0, Count()));
    FIndex.insert(FIndex.begin() + std::ptrdiff_t(index), id);
}

void TXrAppLogStore::AppendBuilt(TXrAppLogBuiltRecords &ARecords)
{
    // The moved-from vector is cleared explicitly, so the caller's structure is left empty.
    Adopt(std::move(ARecords.Chunks));
    ARecords.Chunks.clear();
    FIndex.insert(FIndex.end(), ARecords.Ids.begin(), ARecords.Ids.end());
}

// Chunks still held by snapshots stay mapped until those snapshots go. Replacing the arena drops
// its reference to the chunk being filled.
void TXrAppLogStore::Clear()
{
    FIndex.clear();
    FIndex.shrink_to_fit();
    FChunks.clear();
    FArena = TXrAppLogArena();
    FEdits.clear();
    FBookmarks.clear();
}

QByteArrayView TXrAppLogStore::Line(qsizetype AIndex) const
{
    // The line's bytes start after the header and one start/end pair for each present column.
    const unsigned char *rec = Record(Id(AIndex));
    Header header;
    std::memcpy(&header, rec, sizeof header);
    const std::size_t offsets = std::size_t(std::popcount(unsigned(header.Present))) * 2 * header.Width;
    return QByteArrayView(reinterpret_cast<const char *>(rec + sizeof header + offsets), header.LineLength);
}

std::optional<QByteArrayView> TXrAppLogStore::RawValue(qsizetype AIndex, int AColumn) const
{
    return RawValueOf(Record(Id(AIndex)), AColumn);
}

std::optional<QByteArrayView> TXrAppLogStore::RawValueOf(const unsigned char *rec, int AColumn)
{
    // The bookmark column and out-of-range columns have no stored bytes.
    if (AColumn < OriginalRecordColumn || AColumn >= AppLogColumnCount || AColumn == BookmarkColumn)
        return std::nullopt;
    Header header;
    std::memcpy(&header, rec, sizeof header);
    const std::size_t offsets = std::size_t(std::popcount(unsigned(header.Present))) * 2 * header.Width;
    const char *line = reinterpret_cast<const char *>(rec + sizeof header + offsets);
    if (AColumn == OriginalRecordColumn)
        return QByteArrayView(line, header.LineLength);
    const unsigned bit = 1u << (AColumn - FirstFieldColumn);
    if (!(header.Present & bit))
        return std::nullopt;
    // The slot is the number of present columns below this one. Example: Present 0b1011 and bit
    // 0b1000 give 0b1011 & 0b0111 = 0b0011, which is slot 2, the third pair.
    const int slot = std::popcount(unsigned(header.Present) & (bit - 1));
    const unsigned char *p = rec + sizeof header + std::size_t(slot) * 2 * header.Width;
    const std::uint32_t start = ReadOffset(p, header.Width);
    const std::uint32_t end = ReadOffset(p + header.Width, header.Width);
    return QByteArrayView(line + start, qsizetype(end - start));
}

QString TXrAppLogStore::Text(qsizetype AIndex, int AColumn) const
{
    // Edits are looked up only if any exist and the column is editable.
    if (!FEdits.isEmpty() && AppLogColumnInfo(AColumn).Editable) {
        const auto edit = FEdits.constFind(qMakePair(Id(AIndex), AColumn));
        if (edit != FEdits.cend())
            return *edit;
    }
    const std::optional<QByteArrayView> raw = RawValue(AIndex, AColumn);
    if (!raw)
        return QString();
    // An empty value stays distinct from a missing one: a non-null empty string rather than a null
    // QString.
    if (raw->isEmpty())
        return EmptyText();
    return FCodePage->Decode(*raw);
}

QVariant TXrAppLogStore::Value(qsizetype AIndex, int AColumn) const
{
    if (AColumn == BookmarkColumn)
        return Bookmarked(AIndex);
    const QString text = Text(AIndex, AColumn);
    return text.isNull() ? QVariant() : QVariant(text);
}

bool TXrAppLogStore::Bookmarked(qsizetype AIndex) const
{
    // The emptiness test skips hashing the id when there are no bookmarks.
    return !FBookmarks.isEmpty() && FBookmarks.contains(Id(AIndex));
}

void TXrAppLogStore::SetBookmarked(qsizetype AIndex, bool AValue)
{
    if (AValue)
        FBookmarks.insert(Id(AIndex));
    else
        FBookmarks.remove(Id(AIndex));
}

bool TXrAppLogStore::SetText(qsizetype AIndex, int AColumn, const QString &AText)
{
    if (AColumn < FirstFieldColumn || AColumn >= AppLogColumnCount || !AppLogColumnInfo(AColumn).Editable)
        return false;
    // Edits are keyed by record id, so they follow the record through later inserts. A null text
    // is stored as empty, so an edited value is never read back as "no value".
    FEdits.insert(qMakePair(Id(AIndex), AColumn), AText.isNull() ? EmptyText() : AText);
    return true;
}

std::size_t TXrAppLogStore::MemoryUsage() const
{
    std::size_t bytes = 0;
    for (const TXrAppLogChunk &chunk : FChunks)
        bytes += chunk.Size;
    // Counts whole chunks, unused tails included.
    return bytes + FIndex.size() * sizeof(RecordId);
}

std::shared_ptr<const TXrAppLogSnapshot> TXrAppLogStore::Snapshot() const
{
    auto snapshot = std::make_shared<TXrAppLogSnapshot>();
    snapshot->FCodePage = FCodePage;
    // Snapshot ids are copied as they are now. The chunk vector copies share ownership, and the
    // hash and set copies are Qt's implicitly shared copies.
    snapshot->FIds.assign(FIndex.begin(), FIndex.end());
    snapshot->FChunks = FChunks;
    snapshot->FEdits = FEdits;
    snapshot->FBookmarks = FBookmarks;
    return snapshot;
}

const unsigned char *TXrAppLogSnapshot::Record(qsizetype AIndex) const
{
    // No bounds check: AIndex must lie in [0, Count()).
    return TXrAppLogStore::Record(FIds[std::size_t(AIndex)]);
}

QByteArrayView TXrAppLogSnapshot::Line(qsizetype AIndex) const
{
    // The original-record column always yields a value, so dereferencing the optional is valid.
    return *TXrAppLogStore::RawValueOf(Record(AIndex), OriginalRecordColumn);
}

std::optional<QByteArrayView> TXrAppLogSnapshot::RawValue(qsizetype AIndex, int AColumn) const
{
    return TXrAppLogStore::RawValueOf(Record(AIndex), AColumn);
}

std::optional<QString> TXrAppLogSnapshot::Edit(qsizetype AIndex, int AColumn) const
{
    // Mirrors the store's rule: only editable field columns can carry an edit.
    if (FEdits.isEmpty() || AColumn < FirstFieldColumn || !AppLogColumnInfo(AColumn).Editable)
        return std::nullopt;
    const auto edit = FEdits.constFind(qMakePair(FIds[std::size_t(AIndex)], AColumn));
    if (edit == FEdits.cend())
        return std::nullopt;
    return *edit;
}

bool TXrAppLogSnapshot::Bookmarked(qsizetype AIndex) const
{
    return !FBookmarks.isEmpty() && FBookmarks.contains(FIds[std::size_t(AIndex)]);
}

QString TXrAppLogSnapshot::Text(qsizetype AIndex, int AColumn) const
{
    if (std::optional<QString> edit = Edit(AIndex, AColumn))
        return *edit;
    const std::optional<QByteArrayView> raw = RawValue(AIndex, AColumn);
    if (!raw)
        return QString();
    if (raw->isEmpty())
        return EmptyText();
    return FCodePage->Decode(*raw);
}
