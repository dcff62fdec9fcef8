/*
 * Picks the network links that printer discovery may use and opens the UDP socket its multicast
 * queries leave through. What Qt reports about a link is first reduced to a plain InterfaceFacts
 * value, so the filter works on data alone and needs no real network card. When the socket is
 * bound to the IPv4 any-address, the same filter runs again and the first link it accepts becomes
 * the outgoing multicast interface. If no link is accepted or the pin fails, that is logged and
 * the bound socket is returned with the system's own routing.
 */
#include "services/printing/network_interfaces.h"

#include "services/diagnostics/diagnostic_log.h"

#include <QStringList>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pq {

namespace {

// Virtual, tunnel and similar links, by name: the first words are other systems' names for
// them, the rest the names Linux gives to container, bridge and VPN links.
const char *const excludedNameWords[] = {
    "loopback", "virtual", "vethernet", "vmware", "virtualbox", "hyper-v", "wsl", "docker", "tap-windows", "tunnel",
    "teredo", "bluetooth", "npcap", "pdp_ip", "utun", "ipsec", "awdl", "llw",
    "veth", "virbr", "br-", "tun", "tap", "wg", "tailscale", "zt",
};

} // namespace

bool isSafeInterface(const InterfaceFacts &facts)
{
    if (facts.ipv4Addresses.isEmpty() || !facts.up || !facts.running || facts.loopback || facts.pointToPoint
        || !facts.canMulticast)
        return false;
    // The words match anywhere in the name, so "docker0" is refused by "docker" and "br-1a2b" by
    // "br-", while "eth0" and "wlan0" hold none of them and pass. New words must be lower case,
    // because only the name is lowered here and the comparison is case-sensitive.
    const QString name = facts.name.toLower();
    for (const char *word : excludedNameWords)
        if (name.contains(QLatin1String(word)))
            return false;
    return true;
}

InterfaceFacts interfaceFacts(const QNetworkInterface &interface)
{
    InterfaceFacts facts;
    facts.name = interface.name();
    // IPv6 entries are skipped, so a link with nothing but IPv6 addresses gets an empty list and
    // is refused by isSafeInterface.
    for (const QNetworkAddressEntry &entry : interface.addressEntries())
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            facts.ipv4Addresses.append(entry.ip());
    const QNetworkInterface::InterfaceFlags flags = interface.flags();
    facts.up = flags.testFlag(QNetworkInterface::IsUp);
    facts.running = flags.testFlag(QNetworkInterface::IsRunning);
    facts.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
    facts.pointToPoint = flags.testFlag(QNetworkInterface::IsPointToPoint);
    facts.canMulticast = flags.testFlag(QNetworkInterface::CanMulticast);
    return facts;
}

QList<QNetworkInterface> safeInterfaces()
{
    QList<QNetworkInterface> result;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces())
        if (isSafeInterface(interfaceFacts(interface)))
            result.append(interface);
    return result;
}

std::unique_ptr<QUdpSocket> pinnedMulticastSocket(DiagnosticLog &log, const QHostAddress &host, quint16 port,
                                                  bool reuseAddress, bool reusePort, int ttl)
{
    auto socket = std::make_unique<QUdpSocket>();
    QAbstractSocket::BindMode mode = QAbstractSocket::DefaultForPlatform;
    if (reuseAddress)
        mode |= QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    if (!socket->bind(host, port, mode))
        return socket; // unbound: the client reports the socket's error
    if (reusePort) {
        const int on = 1;
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    }
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, ttl);
    // Only a socket bound to the any-address is pinned; one bound to a given address is returned
    // as it is.
    if (host != QHostAddress(QHostAddress::AnyIPv4))
        return socket;

    const QList<QNetworkInterface> candidates = safeInterfaces();
    QStringList described;
    for (const QNetworkInterface &interface : candidates) {
        QStringList addresses;
        for (const QHostAddress &address : interfaceFacts(interface).ipv4Addresses)
            addresses.append(address.toString());
        described.append(QStringLiteral("%1 (%2)").arg(interface.name(), addresses.join(QLatin1Char(','))));
    }
    log.log(QStringLiteral("WiFi print discovery: candidate interfaces for the outgoing multicast pin = ")
            + described.join(QStringLiteral(", ")));
    if (candidates.isEmpty()) {
        log.log(QStringLiteral("WiFi print discovery: no safe interface found to pin — leaving OS default routing in place."));
        return socket;
    }
    // Both first() calls have an element to return: the list was just checked, and isSafeInterface
    // accepts no link without an IPv4 address.
    const QNetworkInterface &first = candidates.first();
    const QHostAddress address = interfaceFacts(first).ipv4Addresses.first();
    in_addr raw{};
    raw.s_addr = htonl(address.toIPv4Address());
    if (::setsockopt(int(socket->socketDescriptor()), IPPROTO_IP, IP_MULTICAST_IF, &raw, sizeof raw) != 0) {
        log.log(QStringLiteral("WiFi print discovery: pinning the multicast interface failed: %1")
                    .arg(QString::fromLocal8Bit(strerror(errno))));
        return socket;
    }
    log.log(QStringLiteral("WiFi print discovery: pinned outgoing multicast to %1 (%2)").arg(first.name(), address.toString()));
    return socket;
}

} // namespace pq
