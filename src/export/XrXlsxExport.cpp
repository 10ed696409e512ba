/*
 * Streams an xlsx workbook (a zip of SpreadsheetML parts) from an IXrExportRows source into a
 * QSaveFile, so the target file appears only after everything is written and committed. Export
 * writes the data sheets first, one zip entry per sheet of at most MaxRowsPerSheet rows.
 * TSheetWriter turns each row of TXrCell values into XML and hands it to TXrZipWriter in chunks,
 * and with a pivot the same pass feeds the first sheet's rows to TXrReplPivot. The pivot parts,
 * workbook, relationships and styles follow, each registered with TPackage, whose Finish writes
 * [Content_Types].xml and closes the zip last. TProgress counts the work, reports it and throws
 * TCancelled on cancel, which Export catches along with write errors to discard the temporary
 * file.
 */
#include "XrXlsxExport.h"

#include "XrExportError.h"
#include "XrOoxml.h"
#include "XrReplPivot.h"
#include "XrXlsxText.h"
#include "XrZipWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <memory>
#include <optional>

// Picks the cell kind from the variant's type. A number that is NaN or infinite goes out as its
// text, because a numeric cell cannot hold it. A date stays a date only from 1 March 1900 to the
// end of year 9999, since DateSerial counts from 30 December 1899 and matches the sheet's date
// numbering only from then on. Any other date becomes dd.MM.yyyy text. Times are taken without a
// range check.
void TXrCell::Set(const QVariant &AValue)
{
    // A valid but null variant, such as a null QString, also counts as empty.
    if (!AValue.isValid() || AValue.isNull()) {
        Kind = TKind::Empty;
        return;
    }
    switch (AValue.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double value = AValue.toDouble();
        if (std::isfinite(value))
            SetNumber(value);
        else
            SetText(AValue.toString());
        return;
    }
    case QMetaType::Bool:
        Kind = TKind::Bool;
        // Bool keeps its value in Number as 0 or 1, and AddRow writes it with t="b".
        Number = AValue.toBool() ? 1 : 0;
        return;
    case QMetaType::QDate: {
        const QDate date = AValue.toDate();
        if (date >= QDate(1900, 3, 1) && date <= QDate(9999, 12, 31)) {
            Kind = TKind::Date;
            Date = date;
        } else {
            SetText(date.toString(u"dd.MM.yyyy"));
        }
        return;
    }
    case QMetaType::QTime:
        Kind = TKind::Time;
        Time = AValue.toTime();
        return;
    // Any other type goes out as its toString text. SetText turns an empty result into an empty
    // cell, so a type with no text form leaves no cell.
    default:
        SetText(AValue.toString());
    }
}

namespace {

// Sheet data is compressed fast: it is nearly all of the workbook, and the gain of a
// higher level is small next to its cost in time.
constexpr int SheetLevel = 1;

// Cell styles of styles.xml.
enum TStyle { StyleDefault = 0, StyleHeader = 1, StyleDate = 2, StyleTime = 3 };

// Thrown by TProgress to unwind out of the row loops and the zip writing. Only Export catches it,
// and it then discards the temporary file.
class TCancelled
{
};

// Counts units of work, reports them now and then and stops the export on cancel.
class TProgress
{
public:
    // AControl is held by reference, so it must outlive the TProgress. ATotal is passed to the
    // callback unchanged.
    TProgress(const TXrExportControl &AControl, qint64 ATotal) : FControl(AControl), FTotal(ATotal) {}

