/*
 * Builds the pivot table, its cache, sheet, drawing and chart of a replication workbook as XML
 * parts. Observe is called once per data row first. For each cache field it collects either the
 * shared items (row and page fields) or the kinds and ranges of values (the others), plus the
 * distinct row-label prefixes that set the table's height. The writers then read that state:
 * WriteCacheRecords reads the same rows again and refers to items by index, and CacheDefinition,
 * PivotTable and Chart derive counts, ranges and references from it.
 */
#include "XrReplPivot.h"

#include "XrOoxml.h"
#include "XrXlsxText.h"
#include "XrZipWriter.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

QByteArray Num(qint64 AValue)
{
    return QByteArray::number(AValue);
}

// Numbers go through AppendNumber, the bulk writers' formatter, so cache values match the data
// sheet's.
QByteArray Number(double AValue)
{
    QByteArray out;
    AppendNumber(out, AValue);
    return out;
}

// The text a cell becomes as a shared item, and the key that finds that item again: numbers as
// AppendNumber writes them, booleans as TRUE or FALSE, dates as dd.MM.yyyy and times as HH:mm:ss.
// Empty cells give an empty string, but ItemIndex and WriteCacheRecords deal with them before
// calling this.
QString CellKey(const TXrCell &ACell)
{
    switch (ACell.Kind) {
    case TXrCell::TKind::Text: return CellText(ACell.Text);
    case TXrCell::TKind::Number: return QString::fromLatin1(Number(ACell.Number));
    case TXrCell::TKind::Bool: return ACell.Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TXrCell::TKind::Date: return ACell.Date.toString(u"dd.MM.yyyy");
    case TXrCell::TKind::Time: return ACell.Time.toString(u"HH:mm:ss");
    case TXrCell::TKind::Empty: break;
    }
    return {};
}

// A1-style reference on the pivot sheet, absolute.
QByteArray PivotRef(int AColumn, int ARow)
{
    return QByteArray("$") + ColumnName(AColumn) + "$" + QByteArray::number(ARow);
}

} // namespace

const QString TXrReplPivot::TableName = QStringLiteral("СводнаяТаблица1");
const QString TXrReplPivot::DurationCaption = QStringLiteral("Сумма по полю Время");
const QString TXrReplPivot::CountCaption = QStringLiteral("Сумма по полю Записей принято");

TXrReplPivot::TXrReplPivot(std::vector<TXrExportColumn> AColumns) : FColumns(std::move(AColumns))
{
    // Row fields and the page field are the listed ones: their values become shared items that
    // records refer to by index, while every other field is stored by value.
    for (int f : RowFields)
        FFields[std::size_t(f)].Listed = true;
    FFields[BulkField].Listed = true;
}

// Returns a cell's item index, adding the item the first time it is seen. Empty cells share one
// blank item whose index is kept in BlankIndex. Other cells are keyed by CellKey, so cells with
// the same text form become one item. Each non-blank item is stored as text, which is why
// HasString is set even for numbers; a key over 255 characters sets LongText.
int TXrReplPivot::ItemIndex(TField &AField, const TXrCell &ACell)
{
    if (ACell.Kind == TXrCell::TKind::Empty) {
        if (AField.BlankIndex < 0) {
            AField.BlankIndex = int(AField.Items.size());
            AField.Items.emplace_back(std::nullopt);
            AField.HasBlank = true;
        }
        return AField.BlankIndex;
    }
    const QString key = CellKey(ACell);
    const auto found = AField.Index.constFind(key);
    if (found != AField.Index.constEnd())
        return found.value();
    const int index = int(AField.Items.size());
    AField.Index.insert(key, index);
    AField.Items.emplace_back(key);
    AField.HasString = true;
    if (key.size() > 255)
        AField.LongText = true;
    return index;
}

