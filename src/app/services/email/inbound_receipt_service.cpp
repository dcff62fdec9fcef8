#include "services/email/inbound_receipt_service.h"

#include "base/exceptions.h"
#include "services/backend/callable_functions_client.h"

namespace pq {

bool isWellFormedAddressToken(const QString &token)
{
    if (token.isEmpty() || token.size() > 64)
        return false;
    for (const QChar c : token) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                             || c == QLatin1Char('-');
        if (!allowed)
            return false;
    }
    return true;
}

InboundReceiptService::InboundReceiptService(std::shared_ptr<BackendFunctionCaller> functions, QString inboundMailDomain)
    : _functions(std::move(functions)), _domain(std::move(inboundMailDomain))
{
}

QCoro::Task<InboundReceiptAddress> InboundReceiptService::getOrCreateAddress()
{
    QString name = getAddressFunction;
    nlohmann::json noData;
    milliseconds limit = CallableFunctionsClient::defaultTimeout;
    const nlohmann::json reply = co_await _functions->callFunction(std::move(name), std::move(noData), limit);
    // The token is shown and copied as an address: anything but the issued form is refused.
    QString token;
    if (reply.is_object()) {
        const auto it = reply.find("token");
        if (it != reply.end() && it->is_string())
            token = QString::fromStdString(it->get<std::string>());
    }
    if (!isWellFormedAddressToken(token))
        throw StateError(QStringLiteral("The server did not send a forwarding address."));
    co_return InboundReceiptAddress{token, _domain};
}

} // namespace pq
