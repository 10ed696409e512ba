/*
 * Keeps one bit per record for the records of a view that are shown and hold a match of the
 * pattern, filling the bits on pool threads and patching them on the UI thread. Restart clears the
 * bits, and Start copies the source snapshot and the row order into a shared TJob, cuts its rows
 * into parts and runs them on the pool. The last part to end posts a done event through TLink,
 * whose mutex and pointer let a destroyed finder drop the event. JobDone takes the job's bits only
 * while it is still the current job, shifting them for every insertion kept in Events.
 * RecordsInserted shifts the live bits and matches small batches at once; Step scans the bits in
 * row order.
 */
#include "XrFinder.h"

#include "XrEventTypes.h"
#include "XrHandOver.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <bit>

namespace {
constexpr qsizetype Words(qsizetype ABits)
{
    // Rounds up: 65 bits need 2 words, 0 bits need none.
    return (ABits + 63) / 64;
}

inline bool TestBit(const std::vector<quint64> &ABits, qsizetype AIndex)
{
    // No bounds check here; IsHit tests AIndex against FSize first.
    return (ABits[std::size_t(AIndex / 64)] >> (AIndex % 64)) & 1;
}

inline void SetBit(std::vector<quint64> &ABits, qsizetype AIndex)
{
    ABits[std::size_t(AIndex / 64)] |= quint64(1) << (AIndex % 64);
}

// 64 bits of ABits from bit AFrom on (bits past the end read as 0).
quint64 BitsAt(const std::vector<quint64> &ABits, qsizetype AFrom)
{
    const std::size_t word = std::size_t(AFrom / 64);
    const int shift = int(AFrom % 64);
    // A word past the end reads as 0, so callers may read a chunk that runs beyond the vector.
    quint64 value = word < ABits.size() ? ABits[word] >> shift : 0;
    // With shift 0 the word is used whole, and shifting by 64 would be undefined. For AFrom = 70:
    // bits 6…63 of word 1, then bits 0…5 of word 2 on top.
    if (shift && word + 1 < ABits.size())
        value |= ABits[word + 1] << (64 - shift);
    return value;
}

// The first set bit in [AFrom, ATo) going up, or the last one going down; -1 when none.
qsizetype FindBit(const std::vector<quint64> &ABits, qsizetype AFrom, qsizetype ATo, bool AForward)
{
    if (AFrom >= ATo)
        return -1;
    if (AForward) {
        for (qsizetype i = AFrom; i < ATo;) {
            // The shift drops the bits below i in its word, so countr_zero gives the distance to
            // the first set bit at or after i.
            const quint64 word = ABits[std::size_t(i / 64)] >> (i % 64);
            if (word) {
                const qsizetype at = i + std::countr_zero(word);
                // That bit may lie in the last word but past ATo, so it is checked again.
                return at < ATo ? at : -1;
            }
            // On to the first bit of the next word.
            i = (i / 64 + 1) * 64;
        }
        return -1;
    }
    for (qsizetype i = ATo - 1; i >= AFrom;) {
        const int keep = int(i % 64) + 1; // bits 0 … i % 64 of the word
        // Masks off the bits above i; keep == 64 is treated apart because shifting by 64 is
        // undefined.
        const quint64 word = ABits[std::size_t(i / 64)] & (keep == 64 ? ~quint64(0) : (quint64(1) << keep) - 1);
        if (word) {
            // The highest set bit at or below i. For i = 70 only bits 0…6 of word 1, that is
            // records 64…70, count.
            const qsizetype at = (i / 64) * 64 + 63 - std::countl_zero(word);
            return at >= AFrom ? at : -1;
        }
        // To the last bit of the word before; from word 0 this gives -1, which ends the loop.
        i = (i / 64) * 64 - 1;
    }
    return -1;
}

qsizetype CountBits(const std::vector<quint64> &ABits)
{
    qsizetype count = 0;
    for (const quint64 word : ABits)
        count += std::popcount(word);
    return count;
}
} // namespace