void TXrReplPivot::Observe(const std::vector<TXrCell> &ACells)
{
    // Precondition: ACells holds at least FieldCount cells, in data-sheet column order.
    ++FRecordCount;
    // Holds the item index at each row level, in RowFields order (record, action, conflict,
    // object).
    std::array<int, 4> path{};
    for (int f = 0; f < FieldCount; ++f) {
        TField &field = FFields[std::size_t(f)];
        const TXrCell &cell = ACells[std::size_t(f)];
        if (field.Listed) {
            const int index = ItemIndex(field, cell);
            for (std::size_t level = 0; level < RowFields.size(); ++level)
                if (RowFields[level] == f)
                    path[level] = index;
            continue;
        }
        // Unlisted fields keep only what the cache definition states about them: which kinds of
        // value occur, and the least and greatest number or date. Booleans count as numbers, and
        // dates and times are compared as the text the cache stores.
        switch (cell.Kind) {
        case TXrCell::TKind::Empty: field.HasBlank = true; break;
        case TXrCell::TKind::Text:
            field.HasString = true;
            if (cell.Text.size() > 255)
                field.LongText = true;
            break;
        case TXrCell::TKind::Number:
        case TXrCell::TKind::Bool:
            if (!field.HasNumber || cell.Number < field.MinValue)
                field.MinValue = cell.Number;
            if (!field.HasNumber || cell.Number > field.MaxValue)
                field.MaxValue = cell.Number;
            field.HasNumber = true;
            // A single fractional value, such as 1.5, drops containsInteger for the whole field.
            if (cell.Number != std::floor(cell.Number))
                field.AllInteger = false;
            break;
        case TXrCell::TKind::Date:
        case TXrCell::TKind::Time: {
            const QString value = cell.Kind == TXrCell::TKind::Date ? CacheDate(cell.Date) : CacheTime(cell.Time);
            if (!field.HasDate || value < field.MinDate)
                field.MinDate = value;
            if (!field.HasDate || value > field.MaxDate)
                field.MaxDate = value;
            field.HasDate = true;
            break;
        }
        }
    }
    // The page filter hides records without a kind of reception.
    if (ACells[BulkField].Kind != TXrCell::TKind::Empty)
        for (std::size_t depth = 0; depth < 4; ++depth) {
            // Each distinct prefix of the path takes one body row in outline form. For path {3, 0,
            // 1, 7}, depth 0 adds {3, -1, -1, -1} and depth 1 adds {3, 0, -1, -1}, and so on. A
            // later record with the same record and action adds nothing at those two depths.
            std::array<int, 4> prefix{-1, -1, -1, -1};
            std::copy_n(path.begin(), depth + 1, prefix.begin());
            FPaths[depth].insert(prefix);
        }
}

// One body row per distinct prefix at each depth, plus the grand total, counted from FirstBodyRow.
// With 3, 5, 6 and 8 prefixes, rows = 23 and the last row is 4 + 23 = 27. The result is capped at
// 1048576.
int TXrReplPivot::LastBodyRow() const
{
    qsizetype rows = 1; // grand total
    for (const auto &paths : FPaths)
        rows += qsizetype(paths.size());
    return int(std::min<qsizetype>(FirstBodyRow() - 1 + rows, 1048576));
}

