#pragma once

#include "XrAppLogStore.h"
#include "XrStringChannel.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <memory>

class TXrCodePage;

// Builds the records of an initial load on worker threads. The workers take the tail
// reader's lines from its queue in blocks (in queue order, each block numbered as it is
// taken), split them into columns and write the records into chunks of their own; the
// owner's thread appends finished blocks to the store strictly in their numbers' order, so
// the records come in exactly the order of the lines. Lines a worker has taken count as in
// flight on the channel until their records are in the store, so the reader ends only
// after that (see TXrReadStringsFromEndThread::WaitForEmptyList).
//
// A worker posts WM_RECORDS_BUILT to the receiver when it has finished a block (not again
// while one is on its way and the owner has not begun a drain since). Taken blocks not yet in the store are limited to MaxPendingBytes
// of lines: past that the workers wait, the queue fills up and the reader waits in turn.
// All methods are for the owner's thread; Stop() lets the workers go without waiting.
class TXrAppLogBuilder final
{
public:
    // Lines a worker takes at once (at least one line, however long).
    static constexpr std::size_t BlockBytes = std::size_t(1) << 20;
    static constexpr std::size_t MaxPendingBytes = std::size_t(32) << 20;

    // AReceiver gets the wake-ups; it must stay alive until Stop() (or the destructor).
    TXrAppLogBuilder(std::shared_ptr<TXrStringChannel> AChannel, const TXrCodePage &ACodePage, QObject *AReceiver,
                     int AWorkers, std::size_t ABlockBytes = BlockBytes);
    ~TXrAppLogBuilder();
    TXrAppLogBuilder(const TXrAppLogBuilder &) = delete;
    TXrAppLogBuilder &operator=(const TXrAppLogBuilder &) = delete;

    // The reader has queued lines: idle workers look at the queue.
    void LinesQueued();
    // Called before a drain looks for finished blocks: a block finished from now on posts
    // a wake-up again (one posted earlier may be handled already).
    void BeginDrain();
    // Appends the next finished block to AStore when it is the next in line order; false when
    // that block is not finished yet (or none is taken).
    bool PublishNext(TXrAppLogStore &AStore);
    // Stops taking lines, waits for the blocks being built and appends every finished block
    // to AStore. Lines still queued stay in the queue. For the end of a reader that failed.
    void FinishTaken(TXrAppLogStore &AStore);
    // Lets the workers go: they take nothing more and end soon; nothing is waited for.
    void Stop();
    // The error that ended a worker (records from then on are missing), empty when none.
    QString ErrorText() const;

    struct TState;

private:
    std::shared_ptr<TState> FState;
};
