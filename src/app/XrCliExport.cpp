/*
 * Runs the export command headless: the log is first loaded to the end, then its records are
 * written to an .xlsx workbook and the result becomes an exit status. RunExport picks the
 * replication or the application branch with IsReplLog on the absolute path. Each branch runs the
 * event loop until the loader's ScanComplete quits it, stops the loader and waits for every reader
 * thread. Only after that does it build export rows from the collected records. Report turns the
 * export result into 0 or 1.
 */
#include "XrCliExport.h"

#include "XrAppLogLoader.h"
#include "XrAppLogStore.h"
#include "XrExportRows.h"
#include "XrLogKind.h"
#include "XrReplLogLoader.h"
#include "XrReaderThread.h"
#include "XrXlsxExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <iterator>

namespace {

// A result that was not written gives one stderr line and status 1: "cancelled" when cancelled,
// otherwise its error text. Notes of a written export are printed too, but they leave the status
// at 0.
int Report(const TXrExportResult &AResult)
{
    if (!AResult.Written()) {
        std::fprintf(stderr, "deravizirud-cli: %s\n",
                     qUtf8Printable(AResult.Status == TXrExportResult::TStatus::Cancelled ? QStringLiteral("cancelled")
                                                                                          : AResult.Error));
        return 1;
    }
    for (const QString &note : AResult.Notes)
        std::fprintf(stderr, "deravizirud-cli: %s\n", qUtf8Printable(note));
    return 0;
}

// The store is filled by the loader's own threads; the rows are built with the default columns
// only after those threads have ended.
int ExportAppLog(const QString &ALogPath, const QString &AWorkbookPath)
{
    TXrAppLogStore store;
    TXrAppLogLoader loader(store);
    QObject::connect(&loader, &TXrAppLogLoader::ScanComplete, [] { QCoreApplication::quit(); });
    loader.Load(ALogPath, false);
    QCoreApplication::exec();
    loader.Stop();
    TXrReaderThread::TerminateAndWaitAll();
    const TXrAppLogExportRows rows(store, DefaultAppLogExportColumns());
    return Report(ExportToXlsx(AWorkbookPath, rows));
}

int ExportReplLog(const QString &ALogPath, const QString &AWorkbookPath)
{
    std::deque<TXrReplRecord> records;
    // Each batch the loader hands over is moved onto the end of records, so the workbook keeps the
    // order in which batches arrived.
    TXrReplLogLoader loader([&](std::deque<TXrReplRecord> &ARecords) {
        std::move(ARecords.begin(), ARecords.end(), std::back_inserter(records));
    });
    QObject::connect(&loader, &TXrReplLogLoader::ScanComplete, [] { QCoreApplication::quit(); });
    loader.Load(ALogPath);
    QCoreApplication::exec();
    loader.Stop();
    TXrReaderThread::TerminateAndWaitAll();
    // A replication scan error stops here, before ExportReplToXlsx, so no workbook is written.
    if (!loader.ScanError().isEmpty()) {
        std::fprintf(stderr, "deravizirud-cli: %s\n", qUtf8Printable(loader.ScanError()));
        return 1;
    }
    const TXrReplExportRows rows(records);
    return Report(ExportReplToXlsx(AWorkbookPath, rows));
}

} // namespace

int RunExport(const QString &ALogPath, const QString &AWorkbookPath)
{
    const QString path = QFileInfo(ALogPath).absoluteFilePath();
    if (IsReplLog(path))
        return ExportReplLog(path, AWorkbookPath);
    return ExportAppLog(path, AWorkbookPath);
}