// ARows must give the rows Observe took in, in the same order, so each listed value finds the item
// index it got there.
void TXrReplPivot::WriteCacheRecords(TXrZipWriter &AZip, const IXrExportRows &ARows,
                                     const std::function<void()> &AStep) const
{
    QByteArray out = XrOoxml::XmlHeader;
    out += QByteArray("<pivotCacheRecords xmlns=\"") + XrOoxml::NsMain + "\" xmlns:r=\"" + XrOoxml::NsRel
        + "\" count=\"" + Num(FRecordCount) + "\">";
    std::vector<TXrCell> cells(FColumns.size());
    for (qsizetype row = 0; row < FRecordCount; ++row) {
        ARows.ReadRow(row, cells);
        out += "<r>";
        for (int f = 0; f < FieldCount; ++f) {
            const TField &field = FFields[std::size_t(f)];
            const TXrCell &cell = cells[std::size_t(f)];
            if (field.Listed) {
                // Listed fields are written as x, the index of their shared item. The others are
                // written inline by kind: m for empty, s for text, n for numbers and booleans, d
                // for dates and times.
                const int index = cell.Kind == TXrCell::TKind::Empty ? field.BlankIndex
                                                                      : field.Index.value(CellKey(cell), -1);
                out += "<x v=\"" + Num(index) + "\"/>";
                continue;
            }
            switch (cell.Kind) {
            case TXrCell::TKind::Empty: out += "<m/>"; break;
            case TXrCell::TKind::Text:
                out += "<s v=\"";
                AppendXmlText(out, CellText(cell.Text), true);
                out += "\"/>";
                break;
            case TXrCell::TKind::Number:
            case TXrCell::TKind::Bool: out += "<n v=\"" + Number(cell.Number) + "\"/>"; break;
            case TXrCell::TKind::Date: out += "<d v=\"" + CacheDate(cell.Date).toLatin1() + "\"/>"; break;
            case TXrCell::TKind::Time: out += "<d v=\"" + CacheTime(cell.Time).toLatin1() + "\"/>"; break;
            }
        }
        out += "</r>";
        // The buffer is handed to the zip writer whenever it passes 64 KiB, so memory stays
        // bounded however many records there are.
        if (out.size() > (1 << 16)) {
            AZip.Write(out);
            out.resize(0);
        }
        AStep();
    }
    out += "</pivotCacheRecords>";
    AZip.Write(out);
}

// Listed fields get a sharedItems element holding their items (s for text, m for the blank) and a
// count; the others get an empty element with attributes only. Because ItemIndex stores every
// listed value as text, a listed field never states numbers or dates. Example: an unlisted field
// with numbers and blanks has types = 1. It gets containsString=0, containsBlank=1, containsNumber
// and its range, but neither containsMixedTypes nor containsSemiMixedTypes.
void TXrReplPivot::SharedItems(TXrXmlPart &AOut, const TField &AField) const
{
    TXrXmlPart &x = AOut;
    const bool onlyDates = AField.HasDate && !AField.HasString && !AField.HasNumber;
    const int types = int(AField.HasString) + int(AField.HasNumber) + int(AField.HasDate);
    if (AField.Listed)
        x.Start("sharedItems");
    else
        x.Empty("sharedItems");
    if (!AField.HasString && !AField.HasBlank)
        x.Attr("containsSemiMixedTypes", 0);
    if (onlyDates)
        x.Attr("containsNonDate", 0);
    if (AField.HasDate)
        x.Attr("containsDate", 1);
    if (!AField.HasString)
        x.Attr("containsString", 0);
    if (AField.HasBlank)
        x.Attr("containsBlank", 1);
    if (types > 1)
        x.Attr("containsMixedTypes", 1);
    if (AField.HasNumber) {
        x.Attr("containsNumber", 1);
        if (AField.AllInteger)
            x.Attr("containsInteger", 1);
        x.AttrNumber("minValue", AField.MinValue).AttrNumber("maxValue", AField.MaxValue);
    }
    if (AField.HasDate)
        x.Attr("minDate", AField.MinDate).Attr("maxDate", AField.MaxDate);
    if (AField.LongText)
        x.Attr("longText", 1);
    if (!AField.Listed)
        return;
    x.Attr("count", qint64(AField.Items.size()));
    for (const auto &item : AField.Items) {
        if (item)
            x.Empty("s").Attr("v", *item);
        else
            x.Empty("m");
    }
    x.End();
}

