/*
 * Counts log records into bars of time whose step climbs a fixed ladder. Add places one stamp,
 * widening the span through Cover, and Cover regroups the bars through Coarsen when more than
 * MaxBars would be needed. Merge folds another timeline in the same way. BuildTimeline feeds a
 * record source through Add, checking for cancellation as it goes. NewestRecordIn scans the
 * records for the latest time in a range.
 */
#include "XrTimeline.h"

#include <algorithm>

TXrLogTime TXrTimeline::StepAbove(TXrLogTime AStep)
{
    // Each step is a whole multiple of the one before it.
    static constexpr TXrLogTime Ladder[] = {LogSecondMs,      10 * LogSecondMs, LogMinuteMs, 5 * LogMinuteMs,
                                            15 * LogMinuteMs, LogHourMs,        6 * LogHourMs, LogDayMs};
    for (TXrLogTime step : Ladder)
        if (step > AStep)
            return step;
    // Beyond a day the step doubles, so it stays a multiple of every shorter step: 1 day, 2 days,
    // 4 days.
    return AStep * 2;
}

void TXrTimeline::TChange::Join(const TChange &AOther)
{
    Layout = Layout || AOther.Layout;
    // A change with no bars adds only its Layout flag; -1 marks no bars.
    if (AOther.FirstBar < 0)
        return;
    if (FirstBar < 0) {
        FirstBar = AOther.FirstBar;
        LastBar = AOther.LastBar;
    } else {
        FirstBar = std::min(FirstBar, AOther.FirstBar);
        LastBar = std::max(LastBar, AOther.LastBar);
    }
}

int TXrTimeline::BarOf(TXrLogTime ATime) const
{
    if (FBars.empty())
        return -1;
    const qint64 bar = FloorDiv(ATime, FStep) - FFirstSlot;
    return bar >= 0 && bar < qint64(FBars.size()) ? int(bar) : -1;
}

TXrTimelineCounts TXrTimeline::Total() const
{
    TXrTimelineCounts total = FUndated;
    for (const TXrTimelineCounts &bar : FBars) {
        total.Records += bar.Records;
        total.Exceptions += bar.Exceptions;
    }
    return total;
}

qsizetype TXrTimeline::MaxBarRecords() const
{
    qsizetype most = 0;
    for (const TXrTimelineCounts &bar : FBars)
        most = std::max(most, bar.Records);
    return most;
}

void TXrTimeline::Clear()
{
    *this = TXrTimeline();
}

void TXrTimeline::Coarsen(TXrLogTime AStep)
{
    // AStep must be a whole multiple of FStep, as ladder steps are. Example: going from 10 s to 1
    // min gives a ratio of 6, and slots 5 to 13 become slots 0 to 2.
    const qint64 ratio = AStep / FStep;
    const qint64 first = FloorDiv(FFirstSlot, ratio);
    const qint64 last = FloorDiv(FFirstSlot + qint64(FBars.size()) - 1, ratio);
    std::deque<TXrTimelineCounts> bars(std::size_t(last - first + 1));
    for (std::size_t i = 0; i < FBars.size(); ++i) {
        TXrTimelineCounts &to = bars[std::size_t(FloorDiv(FFirstSlot + qint64(i), ratio) - first)];
        to.Records += FBars[i].Records;
        to.Exceptions += FBars[i].Exceptions;
    }
    FBars = std::move(bars);
    FFirstSlot = first;
    FStep = AStep;
}

void TXrTimeline::Cover(qint64 AFirst, qint64 ALast)
{
    qint64 first = std::min(AFirst, FFirstSlot);
    qint64 last = std::max(ALast, FFirstSlot + qint64(FBars.size()) - 1);
    // Only the slot numbers are divided by each step ratio in turn until the span fits. The bars
    // themselves are regrouped once, afterwards.
    if (last - first + 1 > MaxBars) {
        TXrLogTime step = FStep;
        do {
            const TXrLogTime next = StepAbove(step);
            first = FloorDiv(first, next / step);
            last = FloorDiv(last, next / step);
            step = next;
        } while (last - first + 1 > MaxBars);
        Coarsen(step);
    }
    // Zero-count bars are added at the front or back until the span reaches the new first and last
    // slots; FFirstSlot moves with the front.
    if (first < FFirstSlot) {
        FBars.insert(FBars.begin(), std::size_t(FFirstSlot - first), TXrTimelineCounts{});
        FFirstSlot = first;
    }
    if (last >= FFirstSlot + qint64(FBars.size()))
        FBars.resize(std::size_t(last - FFirstSlot + 1));
}

