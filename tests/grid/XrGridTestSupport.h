#pragma once

// What the grid tests and the window's grid tests share: filter criteria written briefly, and
// waiting for a model's new arrangement.

#include "XrGridFilter.h"
#include "XrGridModel.h"

#include <QtTest>

#include <initializer_list>
#include <utility>

namespace GridTest {
constexpr int Patience = 30000; // ms: a liveness bound, not a speed requirement

inline TXrColumnFilter Values(const QStringList &AValues, bool ANull = false)
{
    TXrColumnFilter filter;
    filter.HasValues = true;
    filter.Values = AValues;
    filter.HasNullValue = ANull;
    return filter;
}

inline TXrColumnFilter Condition(TXrTextOperator AOperator, const QString &AText)
{
    TXrColumnFilter filter;
    filter.Operator = AOperator;
    filter.Text = AText;
    return filter;
}

inline TXrFilterCriteria Criteria(std::initializer_list<std::pair<int, TXrColumnFilter>> AColumns, bool AActive = true)
{
    TXrFilterCriteria criteria;
    for (const auto &[column, filter] : AColumns)
        criteria.SetColumn(column, filter);
    criteria.Active = AActive;
    return criteria;
}

inline bool WaitArranged(const TXrGridModel &AModel)
{
    return QTest::qWaitFor([&] { return !AModel.IsRearranging(); }, Patience);
}

} // namespace GridTest
