#pragma once
// The cashbook's providers: the year tabs of receipts and the invoice tracking.
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/cashbook/invoice_tracking_service.h"
#include "services/cashbook/receipts_repository.h"
#include "services/google/google_providers.h"
#include "services/reference_lists/reference_lists_providers.h"

namespace pq {

// The year tabs of the cashbook; the column order of categories comes from the category service.
std::shared_ptr<ReceiptsRepository> buildReceiptsRepository(Ref &ref);
inline const Provider<std::shared_ptr<ReceiptsRepository>> receiptsRepositoryProvider{
    "receiptsRepositoryProvider",
    {&appEnvironmentProvider, &sheetsServiceProvider, &categoryServiceProvider, &driveServiceProvider},
    buildReceiptsRepository};

std::shared_ptr<InvoiceTrackingService> buildInvoiceTrackingService(Ref &ref);
inline const Provider<std::shared_ptr<InvoiceTrackingService>> invoiceTrackingServiceProvider{
    "invoiceTrackingServiceProvider", {&appEnvironmentProvider, &sheetsServiceProvider}, buildInvoiceTrackingService};

} // namespace pq
