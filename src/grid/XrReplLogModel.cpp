/*
 * Holds replication log records as a grid model. Records sit in fixed-capacity chunks shared by
 * pointer, so a snapshot copies only the chunk list and the edits. A cell's text is its edit when
 * there is one, else the record's own. TReplRecords gives the filter and sort code texts and sort
 * keys taken from typed values. Appending pushes records then reports them through
 * RecordsInsertedAt; TimeHint builds the time column's tooltip from neighbouring rows.
 */
#include "XrReplLogModel.h"

#include "XrReplLogColumns.h"
#include "XrReplValues.h"

#include <QDate>
#include <QTime>

#include <iterator>
#include <optional>

// A block of records whose storage is reserved once, so that appending never moves the
// records a worker may be reading.
struct TXrReplLogModel::TChunk {
    // With fixed capacity a data index splits evenly: index 5000 is chunk 1, record 904.
    static constexpr std::size_t Capacity = 4096;
    TChunk() { Records.reserve(Capacity); }
    std::vector<TXrReplRecord> Records;
};

struct TXrReplLogModel::TData {
    std::vector<std::shared_ptr<TChunk>> Chunks;
    // Records over all chunks; chunks never hold records beyond it for this data.
    qsizetype Count = 0;
    // Edited values: (data index, column) -> text.
    QHash<QPair<qsizetype, int>, QString> Edits;

    const TXrReplRecord &At(qsizetype AIndex) const
    {
        return Chunks[std::size_t(AIndex) / TChunk::Capacity]->Records[std::size_t(AIndex) % TChunk::Capacity];
    }
    QString Text(qsizetype AIndex, int AColumn) const
    {
        // Skips the hash lookup while nothing was edited.
        if (!Edits.isEmpty()) {
            const auto edit = Edits.constFind(qMakePair(AIndex, AColumn));
            if (edit != Edits.cend())
                return *edit;
        }
        return At(AIndex)[std::size_t(AColumn)];
    }
};

namespace {
TXrSortKey ReplSortKey(const QVariant &AValue)
{
    switch (AValue.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Double:
        return NumberSortKey(AValue.toDouble());
    case QMetaType::LongLong:
        return IntegerSortKey(AValue.toLongLong());
    case QMetaType::QDate:
        return IntegerSortKey(AValue.toDate().toJulianDay());
    case QMetaType::QTime:
        return IntegerSortKey(AValue.toTime().msecsSinceStartOfDay());
    default:
        return TXrTextSortKey::FromText(AValue.toString());
    }
}

// Records of TData: the model's own (live) or a copy of its chunk list (a snapshot).
class TReplRecords final : public TXrGridRecords
{
public:
    explicit TReplRecords(std::shared_ptr<const TXrReplLogModel::TData> AData) : FData(std::move(AData)) {}

    qsizetype Count() const override { return FData->Count; }
    QString Text(qsizetype AIndex, int AColumn) const override
    {
        const QString text = FData->Text(AIndex, AColumn);
        // An empty cell counts as no value, so filters match it through HasNullValue.
        return text.isEmpty() ? QString() : text;
    }
    // The key comes from the cell's typed value: dates by Julian day and times by milliseconds as
    // integers, doubles and integers as numbers, other types as text.
    TXrSortKey SortKey(qsizetype AIndex, int AColumn) const override
    {
        return ReplSortKey(ReplTypedValue(AColumn, FData->Text(AIndex, AColumn)));
    }
    int CompareValues(qsizetype A, qsizetype B, int AColumn) const override
    {
        // Ties between equal or incomplete keys are broken by the raw texts, letter case ignored.
        return FData->Text(A, AColumn).compare(FData->Text(B, AColumn), Qt::CaseInsensitive);
    }

private:
    std::shared_ptr<const TXrReplLogModel::TData> FData;
};
} // namespace

TXrReplLogModel::TXrReplLogModel(QObject *AParent)
    : TXrGridModel(AParent), FData(std::make_shared<TData>()), FLive(std::make_unique<TReplRecords>(FData))
{
}

TXrReplLogModel::~TXrReplLogModel() = default;

const TXrGridRecords &TXrReplLogModel::LiveRecords() const
{
    return *FLive;
}

// The copy shares the chunks; later appends into the shared last chunk lie beyond the copy's
// Count, and later edits do not reach it.
std::shared_ptr<const TXrGridRecords> TXrReplLogModel::SnapshotRecords() const
{
    auto copy = std::make_shared<TData>();
    copy->Chunks = FData->Chunks;
    copy->Count = FData->Count;
    copy->Edits = FData->Edits;
    return std::make_shared<TReplRecords>(std::move(copy));
}

int TXrReplLogModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : ReplLogColumnCount;
}

TXrReplRecord TXrReplLogModel::Record(TXrDataIndex AIndex) const
{
    // Edits, when there are any, overlay the stored record column by column.
    TXrReplRecord record = FData->At(qsizetype(AIndex));
    if (!FData->Edits.isEmpty())
        for (int column = 0; column < ReplLogColumnCount; ++column)
            record[std::size_t(column)] = FData->Text(qsizetype(AIndex), column);
    return record;
}

QString TXrReplLogModel::Text(TXrDataIndex AIndex, int AColumn) const
{
    return FData->Text(qsizetype(AIndex), AColumn);
}

