// The workbook's text escaping: whatever the text, a reader that resolves the XML and decodes
// the format's _xHHHH_ escapes gets it back exactly, except for the characters the format
// cannot hold at all (a lone surrogate, U+FFFE, U+FFFF), which come back as U+FFFD.
// Input: one byte choosing element content (even) or an attribute (odd), then the text as
// UTF-16 code units.

#include "FuzzCheck.h"
#include "XlsxTextReader.h"
#include "XrXlsxText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const bool attribute = AData[0] & 1;
    const QString text = Fuzz::Utf16(AData + 1, ASize - 1);

    QString expected = text;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QChar c = expected[i];
        if (c.isHighSurrogate() && i + 1 < expected.size() && expected[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            expected[i] = QChar(0xFFFD);
    }

    const QByteArray xml = XmlText(text, attribute);
    const std::optional<QString> read = XlsxTextReader::Read(xml, attribute);
    FUZZ_CHECK(read.has_value(), "the escaped text is valid XML character data");
    if (*read != expected) {
        std::fprintf(stderr, "text:     %s\nwritten:  %s\nread:     %s\n", Fuzz::Shown(text).constData(),
                     xml.constData(), Fuzz::Shown(*read).constData());
        FUZZ_CHECK(false, "the text reads back unchanged");
    }
    return 0;
}
