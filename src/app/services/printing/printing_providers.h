#pragma once
// The printing providers.
#include "platform/state/state.h"
#include "services/printing/printer_discovery.h"

namespace pq {

// Where discovery searches: the local network's multicast DNS; tests aim it at a responder of
// their own.
PrinterDiscoveryOptions buildPrinterDiscoveryOptions(Ref &ref);
inline const Provider<PrinterDiscoveryOptions> printerDiscoveryOptionsProvider{
    "printerDiscoveryOptionsProvider", {}, buildPrinterDiscoveryOptions};

} // namespace pq
