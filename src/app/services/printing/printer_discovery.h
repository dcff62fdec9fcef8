#pragma once
// Finds IPP printers on the local network: browses _ipp._tcp and _ipps._tcp over multicast
// DNS, resolves each instance to an IPv4 address, port, resource path and PDF capability,
// keeps one printer per address (a plain ipp entry wins over an ipps one) and publishes the
// whole sorted list after every resolution, and says when the search is over (every browse and
// resolution ended). Deleting the object stops the search.
#include "base/clock.h"
#include "base/error_info.h"
#include "services/printing/discovered_printer.h"
#include "services/printing/mdns_client.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;

// The value after "key=" in a TXT record's text (case-insensitive key at a word boundary; the
// value is letters, digits and _ . / , + -); nothing when absent or over 200 characters.
std::optional<QString> extractTxtAttribute(const QString &txt, const QString &key);

struct PrinterDiscoveryOptions
{
    MdnsEndpoint endpoint;
    InterfaceSelector interfaces; // empty: the machine's safe interfaces
    MulticastSocketFactory socketFactory; // empty: the pinned multicast socket
};

class PrinterDiscovery : public QObject
{
    Q_OBJECT
public:
    static constexpr milliseconds browseTime{20000};
    static constexpr milliseconds srvTime{5000};
    static constexpr milliseconds addressTime{5000};
    static constexpr milliseconds txtTime{3000};

    PrinterDiscovery(Clock &clock, DiagnosticLog &log, PrinterDiscoveryOptions options = {});
    ~PrinterDiscovery() override;

    // Starts the search (once).
    void start();

signals:
    void printersChanged(const QList<pq::DiscoveredPrinter> &printers);
    // The search could not start or broke off.
    void failed(const pq::ErrorInfo &error);
    // Every lookup has ended; the last published list (if any) is what was found.
    void finished();

private:
    struct Run;
    static QCoro::Task<> search(std::shared_ptr<Run> run);
    static QCoro::Task<> browse(std::shared_ptr<Run> run, QString serviceType, bool tls);
    static QCoro::Task<> resolveOne(std::shared_ptr<Run> run, QString instance, bool tls);

    Clock &_clock;
    DiagnosticLog &_log;
    PrinterDiscoveryOptions _options;
    std::shared_ptr<Run> _run;
};

} // namespace pq
