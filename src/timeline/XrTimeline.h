#pragma once

#include "XrLogTime.h"

#include <QtGlobal>

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// The counts of one bar of a timeline, or of the records without a date.
struct TXrTimelineCounts {
    qsizetype Records = 0;
    qsizetype Exceptions = 0; // of Records, those that carry an exception
    bool operator==(const TXrTimelineCounts &) const = default;
};

// What a timeline reads of one record.
struct TXrRecordStamp {
    std::optional<TXrLogTime> Time; // none: no readable date or time
    bool Exception = false;
};

// The records a timeline counts, read by data index: a record store, a snapshot of one, or the
// records of a replication grid. An instance is read by one thread at a time.
class TXrTimelineRecords
{
public:
    virtual ~TXrTimelineRecords() = default;
    virtual qsizetype Count() const = 0;
    virtual TXrRecordStamp Stamp(qsizetype AIndex) const = 0;
};

// Records per interval of time: bars of one step each, from the bar of the earliest record
// counted to the bar of the latest, with the part that carries an exception, and the records
// without a date apart. The step is the shortest of Steps that keeps the bars within MaxBars;
// bars begin at whole multiples of it (a day at midnight, an hour on the hour). Counting
// records one by one, in any order, gives the same bars as counting them all at once: a longer
// step is a whole multiple of every shorter one, so bars merge exactly when the span grows.
class TXrTimeline
{
public:
    static constexpr int MaxBars = 400;
    // 1 s, 10 s, 1 min, 5 min, 15 min, 1 h, 6 h, 1 day; longer spans double the day.
    static TXrLogTime StepAbove(TXrLogTime AStep);
    static constexpr TXrLogTime FirstStep = LogSecondMs;

    // What a change touched: the bars [FirstBar, LastBar] got new counts, or (Layout) the bars
    // were laid out anew (span or step changed). Neither: only the undated records changed.
    struct TChange {
        bool Layout = false;
        int FirstBar = -1;
        int LastBar = -1;
        void Join(const TChange &AOther);
        bool Empty() const { return !Layout && FirstBar < 0; }
    };

    int BarCount() const { return int(FBars.size()); }
    // 0 while no dated record is counted.
    TXrLogTime Step() const { return FStep; }
    TXrLogTime BarStart(int ABar) const { return (FFirstSlot + ABar) * FStep; }
    // The first moment after the bar.
    TXrLogTime BarEnd(int ABar) const { return BarStart(ABar) + FStep; }
    // The bar that covers ATime, -1 when none does.
    int BarOf(TXrLogTime ATime) const;
    const TXrTimelineCounts &Bar(int ABar) const { return FBars[std::size_t(ABar)]; }
    const TXrTimelineCounts &Undated() const { return FUndated; }
    // All records counted, dated or not.
    TXrTimelineCounts Total() const;
    qsizetype MaxBarRecords() const;

    TChange Add(const TXrRecordStamp &AStamp);
    // Counts the records AOther counted.
    TChange Merge(const TXrTimeline &AOther);
    void Clear();

    bool operator==(const TXrTimeline &) const = default;

private:
    // Makes the bars cover slots [AFirst, ALast] of the current step, with a longer step when
    // more than MaxBars would be needed.
    void Cover(qint64 AFirst, qint64 ALast);
    void Coarsen(TXrLogTime AStep);

    TXrLogTime FStep = 0;
    qint64 FFirstSlot = 0; // bar 0 begins at FFirstSlot * FStep
    std::deque<TXrTimelineCounts> FBars;
    TXrTimelineCounts FUndated;
};

// Counts the records of ARecords that AShown marks (all of them when AShown is empty).
// Returns false, with AOut incomplete, when ACancelled was set meanwhile.
bool BuildTimeline(const TXrTimelineRecords &ARecords, const std::vector<bool> &AShown, TXrTimeline &AOut,
                   const std::atomic<bool> *ACancelled = nullptr);

// The newest of the records AShown lets through (all when it is empty) whose time lies in
// [AFrom, ATo): the latest time; among equal times the one written last, that is the lowest
// data index when ANewestFirst (the records are in the reverse order of the file), else the
// highest. -1 when none.
qsizetype NewestRecordIn(const TXrTimelineRecords &ARecords, TXrLogTime AFrom, TXrLogTime ATo, bool ANewestFirst,
                         const std::function<bool(qsizetype)> &AShown = {});
