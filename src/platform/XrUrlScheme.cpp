#include "XrUrlScheme.h"

#include "XrCommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
const QString DesktopFileName = QStringLiteral("deravizirud.desktop");
const QString SchemeMimeType = QStringLiteral("x-scheme-handler/deravizirud");

// Quotes a program path for the Exec key of a desktop entry, only where it needs quoting:
// xdg-open's own desktop-entry reader (used outside the big desktops) takes the first word
// of Exec literally, quotes included.
QString QuoteExec(const QString &APath)
{
    static const QString Reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    if (!APath.isEmpty() && std::none_of(APath.begin(), APath.end(), [](QChar c) { return Reserved.contains(c); }))
        return APath;
    QString quoted;
    for (QChar c : APath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // A backslash in a desktop entry's string value is itself escaped once more.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%")); // a literal percent sign, not a field code
    return u'"' + quoted + u'"';
}

#ifndef Q_OS_WIN
QString DataHome()
{
    const QString env = qEnvironmentVariable("XDG_DATA_HOME");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : env;
}

// The folders a desktop looks for desktop entries in, the user's own first: $XDG_DATA_HOME and
// every absolute folder of $XDG_DATA_DIRS (/usr/local/share:/usr/share when unset), each with
// "/applications" appended.
QStringList ApplicationsFolders()
{
    QStringList folders{DataHome() + QStringLiteral("/applications")};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &folder : dataDirs.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder)) // a relative entry is invalid and ignored
            folders.append(folder + QStringLiteral("/applications"));
    }
    return folders;
}

QString ConfigHome()
{
    const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : env;
}

// Adds "x-scheme-handler/deravizirud=deravizirud.desktop" under [Default Applications],
// keeping everything else in the file as it is.
bool SetDefaultHandler(const QString &AMimeAppsPath)
{
    QString text;
    {
        QFile file(AMimeAppsPath);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                return false;
            text = QString::fromUtf8(file.readAll());
        }
    }
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString entry = SchemeMimeType + u'=' + DesktopFileName;
    qsizetype section = -1, end = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed == u"[Default Applications]") {
            section = i;
        } else if (section >= 0 && trimmed.startsWith(u'[')) {
            end = i;
            break;
        }
    }
    if (section < 0) {
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(QStringLiteral("[Default Applications]"));
        lines.append(entry);
    } else {
        bool replaced = false;
        for (qsizetype i = section + 1; i < end; ++i) {
            if (lines[i].trimmed().startsWith(SchemeMimeType + u'=')) {
                lines[i] = entry;
                replaced = true;
            }
        }
        if (!replaced) {
            while (end > section + 1 && lines[end - 1].trimmed().isEmpty())
                --end; // keep the blank line that separates the sections
            lines.insert(end, entry);
        }
    }
    QDir().mkpath(QFileInfo(AMimeAppsPath).absolutePath());
    QSaveFile out(AMimeAppsPath);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write((lines.join(u'\n') + u'\n').toUtf8());
    return out.commit();
}
#endif
} // namespace

QString UrlSchemeDesktopEntry(const QString &AExePath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=DeRavIzirud\n"
                          "Comment=Viewer for Norvane application and replication logs\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=%2;\n")
        .arg(QuoteExec(AExePath), SchemeMimeType);
}

#ifdef Q_OS_WIN

namespace {
bool WriteString(HKEY AKey, const wchar_t *AName, const QString &AValue)
{
    const std::wstring value = AValue.toStdWString();
    return RegSetValueExW(AKey, AName, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Creates (or opens) the key APath under the user's classes and sets its default value, and
// the named values of ANamed, as strings.
bool WriteKey(const QString &APath, const QString &ADefault, const QList<std::pair<const wchar_t *, QString>> &ANamed = {})
{
    const QString path = QStringLiteral("Software\\Classes\\") + APath;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(path.utf16()), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    bool ok = ADefault.isNull() || WriteString(key, nullptr, ADefault);
    for (const auto &[name, value] : ANamed)
        ok = ok && WriteString(key, name, value);
    RegCloseKey(key);
    return ok;
}
} // namespace

bool RegisterCustomURLProtocol(const QString &AExePath)
{
    const QString scheme = QString::fromUtf16(KEY);
    // HKEY_CLASSES_ROOT is the machine's registrations merged with the user's: one in either
    // is left untouched.
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(scheme.utf16()), 0, KEY_READ, &h) == ERROR_SUCCESS) {
        RegCloseKey(h);
        return false;
    }
    // The user's own classes (HKEY_CURRENT_USER\Software\Classes), which need no administrator:
    // a new key written through HKEY_CLASSES_ROOT would go to the machine's part.
    const QString exePath = QDir::toNativeSeparators(AExePath);
    return WriteKey(scheme, QStringLiteral("URL:deravizirud Protocol"), {{L"URL Protocol", QString()}})
           && WriteKey(scheme + QStringLiteral("\\DefaultIcon"), exePath + QStringLiteral(",0"))
           && WriteKey(scheme + QStringLiteral("\\shell\\open\\command"),
                       u'"' + exePath + QStringLiteral("\" \"%1\""));
}

#else

bool RegisterCustomURLProtocol(const QString &AExePath)
{
    // A desktop entry of this name anywhere the desktop looks, the user's own or one installed
    // with the program, is the registration: it is left untouched and no other is written.
    const QStringList folders = ApplicationsFolders();
    if (std::any_of(folders.begin(), folders.end(),
                    [](const QString &folder) { return QFileInfo::exists(folder + u'/' + DesktopFileName); }))
        return false;
    const QString applications = folders.first();
    const QString desktopPath = applications + u'/' + DesktopFileName;
    if (!QDir().mkpath(applications))
        return false;
    QSaveFile desktop(desktopPath);
    if (!desktop.open(QIODevice::WriteOnly))
        return false;
    desktop.write(UrlSchemeDesktopEntry(AExePath).toUtf8());
    if (!desktop.commit())
        return false;
    return SetDefaultHandler(ConfigHome() + QStringLiteral("/mimeapps.list"));
}

#endif
