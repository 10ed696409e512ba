#pragma once

#include "XrGridFilter.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The first bytes of a cell's sort value, ordered as the values are: comparing two keys as
// (Hi, Lo without its lowest byte) orders two records by that column unless the keys are
// equal and one of them is not complete.
struct TXrSortKey {
    quint64 Hi = 0;
    quint64 Lo = 0; // lowest byte: CompleteFlag when the key holds the whole value
    static constexpr quint64 CompleteFlag = 1;
    bool Complete() const { return Lo & CompleteFlag; }
};

// The key of a text: a class byte that orders texts after numbers, then the sort weights of
// the text's first characters, one byte each, then the flags. Weights order as the characters
// they stand for do; the key holds the whole text when it has at most Weights of them.
class TXrTextSortKey
{
public:
    static constexpr qsizetype Weights = 14;
    // The key of a text of ALength weights whose first min(ALength, Weights) are AWeights.
    static TXrSortKey FromWeights(const quint8 *AWeights, qsizetype ALength);
    // Text compared without regard to letter case: two weights per folded UTF-16 code unit,
    // its high byte first.
    static TXrSortKey FromText(QStringView AText);
};

// Keys of numbers, ordered below texts and above no value.
TXrSortKey NumberSortKey(double AValue);
TXrSortKey IntegerSortKey(qint64 AValue);

// Read access to the records of a grid by data index, for filtering and sorting. A live
// instance reads the model's data on the UI thread; a snapshot is immutable and may be read
// on any thread.
class TXrGridRecords
{
public:
    virtual ~TXrGridRecords() = default;
    virtual qsizetype Count() const = 0;
    // The text a filter tests: the cell's full display text, a null QString for no value.
    virtual QString Text(qsizetype AIndex, int AColumn) const = 0;
    virtual TXrSortKey SortKey(qsizetype AIndex, int AColumn) const = 0;
    // Orders two values whose keys are equal and not both complete (<0, 0, >0).
    virtual int CompareValues(qsizetype A, qsizetype B, int AColumn) const = 0;
    // The exact value of a cell as bytes, for grouping equal values before a sort: false
    // when the records cannot give it (then every comparison reads the values). A cell
    // without a value gives true and a null view. AStorage may hold the bytes.
    virtual bool ValueBytes(qsizetype, int, QByteArray &, std::optional<QByteArrayView> &) const { return false; }
    // Writes the sort weights of bytes given by ValueBytes to AOut, one byte each, none 0:
    // two values order as their weights do, compared as unsigned bytes, a shorter one first
    // when it begins the other.
    virtual void SortWeights(QByteArrayView, quint8 *) const {}
    // A test of ACriteria (which is effective) for one record; the default reads Text().
    virtual std::function<bool(qsizetype)> CompileFilter(const TXrFilterCriteria &ACriteria) const;
};
