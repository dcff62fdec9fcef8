/*
 * Builds a printer's address; a colon in the host marks it as IPv6, which unbracketed would run
 * into the port.
 */
#include "services/printing/discovered_printer.h"

namespace pq {

QString DiscoveredPrinter::printerUri() const
{
    const QString hostPart = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3%4")
        .arg(tls ? QStringLiteral("ipps") : QStringLiteral("ipp"), hostPart, QString::number(port), resourcePath);
}

} // namespace pq
