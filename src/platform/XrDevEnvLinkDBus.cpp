// The development environment link on the D-Bus session bus.

#include "XrDevEnvLink.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {
class TXrDBusDevEnvLink final : public IXrDevEnvLink
{
public:
    explicit TXrDBusDevEnvLink(TXrDevEnvLinkSettings ASettings) : FSettings(std::move(ASettings)) {}

    void Send(const QString &ACommand) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call =
            QDBusMessage::createMethodCall(FSettings.Service, FSettings.Path, FSettings.Interface, FSettings.Method);
        // Only a development environment that runs already takes the command, as only an
        // existing window would; the bus does not start one.
        call.setAutoStartService(false);
        call << FSettings.ReceiverId << FSettings.CommandId << ACommand;
        // Blocks without running the event loop, as a sent window message does; an absent
        // receiver answers at once with an error, a stuck one is given up after the timeout.
        // Errors and replies are ignored.
        bus.call(call, QDBus::Block, FSettings.TimeoutMs);
    }

private:
    const TXrDevEnvLinkSettings FSettings;
};
} // namespace

std::unique_ptr<IXrDevEnvLink> CreateDevEnvLink(const TXrDevEnvLinkSettings &ASettings)
{
    return std::make_unique<TXrDBusDevEnvLink>(ASettings);
}
