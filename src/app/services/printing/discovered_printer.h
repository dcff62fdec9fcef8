#pragma once
#include <QString>

namespace pq {

// A printer found on the network (or typed by the user).
struct DiscoveredPrinter
{
    QString name;
    QString host; // dotted IPv4, or what the user typed
    int port = 631;
    QString resourcePath = QStringLiteral("/ipp/print");
    bool tls = false;        // found as _ipps._tcp
    bool supportsPdf = true; // false only when its TXT lists formats without PDF

    // ipps://host:port/path when tls, else ipp://…; an IPv6 host is bracketed.
    QString printerUri() const;
    bool operator==(const DiscoveredPrinter &) const = default;
};

} // namespace pq