// The source range covers the header row and one row per record: with 100 records it is A1:L101 of
// ASourceSheet. recordCount has to equal the number of r elements WriteCacheRecords writes.
QByteArray TXrReplPivot::CacheDefinition(const QString &ASourceSheet) const
{
    TXrXmlPart x;
    x.Start("pivotCacheDefinition").Namespace("", XrOoxml::NsMain).Namespace("r", XrOoxml::NsRel);
    x.Attr("r:id", "rId1")
        .Attr("refreshOnLoad", 1)
        .Attr("createdVersion", 6)
        .Attr("refreshedVersion", 6)
        .Attr("minRefreshableVersion", 3)
        .Attr("recordCount", FRecordCount);
    x.Start("cacheSource").Attr("type", "worksheet");
    x.Empty("worksheetSource").Attr("ref", "A1:" + ColumnName(FieldCount - 1) + Num(FRecordCount + 1));
    x.Attr("sheet", ASourceSheet);
    x.End();
    x.Start("cacheFields").Attr("count", FieldCount);
    for (int f = 0; f < FieldCount; ++f) {
        const TField &field = FFields[std::size_t(f)];
        // Date fields get numFmtId 21 when both bounds fall on 1899-12-30, and 14 otherwise;
        // fields without dates keep 0.
        int format = 0;
        if (field.HasDate && !field.MinDate.isEmpty())
            format = field.MinDate.startsWith(u"1899-12-30") && field.MaxDate.startsWith(u"1899-12-30") ? 21 : 14;
        // Each field's name is its column caption, in column order; that position is the field
        // index that PivotTable's x and fld attributes use.
        x.Start("cacheField").Attr("name", CellText(FColumns[std::size_t(f)].Caption)).Attr("numFmtId", format);
        SharedItems(x, field);
        x.End();
    }
    return x.Finish();
}

void TXrReplPivot::PivotFieldItems(TXrXmlPart &AOut, const TField &AField, bool AHideBlank) const
{
    // Items show in ascending order of their text, "(blank)" last, as a new pivot lists them.
    std::vector<int> order(AField.Items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Case-insensitive order, with ties broken by exact comparison and the blank last. Items "b",
    // "A", blank, "a" (indexes 0 to 3) come out as 1, 3, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto &x = AField.Items[std::size_t(a)];
        const auto &y = AField.Items[std::size_t(b)];
        if (!x || !y)
            return bool(x) && !y;
        const int c = x->compare(*y, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : *x < *y;
    });
    // The count is one more than the items, for the closing default item.
    AOut.Start("items").Attr("count", qint64(order.size()) + 1);
    for (int i : order) {
        AOut.Empty("item");
        // With AHideBlank the blank item is marked hidden, so the page filter leaves out records
        // without a kind of reception, matching what Observe counts into FPaths.
        if (AHideBlank && i == AField.BlankIndex)
            AOut.Attr("h", 1);
        AOut.Attr("x", i);
    }
    AOut.Empty("item").Attr("t", "default");
    AOut.End();
}

