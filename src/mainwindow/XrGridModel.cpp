/*
 * Shows the records of a TXrGridRecords store through a filter and a sort, mapping view rows to
 * data indexes. Without either the model is not arranged: rows are data indexes and no arrays are
 * kept. Otherwise FRows lists the shown data indexes in view order and, under a sort, FKeys holds
 * their sort keys. Small stores are evaluated on the UI thread. Larger ones go to a thread-pool
 * job over a snapshot; its result comes back as an event through the shared TLink, is corrected
 * for records inserted meanwhile, and is installed by Rearrange, which also moves persistent
 * indexes. New records are filtered and placed one batch at a time, and distinct column values are
 * gathered on the pool the same way.
 */
#include "XrGridModel.h"
#include "XrEventTypes.h"

#include "ExceptionFm.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QEvent>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {
const QEvent::Type JobDoneEvent = GridJobDoneEvent;
const QEvent::Type DistinctDoneEvent = GridDistinctDoneEvent;

// The class fills the top byte of a key, so in unsigned comparison every number key orders before
// every text key.
constexpr quint64 NumberClass = 1;
constexpr quint64 TextClass = 2;

// Bytes 1 to 8 of a key after its class byte.
TXrSortKey ClassKey(quint64 AClass, quint64 AOrdered)
{
    // A key is 128 bits: the class byte, 8 bytes of order-preserving value, then a lowest byte for
    // flags, which comparison skips (Lo >> 8). Class 1 with the value 0x8000000000000005 gives Hi
    // 0x0180000000000000 and Lo 0x0500000000000000 plus CompleteFlag. A number key always holds
    // its whole value.
    TXrSortKey key;
    key.Hi = (AClass << 56) | (AOrdered >> 8);
    key.Lo = ((AOrdered & 0xFF) << 56) | TXrSortKey::CompleteFlag;
    return key;
}
} // namespace

TXrSortKey TextSortKey(QStringView AText)
{
    // Class byte, then seven folded UTF-16 code units of two bytes each, then the flags.
    std::array<quint16, 7> units{};
    // Only the first seven units are used. Each is case-folded, so "ABC" and "abc" get the same
    // key. The units follow the class byte as 2-byte big-endian fields: units 0 to 2 and the high
    // byte of unit 3 go in Hi; the low byte of unit 3 and units 4 to 6 go in Lo, leaving its
    // lowest byte free for flags. Missing units stay zero, so "ab" orders before "abc".
    const qsizetype n = std::min<qsizetype>(AText.size(), qsizetype(units.size()));
    for (qsizetype i = 0; i < n; ++i)
        units[std::size_t(i)] = AText[i].toCaseFolded().unicode();
    TXrSortKey key;
    key.Hi = (TextClass << 56) | (quint64(units[0]) << 40) | (quint64(units[1]) << 24) | (quint64(units[2]) << 8)
             | (quint64(units[3]) >> 8);
    key.Lo = (quint64(units[3] & 0xFF) << 56) | (quint64(units[4]) << 40) | (quint64(units[5]) << 24)
             | (quint64(units[6]) << 8);
    // A text of up to seven units is held whole. A longer one whose first seven units tie with
    // another's needs a full comparison against the store.
    if (AText.size() <= qsizetype(units.size()))
        key.Lo |= TXrSortKey::CompleteFlag;
    return key;
}

