#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// The four folders searched for logs: 0 and 1 the two network shares ("LOG" and
// "AppSrvLogs"), 2 the user-profile log folder, 3 the system-profile log folder.
// Each non-empty path ends with a separator.
using TXrLogFolders = std::array<QString, 4>;

// The processes whose logs are known, in the order they are tried.
inline const QStringList KnownLogFiles = {QStringLiteral("xrkestrel"), QStringLiteral("xrmarlin"),
                                          QStringLiteral("xrheron"), QStringLiteral("xrpetrel"),
                                          QStringLiteral("xrosprey")};
// The main runtime log of a computer is named computer name + this.
inline constexpr char16_t MainLogSuffix[] = u".norvane.xrwren.log";

// This computer's name as log file names carry it (Linux: the host name's first label in
// upper case). Empty when it cannot be read.
QString GetComputerNetName();
// The current user's log folder: Windows: roaming application data + "Talvik\Norvane\";
// elsewhere $XDG_CONFIG_HOME (default ~/.config) + "/Talvik/Norvane/".
QString GetUserProfileLogPath();
// The system account's log folder; elsewhere than Windows a deployment setting
// (empty when not configured).
QString GetSystemProfileLogPath();

// Deployment values: the two shares, (off Windows) the system-profile folder and the address
// error reports are mailed to. They are read from the environment (DERAVIZIRUD_LOG_SHARE,
// DERAVIZIRUD_APPSRV_SHARE, DERAVIZIRUD_SYSTEM_PROFILE, DERAVIZIRUD_SUPPORT_ADDRESS), else from
// the section "Deployment" of the settings file (keys "LogShare", "AppSrvLogsShare",
// "SystemProfileFolder", "SupportAddress").
struct TXrDeployment {
    QString LogShare;
    QString AppSrvLogsShare;
    QString SystemProfileFolder;
    QString SupportAddress; // empty: the user fills in the recipient
    static TXrDeployment Current();
    // Where Current() reads the settings file (set once at start; empty: none).
    static void SetSettingsFile(const QString &APath);
};

TXrLogFolders FillLogFolders();

// A folder path with a trailing separator added if it has none (empty stays empty).
QString WithTrailingSeparator(const QString &AFolder);

struct TXrLogEntry {
    QString Name; // file name without folder
    int Folder;   // index into the folders
    bool operator==(const TXrLogEntry &) const = default;
};

// The entries of one folder matching "*" + computer name + "*.log*", in file-system order.
QList<TXrLogEntry> ExploreLogFolder(const QString &AFolder, int AFolderIndex, const QString &AComputerName);
// All folders in their order.
QList<TXrLogEntry> ExploreAvialableLogFiles(const TXrLogFolders &AFolders, const QString &AComputerName);

bool IsMainLogFile(const QString &AName);
bool IsKnownLogFile(const QString &AName);
// True when the extension (from the last "." on) is not ".log": rotated or archived logs.
bool IsPostfixedLog(const QString &AName);
// "systemprofile", "userprofile", the server of a share ("\\server\share" or "//server/share"),
// a drive ("C:"), or else the folder's own name.
QString GetShortDirectoryName(const QString &AFullName);

// The recent-files rule: empty ignored; a path already there (ignoring letter case) moves to
// the top; a new one goes on top; at most ACapacity entries are kept.
void AddRecentPath(QStringList &AList, const QString &APath, int ACapacity = 20);

// The default file when there are no recent files: the main runtime log of this computer in
// the four folders, the last one that exists winning.
QString DefaultMainLogFile(const TXrLogFolders &AFolders, const QString &AComputerName);
