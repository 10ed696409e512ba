#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "XrLogTime.h"

#include <functional>
#include <map>
#include <optional>

// How a column's text condition compares a cell's text (letter case ignored).
enum class TXrTextOperator : int { Contains = 0, Equals = 1, BeginsWith = 2 };

// What one column lets through: a cell passes when its text is one of the checked values
// (when values are checked) and meets the text condition (when there is one).
struct TXrColumnFilter {
    // Cell texts let through; HasNullValue lets cells without a value through.
    QStringList Values;
    bool HasValues = false; // false: any value passes the value test
    bool HasNullValue = false;
    std::optional<TXrTextOperator> Operator;
    QString Text;

    bool IsEmpty() const { return !HasValues && !Operator; }
    bool operator==(const TXrColumnFilter &) const = default;
};

// A condition on the moment of a record, read from its date column and its time column:
// From <= moment < To. A record without a readable date or time does not meet it.
struct TXrTimeRange {
    int DateColumn = -1;
    int TimeColumn = -1;
    TXrLogTime From = 0;
    TXrLogTime To = 0;

    bool Holds(QStringView ADate, QStringView ATime) const;
    bool operator==(const TXrTimeRange &) const = default;
};

// The filter of a grid view: conditions on columns, all of which a record must meet, and
// the on/off switch of the filter panel. A filter switched on without conditions filters
// nothing.
class TXrFilterCriteria
{
public:
    bool Active = true;

    // Column -> its conditions; columns without conditions are absent.
    const std::map<int, TXrColumnFilter> &Columns() const { return FColumns; }
    const TXrColumnFilter *Column(int AColumn) const;
    // An empty AFilter removes the column's conditions.
    void SetColumn(int AColumn, const TXrColumnFilter &AFilter);
    // The condition on the records' moments, set apart from the columns' conditions.
    const std::optional<TXrTimeRange> &TimeRange() const { return FTimeRange; }
    void SetTimeRange(const std::optional<TXrTimeRange> &ARange) { FTimeRange = ARange; }
    void Clear()
    {
        FColumns.clear();
        FTimeRange.reset();
    }
    bool HasConditions() const { return !FColumns.empty() || FTimeRange; }
    // Switched on and with at least one condition: records are left out.
    bool IsEffective() const { return Active && HasConditions(); }

    // Whether a record passes, given the text of each column (a null QString: no value).
    bool Accepts(const std::function<QString(int AColumn)> &ACellText) const;

    // The conditions as the filter panel shows them, columns named by ACaption.
    QString Text(const std::function<QString(int AColumn)> &ACaption) const;

    // A versioned binary form of the conditions and the switch, and its reading back.
    // Deserialize leaves the criteria unchanged and returns false for bytes it cannot read.
    QByteArray Serialize() const;
    bool Deserialize(const QByteArray &ABytes);

    bool operator==(const TXrFilterCriteria &) const = default;

private:
    std::map<int, TXrColumnFilter> FColumns;
    std::optional<TXrTimeRange> FTimeRange;
};

// Whether AText meets the text condition (letter case ignored).
bool TextConditionHolds(QStringView AText, TXrTextOperator AOperator, QStringView ACondition);
