// A stand-in for the development environment on the session bus: owns the service of the
// link settings (environment included) and prints every command it receives as one line
// "interface.method receiver command text" (UTF-8) before it answers.
// With --no-answer it takes calls and never answers them.

#include "XrDevEnvLink.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {
class TReceiver final : public QDBusVirtualObject
{
public:
    explicit TReceiver(bool AAnswer) : FAnswer(AAnswer) {}

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &AMessage, const QDBusConnection &AConnection) override
    {
        if (AMessage.type() != QDBusMessage::MethodCallMessage)
            return false;
        const QList<QVariant> args = AMessage.arguments();
        QString line = AMessage.interface() + u'.' + AMessage.member();
        for (const QVariant &arg : args)
            line += u' ' + arg.toString();
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        std::fflush(stdout);
        if (FAnswer)
            AConnection.send(AMessage.createReply());
        return true;
    }

private:
    const bool FAnswer;
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const TXrDevEnvLinkSettings settings = TXrDevEnvLinkSettings::Current();
    TReceiver receiver(!app.arguments().contains(u"--no-answer"_qs));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(settings.Path, &receiver) || !bus.registerService(settings.Service)) {
        std::fprintf(stderr, "cannot register on the session bus\n");
        return 1;
    }
    return app.exec();
}
