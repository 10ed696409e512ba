#pragma once

#include "XrReplLogColumns.h"
#include "XrReplLogParser.h"

#include <QString>
#include <QVariant>

// The value column AColumn of the replication grid holds for its element text:
// - an invalid (null) QVariant for an empty text;
// - rpDuration: a double, read with "," as the decimal separator;
// - rpRecordCount: a qlonglong;
// - rpDate: a QDate (DD.MM.YYYY), rpTime: a QTime of day (HH:MM:SS);
// - every other column, and a text that does not fit its column's type: the QString as is.
QVariant ReplTypedValue(int AColumn, const QString &AText);
inline QVariant ReplTypedValue(const TXrReplRecord &ARecord, int AColumn)
{
    return ReplTypedValue(AColumn, ARecord[std::size_t(AColumn)]);
}
