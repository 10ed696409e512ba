/*
 * An in-memory INI file held as sections of ordered key/value entries, with section and key names
 * compared case-insensitively. Load reads a file and Parse fills the sections; Find serves the
 * Read methods. SectionFor and WriteString add or change entries, keeping the order in which they
 * first appeared. Text writes UTF-8 with the platform's line break, and Save replaces the file
 * through QSaveFile.
 */
#include "XrIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#ifdef Q_OS_WIN
#include <shlobj.h>
#include <windows.h>
#endif

namespace {
const QString SettingsFileShortName = QStringLiteral("DeRavIzirud.ini");

#ifdef Q_OS_WIN
constexpr char LineBreak[] = "\r\n";
#else
constexpr char LineBreak[] = "\n";
#endif

// "Path", "PATH" and "path" all name the same key or section.
bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}
} // namespace

QString GetSettingsFileName()
{
#ifdef Q_OS_WIN
    wchar_t path[MAX_PATH] = {};
    // When the folder cannot be found the name is empty, which Load reads as no file and Save
    // refuses.
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path) != S_OK)
        return QString();
    return QDir::toNativeSeparators(QString::fromWCharArray(path) + u'/' + SettingsFileShortName);
#else
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + u'/' + SettingsFileShortName;
#endif
}

void TXrIniFile::Load(const QString &AFileName)
{
    FFileName = AFileName;
    FSections.clear();
    QFile file(AFileName);
    // A missing or unreadable file gives no sections but keeps FFileName, so Save can still create
    // the file.
    if (!AFileName.isEmpty() && file.open(QIODevice::ReadOnly))
        Parse(file.readAll());
}

void TXrIniFile::Parse(const QByteArray &AText)
{
    FSections.clear();
    QByteArray bytes = AText;
    // Drops the UTF-8 BOM so that a first line such as "[Main]" still starts with '['.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Text in another encoding than UTF-8 still gives its ASCII parts.
    const QString text = QString::fromUtf8(bytes);
    TSection *section = nullptr;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed(); // also drops the CR of a CR LF
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // A header without ']' is skipped and the previous section stays current.
            if (close < 0)
                continue;
            // "[ Main ]" becomes "Main"; a repeated header in any letter case resumes the same
            // section, so its entries merge.
            section = &SectionFor(line.mid(1, close - 1).trimmed().toString());
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Lines before any header, lines without '=', lines starting with '=' (equals is 0) and
        // lines containing NUL are dropped.
        if (section == nullptr || equals <= 0 || line.contains(QChar(0)))
            continue;
        // Only the first '=' splits the line: "a = b=c" gives key "a" and value "b=c".
        const QString key = line.left(equals).trimmed().toString();
        const QString value = line.mid(equals + 1).trimmed().toString();
        if (key.isEmpty())
            continue;
        auto found = std::find_if(section->Entries.begin(), section->Entries.end(),
                                  [&](const TEntry &AEntry) { return SameName(AEntry.Key, key); });
        // A repeated key keeps the spelling and position of its first occurrence.
        if (found == section->Entries.end())
            section->Entries.push_back({key, value});
        else
            found->Value = value; // the last of repeated keys counts
    }
}

QByteArray TXrIniFile::Text() const
{
    QByteArray text;
    bool first = true;
    for (const TSection &section : FSections) {
        // A blank line separates sections, with none before the first section.
        if (!first)
            text += LineBreak;
        first = false;
        text += '[' + section.Name.toUtf8() + ']' + LineBreak;
        for (const TEntry &entry : section.Entries)
            text += entry.Key.toUtf8() + '=' + entry.Value.toUtf8() + LineBreak;
    }
    return text;
}

bool TXrIniFile::Save() const
{
    if (FFileName.isEmpty())
        return false;
    const QString folder = QFileInfo(FFileName).absolutePath();
    // Creates missing folders, such as a config folder that does not exist yet.
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = Text();
    // A short write cancels, so the existing file is left untouched.
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

const TXrIniFile::TEntry *TXrIniFile::Find(const QString &ASection, const QString &AKey) const
{
    for (const TSection &section : FSections) {
        if (!SameName(section.Name, ASection))
            continue;
        for (const TEntry &entry : section.Entries)
            if (SameName(entry.Key, AKey))
                return &entry;
        // Section names are unique because Parse and WriteString both go through SectionFor, so
        // only the first match needs searching.
        return nullptr;
    }
    return nullptr;
}

TXrIniFile::TSection &TXrIniFile::SectionFor(const QString &ASection)
{
    for (TSection &section : FSections)
        if (SameName(section.Name, ASection))
            return section;
    FSections.push_back({ASection, {}});
    return FSections.back();
}

bool TXrIniFile::ValueExists(const QString &ASection, const QString &AKey) const
{
    return Find(ASection, AKey) != nullptr;
}

QString TXrIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    const TEntry *entry = Find(ASection, AKey);
    return entry ? entry->Value : ADefault;
}

int TXrIniFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
    const TEntry *entry = Find(ASection, AKey);
    if (!entry)
        return ADefault;
    bool ok = false;
    // "12abc" yields ADefault, while " 12 " yields 12.
    const int value = entry->Value.trimmed().toInt(&ok, 10);
    return ok ? value : ADefault;
}

bool TXrIniFile::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const
{
    const TEntry *entry = Find(ASection, AKey);
    if (!entry)
        return ADefault;
    const QString value = entry->Value.trimmed().toUpper();
    // toUpper makes "yes", "y" and "True" match; numbers follow, so "2" is true, "0" is false and
    // "maybe" gives ADefault.
    if (value == u"TRUE" || value == u"YES" || value == u"Y")
        return true;
    if (value == u"FALSE" || value == u"NO" || value == u"N")
        return false;
    bool ok = false;
    const int number = value.toInt(&ok, 10);
    return ok ? number != 0 : ADefault;
}

bool TXrIniFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    // A line break or NUL would split or drop the line when Text is parsed again, so such a value
    // is refused and nothing changes.
    if (AValue.contains(u'\n') || AValue.contains(u'\r') || AValue.contains(QChar(0)))
        return false;
    TSection &section = SectionFor(ASection);
    for (TEntry &entry : section.Entries) {
        if (SameName(entry.Key, AKey)) {
            entry.Value = AValue;
            return true;
        }
    }
    section.Entries.push_back({AKey, AValue});
    return true;
}

void TXrIniFile::WriteInteger(const QString &ASection, const QString &AKey, int AValue)
{
    // The result is ignored because a number never contains a line break or NUL.
    WriteString(ASection, AKey, QString::number(AValue));
}

void TXrIniFile::WriteBool(const QString &ASection, const QString &AKey, bool AValue)
{
    // Written as TRUE or FALSE, which ReadBool reads back.
    WriteString(ASection, AKey, AValue ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

QStringList TXrIniFile::Sections() const
{
    QStringList names;
    for (const TSection &section : FSections)
        names << section.Name;
    return names;
}

QStringList TXrIniFile::Keys(const QString &ASection) const
{
    QStringList keys;
    // An unknown section gives an empty list.
    for (const TSection &section : FSections)
        if (SameName(section.Name, ASection))
            for (const TEntry &entry : section.Entries)
                keys << entry.Key;
    return keys;
}
