/*
 * Keeps the rows a view shows in step with a filter and a one-column sort over records that only
 * grow by insertion or get cleared. With no filter and no sort, rows are the data indexes and
 * FRows stays empty; otherwise FRows lists data indexes in display order, with their sort keys in
 * FKeys while sorted. A new arrangement is computed here for small data, or else by a TJob on the
 * pool over a snapshot. Insertions that arrive meanwhile are placed by the old arrangement FShown
 * and logged in the job's Events, so JobDone can shift the result and add them. Results come back
 * as events through TLink.
 */
#include "XrGridModel.h"
#include "XrErrorHook.h"
#include "XrEventTypes.h"
#include "XrHandOver.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QEvent>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

namespace {
// Event types that carry worker results to the model's thread; event() dispatches on them.
const QEvent::Type JobDoneEvent = GridJobDoneEvent;
const QEvent::Type DistinctDoneEvent = GridDistinctDoneEvent;
} // namespace

// Shared by the model and every pool task, so a task that outlives the model finds Model null; the
// mutex orders the destructor's nulling against a post in progress.
struct TXrGridModel::TLink {
    std::mutex Mutex;
    TXrGridModel *Model = nullptr;

    // Hands AEvent to the model's thread unless the model is gone.
    void Post(QEvent *AEvent)
    {
        // The lock is held through the post, so the destructor cannot clear Model between the
        // check and the post.
        std::lock_guard lock(Mutex);
        if (Model)
            XrPostEvent(Model, AEvent);
        else
            delete AEvent;
    }
};

// One arrangement computation: the worker evaluates the records of Delta on the Records snapshot
// and merges them with the already arranged Base into Result; Cancelled and Done are read by the
// UI thread for cancelling and progress.
struct TXrGridModel::TJob {
    std::shared_ptr<const TXrGridRecords> Records;
    TXrGridArrangement Arrangement;
    std::vector<TXrGridEntry> Base;
    TXrIndexRanges Delta;
    // Sum of the Delta range lengths, the denominator of RearrangeProgress: Delta {{0, 100000}}
    // gives 100000.
    qsizetype Total = 0;
    std::atomic<bool> Cancelled{false};
    std::atomic<qsizetype> Done{0};
    std::vector<TXrGridEntry> Result;
    // UI thread only: the insertions since the snapshot, in order.
    std::vector<std::pair<qsizetype, qsizetype>> Events;
};

namespace {
class TJobDoneEvent final : public QEvent
{
public:
    // The event holds the job by shared_ptr, so the job survives even after the model dropped it;
    // JobDone then tells it apart by comparing with FJob.
    explicit TJobDoneEvent(std::shared_ptr<TXrGridModel::TJob> AJob) : QEvent(JobDoneEvent), Job(std::move(AJob)) {}
    ~TJobDoneEvent() override { XrTakeOver(this); }
    std::shared_ptr<TXrGridModel::TJob> Job;
};

class TDistinctDoneEvent final : public QEvent
{
public:
    TDistinctDoneEvent() : QEvent(DistinctDoneEvent) {}
    ~TDistinctDoneEvent() override { XrTakeOver(this); }
    // A QPointer, so event() can see that the requester was destroyed before the result came.
    QPointer<QObject> Context;
    TXrGridModel::TDistinctValuesDone Done;
    QStringList Values;
    bool HasNull = false;
    bool Truncated = false;
};
} // namespace

TXrGridModel::TXrGridModel(QObject *AParent) : QAbstractTableModel(AParent), FLink(std::make_shared<TLink>())
{
    // The link points back only after construction; tasks post through it, never to the model
    // directly.
    FLink->Model = this;
}

TXrGridModel::~TXrGridModel()
{
    // The running worker is flagged first so it stops early; then Model is nulled under the lock,
    // and later posts delete their events instead of delivering them.
    CancelJob();
    std::lock_guard lock(FLink->Mutex);
    FLink->Model = nullptr;
}

