#include "XrCliExport.h"

#include "XrAppLogLoader.h"
#include "XrAppLogStore.h"
#include "XrExportRows.h"
#include "XrLogKind.h"
#include "XrReadReplStringsThread.h"
#include "XrReaderThread.h"
#include "XrXlsxExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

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
    // The reader never waits for its receiver: read the whole file, then take every record.
    QObject receiver;
    TXrReadReplStringsThread reader;
    reader.SetFileName(ALogPath);
    reader.SetFormToWakeUp(&receiver);
    reader.start();
    reader.wait();
    QCoreApplication::removePostedEvents(&receiver);
    if (!reader.ErrorText().isEmpty()) {
        std::fprintf(stderr, "deravizirud-cli: %s\n", qUtf8Printable(reader.ErrorText()));
        return 1;
    }
    TXrReplQueueAccess queue(*reader.Channel());
    const TXrReplExportRows rows(*queue);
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
