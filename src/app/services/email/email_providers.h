#pragma once
// The e-mail intake's providers.
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/backend/backend_providers.h"
#include "services/email/inbound_receipt_service.h"

namespace pq {

std::shared_ptr<InboundReceiptService> buildInboundReceiptService(Ref &ref);
inline const Provider<std::shared_ptr<InboundReceiptService>> inboundReceiptServiceProvider{
    "inboundReceiptServiceProvider", {&appEnvironmentProvider, &backendFunctionCallerProvider},
    buildInboundReceiptService};

} // namespace pq