int TXrGridModel::rowCount(const QModelIndex &AParent) const
{
    if (AParent.isValid())
        return 0;
    // Arranged rows are the FRows entries; in identity mode every record is a row.
    return int(FArranged ? qsizetype(FRows.size()) : FCount);
}

TXrDataIndex TXrGridModel::DataIndex(TXrViewRow ARow) const
{
    const int row = int(ARow);
    if (row < 0 || row >= rowCount())
        return NoDataIndex;
    if (FArranged)
        return TXrDataIndex(FRows[std::size_t(row)]);
    // Identity insertion in progress (between beginInsertRows and the FCount update): rows at
    // FPendingFirst and after still show the older records, which the data has already moved down.
    // FPendingFirst 5, FPendingCount 3: row 6 reads data index 9.
    return TXrDataIndex(FPendingCount && row >= FPendingFirst ? row + FPendingCount : row);
}

TXrViewRow TXrGridModel::ViewRow(TXrDataIndex AIndex) const
{
    const qsizetype index = qsizetype(AIndex);
    if (index < 0 || index >= FCount)
        return NoViewRow;
    if (!FArranged)
        return TXrViewRow(int(index));
    // Asks the shown arrangement where this record's entry would stand, then checks that FRows
    // holds this index there; a filtered-out record gets a position but no row.
    const TXrGridEntry entry{FShown.IsSorted() ? LiveRecords().SortKey(index, FShown.SortColumn()) : TXrSortKey{},
                             qint32(index)};
    const auto at = FRows.begin()
                    + std::ptrdiff_t(FShown.Position(LiveRecords(), FRows.data(), FKeys.data(), FRows.size(), entry));
    if (at == FRows.end() || *at != qint32(index))
        return NoViewRow;
    return TXrViewRow(int(at - FRows.begin()));
}

// The current rows as entries: every record with an empty key in identity mode, else each FRows
// index with its key when sorted. Serves as the merge base when many records arrive under a sort.
std::vector<TXrGridEntry> TXrGridModel::ShownEntries() const
{
    std::vector<TXrGridEntry> entries;
    if (!FArranged) {
        entries.resize(std::size_t(FCount));
        for (qsizetype i = 0; i < FCount; ++i)
            entries[std::size_t(i)].Index = qint32(i);
        return entries;
    }
    entries.resize(FRows.size());
    for (std::size_t r = 0; r < FRows.size(); ++r)
        entries[r] = {FKeys.empty() ? TXrSortKey{} : FKeys[r], FRows[r]};
    return entries;
}

void TXrGridModel::sort(int AColumn, Qt::SortOrder AOrder)
{
    // An out-of-range column means data order, which is always ascending, so two requests for no
    // sort compare equal and return early.
    if (AColumn >= columnCount())
        AColumn = -1;
    if (AColumn < 0)
        AOrder = Qt::AscendingOrder;
    if (AColumn == FSortColumn && AOrder == FSortOrder)
        return;
    FSortColumn = AColumn;
    FSortOrder = AOrder;
    ApplyCriteria();
}

void TXrGridModel::SetFilter(const TXrFilterCriteria &ACriteria)
{
    // Conditions on columns the model does not have are dropped before the comparison with the
    // current filter.
    TXrFilterCriteria criteria = ACriteria;
    for (const auto &[column, filter] : ACriteria.Columns())
        if (column >= columnCount())
            criteria.SetColumn(column, {});
    if (criteria == FFilter)
        return;
    // True when the rows would not change, e.g. conditions edited while the filter is switched
    // off, or the switch toggled with no conditions; FFilter and FilterChanged still follow the
    // new criteria.
    const bool sameEffect = criteria.IsEffective() == FFilter.IsEffective()
                            && (!criteria.IsEffective()
                                || (criteria.Columns() == FFilter.Columns() && criteria.TimeRange() == FFilter.TimeRange()));
    FFilter = criteria;
    if (!sameEffect)
        ApplyCriteria();
    emit FilterChanged();
}

