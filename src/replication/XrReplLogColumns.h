#pragma once

#include "XrReplLogParser.h"

#include <QString>

// The columns of the replication grid: one per element of a replication record, in
// element order. Their captions also head the columns of an export.
struct TXrReplColumnInfo {
    const char16_t *Name;    // component name, also the settings key
    const char16_t *Caption; // header text
    int Width;               // design width, 0 = the grid's default
    bool Visible;            // shown initially
    bool Customizable;       // offered in the column chooser
    bool Editable;           // not read-only
};

inline constexpr int ReplLogColumnCount = int(ReplRecordParamCount);

const TXrReplColumnInfo &ReplLogColumnInfo(int AColumn);
// The caption of column AColumn, empty for a column that does not exist.
QString ReplColumnCaption(int AColumn);
