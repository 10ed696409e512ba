// Loading a log: choosing the view, starting and stopping the readers, taking their
// lines into the grid in time slices, progress, focus and the record count.

#include "DeRavIzirudMainFm.h"

#include "ExceptionFm.h"
#include "XrAppLogColumns.h"
#include "XrAppLogLoader.h"
#include "XrAppLogModel.h"
#include "XrFile.h"
#include "XrGridView.h"
#include "XrLogKind.h"
#include "XrReadReplStringsThread.h"
#include "XrReplLogLoader.h"
#include "XrReplLogModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>

TXrReadStringsFromEndThread *TDeRavIzirudMainForm::LogParser() const
{
    return FLoader->LogParser();
}

TXrMonitorStringsOnEndThread *TDeRavIzirudMainForm::LogMonitor() const
{
    return FLoader->LogMonitor();
}

TXrReadReplStringsThread *TDeRavIzirudMainForm::ReplLogParser() const
{
    return FReplLoader->ReplLogParser();
}

qsizetype TDeRavIzirudMainForm::LastInsertedRecordIndex() const
{
    return FLoader->LastInsertedRecordIndex();
}

void TDeRavIzirudMainForm::LoadFile()
{
    const QString path = FileNameEdit->currentText();
    // A FIFO, a device, a folder or a link loop would hold up a reader or show an empty grid
    // without a word: refuse it, keep the log shown, and keep it out of the recent files.
    // A file that does not exist (yet) is watched until it appears.
    QString error;
    if (!path.isEmpty() && !TXrFile::CanReadOrMissing(path, &error)) {
        StatusBarMessage->setText(QStringLiteral("Не удалось открыть файл: %1").arg(error));
        return;
    }
    // Folder names count too: the kind is decided on the absolute path.
    const bool replLog = IsReplLog(QFileInfo(path).absoluteFilePath());
    Log->setCurrentWidget(replLog ? ReplLogTableView : LogTableView);
    CreateNewParserThreads(path, replLog);
    AddToRecentFiles(path);
}

void TDeRavIzirudMainForm::CreateNewParserThreads(const QString &APath, bool AReplLog)
{
    // That file is loading already.
    if (LogParser() && LogParser()->FileName() == APath)
        return;
    if (FReplLoader->IsLoading() && FReplLoader->FileName() == APath)
        return;

    FreeParser();
    FreeMonitor();
    FreeReplParser();
    FAppLogModel->Clear();
    FReplLogModel->Clear();
    // Nothing of the previous file stays in the panes.
    ClearDetailPanes();
    FShowAppendedTimer.stop();
    StatusBarPanel0->setText(QString());
    StatusBarMessage->clear();
    ProgressBar->setValue(0);
    FFollowNewest = false;

    if (!AReplLog) {
        // Starts the tail reader and the growth monitor; a new file's growth batches
        // start at the top again.
        FLoader->Load(APath, true);
        return;
    }
    // Records from here on come from the initial read: no balloons.
    FNeedShowBalloon = false;
    FReplLoader->Load(APath);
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
    FReplLoader->FreeParser();
}

void TDeRavIzirudMainForm::HandleNewStringsReadyMessage()
{
    // A user on the newest record (or on none) follows the new records.
    FFollowNewest = qsizetype(FocusedDataIndex()) <= 0;
}

void TDeRavIzirudMainForm::ShowProgress(qint64 ADone, qint64 ATotal)
{
    // A wake-up that arrives when no reader is loading comes from a reader forgotten
    // earlier (its last one may come after the current file has loaded): it is no
    // progress of the file shown, and a bar shown for it would never be hidden again.
    if (!LogParser() && !FReplLoader->IsLoading())
        return;
    ProgressBar->setVisible(true);
    const qint64 maximum = ProgressBar->maximum();
    ProgressBar->setValue(ATotal > 0 ? int(std::clamp<qint64>(ADone, 0, ATotal) * maximum / ATotal) : 0);
}

void TDeRavIzirudMainForm::HideProgressOnScanComplete(QObject *ASender)
{
    if (ASender == FLoader.get()) {
        // The loader reports only the end of the reader it still has registered.
        ProgressBar->hide();
        if (!FLoader->ScanError().isEmpty()) {
            ShowAppendedRecords();
            StatusBarMessage->setText(
                QStringLiteral("Файл изменился во время чтения, показаны не все записи: %1").arg(FLoader->ScanError()));
        }
    } else if (ASender == FReplLoader.get()) {
        ProgressBar->hide();
        if (!FReplLoader->ScanError().isEmpty())
            StatusBarMessage->setText(
                QStringLiteral("Не удалось дочитать файл, показаны не все записи: %1").arg(FReplLoader->ScanError()));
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
    if (FNeedShowBalloon && !IsApplicationVisible()) {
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
    QStringList recent = RecentFiles();
    AddRecentPath(recent, APath, MaxRecentFiles);
    const QSignalBlocker blocker(FileNameEdit);
    FileNameEdit->clear();
    FileNameEdit->addItems(recent);
    FileNameEdit->setCurrentIndex(0);
    // The box keeps the path as it was given, which is the file loaded.
    FileNameEdit->setEditText(APath);
}

// Replication logs ---------------------------------------------------------------------

void TDeRavIzirudMainForm::ReplRecordsTaken()
{
    UpdateRecordCountInfo();
    // The first row shown, whatever the filter and sort.
    if (!ReplLogTableView->currentIndex().isValid() && FReplLogModel->rowCount() > 0)
        ReplLogTableView->selectionModel()->setCurrentIndex(
            FReplLogModel->index(0, rpRecord), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
