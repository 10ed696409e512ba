#pragma once

#include <QString>

#include <array>
#include <vector>

// The columns of an application log record, in grid order; the order is also the order
// of the values in a record.
enum TAppLogColumn : int {
    BookmarkColumn,
    OriginalRecordColumn,
    DateColumn,
    TimeColumn,
    TIDColumn,
    DevCodeColumn,
    UserColumn,
    InfoColumn,
    ExceptionColumn,
    MessageColumn,
    StackColumn,
    AdditionalInfoColumn,
    ModuleColumn,
    VersionColumn,
    HZColumn,
    CompIdColumn,
    LocalUserColumn,
    ExceptionShowed,
    AppLogColumnCount
};

// Text columns are the ones from DateColumn on; each may have no value (null).
inline constexpr int FirstFieldColumn = DateColumn;
inline constexpr int FieldColumnCount = AppLogColumnCount - FirstFieldColumn; // 16
// A line has 14 fields; fields beyond the last one are ignored.
inline constexpr int LogFieldCount = 14;
inline constexpr int MessageFieldIndex = 7;

struct TAppLogColumnInfo {
    const char16_t *Name;    // component name, also the settings key
    const char16_t *Caption; // header text
    int Width;               // design width, 0 = the grid's default
    bool Visible;            // shown initially
    bool Customizable;       // offered in the column chooser
    bool Editable;           // edited in place, in memory only
};

const TAppLogColumnInfo &AppLogColumnInfo(int AColumn);

// How one field of a line goes into the record: whole into one column, or split by a
// pattern whose capture groups 1, 2, 3 … go to the listed columns.
struct TLogInfo {
    QString Regexp;
    std::vector<TAppLogColumn> MatchToColumnIndexes;

    static TLogInfo Create(std::vector<TAppLogColumn> AMatchToColumnIndexes, const QString &ARegExp)
    {
        return TLogInfo{ARegExp, std::move(AMatchToColumnIndexes)};
    }
};
using TLogInfos = std::array<TLogInfo, LogFieldCount>;

// The pattern that splits the message field into message, call stack and additional information.
inline constexpr char16_t MessagePattern[] = u"\\A(.*?)?( <- .*?)?( <- ADDITIONAL INFO.*?)?\\Z";

TLogInfos FillMatchToColumnIndexes();
// The mapping built once for the process.
const TLogInfos &LogInfos();
