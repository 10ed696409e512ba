/*
 * Stores queued lines in a deque of byte chunks. Each push reserves room at the end of the tail
 * chunk and records the line's offset and length there, and each pop advances the head chunk's
 * read index. Fully popped chunks are dropped at the next reserve or pop, and one standard-size
 * chunk is kept aside for reuse. The atomic count and byte total change with every push and pop,
 * so the owner may read them as hints without the lock.
 */
#include "XrStringQueue.h"

#include <cassert>
#include <cstring>

char *TXrStringQueue::Reserve(std::size_t ALength)
{
    DropExhaustedHead();
    // A line never spans chunks. For example, a 300 KB line does not fit ChunkSize (256 KB), so it
    // gets its own chunk of exactly 300 KB, which is later not kept as spare.
    if (FChunks.empty() || FChunks.back().capacity - FChunks.back().used < ALength) {
        Chunk chunk;
        // The spare is reused only if it can hold the line. Its buffer is kept and its bookkeeping
        // is reset.
        if (FSpare && FSpare->capacity >= ALength) {
            chunk = std::move(*FSpare);
            FSpare.reset();
            chunk.used = 0;
            chunk.head = 0;
            chunk.lines.clear();
        } else {
            chunk.capacity = std::max(ChunkSize, ALength);
            chunk.data.reset(new char[chunk.capacity]);
        }
        FChunks.push_back(std::move(chunk));
    }
    Chunk &tail = FChunks.back();
    char *at = tail.data.get() + tail.used;
    // A zero-length line is still recorded as an entry, so it is popped as an empty item.
    tail.lines.emplace_back(tail.used, ALength);
    tail.used += ALength;
    FCount.fetch_add(1, std::memory_order_relaxed);
    FBytes.fetch_add(ALength, std::memory_order_relaxed);
    return at;
}

void TXrStringQueue::PushJoined(std::initializer_list<QByteArrayView> APieces)
{
    std::size_t length = 0;
    for (QByteArrayView piece : APieces)
        length += std::size_t(piece.size());
    // The total length is summed first so the pieces land in one contiguous reserved slot.
    char *at = Reserve(length);
    for (QByteArrayView piece : APieces) {
        if (!piece.isEmpty())
            std::memcpy(at, piece.data(), std::size_t(piece.size()));
        at += piece.size();
    }
}

void TXrStringQueue::PushJoined(QByteArrayView AHead, const std::vector<QByteArray> &ATailReversed)
{
    std::size_t length = std::size_t(AHead.size());
    for (const QByteArray &piece : ATailReversed)
        length += std::size_t(piece.size());
    char *at = Reserve(length);
    // An empty view may have a null data(), so memcpy is skipped for it.
    if (!AHead.isEmpty())
        std::memcpy(at, AHead.data(), std::size_t(AHead.size()));
    at += AHead.size();
    // The tail is stored reversed and copied from its last element back. For example, head "a"
    // with ATailReversed {"c","b"} yields "abc".
    for (auto it = ATailReversed.rbegin(); it != ATailReversed.rend(); ++it) {
        if (!it->isEmpty())
            std::memcpy(at, it->constData(), std::size_t(it->size()));
        at += it->size();
    }
}

void TXrStringQueue::DropExhaustedHead()
{
    // Drops exhausted front chunks, except a lone chunk from which nothing has been popped yet
    // (head 0).
    while (!FChunks.empty() && FChunks.front().head == FChunks.front().lines.size()
           && (FChunks.size() > 1 || FChunks.front().head > 0)) {
        // Only standard-size chunks become the spare, and each one replaces the previous spare.
        if (FChunks.front().capacity == ChunkSize)
            FSpare = std::make_unique<Chunk>(std::move(FChunks.front()));
        FChunks.pop_front();
    }
}

QByteArrayView TXrStringQueue::PopView()
{
    assert(Count() > 0);
    // Since Count() > 0, once exhausted chunks are dropped the front chunk has an unpopped line.
    // The returned view points into that chunk, which a later reserve or pop may drop or reuse.
    DropExhaustedHead();
    Chunk &head = FChunks.front();
    const auto [offset, length] = head.lines[head.head++];
    FCount.fetch_sub(1, std::memory_order_relaxed);
    FBytes.fetch_sub(length, std::memory_order_relaxed);
    return QByteArrayView(head.data.get() + offset, qsizetype(length));
}

QByteArray TXrStringQueue::Pop()
{
    return PopView().toByteArray();
}

QByteArrayView TXrStringQueue::Peek() const
{
    assert(Count() > 0);
    // Peek is const and cannot drop chunks, so it skips exhausted ones by scanning.
    for (const Chunk &chunk : FChunks) {
        if (chunk.head < chunk.lines.size()) {
            const auto [offset, length] = chunk.lines[chunk.head];
            return QByteArrayView(chunk.data.get() + offset, qsizetype(length));
        }
    }
    return {};
}

void TXrStringQueue::Clear()
{
    // FSpare is kept, so the next push may reuse it.
    FChunks.clear();
    FCount.store(0, std::memory_order_relaxed);
    FBytes.store(0, std::memory_order_relaxed);
}
