// Loading a log: choosing the view, starting and stopping the readers, taking their
// lines into the grid in time slices, progress, focus and the record count.

#include "DeRavIzirudMainFm.h"

#include "ExceptionFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogLoader.h"
#include "XrAppLogModel.h"
#include "XrGridView.h"
#include "XrLogKind.h"
#include "XrReadReplStringsThread.h"
#include "XrReaderEvents.h"
#include "XrReplLogModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>

const QEvent::Type TDeRavIzirudMainForm::ContinueReplDrainEvent = QEvent::Type(QEvent::User + 51);

TXrReadStringsFromEndThread *TDeRavIzirudMainForm::LogParser() const
{
    return FLoader->LogParser();
}

TXrMonitorStringsOnEndThread *TDeRavIzirudMainForm::LogMonitor() const
{
    return FLoader->LogMonitor();
}

qsizetype TDeRavIzirudMainForm::LastInsertedRecordIndex() const
{
    return FLoader->LastInsertedRecordIndex();
}

void TDeRavIzirudMainForm::LoadFile()
{
    const QString path = FileNameEdit->currentText();
    const bool replLog = IsReplLog(path);
    Log->setCurrentWidget(replLog ? ReplLogTableView : LogTableView);
    CreateNewParserThreads(path, replLog);
    AddToRecentFiles(path);
}

void TDeRavIzirudMainForm::CreateNewParserThreads(const QString &APath, bool AReplLog)
{
    // That file is loading already.
    if (LogParser() && LogParser()->FileName() == APath)
        return;
    if (FReplLogParser && FReplLogParser->FileName() == APath)
        return;

    FreeParser();
    FreeMonitor();
    FreeReplParser();
    FAppLogModel->Clear();
    FReplLogModel->Clear();
    OriginalRecordMemo->clear();
    StackListBox->clear();
    FShowAppendedTimer.stop();
    StatusBarPanel0->setText(QString());
    ProgressBar->setValue(0);
    FFollowNewest = false;

    if (!AReplLog) {
        // Starts the tail reader and the growth monitor; a new file's growth batches
        // start at the top again.
        FLoader->Load(APath, true);
        return;
    }
    auto *reader = new TXrReadReplStringsThread;
    reader->SetFileName(APath);
    reader->SetFormToWakeUp(this);
    connect(reader, &QThread::finished, this, Guarded(this, [this, reader] { HideProgressOnScanComplete(reader); }));
    reader->SetFreeOnTerminate(true);
    FReplLogParser = reader;
    FReplChannel = reader->Channel();
    reader->start(QThread::LowPriority);
}

void TDeRavIzirudMainForm::FreeParser()
{
    FLoader->FreeParser();
}

void TDeRavIzirudMainForm::FreeMonitor()
{
    FLoader->FreeMonitor();
}

void TDeRavIzirudMainForm::FreeReplParser()
{
    TXrReadReplStringsThread *reader = FReplLogParser;
    FReplLogParser = nullptr;
    // A drain that yielded takes nothing more from a forgotten reader.
    FReplChannel.reset();
    if (reader)
        reader->Terminate();
}

void TDeRavIzirudMainForm::HandleStringsReadyMessage(const TXrStringsReadyEvent &AEvent)
{
    // Shows the progress, then takes what the tail reader has queued (in slices).
    FLoader->HandleStringsReadyMessage(AEvent);
}

void TDeRavIzirudMainForm::HandleNewStringsReadyMessage(const TXrStringsReadyEvent &)
{
    // A user on the newest record (or on none) follows the new records.
    FFollowNewest = qsizetype(FocusedDataIndex()) <= 0;
    FLoader->HandleNewStringsReadyMessage();
}

void TDeRavIzirudMainForm::ShowProgress(qint64 ADone, qint64 ATotal)
{
    // A wake-up that arrives when no reader is loading comes from a reader forgotten
    // earlier (its last one may come after the current file has loaded): it is no
    // progress of the file shown, and a bar shown for it would never be hidden again.
    if (!LogParser() && !FReplLogParser)
        return;
    ProgressBar->setVisible(true);
    const qint64 maximum = ProgressBar->maximum();
    ProgressBar->setValue(ATotal > 0 ? int(std::clamp<qint64>(ADone, 0, ATotal) * maximum / ATotal) : 0);
}

void TDeRavIzirudMainForm::HideProgressOnScanComplete(QObject *ASender)
{
    if (ASender == FLoader) {
        // The loader reports only the end of the reader it still has registered.
        ProgressBar->hide();
    } else if (ASender && ASender == FReplLogParser) {
        ProgressBar->hide();
        FReplLogParser = nullptr;
    }
    // A reader forgotten earlier clears nothing.
}

void TDeRavIzirudMainForm::InitialRecordsAppended()
{
    // The first records show at once, later ones in runs; the end of a drain shows the rest.
    if (FAppLogModel->RecordCount() == 0 || FAppendedShown.elapsed() >= AppendedRowsIntervalMs)
        ShowAppendedRecords();
    else if (!FShowAppendedTimer.isActive())
        FShowAppendedTimer.start(AppendedRowsIntervalMs);
}

