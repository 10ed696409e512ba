/*
 * Turns log date and time fields, and dates the user types, into one millisecond count: the Julian
 * day times 86,400,000 plus the milliseconds of the day. Moment parses the fixed DD.MM.YYYY and
 * HH:MM:SS[.fraction] layout from either character or byte views. ParseUserMoment brings looser
 * user text into that layout and passes it to Moment. FirstRecordAtOrAfter compares records
 * against such a count.
 */
#include "XrFindTime.h"

#include <QDate>
#include <QRegularExpression>

namespace {
inline int Code(QChar AChar)
{
    return AChar.unicode();
}

// Both overloads return a character code so the templates read QStringView and QByteArrayView
// alike; going through unsigned char keeps bytes above 0x7F from turning negative.
inline int Code(char AChar)
{
    return static_cast<unsigned char>(AChar);
}

// Reads ADigits digits at AAt into AValue.
template <class TChars> bool Digits(const TChars &AText, qsizetype AAt, int ADigits, int &AValue)
{
    // Fails when the text is too short to hold the digits, so nothing past its end is read.
    if (AAt + ADigits > AText.size())
        return false;
    AValue = 0;
    for (int i = 0; i < ADigits; ++i) {
        const int c = Code(AText[AAt + i]);
        if (c < '0' || c > '9')
            return false;
        AValue = AValue * 10 + (c - '0');
    }
    return true;
}

template <class TChars> bool Separator(const TChars &AText, qsizetype AAt, char ASeparator)
{
    return AAt < AText.size() && Code(AText[AAt]) == ASeparator;
}

// DD.MM.YYYY and HH:MM:SS[.ZZZ…], nothing else around them.
template <class TChars> std::optional<qint64> Moment(const TChars &ADate, const TChars &ATime)
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, ms = 0;
    // The date must be exactly 10 characters: "01.03.2024" gives day 1, month 3, year 2024.
    if (ADate.size() != 10 || !Digits(ADate, 0, 2, day) || !Separator(ADate, 2, '.') || !Digits(ADate, 3, 2, month)
        || !Separator(ADate, 5, '.') || !Digits(ADate, 6, 4, year))
        return std::nullopt;
    if (ATime.size() < 8 || !Digits(ATime, 0, 2, hour) || !Separator(ATime, 2, ':') || !Digits(ATime, 3, 2, minute)
        || !Separator(ATime, 5, ':') || !Digits(ATime, 6, 2, second))
        return std::nullopt;
    if (ATime.size() > 8) {
        // Milliseconds: up to three digits count, further ones are finer than a log writes.
        if (!Separator(ATime, 8, '.') || ATime.size() == 9)
            return std::nullopt;
        int digit = 0;
        for (qsizetype i = 9; i < ATime.size(); ++i) {
            if (!Digits(ATime, i, 1, digit))
                return std::nullopt;
            // Digits after the third are checked but dropped: ".1234" gives 123 ms and ".5" gives
            // 500.
            if (i < 12)
                ms += digit * (i == 9 ? 100 : i == 10 ? 10 : 1);
        }
    }
    const QDate date(year, month, day);
    // QDate rejects impossible days such as 31.02; the time fields are bounded here.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // For 01.03.2024 10:00:05.5 this is the Julian day times 86400000, plus 36005000, plus 500.
    return date.toJulianDay() * 86400000 + ((hour * 60 + minute) * 60 + second) * qint64(1000) + ms;
}
} // namespace

std::optional<qint64> LogMoment(QStringView ADate, QStringView ATime)
{
    return Moment(ADate, ATime);
}

std::optional<qint64> LogMoment(QByteArrayView ADate, QByteArrayView ATime)
{
    return Moment(ADate, ATime);
}

std::optional<qint64> ParseUserMoment(const QString &AText)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*(\d{1,2})\.(\d{1,2})\.(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?\s*$)"));
    const QRegularExpressionMatch match = form.match(AText);
    if (!match.hasMatch())
        return std::nullopt;
    // Day and month are zero-padded to fit Moment's fixed layout: "1.3.2024" becomes "01.03.2024".
    const QString date = QStringLiteral("%1.%2.%3")
                             .arg(match.captured(1).toInt(), 2, 10, QLatin1Char('0'))
                             .arg(match.captured(2).toInt(), 2, 10, QLatin1Char('0'))
                             .arg(match.captured(3));
    // An absent capture reads as 0, so a date alone means midnight and missing seconds mean :00.
    QString time = QStringLiteral("%1:%2:%3")
                       .arg(match.captured(4).toInt(), 2, 10, QLatin1Char('0'))
                       .arg(match.captured(5).toInt(), 2, 10, QLatin1Char('0'))
                       .arg(match.captured(6).toInt(), 2, 10, QLatin1Char('0'));
    // The fraction is padded on the right, so "5" means 500 ms.
    if (match.hasCaptured(7))
        time += QLatin1Char('.') + match.captured(7).leftJustified(3, QLatin1Char('0'));
    return LogMoment(QStringView(date), QStringView(time));
}

qsizetype FirstRecordAtOrAfter(qsizetype ACount, bool ANewestFirst, qint64 AMoment,
                               const std::function<std::optional<qint64>(qsizetype AIndex)> &AMomentOf,
                               const std::function<bool(qsizetype AIndex)> &ADisplayed)
{
    // A linear scan, from the last index down when ANewestFirst and otherwise from 0 up. Records
    // whose moment cannot be read, or that are not displayed, are passed over, and -1 means no
    // record qualifies.
    for (qsizetype n = 0; n < ACount; ++n) {
        const qsizetype index = ANewestFirst ? ACount - 1 - n : n;
        const std::optional<qint64> moment = AMomentOf(index);
        if (moment && *moment >= AMoment && ADisplayed(index))
            return index;
    }
    return -1;
}
