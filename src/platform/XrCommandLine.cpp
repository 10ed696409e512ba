#include "XrCommandLine.h"

#include <QStringDecoder>

namespace {
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}
} // namespace

QString URLDecode(const QString &AText)
{
    QString result;
    result.reserve(AText.size());
    // The bytes of a run of escapes: UTF-8 (what browsers and xdg-open write) when they are
    // valid UTF-8, otherwise one character per byte.
    QByteArray run;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString decoded = utf8.decode(run);
        if (!utf8.hasError())
            result += decoded;
        else
            result += QString::fromLatin1(run);
        run.clear();
    };
    qsizetype i = 0;
    while (i < AText.size()) {
        if (AText[i] != u'%') {
            flush();
            result += AText[i];
            ++i;
            continue;
        }
        // Up to two characters after the "%": one or two hex digits are valid.
        const QStringView digits = QStringView(AText).mid(i + 1, 2);
        int value = digits.isEmpty() ? -1 : 0;
        for (QChar c : digits) {
            const int d = HexDigit(c);
            if (d < 0) {
                value = -1;
                break;
            }
            value = value * 16 + d;
        }
        if (value >= 1 && value <= 255)
            run += char(value);
        else
            flush(); // an invalid or zero escape vanishes and ends the run
        i += 3;
    }
    flush();
    return result;
}

QString FileFromCommandLine(const QStringList &AArguments)
{
    QString s = URLDecode(AArguments.value(0));
    if (s.isEmpty())
        return s;
    if (s.startsWith(QStringView(PROTOCOL_LONG)))
        s.remove(0, QStringView(PROTOCOL_LONG).size());
    if (s.startsWith(QStringView(PROTOCOL)))
        s.remove(0, QStringView(PROTOCOL).size());
    return s;
}
