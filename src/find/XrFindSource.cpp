#include "XrFindSource.h"

#include "XrAppLogColumns.h"
#include "XrAppLogStore.h"

bool TXrTextFindSource::Matches(TXrFindMatcher &AMatcher, qsizetype AIndex, int AColumn) const
{
    if (AColumn >= 0)
        return AMatcher.Matches(FText(AIndex, AColumn));
    for (int column = 0; column < FColumnCount; ++column)
        if (AMatcher.Matches(FText(AIndex, column)))
            return true;
    return false;
}

namespace {
// The edited value of an editable column, nothing when the stored one holds.
std::optional<QString> EditOf(const TXrAppLogSnapshot &ARecords, qsizetype AIndex, int AColumn)
{
    return ARecords.Edit(AIndex, AColumn);
}

std::optional<QString> EditOf(const TXrAppLogStore &ARecords, qsizetype AIndex, int AColumn)
{
    // The store gives the value with its edit applied; an unedited value read this way
    // matches as its bytes do.
    if (!ARecords.HasEdits() || AColumn < FirstFieldColumn || !AppLogColumnInfo(AColumn).Editable)
        return std::nullopt;
    return ARecords.Text(AIndex, AColumn);
}

template <class TRecords> class TXrAppLogFindSource final : public TXrFindSource
{
public:
    // AOwner keeps a snapshot alive; a live store is kept by its owner.
    TXrAppLogFindSource(const TRecords &ARecords, std::shared_ptr<const void> AOwner)
        : FRecords(ARecords), FOwner(std::move(AOwner))
    {
    }

    qsizetype Count() const override { return FRecords.Count(); }

    bool Matches(TXrFindMatcher &AMatcher, qsizetype AIndex, int AColumn) const override
    {
        const TXrCodePage &codePage = FRecords.CodePage();
        if (AColumn == OriginalRecordColumn)
            return AMatcher.Matches(FRecords.Line(AIndex), codePage);
        if (AColumn >= FirstFieldColumn && AColumn < AppLogColumnCount)
            return ValueMatches(AMatcher, AIndex, AColumn);
        if (AColumn >= 0)
            return false; // the bookmark
        if (AMatcher.Matches(FRecords.Line(AIndex), codePage))
            return true;
        // A pattern that cannot tell a value from the line around it matches a value only
        // where it matches the line.
        const bool expression = !AMatcher.Pattern().IsContextFree();
        for (int column = FirstFieldColumn; column < AppLogColumnCount; ++column) {
            if (expression) {
                if (ValueMatches(AMatcher, AIndex, column))
                    return true;
            } else if (const std::optional<QString> edit = EditOf(FRecords, AIndex, column)) {
                // Found in no line, it is in no value cut from it, but for edits.
                if (AMatcher.Matches(*edit))
                    return true;
            }
        }
        return false;
    }

private:
    bool ValueMatches(TXrFindMatcher &AMatcher, qsizetype AIndex, int AColumn) const
    {
        if (const std::optional<QString> edit = EditOf(FRecords, AIndex, AColumn))
            return AMatcher.Matches(*edit);
        const std::optional<QByteArrayView> raw = FRecords.RawValue(AIndex, AColumn);
        return raw && AMatcher.Matches(*raw, FRecords.CodePage());
    }

    const TRecords &FRecords;
    std::shared_ptr<const void> FOwner;
};
} // namespace

std::shared_ptr<const TXrFindSource> AppLogFindSource(std::shared_ptr<const TXrAppLogSnapshot> ASnapshot)
{
    const TXrAppLogSnapshot &records = *ASnapshot;
    return std::make_shared<TXrAppLogFindSource<TXrAppLogSnapshot>>(records, std::move(ASnapshot));
}

std::unique_ptr<TXrFindSource> AppLogLiveFindSource(const TXrAppLogStore &AStore)
{
    return std::make_unique<TXrAppLogFindSource<TXrAppLogStore>>(AStore, nullptr);
}
