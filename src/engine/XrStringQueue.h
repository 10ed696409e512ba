#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

// First-in-first-out queue of byte lines (text in the log's single-byte code page).
// Lines are copied into large shared chunks, so pushing a line costs one copy and no
// allocation of its own; the queue is not thread-safe, its owner's lock guards it.
class TXrStringQueue final
{
public:
    TXrStringQueue() = default;
    TXrStringQueue(const TXrStringQueue &) = delete;
    TXrStringQueue &operator=(const TXrStringQueue &) = delete;

    // Adds a line as the newest item (an empty line is a valid item).
    void Push(QByteArrayView AString) { PushJoined({AString}); }
    // Adds one line made of the given pieces, joined in order.
    void PushJoined(std::initializer_list<QByteArrayView> APieces);
    void PushJoined(QByteArrayView AHead, const std::vector<QByteArray> &ATailReversed);

    // Removes the oldest line and returns a copy of it. The queue must not be empty.
    QByteArray Pop();
    // Removes the oldest line; the view stays valid until the next call on this queue.
    QByteArrayView PopView();
    // The oldest line without removing it. The queue must not be empty.
    QByteArrayView Peek() const;

    std::size_t Count() const { return FCount.load(std::memory_order_relaxed); }
    bool AtLeast(std::size_t n) const { return Count() >= n; }
    bool IsEmpty() const { return Count() == 0; }
    // Bytes of line text held. Count and ByteCount may also be read without the lock,
    // as a hint (flow control, progress).
    std::size_t ByteCount() const { return FBytes.load(std::memory_order_relaxed); }
    void Clear();

private:
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
        std::vector<std::pair<std::size_t, std::size_t>> lines; // offset, length
        std::size_t head = 0;                                     // next line to pop
    };
    static constexpr std::size_t ChunkSize = 256 * 1024;

    char *Reserve(std::size_t ALength);
    void DropExhaustedHead();

    std::deque<Chunk> FChunks;
    std::unique_ptr<Chunk> FSpare; // one exhausted chunk kept for reuse
    std::atomic<std::size_t> FCount{0};
    std::atomic<std::size_t> FBytes{0};
};