    void Step()
    {
        ++FDone;
        // Cancel is polled on every step. Relaxed order is enough because only the flag itself is
        // read.
        if (FControl.Cancel && FControl.Cancel->load(std::memory_order_relaxed))
            throw TCancelled();
        // Reports once every 16384 units, when the low 14 bits of the count are zero, which keeps
        // the callback off the per-row path.
        if ((FDone & 0x3FFF) == 0)
            Report();
    }
    void Report() const
    {
        if (FControl.Progress)
            FControl.Progress(FDone, FTotal);
    }
    // Checks for a cancel without counting a unit, for the points after the row loops.
    void CheckCancel() const
    {
        if (FControl.Cancel && FControl.Cancel->load(std::memory_order_relaxed))
            throw TCancelled();
    }

private:
    const TXrExportControl &FControl;
    qint64 FTotal;
    qint64 FDone = 0;
};

QByteArray Num(qint64 AValue)
{
    return QByteArray::number(AValue);
}

// Converts a width in pixels to character units with two decimals, rounded half up. For 64 px, (64
// - 5) / 7 = 8.4286; times 100 plus 0.5 truncates to 843, giving 8.43. Any width up to 12 px ends
// at the floor of 1.
QByteArray WidthInCharacters(int APixels)
{
    // Excel's rule for its default font (maximum digit width 7 px, 5 px of padding).
    const double width = std::max(1.0, std::trunc((APixels - 5) / 7.0 * 100 + 0.5) / 100);
    QByteArray out;
    AppendNumber(out, width);
    return out;
}

// Index 0 gives the plain DataSheetName and index 1 gives "(2)", so the numbers in the names are
// one-based.
QString SheetName(int ASheet)
{
    const QString base = QString::fromUtf16(DataSheetName);
    return ASheet == 0 ? base : QStringLiteral("%1 (%2)").arg(base).arg(ASheet + 1);
}

// Writes one worksheet's XML into the zip entry as its rows come.
class TSheetWriter
{
public:
    // Writes everything up to and including the caption row into FOut; the caller must already
    // have begun the zip entry. Column letters are computed once here and reused for every cell
    // reference.
    TSheetWriter(TXrZipWriter &AZip, const std::vector<TXrExportColumn> &AColumns, bool ASelected)
        : FZip(AZip)
    {
        for (std::size_t c = 0; c < AColumns.size(); ++c)
            FColumnNames.push_back(ColumnName(int(c)));
        FOut.reserve(1 << 17);
        FOut += XrOoxml::XmlHeader;
        FOut += QByteArray("<worksheet xmlns=\"") + XrOoxml::NsMain + "\" xmlns:r=\"" + XrOoxml::NsRel + "\">";
        // Only the selected sheet carries tabSelected. Export gives it to the first data sheet
        // when no pivot sheet stands in front.
        FOut += ASelected ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                          : "<sheetViews><sheetView workbookViewId=\"0\">";
        // Freezes row 1, so the captions stay in view while scrolling.
        FOut += "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
        QByteArray cols;
        // Writes a col element only for a column with a set width; columns of width 0 keep the
        // default, and no cols element is written when no column has a width.
        for (std::size_t c = 0; c < AColumns.size(); ++c)
            if (AColumns[c].WidthPx > 0)
                cols += "<col min=\"" + Num(qint64(c) + 1) + "\" max=\"" + Num(qint64(c) + 1) + "\" width=\""
                    + WidthInCharacters(AColumns[c].WidthPx) + "\" customWidth=\"1\"/>";
        if (!cols.isEmpty())
            FOut += "<cols>" + cols + "</cols>";
        FOut += "<sheetData>";
        FOut += "<row r=\"1\">";
        for (std::size_t c = 0; c < AColumns.size(); ++c) {
            // Captions go through CellText, so an overlong caption is cut with its marker like any
            // cell text, and an empty caption leaves no cell. The header cells use style 1,
            // StyleHeader, which has the bold font.
            const QString caption = CellText(AColumns[c].Caption);
            if (caption.isEmpty())
                continue;
            FOut += "<c r=\"" + FColumnNames[c] + "1\" s=\"1\" t=\"inlineStr\"><is><t";
            if (NeedsSpacePreserve(caption))
                FOut += " xml:space=\"preserve\"";
            FOut += '>';
            AppendXmlText(FOut, caption);
            FOut += "</t></is></c>";
        }
        FOut += "</row>";
        // Row 1 holds the captions, so the first AddRow writes row 2.
        FRow = 1;
    }

