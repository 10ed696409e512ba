#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

// A moment as the logs write it (date DD.MM.YYYY, time HH:MM:SS with optional milliseconds),
// as milliseconds from a fixed day, so that moments compare as numbers.
std::optional<qint64> LogMoment(QStringView ADate, QStringView ATime);
// The same from the bytes of the two values (ASCII digits in every single-byte code page).
std::optional<qint64> LogMoment(QByteArrayView ADate, QByteArrayView ATime);
// A moment typed by the user: a date, then optionally a time (HH:MM, HH:MM:SS or
// HH:MM:SS.ZZZ); a date alone means its start.
std::optional<qint64> ParseUserMoment(const QString &AText);

// The first displayed record, in the time order of the file, whose moment is at or after
// AMoment; -1 when none. The file order of the records runs from data index ACount - 1 down
// to 0 when ANewestFirst (an application log), from 0 up otherwise. Records without a
// moment are passed over.
qsizetype FirstRecordAtOrAfter(qsizetype ACount, bool ANewestFirst, qint64 AMoment,
                               const std::function<std::optional<qint64>(qsizetype AIndex)> &AMomentOf,
                               const std::function<bool(qsizetype AIndex)> &ADisplayed);
