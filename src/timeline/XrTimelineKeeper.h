#pragma once

#include "XrTimeline.h"

#include <QObject>

#include <future>
#include <memory>

// Keeps the timeline of a grid: counted anew on a worker thread from a snapshot of the
// records (Rebuild), brought up to date on the owner's thread as records arrive (Add). While a
// recount runs, the timeline shown stays and goes on taking new records; the recount's result
// takes them too when it replaces it.
class TXrTimelineKeeper final : public QObject
{
    Q_OBJECT
public:
    explicit TXrTimelineKeeper(QObject *AParent = nullptr);
    // Stops a recount in progress (it stops within a few thousand records).
    ~TXrTimelineKeeper() override;

    const TXrTimeline &Timeline() const { return FTimeline; }
    bool IsBuilding() const { return FJob != nullptr; }

    // Counts the records of ARecords that AShown marks (all when it is empty) on a worker
    // thread, replacing a recount in progress; Rebuilt follows when it is done.
    void Rebuild(std::shared_ptr<const TXrTimelineRecords> ARecords, std::vector<bool> AShown = {});
    // Counts records [AFirst, AFirst + ACount) of ARecords that AShown lets through (all when
    // it is empty); Changed tells what the bars shown got.
    void Add(const TXrTimelineRecords &ARecords, qsizetype AFirst, qsizetype ACount,
             const std::function<bool(qsizetype)> &AShown = {});
    // No records; stops a recount in progress.
    void Clear();

signals:
    // Bars [AFirst, ALast] got new counts, or (ALayout) the bars were laid out anew.
    void Changed(bool ALayout, int AFirst, int ALast);
    // A recount replaced the timeline.
    void Rebuilt();

protected:
    bool event(QEvent *AEvent) override;

private:
    struct TJob;
    void CancelJob();

    TXrTimeline FTimeline;
    // What Add counted while the job runs, to be merged into its result.
    TXrTimeline FPending;
    std::shared_ptr<TJob> FJob;
};
