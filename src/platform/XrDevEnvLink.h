#pragma once

#include <QString>

#include <memory>

// Where and how a command (the text of one call stack frame) reaches the Norvane development
// environment, a separate program. Both sides must agree on every value.
struct TXrDevEnvLinkSettings {
    // Identifies the receiving side: on Windows the value of the window property
    // "DeRavIzirudDataReciverID" of the receiving window; on D-Bus the first argument.
    quint32 ReceiverId = 0x58524456;
    // Identifies the kind of message: on Windows wParam and dwData of WM_COPYDATA; on D-Bus
    // the second argument.
    quint32 CommandId = 0x58524331;
    // The D-Bus call (not used on Windows): Method(uint32 receiver, uint32 command, string text)
    // on the session bus.
    QString Service = QStringLiteral("org.norvane.DevelopmentEnvironment");
    QString Path = QStringLiteral("/org/norvane/DevelopmentEnvironment");
    QString Interface = QStringLiteral("org.norvane.DevelopmentEnvironment.DataReceiver");
    QString Method = QStringLiteral("CopyData");
    // Longest wait for the receiver to handle a D-Bus call.
    int TimeoutMs = 1000;

    // The defaults, overridden by the section "DevelopmentEnvironment" of the settings file
    // (keys "ReceiverId", "CommandId", "Service", "Path", "Interface", "Method", "TimeoutMs"),
    // overridden by the environment (DERAVIZIRUD_DEVENV_RECEIVER_ID, ..._COMMAND_ID,
    // ..._SERVICE, ..._PATH, ..._INTERFACE, ..._METHOD, ..._TIMEOUT_MS). Numbers are decimal
    // or 0x-prefixed hexadecimal; a value that does not parse leaves the one before.
    static TXrDevEnvLinkSettings Current();
    // Where Current() reads the settings file (empty: none). Until it is set, the per-user
    // "DeRavIzirud.ini" (Windows: in the roaming application-data folder; elsewhere in
    // $XDG_CONFIG_HOME, default ~/.config).
    static void SetSettingsFile(const QString &APath);
    static QString SettingsFile();
};

// The link to the development environment.
class IXrDevEnvLink
{
public:
    virtual ~IXrDevEnvLink() = default;
    // Delivers ACommand synchronously: returns once the receiver has handled it. When no
    // receiver is there nothing happens; nothing is reported either way.
    virtual void Send(const QString &ACommand) = 0;
};

// The link of this operating system (Windows: the window search and WM_COPYDATA; elsewhere:
// a D-Bus call on the session bus).
std::unique_ptr<IXrDevEnvLink> CreateDevEnvLink(const TXrDevEnvLinkSettings &ASettings);
