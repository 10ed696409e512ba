#pragma once

#include "XrGridFilter.h"
#include "XrGridRecords.h"

#include <QtCore/qnamespace.h>

#include <atomic>
#include <utility>
#include <vector>

// A record as an arrangement places it: its data index and, while sorted, its sort key.
struct TXrGridEntry {
    TXrSortKey Key;
    qint32 Index;
};
// Runs of data indexes [first, end).
using TXrIndexRanges = std::vector<std::pair<qsizetype, qsizetype>>;

// How a grid arranges its records: those its filter lets through, ordered by one column
// (records with equal values keep their data order) or, without a sort column, in data order.
// Reads the records only through TXrGridRecords, so it runs on a snapshot on any thread as
// well as on the live records.
class TXrGridArrangement
{
public:
    TXrGridArrangement() = default;
    TXrGridArrangement(const TXrFilterCriteria &AFilter, int ASortColumn, Qt::SortOrder AOrder);

    const TXrFilterCriteria &Filter() const { return FFilter; }
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }
    bool IsSorted() const { return FSortColumn >= 0; }
    // Leaves every record in its place: rows are data indexes.
    bool IsIdentity() const { return !FFilter.IsEffective() && FSortColumn < 0; }

    // The entries of the records in ARanges (ascending, not overlapping) that pass the filter,
    // in display order. ACancelled stops the work early (the result is then empty); ADone
    // counts the records read now and then.
    std::vector<TXrGridEntry> Evaluate(const TXrGridRecords &ARecords, const TXrIndexRanges &ARanges,
                                       const std::atomic<bool> *ACancelled = nullptr,
                                       std::atomic<qsizetype> *ADone = nullptr) const;
    // Two runs in display order as one.
    std::vector<TXrGridEntry> Merge(const TXrGridRecords &ARecords, std::vector<TXrGridEntry> &&ABase,
                                    std::vector<TXrGridEntry> &&ANew) const;
    // Orders two entries for display (<0: A first); 0 only for the same record.
    int Compare(const TXrGridRecords &ARecords, const TXrGridEntry &A, const TXrGridEntry &B) const;
    // The first of ACount rows in display order (data indexes ARows, keys AKeys while sorted)
    // that does not come before AEntry: where AEntry goes, or the row that shows it.
    std::size_t Position(const TXrGridRecords &ARecords, const qint32 *ARows, const TXrSortKey *AKeys,
                         std::size_t ACount, const TXrGridEntry &AEntry) const;

    // Entries computed over a snapshot, brought up to date with the insertions made since
    // (AInsertions: (first, count) in the order they happened): data indexes move past the
    // inserted records. Returns the inserted records still to evaluate, ascending.
    static TXrIndexRanges FollowInsertions(std::vector<TXrGridEntry> &AEntries,
                                           const std::vector<std::pair<qsizetype, qsizetype>> &AInsertions);

    // From this many values whose sort keys do not hold them whole, a sort groups equal values
    // first (tests set it to compare both ways).
    static inline std::atomic<qsizetype> RankedSortThreshold{4096};

private:
    // Orders the values of two entries of the sort column, ascending, ignoring their indexes.
    int CompareValues(const TXrGridRecords &ARecords, const TXrGridEntry &A, const TXrGridEntry &B) const;
    // Sorts AEntries as Compare does by ranking the distinct values first; false (and
    // AEntries untouched) when the records cannot give their values as bytes.
    bool SortByValueRanks(const TXrGridRecords &ARecords, std::vector<TXrGridEntry> &AEntries,
                          const std::atomic<bool> *ACancelled) const;

    TXrFilterCriteria FFilter;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
