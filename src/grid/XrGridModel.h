#pragma once

#include "XrGridArrangement.h"
#include "XrGridFilter.h"
#include "XrGridIndexes.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A table model whose rows show the records of its data (data indexes 0 … RecordCount()-1)
// filtered by a TXrFilterCriteria and sorted by one column as a TXrGridArrangement orders them,
// kept in an index of data indexes of its own. Without filter and sort, rows are data indexes and the index is empty. A new
// filter or sort is computed on a worker thread over a snapshot of the records while the
// rows shown keep their old arrangement and go on taking new records; the new arrangement
// then replaces the old one in one layout change. Records inserted later go where the
// filter and the sort put them.
class TXrGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TXrGridModel(QObject *AParent = nullptr);
    ~TXrGridModel() override;

    int rowCount(const QModelIndex &AParent = {}) const override;
    // Sorts by AColumn; a column < 0 goes back to the data order.
    void sort(int AColumn, Qt::SortOrder AOrder = Qt::AscendingOrder) override;

    // All records, filtered or not.
    qsizetype RecordCount() const { return FCount; }
    // The records as they are now, readable on any thread.
    std::shared_ptr<const TXrGridRecords> RecordsSnapshot() const { return SnapshotRecords(); }
    // The records the rows show.
    qsizetype DisplayedCount() const { return rowCount(); }
    TXrDataIndex DataIndex(TXrViewRow ARow) const;
    // The row that shows a record, NoViewRow when none does.
    TXrViewRow ViewRow(TXrDataIndex AIndex) const;

    const TXrFilterCriteria &Filter() const { return FFilter; }
    // The rows shown leave records out by a filter.
    bool IsFiltered() const { return FArranged && FShown.Filter().IsEffective(); }
    void SetFilter(const TXrFilterCriteria &ACriteria);
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }

    // The records as they are now, read on this thread only.
    const TXrGridRecords &Records() const { return LiveRecords(); }
    // Rows are data indexes: no filter and no sort is in effect.
    bool RowsAreDataIndexes() const { return !FArranged; }

    // A new arrangement is being computed; its progress from 0 to 1.
    bool IsRearranging() const { return FJob != nullptr; }
    double RearrangeProgress() const;

    // The distinct texts of a column, in text order, at most MaxDistinctValues of them,
    // computed on a worker thread; ADone runs on this thread unless AContext is gone.
    // AHasNull: some record has no value in that column.
    using TDistinctValuesDone = std::function<void(const QStringList &AValues, bool AHasNull, bool ATruncated)>;
    void RequestDistinctValues(int AColumn, QObject *AContext, TDistinctValuesDone ADone);
    static constexpr int MaxDistinctValues = 1000;

    // Records inserted while a worker computes, beyond which a further worker round takes them.
    static constexpr qsizetype UiThreadCatchUp = 50000;
    // Up to this many records a new filter or sort is computed at once on this thread.
    void SetSynchronousLimit(qsizetype ACount) { FSynchronousLimit = ACount; }

signals:
    // Records [AFirst, AFirst + ACount) were inserted into the data (data indexes from AFirst
    // on moved down); the rows have taken them.
    void RecordsInserted(qsizetype AFirst, qsizetype ACount);
    // The filter criteria changed (switched, conditions, or applied).
    void FilterChanged();
    // A computation of a new arrangement started (true) or ended (false).
    void RearrangingChanged(bool ARearranging);

protected:
    bool event(QEvent *AEvent) override;

    // The records as they are now; read on the UI thread only.
    virtual const TXrGridRecords &LiveRecords() const = 0;
    virtual std::shared_ptr<const TXrGridRecords> SnapshotRecords() const = 0;

    // The data took records [AFirst, AFirst + ACount): data indexes from AFirst on moved down.
    void RecordsInsertedAt(qsizetype AFirst, qsizetype ACount);
    // Empties the grid; AClear empties the data meanwhile.
    void ClearRecords(const std::function<void()> &AClear);

public:
    struct TJob;

private:
    struct TLink;
    // The arrangement the criteria ask for.
    TXrGridArrangement Wanted() const { return {FFilter, FSortColumn, FSortOrder}; }
    void ApplyCriteria();
    void StartJob(std::vector<TXrGridEntry> ABase, TXrIndexRanges ADelta);
    void JobDone(const std::shared_ptr<TJob> &AJob);
    void CancelJob();
    // Shows AEntries (in display order) in one layout change; AIdentity: rows are data indexes.
    void Rearrange(std::vector<TXrGridEntry> AEntries, bool AIdentity);
    std::vector<TXrGridEntry> ShownEntries() const;

    qsizetype FCount = 0;
    // Identity mode: during an insertion announced at FPendingFirst, rows from there on still
    // show the records below the inserted ones.
    qsizetype FPendingFirst = 0;
    qsizetype FPendingCount = 0;
    // The arrangement shown: rows are data indexes unless FArranged.
    bool FArranged = false;
    std::vector<qint32> FRows;
    std::vector<TXrSortKey> FKeys; // beside FRows while sorted

    // The criteria applied (FArranged follows them once the worker is done).
    TXrFilterCriteria FFilter;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    // The arrangement the rows shown follow while a job computes the new one.
    TXrGridArrangement FShown;

    qsizetype FSynchronousLimit = 20000;
    std::shared_ptr<TJob> FJob;
    std::shared_ptr<TLink> FLink;
};
