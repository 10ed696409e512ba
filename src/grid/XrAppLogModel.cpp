/*
 * Presents the log store's records to Qt views and to the grid base class, which filters and sorts
 * them. A template record reader is built once over the live store and once for each snapshot. It
 * gives text, raw byte values and case-insensitive sort weights taken from a rank table built for
 * the store's code page, so sorting compares bytes without decoding them. The model turns view
 * rows into data indexes with DataIndex, reads and writes cells through the store, and announces
 * the runs of records the store reports as appended or inserted. Edited values are encoded again,
 * so comparisons see the edit and not the stored bytes.
 */
#include "XrAppLogModel.h"

#include "XrAppLogColumns.h"
#include "XrAppLogStore.h"
#include "XrCodePage.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

namespace {
// Sort ranks of the bytes of a code page: the order of the characters they decode to, letter
// case ignored; 0 stands for "no more characters".
using TRanks = std::array<quint8, 256>;

// Decodes each of the 256 bytes and folds its case. The map gathers the distinct folded characters
// in ascending UTF-16 order, and each one gets its position from 1 up, which keeps 0 free as the
// end marker. Bytes whose characters fold together, such as 'a' and 'A', share a rank. From the
// 255th distinct character on, every rank is clamped to 255, so those characters tie.
TRanks MakeRanks(const TXrCodePage &ACodePage)
{
    std::map<char16_t, int> folded;
    for (int b = 0; b < 256; ++b)
        folded[QChar(ACodePage.Decode(static_cast<unsigned char>(b))).toCaseFolded().unicode()] = 0;
    int next = 1;
    for (auto &[character, rank] : folded)
        rank = std::min(next++, 255);
    TRanks ranks{};
    for (int b = 0; b < 256; ++b)
        ranks[std::size_t(b)] = quint8(folded[QChar(ACodePage.Decode(static_cast<unsigned char>(b))).toCaseFolded().unicode()]);
    return ranks;
}

// Records read through ASource, the store (live) or a snapshot of it; both give RawValue,
// Text, HasEdits, CodePage and Count.
template<typename Source>
class TAppLogRecords final : public TXrGridRecords
{
public:
    // FSource is a reference. AOwned keeps a snapshot alive for as long as these records exist.
    // The live instance passes nothing, so the store must outlive it.
    TAppLogRecords(const Source &ASource, std::shared_ptr<const Source> AOwned = {})
        : FSource(ASource), FOwned(std::move(AOwned)), FRanks(MakeRanks(ASource.CodePage()))
    {
    }

    qsizetype Count() const override { return FSource.Count(); }

    QString Text(qsizetype AIndex, int AColumn) const override
    {
        if (AColumn == BookmarkColumn)
            return QString();
        return FSource.Text(AIndex, AColumn);
    }

    // A missing value (the bookmark column, or null edited text) gets the default key. At most
    // TXrTextSortKey::Weights leading byte ranks become weights, and the full size is passed along
    // with them.
    TXrSortKey SortKey(qsizetype AIndex, int AColumn) const override
    {
        QByteArray encoded;
        const std::optional<QByteArrayView> value = Bytes(AIndex, AColumn, encoded);
        if (!value)
            return {};
        // The ranks of the bytes are the weights: one per character of the code page.
        std::array<quint8, std::size_t(TXrTextSortKey::Weights)> weights{};
        SortWeights(value->first(std::min(value->size(), TXrTextSortKey::Weights)), weights.data());
        return TXrTextSortKey::FromWeights(weights.data(), value->size());
    }

    // Two missing values tie. A missing value comes before a present one: int(bool(a)) -
    // int(bool(b)) gives -1 when only a is missing and 1 when only b is.
    int CompareValues(qsizetype A, qsizetype B, int AColumn) const override
    {
        QByteArray encodedA, encodedB;
        const std::optional<QByteArrayView> a = Bytes(A, AColumn, encodedA);
        const std::optional<QByteArrayView> b = Bytes(B, AColumn, encodedB);
        if (!a || !b)
            return int(bool(a)) - int(bool(b));
        return CompareBytes(*a, *b);
    }

    // Compares rank by rank, so bytes whose characters fold to the same character compare equal.
    // When one value is a prefix of the other, the shorter comes first. Example: "ab" against
    // "ABC" ties for two bytes, then sizes 2 < 3 give -1.
    int CompareBytes(QByteArrayView A, QByteArrayView B) const
    {
        const qsizetype n = std::min(A.size(), B.size());
        for (qsizetype i = 0; i < n; ++i) {
            const int ra = FRanks[static_cast<unsigned char>(A[i])];
            const int rb = FRanks[static_cast<unsigned char>(B[i])];
            if (ra != rb)
                return ra - rb;
        }
        return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
    }

    // AOut must have room for AValue.size() bytes. SortKey and SortByValueRanks pass at most the
    // key's width or the prefix width.
    void SortWeights(QByteArrayView AValue, quint8 *AOut) const override
    {
        for (qsizetype i = 0; i < AValue.size(); ++i)
            AOut[i] = FRanks[static_cast<unsigned char>(AValue[i])];
    }

