#pragma once

#include "XrReaderThread.h"
#include "XrReplLogParser.h"
#include "XrStringChannel.h"

#include <cstdint>
#include <deque>
#include <memory>

using TXrReplRecordQueue = std::deque<TXrReplRecord>;
// What the replication reader shares with its consumer: its record queue and the lock that
// guards it, taken under TXrQueueAccess.
using TXrReplRecordChannel = TXrChannel<TXrReplRecordQueue>;
using TXrReplQueueAccess = TXrQueueAccess<TXrReplRecordQueue>;

// Reads a replication log once from its first line to its end, queues one record per
// event and wakes the window with WM_REPL_STRINGS_READY (a TXrStringsReadyEvent whose
// WParam is the reader's byte position and LParam the file size): after every record
// that leaves more than WakeUpThreshold records queued, and once at the end. It never
// waits for the window. Terminate() stops it after the event it is parsing.
//
// Use: set FileName and FormToWakeUp, keep Channel(), start(); on each wake-up take the
// records under TXrReplQueueAccess. A file that cannot be opened ends the thread with
// ErrorText set, no record and no wake-up.
class TXrReadReplStringsThread : public TXrReaderThread
{
    Q_OBJECT
public:
    static constexpr std::size_t WakeUpThreshold = 100;

    explicit TXrReadReplStringsThread(QObject *AParent = nullptr);
    ~TXrReadReplStringsThread() override;

    std::shared_ptr<TXrReplRecordChannel> Channel() const { return FChannel; }

protected:
    void Execute() override;
    // Posts WM_REPL_STRINGS_READY; AFinal marks the wake-up after the last record.
    virtual void PostStringsReadyMessage(bool AFinal);

private:
    std::shared_ptr<TXrReplRecordChannel> FChannel;
    std::unique_ptr<TXrFileLineReader> FReader;
};
