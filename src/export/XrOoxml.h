#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QXmlStreamWriter>

#include <type_traits>

// Names every part of a workbook refers to.
namespace XrOoxml {
inline constexpr char XmlHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr char NsMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr char NsRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr char NsPackageRel[] = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr char NsContentTypes[] = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr char NsDrawing[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr char NsSpreadsheetDrawing[] = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline constexpr char NsChart[] = "http://schemas.openxmlformats.org/drawingml/2006/chart";
// A relationship's type is RelBase followed by its name ("worksheet", "styles", ...).
inline constexpr char RelBase[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// A part's content type is TypeBase followed by its kind ("spreadsheetml.worksheet+xml", ...).
inline constexpr char TypeBase[] = "application/vnd.openxmlformats-officedocument.";
} // namespace XrOoxml

// One of the small parts of a workbook (workbook, relationships, content types, styles,
// pivot definition and table, drawing, chart), written through QXmlStreamWriter. The bulk
// parts (sheet data, pivot cache records) have a tuned writer of their own in XrXlsxText.h;
// text given here is escaped the same way, so a value reads back alike from either.
//
//     TXrXmlPart part;
//     part.Start("sheets").Empty("sheet").Attr("name", name).Attr("sheetId", 1).End();
//     QByteArray bytes = part.Finish();
class TXrXmlPart final
{
public:
    TXrXmlPart();
    TXrXmlPart(const TXrXmlPart &) = delete;
    TXrXmlPart &operator=(const TXrXmlPart &) = delete;

    // An element with content to come; names may carry a prefix ("c:chart") the part declares.
    TXrXmlPart &Start(const char *AName);
    // An element without content; attributes may follow.
    TXrXmlPart &Empty(const char *AName);
    // <AName val="AValue"/>, the form of most chart settings.
    TXrXmlPart &Value(const char *AName, const char *AValue);
    template <typename T>
        requires std::is_integral_v<T>
    TXrXmlPart &Value(const char *AName, T AValue)
    {
        return Value(AName, QByteArray::number(qint64(AValue)).constData());
    }
    // Declares a namespace on the element just started; an empty prefix makes it the default.
    TXrXmlPart &Namespace(const char *APrefix, const char *AUri);
    TXrXmlPart &Attr(const char *AName, QStringView AValue);
    TXrXmlPart &Attr(const char *AName, const QString &AValue) { return Attr(AName, QStringView(AValue)); }
    TXrXmlPart &Attr(const char *AName, const char *AValue);
    TXrXmlPart &Attr(const char *AName, const QByteArray &AValue) { return Attr(AName, AValue.constData()); }
    template <typename T>
        requires std::is_integral_v<T>
    TXrXmlPart &Attr(const char *AName, T AValue)
    {
        return AttrInteger(AName, qint64(AValue));
    }
    TXrXmlPart &AttrInteger(const char *AName, qint64 AValue);
    TXrXmlPart &AttrNumber(const char *AName, double AValue);
    TXrXmlPart &Text(QStringView AText);
    // Ends the innermost element started with Start().
    TXrXmlPart &End();
    // Closes every open element and gives the part's bytes.
    QByteArray Finish();

private:
    QByteArray FBytes;
    QXmlStreamWriter FWriter;
};
