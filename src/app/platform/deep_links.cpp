#include "platform/deep_links.h"

#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace pq {

bool isAppLink(const QUrl &url)
{
    return url.isValid()
           && (url.scheme() == QLatin1String(appLinkScheme) || url.scheme() == QLatin1String(pickerLinkScheme));
}

void DeepLinkReceiver::deliver(const QUrl &link)
{
    if (!isAppLink(link))
        return;
    _latest = link;
    emit linkReceived(link);
}

SingleInstance::SingleInstance(DeepLinkReceiver &receiver, QString serverName, QObject *parent)
    : QObject(parent), _receiver(receiver), _serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    const QString overridden = qEnvironmentVariable("PLUMQUILL_INSTANCE_NAME");
    return overridden.isEmpty() ? QStringLiteral("plumquill-%1").arg(::getuid()) : overridden;
}

DeepLinkReceiver &deepLinkReceiver()
{
    static DeepLinkReceiver receiver;
    return receiver;
}

namespace {
// Links travel as one UTF-8 line; the running instance answers "ok".
constexpr int connectTimeoutMs = 1000;
constexpr qint64 maxLinkBytes = 64 * 1024;
} // namespace

bool SingleInstance::claim(const std::optional<QUrl> &link)
{
    {
        QLocalSocket socket;
        socket.connectToServer(_serverName);
        if (socket.waitForConnected(connectTimeoutMs)) {
            socket.write((link ? link->toEncoded() : QByteArray()) + '\n');
            socket.flush();
            socket.waitForBytesWritten(connectTimeoutMs);
            socket.waitForReadyRead(connectTimeoutMs);
            return false;
        }
    }
    // Nobody answered: a stale socket file from a crashed run may remain.
    QLocalServer::removeServer(_serverName);
    _server = std::make_unique<QLocalServer>();
    // Only this user may connect: another account must not inject links.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_serverName))
        return true; // run anyway; links from later starts are then not forwarded
    connect(_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            if (guard->bytesAvailable() > maxLinkBytes) {
                guard->abort();
                return;
            }
            if (!guard->canReadLine())
                return;
            const QByteArray line = guard->readLine().trimmed();
            guard->write("ok\n");
            guard->flush();
            if (!line.isEmpty())
                _receiver.deliver(QUrl::fromEncoded(line, QUrl::StrictMode));
        });
    }
}

std::optional<QUrl> appLinkFromArguments(const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments[i], QUrl::StrictMode);
        if (isAppLink(url))
            return url;
    }
    return std::nullopt;
}

} // namespace pq
