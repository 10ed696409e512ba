/*
 * Implements the column and time-range criteria of a grid filter: checking a row, writing a
 * readable description, and a binary save format. Accepts reads each filtered cell through a
 * callback and requires every column condition and the time range to hold. Serialize writes a
 * magic number, a version, the active flag, the column filters and an optional time range with
 * QDataStream. Deserialize accepts versions 1 (no time range) and 2, checks every field, and
 * replaces the state only when the whole read succeeds.
 */
#include "XrGridFilter.h"

#include <QDataStream>
#include <QIODevice>

namespace {
constexpr quint32 Magic = 0x44465846; // "FXFD"
// 2: the time range follows the columns.
constexpr quint16 Version = 2;

QString Quoted(const QString &AText)
{
    return u'"' + AText + u'"';
}
} // namespace

// All three tests ignore letter case. An operator outside the switch returns false.
bool TextConditionHolds(QStringView AText, TXrTextOperator AOperator, QStringView ACondition)
{
    switch (AOperator) {
    case TXrTextOperator::Contains:
        return AText.contains(ACondition, Qt::CaseInsensitive);
    case TXrTextOperator::Equals:
        return AText.compare(ACondition, Qt::CaseInsensitive) == 0;
    case TXrTextOperator::BeginsWith:
        return AText.startsWith(ACondition, Qt::CaseInsensitive);
    }
    return false;
}

bool TXrTimeRange::Holds(QStringView ADate, QStringView ATime) const
{
    const std::optional<TXrLogTime> moment = ParseLogDateTime(ADate, ATime);
    // From is inclusive and To exclusive. A date or time that does not parse fails.
    return moment && *moment >= From && *moment < To;
}

const TXrColumnFilter *TXrFilterCriteria::Column(int AColumn) const
{
    const auto it = FColumns.find(AColumn);
    return it == FColumns.end() ? nullptr : &it->second;
}

void TXrFilterCriteria::SetColumn(int AColumn, const TXrColumnFilter &AFilter)
{
    // An empty filter removes the column's entry, so FColumns keeps only filters that constrain
    // something.
    if (AFilter.IsEmpty())
        FColumns.erase(AColumn);
    else
        FColumns[AColumn] = AFilter;
}

bool TXrFilterCriteria::Accepts(const std::function<QString(int)> &ACellText) const
{
    if (!IsEffective())
        return true;
    for (const auto &[column, filter] : FColumns) {
        const QString text = ACellText(column);
        if (filter.HasValues) {
            // Null text passes only when the null marker is listed. An empty non-null string must
            // be among Values.
            const bool listed = text.isNull() ? filter.HasNullValue : filter.Values.contains(text);
            if (!listed)
                return false;
        }
        // When both a value list and an operator are set, a row must meet both.
        if (filter.Operator && !TextConditionHolds(text, *filter.Operator, filter.Text))
            return false;
    }
    if (FTimeRange && !FTimeRange->Holds(ACellText(FTimeRange->DateColumn), ACellText(FTimeRange->TimeColumn)))
        return false;
    return true;
}

QString TXrFilterCriteria::Text(const std::function<QString(int)> &ACaption) const
{
    QStringList parts;
    for (const auto &[column, filter] : FColumns) {
        const QString caption = u'[' + ACaption(column) + u']';
        QStringList conditions;
        if (filter.HasValues) {
            QStringList values;
            for (const QString &value : filter.Values)
                values << Quoted(value);
            if (filter.HasNullValue)
                values << QStringLiteral("(пусто)");
            // A single value is shown as an equality, several as a list.
            conditions << (values.size() == 1 ? caption + QStringLiteral(" = ") + values.first()
                                              : caption + QStringLiteral(" в (") + values.join(QStringLiteral(", ")) + u')');
        }
        if (filter.Operator) {
            static const char16_t *const Operators[] = {u" содержит ", u" равно ", u" начинается с "};
            // The operator's enum value picks its phrase.
            conditions << caption + QString::fromUtf16(Operators[int(*filter.Operator)]) + Quoted(filter.Text);
        }
        parts << conditions.join(QStringLiteral(" и "));
    }
    if (FTimeRange) {
        // Milliseconds only where a bound has them: a strip's bars begin on whole seconds.
        const bool ms = FTimeRange->From % LogSecondMs != 0 || FTimeRange->To % LogSecondMs != 0;
        parts << u'[' + ACaption(FTimeRange->DateColumn) + QStringLiteral("] [") + ACaption(FTimeRange->TimeColumn)
                     + QStringLiteral("] с ") + FormatLogDateTime(FTimeRange->From, ms) + QStringLiteral(" до ")
                     + FormatLogDateTime(FTimeRange->To, ms);
    }
    return parts.join(QStringLiteral(" и "));
}

QByteArray TXrFilterCriteria::Serialize() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // The stream version is fixed, so saved bytes read back the same with any later Qt.
    out << Magic << Version << Active << quint32(FColumns.size());
    for (const auto &[column, filter] : FColumns) {
        out << qint32(column) << filter.HasValues << filter.HasNullValue << filter.Values
            << qint32(filter.Operator ? int(*filter.Operator) : -1) << filter.Text;
    }
    out << bool(FTimeRange);
    if (FTimeRange)
        out << qint32(FTimeRange->DateColumn) << qint32(FTimeRange->TimeColumn) << qint64(FTimeRange->From)
            << qint64(FTimeRange->To);
    return bytes;
}

bool TXrFilterCriteria::Deserialize(const QByteArray &ABytes)
{
    QDataStream in(ABytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, count = 0;
    quint16 version = 0;
    bool active = false;
    in >> magic >> version;
    // Rejects unknown magic, and versions outside 1..Version, before reading further.
    if (in.status() != QDataStream::Ok || magic != Magic || version < 1 || version > Version)
        return false;
    in >> active >> count;
    std::map<int, TXrColumnFilter> columns;
    // Stops early on a stream error, and the final status check then rejects the data.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint32 column = -1, op = -1;
        TXrColumnFilter filter;
        in >> column >> filter.HasValues >> filter.HasNullValue >> filter.Values >> op >> filter.Text;
        // -1 means no operator. Any other value must lie within the enum.
        if (column < 0 || op < -1 || op > int(TXrTextOperator::BeginsWith))
            return false;
        if (op >= 0)
            filter.Operator = TXrTextOperator(op);
        // Empty filters are dropped, as SetColumn does.
        if (!filter.IsEmpty())
            columns[column] = filter;
    }
    std::optional<TXrTimeRange> range;
    bool hasRange = false;
    // Version 1 data has no time-range flag, so hasRange stays false.
    if (version >= 2)
        in >> hasRange;
    if (hasRange) {
        qint32 date = -1, time = -1;
        qint64 from = 0, to = 0;
        in >> date >> time >> from >> to;
        if (date < 0 || time < 0)
            return false;
        range = TXrTimeRange{date, time, from, to};
    }
    // A read error or trailing bytes reject the data. Members are assigned only after every check,
    // so a failed call leaves the criteria unchanged.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return false;
    Active = active;
    FColumns = std::move(columns);
    FTimeRange = range;
    return true;
}
