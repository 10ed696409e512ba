/*
 * Gathers the development-environment link settings in three layers: the struct's defaults, then
 * the "DevelopmentEnvironment" section of the settings file, then environment variables. Each
 * value goes through a small helper that leaves the earlier value when the text is empty or does
 * not parse. The settings file path is shared, mutex-guarded state: set explicitly by
 * SetSettingsFile, otherwise taken from GetSettingsFileName.
 */
#include "XrDevEnvLink.h"

#include "XrIniFile.h"

#include <QMutex>

#include <functional>
#include <limits>
#include <optional>

namespace {
// Guards SettingsFilePath for both SetSettingsFile and SettingsFile.
QMutex SettingsFileMutex;
// Unset means the per-user file is used; set to an empty string means no file is read at all.
std::optional<QString> SettingsFilePath;

// "123" or "0x7B"; false when AText is neither.
bool ParseNumber(const QString &AText, quint32 &AValue)
{
    bool ok = false;
    const QString text = AText.trimmed();
    // For "0x7B", text.mid(2) is "7B", parsed in base 16 to 123; "123" parses in base 10 to the
    // same value.
    const quint32 value = text.startsWith(u"0x", Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
    if (ok)
        AValue = value;
    return ok;
}

void SetNumber(const QString &AText, quint32 &AValue)
{
    ParseNumber(AText, AValue);
}

void SetNumber(const QString &AText, int &AValue)
{
    quint32 value = 0;
    // A value above INT_MAX, such as 0x80000000, leaves the int unchanged rather than wrapping it
    // to a negative number.
    if (ParseNumber(AText, value) && value <= quint32(std::numeric_limits<int>::max()))
        AValue = int(value);
}

void SetText(const QString &AText, QString &AValue)
{
    // An empty value, from the file or from a variable that is set but empty, never clears the
    // value before it.
    if (!AText.isEmpty())
        AValue = AText;
}
} // namespace

void TXrDevEnvLinkSettings::SetSettingsFile(const QString &APath)
{
    QMutexLocker locker(&SettingsFileMutex);
    SettingsFilePath = APath;
}

QString TXrDevEnvLinkSettings::SettingsFile()
{
    QMutexLocker locker(&SettingsFileMutex);
    return SettingsFilePath ? *SettingsFilePath : GetSettingsFileName();
}

TXrDevEnvLinkSettings TXrDevEnvLinkSettings::Current()
{
    TXrDevEnvLinkSettings s;
    const QString file = SettingsFile();
    // Values as written, like every value of the settings file.
    const TXrIniFile ini(file);
    const QString section = QStringLiteral("DevelopmentEnvironment");
    struct Field {
        const char *Key;
        const char *Variable;
        std::function<void(const QString &)> Set;
    };
    // The file is read before the environment for each field, so a set variable overrides the
    // file's key.
    const Field fields[] = {
        {"ReceiverId", "DERAVIZIRUD_DEVENV_RECEIVER_ID", [&](const QString &v) { SetNumber(v, s.ReceiverId); }},
        {"CommandId", "DERAVIZIRUD_DEVENV_COMMAND_ID", [&](const QString &v) { SetNumber(v, s.CommandId); }},
        {"Service", "DERAVIZIRUD_DEVENV_SERVICE", [&](const QString &v) { SetText(v, s.Service); }},
        {"Path", "DERAVIZIRUD_DEVENV_PATH", [&](const QString &v) { SetText(v, s.Path); }},
        {"Interface", "DERAVIZIRUD_DEVENV_INTERFACE", [&](const QString &v) { SetText(v, s.Interface); }},
        {"Method", "DERAVIZIRUD_DEVENV_METHOD", [&](const QString &v) { SetText(v, s.Method); }},
        {"TimeoutMs", "DERAVIZIRUD_DEVENV_TIMEOUT_MS", [&](const QString &v) { SetNumber(v, s.TimeoutMs); }},
    };
    for (const Field &field : fields) {
        const QString key = QString::fromLatin1(field.Key);
        // A key that is absent keeps the default; an empty path means no file, so the check is
        // skipped.
        if (!file.isEmpty() && ini.ValueExists(section, key))
            field.Set(ini.ReadString(section, key));
        if (qEnvironmentVariableIsSet(field.Variable))
            field.Set(qEnvironmentVariable(field.Variable));
    }
    return s;
}
