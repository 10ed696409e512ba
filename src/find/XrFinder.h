#pragma once

#include "XrFindSource.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The rows of a grid as its view shows them (filtered and sorted), read on the UI thread.
class TXrFindView
{
public:
    virtual ~TXrFindView() = default;
    // All records, shown or not; rows refer to data indexes below it.
    virtual qsizetype RecordCount() const = 0;
    virtual qsizetype RowCount() const = 0;
    // The data index of a row.
    virtual qsizetype DataIndex(qsizetype ARow) const = 0;
    // Whether a record is shown in some row.
    virtual bool Displays(qsizetype AIndex) const = 0;
    // The rows are the data indexes (no filter, no sort).
    virtual bool RowsAreDataIndexes() const = 0;
    // The data indexes of all rows, in row order.
    virtual std::vector<qint32> RowOrder() const;
    // The records as they are now, to be read on this thread.
    virtual const TXrFindSource &LiveSource() const = 0;
    // The records as they are now, for a worker thread.
    virtual std::shared_ptr<const TXrFindSource> SnapshotSource() const = 0;
};

// Finds the records of a view that hold a match of a pattern, in one column or in any: the
// rows shown are read on a worker thread, in row order, over a snapshot of the records, and
// the matching records are kept by data index. Records inserted later are matched as they
// come; a new pattern or a new arrangement of the rows starts a new search, cancelling the
// one under way.
class TXrFinder final : public QObject
{
    Q_OBJECT
public:
    explicit TXrFinder(QObject *AParent = nullptr);
    ~TXrFinder() override;

    // The view searched (it outlives its use here); null searches nothing.
    void SetView(const TXrFindView *AView);
    const TXrFindView *View() const { return FView; }
    // Searches the view for APattern in AColumn (< 0: any column); a null or empty pattern
    // finds nothing.
    void SetPattern(std::shared_ptr<const TXrFindPattern> APattern, int AColumn);
    const std::shared_ptr<const TXrFindPattern> &Pattern() const { return FPattern; }
    int Column() const { return FColumn; }
    // The rows shown changed (filter, sort, emptied): searches them anew.
    void Restart();
    // The records [AFirst, AFirst + ACount) were inserted: data indexes from AFirst on moved down.
    void RecordsInserted(qsizetype AFirst, qsizetype ACount);

    bool IsSearching() const { return FJob != nullptr; }
    // Progress of the search under way, from 0 to 1.
    double Progress() const;
    // The rows shown that hold a match; complete once no search is under way.
    qsizetype HitCount() const { return FHitCount; }
    bool IsHit(qsizetype AIndex) const;

    // The row of the next (AForward) or previous hit from row AFrom (-1: from before the
    // first row, or after the last going back), going round the rows once; Wrapped tells it
    // went past the end (the beginning). Row -1: no hit.
    struct TStep {
        qsizetype Row = -1;
        bool Wrapped = false;
    };
    TStep Step(qsizetype AFrom, bool AForward) const;

    // The matches of the pattern in a text shown in column AColumn; none when that column
    // is not searched.
    std::vector<TXrFindRange> Ranges(QStringView AText, int AColumn) const;

    // Records inserted at once beyond which the view is searched anew on the worker (after
    // the search under way, if any).
    static constexpr qsizetype UiThreadLimit = 20000;

    struct TJob;

signals:
    // The hits or the progress changed; a search started or ended.
    void HitsChanged();

protected:
    bool event(QEvent *AEvent) override;

private:
    struct TLink;
    void Start();
    void Cancel();
    void JobDone(const std::shared_ptr<TJob> &AJob);
    bool Evaluate(qsizetype AIndex) const;

    const TXrFindView *FView = nullptr;
    std::shared_ptr<const TXrFindPattern> FPattern;
    int FColumn = -1;
    std::unique_ptr<TXrFindMatcher> FMatcher; // the UI thread's
    // One bit a record: shown, and holds a match.
    std::vector<quint64> FHits;
    qsizetype FSize = 0; // records the bits stand for
    qsizetype FHitCount = 0;
    std::shared_ptr<TJob> FJob;
    // Records came in too many to match here while FJob ran: search again when it ends.
    bool FRestartPending = false;
    std::shared_ptr<TLink> FLink;
};

// Bits [AFirst, AFirst + ACount) inserted, zero, into ABits of ASize bits; the bits from
// AFirst on move up.
void InsertBits(std::vector<quint64> &ABits, qsizetype ASize, qsizetype AFirst, qsizetype ACount);
