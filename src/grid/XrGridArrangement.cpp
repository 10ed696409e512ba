/*
 * Filters and orders the record indexes of a grid. Evaluate walks the given index ranges, applies
 * the compiled filter, and pairs each passing record with a sort key. Ties on the key fall back to
 * comparing the full values through the records, and ties on the value fall back to the data
 * index, so the order is total and stable. When many keys do not hold their values whole,
 * SortByValueRanks hashes the values into distinct groups, sorts those once, and places the
 * entries by group rank. Merge and Position combine and search runs that are already arranged,
 * using the same Compare. FollowInsertions moves the indexes of entries computed on a snapshot
 * past the records inserted since.
 */
#include "XrGridArrangement.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

TXrGridArrangement::TXrGridArrangement(const TXrFilterCriteria &AFilter, int ASortColumn, Qt::SortOrder AOrder)
    : FFilter(AFilter), FSortColumn(ASortColumn), FSortOrder(AOrder)
{
}

int TXrGridArrangement::CompareValues(const TXrGridRecords &ARecords, const TXrGridEntry &A,
                                      const TXrGridEntry &B) const
{
    // Compares Hi, then Lo without its lowest 8 bits. When the keys tie and both are complete, the
    // values are equal.
    if (A.Key.Hi != B.Key.Hi)
        return A.Key.Hi < B.Key.Hi ? -1 : 1;
    if ((A.Key.Lo >> 8) != (B.Key.Lo >> 8))
        return (A.Key.Lo >> 8) < (B.Key.Lo >> 8) ? -1 : 1;
    if (A.Key.Complete() && B.Key.Complete())
        return 0;
    // Keys that tie but may not hold their values whole are settled by the records' full
    // comparison, and the result is reduced to -1, 0 or 1.
    const int result = ARecords.CompareValues(A.Index, B.Index, FSortColumn);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

int TXrGridArrangement::Compare(const TXrGridRecords &ARecords, const TXrGridEntry &A, const TXrGridEntry &B) const
{
    int result = 0;
    if (FSortColumn >= 0) {
        result = CompareValues(ARecords, A, B);
        // Only the value comparison is reversed. The index tiebreak below stays ascending, so
        // equal values keep data order in both directions.
        if (FSortOrder == Qt::DescendingOrder)
            result = -result;
    }
    // Equal values keep the data order: the sort is stable.
    if (result == 0)
        result = A.Index < B.Index ? -1 : A.Index > B.Index ? 1 : 0;
    return result;
}

bool TXrGridArrangement::SortByValueRanks(const TXrGridRecords &ARecords, std::vector<TXrGridEntry> &AEntries,
                                          const std::atomic<bool> *ACancelled) const
{
    // Values that share long beginnings (messages, exceptions) make a plain sort read both
    // values of most comparisons from all over the store. Instead: one pass in data order
    // groups the entries by value, the distinct values are sorted once, by the weights of
    // their beginnings kept side by side, and the entries are ordered by the rank of their
    // value, then by data index.
    const auto cancelled = [ACancelled] { return ACancelled && ACancelled->load(std::memory_order_relaxed); };
    // Each distinct value keeps 48 rank weights, compared as raw memory. The full values are read
    // only when those prefixes tie and a value is longer.
    constexpr qsizetype PrefixSize = 48;
    struct TDistinct {
        TXrGridEntry First;        // the first entry with the value
        qsizetype Size;      // -1: no value
    };
    std::vector<TDistinct> distinct;
    std::vector<quint8> prefixes; // PrefixSize weights per distinct value
    // groupOf[i] is the group of AEntries[i], and later its rank.
    std::vector<quint32> groupOf(AEntries.size());
    // Open addressing over two independent 64-bit hashes and the size of a value: values that
    // agree in all three are taken as equal (a false match is less likely than a memory error).
    struct TSlot {
        quint64 Hash1 = 0, Hash2 = 0;
        // All bits set marks an empty slot.
        quint32 Group = quint32(-1);
    };
    // The size is a power of two, so masking works as modulo. The table doubles once it is more
    // than half full, so probing always reaches an empty slot.
    std::vector<TSlot> table(std::size_t(1) << 16);
    const auto grow = [&] {
        std::vector<TSlot> bigger(table.size() * 2);
        const std::size_t mask = bigger.size() - 1;
        for (const TSlot &slot : table) {
            if (slot.Group == quint32(-1))
                continue;
            // Reinserts each slot by Hash1 with linear probing. Its group number stays the same.
            std::size_t at = std::size_t(slot.Hash1) & mask;
            while (bigger[at].Group != quint32(-1))
                at = (at + 1) & mask;
            bigger[at] = slot;
        }
        table.swap(bigger);
    };
    QByteArray storage;
    std::optional<QByteArrayView> value;
    for (std::size_t i = 0; i < AEntries.size(); ++i) {
        // Checks for cancellation every 4096 entries. Returning true leaves AEntries unsorted, and
        // Evaluate then sees the flag and returns an empty result.
        if ((i & 4095) == 0 && cancelled())
            return true;
        // Returns false before AEntries is touched, so the caller can still sort them with
        // std::sort.
        if (!ARecords.ValueBytes(AEntries[i].Index, FSortColumn, storage, value))
            return false;
        // Size -1 marks a missing value. All missing values get hashes 0 and 0 and size -1, so
        // they form a single group.
        const qsizetype size = value ? value->size() : -1;
        const quint64 hash1 = value ? quint64(qHash(*value, 0x9E3779B9u)) ^ quint64(size) : 0;
        const quint64 hash2 = value ? quint64(qHash(*value, 0x85EBCA6Bu)) : 0;
        const std::size_t mask = table.size() - 1;
        std::size_t at = std::size_t(hash1) & mask;
        for (; table[at].Group != quint32(-1); at = (at + 1) & mask) {
            const TSlot &slot = table[at];
            if (slot.Hash1 == hash1 && slot.Hash2 == hash2 && distinct[slot.Group].Size == size)
                break;
        }
        // A new group. First records this entry, so later full comparisons can read the value
        // through it.
        if (table[at].Group == quint32(-1)) {
            const auto group = quint32(distinct.size());
            distinct.push_back({AEntries[i], size});
            // A missing value's weights stay zeroed but are never read, because compareDistinct
            // checks Size first.
            prefixes.resize(prefixes.size() + std::size_t(PrefixSize));
            if (value)
                ARecords.SortWeights(value->first(std::min(size, PrefixSize)), prefixes.data() + std::size_t(group) * PrefixSize);
            table[at] = {hash1, hash2, group};
            // Keeps the table at most half full.
            if (distinct.size() * 2 > table.size())
                grow();
            groupOf[i] = group;
        } else {
            groupOf[i] = table[at].Group;
        }
    }
    // Frees the table's memory before the sort.
    table = {};

    // Two distinct values compared: by their beginnings, unless those are equal and both go on.
    const auto compareDistinct = [&](quint32 A, quint32 B) {
        const qsizetype sizeA = distinct[A].Size, sizeB = distinct[B].Size;
        if (sizeA >= 0 && sizeB >= 0) {
            const qsizetype lengthA = std::min(sizeA, PrefixSize), lengthB = std::min(sizeB, PrefixSize);
            int result = std::memcmp(prefixes.data() + std::size_t(A) * PrefixSize,
                                     prefixes.data() + std::size_t(B) * PrefixSize,
                                     std::size_t(std::min(lengthA, lengthB)));
            if (result == 0)
                result = lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
            if (result != 0 || (sizeA <= PrefixSize && sizeB <= PrefixSize))
                return result < 0 ? -1 : result > 0 ? 1 : 0;
        }
        // CompareValues on each group's first entry compares the keys, then the full values
        // through the records.
        return CompareValues(ARecords, distinct[A].First, distinct[B].First);
    };
    std::vector<quint32> order(distinct.size());
    for (quint32 g = 0; g < order.size(); ++g)
        order[g] = g;
    // Sorts group numbers, not entries, so each distinct value's data is read only as often as the
    // comparisons need it.
    std::sort(order.begin(), order.end(), [&](quint32 A, quint32 B) { return compareDistinct(A, B) < 0; });
    if (cancelled())
        return true;
    // Values equal for the sort (letter case aside) share a rank.
    std::vector<quint32> rankOf(distinct.size());
    quint32 rank = 0;
    for (std::size_t r = 0; r < order.size(); ++r) {
        // Neighbouring groups that compare equal share a rank. When the loop ends, rank holds the
        // highest rank.
        if (r > 0 && compareDistinct(order[r - 1], order[r]) != 0)
            ++rank;
        rankOf[order[r]] = rank;
    }
    for (quint32 &group : groupOf)
        group = FSortOrder == Qt::DescendingOrder ? rank - rankOf[group] : rankOf[group];

    // The entries by rank, then data index: a counting sort keeps the data order of entries
    // that come in it (as a filter leaves them); otherwise a comparison sort.
    const bool inDataOrder = std::is_sorted(AEntries.begin(), AEntries.end(),
                                            [](const TXrGridEntry &A, const TXrGridEntry &B) { return A.Index < B.Index; });
    if (inDataOrder) {
        // Counts per rank, shifted by one and then summed into each rank's first position.
        // Example: ranks [1, 0, 1] give start [0, 1, 3]. Entry 0 goes to position 1, entry 1 to 0
        // and entry 2 to 2.
        std::vector<std::size_t> start(std::size_t(rank) + 2, 0);
        for (const quint32 r : groupOf)
            ++start[std::size_t(r) + 1];
        for (std::size_t r = 1; r < start.size(); ++r)
            start[r] += start[r - 1];
        std::vector<TXrGridEntry> sorted(AEntries.size());
        // Walking the entries in data order puts each rank's entries in data order.
        for (std::size_t i = 0; i < AEntries.size(); ++i)
            sorted[start[groupOf[i]]++] = AEntries[i];
        AEntries.swap(sorted);
        return true;
    }
    std::vector<std::size_t> positions(AEntries.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = i;
    // Entries not in data order: positions are sorted by rank, then by data index.
    std::sort(positions.begin(), positions.end(), [&](std::size_t A, std::size_t B) {
        return groupOf[A] != groupOf[B] ? groupOf[A] < groupOf[B] : AEntries[A].Index < AEntries[B].Index;
    });
    std::vector<TXrGridEntry> sorted(AEntries.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        sorted[i] = AEntries[positions[i]];
    AEntries.swap(sorted);
    return true;
}

std::vector<TXrGridEntry> TXrGridArrangement::Evaluate(const TXrGridRecords &ARecords, const TXrIndexRanges &ARanges,
                                                     const std::atomic<bool> *ACancelled,
                                                     std::atomic<qsizetype> *ADone) const
{
    // A filter that has no effect leaves test empty, and every record passes.
    const std::function<bool(qsizetype)> test =
        FFilter.IsEffective() ? ARecords.CompileFilter(FFilter) : std::function<bool(qsizetype)>();
    std::vector<TXrGridEntry> result;
    qsizetype done = 0;
    for (const auto &[first, end] : ARanges) {
        for (qsizetype i = first; i < end; ++i) {
            // Every 4096 records, checks for cancellation and publishes progress, so ADone lags by
            // up to 4095.
            if ((++done & 4095) == 0) {
                if (ACancelled && ACancelled->load(std::memory_order_relaxed))
                    return {};
                if (ADone)
                    ADone->store(done, std::memory_order_relaxed);
            }
            if (test && !test(i))
                continue;
            // Without a sort column the key stays default and is never compared.
            result.push_back({FSortColumn >= 0 ? ARecords.SortKey(i, FSortColumn) : TXrSortKey{}, qint32(i)});
        }
    }
    if (FSortColumn >= 0) {
        // Many values whose keys do not hold them whole: group equal values first.
        const auto incomplete = std::count_if(result.begin(), result.end(),
                                              [](const TXrGridEntry &AEntry) { return !AEntry.Key.Complete(); });
        // Below the threshold, or when the records cannot give bytes, a plain comparison sort with
        // Compare is used. A cancelled ranked sort returns true and is caught by the check just
        // below.
        if (incomplete < RankedSortThreshold || !SortByValueRanks(ARecords, result, ACancelled))
            std::sort(result.begin(), result.end(), [&](const TXrGridEntry &A, const TXrGridEntry &B) {
                return Compare(ARecords, A, B) < 0;
            });
        if (ACancelled && ACancelled->load(std::memory_order_relaxed))
            return {};
    }
    return result;
}

std::vector<TXrGridEntry> TXrGridArrangement::Merge(const TXrGridRecords &ARecords, std::vector<TXrGridEntry> &&ABase,
                                                  std::vector<TXrGridEntry> &&ANew) const
{
    // Both inputs must already be in display order. Compare returns 0 only for the same record, so
    // the result is fully ordered.
    if (ANew.empty())
        return std::move(ABase);
    if (ABase.empty())
        return std::move(ANew);
    std::vector<TXrGridEntry> result(ABase.size() + ANew.size());
    std::merge(ABase.begin(), ABase.end(), ANew.begin(), ANew.end(), result.begin(),
               [&](const TXrGridEntry &A, const TXrGridEntry &B) { return Compare(ARecords, A, B) < 0; });
    return result;
}

std::size_t TXrGridArrangement::Position(const TXrGridRecords &ARecords, const qint32 *ARows, const TXrSortKey *AKeys,
                                         std::size_t ACount, const TXrGridEntry &AEntry) const
{
    // Unsorted rows are ascending data indexes, so a search by index is enough.
    if (FSortColumn < 0)
        return std::size_t(std::lower_bound(ARows, ARows + ACount, AEntry.Index) - ARows);
    // A lower-bound binary search: lo ends at the first row that Compare does not place before
    // AEntry.
    std::size_t lo = 0, hi = ACount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (Compare(ARecords, TXrGridEntry{AKeys[mid], ARows[mid]}, AEntry) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

TXrIndexRanges TXrGridArrangement::FollowInsertions(std::vector<TXrGridEntry> &AEntries,
                                                    const std::vector<std::pair<qsizetype, qsizetype>> &AInsertions)
{
    TXrIndexRanges ranges;
    for (const auto &[first, count] : AInsertions) {
        // Each insertion, in turn, moves the entries at or past first by count.
        for (TXrGridEntry &entry : AEntries)
            entry.Index += entry.Index >= first ? qint32(count) : 0;
        TXrIndexRanges moved;
        // Ranges from earlier insertions move too, and a range that crosses first is split.
        // Example: [5, 10) with insertion (7, 3) becomes [5, 7) and [10, 13), and [7, 10) is added
        // for the new records.
        for (const auto &[a, b] : ranges) {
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
        ranges = std::move(moved);
    }
    // Evaluate needs ascending, non-overlapping ranges.
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}
