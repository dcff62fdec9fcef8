/*
 * Plays the printers' side of mDNS: it reads questions from a UDP socket and answers them from a
 * list of advertised printers. One factory binds to loopback, for tests that stay off the network,
 * and the other joins the real multicast group on one interface. Both feed the same read(), which
 * decodes a datagram, collects the records for its questions and sends them back in one packet.
 */
#include "fakes/mdns_responder.h"

#include <QNetworkDatagram>

namespace pq::fake {

namespace {
const QHostAddress mdnsGroup(QStringLiteral("224.0.0.251"));
}

std::unique_ptr<MdnsResponder> MdnsResponder::onLoopback()
{
    std::unique_ptr<MdnsResponder> responder(new MdnsResponder);
    // Port 0 takes any free port, so the discovery has to learn it through
    // loopbackDiscoveryOptions().
    if (!responder->_socket.bind(QHostAddress::LocalHost, 0))
        return nullptr;
    connect(&responder->_socket, &QUdpSocket::readyRead, responder.get(), &MdnsResponder::read);
    return responder;
}

PrinterDiscoveryOptions MdnsResponder::loopbackDiscoveryOptions() const
{
    PrinterDiscoveryOptions options;
    // The group is a plain loopback address here, paired with this responder's own port, and the
    // interface list is empty, so the options name no real network.
    options.endpoint.group = QHostAddress::LocalHost;
    options.endpoint.port = port();
    options.endpoint.bindHost = QHostAddress::LocalHost;
    options.endpoint.bindPort = 0;
    options.interfaces = [] { return QList<QNetworkInterface>(); };
    return options;
}

std::unique_ptr<MdnsResponder> MdnsResponder::onMulticast(const QNetworkInterface &interface)
{
    std::unique_ptr<MdnsResponder> responder(new MdnsResponder);
    responder->_multicast = true;
    // Port 5353 is often held by the system's own mDNS service, so it is bound as shared. The
    // socket must be bound, and to IPv4 only, before it can join an IPv4 group.
    if (!responder->_socket.bind(QHostAddress(QHostAddress::AnyIPv4), 5353,
                                 QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
        || !responder->_socket.joinMulticastGroup(mdnsGroup, interface))
        return nullptr;
    responder->_socket.setMulticastInterface(interface);
    connect(&responder->_socket, &QUdpSocket::readyRead, responder.get(), &MdnsResponder::read);
    return responder;
}

// Gives one record for each printer that fits, so two printers of the same service type both
// answer a PTR question. Names are compared without regard to case, as in DNS. A printer without
// TXT data, or with answersAddress off, stays silent on that question.
QList<MdnsRecord> MdnsResponder::answersTo(const MdnsQuestion &question) const
{
    QList<MdnsRecord> answers;
    for (const AdvertisedPrinter &printer : _printers) {
        MdnsRecord record;
        record.type = question.type;
        record.name = question.name;
        if (question.type == mdns::typePtr && question.name.compare(printer.serviceType, Qt::CaseInsensitive) == 0) {
            record.target = printer.instance;
        } else if (question.type == mdns::typeSrv && question.name.compare(printer.instance, Qt::CaseInsensitive) == 0) {
            record.port = printer.port;
            record.target = printer.host;
        } else if (question.type == mdns::typeA && printer.answersAddress
                   && question.name.compare(printer.host, Qt::CaseInsensitive) == 0) {
            record.address = printer.address;
        } else if (question.type == mdns::typeTxt && !printer.txt.isEmpty()
                   && question.name.compare(printer.instance, Qt::CaseInsensitive) == 0) {
            record.texts = printer.txt;
        } else {
            continue;
        }
        answers.append(record);
    }
    return answers;
}

void MdnsResponder::read()
{
    while (_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _socket.receiveDatagram();
        const std::optional<MdnsMessage> message = decodeMdnsMessage(datagram.data());
        // Answers sent to the group can come back to this socket, so responses are passed over
        // along with packets that do not decode.
        if (!message || message->isResponse())
            continue;
        // Noted before the answers are looked up, so questions that nobody here answers are
        // included.
        _questionInterfaces.append(int(datagram.interfaceIndex()));
        QList<MdnsRecord> answers;
        for (const MdnsQuestion &question : message->questions)
            answers += answersTo(question);
        if (answers.isEmpty())
            continue;
        const QByteArray packet = encodeMdnsResponse(answers);
        // A question sent from port 5353 comes from a full mDNS participant and is answered to the
        // group. Another port means a simple one-off query, whose sender expects the answer at its
        // own address and port.
        if (_multicast && datagram.senderPort() == 5353)
            _socket.writeDatagram(packet, mdnsGroup, 5353);
        else
            _socket.writeDatagram(packet, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

} // namespace pq::fake
