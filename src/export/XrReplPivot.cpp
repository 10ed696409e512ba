#include "XrReplPivot.h"

#include "XrXlsxText.h"
#include "XrZipWriter.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

constexpr char XmlHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char NsMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char NsRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

QByteArray Num(qint64 AValue)
{
    return QByteArray::number(AValue);
}

QByteArray Number(double AValue)
{
    QByteArray out;
    AppendNumber(out, AValue);
    return out;
}

QByteArray Attr(const char *AName, const QString &AValue)
{
    return QByteArray(" ") + AName + "=\"" + XmlText(AValue, true) + '"';
}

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
    for (int f : RowFields)
        FFields[std::size_t(f)].Listed = true;
    FFields[BulkField].Listed = true;
}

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
    ++FRecordCount;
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
            std::array<int, 4> prefix{-1, -1, -1, -1};
            std::copy_n(path.begin(), depth + 1, prefix.begin());
            FPaths[depth].insert(prefix);
        }
}

int TXrReplPivot::LastBodyRow() const
{
    qsizetype rows = 1; // grand total
    for (const auto &paths : FPaths)
        rows += qsizetype(paths.size());
    return int(std::min<qsizetype>(FirstBodyRow() - 1 + rows, 1048576));
}

void TXrReplPivot::WriteCacheRecords(TXrZipWriter &AZip, const IXrExportRows &ARows,
                                     const std::function<void()> &AStep) const
{
    QByteArray out = XmlHeader;
    out += "<pivotCacheRecords xmlns=\"" + QByteArray(NsMain) + "\" xmlns:r=\"" + NsRel + "\" count=\""
        + Num(FRecordCount) + "\">";
    std::vector<TXrCell> cells(FColumns.size());
    for (qsizetype row = 0; row < FRecordCount; ++row) {
        ARows.ReadRow(row, cells);
        out += "<r>";
        for (int f = 0; f < FieldCount; ++f) {
            const TField &field = FFields[std::size_t(f)];
            const TXrCell &cell = cells[std::size_t(f)];
            if (field.Listed) {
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
        if (out.size() > (1 << 16)) {
            AZip.Write(out);
            out.resize(0);
        }
        AStep();
    }
    out += "</pivotCacheRecords>";
    AZip.Write(out);
}

QByteArray TXrReplPivot::SharedItems(const TField &AField) const
{
    QByteArray out = "<sharedItems";
    const bool onlyDates = AField.HasDate && !AField.HasString && !AField.HasNumber;
    const int types = int(AField.HasString) + int(AField.HasNumber) + int(AField.HasDate);
    if (!AField.HasString && !AField.HasBlank)
        out += " containsSemiMixedTypes=\"0\"";
    if (onlyDates)
        out += " containsNonDate=\"0\"";
    if (AField.HasDate)
        out += " containsDate=\"1\"";
    if (!AField.HasString)
        out += " containsString=\"0\"";
    if (AField.HasBlank)
        out += " containsBlank=\"1\"";
    if (types > 1)
        out += " containsMixedTypes=\"1\"";
    if (AField.HasNumber) {
        out += " containsNumber=\"1\"";
        if (AField.AllInteger)
            out += " containsInteger=\"1\"";
        out += " minValue=\"" + Number(AField.MinValue) + "\" maxValue=\"" + Number(AField.MaxValue) + '"';
    }
    if (AField.HasDate)
        out += Attr("minDate", AField.MinDate) + Attr("maxDate", AField.MaxDate);
    if (AField.LongText)
        out += " longText=\"1\"";
    if (!AField.Listed)
        return out + "/>";
    out += " count=\"" + Num(qint64(AField.Items.size())) + "\">";
    for (const auto &item : AField.Items)
        out += item ? "<s" + Attr("v", *item) + "/>" : QByteArray("<m/>");
    return out + "</sharedItems>";
}

QByteArray TXrReplPivot::CacheDefinition(const QString &ASourceSheet) const
{
    QByteArray out = XmlHeader;
    out += "<pivotCacheDefinition xmlns=\"" + QByteArray(NsMain) + "\" xmlns:r=\"" + NsRel
        + "\" r:id=\"rId1\" refreshOnLoad=\"1\" createdVersion=\"6\" refreshedVersion=\"6\""
          " minRefreshableVersion=\"3\" recordCount=\""
        + Num(FRecordCount) + "\">";
    out += "<cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:" + ColumnName(FieldCount - 1)
        + Num(FRecordCount + 1) + '"' + Attr("sheet", ASourceSheet) + "/></cacheSource>";
    out += "<cacheFields count=\"" + Num(FieldCount) + "\">";
    for (int f = 0; f < FieldCount; ++f) {
        const TField &field = FFields[std::size_t(f)];
        int format = 0;
        if (field.HasDate && !field.MinDate.isEmpty())
            format = field.MinDate.startsWith(u"1899-12-30") && field.MaxDate.startsWith(u"1899-12-30") ? 21 : 14;
        out += "<cacheField" + Attr("name", CellText(FColumns[std::size_t(f)].Caption)) + " numFmtId=\""
            + Num(format) + "\">" + SharedItems(field) + "</cacheField>";
    }
    out += "</cacheFields></pivotCacheDefinition>";
    return out;
}

QByteArray TXrReplPivot::PivotFieldItems(const TField &AField, bool AHideBlank) const
{
    // Items show in ascending order of their text, "(blank)" last, as a new pivot lists them.
    std::vector<int> order(AField.Items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto &x = AField.Items[std::size_t(a)];
        const auto &y = AField.Items[std::size_t(b)];
        if (!x || !y)
            return bool(x) && !y;
        const int c = x->compare(*y, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : *x < *y;
    });
    QByteArray out = "<items count=\"" + Num(qint64(order.size()) + 1) + "\">";
    for (int i : order)
        out += (AHideBlank && i == AField.BlankIndex ? "<item h=\"1\" x=\"" : "<item x=\"") + Num(i) + "\"/>";
    return out + "<item t=\"default\"/></items>";
}

QByteArray TXrReplPivot::PivotTable(int ACacheId) const
{
    QByteArray out = XmlHeader;
    out += "<pivotTableDefinition xmlns=\"" + QByteArray(NsMain) + '"' + Attr("name", TableName) + " cacheId=\""
        + Num(ACacheId)
        + "\" applyNumberFormats=\"0\" applyBorderFormats=\"0\" applyFontFormats=\"0\" applyPatternFormats=\"0\""
          " applyAlignmentFormats=\"0\" applyWidthHeightFormats=\"1\" dataCaption=\"Значения\" updatedVersion=\"6\""
          " minRefreshableVersion=\"3\" useAutoFormatting=\"1\" itemPrintTitles=\"1\" createdVersion=\"6\""
          " indent=\"0\" compact=\"0\" compactData=\"0\" outline=\"1\" outlineData=\"1\" multipleFieldFilters=\"0\">";
    // Outline form: the page field in A1:B1, row 2 empty, headers in rows 3 and 4, the row
    // labels in A to D, the two sums in E and F.
    out += "<location ref=\"A3:F" + Num(LastBodyRow())
        + "\" firstHeaderRow=\"1\" firstDataRow=\"2\" firstDataCol=\"4\" rowPageCount=\"1\" colPageCount=\"1\"/>";
    out += "<pivotFields count=\"" + Num(FieldCount) + "\">";
    for (int f = 0; f < FieldCount; ++f) {
        const TField &field = FFields[std::size_t(f)];
        if (f == BulkField) {
            out += "<pivotField axis=\"axisPage\" compact=\"0\" multipleItemSelectionAllowed=\"1\""
                   " showAll=\"0\">"
                + PivotFieldItems(field, true) + "</pivotField>";
        } else if (field.Listed) {
            out += "<pivotField axis=\"axisRow\" compact=\"0\" showAll=\"0\">" + PivotFieldItems(field, false)
                + "</pivotField>";
        } else if (f == DurationField || f == CountField) {
            out += "<pivotField dataField=\"1\" compact=\"0\" showAll=\"0\"/>";
        } else {
            out += "<pivotField compact=\"0\" showAll=\"0\"/>";
        }
    }
    out += "</pivotFields>";
    out += "<rowFields count=\"4\">";
    for (int f : RowFields)
        out += "<field x=\"" + Num(f) + "\"/>";
    out += "</rowFields>";
    out += "<colFields count=\"1\"><field x=\"-2\"/></colFields>";
    out += "<colItems count=\"2\"><i><x/></i><i i=\"1\"><x v=\"1\"/></i></colItems>";
    out += "<pageFields count=\"1\"><pageField fld=\"" + Num(BulkField) + "\" hier=\"-1\"/></pageFields>";
    out += "<dataFields count=\"2\">";
    out += "<dataField" + Attr("name", DurationCaption) + " fld=\"" + Num(DurationField)
        + "\" subtotal=\"sum\" baseField=\"0\" baseItem=\"0\"/>";
    out += "<dataField" + Attr("name", CountCaption) + " fld=\"" + Num(CountField)
        + "\" subtotal=\"sum\" baseField=\"0\" baseItem=\"0\"/>";
    out += "</dataFields>";
    out += "<pivotTableStyleInfo name=\"PivotStyleLight16\" showRowHeaders=\"1\" showColHeaders=\"1\""
           " showRowStripes=\"0\" showColStripes=\"0\" showLastColumn=\"1\"/>";
    out += "</pivotTableDefinition>";
    return out;
}

QByteArray TXrReplPivot::PivotSheet() const
{
    // Default column width and row height stated, so the chart's cell anchor has a known size.
    QByteArray out = XmlHeader;
    out += "<worksheet xmlns=\"" + QByteArray(NsMain) + "\" xmlns:r=\"" + NsRel + "\">"
        + "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
          "<sheetFormatPr baseColWidth=\"8\" defaultColWidth=\""
        + QByteArray::number(DefaultColumnWidth, 'g', 10) + "\" defaultRowHeight=\"15\"/>"
          "<sheetData/>"
          "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
          "<drawing r:id=\"rId1\"/>"
          "</worksheet>";
    return out;
}

QByteArray TXrReplPivot::Drawing() const
{
    // Free floating (editAs="absolute") from A1; the far corner in cells of the size the pivot
    // sheet declares: columns of DefaultColumnWidth characters of the workbook's font (Calibri
    // 11, whose widest digit is 7 px), rows of 15 pt = 20 px.
    constexpr std::int64_t columnEmu = ColumnWidthPixels(DefaultColumnWidth, 7) * EmuPerPixel;
    constexpr std::int64_t rowEmu = 20 * EmuPerPixel;
    QByteArray out = XmlHeader;
    out += "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\""
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
           "<xdr:twoCellAnchor editAs=\"absolute\">"
           "<xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
           "<xdr:to><xdr:col>"
        + Num(ChartWidthEmu / columnEmu) + "</xdr:col><xdr:colOff>" + Num(ChartWidthEmu % columnEmu)
        + "</xdr:colOff><xdr:row>" + Num(ChartHeightEmu / rowEmu) + "</xdr:row><xdr:rowOff>"
        + Num(ChartHeightEmu % rowEmu)
        + "</xdr:rowOff></xdr:to>"
          "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Диаграмма 1\"/>"
          "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>"
          "<xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\""
        + Num(ChartWidthEmu) + "\" cy=\"" + Num(ChartHeightEmu)
        + "\"/></xdr:xfrm>"
          "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
          "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" xmlns:r=\""
        + NsRel
        + "\" r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>"
          "</xdr:twoCellAnchor></xdr:wsDr>";
    return out;
}

QByteArray TXrReplPivot::Chart(const QString &AWorkbookFileName) const
{
    QString book = QFileInfo(AWorkbookFileName).fileName();
    if (book.contains(u'[') || book.contains(u']'))
        book.clear();
    const QString sheet = QString::fromUtf16(PivotSheetName);
    const QByteArray sheetRef = XmlText(sheet);
    // Series over where the table's body lands in outline form (the grand total left out).
    const int first = FirstBodyRow();
    const int last = std::max(first, LastBodyRow() - 1);
    auto series = [&](int AIndex, int AColumn) {
        return "<c:ser><c:idx val=\"" + Num(AIndex) + "\"/><c:order val=\"" + Num(AIndex)
            + "\"/><c:tx><c:strRef><c:f>" + sheetRef + "!" + PivotRef(AColumn, first - 1)
            + "</c:f></c:strRef></c:tx><c:invertIfNegative val=\"0\"/><c:cat><c:multiLvlStrRef><c:f>" + sheetRef
            + "!" + PivotRef(0, first) + ":" + PivotRef(3, last) + "</c:f></c:multiLvlStrRef></c:cat><c:val><c:numRef><c:f>"
            + sheetRef + "!" + PivotRef(AColumn, first) + ":" + PivotRef(AColumn, last)
            + "</c:f></c:numRef></c:val></c:ser>";
    };
    QByteArray out = XmlHeader;
    out += "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\""
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\""
        + QByteArray(NsRel)
        + "\"><c:date1904 val=\"0\"/><c:lang val=\"ru-RU\"/><c:roundedCorners val=\"0\"/>"
          "<c:pivotSource><c:name>["
        + XmlText(book) + "]" + sheetRef + "!" + XmlText(TableName)
        + "</c:name><c:fmtId val=\"0\"/></c:pivotSource>"
          "<c:chart><c:autoTitleDeleted val=\"1\"/>"
          "<c:pivotFmts><c:pivotFmt><c:idx val=\"0\"/></c:pivotFmt><c:pivotFmt><c:idx val=\"1\"/></c:pivotFmt></c:pivotFmts>"
          "<c:plotArea><c:layout/><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
          "<c:varyColors val=\"0\"/>"
        + series(0, 4) + series(1, 5)
        + "<c:gapWidth val=\"150\"/><c:axId val=\"100000001\"/><c:axId val=\"100000002\"/></c:barChart>"
          "<c:catAx><c:axId val=\"100000001\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
          "<c:delete val=\"0\"/><c:axPos val=\"b\"/><c:numFmt formatCode=\"General\" sourceLinked=\"0\"/>"
          "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"100000002\"/><c:crosses val=\"autoZero\"/>"
          "<c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/><c:noMultiLvlLbl val=\"0\"/></c:catAx>"
          "<c:valAx><c:axId val=\"100000002\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
          "<c:delete val=\"0\"/><c:axPos val=\"l\"/><c:majorGridlines/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>"
          "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"100000001\"/><c:crosses val=\"autoZero\"/>"
          "<c:crossBetween val=\"between\"/></c:valAx></c:plotArea>"
          "<c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend>"
          "<c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";
    return out;
}
