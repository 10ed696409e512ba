#pragma once

#include "XrAppLogRecord.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class TXrCodePage;
class TXrAppLogSnapshot;

// The application log records of one grid, in data-index order.
// Each record is its line's bytes (in the log's code page) with the ranges of its column
// values, packed into large arena chunks; text is decoded only when a value is read.
// Records inserted at the top move only the small index, never the stored bytes.
// Edits of the editable columns and the bookmarks live beside the records, in memory only:
// stored bytes are never written again, so snapshots share them with no lock.
class TXrAppLogStore final
{
public:
    using RecordId = std::uint64_t;

    explicit TXrAppLogStore(const TXrCodePage *ACodePage = nullptr);
    ~TXrAppLogStore();
    TXrAppLogStore(const TXrAppLogStore &) = delete;
    TXrAppLogStore &operator=(const TXrAppLogStore &) = delete;

    qsizetype Count() const { return qsizetype(FIndex.size()); }

    // Builds a record from the line and puts it at data index AIndex (clamped to the end).
    void Insert(qsizetype AIndex, QByteArrayView ALine);
    void Append(QByteArrayView ALine) { Insert(Count(), ALine); }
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
    struct Header;
    static std::optional<QByteArrayView> RawValueOf(const unsigned char *ARecord, int AColumn);
    char *Allocate(std::size_t ABytes, RecordId &AId);
    const unsigned char *Record(RecordId AId) const;

    static constexpr std::size_t FirstChunkSize = std::size_t(256) << 10;
    static constexpr std::size_t ChunkSize = std::size_t(64) << 20;

    const TXrCodePage *FCodePage;
    struct ChunkDeleter {
        std::size_t Size = 0;
        void operator()(char *AChunk) const;
    };
    using Chunk = std::unique_ptr<char, ChunkDeleter>;
    static Chunk NewChunk(std::size_t ASize, bool APopulate);

    // Shared with snapshots, which keep the chunks they read from alive.
    std::vector<std::shared_ptr<char>> FChunks;
    // The next chunk, mapped and touched on another thread while this one fills up.
    std::future<Chunk> FNextChunk;
    std::vector<std::size_t> FChunkSizes;
    std::size_t FUsed = 0; // bytes used in the last chunk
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
    std::vector<std::shared_ptr<char>> FChunks;
    QHash<QPair<TXrAppLogStore::RecordId, int>, QString> FEdits;
    QSet<TXrAppLogStore::RecordId> FBookmarks;
};
