/*
 * Turns the text of one replication grid element into a typed value for its column. Numbers are
 * first checked character by character and rewritten as ASCII that std::from_chars can read. Dates
 * and times go through fixed QDate and QTime formats. Any text that fails its column's check comes
 * back unchanged as a QString.
 */
#include "XrReplValues.h"

#include <QDate>
#include <QTime>

#include <charconv>
#include <cmath>
#include <string>

namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// [+-]digits[,digits] (either side of the comma may be empty, not both); "." for the comma
// when it fits, so std::from_chars can read it.
bool DecimalToAscii(QStringView AText, std::string &AOut)
{
    AOut.clear();
    qsizetype i = 0;
    // A leading "+" is dropped because std::from_chars does not accept it; "-" is kept.
    if (i < AText.size() && (AText[i] == u'+' || AText[i] == u'-')) {
        if (AText[i] == u'-')
            AOut += '-';
        ++i;
    }
    // A sign or comma alone leaves digits false, so "-" and "," are rejected. A second comma, or
    // any other character including an inner space, fails at once. Example: "-1,5" becomes "-1.5".
    bool digits = false;
    bool comma = false;
    for (; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (IsDigit(c)) {
            AOut += char(c.unicode());
            digits = true;
        } else if (c == u',' && !comma) {
            AOut += '.';
            comma = true;
        } else {
            return false;
        }
    }
    return digits;
}

} // namespace

QVariant ReplTypedValue(int AColumn, const QString &AText)
{
    if (AText.isEmpty())
        return {};
    const QStringView text = QStringView(AText).trimmed();
    switch (AColumn) {
    case rpDuration: {
        std::string ascii;
        double value = 0;
        if (DecimalToAscii(text, ascii)) {
            const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
            // The whole string must be consumed, and a number out of range or not finite is
            // refused, so such text falls through to the QString.
            if (r.ec == std::errc() && r.ptr == ascii.data() + ascii.size() && std::isfinite(value))
                return value;
        }
        break;
    }
    case rpRecordCount: {
        std::string ascii;
        qlonglong value = 0;
        // A comma makes the text a fraction, so "12,0" stays text instead of becoming 12.
        if (DecimalToAscii(text, ascii) && ascii.find('.') == std::string::npos) {
            const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
            if (r.ec == std::errc() && r.ptr == ascii.data() + ascii.size())
                return value;
        }
        break;
    }
    case rpDate: {
        const QDate date = QDate::fromString(text.toString(), u"dd.MM.yyyy");
        if (date.isValid())
            return date;
        break;
    }
    case rpTime: {
        const QTime time = QTime::fromString(text.toString(), u"H:mm:ss");
        if (time.isValid())
            return time;
        break;
    }
    default:
        break;
    }
    // The untrimmed original is returned, although the checks used the trimmed form.
    return AText;
}