void TDeRavIzirudMainForm::ShowAppendedRecords()
{
    FShowAppendedTimer.stop();
    FAppendedShown.start();
    // Records the grid does not show yet are the store's last ones: growth records
    // go into the grid as soon as they are taken.
    const qsizetype shown = FAppLogModel->RecordCount();
    const qsizetype count = FAppLogStore.Count() - shown;
    if (count <= 0)
        return;
    FNeedShowBalloon = false;
    FAppLogModel->RecordsAppended(shown, count);
    FocusFirstRecordIfNone();
    UpdateRecordCountInfo();
}

void TDeRavIzirudMainForm::NewRecordsInserted(qsizetype AFirst, qsizetype ACount)
{
    // Balloons follow the records' origin rather than the last wake-up, so that an
    // initial-load slice between two growth slices raises none.
    FNeedShowBalloon = true;
    FAppLogModel->RecordsInserted(AFirst, ACount);
    if (FNeedShowBalloon && !FIsApplicationVisible) {
        for (qsizetype i = AFirst; i < AFirst + ACount; ++i) {
            const QString title = FAppLogStore.Text(i, ExceptionColumn);
            emit NewRecordBalloon(title.isNull() ? QStringLiteral("") : title, FAppLogStore.Text(i, MessageColumn));
        }
    }
    if (FFollowNewest)
        FocusDataIndex(TXrDataIndex(0));
    UpdateRecordCountInfo();
}

void TDeRavIzirudMainForm::FocusFirstRecordIfNone()
{
    if (!LogTableView->currentIndex().isValid() && FAppLogModel->RecordCount() > 0)
        FocusDataIndex(TXrDataIndex(0));
}

void TDeRavIzirudMainForm::FocusDataIndex(TXrDataIndex AIndex)
{
    const TXrViewRow row = FAppLogModel->ViewRow(AIndex);
    if (row == NoViewRow)
        return;
    const QHeaderView *header = LogTableView->horizontalHeader();
    int column = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical)) {
            column = logical;
            break;
        }
    }
    LogTableView->selectionModel()->setCurrentIndex(FAppLogModel->index(int(row), column),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TXrDataIndex TDeRavIzirudMainForm::FocusedDataIndex() const
{
    const TXrGridView *view = ActiveView();
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return NoDataIndex;
    const auto row = TXrViewRow(current.row());
    return view == LogTableView ? FAppLogModel->DataIndex(row) : FReplLogModel->DataIndex(row);
}

TXrGridView *TDeRavIzirudMainForm::ActiveView() const
{
    return Log->currentWidget() == ReplLogTableView ? ReplLogTableView : LogTableView;
}

void TDeRavIzirudMainForm::AddToRecentFiles(const QString &APath)
{
    if (APath.isEmpty())
        return;
    // A path already listed (letter case aside) moves to the top as it was listed; a new one
    // goes on top, and the oldest beyond the capacity drop out.
    QStringList recent;
    for (int i = 0; i < FileNameEdit->count(); ++i)
        recent << FileNameEdit->itemText(i);
    AddRecentPath(recent, APath, MaxRecentFiles);
    const QSignalBlocker blocker(FileNameEdit);
    FileNameEdit->clear();
    FileNameEdit->addItems(recent);
    FileNameEdit->setCurrentIndex(0);
    // The box keeps the path as it was given, which is the file loaded.
    FileNameEdit->setEditText(APath);
}

// Replication logs ---------------------------------------------------------------------

void TDeRavIzirudMainForm::HandleReplStringsReadyMessage(const TXrStringsReadyEvent &AEvent)
{
    ShowProgress(AEvent.WParam, AEvent.LParam);
    if (HandleStringsReadyMessageInProgress)
        return; // the drain under way takes these records too
    DrainReplRecords();
}

void TDeRavIzirudMainForm::DrainReplRecords()
{
    HandleStringsReadyMessageInProgress = false;
    // Records from here on come from the initial read: no balloons.
    FNeedShowBalloon = false;
    const std::shared_ptr<TXrReplRecordChannel> channel = FReplChannel;
    if (!channel)
        return;
    QElapsedTimer timer;
    timer.start();
    std::deque<TXrReplRecord> taken;
    bool more = false;
    {
        TXrReplQueueAccess queue(*channel);
        while (!queue->empty()) {
            taken.push_back(std::move(queue->front()));
            queue->pop_front();
            if ((taken.size() & 63) == 0 && timer.elapsed() >= DrainSliceMs) {
                more = !queue->empty();
                break;
            }
        }
    }
    FReplLogModel->Append(taken);
    UpdateRecordCountInfo();
    // The first row shown, whatever the filter and sort.
    if (!ReplLogTableView->currentIndex().isValid() && FReplLogModel->rowCount() > 0)
        ReplLogTableView->selectionModel()->setCurrentIndex(
            FReplLogModel->index(0, rpRecord), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (more && channel == FReplChannel) {
        HandleStringsReadyMessageInProgress = true;
        QCoreApplication::postEvent(this, new QEvent(ContinueReplDrainEvent), Qt::LowEventPriority);
    }
}