TXrTimeline::TChange TXrTimeline::Add(const TXrRecordStamp &AStamp)
{
    TChange change;
    TXrTimelineCounts *counts = &FUndated;
    if (AStamp.Time) {
        const TXrLogTime time = *AStamp.Time;
        // The first dated record starts the bars at the one-second step, with a single bar at its
        // own slot.
        if (FBars.empty()) {
            FStep = FirstStep;
            FFirstSlot = FloorDiv(time, FStep);
            FBars.resize(1);
            change.Layout = true;
        }
        qint64 slot = FloorDiv(time, FStep) - FFirstSlot;
        if (slot < 0 || slot >= qint64(FBars.size())) {
            // Cover may lengthen the step, so the slot is computed again from the new step and
            // first slot.
            Cover(FloorDiv(time, FStep), FloorDiv(time, FStep));
            slot = FloorDiv(time, FStep) - FFirstSlot;
            change.Layout = true;
        }
        counts = &FBars[std::size_t(slot)];
        change.FirstBar = change.LastBar = int(slot);
    }
    ++counts->Records;
    if (AStamp.Exception)
        ++counts->Exceptions;
    return change;
}

TXrTimeline::TChange TXrTimeline::Merge(const TXrTimeline &AOther)
{
    TChange change;
    FUndated.Records += AOther.FUndated.Records;
    FUndated.Exceptions += AOther.FUndated.Exceptions;
    if (AOther.FBars.empty())
        return change;
    change.Layout = true;
    if (FBars.empty()) {
        FStep = AOther.FStep;
        FFirstSlot = AOther.FFirstSlot;
        FBars = AOther.FBars;
        return change;
    }
    // Bring both to the longer step, then cover the other's span and add its bars.
    if (AOther.FStep > FStep)
        Coarsen(AOther.FStep);
    const qint64 ratio = FStep / AOther.FStep;
    Cover(FloorDiv(AOther.FFirstSlot, ratio), FloorDiv(AOther.FFirstSlot + qint64(AOther.FBars.size()) - 1, ratio));
    const qint64 r = FStep / AOther.FStep; // Cover may have made the step longer still
    for (std::size_t i = 0; i < AOther.FBars.size(); ++i) {
        TXrTimelineCounts &to = FBars[std::size_t(FloorDiv(AOther.FFirstSlot + qint64(i), r) - FFirstSlot)];
        to.Records += AOther.FBars[i].Records;
        to.Exceptions += AOther.FBars[i].Exceptions;
    }
    return change;
}

bool BuildTimeline(const TXrTimelineRecords &ARecords, const std::vector<bool> &AShown, TXrTimeline &AOut,
                   const std::atomic<bool> *ACancelled)
{
    // Cancellation is checked every 65536 records, starting with the first, so a flag that is
    // already set stops the build before anything is counted.
    constexpr qsizetype CheckEvery = 1 << 16;
    const qsizetype count = ARecords.Count();
    const bool all = AShown.empty();
    for (qsizetype i = 0; i < count; ++i) {
        if ((i % CheckEvery) == 0 && ACancelled && ACancelled->load(std::memory_order_relaxed))
            return false;
        // Records past the end of a non-empty AShown count as hidden.
        if (all || (i < qsizetype(AShown.size()) && AShown[std::size_t(i)]))
            AOut.Add(ARecords.Stamp(i));
    }
    return true;
}

qsizetype NewestRecordIn(const TXrTimelineRecords &ARecords, TXrLogTime AFrom, TXrLogTime ATo, bool ANewestFirst,
                         const std::function<bool(qsizetype)> &AShown)
{
    qsizetype found = -1;
    TXrLogTime foundTime = 0;
    const qsizetype count = ARecords.Count();
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<TXrLogTime> time = ARecords.Stamp(i).Time;
        // ATo is exclusive, so a bar's BarStart and BarEnd can be passed as they are.
        if (!time || *time < AFrom || *time >= ATo)
            continue;
        // Equal times: with the newest first the one found first stays, else the later one wins.
        if (found >= 0 && (*time < foundTime || (*time == foundTime && ANewestFirst)))
            continue;
        // The filter is called only for records that would replace the current find, which keeps
        // the calls few.
        if (AShown && !AShown(i))
            continue;
        found = i;
        foundTime = *time;
    }
    return found;
}