double TXrGridModel::RearrangeProgress() const
{
    // No job reads as finished (1), a job with nothing to evaluate as not started (0).
    if (!FJob || FJob->Total <= 0)
        return FJob ? 0.0 : 1.0;
    return std::clamp(double(FJob->Done.load(std::memory_order_relaxed)) / double(FJob->Total), 0.0, 1.0);
}

void TXrGridModel::CancelJob()
{
    // The job is only flagged: the worker holds its own reference and sees Cancelled; JobDone
    // ignores its event since FJob no longer matches.
    if (FJob) {
        FJob->Cancelled = true;
        FJob.reset();
    }
}

void TXrGridModel::ApplyCriteria()
{
    // RearrangingChanged is emitted only on a change of state, so the busy state seen before
    // cancelling is kept.
    const bool wasBusy = IsRearranging();
    CancelJob();
    const TXrGridArrangement wanted = Wanted();
    const bool identity = wanted.IsIdentity();
    // Identity needs no evaluation; small data is evaluated here at once. With the default limit
    // of 20000, 15000 records are arranged here and 30000 go to a worker while the rows keep
    // FShown.
    if (identity || FCount <= FSynchronousLimit) {
        std::vector<TXrGridEntry> entries;
        if (!identity)
            entries = wanted.Evaluate(LiveRecords(), {{0, FCount}});
        FShown = wanted;
        // Already identity and staying so: the rows need no layout change.
        if (!identity || FArranged)
            Rearrange(std::move(entries), identity);
        if (wasBusy)
            emit RearrangingChanged(false);
        return;
    }
    StartJob({}, {{0, FCount}});
    if (!wasBusy)
        emit RearrangingChanged(true);
}

void TXrGridModel::StartJob(std::vector<TXrGridEntry> ABase, TXrIndexRanges ADelta)
{
    auto job = std::make_shared<TJob>();
    // The snapshot fixes which records the job sees; inserts after this point go to Events.
    job->Records = SnapshotRecords();
    job->Arrangement = Wanted();
    job->Base = std::move(ABase);
    job->Delta = std::move(ADelta);
    for (const auto &[first, end] : job->Delta)
        job->Total += end - first;
    FJob = job;
    // The task captures the job and link by value, so both outlive the model; a cancelled job
    // posts nothing, and the job drops its hold on the snapshot before posting.
    XrStartOnPool([job, link = FLink] {
        std::vector<TXrGridEntry> fresh =
            job->Arrangement.Evaluate(*job->Records, job->Delta, &job->Cancelled, &job->Done);
        if (job->Cancelled)
            return;
        job->Result = job->Arrangement.Merge(*job->Records, std::move(job->Base), std::move(fresh));
        job->Records.reset();
        link->Post(new TJobDoneEvent(job));
    });
}

void TXrGridModel::JobDone(const std::shared_ptr<TJob> &AJob)
{
    // Only the current job's result is taken.
    if (AJob != FJob)
        return; // replaced or cancelled meanwhile
    std::vector<TXrGridEntry> result = std::move(AJob->Result);
    // Records inserted since the snapshot: older data indexes moved down past them.
    const TXrIndexRanges ranges = TXrGridArrangement::FollowInsertions(result, AJob->Events);
    // Counts the records inserted since the snapshot. Beyond UiThreadCatchUp (50000) another
    // worker round evaluates them with the result as base, and no RearrangingChanged is emitted in
    // between; 1000 of them are evaluated here under the current criteria and merged.
    qsizetype pending = 0;
    for (const auto &[a, b] : ranges)
        pending += b - a;
    FJob.reset();
    if (pending > UiThreadCatchUp) {
        StartJob(std::move(result), ranges);
        return;
    }
    const TXrGridArrangement wanted = Wanted();
    std::vector<TXrGridEntry> fresh = wanted.Evaluate(LiveRecords(), ranges);
    result = wanted.Merge(LiveRecords(), std::move(result), std::move(fresh));
    FShown = wanted;
    Rearrange(std::move(result), false);
    emit RearrangingChanged(false);
    emit FilterChanged();
}

