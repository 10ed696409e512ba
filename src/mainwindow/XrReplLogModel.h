#pragma once

#include "XrGridIndexes.h"
#include "XrReplLogParser.h"

#include <QAbstractTableModel>

#include <deque>

// The records of a replication log in file order, one column per record element.
// Values are shown as the parser wrote them; an empty element has no value.
class TXrReplLogModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TXrReplLogModel(QObject *AParent = nullptr);

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    qsizetype RecordCount() const { return qsizetype(FRecords.size()); }
    const TXrReplRecord &Record(TXrDataIndex AIndex) const { return FRecords[std::size_t(AIndex)]; }
    TXrDataIndex DataIndex(TXrViewRow ARow) const;
    TXrViewRow ViewRow(TXrDataIndex AIndex) const;

    // Appends the records after all others, as one run of rows.
    void Append(std::deque<TXrReplRecord> &ARecords);
    void Clear();

private:
    std::deque<TXrReplRecord> FRecords;
};