QByteArray TXrReplPivot::PivotTable(int ACacheId) const
{
    TXrXmlPart x;
    x.Start("pivotTableDefinition").Namespace("", XrOoxml::NsMain);
    x.Attr("name", TableName).Attr("cacheId", ACacheId);
    for (const char *name : {"applyNumberFormats", "applyBorderFormats", "applyFontFormats", "applyPatternFormats",
                             "applyAlignmentFormats"})
        x.Attr(name, 0);
    x.Attr("applyWidthHeightFormats", 1)
        .Attr("dataCaption", QStringLiteral("Значения"))
        .Attr("updatedVersion", 6)
        .Attr("minRefreshableVersion", 3)
        .Attr("useAutoFormatting", 1)
        .Attr("itemPrintTitles", 1)
        .Attr("createdVersion", 6)
        .Attr("indent", 0)
        .Attr("compact", 0)
        .Attr("compactData", 0)
        .Attr("outline", 1)
        .Attr("outlineData", 1)
        .Attr("multipleFieldFilters", 0);
    // Outline form: the page field in A1:B1, row 2 empty, headers in rows 3 and 4, the row
    // labels in A to D, the two sums in E and F.
    x.Empty("location")
        .Attr("ref", "A3:F" + Num(LastBodyRow()))
        .Attr("firstHeaderRow", 1)
        .Attr("firstDataRow", 2)
        .Attr("firstDataCol", 4)
        .Attr("rowPageCount", 1)
        .Attr("colPageCount", 1);
    // One pivotField per cache field, in cache order, because rowFields, pageField and dataField
    // refer to fields by position. The page field and the four row fields list their items,
    // Duration and Count are flagged as data, and the rest stay plain.
    x.Start("pivotFields").Attr("count", FieldCount);
    for (int f = 0; f < FieldCount; ++f) {
        const TField &field = FFields[std::size_t(f)];
        if (f == BulkField) {
            x.Start("pivotField").Attr("axis", "axisPage").Attr("compact", 0);
            x.Attr("multipleItemSelectionAllowed", 1).Attr("showAll", 0);
            PivotFieldItems(x, field, true);
            x.End();
        } else if (field.Listed) {
            x.Start("pivotField").Attr("axis", "axisRow").Attr("compact", 0).Attr("showAll", 0);
            PivotFieldItems(x, field, false);
            x.End();
        } else if (f == DurationField || f == CountField) {
            x.Empty("pivotField").Attr("dataField", 1).Attr("compact", 0).Attr("showAll", 0);
        } else {
            x.Empty("pivotField").Attr("compact", 0).Attr("showAll", 0);
        }
    }
    x.End();
    x.Start("rowFields").Attr("count", int(RowFields.size()));
    for (int f : RowFields)
        x.Empty("field").Attr("x", f);
    x.End();
    // Field -2 puts the data fields on the columns; the two colItems are one per data field, the
    // second pointing at data field 1.
    x.Start("colFields").Attr("count", 1).Empty("field").Attr("x", -2).End();
    x.Start("colItems").Attr("count", 2);
    x.Start("i").Empty("x").End();
    x.Start("i").Attr("i", 1).Empty("x").Attr("v", 1).End();
    x.End();
    x.Start("pageFields").Attr("count", 1).Empty("pageField").Attr("fld", BulkField).Attr("hier", -1).End();
    x.Start("dataFields").Attr("count", 2);
    // Duration comes first, so its sums land in column E and Count's in F, the columns Chart reads
    // its two series from.
    for (const auto &[caption, field] : {std::pair{DurationCaption, DurationField}, std::pair{CountCaption, CountField}})
        x.Empty("dataField")
            .Attr("name", caption)
            .Attr("fld", field)
            .Attr("subtotal", "sum")
            .Attr("baseField", 0)
            .Attr("baseItem", 0);
    x.End();
    x.Empty("pivotTableStyleInfo")
        .Attr("name", "PivotStyleLight16")
        .Attr("showRowHeaders", 1)
        .Attr("showColHeaders", 1)
        .Attr("showRowStripes", 0)
        .Attr("showColStripes", 0)
        .Attr("showLastColumn", 1);
    return x.Finish();
}

QByteArray TXrReplPivot::PivotSheet() const
{
    // Default column width and row height stated, so the chart's cell anchor has a known size.
    TXrXmlPart x;
    x.Start("worksheet").Namespace("", XrOoxml::NsMain).Namespace("r", XrOoxml::NsRel);
    x.Start("sheetViews").Empty("sheetView").Attr("tabSelected", 1).Attr("workbookViewId", 0).End();
    // defaultColWidth is written from DefaultColumnWidth ("8.7109375"), the same value Drawing
    // sizes its anchor by, so the two change together.
    x.Empty("sheetFormatPr")
        .Attr("baseColWidth", 8)
        .Attr("defaultColWidth", QByteArray::number(DefaultColumnWidth, 'g', 10))
        .Attr("defaultRowHeight", 15);
    x.Empty("sheetData");
    x.Empty("pageMargins")
        .Attr("left", "0.7")
        .Attr("right", "0.7")
        .Attr("top", "0.75")
        .Attr("bottom", "0.75")
        .Attr("header", "0.3")
        .Attr("footer", "0.3");
    // The drawing element refers to rId1, so the sheet's relationships must give that id to the
    // drawing part.
    x.Empty("drawing").Attr("r:id", "rId1");
    return x.Finish();
}