// Persistent indexes are carried over through data indexes: each one's data index is read under
// the old rows, then mapped to its row under the new ones. A persistent index on row 3 showing
// record 10 moves to the row that now shows record 10, or becomes invalid when 10 is filtered out.
void TXrGridModel::Rearrange(std::vector<TXrGridEntry> AEntries, bool AIdentity)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    std::vector<qsizetype> fromData;
    fromData.reserve(std::size_t(from.size()));
    for (const QModelIndex &index : from)
        fromData.push_back(qsizetype(DataIndex(TXrViewRow(index.row()))));

    FArranged = !AIdentity;
    FRows.clear();
    FKeys.clear();
    if (AIdentity) {
        FRows.shrink_to_fit();
        FKeys.shrink_to_fit();
    } else {
        FRows.resize(AEntries.size());
        for (std::size_t r = 0; r < AEntries.size(); ++r)
            FRows[r] = AEntries[r].Index;
        if (FShown.IsSorted()) {
            FKeys.resize(AEntries.size());
            for (std::size_t r = 0; r < AEntries.size(); ++r)
                FKeys[r] = AEntries[r].Key;
        }
    }
    // The entries are freed before rowOf is built, which lowers the peak memory.
    AEntries = {};

    if (!from.isEmpty()) {
        std::vector<qint32> rowOf;
        if (FArranged) {
            // Reverse map from data index to row, -1 for records not shown.
            rowOf.assign(std::size_t(FCount), -1);
            for (std::size_t r = 0; r < FRows.size(); ++r)
                rowOf[std::size_t(FRows[r])] = qint32(r);
        }
        QModelIndexList to;
        to.reserve(from.size());
        for (qsizetype i = 0; i < from.size(); ++i) {
            const qsizetype data = fromData[std::size_t(i)];
            const qsizetype row = data < 0 ? -1 : FArranged ? rowOf[std::size_t(data)] : data;
            to << (row >= 0 ? index(int(row), from[i].column()) : QModelIndex());
        }
        changePersistentIndexList(from, to);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TXrGridModel::RecordsInsertedAt(qsizetype AFirst, qsizetype ACount)
{
    if (ACount <= 0)
        return;
    // RecordsInserted goes out on every return after this point, also when no new record passes
    // the filter.
    const auto announce = qScopeGuard([&] { emit RecordsInserted(AFirst, ACount); });
    // A running job logs the insert so JobDone can shift its result and add these records.
    if (FJob)
        FJob->Events.emplace_back(AFirst, ACount);
    if (!FArranged) {
        FPendingFirst = AFirst;
        FPendingCount = ACount;
        beginInsertRows({}, int(AFirst), int(AFirst + ACount - 1));
        FPendingCount = 0;
        FCount += ACount;
        endInsertRows();
        return;
    }
    // Existing data indexes at or after the insertion move down: first 5, count 2 turn index 7
    // into 9 and keep 3.
    const auto first = qint32(AFirst), count = qint32(ACount);
    for (qint32 &row : FRows)
        row += row >= first ? count : 0;
    FCount += ACount;
    // New records are placed by FShown, the arrangement the rows follow, even while a job computes
    // another one.
    std::vector<TXrGridEntry> fresh = FShown.Evaluate(LiveRecords(), {{AFirst, AFirst + ACount}});
    if (fresh.empty())
        return;
    if (!FShown.IsSorted()) {
        // In data order the new records stand together.
        const int at = int(std::lower_bound(FRows.begin(), FRows.end(), first) - FRows.begin());
        beginInsertRows({}, at, at + int(fresh.size()) - 1);
        std::vector<qint32> rows(fresh.size());
        for (std::size_t i = 0; i < fresh.size(); ++i)
            rows[i] = fresh[i].Index;
        FRows.insert(FRows.begin() + at, rows.begin(), rows.end());
        endInsertRows();
        return;
    }
    // More than 64 new records under a sort are merged into the rows in one layout change.
    if (fresh.size() > 64) {
        // Many records (an initial load going on under a sort): one merge instead of one
        // move of the whole index per record.
        Rearrange(FShown.Merge(LiveRecords(), ShownEntries(), std::move(fresh)), false);
        return;
    }
    for (const TXrGridEntry &entry : fresh) {
        const std::size_t lo = FShown.Position(LiveRecords(), FRows.data(), FKeys.data(), FRows.size(), entry);
        beginInsertRows({}, int(lo), int(lo));
        FRows.insert(FRows.begin() + std::ptrdiff_t(lo), entry.Index);
        FKeys.insert(FKeys.begin() + std::ptrdiff_t(lo), entry.Key);
        endInsertRows();
    }
}

// Cancels any job, then resets the model around AClear. The emptied grid takes the wanted criteria
// at once, since there is nothing to compute; FArranged is set whenever those criteria arrange,
// with FRows empty.
void TXrGridModel::ClearRecords(const std::function<void()> &AClear)
{
    const bool wasBusy = IsRearranging();
    CancelJob();
    beginResetModel();
    if (AClear)
        AClear();
    FCount = 0;
    FRows.clear();
    FRows.shrink_to_fit();
    FKeys.clear();
    FKeys.shrink_to_fit();
    FShown = Wanted();
    FArranged = !FShown.IsIdentity();
    endResetModel();
    if (wasBusy)
        emit RearrangingChanged(false);
}

// Collects a column's distinct non-null texts on the pool from a snapshot. Once MaxDistinctValues
// are held, any further unseen text sets Truncated instead of being added.
void TXrGridModel::RequestDistinctValues(int AColumn, QObject *AContext, TDistinctValuesDone ADone)
{
    auto event = std::make_unique<TDistinctDoneEvent>();
    event->Context = AContext;
    event->Done = std::move(ADone);
    XrStartOnPool(
        [records = SnapshotRecords(), AColumn, link = FLink, event = std::shared_ptr<TDistinctDoneEvent>(event.release())] {
            QSet<QString> seen;
            for (qsizetype i = 0; i < records->Count(); ++i) {
                const QString text = records->Text(i, AColumn);
                if (text.isNull())
                    event->HasNull = true;
                else if (seen.size() < MaxDistinctValues)
                    seen.insert(text);
                else if (!seen.contains(text))
                    event->Truncated = true;
            }
            event->Values = QStringList(seen.begin(), seen.end());
            // Case-insensitive order with a case-sensitive tie-break, so "abc" and "ABC" both stay
            // in one fixed order.
            std::sort(event->Values.begin(), event->Values.end(), [](const QString &A, const QString &B) {
                const int c = A.compare(B, Qt::CaseInsensitive);
                return c != 0 ? c < 0 : A < B;
            });
            // A new event takes the results for posting, so the model's thread owns it alone while
            // the lambda's shared one ends with the task.
            auto *copy = new TDistinctDoneEvent;
            copy->Context = event->Context;
            copy->Done = std::move(event->Done);
            copy->Values = std::move(event->Values);
            copy->HasNull = event->HasNull;
            copy->Truncated = event->Truncated;
            link->Post(copy);
        });
}

bool TXrGridModel::event(QEvent *AEvent)
{
    XrTakeOver(AEvent);
    // Taking a result rebuilds the rows (memory), and a drop-down's callback is the window's code.
    if (AEvent->type() == JobDoneEvent) {
        RunHandlingErrors(this, [&] { JobDone(static_cast<TJobDoneEvent *>(AEvent)->Job); });
        return true;
    }
    if (AEvent->type() == DistinctDoneEvent) {
        auto *done = static_cast<TDistinctDoneEvent *>(AEvent);
        // The callback runs only when a callback was given and its context still exists; the event
        // counts as handled either way.
        if (done->Context && done->Done)
            RunHandlingErrors(this, [&] { done->Done(done->Values, done->HasNull, done->Truncated); });
        return true;
    }
    return QAbstractTableModel::event(AEvent);
}
