/*
 * Turns cell values into the text the sheet parts hold. It cuts overlong text with a marker,
 * escapes strings into UTF-8 XML, writes numbers in their shortest form, and converts column
 * indexes, dates and times into references and serial numbers. Characters XML cannot carry are
 * written in the _xHHHH_ form, and a literal "_xHHHH" gets its underscore escaped, so decoding
 * that form gives back the original text. AppendXmlText applies these rules for XML output and
 * FormatEscaped for plain strings.
 */
#include "XrXlsxText.h"

#include <charconv>
#include <cmath>

// The suffix CellText puts at the end of a cut text; it carries the full length.
QString CutMarker(qsizetype ALength)
{
    return QStringLiteral("… [обрезано: всего %1 символов]").arg(ALength);
}

// Returns at most MaxCellTextLength UTF-16 units; longer text keeps as much of its start as fits
// in front of the marker. A surrogate pair split by the cut is dropped whole, so the result is one
// unit shorter rather than ending in half a character.
QString CellText(QStringView AText)
{
    if (AText.size() <= MaxCellTextLength)
        return AText.toString();
    const QString marker = CutMarker(AText.size());
    qsizetype keep = MaxCellTextLength - marker.size();
    if (keep > 0 && AText[keep - 1].isHighSurrogate() && AText[keep].isLowSurrogate())
        --keep;
    return AText.left(keep).toString() + marker;
}

namespace {

bool IsHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A literal "_xHHHH" starting at APos. Its "_" is escaped whatever follows: the next
// character may itself be written as an escape that begins with "_" (a control character),
// and then "_xHHHH" plus that "_" would read as an escape.
bool IsEscapeLike(QStringView AText, qsizetype APos)
{
    // The size check comes first, so indexes APos + 1 to APos + 5 are in range. "_x00e9" matches,
    // while "_x00g9" and a trailing "_x12" do not.
    if (APos + 6 > AText.size() || AText[APos + 1] != u'x')
        return false;
    for (qsizetype i = APos + 2; i < APos + 6; ++i)
        if (!IsHex(AText[i].unicode()))
            return false;
    return true;
}

// Writes exactly four uppercase hex digits, zero-padded: 0x1B gives "001B".
void AppendHex4(QByteArray &AOut, unsigned AValue)
{
    static const char Digits[] = "0123456789ABCDEF";
    AOut.append(Digits[(AValue >> 12) & 0xF]);
    AOut.append(Digits[(AValue >> 8) & 0xF]);
    AOut.append(Digits[(AValue >> 4) & 0xF]);
    AOut.append(Digits[AValue & 0xF]);
}

// Encodes one code point as UTF-8 in one to four bytes by the usual ranges; no caller passes a
// surrogate.
void AppendUtf8(QByteArray &AOut, char32_t c)
{
    if (c < 0x80) {
        AOut.append(char(c));
    } else if (c < 0x800) {
        AOut.append(char(0xC0 | (c >> 6)));
        AOut.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        AOut.append(char(0xE0 | (c >> 12)));
        AOut.append(char(0x80 | ((c >> 6) & 0x3F)));
        AOut.append(char(0x80 | (c & 0x3F)));
    } else {
        AOut.append(char(0xF0 | (c >> 18)));
        AOut.append(char(0x80 | ((c >> 12) & 0x3F)));
        AOut.append(char(0x80 | ((c >> 6) & 0x3F)));
        AOut.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

// Appends AText as UTF-8 element content, or attribute content when AAttribute is set. Printable
// ASCII is copied, with &, < and > as entities and quotes escaped only in attributes. CR always
// becomes a character reference, and so do tab and newline in attributes, so XML line-end and
// attribute normalization do not change them. Other control characters, which XML 1.0 cannot hold,
// become _xHHHH_: U+0001 gives "_x0001_".
void AppendXmlText(QByteArray &AOut, QStringView AText, bool AAttribute)
{
    const char16_t *p = AText.utf16();
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c >= 0x20 && c < 0x80) {
            switch (c) {
            case u'&': AOut.append("&amp;"); break;
            case u'<': AOut.append("&lt;"); break;
            case u'>': AOut.append("&gt;"); break;
            case u'"':
                if (AAttribute)
                    AOut.append("&quot;");
                else
                    AOut.append('"');
                break;
            case u'_':
                if (IsEscapeLike(AText, i))
                    AOut.append("_x005F_");
                else
                    AOut.append('_');
                break;
            default: AOut.append(char(c));
            }
        } else if (c < 0x20) {
            if (c == u'\r' || (AAttribute && (c == u'\t' || c == u'\n'))) {
                AOut.append("&#");
                AOut.append(QByteArray::number(int(c)));
                AOut.append(';');
            } else if (c == u'\t' || c == u'\n') {
                AOut.append(char(c));
            } else {
                AOut.append("_x");
                AppendHex4(AOut, c);
                AOut.append('_');
            }
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            AppendUtf8(AOut, QChar::surrogateToUcs4(c, p[i + 1]));
            ++i;
        } else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            AppendUtf8(AOut, 0xFFFD);
        } else {
            AppendUtf8(AOut, c);
        }
    }
}