    // Always succeeds here, which lets SortByValueRanks use its grouped sort. AValue is left empty
    // for a missing value.
    bool ValueBytes(qsizetype AIndex, int AColumn, QByteArray &AStorage,
                    std::optional<QByteArrayView> &AValue) const override
    {
        AValue = Bytes(AIndex, AColumn, AStorage);
        return true;
    }

private:
    // The value's bytes in the code page; an edited value is encoded into AStorage.
    std::optional<QByteArrayView> Bytes(qsizetype AIndex, int AColumn, QByteArray &AStorage) const
    {
        if (AColumn == BookmarkColumn)
            return std::nullopt;
        // Only an editable column of a source with edits can hold text that differs from the raw
        // bytes. That text is encoded back into the code page, and AStorage owns the result, so
        // the view is valid only while AStorage stays unchanged.
        if (FSource.HasEdits() && AppLogColumnInfo(AColumn).Editable) {
            const QString text = FSource.Text(AIndex, AColumn);
            if (text.isNull())
                return std::nullopt;
            AStorage = FSource.CodePage().Encode(text);
            return QByteArrayView(AStorage);
        }
        // Unedited values come straight from the source's raw bytes, with no decoding.
        return FSource.RawValue(AIndex, AColumn);
    }

    const Source &FSource;
    std::shared_ptr<const Source> FOwned;
    const TRanks FRanks;
};
} // namespace

TXrAppLogModel::TXrAppLogModel(TXrAppLogStore &AStore, QObject *AParent)
    : TXrGridModel(AParent), FStore(AStore), FLive(std::make_unique<TAppLogRecords<TXrAppLogStore>>(AStore))
{
}

TXrAppLogModel::~TXrAppLogModel() = default;

const TXrGridRecords &TXrAppLogModel::LiveRecords() const
{
    return *FLive;
}

std::shared_ptr<const TXrGridRecords> TXrAppLogModel::SnapshotRecords() const
{
    std::shared_ptr<const TXrAppLogSnapshot> snapshot = FStore.Snapshot();
    const TXrAppLogSnapshot &source = *snapshot;
    // The snapshot's shared pointer is moved into the records object, so the reference it reads
    // through stays valid for the object's lifetime.
    return std::make_shared<TAppLogRecords<TXrAppLogSnapshot>>(source, std::move(snapshot));
}

int TXrAppLogModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : AppLogColumnCount;
}

QVariant TXrAppLogModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
        return {};
    // Filtering and sorting reorder rows, so the view row is mapped to the store's record index
    // first.
    const auto record = qsizetype(DataIndex(TXrViewRow(AIndex.row())));
    const int column = AIndex.column();
    if (column == BookmarkColumn) {
        // The bookmark column answers only CheckStateRole, and no other role.
        if (ARole == Qt::CheckStateRole)
            return FStore.Bookmarked(record) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (ARole != Qt::DisplayRole && ARole != Qt::EditRole)
        return {};
    QString text = FStore.Text(record, column);
    // Null text gives an empty QVariant rather than an empty string.
    if (text.isNull())
        return {};
    // A cell shows one line; laying out a value of a few hundred kilobytes (memory
    // reports) on every repaint would stall the window.
    if (ARole == Qt::DisplayRole && text.size() > MaxDisplayLength) {
        // Example: a 300000-character value displays as its first 2000 characters plus an
        // ellipsis, 2001 in all. EditRole still returns the full text.
        text.truncate(MaxDisplayLength);
        text += u'…';
    }
    return text;
}

bool TXrAppLogModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
        return false;
    const auto record = qsizetype(DataIndex(TXrViewRow(AIndex.row())));
    bool changed = false;
    if (AIndex.column() == BookmarkColumn) {
        if (ARole == Qt::CheckStateRole || ARole == Qt::EditRole) {
            // CheckStateRole carries a Qt::CheckState as an int, while EditRole carries a bool.
            const bool value = ARole == Qt::CheckStateRole ? AValue.toInt() == Qt::Checked : AValue.toBool();
            FStore.SetBookmarked(record, value);
            changed = true;
        }
    } else if (ARole == Qt::EditRole) {
        // The store reports whether the text actually changed, and dataChanged is emitted only in
        // that case.
        changed = FStore.SetText(record, AIndex.column(), AValue.toString());
    }
    if (changed) {
        // The whole row: a bookmark changes how every cell of it is drawn.
        const bool wholeRow = AIndex.column() == BookmarkColumn;
        emit dataChanged(wholeRow ? index(AIndex.row(), 0) : AIndex,
                         wholeRow ? index(AIndex.row(), AppLogColumnCount - 1) : AIndex, {ARole});
    }
    return changed;
}

QVariant TXrAppLogModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= AppLogColumnCount)
        return {};
    if (ARole == Qt::DisplayRole)
        return QString::fromUtf16(AppLogColumnInfo(ASection).Caption);
    return {};
}

Qt::ItemFlags TXrAppLogModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (AIndex.column() == BookmarkColumn)
        result |= Qt::ItemIsUserCheckable;
    else if (AppLogColumnInfo(AIndex.column()).Editable)
        result |= Qt::ItemIsEditable;
    return result;
}

void TXrAppLogModel::RecordsAppended(qsizetype AFirst, qsizetype ACount)
{
    Q_ASSERT(AFirst == RecordCount() && AFirst + ACount <= FStore.Count());
    // Views count rows as int, so a run that would push the count past the int maximum is not
    // announced. Empty runs are ignored.
    if (ACount <= 0 || RecordCount() + ACount > std::numeric_limits<int>::max())
        return;
    RecordsInsertedAt(AFirst, ACount);
}

void TXrAppLogModel::RecordsInserted(qsizetype AFirst, qsizetype ACount)
{
    // Unlike appends, an inserted run may start anywhere from 0 up to the current record count.
    Q_ASSERT(AFirst >= 0 && AFirst <= RecordCount() && RecordCount() + ACount <= FStore.Count());
    if (ACount <= 0 || RecordCount() + ACount > std::numeric_limits<int>::max())
        return;
    RecordsInsertedAt(AFirst, ACount);
}

void TXrAppLogModel::Clear()
{
    // The store's clearing is handed to ClearRecords as a callback rather than run here.
    ClearRecords([this] { FStore.Clear(); });
}
