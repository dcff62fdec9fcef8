/*
 * Publishes the service that clears spreadsheets as a provider, with the function that builds it.
 * The providers listed in braces are the same four that the build function watches, so the two are
 * kept in step.
 */
#pragma once
// The housekeeping providers: clearing whole financial years.
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/google/google_providers.h"
#include "services/housekeeping/clear_spreadsheet_service.h"

namespace pq {

std::shared_ptr<ClearSpreadsheetService> buildClearSpreadsheetService(Ref &ref);
inline const Provider<std::shared_ptr<ClearSpreadsheetService>> clearSpreadsheetServiceProvider{
    "clearSpreadsheetServiceProvider",
    {&appEnvironmentProvider, &driveServiceProvider, &sheetsServiceProvider, &invoiceTrackingServiceProvider},
    buildClearSpreadsheetService};

} // namespace pq
