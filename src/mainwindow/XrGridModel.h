#pragma once

#include "XrGridFilter.h"
#include "XrGridIndexes.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The first bytes of a cell's sort value, ordered as the values are: comparing two keys as
// (Hi, Lo without its lowest byte) orders two records by that column unless the keys are
// equal and one of them is not complete.
struct TXrSortKey {
    quint64 Hi = 0;
    quint64 Lo = 0; // lowest byte: CompleteFlag when the key holds the whole value
    static constexpr quint64 CompleteFlag = 1;
    bool Complete() const { return Lo & CompleteFlag; }
};

// Read access to the records of a grid by data index, for filtering and sorting. A live
// instance reads the model's data on the UI thread; a snapshot is immutable and may be read
// on any thread.
class TXrGridRecords
{
public:
    virtual ~TXrGridRecords() = default;
    virtual qsizetype Count() const = 0;
    // The text a filter tests: the cell's full display text, a null QString for no value.
    virtual QString Text(qsizetype AIndex, int AColumn) const = 0;
    virtual TXrSortKey SortKey(qsizetype AIndex, int AColumn) const = 0;
    // Orders two values whose keys are equal and not both complete (<0, 0, >0).
    virtual int CompareValues(qsizetype A, qsizetype B, int AColumn) const = 0;
    // The exact value of a cell as bytes, for grouping equal values before a sort: false
    // when the records cannot give it (then every comparison reads the values). A cell
    // without a value gives true and a null view. AStorage may hold the bytes.
    virtual bool ValueBytes(qsizetype, int, QByteArray &, std::optional<QByteArrayView> &) const { return false; }
    // Writes the sort weights of bytes given by ValueBytes to AOut, one byte each, none 0:
    // two values order as their weights do, compared as unsigned bytes, a shorter one first
    // when it begins the other.
    virtual void SortWeights(QByteArrayView, quint8 *) const {}
    // A test of ACriteria (which is effective) for one record; the default reads Text().
    virtual std::function<bool(qsizetype)> CompileFilter(const TXrFilterCriteria &ACriteria) const;
};

// A key of text compared without regard to letter case, from UTF-16 text: seven code units.
TXrSortKey TextSortKey(QStringView AText);
// Keys of numbers, ordered below texts and above no value.
TXrSortKey NumberSortKey(double AValue);
TXrSortKey IntegerSortKey(qint64 AValue);

// A table model whose rows show the records of its data (data indexes 0 … RecordCount()-1)
// filtered by a TXrFilterCriteria and sorted by one column, kept in an index of data indexes
// of its own. Without filter and sort, rows are data indexes and the index is empty. A new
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
    // The records the rows show.
    qsizetype DisplayedCount() const { return rowCount(); }
    TXrDataIndex DataIndex(TXrViewRow ARow) const;
    // The row that shows a record, NoViewRow when none does.
    TXrViewRow ViewRow(TXrDataIndex AIndex) const;

    const TXrFilterCriteria &Filter() const { return FFilter; }
    // The rows shown leave records out by a filter.
    bool IsFiltered() const { return FArranged && FShownFilter.IsEffective(); }
    void SetFilter(const TXrFilterCriteria &ACriteria);
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }

    // The records as they are now (read on this thread), and a snapshot of them for another.
    const TXrGridRecords &Records() const { return LiveRecords(); }
    std::shared_ptr<const TXrGridRecords> RecordsSnapshot() const { return SnapshotRecords(); }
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
    // From this many values whose sort keys do not hold them whole, a sort groups equal values
    // first (tests set it to compare both ways).
    static inline qsizetype RankedSortThreshold = 4096;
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
    struct TEntry {
        TXrSortKey Key;
        qint32 Index;
    };
    struct TJob;

private:
    struct TLink;
    static int CompareEntries(const TXrGridRecords &ARecords, int AColumn, Qt::SortOrder AOrder, const TEntry &A,
                              const TEntry &B);
    // Orders the values of two entries of column AColumn, ascending, ignoring their indexes.
    static int CompareEntryValues(const TXrGridRecords &ARecords, int AColumn, const TEntry &A, const TEntry &B);
    // Sorts AEntries as CompareEntries does by ranking the distinct values first; false (and
    // AEntries untouched) when the records cannot give their values as bytes.
    static bool SortByValueRanks(const TXrGridRecords &ARecords, int AColumn, Qt::SortOrder AOrder,
                                 std::vector<TEntry> &AEntries, const std::atomic<bool> *ACancelled);
    // The entries of the records in ARanges that pass AFilter, in the order of AColumn.
    static std::vector<TEntry> Evaluate(const TXrGridRecords &ARecords, const TXrFilterCriteria &AFilter, int AColumn,
                                        Qt::SortOrder AOrder,
                                        const std::vector<std::pair<qsizetype, qsizetype>> &ARanges,
                                        const std::atomic<bool> *ACancelled, std::atomic<qsizetype> *ADone);
    static std::vector<TEntry> Merge(const TXrGridRecords &ARecords, int AColumn, Qt::SortOrder AOrder,
                                     std::vector<TEntry> &&ABase, std::vector<TEntry> &&ANew);
    void ApplyCriteria();
    void StartJob(std::vector<TEntry> ABase, std::vector<std::pair<qsizetype, qsizetype>> ADelta);
    void JobDone(const std::shared_ptr<TJob> &AJob);
    void CancelJob();
    // Shows AEntries (in display order) in one layout change; AIdentity: rows are data indexes.
    void Rearrange(std::vector<TEntry> AEntries, bool AIdentity);
    std::vector<TEntry> ShownEntries() const;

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
    // The criteria the rows shown follow while a job computes the new ones.
    TXrFilterCriteria FShownFilter;
    int FShownSortColumn = -1;
    Qt::SortOrder FShownSortOrder = Qt::AscendingOrder;

    qsizetype FSynchronousLimit = 20000;
    std::shared_ptr<TJob> FJob;
    std::shared_ptr<TLink> FLink;
};
