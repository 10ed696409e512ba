#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// One cell of an exported row.
struct TXrCell {
    enum class TKind : std::uint8_t { Empty, Text, Number, Date, Time, Bool };

    TKind Kind = TKind::Empty;
    double Number = 0; // Number; Bool: 0 or 1
    QDate Date;
    QTime Time;
    QString Text;

    void Clear() { Kind = TKind::Empty; }
    // An empty text is an empty cell: the sheet leaves it out, as it does every value-less cell.
    void SetText(QString AText)
    {
        Kind = AText.isEmpty() ? TKind::Empty : TKind::Text;
        Text = std::move(AText);
    }
    void SetNumber(double AValue)
    {
        Kind = TKind::Number;
        Number = AValue;
    }
    // Invalid QVariant: empty; double/int types: number; bool; QDate; QTime; anything else
    // as its text. A date Excel cannot show (before 1 March 1900) is kept as text.
    void Set(const QVariant &AValue);
};

// A column of the exported sheet: its caption in row 1 and its width in pixels (0: the
// sheet's default width).
struct TXrExportColumn {
    QString Caption;
    int WidthPx = 0;
};

// The rows a workbook is written from. The exporter may read a row more than once (the
// pivot reads the rows again for its cache), from the exporting thread: the rows must not
// change while an export runs.
class IXrExportRows
{
public:
    virtual ~IXrExportRows() = default;
    virtual std::vector<TXrExportColumn> Columns() const = 0;
    virtual qsizetype RowCount() const = 0;
    // Fills ACells, sized to the columns, with the values of row ARow.
    virtual void ReadRow(qsizetype ARow, std::vector<TXrCell> &ACells) const = 0;
};

// How the caller watches and steers an export that runs on a worker thread.
struct TXrExportControl {
    // Called on the exporting thread now and then, and once at the end: units done out of
    // a total (rows written, plus rows of the pivot cache for a replication workbook).
    std::function<void(qint64 ADone, qint64 ATotal)> Progress;
    // Set from any thread to stop; the export then leaves no file behind.
    const std::atomic<bool> *Cancel = nullptr;
};

struct TXrExportResult {
    enum class TStatus { Written, Cancelled, Failed };
    TStatus Status = TStatus::Failed;
    QString Error;     // Failed: what went wrong, naming the file
    QStringList Notes; // things the user should know about a written workbook
    int DataSheetCount = 0;
    qsizetype RowCount = 0;

    bool Written() const { return Status == TStatus::Written; }
};

// Data rows one worksheet holds below its caption row.
inline constexpr qsizetype MaxRowsPerSheet = 1048576 - 1;

// The workbook's sheets: the data sheet is "Данные"; rows beyond one sheet's limit go on to
// "Данные (2)", "Данные (3)" ..., each with the caption row again. With a pivot, the sheet
// "Сводная" stands in front of them.
inline constexpr char16_t DataSheetName[] = u"Данные";
inline constexpr char16_t PivotSheetName[] = u"Сводная";

// Writes ARows to a new workbook at APath. The file appears only when the whole workbook is
// written: it is written to a temporary file in the same folder and renamed at the end,
// replacing a file of that name. A failure or a cancel leaves no file behind (an existing
// file of that name stays as it was).
TXrExportResult ExportToXlsx(const QString &APath, const IXrExportRows &ARows, const TXrExportControl &AControl = {});

// The same for the rows of a replication log (the 12 columns of the replication grid from
// "Запись" to "Тип приёма", in that order, from column A to L), with the pivot table of the
// replication records and its chart on the sheet in front of the data.
TXrExportResult ExportReplToXlsx(const QString &APath, const IXrExportRows &ARows, const TXrExportControl &AControl = {});
