/*
 * Gives the timeline access to the application log store, or to a snapshot of it. Each stamp reads
 * the raw bytes of the date, time and exception columns of a record by index and turns date and
 * time into one log time.
 */
#include "XrAppLogTimeline.h"

#include "XrAppLogColumns.h"
#include "XrAppLogStore.h"

namespace {
template<typename Source>
class TAppLogTimelineRecords final : public TXrTimelineRecords
{
public:
    TAppLogTimelineRecords(const Source &ASource, std::shared_ptr<const Source> AOwned = {})
        : FSource(ASource), FOwned(std::move(AOwned))
    {
    }

    qsizetype Count() const override { return FSource.Count(); }

    TXrRecordStamp Stamp(qsizetype AIndex) const override
    {
        TXrRecordStamp stamp;
        const std::optional<QByteArrayView> exception = FSource.RawValue(AIndex, ExceptionColumn);
        // An exception column that is present but empty counts as no exception.
        stamp.Exception = exception && !exception->isEmpty();
        const std::optional<QByteArrayView> date = FSource.RawValue(AIndex, DateColumn);
        const std::optional<QByteArrayView> time = FSource.RawValue(AIndex, TimeColumn);
        // A missing date or time leaves Time empty, so the record is counted as undated.
        if (date && time)
            stamp.Time = ParseLogDateTime(*date, *time);
        return stamp;
    }

private:
    const Source &FSource;
    // Keeps the snapshot alive for the shared result; it is empty for the live store, which the
    // caller keeps alive.
    std::shared_ptr<const Source> FOwned;
};
} // namespace

std::shared_ptr<const TXrTimelineRecords> AppLogTimelineRecords(std::shared_ptr<const TXrAppLogSnapshot> ASnapshot)
{
    // The reference is taken before ASnapshot is moved into the owner.
    const TXrAppLogSnapshot &source = *ASnapshot;
    return std::make_shared<TAppLogTimelineRecords<TXrAppLogSnapshot>>(source, std::move(ASnapshot));
}

std::unique_ptr<const TXrTimelineRecords> AppLogTimelineRecords(const TXrAppLogStore &AStore)
{
    return std::make_unique<TAppLogTimelineRecords<TXrAppLogStore>>(AStore);
}
