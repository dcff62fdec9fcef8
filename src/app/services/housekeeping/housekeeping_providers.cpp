/*
 * Assembles the spreadsheet-clearing service from the Drive, Sheets and invoice tracking services
 * and the clock and log of the app environment, all obtained by watching their providers.
 */
#include "services/housekeeping/housekeeping_providers.h"

namespace pq {

std::shared_ptr<ClearSpreadsheetService> buildClearSpreadsheetService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    return std::make_shared<ClearSpreadsheetService>(ref.watch(driveServiceProvider), ref.watch(sheetsServiceProvider),
                                                     ref.watch(invoiceTrackingServiceProvider), *env->clock,
                                                     *env->log);
}

} // namespace pq
