// Export figures: the time to write a log's rows as an .xlsx workbook, next to the time to
// write the same rows as CSV in the same run.
//   bench_export FILE [OUT_DIR]
// FILE is read as the viewer reads it (replication log by its name, else application log).

#include "XrAppLogLoader.h"
#include "XrAppLogStore.h"
#include "XrExportRows.h"
#include "XrLogKind.h"
#include "XrReplLogLoader.h"
#include "XrReaderThread.h"
#include "XrXlsxExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <iterator>

namespace {

// CSV as a spreadsheet reads it: UTF-8, comma, fields quoted when needed, CR LF.
bool WriteCsv(const QString &APath, const IXrExportRows &ARows)
{
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray out;
    auto field = [&](const QString &AText) {
        // A field is wrapped in quotes only if it holds a comma, a quote, CR or LF, and each quote
        // inside is doubled. For example, a"b becomes "a""b", while plain text goes out as its
        // UTF-8 bytes.
        const bool quote = AText.contains(u',') || AText.contains(u'"') || AText.contains(u'\n') || AText.contains(u'\r');
        if (!quote) {
            out += AText.toUtf8();
            return;
        }
        out += '"';
        out += QString(AText).replace(u"\""_qs, u"\"\""_qs).toUtf8();
        out += '"';
    };
    // The header row is the column captions, quoted by the same rule as the data.
    const std::vector<TXrExportColumn> columns = ARows.Columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c)
            out += ',';
        field(columns[c].Caption);
    }
    out += "\r\n";
    // The cells vector is sized once to the column count and reused by ReadRow for every row.
    std::vector<TXrCell> cells(columns.size());
    for (qsizetype r = 0; r < ARows.RowCount(); ++r) {
        ARows.ReadRow(r, cells);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c)
                out += ',';
            const TXrCell &cell = cells[c];
            switch (cell.Kind) {
            // An empty cell writes nothing, so only the separating comma marks it.
            case TXrCell::TKind::Empty: break;
            case TXrCell::TKind::Text: field(cell.Text); break;
            case TXrCell::TKind::Number:
            // Bool shares the Number branch and is written from its Number. Seventeen significant
            // digits are enough to round-trip any double.
            case TXrCell::TKind::Bool: out += QByteArray::number(cell.Number, 'g', 17); break;
            case TXrCell::TKind::Date: out += cell.Date.toString(u"yyyy-MM-dd").toLatin1(); break;
            case TXrCell::TKind::Time: out += cell.Time.toString(u"HH:mm:ss").toLatin1(); break;
            }
        }
        out += "\r\n";
        // Once the buffer passes 1 MiB it is written and cleared, which keeps memory bounded for
        // large logs. A short write aborts with false.
        if (out.size() > (1 << 20)) {
            if (file.write(out) != out.size())
                return false;
            out.clear();
        }
    }
    // The remainder is written, then flushed, and both must succeed for a true result.
    return file.write(out) == out.size() && file.flush();
}

double Seconds(const QElapsedTimer &ATimer) { return ATimer.nsecsElapsed() / 1e9; }

void Measure(const IXrExportRows &ARows, bool ARepl, const QString &AOutDir, const QString &AName)
{
    const QString xlsx = QDir(AOutDir).filePath(AName + u".xlsx"_qs);
    const QString csv = QDir(AOutDir).filePath(AName + u".csv"_qs);

    QElapsedTimer timer;
    timer.start();
    // Only the xlsx export falls inside this timing. Replication rows go through ExportReplToXlsx,
    // other rows through ExportToXlsx.
    const TXrExportResult result = ARepl ? ExportReplToXlsx(xlsx, ARows) : ExportToXlsx(xlsx, ARows);
    const double xlsxSeconds = Seconds(timer);
    // A failed xlsx export returns before any CSV is written, leaving only the error on stderr.
    if (!result.Written()) {
        std::fprintf(stderr, "export failed: %s\n", qUtf8Printable(result.Error));
        return;
    }
    timer.restart();
    const bool csvOk = WriteCsv(csv, ARows);
    const double csvSeconds = Seconds(timer);

    std::printf("rows                    %lld (%d data sheet%s%s)\n", static_cast<long long>(result.RowCount),
                result.DataSheetCount, result.DataSheetCount == 1 ? "" : "s", ARepl ? ", pivot table and chart" : "");
    std::printf("xlsx export             %.2f s  %.1f MiB\n", xlsxSeconds, QFileInfo(xlsx).size() / 1048576.0);
    std::printf("csv of the same rows    %.2f s  %.1f MiB%s\n", csvSeconds, QFileInfo(csv).size() / 1048576.0,
                csvOk ? "" : "  (write failed)");
    // For example, 6.0 s for xlsx against 1.5 s for CSV prints 4.00 x.
    std::printf("xlsx / csv              %.2f x\n", xlsxSeconds / csvSeconds);
    // Both outputs are removed after the figures are printed, so repeated runs leave no files
    // behind.
    QFile::remove(xlsx);
    QFile::remove(csv);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_export FILE [OUT_DIR]\n");
        return 2;
    }
    const QString path = QFileInfo(args[1]).absoluteFilePath();
    // Without OUT_DIR the files are written next to the log itself.
    const QString outDir = args.size() > 2 ? args[2] : QFileInfo(path).absolutePath();
    QElapsedTimer timer;
    // The timer runs from here through loading, so the printed load time covers reading the file
    // and building the records.
    timer.start();

    if (IsReplLog(path)) {
        std::deque<TXrReplRecord> records;
        // Each delivered batch is moved into records, so the rows outlive the loader's own
        // batches.
        TXrReplLogLoader loader([&](std::deque<TXrReplRecord> &ARecords) {
            std::move(ARecords.begin(), ARecords.end(), std::back_inserter(records));
        });
        QObject::connect(&loader, &TXrReplLogLoader::ScanComplete, [] { QCoreApplication::quit(); });
        loader.Load(path);
        QCoreApplication::exec();
        // The loader is stopped and the reader threads are ended before the export, so the timings
        // below run without them.
        loader.Stop();
        TXrReaderThread::TerminateAndWaitAll();
        std::printf("load                    %.2f s\n", Seconds(timer));
        Measure(TXrReplExportRows(records), true, outDir, u"bench-export-repl"_qs);
        return 0;
    }

    TXrAppLogStore store;
    TXrAppLogLoader loader(store);
    QObject::connect(&loader, &TXrAppLogLoader::ScanComplete, [] { QCoreApplication::quit(); });
    loader.Load(path, false);
    QCoreApplication::exec();
    loader.Stop();
    TXrReaderThread::TerminateAndWaitAll();
    std::printf("load                    %.2f s\n", Seconds(timer));
    Measure(TXrAppLogExportRows(store, DefaultAppLogExportColumns()), false, outDir, u"bench-export-app"_qs);
    return 0;
}
