#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// A date and time as the logs write them, in milliseconds of the log's own wall clock: no time
// zone and no daylight saving, days counted from 01.01.1970 (earlier dates are negative).
// Arithmetic on it is exact: a day is always 86,400,000 ms.
using TXrLogTime = qint64;

inline constexpr TXrLogTime LogSecondMs = 1000;
inline constexpr TXrLogTime LogMinuteMs = 60 * LogSecondMs;
inline constexpr TXrLogTime LogHourMs = 60 * LogMinuteMs;
inline constexpr TXrLogTime LogDayMs = 24 * LogHourMs;

// A date "DD.MM.YYYY" (a real calendar day) as the time of its midnight.
std::optional<TXrLogTime> ParseLogDate(QByteArrayView AText);
std::optional<TXrLogTime> ParseLogDate(QStringView AText);
// A time of day "HH:MM:SS", optionally followed by "." or "," and 1 to 9 digits of a
// fraction of the second (milliseconds are kept), as milliseconds since midnight.
std::optional<TXrLogTime> ParseLogTimeOfDay(QByteArrayView AText);
std::optional<TXrLogTime> ParseLogTimeOfDay(QStringView AText);
// Both, or nothing when either cannot be read.
std::optional<TXrLogTime> ParseLogDateTime(QByteArrayView ADate, QByteArrayView ATime);
std::optional<TXrLogTime> ParseLogDateTime(QStringView ADate, QStringView ATime);

// Integer division rounding towards minus infinity (times before 1970 are negative).
inline constexpr qint64 FloorDiv(qint64 A, qint64 B)
{
    const qint64 q = A / B;
    return (A % B != 0 && ((A < 0) != (B < 0))) ? q - 1 : q;
}

// The texts the logs use: "DD.MM.YYYY", "HH:MM:SS" (with ".mmm" when AMilliseconds), and
// both separated by a blank.
QString FormatLogDate(TXrLogTime ATime);
QString FormatLogTimeOfDay(TXrLogTime ATime, bool AMilliseconds = false);
QString FormatLogDateTime(TXrLogTime ATime, bool AMilliseconds = false);
