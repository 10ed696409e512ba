/*
 * Works out where this computer's logs lie and which of them to show. Deployment values are read
 * anew at each TXrDeployment::Current call, first from the settings file whose path
 * SetSettingsFile stores under a mutex, then from environment variables that override it.
 * FillLogFolders puts the two shares and the two profile folders into the four-slot array that
 * ExploreLogFolder and DefaultMainLogFile walk. The other functions classify log names, shorten a
 * folder for display and keep the recent-files list.
 */
#include "XrLogFolders.h"

#include "XrIniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <unistd.h>
#endif

namespace {
// Guards SettingsFilePath so that Current may read it while another thread sets it.
QMutex SettingsFileMutex;
QString SettingsFilePath;

#ifdef Q_OS_WIN
// A known folder of the current user (or the system's), without a trailing separator.
QString KnownFolder(REFKNOWNFOLDERID AFolder)
{
    PWSTR path = nullptr;
    QString result;
    if (SHGetKnownFolderPath(AFolder, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        result = QString::fromWCharArray(path);
    // Freed whether or not the call succeeded; on failure the result stays empty.
    CoTaskMemFree(path);
    return result;
}
#endif
} // namespace

QString WithTrailingSeparator(const QString &AFolder)
{
    // Either separator counts, so "C:/logs/" and "\\srv\LOG\" come back unchanged.
    if (AFolder.isEmpty() || AFolder.endsWith(u'/') || AFolder.endsWith(u'\\'))
        return AFolder;
#ifdef Q_OS_WIN
    return AFolder + u'\\';
#else
    return AFolder + u'/';
#endif
}

QString GetComputerNetName()
{
#ifdef Q_OS_WIN
    wchar_t name[256] = {};
    DWORD size = 256;
    if (!GetComputerNameW(name, &size))
        return QString();
    // On success size holds the name's length without the terminating zero, so it bounds the
    // conversion.
    return QString::fromWCharArray(name, int(size));
#else
    char name[256] = {};
    // One byte less than the buffer keeps a terminating zero even if a long name is cut short.
    if (gethostname(name, sizeof name - 1) != 0)
        return QString();
    // For example "pc01.example" gives "PC01".
    return QString::fromLocal8Bit(name).section(u'.', 0, 0).toUpper();
#endif
}

QString GetUserProfileLogPath()
{
#ifdef Q_OS_WIN
    const QString appData = KnownFolder(FOLDERID_RoamingAppData);
    return appData.isEmpty() ? QString() : WithTrailingSeparator(appData) + QStringLiteral("Talvik\\Norvane\\");
#else
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return WithTrailingSeparator(config) + QStringLiteral("Talvik/Norvane/");
#endif
}

QString GetSystemProfileLogPath()
{
#ifdef Q_OS_WIN
    const QString system = KnownFolder(FOLDERID_System);
    return system.isEmpty() ? QString()
                            : WithTrailingSeparator(system)
                                  + QStringLiteral("config\\systemprofile\\AppData\\Roaming\\Talvik\\Norvane\\");
#else
    // Read anew from the deployment settings at each call, so a later SetSettingsFile or
    // environment change takes effect.
    return WithTrailingSeparator(TXrDeployment::Current().SystemProfileFolder);
#endif
}

void TXrDeployment::SetSettingsFile(const QString &APath)
{
    QMutexLocker locker(&SettingsFileMutex);
    SettingsFilePath = APath;
}

TXrDeployment TXrDeployment::Current()
{
    TXrDeployment d;
    QString file;
    {
        QMutexLocker locker(&SettingsFileMutex);
        file = SettingsFilePath;
    }
    if (!file.isEmpty()) {
        // Values as written: a share's "\\server\LOG" needs no escaping.
        const TXrIniFile ini(file);
        const QString section = QStringLiteral("Deployment");
        d.LogShare = ini.ReadString(section, QStringLiteral("LogShare"));
        d.AppSrvLogsShare = ini.ReadString(section, QStringLiteral("AppSrvLogsShare"));
        d.SystemProfileFolder = ini.ReadString(section, QStringLiteral("SystemProfileFolder"));
        d.SupportAddress = ini.ReadString(section, QStringLiteral("SupportAddress"));
    }
    // A variable that is set, even to an empty value, replaces what the file gave.
    auto override = [](const char *AName, QString &AValue) {
        if (qEnvironmentVariableIsSet(AName))
            AValue = qEnvironmentVariable(AName);
    };
    override("DERAVIZIRUD_LOG_SHARE", d.LogShare);
    override("DERAVIZIRUD_APPSRV_SHARE", d.AppSrvLogsShare);
    override("DERAVIZIRUD_SYSTEM_PROFILE", d.SystemProfileFolder);
    override("DERAVIZIRUD_SUPPORT_ADDRESS", d.SupportAddress);
    return d;
}

TXrLogFolders FillLogFolders()
{
    const TXrDeployment deployment = TXrDeployment::Current();
    // A share gets a separator only when configured; an empty one stays empty and the explorers
    // skip it.
    return {WithTrailingSeparator(deployment.LogShare), WithTrailingSeparator(deployment.AppSrvLogsShare),
            GetUserProfileLogPath(), GetSystemProfileLogPath()};
}

QList<TXrLogEntry> ExploreLogFolder(const QString &AFolder, int AFolderIndex, const QString &AComputerName)
{
    QList<TXrLogEntry> entries;
    if (AFolder.isEmpty())
        return entries;
    const QDir dir(AFolder);
    // A missing or unreachable folder gives an empty list rather than an error.
    if (!dir.exists())
        return entries;
    // For computer PC01 the pattern is "*PC01*.log*", which also matches rotated names such as
    // "PC01.x.log.1"; hidden and system files are included.
    const QStringList names = dir.entryList({u'*' + AComputerName + QStringLiteral("*.log*")},
                                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Unsorted);
    for (const QString &name : names)
        entries.append({name, AFolderIndex});
    return entries;
}

QList<TXrLogEntry> ExploreAvialableLogFiles(const TXrLogFolders &AFolders, const QString &AComputerName)
{
    QList<TXrLogEntry> entries;
    for (int i = 0; i < int(AFolders.size()); ++i)
        entries += ExploreLogFolder(AFolders[std::size_t(i)], i, AComputerName);
    return entries;
}

bool IsMainLogFile(const QString &AName)
{
    // Matched anywhere in the name, so "PC01.norvane.xrwren.log.2" counts as a main log too.
    return AName.contains(QStringView(MainLogSuffix), Qt::CaseInsensitive);
}

bool IsKnownLogFile(const QString &AName)
{
    for (const QString &known : KnownLogFiles)
        if (AName.contains(known, Qt::CaseInsensitive))
            return true;
    return false;
}

bool IsPostfixedLog(const QString &AName)
{
    // "a.log.1" gives ".1" and true, "a.LOG" gives false; a name without a dot has an empty
    // extension and gives true.
    const qsizetype dot = AName.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : AName.mid(dot);
    return extension.compare(u".log", Qt::CaseInsensitive) != 0;
}

QString GetShortDirectoryName(const QString &AFullName)
{
    // The profile folders are tested first, as substrings of the full name, so they win over the
    // share and drive forms below.
    const QString system = GetSystemProfileLogPath();
    if (!system.isEmpty() && AFullName.contains(system, Qt::CaseInsensitive))
        return QStringLiteral("systemprofile");
    const QString user = GetUserProfileLogPath();
    if (!user.isEmpty() && AFullName.contains(user, Qt::CaseInsensitive))
        return QStringLiteral("userprofile");
    // "\\srv\LOG\a.log" gives "srv"; a share with no further separator gives everything after the
    // two leading ones.
    if (AFullName.startsWith(u"\\\\") || AFullName.startsWith(u"//")) {
        const QString rest = AFullName.mid(2);
        const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[\\\\/]")));
        return end < 0 ? rest : rest.left(end);
    }
    // "C:\logs\a.log" gives "C:".
    if (AFullName.size() >= 2 && AFullName[1] == u':' && AFullName[0].isLetter())
        return AFullName.left(2);
    // Trailing separators are chopped first so the last section is not empty: "/var/log/app/"
    // gives "app".
    QString folder = AFullName;
    while (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        folder.chop(1);
    return folder.section(QRegularExpression(QStringLiteral("[\\\\/]")), -1);
}

void AddRecentPath(QStringList &AList, const QString &APath, int ACapacity)
{
    if (APath.isEmpty())
        return;
    for (qsizetype i = 0; i < AList.size(); ++i) {
        if (AList[i].compare(APath, Qt::CaseInsensitive) == 0) {
            // A match keeps its old spelling, and the list is not trimmed on this path.
            AList.move(i, 0);
            return;
        }
    }
    AList.prepend(APath);
    // A capacity of zero or less leaves the list empty after the new path is added.
    while (AList.size() > ACapacity)
        AList.removeLast();
}

QString DefaultMainLogFile(const TXrLogFolders &AFolders, const QString &AComputerName)
{
    QString found;
    // Later folders overwrite earlier hits, so with the main log in both a share and the
    // system-profile folder the latter is returned.
    for (const QString &folder : AFolders) {
        if (folder.isEmpty())
            continue;
        const QString candidate = WithTrailingSeparator(folder) + AComputerName + QString::fromUtf16(MainLogSuffix);
        if (QFileInfo::exists(candidate))
            found = candidate;
    }
    return found;
}