// Builds a new vector. Bits below AFirst stay, and bits AFirst…ASize - 1 are read 64 at a time and
// written ACount places higher, leaving a zero gap. For ASize 100, AFirst 10, ACount 5: bits 0…9
// stay, 10…14 are 0, and old 10…99 land at 15…104 in 2 words. A clamped AFirst past the end
// appends.
void InsertBits(std::vector<quint64> &ABits, qsizetype ASize, qsizetype AFirst, qsizetype ACount)
{
    AFirst = std::clamp<qsizetype>(AFirst, 0, ASize);
    std::vector<quint64> out(std::size_t(Words(ASize + ACount)), 0);
    const qsizetype whole = AFirst / 64;
    // Whole words before AFirst are copied unchanged; the split word keeps only its bits below
    // AFirst.
    std::copy(ABits.begin(), ABits.begin() + whole, out.begin());
    if (AFirst % 64)
        out[std::size_t(whole)] = ABits[std::size_t(whole)] & ((quint64(1) << (AFirst % 64)) - 1);
    for (qsizetype from = AFirst; from < ASize; from += 64) {
        quint64 value = BitsAt(ABits, from);
        // In the last chunk, bits at or past ASize are masked off so they cannot land inside the
        // result.
        if (ASize - from < 64)
            value &= (quint64(1) << (ASize - from)) - 1;
        const qsizetype to = from + ACount;
        const std::size_t word = std::size_t(to / 64);
        const int shift = int(to % 64);
        out[word] |= value << shift;
        // The high part of the chunk spills into the next word. Nothing spills when the shift is
        // 0, and spilled bits past the last word lie beyond ASize + ACount.
        if (shift && word + 1 < out.size())
            out[word + 1] |= value >> (64 - shift);
    }
    ABits.swap(out);
}