// Applies the same escapes as AppendXmlText, but into a QString and without XML entities or UTF-8.
// Tab, newline and CR stay as they are, other control characters become _xHHHH_, and an
// escape-like underscore becomes _x005F_. Text that needs no change is returned as is, because out
// is built only from the first replacement on, copying the untouched run before each one. "a\x01b"
// gives "a_x0001_b".
QString FormatEscaped(QStringView AText)
{
    QString out;
    const qsizetype n = AText.size();
    qsizetype copied = 0; // AText[0, copied) is in out, or nothing needed escaping yet
    bool escaped = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = AText[i].unicode();
        QString replacement;
        if (c < 0x20) {
            if (c == u'\t' || c == u'\n' || c == u'\r')
                continue;
            static constexpr char16_t Digits[] = u"0123456789ABCDEF";
            replacement = QStringLiteral("_x00") + QChar(Digits[c >> 4]) + QChar(Digits[c & 0xF]) + u'_';
        } else if (c == u'_') {
            if (!IsEscapeLike(AText, i))
                continue;
            replacement = QStringLiteral("_x005F_");
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && AText[i + 1].isLowSurrogate()) {
            // A valid pair is kept; skipping its low half keeps that half from being taken for a
            // lone surrogate.
            ++i;
            continue;
        } else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            replacement = QString(QChar(0xFFFD));
        } else {
            continue;
        }
        if (!escaped) {
            out.reserve(n + 16);
            escaped = true;
        }
        out += AText.mid(copied, i - copied);
        out += replacement;
        copied = i + 1;
    }
    if (!escaped)
        return AText.toString();
    out += AText.mid(copied);
    return out;
}

QByteArray XmlText(QStringView AText, bool AAttribute)
{
    QByteArray out;
    out.reserve(AText.size() + 16);
    AppendXmlText(out, AText, AAttribute);
    return out;
}

// True when the text starts or ends with a space, tab, newline or CR; the caller then adds
// xml:space="preserve" so a reader keeps that whitespace.
bool NeedsSpacePreserve(QStringView AText)
{
    if (AText.isEmpty())
        return false;
    auto white = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    return white(AText.front()) || white(AText.back());
}

// std::to_chars without a format writes the shortest text that reads back as the same double,
// independent of locale: 0.5 gives "0.5".
void AppendNumber(QByteArray &AOut, double AValue)
{
    if (!std::isfinite(AValue))
        AValue = 0; // never reached by the exporters: they keep such values as text
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, AValue);
    AOut.append(buffer, result.ptr - buffer);
}

void AppendInteger(QByteArray &AOut, std::int64_t AValue)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, AValue);
    AOut.append(buffer, result.ptr - buffer);
}

// Bijective base 26. 0 gives A, 25 gives Z, and 26 gives AA: n = 27 yields A, then n = 1 yields
// another A. 701 gives ZZ.
QByteArray ColumnName(int AColumn)
{
    QByteArray name;
    for (int n = AColumn + 1; n > 0; n = (n - 1) / 26)
        name.prepend(char('A' + (n - 1) % 26));
    return name;
}

#include <QDate>
#include <QTime>

// Days since 30 December 1899, the sheet's day zero: 1 March 1900 gives 61.
std::int64_t DateSerial(const QDate &ADate)
{
    return QDate(1899, 12, 30).daysTo(ADate);
}

// Fraction of a day, with milliseconds kept: 12:00:00 gives 0.5.
double TimeSerial(const QTime &ATime)
{
    return ATime.msecsSinceStartOfDay() / 86400000.0;
}

// The date as yyyy-MM-dd followed by a midnight time part.
QString CacheDate(const QDate &ADate)
{
    return ADate.toString(u"yyyy-MM-dd") + QStringLiteral("T00:00:00");
}

// The time on DateSerial's day zero, as 1899-12-30THH:mm:ss; milliseconds are dropped.
QString CacheTime(const QTime &ATime)
{
    return QStringLiteral("1899-12-30T") + ATime.toString(u"HH:mm:ss");
}