    // ACells must not have more entries than there are columns, since each index picks its letter
    // from FColumnNames. Empty cells are left out, and every written cell carries its explicit
    // reference.
    void AddRow(const std::vector<TXrCell> &ACells)
    {
        ++FRow;
        QByteArray rowNumber;
        AppendInteger(rowNumber, FRow);
        FOut += "<row r=\"" + rowNumber + "\">";
        for (std::size_t c = 0; c < ACells.size(); ++c) {
            const TXrCell &cell = ACells[c];
            if (cell.Kind == TXrCell::TKind::Empty)
                continue;
            FOut += "<c r=\"";
            FOut += FColumnNames[c];
            FOut += rowNumber;
            switch (cell.Kind) {
            case TXrCell::TKind::Text:
                FOut += "\" t=\"inlineStr\"><is><t";
                if (NeedsSpacePreserve(cell.Text))
                    FOut += " xml:space=\"preserve\"";
                FOut += '>';
                // Text longer than MaxCellTextLength is cut by CellText; shorter text is written
                // directly, skipping CellText's copy.
                if (cell.Text.size() > MaxCellTextLength)
                    AppendXmlText(FOut, CellText(cell.Text));
                else
                    AppendXmlText(FOut, cell.Text);
                FOut += "</t></is></c>";
                break;
            case TXrCell::TKind::Number:
                FOut += "\"><v>";
                AppendNumber(FOut, cell.Number);
                FOut += "</v></c>";
                break;
            case TXrCell::TKind::Bool:
                FOut += cell.Number != 0 ? "\" t=\"b\"><v>1</v></c>" : "\" t=\"b\"><v>0</v></c>";
                break;
            case TXrCell::TKind::Date:
                // Dates and times are written as numbers with a number-format style: s=2 is
                // StyleDate and s=3 is StyleTime (hh:mm:ss), in the cellXfs order of Styles.
                FOut += "\" s=\"2\"><v>";
                AppendInteger(FOut, DateSerial(cell.Date));
                FOut += "</v></c>";
                break;
            case TXrCell::TKind::Time:
                FOut += "\" s=\"3\"><v>";
                AppendNumber(FOut, TimeSerial(cell.Time));
                FOut += "</v></c>";
                break;
            case TXrCell::TKind::Empty: break;
            }
        }
        FOut += "</row>";
        // Hands the buffer to the zip writer once it reaches 64 KiB, so memory stays bounded
        // however many rows a sheet has. Unlike clear in Finish, resize(0) keeps the allocated
        // buffer for the next chunk.
        if (FOut.size() >= (1 << 16)) {
            FZip.Write(FOut);
            FOut.resize(0);
        }
    }

