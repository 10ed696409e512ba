#include "XrReadReplStringsThread.h"

#include "XrReaderEvents.h"

TXrReadReplStringsThread::TXrReadReplStringsThread(QObject *AParent)
    : TXrReaderThread(AParent), FChannel(std::make_shared<TXrReplRecordChannel>())
{
}

TXrReadReplStringsThread::~TXrReadReplStringsThread()
{
    // The thread uses FReader; stop it before the members go.
    StopAndWait();
    // Records not yet taken stay with the channel: a consumer that still holds it takes them
    // (the reader ends as soon as it has read the file, often well before the last drain);
    // one that let it go has dropped them with it.
}

void TXrReadReplStringsThread::Execute()
{
    // Windows refuses the open while another process has the log open, and keeps others out
    // while it is read; elsewhere the file is simply opened for reading.
    FReader = std::make_unique<TXrFileLineReader>(FileName(), TXrFile::Share::Exclusive);
    try {
        while (!FReader->EndOfStream() && !Terminated()) {
            TXrReplRecord record = TXrReplLogParser::GetNewRecord(*FReader);
            TXrReplQueueAccess queue(*FChannel);
            queue->push_back(std::move(record));
            if (queue->size() > WakeUpThreshold)
                PostStringsReadyMessage(false);
        }
    } catch (...) {
        // A read error ends the reader, but what it has queued still reaches the window.
        try {
            PostStringsReadyMessage(true);
        } catch (...) {
        }
        throw;
    }
    PostStringsReadyMessage(true);
}

void TXrReadReplStringsThread::PostStringsReadyMessage(bool AFinal)
{
    PostWakeUp(WM_REPL_STRINGS_READY, FReader->Position(), FReader->Size(), AFinal, {});
}
