/*
 * Builds one XML part in memory through QXmlStreamWriter, which writes into the byte array the
 * object owns. Each method writes at once and returns the part, so calls chain. Attributes and
 * namespace declarations must come right after Start, Empty or Value and before any text or child,
 * as the stream writer allows. Finish closes what is still open and returns the bytes.
 */
#include "XrOoxml.h"

#include "XrXlsxText.h"

// FBytes is declared before FWriter, so the array exists when the writer is pointed at it; the
// declaration is marked standalone and followed by a line feed.
TXrXmlPart::TXrXmlPart() : FWriter(&FBytes)
{
    FWriter.writeStartDocument(QStringLiteral("1.0"), true);
    FWriter.writeCharacters(QStringLiteral("\n"));
}

TXrXmlPart &TXrXmlPart::Start(const char *AName)
{
    FWriter.writeStartElement(QLatin1StringView(AName));
    return *this;
}

TXrXmlPart &TXrXmlPart::Empty(const char *AName)
{
    FWriter.writeEmptyElement(QLatin1StringView(AName));
    return *this;
}

TXrXmlPart &TXrXmlPart::Value(const char *AName, const char *AValue)
{
    FWriter.writeEmptyElement(QLatin1StringView(AName));
    FWriter.writeAttribute(QStringLiteral("val"), QString::fromUtf8(AValue));
    return *this;
}

TXrXmlPart &TXrXmlPart::Namespace(const char *APrefix, const char *AUri)
{
    const QString prefix = QLatin1StringView(APrefix);
    FWriter.writeAttribute(prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix,
                           QLatin1StringView(AUri));
    return *this;
}

TXrXmlPart &TXrXmlPart::Attr(const char *AName, QStringView AValue)
{
    // The writer escapes markup and white space in attributes as character references.
    FWriter.writeAttribute(QLatin1StringView(AName), FormatEscaped(AValue));
    return *this;
}

TXrXmlPart &TXrXmlPart::Attr(const char *AName, const char *AValue)
{
    return Attr(AName, QString::fromUtf8(AValue));
}

TXrXmlPart &TXrXmlPart::AttrInteger(const char *AName, qint64 AValue)
{
    FWriter.writeAttribute(QLatin1StringView(AName), QString::number(AValue));
    return *this;
}

TXrXmlPart &TXrXmlPart::AttrNumber(const char *AName, double AValue)
{
    QByteArray number;
    // AppendNumber is the formatter the bulk parts use, so a number reads the same in either.
    AppendNumber(number, AValue);
    FWriter.writeAttribute(QLatin1StringView(AName), QString::fromLatin1(number));
    return *this;
}

TXrXmlPart &TXrXmlPart::Text(QStringView AText)
{
    // The writer leaves a carriage return in element content as it is, and a reader would
    // turn it into a line feed: it goes as a character reference.
    const QString text = FormatEscaped(AText);
    qsizetype from = 0;
    // Splits at each carriage return: "a\rb" goes out as "a", the reference &#13; and "b".
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', from)) {
        FWriter.writeCharacters(QStringView(text).mid(from, cr - from).toString());
        FWriter.writeEntityReference(QStringLiteral("#13"));
        from = cr + 1;
    }
    FWriter.writeCharacters(QStringView(text).mid(from).toString());
    return *this;
}

TXrXmlPart &TXrXmlPart::End()
{
    FWriter.writeEndElement();
    return *this;
}

QByteArray TXrXmlPart::Finish()
{
    FWriter.writeEndDocument();
    return FBytes;
}
