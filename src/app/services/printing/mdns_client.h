#pragma once
// A small multicast DNS client on one UDP socket: asks questions, gathers the records of every
// answer it hears (answers and additional records alike) and hands each lookup the records
// that match it until its time-out. No daemon is involved.
#include "base/clock.h"
#include "services/printing/mdns_message.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QObject>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace pq {

// Binds a datagram socket as the client asks (host, port, reuse-address, reuse-port, TTL).
using MulticastSocketFactory =
    std::function<std::unique_ptr<QUdpSocket>(QHostAddress host, quint16 port, bool reuseAddress, bool reusePort, int ttl)>;
// The interfaces to listen on (and to join the multicast group on).
using InterfaceSelector = std::function<QList<QNetworkInterface>()>;

// Where questions go and where the client listens: mDNS's group and port, or (in tests on the
// host) a unicast responder on loopback.
struct MdnsEndpoint
{
    QHostAddress group{QStringLiteral("224.0.0.251")};
    quint16 port = 5353;
    QHostAddress bindHost = QHostAddress(QHostAddress::AnyIPv4);
    quint16 bindPort = 5353;
};

class MdnsClient : public QObject
{
    Q_OBJECT
public:
    MdnsClient(MulticastSocketFactory socketFactory, Clock &clock, MdnsEndpoint endpoint = {});
    ~MdnsClient() override;

    // Binds and joins the group on the selected interfaces; throws StateError when no
    // interface is usable or the socket cannot be bound.
    void start(const InterfaceSelector &interfaces);
    // Closes the socket; every lookup still waiting ends at once.
    void stop();
    bool isStopped() const { return _stopped; }

    // Asks once and hands over every matching record (first the ones already heard) until
    // the time-out.
    QCoro::Task<> lookup(quint16 type, QString name, milliseconds timeout, std::function<void(const MdnsRecord &)> onRecord);
    // The first matching record, or nothing at the time-out.
    QCoro::Task<std::optional<MdnsRecord>> lookupFirst(quint16 type, QString name, milliseconds timeout);

private:
    struct Pending;
    class Wait;
    void readDatagrams();
    void deliver(const MdnsRecord &record);
    void ask(quint16 type, const QString &name);

    MulticastSocketFactory _socketFactory;
    Clock &_clock;
    MdnsEndpoint _endpoint;
    std::unique_ptr<QUdpSocket> _socket;
    QList<MdnsRecord> _heard;
    QList<std::shared_ptr<Pending>> _pending;
    bool _stopped = false;
};

} // namespace pq
