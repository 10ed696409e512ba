/*
 * Parses and formats the logs' dates and times as milliseconds since 01.01.1970 of the log's own
 * clock. The parsers are templates over the character type, so byte views and UTF-16 views share
 * one validator; each returns nullopt for any text not in the exact shape. Formatting splits a
 * time into a day number with FloorDiv and converts that day to a civil date, so times before 1970
 * land on the earlier day.
 */
#include "XrLogTime.h"

namespace {
// Days from 01.01.1970 to a civil date, and back (proleptic Gregorian calendar).
constexpr qint64 DaysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts 29 February at the end of a year, so January and
    // February belong to the year before. For 01.01.1970: y 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Rounds down for negative years, so yoe always stays within 0..399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

struct TCivil {
    qint64 Year;
    unsigned Month;
    unsigned Day;
};

constexpr TCivil CivilFromDays(qint64 z)
{
    // Undoes the offset that DaysFromCivil subtracts, so days are counted again from the start of
    // its March-based calendar.
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // mp 0 is March; mp 10 and 11 are January and February, which then add one to the year.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {qint64(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr unsigned DaysInMonth(qint64 y, unsigned m)
{
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m != 2)
        return days[m - 1];
    // 2000 is a leap year and 1900 is not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return leap ? 29 : 28;
}

template<typename Char>
inline int Digit(Char c)
{
    const auto u = unsigned(c);
    // Any character that is not an ASCII digit, including one above 0xFF, gives -1, so Number
    // rejects the text.
    return u >= '0' && u <= '9' ? int(u - '0') : -1;
}

// Reads ACount digits at AAt, or -1.
template<typename Char>
int Number(const Char *AText, qsizetype AAt, int ACount)
{
    int value = 0;
    for (int i = 0; i < ACount; ++i) {
        const int d = Digit(AText[AAt + i]);
        if (d < 0)
            return -1;
        value = value * 10 + d;
    }
    return value;
}

template<typename Char>
std::optional<TXrLogTime> ParseDate(const Char *p, qsizetype n)
{
    // Exact length 10 with dots at positions 2 and 5; Number rejects a non-digit among the other
    // eight characters.
    if (n != 10 || unsigned(p[2]) != '.' || unsigned(p[5]) != '.')
        return std::nullopt;
    const int day = Number(p, 0, 2), month = Number(p, 3, 2), year = Number(p, 6, 4);
    // The day is checked against the month's length, so 29.02.2023 is rejected while 29.02.2024 is
    // accepted; year 0000 passes.
    if (day < 1 || month < 1 || month > 12 || year < 0 || unsigned(day) > DaysInMonth(year, unsigned(month)))
        return std::nullopt;
    return DaysFromCivil(year, unsigned(month), unsigned(day)) * LogDayMs;
}

template<typename Char>
std::optional<TXrLogTime> ParseTime(const Char *p, qsizetype n)
{
    // Requiring at least 8 characters keeps indexes 0..7 in range.
    if (n < 8 || unsigned(p[2]) != ':' || unsigned(p[5]) != ':')
        return std::nullopt;
    const int h = Number(p, 0, 2), m = Number(p, 3, 2), s = Number(p, 6, 2);
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return std::nullopt;
    int ms = 0;
    if (n > 8) {
        // "12:34:56.7" gives digits 1, so ms is 7 and is then multiplied by 10 twice to give 700,
        // for a total of 45,296,700. Digits beyond the third are checked but dropped, so ".1239"
        // yields 123 without rounding.
        const qsizetype digits = n - 9;
        if ((unsigned(p[8]) != '.' && unsigned(p[8]) != ',') || digits < 1 || digits > 9)
            return std::nullopt;
        for (qsizetype i = 0; i < digits; ++i) {
            const int d = Digit(p[9 + i]);
            if (d < 0)
                return std::nullopt;
            if (i < 3)
                ms = ms * 10 + d;
        }
        for (qsizetype i = digits; i < 3; ++i)
            ms *= 10;
    }
    // The TXrLogTime cast makes the whole sum 64-bit.
    return TXrLogTime(h) * LogHourMs + m * LogMinuteMs + s * LogSecondMs + ms;
}

QString TwoDigits(qint64 AValue)
{
    // Pads to at least two digits and never truncates a longer number.
    return QString::number(AValue).rightJustified(2, u'0');
}
} // namespace

std::optional<TXrLogTime> ParseLogDate(QByteArrayView AText)
{
    return ParseDate(AText.data(), AText.size());
}

std::optional<TXrLogTime> ParseLogDate(QStringView AText)
{
    return ParseDate(AText.utf16(), AText.size());
}

std::optional<TXrLogTime> ParseLogTimeOfDay(QByteArrayView AText)
{
    return ParseTime(AText.data(), AText.size());
}

std::optional<TXrLogTime> ParseLogTimeOfDay(QStringView AText)
{
    return ParseTime(AText.utf16(), AText.size());
}

std::optional<TXrLogTime> ParseLogDateTime(QByteArrayView ADate, QByteArrayView ATime)
{
    const std::optional<TXrLogTime> date = ParseLogDate(ADate);
    if (!date)
        return std::nullopt;
    const std::optional<TXrLogTime> time = ParseLogTimeOfDay(ATime);
    if (!time)
        return std::nullopt;
    return *date + *time;
}

std::optional<TXrLogTime> ParseLogDateTime(QStringView ADate, QStringView ATime)
{
    const std::optional<TXrLogTime> date = ParseLogDate(ADate);
    if (!date)
        return std::nullopt;
    const std::optional<TXrLogTime> time = ParseLogTimeOfDay(ATime);
    if (!time)
        return std::nullopt;
    return *date + *time;
}

QString FormatLogDate(TXrLogTime ATime)
{
    // A time of -1 ms gives FloorDiv -1, the day 31.12.1969; plain division would give day 0.
    const TCivil c = CivilFromDays(FloorDiv(ATime, LogDayMs));
    return TwoDigits(c.Day) + u'.' + TwoDigits(c.Month) + u'.' + QString::number(c.Year).rightJustified(4, u'0');
}

QString FormatLogTimeOfDay(TXrLogTime ATime, bool AMilliseconds)
{
    // The remainder always lies in 0..86,399,999, so for -1 it is 86,399,999, which is
    // 23:59:59.999.
    const qint64 ms = ATime - FloorDiv(ATime, LogDayMs) * LogDayMs;
    QString text = TwoDigits(ms / LogHourMs) + u':' + TwoDigits(ms / LogMinuteMs % 60) + u':'
                   + TwoDigits(ms / LogSecondMs % 60);
    if (AMilliseconds)
        text += u'.' + QString::number(ms % 1000).rightJustified(3, u'0');
    return text;
}

QString FormatLogDateTime(TXrLogTime ATime, bool AMilliseconds)
{
    return FormatLogDate(ATime) + u' ' + FormatLogTimeOfDay(ATime, AMilliseconds);
}
