#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

#include "XrReadStringsFromEndThread.h"

class TXrAppLogBuilder;
class TXrAppLogStore;
class TXrStringsReadyEvent;

// Loads an application log into a record store: starts the tail reader (and, when asked,
// the growth monitor) and reports every run of records it added. The initial load appends
// records, newest line first: workers build them from the tail reader's lines
// (TXrAppLogBuilder) and the owner's thread appends the finished blocks in time slices.
// Growth batches are built on the owner's thread, inserted at the top, newest first, each
// batch closed by its marker.
class TXrAppLogLoader final : public QObject
{
    Q_OBJECT
public:
    explicit TXrAppLogLoader(TXrAppLogStore &AStore, QObject *AParent = nullptr);
    ~TXrAppLogLoader() override;

    // Forgets the current readers, empties the store and starts reading APath.
    void Load(const QString &APath, bool AWatchGrowth);
    // Forgets the readers and asks them to stop; does not wait.
    void FreeParser();
    void FreeMonitor();
    void Stop()
    {
        FreeParser();
        FreeMonitor();
    }

    QString FileName() const { return FFileName; }
    // Why the tail reader of the current file stopped before the start of the file (the file
    // got shorter while it was read, a read failed), empty when it read the whole file or is
    // still reading. Valid from ScanComplete on; the records taken stay in the store.
    QString ScanError() const { return FScanError; }
    // True while the tail reader of the current file is still running.
    bool IsLoading() const { return !FLogParser.isNull(); }
    TXrReadStringsFromEndThread *LogParser() const { return FLogParser; }
    TXrMonitorStringsOnEndThread *LogMonitor() const { return FLogMonitor; }

    // While held, no drain takes anything: the store stays as it is (e.g. while it is
    // exported on another thread); the readers keep queuing within their limits.
    // Releasing goes on with the drains that were wanted meanwhile.
    void HoldDrains(bool AHold);
    bool DrainsHeld() const { return FDrainsHeld; }

    // Longest time one drain may take before it yields to the event loop (0: no limit).
    void SetSliceMs(int AMs) { FSliceMs = AMs; }
    // Worker threads that build the records of an initial load (default: one per core).
    // Takes effect at the next Load().
    void SetBuildThreads(int ACount) { FBuildThreads = ACount; }
    // Lines a worker takes at once (for tests: small blocks make many of them).
    void SetBuildBlockBytes(std::size_t ABytes) { FBuildBlockBytes = ABytes; }
    // Bytes a reader may queue before it waits for the drain (0: no limit).
    void SetMaxQueuedBytes(std::size_t ABytes) { FMaxQueuedBytes = ABytes; }
    // Where the readers post their wake-ups (default: the loader itself). That receiver
    // must hand them to the two handlers below and outlive the readers.
    void SetFormToWakeUp(QObject *AForm) { FFormToWakeUp = AForm; }
    // Insertion point of growth batches: the data index of the last record a growth
    // batch inserted, -1 when the next one goes to the top.
    qsizetype LastInsertedRecordIndex() const { return FLastInsertedRecordIndex; }

    // Wake-up handlers: WM_STRINGS_READY and WM_NEW_STRINGS_READY.
    void HandleStringsReadyMessage(const TXrStringsReadyEvent &AEvent);
    void HandleNewStringsReadyMessage();

signals:
    void Progress(qint64 ADone, qint64 ATotal);
    // Records [AFirst, AFirst + ACount) were appended by the initial load.
    void RecordsAppended(qsizetype AFirst, qsizetype ACount);
    // Records [AFirst, AFirst + ACount) of a growth batch were inserted (above older records).
    void RecordsInserted(qsizetype AFirst, qsizetype ACount);
    // The growth monitor has announced new lines, before they are taken.
    void NewStringsReady();
    // A drain of the initial load found the queue empty.
    void InitialDrained();
    // A drain of growth batches found the queue empty.
    void GrowthDrained();
    // The tail reader of the current file has finished.
    void ScanComplete();

protected:
    bool event(QEvent *AEvent) override;

private:
    void DrainInitial();
    // Builds what the failed tail reader left queued on the owner's thread; true when it
    // yielded with lines left.
    bool DrainInitialLines(const QElapsedTimer &ATimer);
    void DrainGrowth();
    void ScheduleContinuation(int AWhich);
    void HideProgressOnScanComplete(TXrReadStringsFromEndThread *AThread);
    bool SliceOver(const QElapsedTimer &ATimer, std::size_t ATaken) const;

    TXrAppLogStore &FStore;
    QString FFileName;
    QString FScanError;
    QPointer<TXrReadStringsFromEndThread> FLogParser;
    QPointer<TXrMonitorStringsOnEndThread> FLogMonitor;
    std::shared_ptr<TXrStringChannel> FParserChannel;
    std::shared_ptr<TXrAppLogBuilder> FBuilder;
    // The tail reader failed: what it queued is taken on the owner's thread.
    bool FReaderFailed = false;
    std::shared_ptr<TXrStringChannel> FMonitorChannel;
    bool HandleStringsReadyMessageInProgress = false;
    bool FGrowthDrainInProgress = false;
    bool FDrainsHeld = false;
    bool FInitialDrainWanted = false;
    bool FGrowthDrainWanted = false;
    qsizetype FLastInsertedRecordIndex = -1;
    QObject *FFormToWakeUp = nullptr;
    int FSliceMs = 0;
    int FBuildThreads = 0;
    std::size_t FBuildBlockBytes = 0;
    std::size_t FMaxQueuedBytes = 64u << 20;
};
