/*
 * Lists the local folders at once on the calling thread and each configured share on a detached
 * thread, which posts its result back as a queued call through a TJob it shares with this object.
 * FPending counts the shares still awaited: Arrived lowers it per result, TimeLimitReached sets it
 * to zero, and whichever reaches zero forgets the jobs and emits Finished, so Finished comes once.
 * Forgetting clears each job's receiver under its mutex, so a thread that ends later posts
 * nothing.
 */
#include "XrLogDiscovery.h"

#include <QMutex>

#include <atomic>
#include <thread>

namespace {
// Process-wide: raised before each thread starts and lowered as that thread's last step, whether
// its result was delivered or not.
std::atomic<int> RunningListingThreads{0};
} // namespace

// What a listing thread shares with the discovery: the receiver, cleared under the mutex
// when the discovery stops waiting, so that a late thread reaches nothing.
struct TXrLogDiscovery::TJob {
    QMutex Mutex;
    TXrLogDiscovery *Receiver = nullptr;
};

TXrLogDiscovery::TXrLogDiscovery(QObject *AParent, TExplorer AExplorer, int ATimeLimitMs)
    : QObject(AParent), FExplorer(std::move(AExplorer)), FTimeLimitMs(ATimeLimitMs)
{
    FTimeLimit.setSingleShot(true);
    connect(&FTimeLimit, &QTimer::timeout, this, &TXrLogDiscovery::TimeLimitReached);
}

TXrLogDiscovery::~TXrLogDiscovery()
{
    ForgetJobs();
}

int TXrLogDiscovery::RunningThreads()
{
    return RunningListingThreads.load();
}

QList<TXrLogEntry> TXrLogDiscovery::Start(const TXrLogFolders &AFolders, const QString &AComputerName)
{
    QList<TXrLogEntry> local;
    for (int i = ShareCount; i < int(AFolders.size()); ++i)
        local += FExplorer(AFolders[std::size_t(i)], i, AComputerName);

    for (int i = 0; i < ShareCount; ++i) {
        const QString folder = AFolders[std::size_t(i)];
        if (folder.isEmpty())
            continue; // no share configured
        // Held by both the thread and FJobs, so it lives until both have let it go, however late
        // the thread ends.
        auto job = std::make_shared<TJob>();
        job->Receiver = this;
        FJobs.push_back(job);
        ++FPending;
        ++RunningListingThreads;
        // Detached: a listing stuck in the system must hold up neither the window nor the exit.
        std::thread([job, explorer = FExplorer, folder, i, name = AComputerName] {
            const QList<TXrLogEntry> entries = explorer(folder, i, name);
            {
                // Posting under the lock means ForgetJobs cannot clear the receiver between this
                // check and the call.
                QMutexLocker locker(&job->Mutex);
                if (job->Receiver) {
                    QMetaObject::invokeMethod(job->Receiver, [receiver = job->Receiver, i, entries] {
                        receiver->Arrived(i, entries);
                    }, Qt::QueuedConnection);
                }
            }
            --RunningListingThreads;
        }).detach();
    }
    // With no share configured Finished is still emitted, queued so that a caller connecting after
    // Start returns receives it.
    if (FPending > 0)
        FTimeLimit.start(FTimeLimitMs);
    else
        QMetaObject::invokeMethod(this, &TXrLogDiscovery::Finished, Qt::QueuedConnection);
    return local;
}

void TXrLogDiscovery::Arrived(int AFolderIndex, const QList<TXrLogEntry> &AEntries)
{
    if (FPending == 0)
        return; // the time limit came first
    emit FolderExplored(AFolderIndex, AEntries);
    if (--FPending == 0) {
        FTimeLimit.stop();
        ForgetJobs();
        emit Finished();
    }
}

void TXrLogDiscovery::TimeLimitReached()
{
    // Guards against a timeout already queued when the last share arrived.
    if (FPending == 0)
        return;
    FPending = 0;
    ForgetJobs();
    emit Finished();
}

void TXrLogDiscovery::ForgetJobs()
{
    for (const std::shared_ptr<TJob> &job : FJobs) {
        QMutexLocker locker(&job->Mutex);
        job->Receiver = nullptr;
    }
    FJobs.clear();
}
