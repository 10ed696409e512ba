#pragma once

#include "XrReadReplStringsThread.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class TXrStringsReadyEvent;

// Loads a replication log: starts the replication reader, takes its records on the owner's
// thread in time slices and hands each slice, in file order, to the sink it was made with.
// The reader's wake-ups come to the loader itself; a drain that yields to the event loop
// goes on from a continuation the loader posts to itself.
class TXrReplLogLoader final : public QObject
{
    Q_OBJECT
public:
    // Receives the records of one drain slice, oldest first; it may move them out.
    using TRecordSink = std::function<void(std::deque<TXrReplRecord> &ARecords)>;

    explicit TXrReplLogLoader(TRecordSink ASink, QObject *AParent = nullptr);
    ~TXrReplLogLoader() override;

    // Forgets the current reader and starts reading APath.
    void Load(const QString &APath);
    // Forgets the reader and asks it to stop; does not wait. Records it queued are dropped.
    void FreeParser();
    void Stop() { FreeParser(); }

    QString FileName() const { return FFileName; }
    // True while the reader of the current file is running or its records are still queued.
    bool IsLoading() const { return FChannel != nullptr && !FScanCompleted; }
    TXrReadReplStringsThread *ReplLogParser() const { return FReplLogParser; }
    // Why the reader stopped before the end of the file, empty when it read it all. Valid from
    // ScanComplete on.
    QString ScanError() const { return FScanError; }

    // While held, no drain takes anything; releasing goes on with the drains wanted meanwhile.
    void HoldDrains(bool AHold);
    bool DrainsHeld() const { return FDrainsHeld; }
    // Longest time one drain may take before it yields to the event loop (0: no limit).
    void SetSliceMs(int AMs) { FSliceMs = AMs; }

    // The wake-up handler (WM_REPL_STRINGS_READY): shows the progress, takes the records.
    void HandleReplStringsReadyMessage(const TXrStringsReadyEvent &AEvent);

signals:
    void Progress(qint64 ADone, qint64 ATotal);
    // A drain handed ACount records to the sink.
    void RecordsTaken(qsizetype ACount);
    // A drain found the queue empty.
    void Drained();
    // The reader has finished and every record it queued has gone to the sink.
    void ScanComplete();

protected:
    bool event(QEvent *AEvent) override;

private:
    void DrainReplRecords();
    void ReaderFinished(TXrReadReplStringsThread *AThread);

    TRecordSink FSink;
    QString FFileName;
    QString FScanError;
    QPointer<TXrReadReplStringsThread> FReplLogParser;
    std::shared_ptr<TXrReplRecordChannel> FChannel;
    bool HandleStringsReadyMessageInProgress = false;
    bool FReaderFinished = false;
    bool FScanCompleted = false;
    bool FDrainsHeld = false;
    bool FDrainWanted = false;
    int FSliceMs = 0;
};
