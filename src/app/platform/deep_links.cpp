#include "platform/deep_links.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>

#include <sys/socket.h>
#include <sys/stat.h>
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

namespace {

// A folder (not a link) of this user that no one else may list, enter or write to.
bool isPrivateFolder(const QString &path)
{
    struct stat info {};
    return !path.isEmpty() && QDir::isAbsolutePath(path) && ::lstat(QFile::encodeName(path).constData(), &info) == 0
           && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The user of the process at the socket's other end, or none when it cannot be told.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

bool peerIsThisUser(const QLocalSocket &socket)
{
    return peerUser(socket.socketDescriptor()) == ::getuid();
}

} // namespace

std::optional<QString> SingleInstance::privateSocketFolder(const QString &runtime, const QString &fallbackParent)
{
    if (isPrivateFolder(runtime))
        return runtime;
    if (fallbackParent.isEmpty())
        return std::nullopt;
    const QString own = QDir(fallbackParent).filePath(QStringLiteral("plumquill-%1").arg(::getuid()));
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    // Someone else's folder (or a link) of that name is never used.
    if (isPrivateFolder(own))
        return own;
    return std::nullopt;
}

QString SingleInstance::defaultServerName()
{
    // A name in the shared temporary folder could be taken first by another user, who would
    // then receive this user's links while the app refused to start.
    const QString overridden = qEnvironmentVariable("PLUMQUILL_INSTANCE_NAME");
    const QString name = overridden.isEmpty() ? QStringLiteral("plumquill.socket") : overridden;
    std::optional<QString> folder = privateSocketFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    if (!folder)
        folder = privateSocketFolder({}, QDir::home().filePath(QStringLiteral(".cache")));
    // Nowhere private: a path in the home folder, which only this user can normally write to.
    return QDir(folder.value_or(QDir::homePath())).filePath(name);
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
        // A listener of another user is not the running instance: it gets nothing, and this
        // process starts.
        if (socket.waitForConnected(connectTimeoutMs) && peerIsThisUser(socket)) {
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
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
