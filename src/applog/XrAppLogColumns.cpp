/*
 * Holds the per-column display table, indexed by TAppLogColumn, and builds the process-wide
 * mapping from the 14 fields of a line to record columns. Each field but the message goes whole
 * into one column with an empty pattern; the message field is split by MessagePattern into three
 * columns.
 */
#include "XrAppLogColumns.h"

namespace {
const std::array<TAppLogColumnInfo, AppLogColumnCount> Columns = {{
    {u"BookmarkColumn", u"", 0, false, false, false},
    {u"OriginalRecordColumn", u"Оригинальная запись", 95, false, false, false},
    {u"DateColumn", u"Дата", 62, true, true, false},
    {u"TimeColumn", u"Время", 0, true, true, false},
    {u"TIDColumn", u"ThreadID", 31, true, true, false},
    {u"DevCodeColumn", u"DevCode", 0, true, true, true},
    {u"UserColumn", u"Пользователь", 80, true, true, false},
    {u"InfoColumn", u"Информация", 82, true, true, true},
    {u"ExceptionColumn", u"Исключение", 101, true, true, false},
    {u"MessageColumn", u"Сообщение", 95, true, true, false},
    {u"StackColumn", u"Стек вызовов", 95, false, false, false},
    {u"AdditionalInfoColumn", u"Дополнительная информация", 0, false, true, false},
    {u"ModuleColumn", u"Модуль", 95, true, true, false},
    {u"VersionColumn", u"Версия", 95, true, true, false},
    {u"HZColumn", u"ХЗ", 95, true, true, false},
    {u"CompIdColumn", u"CompId", 95, true, true, false},
    {u"LocalUserColumn", u"Локальный пользователь", 80, true, true, true},
    {u"ExceptionShowed", u"Показано?", 0, true, true, true},
}};
} // namespace

const TAppLogColumnInfo &AppLogColumnInfo(int AColumn)
{
    // at() throws std::out_of_range for a column outside 0 to AppLogColumnCount - 1 instead of
    // reading past the table.
    return Columns.at(std::size_t(AColumn));
}

TLogInfos FillMatchToColumnIndexes()
{
    // Field i goes to FieldColumns[i]; StackColumn and AdditionalInfoColumn are reached only
    // through pattern groups, and BookmarkColumn and OriginalRecordColumn get no field at all.
    static constexpr TAppLogColumn FieldColumns[LogFieldCount] = {
        DateColumn, TimeColumn, TIDColumn, DevCodeColumn, UserColumn, InfoColumn, ExceptionColumn,
        MessageColumn, ModuleColumn, VersionColumn, HZColumn, CompIdColumn, LocalUserColumn, ExceptionShowed};
    TLogInfos infos;
    for (int i = 0; i < LogFieldCount; ++i)
        infos[std::size_t(i)] = TLogInfo::Create({FieldColumns[i]}, QString());
    // Overwrites the entry the loop gave field 7 (MessageColumn alone): capture groups 1, 2 and 3
    // go to message, stack and additional information.
    infos[MessageFieldIndex] = TLogInfo::Create({MessageColumn, StackColumn, AdditionalInfoColumn},
                                                QString::fromUtf16(MessagePattern));
    return infos;
}

const TLogInfos &LogInfos()
{
    // A function-local static is built on the first call, with thread-safe initialization, and
    // shared by every later caller.
    static const TLogInfos infos = FillMatchToColumnIndexes();
    return infos;
}
