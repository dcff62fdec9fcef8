/*
 * Supplies empty discovery options, which select discovery's own built-in interfaces and socket.
 */
#include "services/printing/printing_providers.h"

namespace pq {

PrinterDiscoveryOptions buildPrinterDiscoveryOptions(Ref &)
{
    return PrinterDiscoveryOptions{};
}

} // namespace pq
