#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The per-user settings file "DeRavIzirud.ini": Windows: directly in the roaming
// application-data folder; elsewhere directly in $XDG_CONFIG_HOME (default ~/.config).
QString GetSettingsFileName();

// An ini file held in memory: "[Section]" headers and "Key=Value" lines. Section and key
// names match without regard to letter case. Values are written as they are (no quoting, no
// escapes), so that a person can read and edit them; names and values are read back without
// the blanks around them, as Windows' own reader of such files does. A line holds a section
// name without "]", a key without "=" that does not begin with "[", ";" or "#", and neither
// holds a line break. Loading never fails: a missing, unreadable or damaged file gives
// whatever lines of it make sense, and the rest is dropped. Sections and keys keep their
// order; new ones go to the end.
class TXrIniFile final
{
public:
    TXrIniFile() = default;
    explicit TXrIniFile(const QString &AFileName) { Load(AFileName); }

    const QString &FileName() const { return FFileName; }
    void Load(const QString &AFileName);
    void Parse(const QByteArray &AText);
    QByteArray Text() const;
    // Writes the whole file anew: to a temporary file beside it, renamed over it once
    // complete, so that a failure during the write never leaves a truncated file.
    bool Save() const;

    bool ValueExists(const QString &ASection, const QString &AKey) const;
    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault = {}) const;
    // Decimal, blanks around it allowed; anything else gives ADefault.
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
    // "TRUE", "YES", "Y" and "FALSE", "NO", "N" in any letter case, else an integer
    // (non-zero is true); anything else gives ADefault.
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const;

    // A value with a line break cannot be stored in a line and is not written (false).
    bool WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    void WriteInteger(const QString &ASection, const QString &AKey, int AValue);
    // "TRUE" or "FALSE".
    void WriteBool(const QString &ASection, const QString &AKey, bool AValue);

    QStringList Sections() const;
    QStringList Keys(const QString &ASection) const;

private:
    struct TEntry {
        QString Key;
        QString Value;
    };
    struct TSection {
        QString Name;
        std::vector<TEntry> Entries;
    };
    const TEntry *Find(const QString &ASection, const QString &AKey) const;
    TSection &SectionFor(const QString &ASection);

    QString FFileName;
    std::vector<TSection> FSections;
};
