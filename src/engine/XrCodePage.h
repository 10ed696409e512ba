#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>

// A single-byte code page: one byte is one character. Bytes the code page leaves
// undefined decode to the character with the same code.
class TXrCodePage final
{
public:
    // Windows-1251, the code page of the logs unless configured otherwise.
    static const TXrCodePage &Windows1251();
    // The code page used by readers and records; Windows-1251 until SetCurrent is called.
    static const TXrCodePage &Current();
    // Looks a code page up by name (e.g. "windows-1251", "cp1252", "koi8-r").
    // Returns false and leaves the current one unchanged when the name is unknown
    // or not a single-byte code page.
    static bool SetCurrent(const QString &AName, QString *AError = nullptr);

    // True when only bytes 0x0A to 0x0D decode to line-end characters (so a quick range
    // test finds them all).
    bool NewlinesAreAscii() const { return FNewlinesAreAscii; }
    QString Name() const { return FName; }
    char16_t Decode(unsigned char AByte) const { return FTable[AByte]; }
    // True when the byte decodes to a character that a regular expression with the
    // newline convention ANY takes for a line end (LF, VT, FF, CR, NEL, LS, PS).
    bool IsAnyNewline(unsigned char AByte) const
    {
        const char16_t c = FTable[AByte];
        return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    }
    QString Decode(QByteArrayView ABytes) const;
    void DecodeInto(QByteArrayView ABytes, char16_t *AOut) const;
    // Encodes text back; characters the code page cannot hold become '?'.
    QByteArray Encode(QStringView AText) const;

private:
    QString FName;
    void Finish();

    std::array<char16_t, 256> FTable{};
    bool FNewlinesAreAscii = true;
};
