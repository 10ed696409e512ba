#pragma once

#include "XrGridModel.h"

#include <memory>

class TXrAppLogStore;

// The application log records of a TXrAppLogStore as a table of 18 columns, decoded when
// a cell is asked for. The store is filled by the loader; the model announces each run of
// records the loader reports (one insertion per run), so its record count lags the store's
// until then. Rows show the records filtered and sorted as TXrGridModel arranges them.
class TXrAppLogModel final : public TXrGridModel
{
    Q_OBJECT
public:
    explicit TXrAppLogModel(TXrAppLogStore &AStore, QObject *AParent = nullptr);
    ~TXrAppLogModel() override;

    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    // Longest text a cell displays; the full value stays available as EditRole.
    static constexpr int MaxDisplayLength = 2000;

    TXrAppLogStore &Store() const { return FStore; }

    // The store appended records [AFirst, AFirst + ACount) after all others.
    void RecordsAppended(qsizetype AFirst, qsizetype ACount);
    // The store inserted records [AFirst, AFirst + ACount) at those data indexes.
    void RecordsInserted(qsizetype AFirst, qsizetype ACount);
    // Empties the store and the grid.
    void Clear();

protected:
    const TXrGridRecords &LiveRecords() const override;
    std::shared_ptr<const TXrGridRecords> SnapshotRecords() const override;

private:
    TXrAppLogStore &FStore;
    std::unique_ptr<TXrGridRecords> FLive;
};
