/*
 * Keeps a live timeline on the owner's thread and recounts it from a snapshot on a std::async
 * worker. Rebuild always cancels the running job first, so at most one TJob exists, and FJob
 * points to it. The worker builds into its job's Result and posts a TJobDone holding that job.
 * When the event arrives, event() adopts the result only if the job is still FJob. While a job
 * runs, Add updates FTimeline and also records the same stamps in FPending. Those stamps are
 * merged into the job's result when it replaces the timeline.
 */
#include "XrTimelineKeeper.h"
#include "XrHandOver.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
const QEvent::Type JobDoneEvent = QEvent::Type(QEvent::registerEventType());
}

// Shared between the worker and the owner thread. Cancelled is read by BuildTimeline, and Result
// is touched by the owner only after Done has been waited on.
struct TXrTimelineKeeper::TJob {
    std::atomic<bool> Cancelled{false};
    TXrTimeline Result;
    std::future<void> Done;
};

namespace {
class TJobDone final : public QEvent
{
public:
    explicit TJobDone(std::shared_ptr<void> AJob) : QEvent(JobDoneEvent), Job(std::move(AJob)) {}
    ~TJobDone() override { XrTakeOver(this); }
    std::shared_ptr<void> Job;
};
} // namespace

TXrTimelineKeeper::TXrTimelineKeeper(QObject *AParent) : QObject(AParent) {}

TXrTimelineKeeper::~TXrTimelineKeeper()
{
    CancelJob();
}

void TXrTimelineKeeper::CancelJob()
{
    if (!FJob)
        return;
    FJob->Cancelled = true;
    // The worker posts its end to this object before it returns; waiting here means it never
    // posts to an object already gone (Qt drops the posted event with the object).
    FJob->Done.wait();
    // Resetting FJob turns any TJobDone already queued for this job into a stale one, which
    // event() ignores.
    FJob.reset();
    FPending.Clear();
}

void TXrTimelineKeeper::Rebuild(std::shared_ptr<const TXrTimelineRecords> ARecords, std::vector<bool> AShown)
{
    CancelJob();
    auto job = std::make_shared<TJob>();
    FJob = job;
    // The worker captures the raw pointer and does not own the job. The job stays alive because
    // FJob or a queued TJobDone holds it, and CancelJob waits for the worker before dropping FJob.
    TJob *raw = job.get();
    raw->Done = std::async(std::launch::async, [this, raw, weak = std::weak_ptr<TJob>(job), records = std::move(ARecords),
                                                shown = std::move(AShown)] {
        // No event is posted when BuildTimeline returns false, so such a job ends without Rebuilt.
        if (BuildTimeline(*records, shown, raw->Result, &raw->Cancelled))
            XrPostEvent(this, new TJobDone(weak.lock()));
    });
}

bool TXrTimelineKeeper::event(QEvent *AEvent)
{
    XrTakeOver(AEvent);
    if (AEvent->type() != JobDoneEvent)
        return QObject::event(AEvent);
    const auto *done = static_cast<TJobDone *>(AEvent);
    if (!FJob || done->Job != FJob)
        return true; // a recount replaced or stopped since
    // The future may not be ready yet when the event is handled. Waiting makes sure the worker's
    // writes to Result are finished before they are moved.
    FJob->Done.wait();
    FTimeline = std::move(FJob->Result);
    // Stamps that Add counted after the snapshot was taken would otherwise be lost.
    FTimeline.Merge(FPending);
    FPending.Clear();
    FJob.reset();
    emit Rebuilt();
    return true;
}

void TXrTimelineKeeper::Add(const TXrTimelineRecords &ARecords, qsizetype AFirst, qsizetype ACount,
                            const std::function<bool(qsizetype)> &AShown)
{
    TXrTimeline::TChange change;
    for (qsizetype i = AFirst; i < AFirst + ACount; ++i) {
        if (AShown && !AShown(i))
            continue;
        const TXrRecordStamp stamp = ARecords.Stamp(i);
        change.Join(FTimeline.Add(stamp));
        if (FJob)
            FPending.Add(stamp);
    }
    if (!change.Empty())
        emit Changed(change.Layout, change.FirstBar, change.LastBar);
}

void TXrTimelineKeeper::Clear()
{
    CancelJob();
    FTimeline.Clear();
    emit Changed(true, -1, -1);
}
