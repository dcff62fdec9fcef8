/*
 * Relays connections from loopback to a target port, letting client bytes through only against a
 * byte budget that all links share. Each clock tick raises the budget, schedules the next tick and
 * calls pump(), which forwards what the budget covers and counts it. Socket signals call pump()
 * too, so bytes already granted need not wait for a tick. Answers from the target skip the budget.
 */
#include "slow_uplink_proxy.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <sys/socket.h>

#include <algorithm>

namespace pq::fake {

namespace {
// Small buffers on the relay's side keep the client's bytes waiting in the client, not here.
constexpr qint64 clientReadBuffer = 4096;
} // namespace

struct SlowUplinkProxy::Link
{
    std::unique_ptr<QTcpSocket> client;
    std::unique_ptr<QTcpSocket> target;
};

SlowUplinkProxy::SlowUplinkProxy(quint16 targetPort, Clock &clock, qint64 bytesPerTick, milliseconds interval)
    : _targetPort(targetPort), _clock(clock), _bytesPerTick(bytesPerTick), _tick(interval)
{
    connect(&_server, &QTcpServer::newConnection, this, &SlowUplinkProxy::onNewConnection);
    _timer = _clock.schedule(_tick, [this] { tick(); });
}

SlowUplinkProxy::~SlowUplinkProxy()
{
    if (_timer)
        _timer->cancel();
    // Cutting the signals first keeps the lambdas and pump() from running while the sockets are
    // being destroyed.
    for (auto &link : _links) {
        link->client->disconnect();
        link->target->disconnect();
    }
}

quint16 SlowUplinkProxy::listen()
{
    // Port 0 lets the system pick a free port; a return of 0 means listening failed.
    if (!_server.listen(QHostAddress::LocalHost, 0))
        return 0;
    // Set on the listening socket so accepted connections start with it (the window the client
    // may fill is agreed at connection time).
    const int size = int(clientReadBuffer);
    ::setsockopt(int(_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return _server.serverPort();
}

QString SlowUplinkProxy::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
}

void SlowUplinkProxy::tick()
{
    _granted += _bytesPerTick;
    _timer = _clock.schedule(_tick, [this] { tick(); });
    pump();
}

void SlowUplinkProxy::onNewConnection()
{
    while (QTcpSocket *accepted = _server.nextPendingConnection()) {
        auto link = std::make_unique<Link>();
        link->client.reset(accepted);
        // The server is the accepted socket's parent, so without this both it and the link would
        // own the socket.
        accepted->setParent(nullptr);
        accepted->setReadBufferSize(clientReadBuffer);
        link->target = std::make_unique<QTcpSocket>();
        QTcpSocket *client = link->client.get();
        QTcpSocket *target = link->target.get();
        connect(client, &QTcpSocket::readyRead, this, &SlowUplinkProxy::pump);
        connect(target, &QTcpSocket::connected, this, &SlowUplinkProxy::pump);
        connect(target, &QTcpSocket::readyRead, this, [client, target] { client->write(target->readAll()); });
        connect(client, &QTcpSocket::disconnected, target, [target] { target->disconnectFromHost(); });
        connect(target, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        target->connectToHost(QHostAddress::LocalHost, _targetPort);
        _links.push_back(std::move(link));
    }
}

void SlowUplinkProxy::pump()
{
    for (auto &link : _links) {
        if (link->target->state() != QAbstractSocket::ConnectedState)
            continue;
        // Unused budget carries over, and earlier links draw on it first. With 300 granted, 250
        // relayed and 80 waiting, 50 go out and 30 wait for a later tick.
        const qint64 allowed = std::min(_granted - _relayed, link->client->bytesAvailable());
        if (allowed <= 0)
            continue;
        const QByteArray bytes = link->client->read(allowed);
        link->target->write(bytes);
        _relayed += bytes.size();
    }
}

} // namespace pq::fake
