// The settings reader. For any file:
// - reading it never fails, and the text written from what was read reads back the same;
// - a value written then (under a section and key that a line of the file can hold) reads
//   back as written, less the blanks around it, which the reader drops; a value with a line
//   break is refused and leaves the file as it was.
// Input: the file, then (after the last NUL byte, when there is one) "section\nkey\nvalue".

#include "FuzzCheck.h"
#include "XrIniFile.h"

namespace {

bool Blank(QChar c) { return c.isSpace(); }

bool Trimmed(const QString &AName)
{
    return AName.isEmpty() || (!Blank(AName.front()) && !Blank(AName.back()));
}

bool HasBreak(const QString &AText)
{
    return AText.contains(u'\n') || AText.contains(u'\r') || AText.contains(QChar(0));
}

// "[name]" reads back as name.
bool StorableSection(const QString &AName)
{
    return Trimmed(AName) && !HasBreak(AName) && !AName.contains(u']');
}

// "key=value" reads back as key, and not as a comment or a section.
bool StorableKey(const QString &AKey)
{
    return !AKey.isEmpty() && Trimmed(AKey) && !HasBreak(AKey) && !AKey.contains(u'=') && !AKey.startsWith(u'[')
        && !AKey.startsWith(u';') && !AKey.startsWith(u'#');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QByteArray input = Fuzz::Bytes(AData, ASize);
    const qsizetype split = input.lastIndexOf('\0');
    const QByteArray file = split < 0 ? input : input.left(split);

    TXrIniFile ini;
    ini.Parse(file);
    const QByteArray text = ini.Text();
    TXrIniFile again;
    again.Parse(text);
    FUZZ_CHECK(again.Text() == text, "what was read is written so that it reads back the same");

    if (split < 0)
        return 0;
    const QList<QByteArray> parts = input.mid(split + 1).split('\n');
    if (parts.size() < 3)
        return 0;
    const QString section = QString::fromUtf8(parts[0]);
    const QString key = QString::fromUtf8(parts[1]);
    const QString value = QString::fromUtf8(parts.mid(2).join('\n'));
    if (!StorableSection(section) || !StorableKey(key))
        return 0;

    const bool written = ini.WriteString(section, key, value);
    FUZZ_CHECK(written == !HasBreak(value), "only a value with a line break is refused");
    TXrIniFile read;
    read.Parse(ini.Text());
    if (written) {
        FUZZ_CHECK(read.ReadString(section, key, QStringLiteral("<none>")) == value.trimmed(),
                   "a written value reads back, less the blanks around it");
        FUZZ_CHECK(read.Keys(section).contains(key, Qt::CaseInsensitive), "a written key is listed");
    } else {
        FUZZ_CHECK(ini.Text() == text, "a refused value leaves the file as it was");
    }
    return 0;
}