QByteArray TXrReplPivot::Drawing() const
{
    // Free floating (editAs="absolute") from A1; the far corner in cells of the size the pivot
    // sheet declares: columns of DefaultColumnWidth characters of the workbook's font (Calibri
    // 11, whose widest digit is 7 px), rows of 15 pt = 20 px.
    constexpr std::int64_t columnEmu = ColumnWidthPixels(DefaultColumnWidth, 7) * EmuPerPixel;
    constexpr std::int64_t rowEmu = 20 * EmuPerPixel;
    TXrXmlPart x;
    x.Start("xdr:wsDr").Namespace("xdr", XrOoxml::NsSpreadsheetDrawing).Namespace("a", XrOoxml::NsDrawing);
    x.Start("xdr:twoCellAnchor").Attr("editAs", "absolute");
    auto corner = [&](const char *AName, std::int64_t AColumn, std::int64_t AColumnOffset, std::int64_t ARow,
                      std::int64_t ARowOffset) {
        x.Start(AName);
        x.Start("xdr:col").Text(QString::number(AColumn)).End();
        x.Start("xdr:colOff").Text(QString::number(AColumnOffset)).End();
        x.Start("xdr:row").Text(QString::number(ARow)).End();
        x.Start("xdr:rowOff").Text(QString::number(ARowOffset)).End();
        x.End();
    };
    corner("xdr:from", 0, 0, 0, 0);
    corner("xdr:to", ChartWidthEmu / columnEmu, ChartWidthEmu % columnEmu, ChartHeightEmu / rowEmu,
           ChartHeightEmu % rowEmu);
    x.Start("xdr:graphicFrame").Attr("macro", "");
    x.Start("xdr:nvGraphicFramePr");
    x.Empty("xdr:cNvPr").Attr("id", 2).Attr("name", QStringLiteral("Диаграмма 1"));
    x.Empty("xdr:cNvGraphicFramePr");
    x.End();
    x.Start("xdr:xfrm");
    x.Empty("a:off").Attr("x", 0).Attr("y", 0);
    x.Empty("a:ext").Attr("cx", ChartWidthEmu).Attr("cy", ChartHeightEmu);
    x.End();
    x.Start("a:graphic").Start("a:graphicData").Attr("uri", XrOoxml::NsChart);
    // The chart is reached through relationship rId1 of the drawing; the c namespace is declared
    // on this element itself.
    x.Empty("c:chart").Namespace("c", XrOoxml::NsChart).Namespace("r", XrOoxml::NsRel).Attr("r:id", "rId1");
    x.End().End();
    x.End(); // graphicFrame
    x.Empty("xdr:clientData");
    return x.Finish();
}

