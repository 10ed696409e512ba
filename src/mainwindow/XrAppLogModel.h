#pragma once

#include "XrGridIndexes.h"

#include <QAbstractTableModel>

class TXrAppLogStore;

// The application log records of a TXrAppLogStore as a table of 18 columns, decoded when
// a cell is asked for. The store is filled by the loader; the model announces each run of
// records the loader reports (one insertion per run), so its row count lags the store's
// until then. View rows map to data indexes one to one for now; filtering and sorting
// will put an index of data indexes between the two.
class TXrAppLogModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TXrAppLogModel(TXrAppLogStore &AStore, QObject *AParent = nullptr);

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    // Longest text a cell displays; the full value stays available as EditRole.
    static constexpr int MaxDisplayLength = 2000;

    TXrAppLogStore &Store() const { return FStore; }
    // The number of records the grid shows (filtered or not: all of them, for now).
    qsizetype RecordCount() const { return FRowCount; }
    TXrDataIndex DataIndex(TXrViewRow ARow) const;
    // The row that shows a record, NoViewRow when none does.
    TXrViewRow ViewRow(TXrDataIndex AIndex) const;

    // The store appended records [AFirst, AFirst + ACount) after all others.
    void RecordsAppended(qsizetype AFirst, qsizetype ACount);
    // The store inserted records [AFirst, AFirst + ACount) at those data indexes.
    void RecordsInserted(qsizetype AFirst, qsizetype ACount);
    // Empties the store and the grid.
    void Clear();

private:
    qsizetype StoreIndex(int ARow) const;

    TXrAppLogStore &FStore;
    qsizetype FRowCount = 0;
    // A run that the store holds already while the model announces it: during
    // beginInsertRows, rows from its first index on still show the records below it.
    qsizetype FPendingFirst = 0;
    qsizetype FPendingCount = 0;
};
