/*
 * Runs one printer search as a group of detached coroutines that share a Run. start opens the
 * multicast DNS client and launches search, which browses both service types; each new instance a
 * browse reports gets its own resolveOne, which asks for SRV, then A, then TXT and enters the
 * result in the shared list. The list is published again after each resolved printer, and finished
 * follows once the browses are over and the resolving counter is back at zero. The destructor
 * closes the Run before stopping the client, so coroutines that wake up then no longer signal the
 * owner.
 */
#include "services/printing/printer_discovery.h"

#include "base/exceptions.h"
#include "base/join_tasks.h"
#include "base/run_detached.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/printing/network_interfaces.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace pq {

std::optional<QString> extractTxtAttribute(const QString &txt, const QString &key)
{
    // The word boundary keeps "rp" from matching inside "xrp=a". The value ends at the first
    // character outside the set, so in "rp=ipp/print" followed by a line break and "pdl=..." the
    // capture is "ipp/print" and does not run into the next string.
    const QRegularExpression pattern(QStringLiteral("\\b%1=([A-Za-z0-9_./,+\\-]+)").arg(QRegularExpression::escape(key)),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(txt);
    // An over-long value is refused whole, not cut: 200 characters pass, 201 give nothing.
    if (!match.hasMatch() || match.captured(1).size() > 200)
        return std::nullopt;
    return match.captured(1);
}

// What the search's coroutines share. They hold it by value, so it outlives the discovery
// object until the last lookup has ended (stop ends every lookup at once).
struct PrinterDiscovery::Run
{
    // Becomes null only when the QObject base is destroyed, which is after ~PrinterDiscovery has
    // run; closed covers the time before that, so both are checked before a signal.
    QPointer<PrinterDiscovery> owner;
    DiagnosticLog *log = nullptr;
    std::unique_ptr<MdnsClient> client;
    QList<std::pair<QString, DiscoveredPrinter>> byHost; // insertion order
    bool closed = false;
    bool browsing = true;
    // Resolutions that have not ended yet: raised in browse, lowered by Done in resolveOne.
    int resolving = 0;

    void publish()
    {
        if (closed || !owner)
            return;
        QList<DiscoveredPrinter> printers;
        for (const auto &entry : byHost)
            printers.append(entry.second);
        // Printers with equal names keep the order in which their addresses were first seen, so
        // the list does not jump about between two publications. A replaced entry keeps its place
        // in byHost.
        std::stable_sort(printers.begin(), printers.end(),
                         [](const DiscoveredPrinter &a, const DiscoveredPrinter &b) { return a.name < b.name; });
        emit owner->printersChanged(printers);
    }
    void addOrReplace(const DiscoveredPrinter &printer)
    {
        for (auto &entry : byHost) {
            if (entry.first != printer.host)
                continue;
            // A plain ipp entry stays when an ipps one arrives for the same address; in every
            // other case the newer entry overwrites the older in place. So ipp then ipps and ipps
            // then ipp both end as ipp, whichever lookup is quicker.
            if (!entry.second.tls && printer.tls)
                return;
            entry.second = printer;
            return;
        }
        byHost.append({printer.host, printer});
    }
    void fail(const ErrorInfo &error)
    {
        if (!closed && owner)
            emit owner->failed(error);
    }
    void finishIfIdle()
    {
        // browsing stays true until both browses have ended, so a moment with no resolution under
        // way does not end the search early. After that no new resolution can start, and the
        // counter reaches zero once.
        if (!browsing && resolving == 0 && !closed && owner)
            emit owner->finished();
    }
};

PrinterDiscovery::PrinterDiscovery(Clock &clock, DiagnosticLog &log, PrinterDiscoveryOptions options)
    : _clock(clock), _log(log), _options(std::move(options))
{
}

PrinterDiscovery::~PrinterDiscovery()
{
    if (!_run)
        return;
    // Must come before stop: the lookups that stop ends resume their coroutines, and those test
    // closed before they change the list or emit.
    _run->closed = true;
    _log.log(QStringLiteral("WiFi print discovery: stopped (found %1)").arg(_run->byHost.size()));
    if (_run->client)
        _run->client->stop();
}

void PrinterDiscovery::start()
{
    if (_run)
        return;
    _log.log(QStringLiteral("WiFi print discovery: starting"));
    _run = std::make_shared<Run>();
    _run->owner = this;
    _run->log = &_log;
    DiagnosticLog *log = &_log;
    MulticastSocketFactory factory = _options.socketFactory;
    if (!factory)
        factory = [log](QHostAddress host, quint16 port, bool reuseAddress, bool reusePort, int ttl) {
            return pinnedMulticastSocket(*log, host, port, reuseAddress, reusePort, ttl);
        };
    _run->client = std::make_unique<MdnsClient>(std::move(factory), _clock, _options.endpoint);
    try {
        _run->client->start(_options.interfaces ? _options.interfaces : InterfaceSelector(safeInterfaces));
    } catch (...) {
        // A failed start reports failed and never finished. _run stays set, so calling start again
        // does nothing.
        _log.log(QStringLiteral("WiFi print discovery: mdns.start() failed: %1").arg(errorSummary(std::current_exception())));
        _run->fail(ErrorInfo::current());
        return;
    }
    std::shared_ptr<Run> run = _run;
    runDetached(search(run));
}

QCoro::Task<> PrinterDiscovery::search(std::shared_ptr<Run> run)
{
    try {
        // Both service types are browsed at the same time (tasks start at once).
        QCoro::Task<> ipp = browse(run, QStringLiteral("_ipp._tcp.local"), false);
        QCoro::Task<> ipps = browse(run, QStringLiteral("_ipps._tcp.local"), true);
        // Both browses are already running, so awaiting them in turn takes as long as the longer
        // one: with browseTime at 20 s each, about 20 s and not 40.
        co_await std::move(ipp);
        co_await std::move(ipps);
    } catch (...) {
        run->log->log(QStringLiteral("WiFi print discovery: unhandled error: %1").arg(errorSummary(std::current_exception())));
        run->fail(ErrorInfo::current());
    }
    run->browsing = false;
    run->finishIfIdle();
}

QCoro::Task<> PrinterDiscovery::browse(std::shared_ptr<Run> run, QString serviceType, bool tls)
{
    // onRecord refers to this list in the coroutine's frame, so it may be called only while the
    // lookup below is being awaited.
    QStringList started;
    try {
        // A named function: g++ 12 destroys a converted temporary coroutine argument twice.
        std::function<void(const MdnsRecord &)> onRecord = [run, tls, &started](const MdnsRecord &record) {
            // The same instance answers every time it is asked: resolve it once per browse.
            if (run->closed || started.contains(record.target, Qt::CaseInsensitive))
                return;
            // Noted before the resolution starts, so a repeated answer is dropped while the first
            // is still being resolved. An instance whose resolution failed is not tried again in
            // this browse either.
            started.append(record.target);
            QString instance = record.target;
            // Raised before the coroutine starts, since it may end inside runDetached and Done
            // would then lower a counter that was never raised.
            ++run->resolving;
            runDetached(resolveOne(run, instance, tls));
        };
        co_await run->client->lookup(mdns::typePtr, serviceType, browseTime, onRecord);
    } catch (...) {
        // A failed browse ends silently; the other service type goes on.
    }
}

QCoro::Task<> PrinterDiscovery::resolveOne(std::shared_ptr<Run> run, QString instance, bool tls)
{
    // However this resolution ends, the search may be over with it.
    struct Done
    {
        // A plain pointer is enough: the run parameter lives in the same coroutine frame and is
        // destroyed after this local.
        Run *run;
        ~Done()
        {
            --run->resolving;
            run->finishIfIdle();
        }
    } done{run.get()};
    try {
        const std::optional<MdnsRecord> service = co_await run->client->lookupFirst(mdns::typeSrv, instance, srvTime);
        // Without an SRV or an A record there is nothing to connect to, so the instance is
        // dropped. closed is tested after each wait because the discovery object may have been
        // destroyed meanwhile.
        if (!service || run->closed)
            co_return;
        const std::optional<MdnsRecord> address = co_await run->client->lookupFirst(mdns::typeA, service->target, addressTime);
        if (!address || run->closed)
            co_return;
        const std::optional<MdnsRecord> txtRecord = co_await run->client->lookupFirst(mdns::typeTxt, instance, txtTime);
        if (run->closed)
            co_return;
        std::optional<QString> txt;
        // A missing TXT record is no failure: the printer is still listed, with the path
        // /ipp/print and PDF support assumed.
        if (txtRecord) {
            txt = txtRecord->text();
            run->log->log(QStringLiteral("WiFi print discovery: TXT for %1 = %2").arg(instance, *txt));
        }
        DiscoveredPrinter printer;
        // The instance label, whole: it may hold dots of its own.
        printer.name = dnsLabels(instance).value(0);
        printer.host = address->address.toString();
        printer.port = service->port;
        printer.tls = tls;
        printer.resourcePath = QStringLiteral("/ipp/print");
        printer.supportsPdf = true;
        if (txt) {
            const std::optional<QString> rp = extractTxtAttribute(*txt, QStringLiteral("rp"));
            if (rp && !rp->isEmpty()) {
                QString path = rp->trimmed();
                // "ipp/print", "/ipp/print" and "//ipp/print/" all end as "/ipp/print"; a value of
                // slashes alone ends as "/".
                while (path.startsWith(QLatin1Char('/')))
                    path.remove(0, 1);
                while (path.endsWith(QLatin1Char('/')))
                    path.chop(1);
                printer.resourcePath = QLatin1Char('/') + path;
            }
            // Only a pdl list that was read and lacks application/pdf, such as
            // "image/urf,image/pwg-raster", turns PDF support off. If the attribute is absent or
            // too long, the assumed true stands.
            if (const std::optional<QString> pdl = extractTxtAttribute(*txt, QStringLiteral("pdl")))
                printer.supportsPdf = pdl->toLower().contains(QLatin1String("application/pdf"));
        }
        run->log->log(QStringLiteral("WiFi print discovery: found %1 at %2").arg(printer.name, printer.printerUri()));
        run->addOrReplace(printer);
        run->publish();
    } catch (...) {
        run->log->log(QStringLiteral("WiFi print discovery: resolving %1 failed: %2")
                          .arg(instance, errorMessage(std::current_exception())));
    }
}

} // namespace pq