QByteArray TXrReplPivot::Chart(const QString &AWorkbookFileName) const
{
    // Only the file name goes into the pivot source. A name holding a bracket is dropped, since
    // brackets frame it in "[book]sheet!table".
    QString book = QFileInfo(AWorkbookFileName).fileName();
    if (book.contains(u'[') || book.contains(u']'))
        book.clear();
    const QString sheet = QString::fromUtf16(PivotSheetName);
    // Series over where the table's body lands in outline form (the grand total left out).
    const int first = FirstBodyRow();
    // Rows FirstBodyRow to LastBodyRow() - 1 leave the grand total out. max keeps a one-row range
    // when there is no body: with no prefixes LastBodyRow() is 5, so last stays 5.
    const int last = std::max(first, LastBodyRow() - 1);
    auto ref = [&](const QByteArray &ARange) { return sheet + QChar(u'!') + QString::fromLatin1(ARange); };

    TXrXmlPart x;
    x.Start("c:chartSpace")
        .Namespace("c", XrOoxml::NsChart)
        .Namespace("a", XrOoxml::NsDrawing)
        .Namespace("r", XrOoxml::NsRel);
    x.Value("c:date1904", 0).Value("c:lang", "ru-RU").Value("c:roundedCorners", 0);
    x.Start("c:pivotSource");
    x.Start("c:name").Text(QStringLiteral("[%1]%2!%3").arg(book, sheet, TableName)).End();
    x.Value("c:fmtId", 0);
    x.End();
    x.Start("c:chart");
    x.Value("c:autoTitleDeleted", 1);
    x.Start("c:pivotFmts");
    for (int i = 0; i < 2; ++i)
        x.Start("c:pivotFmt").Value("c:idx", i).End();
    x.End();
    x.Start("c:plotArea").Empty("c:layout");
    x.Start("c:barChart").Value("c:barDir", "col").Value("c:grouping", "clustered").Value("c:varyColors", 0);
    for (const auto &[index, column] : {std::pair{0, 4}, std::pair{1, 5}}) {
        x.Start("c:ser").Value("c:idx", index).Value("c:order", index);
        // With first = 5, the series over column E is named by $E$4, takes its categories from
        // $A$5:$D$last and its values from $E$5:$E$last; column F works the same way.
        x.Start("c:tx").Start("c:strRef").Start("c:f").Text(ref(PivotRef(column, first - 1))).End().End().End();
        x.Value("c:invertIfNegative", 0);
        x.Start("c:cat").Start("c:multiLvlStrRef");
        x.Start("c:f").Text(ref(PivotRef(0, first) + ':' + PivotRef(3, last))).End();
        x.End().End();
        x.Start("c:val").Start("c:numRef");
        x.Start("c:f").Text(ref(PivotRef(column, first) + ':' + PivotRef(column, last))).End();
        x.End().End();
        x.End(); // ser
    }
    // The axis ids tie the bar chart to its two axes, and each axis names the other in crossAx.
    x.Value("c:gapWidth", 150).Value("c:axId", 100000001).Value("c:axId", 100000002);
    x.End(); // barChart
    x.Start("c:catAx").Value("c:axId", 100000001);
    x.Start("c:scaling").Value("c:orientation", "minMax").End();
    x.Value("c:delete", 0).Value("c:axPos", "b");
    x.Empty("c:numFmt").Attr("formatCode", "General").Attr("sourceLinked", 0);
    x.Value("c:tickLblPos", "nextTo").Value("c:crossAx", 100000002).Value("c:crosses", "autoZero");
    x.Value("c:auto", 1).Value("c:lblAlgn", "ctr").Value("c:lblOffset", 100).Value("c:noMultiLvlLbl", 0);
    x.End();
    x.Start("c:valAx").Value("c:axId", 100000002);
    x.Start("c:scaling").Value("c:orientation", "minMax").End();
    x.Value("c:delete", 0).Value("c:axPos", "l").Empty("c:majorGridlines");
    x.Empty("c:numFmt").Attr("formatCode", "General").Attr("sourceLinked", 1);
    x.Value("c:tickLblPos", "nextTo").Value("c:crossAx", 100000001).Value("c:crosses", "autoZero");
    x.Value("c:crossBetween", "between");
    x.End();
    x.End(); // plotArea
    x.Start("c:legend").Value("c:legendPos", "r").Value("c:overlay", 0).End();
    x.Value("c:plotVisOnly", 1).Value("c:dispBlanksAs", "gap");
    return x.Finish();
}
