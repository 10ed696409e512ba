#include "XrAppLogBuilder.h"

#include "XrEventTypes.h"
#include "XrReaderThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

namespace {
// The records of one block of lines, waiting for their turn to go into the store.
struct TBuiltBlock {
    TXrAppLogBuiltRecords Records;
    std::size_t Lines = 0; // lines taken, empty ones included (they make no record)
    std::size_t Bytes = 0;
};
} // namespace

struct TXrAppLogBuilder::TState {
    std::shared_ptr<TXrStringChannel> Channel;
    const TXrCodePage *CodePage = nullptr;
    std::size_t BlockBytes = 0;

    std::mutex Mutex;
    std::condition_variable Wake;
    // Set by the owner when it lets go: nothing is taken or posted any more.
    std::atomic<bool> Stopped{false};
    bool NoMoreTaking = false;
    int Busy = 0;                 // workers taking or building a block
    std::size_t PendingBytes = 0; // lines taken whose records are not in the store yet
    std::uint64_t NextPublish = 0;
    std::map<std::uint64_t, TBuiltBlock> Done;
    QString Error;
    // Set while a WM_RECORDS_BUILT is on its way; the owner clears it before it looks for
    // finished blocks, so a block finished after that look posts a wake-up again.
    std::shared_ptr<TXrWakeUpFlag> Posted = std::make_shared<TXrWakeUpFlag>();

    // Numbers blocks in queue order; changed only under the channel's lock.
    std::uint64_t NextTake = 0;
};

namespace {

class TXrAppLogBuildThread final : public TXrReaderThread
{
public:
    TXrAppLogBuildThread(std::shared_ptr<TXrAppLogBuilder::TState> AState, QObject *AReceiver)
        : FState(std::move(AState))
    {
        SetFormToWakeUp(AReceiver);
    }
    ~TXrAppLogBuildThread() override { StopAndWait(); }

protected:
    void Execute() override;
    void OnTerminateRequested() override
    {
        std::lock_guard guard(FState->Mutex);
        FState->Wake.notify_all();
    }

private:
    bool StopAsked() const { return Terminated() || FState->Stopped.load(std::memory_order_acquire); }
    // Waits until there is something worth taking; false when the worker is to end.
    bool WaitForLines();
    // Takes a block of lines from the queue; returns how many (0 when another worker was first).
    std::size_t Take(std::uint64_t &ANumber);
    void Finished(std::uint64_t ANumber, TBuiltBlock &&ABlock);

