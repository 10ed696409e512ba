// Deleting the log being viewed and going on watching its path. The readers must have let go
// of the file first, so the deletion waits for the growth monitor to end.

#include "DeRavIzirudMainFm.h"

#include "ExceptionFm.h"
#include "XrAppLogLoader.h"
#include "XrFile.h"
#include "XrReadStringsFromEndThread.h"
#include "XrReaderThread.h"
#include "XrSystemError.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>

void TDeRavIzirudMainForm::ReportError(std::exception_ptr AError)
{
    if (TTExceptionForm::HandlerInstalled()) {
        TTExceptionForm::ExceptionHandler(this, TXrErrorInfo::FromException(AError));
        return;
    }
    QString text;
    try {
        std::rethrow_exception(AError);
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    isVisible() ? this : nullptr);
    box.setObjectName(QStringLiteral("ErrorMessageBox"));
    box.exec();
}

void TDeRavIzirudMainForm::DeleteCurrentFileActionExecute()
{
    const QString path = FileNameEdit->currentText();
    if (path.isEmpty() || !TXrFile::Exists(path))
        return;
    // The reader that still holds the file: the growth monitor of an application log, or a
    // replication reader that has not finished. Its end is reported on this thread, after
    // it has closed the file.
    TXrReaderThread *holder = LogMonitor();
    if (!holder && ReplLogParser() && !ReplLogParser()->isFinished())
        holder = ReplLogParser();
    FreeParser();
    if (!holder) {
        // Nothing will let go of the file later: it goes at once.
        FreeMonitor();
        FreeReplParser();
        DeleteFileAndRestartOnTerminate(nullptr, path);
        return;
    }
    // Until the holder has ended, a second command would find no reader and delete at once.
    DeleteCurrentFileAction->setEnabled(false);
    const QPointer<QObject> sender(holder);
    const QString fileName = holder->FileName();
    connect(holder, &QThread::finished, this,
            Guarded(this, [this, sender, fileName] { DeleteFileAndRestartOnTerminate(sender, fileName); }));
    FreeMonitor();
    FreeReplParser();
}

void TDeRavIzirudMainForm::DeleteFileAndRestartOnTerminate(QObject *, const QString &AFileName)
{
    DeleteCurrentFileAction->setEnabled(true);
    try {
        XrDeleteFile(AFileName);
    } catch (const TXrOSError &) {
        // The readers stay stopped and the old records stay visible.
        ReportError(std::current_exception());
        return;
    }
    // Readers started since the command are stopped too.
    FreeParser();
    FreeMonitor();
    FreeReplParser();
    LoadFile();
}
