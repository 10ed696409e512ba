#pragma once

#include "XrAppLogColumns.h"

#include <QByteArrayView>

#include <array>
#include <cstdint>

class TXrCodePage;

// A column value as a byte range of the record's line (after trimming).
struct TXrFieldSpan {
    std::uint32_t Start = 0;
    std::uint32_t End = 0;
    std::uint32_t Length() const { return End - Start; }
    bool operator==(const TXrFieldSpan &) const = default;
};

// Where each text column of a record lies in its line; a column without a value is absent.
struct TXrRecordLayout {
    std::uint16_t Present = 0; // bit i: column FirstFieldColumn + i has a value
    std::array<TXrFieldSpan, FieldColumnCount> Spans{};

    bool Has(int AColumn) const { return Present & (1u << (AColumn - FirstFieldColumn)); }
    TXrFieldSpan Span(int AColumn) const { return Spans[std::size_t(AColumn - FirstFieldColumn)]; }
    void Set(int AColumn, TXrFieldSpan ASpan)
    {
        Present |= std::uint16_t(1u << (AColumn - FirstFieldColumn));
        Spans[std::size_t(AColumn - FirstFieldColumn)] = ASpan;
    }
};

// The message pattern's result on one message field: the highest capture group that took
// part (0 when the pattern did not match) and the groups' ranges within the field; a group
// below the highest one that took part in nothing is an empty range.
struct TXrMessageSplit {
    int HighestGroup = 0;
    std::array<TXrFieldSpan, 3> Groups{};
    bool operator==(const TXrMessageSplit &) const = default;
};

// Splits a message field with the message pattern, matched by PCRE2 on the decoded text
// (UTF mode, newline convention ANY).
TXrMessageSplit SplitMessagePcre(QByteArrayView AField, const TXrCodePage &ACodePage);
// The same result computed with two substring searches; valid only for a field without
// characters that the newline convention ANY takes for line ends.
TXrMessageSplit SplitMessageFast(QByteArrayView AField);
// Chooses the fast path whenever it is exact, PCRE2 otherwise.
TXrMessageSplit SplitMessage(QByteArrayView AField, const TXrCodePage &ACodePage);

// Splits one log line into the record's text columns: TAB, CR LF, a lone CR or a lone LF end
// a field, a final break adds no empty field, NUL ends the text; fields are trimmed of
// characters up to the space; fields beyond the fourteenth are ignored; the message field is
// split into message, stack and additional information.
void SplitAppLogLine(QByteArrayView ALine, TXrRecordLayout &AOut, const TXrCodePage &ACodePage);