    std::shared_ptr<TXrAppLogBuilder::TState> FState;
    std::vector<char> FBytes;
    std::vector<std::pair<std::size_t, std::size_t>> FLines; // offset, length
};

bool TXrAppLogBuildThread::WaitForLines()
{
    TXrAppLogBuilder::TState &state = *FState;
    const TXrStringChannel &channel = *state.Channel;
    std::unique_lock lock(state.Mutex);
    for (;;) {
        if (StopAsked() || state.NoMoreTaking)
            return false;
        // Small blocks while no other worker is busy (the newest records show at once), full
        // blocks otherwise; nothing while the store is behind by too much.
        if (channel.QueuedCountHint() > 0 && state.PendingBytes < TXrAppLogBuilder::MaxPendingBytes
            && (state.Busy == 0 || channel.QueuedBytesHint() >= state.BlockBytes)) {
            ++state.Busy;
            return true;
        }
        // Wake-ups come from the reader (through the owner), from finished and published
        // blocks; the timeout covers a reader that queued too little to post one.
        state.Wake.wait_for(lock, std::chrono::milliseconds(20));
    }
}

std::size_t TXrAppLogBuildThread::Take(std::uint64_t &ANumber)
{
    TXrAppLogBuilder::TState &state = *FState;
    FBytes.clear();
    FLines.clear();
    TXrQueueAccess queue(*state.Channel, true);
    while (!queue->IsEmpty() && (FLines.empty() || FBytes.size() < state.BlockBytes)) {
        const QByteArrayView line = queue->PopView();
        FLines.emplace_back(FBytes.size(), std::size_t(line.size()));
        FBytes.insert(FBytes.end(), line.begin(), line.end());
    }
    if (!FLines.empty()) {
        ANumber = state.NextTake++;
        state.Channel->AddInFlight(FLines.size());
    }
    return FLines.size();
}

void TXrAppLogBuildThread::Finished(std::uint64_t ANumber, TBuiltBlock &&ABlock)
{
    TXrAppLogBuilder::TState &state = *FState;
    std::lock_guard guard(state.Mutex);
    state.Done.emplace(ANumber, std::move(ABlock));
    state.Wake.notify_all();
    // The owner is alive until it has set Stopped, which it does under this lock.
    if (!state.Stopped.load(std::memory_order_acquire))
        PostWakeUp(WM_RECORDS_BUILT, 0, 0, false, state.Posted);
}

void TXrAppLogBuildThread::Execute()
{
    TXrAppLogBuilder::TState &state = *FState;
    // Large chunks are faulted in here, on the worker, not on the window's thread.
    TXrAppLogArena arena(true);
    while (WaitForLines()) {
        struct TBusy {
            TXrAppLogBuilder::TState &State;
            ~TBusy()
            {
                std::lock_guard guard(State.Mutex);
                --State.Busy;
                State.Wake.notify_all();
            }
        } busy{state};

        std::uint64_t number = 0;
        const std::size_t taken = Take(number);
        if (taken == 0)
            continue;
        TBuiltBlock block;
        block.Lines = taken;
        block.Bytes = FBytes.size();
        {
            std::lock_guard guard(state.Mutex);
            state.PendingBytes += block.Bytes;
        }
        try {
            block.Records.Ids.reserve(taken);
            for (std::size_t i = 0; i < taken; ++i) {
                // A load that was let go leaves its lines in flight: its reader is stopped too.
                if ((i & 255) == 255 && StopAsked())
                    return;
                const auto [offset, length] = FLines[i];
                if (length > 0)
                    block.Records.Ids.push_back(
                        arena.Write(QByteArrayView(FBytes.data() + offset, qsizetype(length)), *state.CodePage));
            }
            block.Records.Chunks = arena.TakeNewChunks();
        } catch (const std::exception &e) {
            // The block goes on empty, so the blocks after it still reach the store and the
            // reader still sees its lines settled; the owner reports the error.
            {
                std::lock_guard guard(state.Mutex);
                if (state.Error.isEmpty())
                    state.Error = QString::fromUtf8(e.what());
            }
            block.Records = {};
            Finished(number, std::move(block));
            throw;
        }
        Finished(number, std::move(block));
    }
}

} // namespace

TXrAppLogBuilder::TXrAppLogBuilder(std::shared_ptr<TXrStringChannel> AChannel, const TXrCodePage &ACodePage,
                                   QObject *AReceiver, int AWorkers, std::size_t ABlockBytes)
    : FState(std::make_shared<TState>())
{
    FState->Channel = std::move(AChannel);
    FState->CodePage = &ACodePage;
    FState->BlockBytes = ABlockBytes;
    for (int i = 0; i < std::max(1, AWorkers); ++i) {
        auto *worker = new TXrAppLogBuildThread(FState, AReceiver);
        worker->SetFreeOnTerminate(true);
        worker->start(QThread::LowPriority);
    }
}

TXrAppLogBuilder::~TXrAppLogBuilder()
{
    Stop();
}

void TXrAppLogBuilder::LinesQueued()
{
    std::lock_guard guard(FState->Mutex);
    FState->Wake.notify_all();
}

void TXrAppLogBuilder::BeginDrain()
{
    FState->Posted->Clear();
}

bool TXrAppLogBuilder::PublishNext(TXrAppLogStore &AStore)
{
    TBuiltBlock block;
    {
        std::lock_guard guard(FState->Mutex);
        const auto next = FState->Done.begin();
        if (next == FState->Done.end() || next->first != FState->NextPublish)
            return false;
        block = std::move(next->second);
        FState->Done.erase(next);
        ++FState->NextPublish;
        FState->PendingBytes -= block.Bytes;
        FState->Wake.notify_all();
    }
    AStore.AppendBuilt(block.Records);
    // Only now are the lines records of the store: the reader may end after this.
    FState->Channel->SettleInFlight(block.Lines);
    return true;
}

void TXrAppLogBuilder::FinishTaken(TXrAppLogStore &AStore)
{
    {
        std::unique_lock lock(FState->Mutex);
        FState->NoMoreTaking = true;
        FState->Wake.notify_all();
        FState->Wake.wait(lock, [this] { return FState->Busy == 0; });
    }
    while (PublishNext(AStore)) {
    }
}

void TXrAppLogBuilder::Stop()
{
    std::lock_guard guard(FState->Mutex);
    FState->Stopped.store(true, std::memory_order_release);
    FState->Wake.notify_all();
}

QString TXrAppLogBuilder::ErrorText() const
{
    std::lock_guard guard(FState->Mutex);
    return FState->Error;
}
