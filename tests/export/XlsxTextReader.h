#pragma once

// The text a spreadsheet reader gets back from XML character data written by AppendXmlText:
// what an XML parser delivers (entities and character references resolved, line ends
// normalised, and in an attribute TAB, CR and LF turned into blanks), then the format's own
// _xHHHH_ escapes decoded (lower-case "x", hexadecimal digits of either case).

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace XlsxTextReader {

inline int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The XML layer. Returns false for character data no XML parser accepts (a raw "<", an
// unknown or unterminated entity, a character reference to a character XML 1.0 cannot hold).
inline bool ParseXml(const QByteArray &AData, bool AAttribute, QString &AOut)
{
    // U+FEFF at the start is a character of the text here, not a byte order mark.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(AData);
    if (utf8.hasError())
        return false; // not UTF-8
    AOut.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'<' || (AAttribute && c == u'"'))
            return false;
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            AOut += AAttribute ? u' ' : u'\n';
            continue;
        }
        if (c == u'\t' || c == u'\n') {
            AOut += AAttribute ? QChar(u' ') : c;
            continue;
        }
        if (c.unicode() < 0x20)
            return false;
        if (c != u'&') {
            AOut += c;
            continue;
        }
        const qsizetype semicolon = text.indexOf(u';', i);
        if (semicolon < 0)
            return false;
        const QString name = text.mid(i + 1, semicolon - i - 1);
        i = semicolon;
        if (name == u"amp")
            AOut += u'&';
        else if (name == u"lt")
            AOut += u'<';
        else if (name == u"gt")
            AOut += u'>';
        else if (name == u"quot")
            AOut += u'"';
        else if (name == u"apos")
            AOut += u'\'';
        else if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code = name.startsWith(u"#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
                              || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
            if (!ok || !allowed)
                return false;
            const char32_t ucs4 = code;
            AOut += QString::fromUcs4(&ucs4, 1);
        } else {
            return false;
        }
    }
    return true;
}

// The format's escapes, read from the start on: each _xHHHH_ is the UTF-16 code unit HHHH.
inline QString DecodeEscapes(const QString &AText)
{
    QString out;
    out.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] == u'_' && i + 7 <= AText.size() && AText[i + 1] == u'x' && AText[i + 6] == u'_') {
            int value = 0;
            bool hex = true;
            for (qsizetype k = i + 2; k < i + 6 && hex; ++k) {
                const int digit = HexValue(AText[k].unicode());
                hex = digit >= 0;
                value = value * 16 + digit;
            }
            if (hex) {
                out += QChar(char16_t(value));
                i += 6;
                continue;
            }
        }
        out += AText[i];
    }
    return out;
}

// The text read back, or nothing when the data is no valid XML character data.
inline std::optional<QString> Read(const QByteArray &AData, bool AAttribute)
{
    QString xml;
    if (!ParseXml(AData, AAttribute, xml))
        return std::nullopt;
    return DecodeEscapes(xml);
}

} // namespace XlsxTextReader
