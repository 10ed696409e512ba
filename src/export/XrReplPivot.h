#pragma once

#include "XrXlsxExport.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class TXrXmlPart;
class TXrZipWriter;

// The pivot table of a replication workbook, its cache and its chart, written as the parts
// of the workbook. The data sheet holds the 12 replication columns from A to L; the pivot
// reads rows 1 to n + 1 of it.
//
// Layout: page field "Тип приёма" (several items may be chosen, "(blank)" hidden when it
// exists); row fields "Запись", "Действие", "КОНФЛИКТ", "Объект" in that order; the sums
// of "Время" and "Записей принято" side by side (the data pseudo-field on columns).
// The cache carries the records, so the table shows as it is, and asks to be refreshed
// when the workbook is opened.
class TXrReplPivot final
{
public:
    // Cache field (0-based data sheet column) of each role.
    static constexpr int RecordField = 0;   // "Запись"
    static constexpr int ActionField = 2;   // "Действие"
    static constexpr int ObjectField = 4;   // "Объект"
    static constexpr int DurationField = 6; // "Время"
    static constexpr int CountField = 7;    // "Записей принято"
    static constexpr int ErrorField = 10;   // "КОНФЛИКТ"
    static constexpr int BulkField = 11;    // "Тип приёма"
    static constexpr int FieldCount = 12;
    static constexpr std::array<int, 4> RowFields = {RecordField, ActionField, ErrorField, ObjectField};

    static const QString TableName;     // "СводнаяТаблица1"
    static const QString DurationCaption; // "Сумма по полю Время"
    static const QString CountCaption;    // "Сумма по полю Записей принято"

    // Chart size: Excel's default chart (480 × 288 px) scaled by 2.8 and 2.7, in EMU.
    static constexpr std::int64_t EmuPerPixel = 9525;
    // The pivot sheet's default column width, in characters as the file states it.
    static constexpr double DefaultColumnWidth = 8.7109375;
    // A column's width on screen: the stored width in characters of the widest digit
    // (ADigitPixels) plus padding, rounded as spreadsheet programs do.
    static constexpr std::int64_t ColumnWidthPixels(double AWidth, int ADigitPixels)
    {
        return std::int64_t((256 * AWidth + std::int64_t(128 / ADigitPixels)) / 256 * ADigitPixels);
    }
    static constexpr std::int64_t ChartWidthEmu = 480 * 28 * EmuPerPixel / 10;  // 12 801 600
    static constexpr std::int64_t ChartHeightEmu = 288 * 27 * EmuPerPixel / 10; //  7 406 640

    explicit TXrReplPivot(std::vector<TXrExportColumn> AColumns);

    // Takes in one data row; called for the rows the pivot covers, in sheet order.
    void Observe(const std::vector<TXrCell> &ACells);
    qsizetype RecordCount() const { return FRecordCount; }

    // Writes pivotCacheRecords for rows [0, RecordCount()) of ARows; AStep is called after
    // each record (it may throw to cancel).
    void WriteCacheRecords(TXrZipWriter &AZip, const IXrExportRows &ARows, const std::function<void()> &AStep) const;
    QByteArray CacheDefinition(const QString &ASourceSheet) const;
    QByteArray PivotTable(int ACacheId) const;
    QByteArray PivotSheet() const;
    QByteArray Drawing() const;
    QByteArray Chart(const QString &AWorkbookFileName) const;

    // Rows of the pivot sheet the table body takes in outline form: the first one and the
    // last one (the grand total), 1-based.
    int FirstBodyRow() const { return 5; }
    int LastBodyRow() const;

private:
    struct TField {
        // Fields whose values are listed in the cache (row and page fields).
        bool Listed = false;
        QHash<QString, int> Index;
        std::vector<std::optional<QString>> Items; // nullopt: the blank item
        int BlankIndex = -1;
        bool HasString = false;
        bool HasNumber = false;
        bool AllInteger = true;
        bool HasDate = false;
        bool HasBlank = false;
        bool LongText = false;
        double MinValue = 0;
        double MaxValue = 0;
        QString MinDate;
        QString MaxDate;
    };

    int ItemIndex(TField &AField, const TXrCell &ACell);
    void SharedItems(TXrXmlPart &AOut, const TField &AField) const;
    void PivotFieldItems(TXrXmlPart &AOut, const TField &AField, bool AHideBlank) const;

    std::vector<TXrExportColumn> FColumns;
    std::array<TField, FieldCount> FFields;
    qsizetype FRecordCount = 0;
    // Row-label paths of the records the page filter shows (a kind of reception given),
    // one set per depth: how many rows the table takes.
    std::array<std::set<std::array<int, 4>>, 4> FPaths;
};
