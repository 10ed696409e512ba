#pragma once

#include "XrFindPattern.h"

#include <QString>

#include <functional>
#include <memory>

class TXrAppLogStore;
class TXrAppLogSnapshot;

// The records a search reads, by data index. A snapshot may be read on any thread; a live
// source only on the thread that changes the records.
class TXrFindSource
{
public:
    virtual ~TXrFindSource() = default;
    virtual qsizetype Count() const = 0;
    // Whether record AIndex holds a match in column AColumn, or in any of its columns when
    // AColumn < 0.
    virtual bool Matches(TXrFindMatcher &AMatcher, qsizetype AIndex, int AColumn) const = 0;
};

// Records read through the text of their cells (a null QString: no value).
class TXrTextFindSource final : public TXrFindSource
{
public:
    using TText = std::function<QString(qsizetype AIndex, int AColumn)>;
    TXrTextFindSource(qsizetype ACount, int AColumnCount, TText AText)
        : FCount(ACount), FColumnCount(AColumnCount), FText(std::move(AText))
    {
    }
    qsizetype Count() const override { return FCount; }
    bool Matches(TXrFindMatcher &AMatcher, qsizetype AIndex, int AColumn) const override;

private:
    qsizetype FCount;
    int FColumnCount;
    TText FText;
};

// The records of an application log, matched on their stored bytes. "Any column" includes
// the original record, which holds every field, so a plain text is looked for in the line
// (and in edited values); an expression with anchors, word boundaries or lookarounds also in
// each column's value, since it may match a value and not the line. The bookmark is no text.
std::shared_ptr<const TXrFindSource> AppLogFindSource(std::shared_ptr<const TXrAppLogSnapshot> ASnapshot);
// Reads the store itself: for the thread that fills it, while it does not change.
std::unique_ptr<TXrFindSource> AppLogLiveFindSource(const TXrAppLogStore &AStore);