namespace {
// Milliseconds since the start of the Julian calendar, nothing when the row has no date
// or no time of day.
std::optional<qint64> Mark(const QString &ADate, const QString &ATime)
{
    const QVariant date = ReplTypedValue(rpDate, ADate);
    const QVariant time = ReplTypedValue(rpTime, ATime);
    if (date.typeId() != QMetaType::QDate || time.typeId() != QMetaType::QTime)
        return std::nullopt;
    // Day 2 at 01:00:00 gives 2 × 86400000 + 3600000 = 176400000.
    return date.toDate().toJulianDay() * qint64(86400000) + time.toTime().msecsSinceStartOfDay();
}

QString TimeOfDay(qint64 AMs)
{
    // Only the time of day within one day is shown; whole days are printed apart by TimeHint.
    return QTime::fromMSecsSinceStartOfDay(int(AMs % 86400000)).toString(QStringLiteral("HH:mm:ss"));
}
} // namespace

// Walks up the rows as displayed to the nearest one with a readable date and time. Same day and
// not earlier: just the HH:mm:ss difference; otherwise sign, day count and time of day. Previous
// 23:00 on one day and this row 01:00 on the next give day count 0 and 02:00:00.
QString TXrReplLogModel::TimeHint(int ARow) const
{
    const auto markOf = [this](int ARowAt) {
        const auto index = qsizetype(DataIndex(TXrViewRow(ARowAt)));
        return Mark(FData->Text(index, rpDate), FData->Text(index, rpTime));
    };
    const std::optional<qint64> mark = ARow >= 0 && ARow < rowCount() ? markOf(ARow) : std::nullopt;
    if (!mark)
        return {};
    for (int row = ARow - 1; row >= 0; --row) {
        const std::optional<qint64> previous = markOf(row);
        if (!previous)
            continue;
        const qint64 difference = *mark - *previous;
        const bool sameDay = *mark / 86400000 == *previous / 86400000;
        // The "c" is the Latin letter, as the program has always written it.
        const QString suffix = QStringLiteral(" c предыдущей отметки");
        if (sameDay && difference >= 0)
            return TimeOfDay(difference) + suffix;
        const qint64 magnitude = difference < 0 ? -difference : difference;
        return (difference < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 86400000)
               + QStringLiteral(" дн. ") + TimeOfDay(magnitude) + suffix;
    }
    return {};
}

QVariant TXrReplLogModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
        return {};
    if (ARole == Qt::ToolTipRole && AIndex.column() == rpTime) {
        const QString hint = TimeHint(AIndex.row());
        return hint.isEmpty() ? QVariant() : QVariant(hint);
    }
    if (ARole != Qt::DisplayRole && ARole != Qt::EditRole)
        return {};
    // Rows map to data indexes, so sorted or filtered views read the right record.
    const QString text = FData->Text(qsizetype(DataIndex(TXrViewRow(AIndex.row()))), AIndex.column());
    if (text.isEmpty())
        return {};
    // The display role gives the text; the edit role gives the typed value.
    return ARole == Qt::DisplayRole ? QVariant(text) : ReplTypedValue(AIndex.column(), text);
}

bool TXrReplLogModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid) || ARole != Qt::EditRole
        || !ReplLogColumnInfo(AIndex.column()).Editable)
        return false;
    // The edit is keyed by data index, so it follows its record through re-sorts and filters; the
    // rows are not re-arranged.
    FData->Edits.insert(qMakePair(qsizetype(DataIndex(TXrViewRow(AIndex.row()))), AIndex.column()), AValue.toString());
    emit dataChanged(AIndex, AIndex, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant TXrReplLogModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= ReplLogColumnCount || ARole != Qt::DisplayRole)
        return {};
    return ReplColumnCaption(ASection);
}

Qt::ItemFlags TXrReplLogModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (ReplLogColumnInfo(AIndex.column()).Editable)
        result |= Qt::ItemIsEditable;
    return result;
}

void TXrReplLogModel::Push(TXrReplRecord &&ARecord)
{
    // A full or missing last chunk gets a new one, so no chunk's storage ever grows.
    if (FData->Chunks.empty() || FData->Chunks.back()->Records.size() == TChunk::Capacity)
        FData->Chunks.push_back(std::make_shared<TChunk>());
    FData->Chunks.back()->Records.push_back(std::move(ARecord));
    ++FData->Count;
}

void TXrReplLogModel::Append(std::deque<TXrReplRecord> &ARecords)
{
    if (ARecords.empty())
        return;
    const qsizetype first = FData->Count;
    for (TXrReplRecord &record : ARecords)
        Push(std::move(record));
    ARecords.clear();
    // The whole batch is reported as one insertion, and the caller's deque is left empty.
    RecordsInsertedAt(first, FData->Count - first);
}

void TXrReplLogModel::Append(TXrReplRecord ARecord)
{
    const qsizetype first = FData->Count;
    Push(std::move(ARecord));
    RecordsInsertedAt(first, 1);
}

void TXrReplLogModel::Clear()
{
    // Runs inside the model reset; snapshots keep the old chunks.
    ClearRecords([this] {
        // Snapshots keep the old chunks; the model starts a new list.
        FData->Chunks.clear();
        FData->Count = 0;
        FData->Edits.clear();
    });
}

bool IsReplMergedColumn(int AColumn)
{
    return AColumn == rpDate || AColumn == rpTime;
}

// A date or time cell joins the row above in display order when both show the same valid value;
// empty cells never join.
bool ReplCellJoinsAbove(const QModelIndex &AIndex)
{
    if (!AIndex.isValid() || AIndex.row() == 0 || !IsReplMergedColumn(AIndex.column()))
        return false;
    const QVariant value = AIndex.data(Qt::DisplayRole);
    return value.isValid() && value == AIndex.siblingAtRow(AIndex.row() - 1).data(Qt::DisplayRole);
}

bool ReplCellShowsText(const QModelIndex &AIndex, int AFirstShownRow)
{
    // The first row shown always shows its text, so a scrolled view keeps a label at the top.
    return AIndex.row() == AFirstShownRow || !ReplCellJoinsAbove(AIndex);
}
