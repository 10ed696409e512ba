#pragma once

// What every fuzz target shares: a check that stops the run with a message (libFuzzer then
// keeps the input that broke it), and a way to see bytes as UTF-16 text.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                                 \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, (what));      \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)

namespace Fuzz {

// The bytes as UTF-16 code units (an odd last byte is dropped): any text at all, lone
// surrogates and control characters included.
inline QString Utf16(const std::uint8_t *AData, std::size_t ASize)
{
    QString text(qsizetype(ASize / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < ASize; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(AData[i] | (AData[i + 1] << 8)));
    return text;
}

inline QByteArray Bytes(const std::uint8_t *AData, std::size_t ASize)
{
    return QByteArray(reinterpret_cast<const char *>(AData), qsizetype(ASize));
}

// Text for a message: printable ASCII kept, the rest as \uHHHH.
inline QByteArray Shown(const QString &AText)
{
    QByteArray out;
    for (const QChar c : AText) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += char(c.unicode());
        else
            out += QByteArray("\\u") + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    return out;
}

} // namespace Fuzz
