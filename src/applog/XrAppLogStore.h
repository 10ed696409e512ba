#pragma once

#include "XrAppLogRecord.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TXrCodePage;
class TXrAppLogSnapshot;

// One block of memory that application log records are written into. Shared by the store
// and its snapshots (and by the writer that fills it), so records stay where they are
// for as long as anyone reads them.
struct TXrAppLogChunk {
    std::shared_ptr<char> Data;
    std::size_t Size = 0;
};

// Writes application log records into chunks of its own, which grow from small to large
// (a small log costs little memory). Belongs to one thread at a time: the store's own
// writer on the store's thread, or one record-building worker. A record is its header,
// the ranges of its column values and its line's bytes; its id is its address.
class TXrAppLogArena final
{
public:
    static constexpr std::size_t FirstChunkSize = std::size_t(256) << 10;
    static constexpr std::size_t ChunkSize = std::size_t(64) << 20;

    // APopulate: a large chunk's pages are faulted in at once when the chunk is started
    // (for workers, which have the time; the window's thread takes pages as it uses them).
    explicit TXrAppLogArena(bool APopulate = false) : FPopulate(APopulate) {}

    // Splits ALine into its columns and writes the record; returns its id.
    std::uint64_t Write(QByteArrayView ALine, const TXrCodePage &ACodePage);
    // The chunks started since the last call: whoever publishes the records written since
    // then must keep these alive first.
    std::vector<TXrAppLogChunk> TakeNewChunks() { return std::exchange(FNewChunks, {}); }

private:
    unsigned char *Allocate(std::size_t ABytes);

    bool FPopulate;
    // The chunk being filled, kept alive here: the records already handed over may be
    // dropped (a load let go) while this writer still fills the rest of it.
    std::shared_ptr<char> FCurrent;
    std::vector<TXrAppLogChunk> FNewChunks;
    std::size_t FLastChunkSize = 0;
    char *FFree = nullptr;
    std::size_t FFreeBytes = 0;
};

// Records built away from the store, in line order, ready to be appended to it.
struct TXrAppLogBuiltRecords {
    std::vector<std::uint64_t> Ids;
    std::vector<TXrAppLogChunk> Chunks; // chunks first written while building these records
};

// The application log records of one grid, in data-index order.
// Each record is its line's bytes (in the log's code page) with the ranges of its column
// values, packed into large arena chunks; text is decoded only when a value is read.
// Records inserted at the top move only the small index, never the stored bytes.
// Edits of the editable columns and the bookmarks live beside the records, in memory only:
// stored bytes are never written again, so snapshots share them with no lock.
class TXrAppLogStore final
{
public:
    // A record's address in its chunk.
    using RecordId = std::uint64_t;

    explicit TXrAppLogStore(const TXrCodePage *ACodePage = nullptr);
    ~TXrAppLogStore();
    TXrAppLogStore(const TXrAppLogStore &) = delete;
    TXrAppLogStore &operator=(const TXrAppLogStore &) = delete;

    qsizetype Count() const { return qsizetype(FIndex.size()); }

    // Builds a record from the line and puts it at data index AIndex (clamped to the end).
    void Insert(qsizetype AIndex, QByteArrayView ALine);
    void Append(QByteArrayView ALine) { Insert(Count(), ALine); }
    // Appends records built on another thread (with this store's code page), in their order.
    void AppendBuilt(TXrAppLogBuiltRecords &ARecords);
    void Clear();

    // A record's identity, fixed while it lives, whatever is inserted above it.
    RecordId Id(qsizetype AIndex) const { return FIndex[std::size_t(AIndex)]; }
    QByteArrayView Line(qsizetype AIndex) const;
    // The stored bytes of a text column, or nothing when the column has no value.
    std::optional<QByteArrayView> RawValue(qsizetype AIndex, int AColumn) const;
    // A text column's value decoded (a null QString when it has none), edits applied.
    QString Text(qsizetype AIndex, int AColumn) const;
    // The bookmark as bool, text columns as Text() or an invalid QVariant when null.
    QVariant Value(qsizetype AIndex, int AColumn) const;

    // Some value of an editable column was changed.
    bool HasEdits() const { return !FEdits.isEmpty(); }
    bool Bookmarked(qsizetype AIndex) const;
    void SetBookmarked(qsizetype AIndex, bool AValue);
    // Changes the value of an editable column, in memory only. Returns false for other columns.
    bool SetText(qsizetype AIndex, int AColumn, const QString &AText);

    const TXrCodePage &CodePage() const { return *FCodePage; }
    // Records [0, Count()) as they are now, for reading on another thread while this store
    // goes on changing. Costs a copy of the index (8 bytes a record).
    std::shared_ptr<const TXrAppLogSnapshot> Snapshot() const;
    // Bytes held by the records and their index (for benchmarks).
    std::size_t MemoryUsage() const;

private:
    friend class TXrAppLogSnapshot;
    static std::optional<QByteArrayView> RawValueOf(const unsigned char *ARecord, int AColumn);
    static const unsigned char *Record(RecordId AId) { return reinterpret_cast<const unsigned char *>(AId); }
    void Adopt(std::vector<TXrAppLogChunk> &&AChunks);

    const TXrCodePage *FCodePage;
    // Every chunk that holds a record of the store; shared with snapshots.
    std::vector<TXrAppLogChunk> FChunks;
    // Records the store builds itself (growth batches, single inserts).
    TXrAppLogArena FArena;
    std::deque<RecordId> FIndex;
    QHash<QPair<RecordId, int>, QString> FEdits;
    QSet<RecordId> FBookmarks;
};

// The records of a TXrAppLogStore at one moment, readable from any thread. Values are those
// of the store when the snapshot was taken, edits and bookmarks included; records the store
// takes and changes it makes later are not in it. Keeps the record bytes alive after the
// store has been emptied.
class TXrAppLogSnapshot final
{
public:
    qsizetype Count() const { return qsizetype(FIds.size()); }
    QByteArrayView Line(qsizetype AIndex) const;
    std::optional<QByteArrayView> RawValue(qsizetype AIndex, int AColumn) const;
    // As TXrAppLogStore::Text.
    QString Text(qsizetype AIndex, int AColumn) const;
    // The edited value of an editable column, nothing when the value is the stored one.
    std::optional<QString> Edit(qsizetype AIndex, int AColumn) const;
    bool HasEdits() const { return !FEdits.isEmpty(); }
    bool Bookmarked(qsizetype AIndex) const;
    const TXrCodePage &CodePage() const { return *FCodePage; }

private:
    friend class TXrAppLogStore;
    const unsigned char *Record(qsizetype AIndex) const;

    const TXrCodePage *FCodePage = nullptr;
    std::vector<TXrAppLogStore::RecordId> FIds;
    std::vector<TXrAppLogChunk> FChunks;
    QHash<QPair<TXrAppLogStore::RecordId, int>, QString> FEdits;
    QSet<TXrAppLogStore::RecordId> FBookmarks;
};
