/*
 * Builds fixed-width sort keys that order cells by column, and the default filter test that reads
 * cell texts. A key is a class byte, numbers below texts, then order-preserving bytes, with the
 * lowest bit of Lo marking a key that holds the whole value.
 */
#include "XrGridRecords.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace {
constexpr quint64 NumberClass = 1;
constexpr quint64 TextClass = 2;

// Bytes 1 to 8 of a key after its class byte.
TXrSortKey ClassKey(quint64 AClass, quint64 AOrdered)
{
    TXrSortKey key;
    key.Hi = (AClass << 56) | (AOrdered >> 8);
    key.Lo = ((AOrdered & 0xFF) << 56) | TXrSortKey::CompleteFlag;
    return key;
}
} // namespace

TXrSortKey TXrTextSortKey::FromWeights(const quint8 *AWeights, qsizetype ALength)
{
    // Class byte, then the weights in the 7 lower bytes of Hi and the 7 upper bytes of Lo.
    TXrSortKey key;
    key.Hi = TextClass << 56;
    const qsizetype n = std::min(ALength, Weights);
    for (qsizetype i = 0; i < n; ++i) {
        if (i < 7)
            key.Hi |= quint64(AWeights[i]) << (48 - 8 * i);
        else
            key.Lo |= quint64(AWeights[i]) << (56 - 8 * (i - 7));
    }
    // Up to 14 weights the key is complete; a longer text keeps only its first 14 and leaves equal
    // keys to CompareValues.
    if (ALength <= Weights)
        key.Lo |= TXrSortKey::CompleteFlag;
    return key;
}

TXrSortKey TXrTextSortKey::FromText(QStringView AText)
{
    std::array<quint8, std::size_t(Weights)> weights{};
    // At most 7 code units are read, two weights each; the length passed counts all of them, so
    // "abcdefgh" (16 weights) gives an incomplete key.
    const qsizetype n = std::min<qsizetype>(AText.size(), Weights / 2);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = AText[i].toCaseFolded().unicode();
        weights[std::size_t(2 * i)] = quint8(unit >> 8);
        weights[std::size_t(2 * i + 1)] = quint8(unit & 0xFF);
    }
    return FromWeights(weights.data(), 2 * AText.size());
}

TXrSortKey NumberSortKey(double AValue)
{
    if (AValue == 0)
        AValue = 0; // -0 and +0 are one value
    quint64 bits = std::bit_cast<quint64>(AValue);
    // Makes the IEEE bits order as unsigned numbers: negatives flip all bits, positives set the
    // sign bit. -1.0 becomes 0x400FFFFFFFFFFFFF and +1.0 becomes 0xBFF0000000000000, so -1 < +1.
    bits = (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
    return ClassKey(NumberClass, bits);
}

TXrSortKey IntegerSortKey(qint64 AValue)
{
    // Flipping the sign bit keeps signed order as unsigned: -1 maps to 0x7FFFFFFFFFFFFFFF, 0 to
    // 0x8000000000000000.
    return ClassKey(NumberClass, quint64(AValue) ^ 0x8000000000000000ull);
}

// Value lists become sets once per compile. The test captures this, so it must not outlive the
// records; a record fails the time range first, then any column's value or text condition, and a
// null text passes a value test only with HasNullValue.
std::function<bool(qsizetype)> TXrGridRecords::CompileFilter(const TXrFilterCriteria &ACriteria) const
{
    struct TColumnTest {
        int Column;
        TXrColumnFilter Filter;
        QSet<QString> Values;
    };
    std::vector<TColumnTest> tests;
    for (const auto &[column, filter] : ACriteria.Columns())
        tests.push_back({column, filter, QSet<QString>(filter.Values.begin(), filter.Values.end())});
    return [this, tests = std::move(tests), range = ACriteria.TimeRange()](qsizetype AIndex) {
        if (range && !range->Holds(Text(AIndex, range->DateColumn), Text(AIndex, range->TimeColumn)))
            return false;
        for (const TColumnTest &test : tests) {
            const QString text = Text(AIndex, test.Column);
            if (test.Filter.HasValues && !(text.isNull() ? test.Filter.HasNullValue : test.Values.contains(text)))
                return false;
            if (test.Filter.Operator && !TextConditionHolds(text, *test.Filter.Operator, test.Filter.Text))
                return false;
        }
        return true;
    };
}
