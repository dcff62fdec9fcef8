#pragma once
// Which network interfaces printer discovery may use: real, working links that can multicast,
// never loopback, tunnels, virtual bridges or container links (a query sent there finds no
// printer, and a printer's answer from there is not one the user can reach).
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>

#include <memory>

class QUdpSocket;

namespace pq {

class DiagnosticLog;

struct InterfaceFacts
{
    QString name;
    QList<QHostAddress> ipv4Addresses;
    bool up = true;
    bool running = true;
    bool loopback = false;
    bool pointToPoint = false;
    bool canMulticast = true;
};

// True when the interface has an IPv4 address, is up, running and able to multicast, is not
// loopback or point-to-point, and its lower-cased name holds none of the virtual-link words.
bool isSafeInterface(const InterfaceFacts &facts);
InterfaceFacts interfaceFacts(const QNetworkInterface &interface);

// The machine's safe IPv4 interfaces, in the system's order.
QList<QNetworkInterface> safeInterfaces();

// Binds a datagram socket as the multicast DNS client asks; bound to the IPv4 any-address, its
// outgoing multicast is pinned to the first address of the first safe interface.
std::unique_ptr<QUdpSocket> pinnedMulticastSocket(DiagnosticLog &log, const QHostAddress &host, quint16 port,
                                                  bool reuseAddress, bool reusePort, int ttl);

} // namespace pq