    // Closes the sheet and writes out what is left; the caller still ends the zip entry. The
    // drawing reference uses rId1, so the sheet's relationships must list the drawing first.
    void Finish(bool AWithDrawing)
    {
        FOut += "</sheetData>"
                "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
        if (AWithDrawing)
            FOut += "<drawing r:id=\"rId1\"/>";
        FOut += "</worksheet>";
        FZip.Write(FOut);
        FOut.clear();
    }

private:
    TXrZipWriter &FZip;
    std::vector<QByteArray> FColumnNames;
    QByteArray FOut;
    qint64 FRow = 0;
};

// Builds styles.xml. Cells refer to cellXfs entries by position, so the order of xfs must stay
// that of TStyle. Custom format 164 is the hh:mm:ss of StyleTime, and font 1 is the bold font of
// StyleHeader.
QByteArray Styles()
{
    TXrXmlPart x;
    x.Start("styleSheet").Namespace("", XrOoxml::NsMain);
    x.Start("numFmts").Attr("count", 1);
    x.Empty("numFmt").Attr("numFmtId", 164).Attr("formatCode", "hh:mm:ss");
    x.End();
    x.Start("fonts").Attr("count", 2);
    for (const bool bold : {false, true}) {
        x.Start("font");
        if (bold)
            x.Empty("b");
        x.Value("sz", 11).Value("name", "Calibri").Value("family", 2);
        x.End();
    }
    x.End();
    x.Start("fills").Attr("count", 2);
    // The cell styles use only fill 0.
    for (const char *pattern : {"none", "gray125"})
        x.Start("fill").Empty("patternFill").Attr("patternType", pattern).End();
    x.End();
    x.Start("borders").Attr("count", 1).Start("border");
    for (const char *side : {"left", "right", "top", "bottom", "diagonal"})
        x.Empty(side);
    x.End().End();
    x.Start("cellStyleXfs").Attr("count", 1);
    x.Empty("xf").Attr("numFmtId", 0).Attr("fontId", 0).Attr("fillId", 0).Attr("borderId", 0);
    x.End();
    // Indexed by TStyle.
    struct TXf {
        int NumFmt;
        int Font;
        const char *Apply;
    };
    const TXf xfs[] = {{0, 0, nullptr}, {0, 1, "applyFont"}, {14, 0, "applyNumberFormat"}, {164, 0, "applyNumberFormat"}};
    x.Start("cellXfs").Attr("count", int(std::size(xfs)));
    for (const TXf &xf : xfs) {
        x.Empty("xf").Attr("numFmtId", xf.NumFmt).Attr("fontId", xf.Font).Attr("fillId", 0).Attr("borderId", 0);
        x.Attr("xfId", 0);
        if (xf.Apply)
            x.Attr(xf.Apply, 1);
    }
    x.End();
    x.Start("cellStyles").Attr("count", 1);
    x.Empty("cellStyle").Attr("name", "Normal").Attr("xfId", 0).Attr("builtinId", 0);
    x.End();
    return x.Finish();
}

struct TRelationship {
    QByteArray Type;
    QByteArray Target;
};

// Relationship ids follow the vector's order: the first entry is rId1, the second rId2 and so on.
// Callers compute the ids they refer to from entry positions, so reordering entries means updating
// those ids.
QByteArray Relationships(const std::vector<TRelationship> &ARelationships)
{
    TXrXmlPart x;
    x.Start("Relationships").Namespace("", XrOoxml::NsPackageRel);
    for (std::size_t i = 0; i < ARelationships.size(); ++i)
        x.Empty("Relationship")
            .Attr("Id", "rId" + Num(qint64(i) + 1))
            .Attr("Type", XrOoxml::RelBase + ARelationships[i].Type)
            .Attr("Target", ARelationships[i].Target);
    return x.Finish();
}

// The parts of one workbook in the zip, and the content types they need.
class TPackage
{
public:
    explicit TPackage(TXrZipWriter &AZip) : FZip(AZip) {}

