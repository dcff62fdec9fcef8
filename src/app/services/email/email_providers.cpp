#include "services/email/email_providers.h"

namespace pq {

std::shared_ptr<InboundReceiptService> buildInboundReceiptService(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    return std::make_shared<InboundReceiptService>(ref.watch(backendFunctionCallerProvider),
                                                   env->config.inboundMailDomain);
}

} // namespace pq
