// "Экспорт в Excel": the active grid goes to a workbook (with the pivot table and chart for a
// replication log), written on a worker thread with progress and cancel, then opened.

#include "DeRavIzirudMainFm.h"

#include "XrAppLogModel.h"
#include "XrExportRows.h"
#include "XrGridView.h"
#include "XrReplLogModel.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStatusBar>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {
const QString ExportCaption = QStringLiteral("Экспорт в Excel");
const QString WorkbookFilter = QStringLiteral("Книга Excel (*.xlsx)");
} // namespace

QString TDeRavIzirudMainForm::CompleteExportFileName(const QString &AChosen)
{
    if (AChosen.isEmpty())
        return AChosen;
    // A name typed without extension gets the workbook's one.
    return QFileInfo(AChosen).suffix().isEmpty() ? AChosen + QStringLiteral(".xlsx") : AChosen;
}

void TDeRavIzirudMainForm::ExportToExcelActionAccept()
{
    QFileDialog dialog(this, ExportCaption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(WorkbookFilter);
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    dialog.setSizeGripEnabled(true);
    const QString current = FileNameEdit->currentText();
    if (!current.isEmpty())
        dialog.setDirectory(QFileInfo(current).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = CompleteExportFileName(dialog.selectedFiles().constFirst());
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        QMessageBox::critical(this, ExportCaption,
                              QStringLiteral("Папка «%1» не существует.").arg(QFileInfo(path).absolutePath()));
        return;
    }
    const TXrExportResult result = ExportActiveView(path);
    if (result.Status == TXrExportResult::TStatus::Failed) {
        QMessageBox::critical(this, ExportCaption, result.Error);
        return;
    }
    if (!result.Written())
        return; // cancelled: nothing was written
    if (!result.Notes.isEmpty())
        StatusBar->showMessage(result.Notes.join(QStringLiteral(" ")), 15000);
    OpenWorkbook(path);
}

bool TDeRavIzirudMainForm::OpenWorkbook(const QString &APath)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(APath).absoluteFilePath()));
}

TXrExportResult TDeRavIzirudMainForm::ExportActiveView(const QString &APath)
{
    const bool replication = ActiveView() == ReplLogTableView;
    std::unique_ptr<IXrExportRows> rows;
    std::shared_ptr<const std::deque<TXrReplRecord>> replRecords;
    if (replication) {
        // A copy of the records (their texts are shared, not copied): replication records
        // keep arriving while the workbook is written.
        auto copy = std::make_shared<std::deque<TXrReplRecord>>();
        for (qsizetype i = 0; i < FReplLogModel->RecordCount(); ++i)
            copy->push_back(FReplLogModel->Record(TXrDataIndex(i)));
        replRecords = copy;
        rows = std::make_unique<TXrReplExportRows>(*replRecords);
    } else {
        // The visible columns in the order the user sees them, with their captions and widths.
        const QHeaderView *header = LogTableView->horizontalHeader();
        std::vector<TXrAppLogExportColumn> columns;
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (header->isSectionHidden(logical))
                continue;
            columns.push_back({logical, FAppLogModel->headerData(logical, Qt::Horizontal).toString(),
                               header->sectionSize(logical)});
        }
        // The rows the grid displays, in its order (sorted, or the data order), none when the
        // filter lets none through. The rows read a snapshot of the store taken together with
        // that order: while the workbook is written, records keep arriving, cells are edited,
        // and another file may be loaded into the store.
        std::vector<qsizetype> order;
        order.reserve(std::size_t(FAppLogModel->DisplayedCount()));
        for (qsizetype row = 0; row < FAppLogModel->DisplayedCount(); ++row)
            order.push_back(qsizetype(FAppLogModel->DataIndex(TXrViewRow(row))));
        rows = std::make_unique<TXrAppLogExportRows>(FAppLogStore, std::move(columns), std::move(order));
    }

    QProgressDialog progress(QStringLiteral("Запись книги «%1»…").arg(QFileInfo(APath).fileName()),
                             QStringLiteral("Отмена"), 0, 1000, this);
    progress.setWindowTitle(ExportCaption);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setAutoClose(false);
    progress.setAutoReset(false);

    std::atomic<bool> cancel{false};
    TXrExportControl control;
    control.Cancel = &cancel;
    QPointer<QProgressDialog> dialog(&progress);
    control.Progress = [dialog](qint64 ADone, qint64 ATotal) {
        const int value = ATotal > 0 ? int(ADone * 1000 / ATotal) : 0;
        QMetaObject::invokeMethod(
            qApp, [dialog, value] { if (dialog) dialog->setValue(value); }, Qt::QueuedConnection);
    };
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });

    TXrExportResult result;
    QEventLoop loop;
    QThread *worker = QThread::create([&] {
        result = replication ? ExportReplToXlsx(APath, *rows, control) : ExportToXlsx(APath, *rows, control);
    });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    progress.close();
    return result;
}