    // Writes a whole part as one zip entry, then records its content type.
    void Add(const QString &AName, const QByteArray &AType, const QByteArray &ABytes)
    {
        FZip.BeginEntry(AName);
        FZip.Write(ABytes);
        FZip.EndEntry();
        Declare(AName, AType);
    }
    // Used for entries the caller streams through the zip itself, such as the data sheets and the
    // cache records. An empty type adds no override, because .rels and .xml parts are covered by
    // the Default entries written in Finish.
    void Declare(const QString &AName, const QByteArray &AType)
    {
        if (!AType.isEmpty())
            FOverrides.push_back({AName, AType});
    }
    // Must run after every part has been added or declared. It writes [Content_Types].xml from the
    // collected overrides and then finishes the zip.
    void Finish()
    {
        TXrXmlPart x;
        x.Start("Types").Namespace("", XrOoxml::NsContentTypes);
        x.Empty("Default").Attr("Extension", "rels").Attr("ContentType",
                                                          "application/vnd.openxmlformats-package.relationships+xml");
        x.Empty("Default").Attr("Extension", "xml").Attr("ContentType", "application/xml");
        for (const auto &[name, type] : FOverrides)
            x.Empty("Override").Attr("PartName", QStringLiteral("/") + name).Attr("ContentType", type);
        FZip.BeginEntry(QStringLiteral("[Content_Types].xml"));
        FZip.Write(x.Finish());
        FZip.EndEntry();
        FZip.Finish();
    }

private:
    TXrZipWriter &FZip;
    std::vector<std::pair<QString, QByteArray>> FOverrides;
};

QByteArray Type(const char *ASuffix)
{
    return QByteArray(XrOoxml::TypeBase) + ASuffix;
}

struct TSheetEntry {
    QString Name;
    int Id;
    qint64 Relationship;
};

// Sheets are listed in the vector's order, which is the tab order, and activeTab 0 makes the first
// of them active. The pivot cache, when present, is linked through its workbook relationship id.
QByteArray Workbook(const std::vector<TSheetEntry> &ASheets, std::optional<qint64> APivotCacheRelationship)
{
    TXrXmlPart x;
    x.Start("workbook").Namespace("", XrOoxml::NsMain).Namespace("r", XrOoxml::NsRel);
    x.Empty("workbookPr");
    x.Start("bookViews").Empty("workbookView").Attr("activeTab", 0).End();
    x.Start("sheets");
    for (const TSheetEntry &sheet : ASheets)
        x.Empty("sheet").Attr("name", sheet.Name).Attr("sheetId", sheet.Id).Attr("r:id", "rId" + Num(sheet.Relationship));
    x.End();
    x.Empty("calcPr").Attr("calcId", 191029);
    if (APivotCacheRelationship)
        x.Start("pivotCaches")
            .Empty("pivotCache")
            .Attr("cacheId", 1)
            .Attr("r:id", "rId" + Num(*APivotCacheRelationship))
            .End();
    return x.Finish();
}

// APivot asks for the pivot sheet, but it is built only when there is at least one row. The path
// is checked before anything is opened, and every failure returns through fail.
TXrExportResult Export(const QString &APath, const IXrExportRows &ARows, const TXrExportControl &AControl, bool APivot)
{
    TXrExportResult result;
    const QString nativePath = QDir::toNativeSeparators(APath);
    // Sets Failed and a message naming the native path and the reason, then returns a copy of
    // result so a return statement can use it directly.
    auto fail = [&](const QString &AReason) {
        result.Status = TXrExportResult::TStatus::Failed;
        result.Error = QStringLiteral("Не удалось записать файл %1: %2").arg(nativePath, AReason);
        return result;
    };
    const QFileInfo target(APath);
    if (APath.isEmpty())
        return fail(QStringLiteral("не указано имя файла"));
    if (!target.absoluteDir().exists())
        return fail(QStringLiteral("папка %1 не существует").arg(QDir::toNativeSeparators(target.absolutePath())));
    if (target.isDir())
        return fail(QStringLiteral("это папка"));

    const std::vector<TXrExportColumn> columns = ARows.Columns();
    const qsizetype rowCount = ARows.RowCount();
    // Rounds the row count up to whole sheets, with at least one sheet, so an empty source still
    // gives a sheet with its caption row. MaxRowsPerSheet + 1 rows give 2 sheets.
    const int sheetCount = int(std::max<qsizetype>(1, (rowCount + MaxRowsPerSheet - 1) / MaxRowsPerSheet));
    std::optional<TXrReplPivot> pivot;
    if (APivot && rowCount > 0)
        pivot.emplace(columns);
    // The pivot sees only the rows of the first data sheet, so its count is capped at one sheet's
    // limit.
    const qsizetype pivotRows = pivot ? std::min(rowCount, MaxRowsPerSheet) : 0;

    QSaveFile file(APath);
    // Without the direct-write fallback, open fails when no temporary file can be made in the
    // folder, instead of writing into the target itself. This keeps the rule that a failed export
    // leaves no file behind.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());

    try {
        // The total counts each data row once, plus each row the pivot cache writes again.
        TProgress progress(AControl, qint64(rowCount) + pivotRows);
        // An initial report with nothing done yet.
        progress.Report();
        TXrZipWriter zip(file);
        TPackage package(zip);
        // With a pivot, sheet1.xml is the pivot sheet and the data sheets are numbered from 2.
        const int firstDataSheet = pivot ? 2 : 1; // sheetN.xml, N in tab order

        // One cell buffer is reused for every row, and ReadRow fills it in place.
        std::vector<TXrCell> cells(columns.size());
        qsizetype row = 0;
        for (int sheet = 0; sheet < sheetCount; ++sheet) {
            const QString name = QStringLiteral("xl/worksheets/sheet%1.xml").arg(firstDataSheet + sheet);
            zip.BeginEntry(name, SheetLevel);
            TSheetWriter writer(zip, columns, !pivot && sheet == 0);
            const qsizetype end = std::min(rowCount, row + MaxRowsPerSheet);
            for (; row < end; ++row) {
                ARows.ReadRow(row, cells);
                writer.AddRow(cells);
                // The pivot observes rows during the single data pass, before its parts are
                // written below.
                if (pivot && row < pivotRows)
                    pivot->Observe(cells);
                progress.Step();
            }
            // Data sheets have no drawing.
            writer.Finish(false);
            zip.EndEntry();
            package.Declare(name, Type("spreadsheetml.worksheet+xml"));
        }

        std::vector<TRelationship> bookRels;
        std::vector<TSheetEntry> sheets;
        // The pivot parts come after all data sheets because they depend on what Observe
        // collected. WriteCacheRecords counts its work through progress.Step, so a cancel also
        // takes effect during that pass.
        if (pivot) {
            zip.BeginEntry(QStringLiteral("xl/pivotCache/pivotCacheRecords1.xml"), SheetLevel);
            pivot->WriteCacheRecords(zip, ARows, [&] { progress.Step(); });
            zip.EndEntry();
            package.Declare(QStringLiteral("xl/pivotCache/pivotCacheRecords1.xml"),
                            Type("spreadsheetml.pivotCacheRecords+xml"));
            package.Add(QStringLiteral("xl/pivotCache/pivotCacheDefinition1.xml"),
                        Type("spreadsheetml.pivotCacheDefinition+xml"), pivot->CacheDefinition(SheetName(0)));
            package.Add(QStringLiteral("xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"), {},
                        Relationships({{"pivotCacheRecords", "pivotCacheRecords1.xml"}}));
            package.Add(QStringLiteral("xl/pivotTables/pivotTable1.xml"), Type("spreadsheetml.pivotTable+xml"),
                        pivot->PivotTable(1));
            package.Add(QStringLiteral("xl/pivotTables/_rels/pivotTable1.xml.rels"), {},
                        Relationships({{"pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml"}}));
            package.Add(QStringLiteral("xl/worksheets/sheet1.xml"), Type("spreadsheetml.worksheet+xml"),
                        pivot->PivotSheet());
            package.Add(QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"), {},
                        Relationships({{"drawing", "../drawings/drawing1.xml"},
                                       {"pivotTable", "../pivotTables/pivotTable1.xml"}}));
            package.Add(QStringLiteral("xl/drawings/drawing1.xml"), Type("drawing+xml"), pivot->Drawing());
            package.Add(QStringLiteral("xl/drawings/_rels/drawing1.xml.rels"), {},
                        Relationships({{"chart", "../charts/chart1.xml"}}));
            package.Add(QStringLiteral("xl/charts/chart1.xml"), Type("drawingml.chart+xml"), pivot->Chart(APath));
            // The pivot sheet becomes workbook relationship rId1 and sheet id 1, in front of the
            // data sheets.
            bookRels.push_back({"worksheet", "worksheets/sheet1.xml"});
            sheets.push_back({QString::fromUtf16(PivotSheetName), 1, qint64(bookRels.size())});
        }
        // Each data sheet's relationship id is its position in bookRels just after it is added,
        // and its sheet id matches its file number.
        for (int sheet = 0; sheet < sheetCount; ++sheet) {
            const int n = firstDataSheet + sheet;
            bookRels.push_back({"worksheet", "worksheets/sheet" + Num(n) + ".xml"});
            sheets.push_back({SheetName(sheet), n, qint64(bookRels.size())});
        }
        // Styles and the cache definition come after all sheets, so the sheet relationship ids run
        // from 1 to the number of sheets.
        bookRels.push_back({"styles", "styles.xml"});
        std::optional<qint64> cacheRelationship;
        if (pivot) {
            bookRels.push_back({"pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"});
            cacheRelationship = qint64(bookRels.size());
        }
        package.Add(QStringLiteral("xl/workbook.xml"), Type("spreadsheetml.sheet.main+xml"),
                    Workbook(sheets, cacheRelationship));
        package.Add(QStringLiteral("xl/_rels/workbook.xml.rels"), {}, Relationships(bookRels));
        package.Add(QStringLiteral("xl/styles.xml"), Type("spreadsheetml.styles+xml"), Styles());
        package.Add(QStringLiteral("_rels/.rels"), {}, Relationships({{"officeDocument", "xl/workbook.xml"}}));
        // Cancel is checked before the content types and the end of the zip are written, and again
        // afterwards, so a late cancel still discards the file instead of committing it.
        progress.CheckCancel();
        package.Finish();
        progress.CheckCancel();
        progress.Report();
    } catch (const TCancelled &) {
        // cancelWriting discards the temporary file, and an existing target stays as it was.
        file.cancelWriting();
        result.Status = TXrExportResult::TStatus::Cancelled;
        return result;
    } catch (const TXrExportError &e) {
        file.cancelWriting();
        return fail(e.Message());
    } catch (const std::bad_alloc &) {
        file.cancelWriting();
        return fail(QStringLiteral("недостаточно памяти"));
    } catch (const std::exception &e) {
        file.cancelWriting();
        return fail(QString::fromUtf8(e.what()));
    }
    // commit replaces the target with the temporary file, and a failure here is reported like any
    // other.
    if (!file.commit())
        return fail(file.errorString());

    result.Status = TXrExportResult::TStatus::Written;
    result.DataSheetCount = sheetCount;
    result.RowCount = rowCount;
    // Notes tell the user when rows spread over several sheets, when the pivot covers only the
    // first sheet's rows, and when no pivot was built for lack of rows.
    if (sheetCount > 1)
        result.Notes << QStringLiteral("Записей больше, чем помещается на один лист (%1): они размещены на листах "
                                       "«%2» — «%3».")
                            .arg(MaxRowsPerSheet)
                            .arg(SheetName(0), SheetName(sheetCount - 1));
    // pivotRows is below rowCount only when the data took more than one sheet.
    if (APivot && rowCount > pivotRows && pivot)
        result.Notes << QStringLiteral("Сводная таблица построена по первым %1 записям (лист «%2»).")
                            .arg(pivotRows)
                            .arg(SheetName(0));
    if (APivot && !pivot)
        result.Notes << QStringLiteral("Записей нет: сводная таблица не построена.");
    return result;
}

} // namespace

TXrExportResult ExportToXlsx(const QString &APath, const IXrExportRows &ARows, const TXrExportControl &AControl)
{
    return Export(APath, ARows, AControl, false);
}

// The same export with the pivot sheet in front of the data.
TXrExportResult ExportReplToXlsx(const QString &APath, const IXrExportRows &ARows, const TXrExportControl &AControl)
{
    return Export(APath, ARows, AControl, true);
}