std::vector<qint32> TXrFindView::RowOrder() const
{
    // Asks the view for the data index of each row; the indexes are narrowed to qint32.
    std::vector<qint32> rows(static_cast<std::size_t>(RowCount()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        rows[r] = qint32(DataIndex(qsizetype(r)));
    return rows;
}

// ---------------------------------------------------------------------------------------

struct TXrFinder::TLink {
    // Shared by the finder and every pool task. Post holds the mutex and either posts the event
    // or, once the destructor has cleared Finder, deletes it, so a task ending after the finder is
    // gone frees its event.
    std::mutex Mutex;
    TXrFinder *Finder = nullptr;

    void Post(QEvent *AEvent)
    {
        std::lock_guard lock(Mutex);
        if (Finder)
            XrPostEvent(Finder, AEvent);
        else
            delete AEvent;
    }
};

struct TXrFinder::TJob {
    // The state one search shares between the UI thread and its parts. It lives while any part or
    // done event holds it, even after Cancel drops FJob.
    std::shared_ptr<const TXrFindPattern> Pattern;
    int Column = -1;
    std::shared_ptr<const TXrFindSource> Source;
    qsizetype Size = 0;      // records the rows refer to
    qsizetype RowCount = 0;
    // Filled from RowOrder only when the view filters or sorts.
    std::vector<qint32> Rows; // empty: rows are data indexes
    // One bit for each data index below Size, set by the parts.
    std::vector<quint64> Result;
    std::atomic<bool> Cancelled{false};
    std::atomic<bool> Failed{false};
    // Counts rows in steps of 1024 and is read only by Progress.
    std::atomic<qsizetype> Done{0};
    // Counted down by the parts; the part that takes it from 1 to 0 is the one that posts the
    // result.
    std::atomic<int> PartsLeft{0};
    // UI thread only: the insertions since the snapshot, in order.
    std::vector<std::pair<qsizetype, qsizetype>> Events;

    // Searches rows [AFirst, AEnd).
    void Run(qsizetype AFirst, qsizetype AEnd)
    {
        try {
            // Each part builds its own matcher from the shared pattern; FMatcher, the UI thread's,
            // is not touched here.
            TXrFindMatcher matcher(Pattern);
            qsizetype done = 0;
            for (qsizetype r = AFirst; r < AEnd; ++r) {
                // Every 1024 rows the part checks for cancelling and adds to Done. The rows of the
                // last unfinished block are never added, so Progress can stay below 1 until the
                // job ends.
                if ((++done & 1023) == 0) {
                    if (Cancelled.load(std::memory_order_relaxed))
                        return;
                    Done.fetch_add(1024, std::memory_order_relaxed);
                }
                const qsizetype index = Rows.empty() ? r : Rows[std::size_t(r)];
                // Rows of different parts can map to the same 64-bit word, above all in a sorted
                // view, so the bit is set with an atomic OR through atomic_ref.
                if (Source->Matches(matcher, index, Column))
                    std::atomic_ref<quint64>(Result[std::size_t(index / 64)])
                        .fetch_or(quint64(1) << (index % 64), std::memory_order_relaxed);
            }
        } catch (...) {
            // Any exception marks the whole job failed; JobDone then keeps the hits it has and
            // only signals.
            Failed = true;
        }
    }
};

namespace {
class TFindJobDoneEvent final : public QEvent
{
public:
    // The event holds the job, so the result outlives the parts until JobDone runs on the UI
    // thread.
    explicit TFindJobDoneEvent(std::shared_ptr<TXrFinder::TJob> AJob) : QEvent(FindJobDoneEvent), Job(std::move(AJob)) {}
    ~TFindJobDoneEvent() override { XrTakeOver(this); }
    std::shared_ptr<TXrFinder::TJob> Job;
};
} // namespace

TXrFinder::TXrFinder(QObject *AParent) : QObject(AParent), FLink(std::make_shared<TLink>())
{
    FLink->Finder = this;
}

TXrFinder::~TXrFinder()
{
    // Cancels first, then clears Finder under the mutex. A Post waiting for the lock, or coming
    // later, then deletes its event instead of posting to this object.
    Cancel();
    std::lock_guard lock(FLink->Mutex);
    FLink->Finder = nullptr;
}

void TXrFinder::SetView(const TXrFindView *AView)
{
    FView = AView;
    Restart();
}

void TXrFinder::SetPattern(std::shared_ptr<const TXrFindPattern> APattern, int AColumn)
{
    FPattern = std::move(APattern);
    FColumn = AColumn;
    // A null pattern leaves no matcher, so Evaluate and Ranges find nothing.
    FMatcher = FPattern ? std::make_unique<TXrFindMatcher>(FPattern) : nullptr;
    Restart();
}

bool TXrFinder::IsHit(qsizetype AIndex) const
{
    return AIndex >= 0 && AIndex < FSize && TestBit(FHits, AIndex);
}

double TXrFinder::Progress() const
{
    if (!FJob)
        return 1.0;
    // With no job the search is complete (1.0); a running search over no rows reports 0.
    return FJob->RowCount > 0
               ? std::clamp(double(FJob->Done.load(std::memory_order_relaxed)) / double(FJob->RowCount), 0.0, 1.0)
               : 0.0;
}

void TXrFinder::Cancel()
{
    // Only flags the job and drops this reference. The parts stop at their next 1024-row check and
    // post nothing once they see the flag; an event already posted is dropped by JobDone, since it
    // no longer matches FJob.
    if (FJob) {
        FJob->Cancelled = true;
        FJob.reset();
    }
}

void TXrFinder::Restart()
{
    Cancel();
    // A restart that was waiting is covered by this one.
    FRestartPending = false;
    FHits.clear();
    FSize = 0;
    FHitCount = 0;
    // An empty or invalid pattern leaves no bits and no job, so HitCount is 0 and IsSearching is
    // false.
    if (FView && FPattern && !FPattern->IsEmpty() && FPattern->IsValid()) {
        FSize = FView->RecordCount();
        FHits.assign(std::size_t(Words(FSize)), 0);
        Start();
    }
    // Emitted even when no search starts, so listeners see the cleared hits.
    emit HitsChanged();
}

void TXrFinder::Start()
{
    auto job = std::make_shared<TJob>();
    job->Pattern = FPattern;
    job->Column = FColumn;
    job->Source = FView->SnapshotSource();
    job->Size = FSize;
    job->RowCount = FView->RowCount();
    if (!FView->RowsAreDataIndexes())
        job->Rows = FView->RowOrder();
    job->Result.assign(std::size_t(Words(job->Size)), 0);
    FJob = job;
    // Large views are cut into one part per core; each part posts the result when it is the
    // last to end.
    const int parts = job->RowCount < 100000 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 4);
    job->PartsLeft = parts;
    for (int p = 0; p < parts; ++p) {
        // Products before division give contiguous parts that cover every row from 0 to RowCount
        // exactly once.
        const qsizetype first = job->RowCount * p / parts, end = job->RowCount * (p + 1) / parts;
        XrStartOnPool([job, link = FLink, first, end] {
            job->Run(first, end);
            // fetch_sub returns the value before it, so just one part sees 1. The lambda's copy of
            // job keeps it alive while the part runs.
            if (job->PartsLeft.fetch_sub(1) == 1 && !job->Cancelled)
                link->Post(new TFindJobDoneEvent(job));
        });
    }
}

bool TXrFinder::Evaluate(qsizetype AIndex) const
{
    // Only displayed records can be hits, matched with the live source on this thread; a record
    // not shown keeps bit 0.
    return FMatcher && FView->Displays(AIndex) && FView->LiveSource().Matches(*FMatcher, AIndex, FColumn);
}

void TXrFinder::RecordsInserted(qsizetype AFirst, qsizetype ACount)
{
    // Same conditions as in Restart; without a search there are no bits to shift.
    if (ACount <= 0 || !FView || !FPattern || FPattern->IsEmpty() || !FPattern->IsValid())
        return;
    // The bits are shifted even for a batch too large to match here, so FHits always stands for
    // FSize records.
    InsertBits(FHits, FSize, AFirst, ACount);
    FSize += ACount;
    // The job's result was built with the indexes of its snapshot; JobDone replays these
    // insertions on it.
    if (FJob)
        FJob->Events.emplace_back(AFirst, ACount);
    // A batch above UiThreadLimit is not matched here and its bits stay 0 until the new search
    // fills them.
    if (ACount > UiThreadLimit) {
        // Too many for this thread: searched anew, once the search under way has ended (a
        // log loading with the bar open would otherwise restart it at every batch).
        if (FJob)
            FRestartPending = true;
        else
            Restart();
        return;
    }
    bool changed = false;
    for (qsizetype i = AFirst; i < AFirst + ACount; ++i) {
        if (Evaluate(i)) {
            SetBit(FHits, i);
            ++FHitCount;
            changed = true;
        }
    }
    if (changed)
        emit HitsChanged();
}

void TXrFinder::JobDone(const std::shared_ptr<TJob> &AJob)
{
    // An event from a job that Cancel or Restart has replaced.
    if (AJob != FJob)
        return; // replaced or cancelled meanwhile
    FJob.reset();
    // The result lacks a batch that was never matched, so it is dropped and the view searched
    // anew.
    if (FRestartPending) {
        Restart();
        return;
    }
    if (AJob->Failed) {
        emit HitsChanged();
        return;
    }
    std::vector<quint64> bits = std::move(AJob->Result);
    qsizetype size = AJob->Size;
    // Records inserted since the snapshot: older data indexes moved down past them, and
    // they were matched as they came.
    std::vector<std::pair<qsizetype, qsizetype>> inserted;
    // Replays each insertion on the result and tracks the inserted ranges [a, b) in current
    // indexes. Events (10, 5) then (12, 3): the first gives [10, 15); the second splits it into
    // [10, 12) and [15, 18) and adds [12, 15).
    for (const auto &[first, count] : AJob->Events) {
        InsertBits(bits, size, first, count);
        size += count;
        std::vector<std::pair<qsizetype, qsizetype>> moved;
        for (const auto &[a, b] : inserted) {
            // A range wholly before the insertion stays, one at or after it moves by count, and
            // one that straddles it is split.
            if (b <= first) {
                moved.emplace_back(a, b);
            } else if (a >= first) {
                moved.emplace_back(a + count, b + count);
            } else {
                moved.emplace_back(a, first);
                moved.emplace_back(first + count, b + count);
            }
        }
        moved.emplace_back(first, first + count);
        inserted = std::move(moved);
    }
    // The job left zeros for the inserted records; their bits are copied from FHits, where
    // Evaluate set them as they came.
    for (const auto &[a, b] : inserted)
        for (qsizetype i = FindBit(FHits, a, b, true); i >= 0; i = FindBit(FHits, i + 1, b, true))
            SetBit(bits, i);
    FHits = std::move(bits);
    FSize = size;
    // Counted from the merged bits, since the result replaces the running count.
    FHitCount = CountBits(FHits);
    emit HitsChanged();
}

TXrFinder::TStep TXrFinder::Step(qsizetype AFrom, bool AForward) const
{
    // No bits means no search, so no step.
    if (!FView || FSize == 0)
        return {};
    const qsizetype rows = FView->RowCount();
    if (rows == 0)
        return {};
    // AFrom is clamped to -1…rows; -1 going back starts after the last row.
    AFrom = std::clamp<qsizetype>(AFrom, -1, rows);
    if (AFrom < 0 && !AForward)
        AFrom = rows;
    // The rows after AFrom (before, going back), then round from the other end.
    const auto search = [&](qsizetype AFirst, qsizetype AEnd) -> qsizetype {
        // When rows are data indexes the bits are scanned directly, capped at FSize; otherwise
        // each row is mapped through DataIndex, one at a time.
        if (FView->RowsAreDataIndexes())
            return FindBit(FHits, AFirst, std::min(AEnd, FSize), AForward);
        if (AForward) {
            for (qsizetype r = AFirst; r < AEnd; ++r)
                if (IsHit(FView->DataIndex(r)))
                    return r;
        } else {
            for (qsizetype r = AEnd - 1; r >= AFirst; --r)
                if (IsHit(FView->DataIndex(r)))
                    return r;
        }
        return -1;
    };
    if (AForward) {
        // Rows after AFrom first, then from row 0 up to AFrom itself, so the current row is found
        // last. With 10 rows, AFrom 7 and one hit at row 3, rows 8…9 hold nothing and row 3 comes
        // back with Wrapped.
        if (const qsizetype row = search(AFrom + 1, rows); row >= 0)
            return {row, false};
        if (const qsizetype row = search(0, std::min(AFrom + 1, rows)); row >= 0)
            return {row, true};
    } else {
        // Rows before AFrom, then from AFrom to the end. Starting after the last row (AFrom =
        // rows), the first search covers every row and the second is empty.
        if (const qsizetype row = search(0, AFrom); row >= 0)
            return {row, false};
        if (const qsizetype row = search(std::max<qsizetype>(AFrom, 0), rows); row >= 0)
            return {row, true};
    }
    return {};
}

std::vector<TXrFindRange> TXrFinder::Ranges(QStringView AText, int AColumn) const
{
    // A pattern limited to a column gives no ranges in other columns; any column (< 0) gives them
    // everywhere.
    if (!FMatcher || (FColumn >= 0 && AColumn != FColumn))
        return {};
    return FMatcher->Ranges(AText);
}

bool TXrFinder::event(QEvent *AEvent)
{
    XrTakeOver(AEvent);
    // Done events go to JobDone; every other event to QObject.
    if (AEvent->type() == FindJobDoneEvent) {
        JobDone(static_cast<TFindJobDoneEvent *>(AEvent)->Job);
        return true;
    }
    return QObject::event(AEvent);
}
