#pragma once
// A multicast DNS responder for tests. On loopback it answers each question by unicast to the
// asker (as for a "legacy" query from a port other than 5353), so discovery can be tested on
// the host without any multicast. Inside a test's own network namespace it listens on the mDNS
// group and port on one interface and answers to the group.
#include "services/printing/mdns_message.h"
#include "services/printing/printer_discovery.h"

#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QUdpSocket>

#include <memory>

namespace pq::fake {

struct AdvertisedPrinter
{
    QString instance;                                  // "Office Laser._ipp._tcp.local"
    QString serviceType = QStringLiteral("_ipp._tcp.local");
    QString host;                                      // "office-laser.local"
    QHostAddress address;
    quint16 port = 631;
    QList<QByteArray> txt;                             // empty: no TXT record at all
    bool answersAddress = true;
};

class MdnsResponder : public QObject
{
    Q_OBJECT
public:
    // Answers unicast on 127.0.0.1 (port() to aim the client at).
    static std::unique_ptr<MdnsResponder> onLoopback();
    // Answers on 224.0.0.251:5353 joined on the given interface; nothing when that fails.
    static std::unique_ptr<MdnsResponder> onMulticast(const QNetworkInterface &interface);

    void advertise(const AdvertisedPrinter &printer) { _printers.append(printer); }
    quint16 port() const { return _socket.localPort(); }
    // A loopback responder's address as the discovery's endpoint, with no interfaces to join.
    PrinterDiscoveryOptions loopbackDiscoveryOptions() const;
    // The interface index each question arrived on (0 when unknown).
    const QList<int> &questionInterfaces() const { return _questionInterfaces; }
    int questionsSeen() const { return int(_questionInterfaces.size()); }

private:
    MdnsResponder() = default;
    void read();
    QList<MdnsRecord> answersTo(const MdnsQuestion &question) const;

    QUdpSocket _socket;
    bool _multicast = false;
    QList<AdvertisedPrinter> _printers;
    QList<int> _questionInterfaces;
};

} // namespace pq::fake