TXrSortKey NumberSortKey(double AValue)
{
    if (AValue == 0)
        AValue = 0; // -0 and +0 are one value
    // IEEE 754 bits become unsigned-ordered values: a negative number has all its bits flipped,
    // and a non-negative one gets its sign bit set. For example, 1.0 (0x3FF0000000000000) becomes
    // 0xBFF0000000000000, and -1.0 (0xBFF0000000000000) becomes 0x400FFFFFFFFFFFFF, which is
    // smaller.
    quint64 bits = std::bit_cast<quint64>(AValue);
    bits = (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
    return ClassKey(NumberClass, bits);
}

TXrSortKey IntegerSortKey(qint64 AValue)
{
    // Flipping the sign bit maps signed order onto unsigned order: the most negative value becomes
    // 0, -1 becomes 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000.
    return ClassKey(NumberClass, quint64(AValue) ^ 0x8000000000000000ull);
}

std::function<bool(qsizetype)> TXrGridRecords::CompileFilter(const TXrFilterCriteria &ACriteria) const
{
    struct TColumnTest {
        int Column;
        TXrColumnFilter Filter;
        QSet<QString> Values;
    };
    // Each column's value list becomes a hash set once, here rather than for every record. The
    // predicate holds copies of the filters but captures this, so the records object must outlive
    // it.
    std::vector<TColumnTest> tests;
    for (const auto &[column, filter] : ACriteria.Columns())
        tests.push_back({column, filter, QSet<QString>(filter.Values.begin(), filter.Values.end())});
    return [this, tests = std::move(tests)](qsizetype AIndex) {
        for (const TColumnTest &test : tests) {
            const QString text = Text(AIndex, test.Column);
            // A null cell passes the value test only with HasNullValue; any other cell, the empty
            // string included, must be in the set. A record passes when every column passes both
            // its value test and its text condition.
            if (test.Filter.HasValues && !(text.isNull() ? test.Filter.HasNullValue : test.Values.contains(text)))
                return false;
            if (test.Filter.Operator && !TextConditionHolds(text, *test.Filter.Operator, test.Filter.Text))
                return false;
        }
        return true;
    };
}

// ---------------------------------------------------------------------------------------

struct TXrGridModel::TLink {
    // Shared by the model and every pool task. The mutex makes Post and the destructor's clearing
    // of Model exclusive, so an event is never posted to a destroyed model; once the model is
    // gone, events are deleted instead.
    std::mutex Mutex;
    TXrGridModel *Model = nullptr;

    // Hands AEvent to the model's thread unless the model is gone.
    void Post(QEvent *AEvent)
    {
        std::lock_guard lock(Mutex);
        if (Model)
            QCoreApplication::postEvent(Model, AEvent);
        else
            delete AEvent;
    }
};

// Base holds entries already evaluated and ordered, which are merged with the result of Delta, the
// data-index ranges still to go; Total is their size, used for progress. Cancelled and Done are
// shared with the worker, and the worker writes Result before posting.
struct TXrGridModel::TJob {
    std::shared_ptr<const TXrGridRecords> Records;
    TXrFilterCriteria Filter;
    int SortColumn = -1;
    Qt::SortOrder SortOrder = Qt::AscendingOrder;
    std::vector<TEntry> Base;
    std::vector<std::pair<qsizetype, qsizetype>> Delta;
    qsizetype Total = 0;
    std::atomic<bool> Cancelled{false};
    std::atomic<qsizetype> Done{0};
    std::vector<TEntry> Result;
    // UI thread only: the insertions since the snapshot, in order.
    std::vector<std::pair<qsizetype, qsizetype>> Events;
};

namespace {
class TJobDoneEvent final : public QEvent
{
public:
    // The shared pointer keeps the job alive until the UI thread handles the event, even after the
    // model has dropped it.
    explicit TJobDoneEvent(std::shared_ptr<TXrGridModel::TJob> AJob) : QEvent(JobDoneEvent), Job(std::move(AJob)) {}
    std::shared_ptr<TXrGridModel::TJob> Job;
};

class TDistinctDoneEvent final : public QEvent
{
public:
    TDistinctDoneEvent() : QEvent(DistinctDoneEvent) {}
    // A QPointer, so delivery can tell that the requester has been deleted.
    QPointer<QObject> Context;
    TXrGridModel::TDistinctValuesDone Done;
    QStringList Values;
    bool HasNull = false;
    bool Truncated = false;
};
} // namespace

TXrGridModel::TXrGridModel(QObject *AParent) : QAbstractTableModel(AParent), FLink(std::make_shared<TLink>())
{
    FLink->Model = this;
}

TXrGridModel::~TXrGridModel()
{
    // The job is cancelled first, and the link cleared under its mutex; a worker that finishes
    // afterwards deletes its event instead of posting it.
    CancelJob();
    std::lock_guard lock(FLink->Mutex);
    FLink->Model = nullptr;
}

int TXrGridModel::rowCount(const QModelIndex &AParent) const
{
    if (AParent.isValid())
        return 0;
    // When not arranged, every record is a row.
    return int(FArranged ? qsizetype(FRows.size()) : FCount);
}

TXrDataIndex TXrGridModel::DataIndex(TXrViewRow ARow) const
{
    const int row = int(ARow);
    if (row < 0 || row >= rowCount())
        return NoDataIndex;
    if (FArranged)
        return TXrDataIndex(FRows[std::size_t(row)]);
    // During the beginInsertRows of a not-arranged insert, the store already holds the new records
    // but FCount does not count them yet. Rows from FPendingFirst on are therefore pushed past the
    // new block to reach the records that were there. With FPendingFirst 10 and 3 new records, row
    // 12 maps to data index 15.
    return TXrDataIndex(FPendingCount && row >= FPendingFirst ? row + FPendingCount : row);
}

TXrViewRow TXrGridModel::ViewRow(TXrDataIndex AIndex) const
{
    const qsizetype index = qsizetype(AIndex);
    if (index < 0 || index >= FCount)
        return NoViewRow;
    if (!FArranged)
        return TXrViewRow(int(index));
    std::vector<qint32>::const_iterator at;
    // In data order FRows ascends, so a binary search is enough. Under a sort, the record's key is
    // recomputed, and the search uses the same comparison that ordered FRows, pointer arithmetic
    // giving the matching FKeys slot. A record the filter hides yields NoViewRow.
    if (FShownSortColumn < 0) {
        at = std::lower_bound(FRows.begin(), FRows.end(), qint32(index));
    } else {
        const TEntry entry{LiveRecords().SortKey(index, FShownSortColumn), qint32(index)};
        const auto position = std::partition_point(FRows.begin(), FRows.end(), [&](const qint32 &ARow) {
            const std::size_t r = std::size_t(&ARow - FRows.data());
            return CompareEntries(LiveRecords(), FShownSortColumn, FShownSortOrder, TEntry{FKeys[r], ARow}, entry) < 0;
        });
        at = position;
    }
    if (at == FRows.end() || *at != qint32(index))
        return NoViewRow;
    return TXrViewRow(int(at - FRows.begin()));
}

int TXrGridModel::CompareEntryValues(const TXrGridRecords &ARecords, int AColumn, const TEntry &A, const TEntry &B)
{
    // Keys are compared first, high part then low part without the flag byte. Two complete keys
    // that tie are equal values. Otherwise the store compares the values themselves, as with two
    // texts longer than seven units that share their first seven.
    if (A.Key.Hi != B.Key.Hi)
        return A.Key.Hi < B.Key.Hi ? -1 : 1;
    if ((A.Key.Lo >> 8) != (B.Key.Lo >> 8))
        return (A.Key.Lo >> 8) < (B.Key.Lo >> 8) ? -1 : 1;
    if (A.Key.Complete() && B.Key.Complete())
        return 0;
    const int result = ARecords.CompareValues(A.Index, B.Index, AColumn);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

int TXrGridModel::CompareEntries(const TXrGridRecords &ARecords, int AColumn, Qt::SortOrder AOrder, const TEntry &A,
                                 const TEntry &B)
{
    int result = 0;
    // Descending order reverses only the value comparison. The data-index tie break stays
    // ascending in both orders, and it alone decides under column -1; it makes the order total,
    // which the binary searches and merges rely on.
    if (AColumn >= 0) {
        result = CompareEntryValues(ARecords, AColumn, A, B);
        if (AOrder == Qt::DescendingOrder)
            result = -result;
    }
    // Equal values keep the data order: the sort is stable.
    if (result == 0)
        result = A.Index < B.Index ? -1 : A.Index > B.Index ? 1 : 0;
    return result;
}

// Returns false when the store cannot give a value's bytes, and the caller then falls back to a
// plain sort. On cancellation it returns true with AEntries untouched, leaving the cancel check to
// Evaluate.
bool TXrGridModel::SortByValueRanks(const TXrGridRecords &ARecords, int AColumn, Qt::SortOrder AOrder,
                                    std::vector<TEntry> &AEntries, const std::atomic<bool> *ACancelled)
{
    // Values that share long beginnings (messages, exceptions) make a plain sort read both
    // values of most comparisons from all over the store. Instead: one pass in data order
    // groups the entries by value, the distinct values are sorted once, by the weights of
    // their beginnings kept side by side, and the entries are ordered by the rank of their
    // value, then by data index.
    const auto cancelled = [ACancelled] { return ACancelled && ACancelled->load(std::memory_order_relaxed); };
    constexpr qsizetype PrefixSize = 48;
    struct TDistinct {
        // The entry kept as the group's representative for full comparisons.
        TEntry First;        // the first entry with the value
        qsizetype Size;      // -1: no value
    };
    std::vector<TDistinct> distinct;
    std::vector<quint8> prefixes; // PrefixSize weights per distinct value
    std::vector<quint32> groupOf(AEntries.size());
    // Open addressing over two independent 64-bit hashes and the size of a value: values that
    // agree in all three are taken as equal (a false match is less likely than a memory error).
    struct TSlot {
        quint64 Hash1 = 0, Hash2 = 0;
        quint32 Group = quint32(-1);
    };
    // The table starts at 65536 slots and doubles when more than half full, so linear probing
    // always ends at an empty slot. A Group of quint32(-1) marks a slot as empty.
    std::vector<TSlot> table(std::size_t(1) << 16);
    // Sizes stay powers of two, so masking by size - 1 gives the slot. Occupied slots are placed
    // again by Hash1.
    const auto grow = [&] {
        std::vector<TSlot> bigger(table.size() * 2);
        const std::size_t mask = bigger.size() - 1;
        for (const TSlot &slot : table) {
            if (slot.Group == quint32(-1))
                continue;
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
        if ((i & 4095) == 0 && cancelled())
            return true;
        if (!ARecords.ValueBytes(AEntries[i].Index, AColumn, storage, value))
            return false;
        const qsizetype size = value ? value->size() : -1;
        // The two seeds give independent hashes, and the size is mixed into the first. All null
        // values hash to zero with size -1, so they form a single group, which no non-null value
        // can join because its size is at least zero.
        const quint64 hash1 = value ? quint64(qHash(*value, 0x9E3779B9u)) ^ quint64(size) : 0;
        const quint64 hash2 = value ? quint64(qHash(*value, 0x85EBCA6Bu)) : 0;
        const std::size_t mask = table.size() - 1;
        std::size_t at = std::size_t(hash1) & mask;
        for (; table[at].Group != quint32(-1); at = (at + 1) & mask) {
            const TSlot &slot = table[at];
            if (slot.Hash1 == hash1 && slot.Hash2 == hash2 && distinct[slot.Group].Size == size)
                break;
        }
        // A value not yet seen opens a group. The weights of its first bytes, at most 48, fill its
        // prefix block; a null value leaves the block as the resize zero-filled it.
        if (table[at].Group == quint32(-1)) {
            const auto group = quint32(distinct.size());
            distinct.push_back({AEntries[i], size});
            prefixes.resize(prefixes.size() + std::size_t(PrefixSize));
            if (value)
                ARecords.SortWeights(value->first(std::min(size, PrefixSize)), prefixes.data() + std::size_t(group) * PrefixSize);
            table[at] = {hash1, hash2, group};
            if (distinct.size() * 2 > table.size())
                grow();
            groupOf[i] = group;
        } else {
            groupOf[i] = table[at].Group;
        }
    }
    // The table is freed before sorting, to lower peak memory.
    table = {};

    // Two distinct values compared: by their beginnings, unless those are equal and both go on.
    const auto compareDistinct = [&](quint32 A, quint32 B) {
        const qsizetype sizeA = distinct[A].Size, sizeB = distinct[B].Size;
        if (sizeA >= 0 && sizeB >= 0) {
            const qsizetype lengthA = std::min(sizeA, PrefixSize), lengthB = std::min(sizeB, PrefixSize);
            int result = std::memcmp(prefixes.data() + std::size_t(A) * PrefixSize,
                                     prefixes.data() + std::size_t(B) * PrefixSize,
                                     std::size_t(std::min(lengthA, lengthB)));
            // Two values decide by their prefixes alone when the weights differ, or when they tie
            // but both values fit within 48 bytes, the shorter ordering first. A null value, or a
            // tie where either value runs past 48 bytes (60 and 70 bytes with equal prefixes,
            // say), falls back to comparing the representatives in full.
            if (result == 0)
                result = lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
            if (result != 0 || (sizeA <= PrefixSize && sizeB <= PrefixSize))
                return result < 0 ? -1 : result > 0 ? 1 : 0;
        }
        return CompareEntryValues(ARecords, AColumn, distinct[A].First, distinct[B].First);
    };
    std::vector<quint32> order(distinct.size());
    for (quint32 g = 0; g < order.size(); ++g)
        order[g] = g;
    // Only the distinct values are sorted, usually far fewer than the entries.
    std::sort(order.begin(), order.end(), [&](quint32 A, quint32 B) { return compareDistinct(A, B) < 0; });
    if (cancelled())
        return true;
    // Values equal for the sort (letter case aside) share a rank.
    std::vector<quint32> rankOf(distinct.size());
    quint32 rank = 0;
    // Neighbours that compare equal share a rank: sorted groups g3, g1, g4 with g3 equal to g1
    // give ranks 0, 0, 1.
    for (std::size_t r = 0; r < order.size(); ++r) {
        if (r > 0 && compareDistinct(order[r - 1], order[r]) != 0)
            ++rank;
        rankOf[order[r]] = rank;
    }
    // After the loop, rank is the highest rank. Descending order mirrors it, so ranks 0, 1, 2
    // become 2, 1, 0, while data index still breaks ties ascending, matching CompareEntries.
    for (quint32 &group : groupOf)
        group = AOrder == Qt::DescendingOrder ? rank - rankOf[group] : rankOf[group];

    // The entries by rank, then data index: a counting sort keeps the data order of entries
    // that come in it (as a filter leaves them); otherwise a comparison sort.
    const bool inDataOrder = std::is_sorted(AEntries.begin(), AEntries.end(),
                                            [](const TEntry &A, const TEntry &B) { return A.Index < B.Index; });
    if (inDataOrder) {
        // Counting, prefix sums, then stable placement. Ranks [1, 0, 1] give starts [0, 1, 3];
        // entry 0 goes to slot 1, entry 1 to slot 0, and entry 2 to slot 2.
        std::vector<std::size_t> start(std::size_t(rank) + 2, 0);
        for (const quint32 r : groupOf)
            ++start[std::size_t(r) + 1];
        for (std::size_t r = 1; r < start.size(); ++r)
            start[r] += start[r - 1];
        std::vector<TEntry> sorted(AEntries.size());
        for (std::size_t i = 0; i < AEntries.size(); ++i)
            sorted[start[groupOf[i]]++] = AEntries[i];
        AEntries.swap(sorted);
        return true;
    }
    // Positions are sorted by rank and then by data index, giving the same order the counting sort
    // gives for input already in data order.
    std::vector<std::size_t> positions(AEntries.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = i;
    std::sort(positions.begin(), positions.end(), [&](std::size_t A, std::size_t B) {
        return groupOf[A] != groupOf[B] ? groupOf[A] < groupOf[B] : AEntries[A].Index < AEntries[B].Index;
    });
    std::vector<TEntry> sorted(AEntries.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        sorted[i] = AEntries[positions[i]];
    AEntries.swap(sorted);
    return true;
}

std::vector<TXrGridModel::TEntry> TXrGridModel::Evaluate(const TXrGridRecords &ARecords,
                                                         const TXrFilterCriteria &AFilter, int AColumn,
                                                         Qt::SortOrder AOrder,
                                                         const std::vector<std::pair<qsizetype, qsizetype>> &ARanges,
                                                         const std::atomic<bool> *ACancelled,
                                                         std::atomic<qsizetype> *ADone)
{
    // A filter that does not take effect compiles to nothing, and every record passes.
    const std::function<bool(qsizetype)> test =
        AFilter.IsEffective() ? ARecords.CompileFilter(AFilter) : std::function<bool(qsizetype)>();
    std::vector<TEntry> result;
    qsizetype done = 0;
    for (const auto &[first, end] : ARanges) {
        for (qsizetype i = first; i < end; ++i) {
            // Every 4096 records the loop checks for cancellation and publishes progress. The
            // count includes records the filter drops, so it can reach Total. A cancelled run
            // returns an empty list.
            if ((++done & 4095) == 0) {
                if (ACancelled && ACancelled->load(std::memory_order_relaxed))
                    return {};
                if (ADone)
                    ADone->store(done, std::memory_order_relaxed);
            }
            if (test && !test(i))
                continue;
            // Keys are computed only under a sort. Unsorted results keep the order of the ranges,
            // which is data order when the ranges ascend.
            result.push_back({AColumn >= 0 ? ARecords.SortKey(i, AColumn) : TXrSortKey{}, qint32(i)});
        }
    }
    if (AColumn >= 0) {
        // Many values whose keys do not hold them whole: group equal values first.
        const auto incomplete = std::count_if(result.begin(), result.end(),
                                              [](const TEntry &AEntry) { return !AEntry.Key.Complete(); });
        // The value-rank sort pays off only once at least RankedSortThreshold keys need the store;
        // below that, or when it cannot read the bytes, a comparison sort is used.
        if (incomplete < RankedSortThreshold || !SortByValueRanks(ARecords, AColumn, AOrder, result, ACancelled))
            std::sort(result.begin(), result.end(), [&](const TEntry &A, const TEntry &B) {
                return CompareEntries(ARecords, AColumn, AOrder, A, B) < 0;
            });
        if (ACancelled && ACancelled->load(std::memory_order_relaxed))
            return {};
    }
    return result;
}

std::vector<TXrGridModel::TEntry> TXrGridModel::Merge(const TXrGridRecords &ARecords, int AColumn,
                                                      Qt::SortOrder AOrder, std::vector<TEntry> &&ABase,
                                                      std::vector<TEntry> &&ANew)
{
    // Both inputs must already be ordered by CompareEntries with the same column and order. Data
    // indexes differ between them, so the merged order is again total.
    if (ANew.empty())
        return std::move(ABase);
    if (ABase.empty())
        return std::move(ANew);
    std::vector<TEntry> result(ABase.size() + ANew.size());
    std::merge(ABase.begin(), ABase.end(), ANew.begin(), ANew.end(), result.begin(),
               [&](const TEntry &A, const TEntry &B) { return CompareEntries(ARecords, AColumn, AOrder, A, B) < 0; });
    return result;
}

std::vector<TXrGridModel::TEntry> TXrGridModel::ShownEntries() const
{
    std::vector<TEntry> entries;
    // Not arranged means every record in data order; unsorted entries carry empty keys, which a
    // comparison under column -1 never reads.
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
    // A column outside the model means the data order, and with no column the direction is forced
    // to ascending, so that repeating a request is caught as no change.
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
    TXrFilterCriteria criteria = ACriteria;
    // Conditions on columns the model lacks are dropped before the comparison.
    for (const auto &[column, filter] : ACriteria.Columns())
        if (column >= columnCount())
            criteria.SetColumn(column, {});
    if (criteria == FFilter)
        return;
    // When the shown rows cannot change, for instance when both the old and the new criteria take
    // no effect whatever their columns, the criteria are only stored. FilterChanged still fires,
    // so the header and panel redraw.
    const bool sameEffect = criteria.IsEffective() == FFilter.IsEffective()
                            && (!criteria.IsEffective() || criteria.Columns() == FFilter.Columns());
    FFilter = criteria;
    if (!sameEffect)
        ApplyCriteria();
    emit FilterChanged();
}

double TXrGridModel::RearrangeProgress() const
{
    // No job counts as finished (1.0); a job with nothing to evaluate reports 0.0.
    if (!FJob || FJob->Total <= 0)
        return FJob ? 0.0 : 1.0;
    return std::clamp(double(FJob->Done.load(std::memory_order_relaxed)) / double(FJob->Total), 0.0, 1.0);
}

void TXrGridModel::CancelJob()
{
    // The worker polls the flag and holds its own reference to the job. JobDone ignores any job
    // that is no longer FJob.
    if (FJob) {
        FJob->Cancelled = true;
        FJob.reset();
    }
}

void TXrGridModel::ApplyCriteria()
{
    const bool wasBusy = IsRearranging();
    CancelJob();
    // Identity means no effective filter and no sort. That case, or a store of at most
    // FSynchronousLimit records, is settled at once on this thread. Rearrange is skipped when the
    // identity is already shown.
    const bool identity = !FFilter.IsEffective() && FSortColumn < 0;
    if (identity || FCount <= FSynchronousLimit) {
        std::vector<TEntry> entries;
        if (!identity)
            entries = Evaluate(LiveRecords(), FFilter, FSortColumn, FSortOrder, {{0, FCount}}, nullptr, nullptr);
        FShownFilter = FFilter;
        FShownSortColumn = FSortColumn;
        FShownSortOrder = FSortOrder;
        if (!identity || FArranged)
            Rearrange(std::move(entries), identity);
        if (wasBusy)
            emit RearrangingChanged(false);
        return;
    }
    // Otherwise the view keeps its current rows and FShown… criteria until the job ends.
    // RearrangingChanged fires only when the busy state flips.
    StartJob({}, {{0, FCount}});
    if (!wasBusy)
        emit RearrangingChanged(true);
}

void TXrGridModel::StartJob(std::vector<TEntry> ABase, std::vector<std::pair<qsizetype, qsizetype>> ADelta)
{
    auto job = std::make_shared<TJob>();
    // The job copies the criteria and works on a snapshot, so later changes and inserts on the UI
    // thread do not touch what the worker reads.
    job->Records = SnapshotRecords();
    job->Filter = FFilter;
    job->SortColumn = FSortColumn;
    job->SortOrder = FSortOrder;
    job->Base = std::move(ABase);
    job->Delta = std::move(ADelta);
    for (const auto &[first, end] : job->Delta)
        job->Total += end - first;
    FJob = job;
    QThreadPool::globalInstance()->start([job, link = FLink] {
        std::vector<TEntry> fresh = Evaluate(*job->Records, job->Filter, job->SortColumn, job->SortOrder, job->Delta,
                                             &job->Cancelled, &job->Done);
        if (job->Cancelled)
            return;
        job->Result =
            Merge(*job->Records, job->SortColumn, job->SortOrder, std::move(job->Base), std::move(fresh));
        // The snapshot is released before posting, so a queued event does not keep it alive.
        job->Records.reset();
        link->Post(new TJobDoneEvent(job));
    });
}

void TXrGridModel::JobDone(const std::shared_ptr<TJob> &AJob)
{
    if (AJob != FJob)
        return; // replaced or cancelled meanwhile
    std::vector<TEntry> result = std::move(AJob->Result);
    // Records inserted since the snapshot: older data indexes moved down past them.
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    // Each insertion since the snapshot, in order, shifts the result's data indexes at or past its
    // start, and shifts or splits the ranges already pending, before adding its own range. Events
    // (5,2) then (3,1) leave the pending ranges (3,4) and (6,8), 3 records in all.
    for (const auto &[first, count] : AJob->Events) {
        for (TEntry &entry : result)
            entry.Index += entry.Index >= first ? qint32(count) : 0;
        std::vector<std::pair<qsizetype, qsizetype>> moved;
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
    std::sort(ranges.begin(), ranges.end());
    qsizetype pending = 0;
    for (const auto &[a, b] : ranges)
        pending += b - a;
    FJob.reset();
    // When more than UiThreadCatchUp records are pending, a further job takes the result as its
    // base. The model stays busy and emits nothing; otherwise the rest is evaluated here, merged
    // and shown.
    if (pending > UiThreadCatchUp) {
        StartJob(std::move(result), std::move(ranges));
        return;
    }
    std::vector<TEntry> fresh = Evaluate(LiveRecords(), FFilter, FSortColumn, FSortOrder, ranges, nullptr, nullptr);
    result = Merge(LiveRecords(), FSortColumn, FSortOrder, std::move(result), std::move(fresh));
    FShownFilter = FFilter;
    FShownSortColumn = FSortColumn;
    FShownSortOrder = FSortOrder;
    Rearrange(std::move(result), false);
    emit RearrangingChanged(false);
    emit FilterChanged();
}

void TXrGridModel::Rearrange(std::vector<TEntry> AEntries, bool AIdentity)
{
    // DataIndex must still see the old arrays, so the persistent indexes' data indexes are taken
    // before FRows and FKeys change.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    std::vector<qsizetype> fromData;
    fromData.reserve(std::size_t(from.size()));
    for (const QModelIndex &index : from)
        fromData.push_back(qsizetype(DataIndex(TXrViewRow(index.row()))));

    FArranged = !AIdentity;
    FRows.clear();
    FKeys.clear();
    // The identity keeps no arrays. FKeys is kept only under a sort, the only case in which
    // ViewRow and inserts read it.
    if (AIdentity) {
        FRows.shrink_to_fit();
        FKeys.shrink_to_fit();
    } else {
        FRows.resize(AEntries.size());
        for (std::size_t r = 0; r < AEntries.size(); ++r)
            FRows[r] = AEntries[r].Index;
        if (FShownSortColumn >= 0) {
            FKeys.resize(AEntries.size());
            for (std::size_t r = 0; r < AEntries.size(); ++r)
                FKeys[r] = AEntries[r].Key;
        }
    }
    // The entries are freed before rowOf is built, to lower peak memory.
    AEntries = {};

    if (!from.isEmpty()) {
        std::vector<qint32> rowOf;
        if (FArranged) {
            // rowOf maps a data index to its new row, or -1 when the record is filtered out; such
            // a persistent index becomes invalid.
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
    // The store already holds the new records at AFirst. The scope guard emits RecordsInserted on
    // every exit, after the rows are updated. A running job records the insertion so that JobDone
    // can correct its result.
    const auto announce = qScopeGuard([&] { emit RecordsInserted(AFirst, ACount); });
    if (FJob)
        FJob->Events.emplace_back(AFirst, ACount);
    if (!FArranged) {
        // FPendingFirst and FPendingCount let DataIndex reach the old records while views react to
        // beginInsertRows.
        FPendingFirst = AFirst;
        FPendingCount = ACount;
        beginInsertRows({}, int(AFirst), int(AFirst + ACount - 1));
        FPendingCount = 0;
        FCount += ACount;
        endInsertRows();
        return;
    }
    const auto first = qint32(AFirst), count = qint32(ACount);
    for (qint32 &row : FRows)
        row += row >= first ? count : 0;
    FCount += ACount;
    // The new block is judged by the criteria shown, not the pending ones, so it fits the
    // arrangement on screen.
    std::vector<TEntry> fresh = Evaluate(LiveRecords(), FShownFilter, FShownSortColumn, FShownSortOrder,
                                         {{AFirst, AFirst + ACount}}, nullptr, nullptr);
    if (fresh.empty())
        return;
    if (FShownSortColumn < 0) {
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
    // Records beyond 64 are merged in one pass; fewer are placed one by one with the comparison
    // ViewRow uses.
    if (fresh.size() > 64) {
        // Many records (an initial load going on under a sort): one merge instead of one
        // move of the whole index per record.
        Rearrange(Merge(LiveRecords(), FShownSortColumn, FShownSortOrder, ShownEntries(), std::move(fresh)), false);
        return;
    }
    for (const TEntry &entry : fresh) {
        std::size_t lo = 0, hi = FRows.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (CompareEntries(LiveRecords(), FShownSortColumn, FShownSortOrder, TEntry{FKeys[mid], FRows[mid]}, entry) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        beginInsertRows({}, int(lo), int(lo));
        FRows.insert(FRows.begin() + std::ptrdiff_t(lo), entry.Index);
        FKeys.insert(FKeys.begin() + std::ptrdiff_t(lo), entry.Key);
        endInsertRows();
    }
}

void TXrGridModel::ClearRecords(const std::function<void()> &AClear)
{
    const bool wasBusy = IsRearranging();
    CancelJob();
    // The store is emptied between the begin and end of the model reset, so views never see rows
    // without records.
    beginResetModel();
    if (AClear)
        AClear();
    FCount = 0;
    FRows.clear();
    FRows.shrink_to_fit();
    FKeys.clear();
    FKeys.shrink_to_fit();
    FShownFilter = FFilter;
    FShownSortColumn = FSortColumn;
    FShownSortOrder = FSortOrder;
    // An empty store stays arranged under a filter or sort, so later inserts go through the
    // filtering and sorting path.
    FArranged = FFilter.IsEffective() || FSortColumn >= 0;
    endResetModel();
    if (wasBusy)
        emit RearrangingChanged(false);
}

void TXrGridModel::RequestDistinctValues(int AColumn, QObject *AContext, TDistinctValuesDone ADone)
{
    // The event is built here so that the worker needs only to fill it.
    auto event = std::make_unique<TDistinctDoneEvent>();
    event->Context = AContext;
    event->Done = std::move(ADone);
    QThreadPool::globalInstance()->start(
        [records = SnapshotRecords(), AColumn, link = FLink, event = std::shared_ptr<TDistinctDoneEvent>(event.release())] {
            QSet<QString> seen;
            // Nulls only set HasNull. At most MaxDistinctValues values are kept, and a value
            // outside a full set marks the list as truncated.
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
            // Values sort ignoring case, with case-sensitive order breaking ties: "Abc", "abc",
            // "b".
            std::sort(event->Values.begin(), event->Values.end(), [](const QString &A, const QString &B) {
                const int c = A.compare(B, Qt::CaseInsensitive);
                return c != 0 ? c < 0 : A < B;
            });
            // postEvent takes ownership of a raw pointer, while the captured event is held by a
            // shared pointer, so its contents move into a fresh event.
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
    // Taking a result rebuilds the rows (memory), and a drop-down's callback is the window's code.
    if (AEvent->type() == JobDoneEvent) {
        // A job event is always consumed, even when JobDone ignores it as stale.
        RunGuarded(this, [&] { JobDone(static_cast<TJobDoneEvent *>(AEvent)->Job); });
        return true;
    }
    if (AEvent->type() == DistinctDoneEvent) {
        auto *done = static_cast<TDistinctDoneEvent *>(AEvent);
        // The callback runs only while its context still exists and a callback was given.
        if (done->Context && done->Done)
            RunGuarded(this, [&] { done->Done(done->Values, done->HasNull, done->Truncated); });
        return true;
    }
    return QAbstractTableModel::event(AEvent);
}
