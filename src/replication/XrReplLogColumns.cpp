/*
 * Holds the replication grid's column table, one entry per record element in element order, so a
 * column's index is its element's index, and looks entries and captions up by that index.
 */
#include "XrReplLogColumns.h"

#include <array>

namespace {
const std::array<TXrReplColumnInfo, ReplRecordParamCount> Columns = {{
    {u"replOriginalRecordColumn", u"Оригинальная запись", 200, false, false, false},
    {u"replRecord", u"Запись", 184, true, true, false},
    {u"replActionNumberColumn", u"№ действия", 82, true, true, false},
    {u"replActionTypeColumn", u"Действие", 122, true, true, false},
    {u"replXRecIDColumn", u"XRecID записи", 78, true, true, false},
    {u"replObjectTypeColumn", u"Объект", 250, true, true, false},
    {u"replObjectRefTypeColumn", u"Вид справочника", 194, true, true, false},
    {u"replDurationColumn", u"Время", 48, true, true, false},
    {u"replRecordCountColumn", u"Записей принято", 590, true, true, false},
    {u"replDateColumn", u"Текущая дата", 79, true, true, false},
    {u"replTimeColumn", u"Текущее время", 84, true, true, false},
    {u"replErrorColumn", u"КОНФЛИКТ", 74, true, true, false},
    {u"replBulkColumn", u"Тип приёма", 0, true, true, true},
}};
} // namespace

const TXrReplColumnInfo &ReplLogColumnInfo(int AColumn)
{
    // at() throws std::out_of_range for an index outside the table; a negative AColumn becomes a
    // huge size_t and throws too.
    return Columns.at(std::size_t(AColumn));
}

QString ReplColumnCaption(int AColumn)
{
    // Checked here so that a bad index yields an empty caption instead of the exception
    // ReplLogColumnInfo throws.
    if (AColumn < 0 || AColumn >= ReplLogColumnCount)
        return {};
    return QString::fromUtf16(ReplLogColumnInfo(AColumn).Caption);
}
