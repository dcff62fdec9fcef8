#pragma once
// The user's personal forwarding address for receipts sent by e-mail: the backend issues the
// address token through a callable function; the inbound mail domain is a deployment setting.
#include "services/ocr/backend_function_caller.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace pq {

struct InboundReceiptAddress
{
    QString token; // the local part: lower-case letters, digits and hyphens
    QString domain;

    QString email() const { return token + QLatin1Char('@') + domain; }
    bool operator==(const InboundReceiptAddress &) const = default;
};

class InboundReceiptService
{
public:
    static inline const QString getAddressFunction = QStringLiteral("getInboundReceiptAddress");

    InboundReceiptService(std::shared_ptr<BackendFunctionCaller> functions, QString inboundMailDomain);

    // The user's address; the backend issues one when the user has none. The call's failures
    // reach the caller unchanged; a reply without a well-formed token is a StateError.
    QCoro::Task<InboundReceiptAddress> getOrCreateAddress();

private:
    std::shared_ptr<BackendFunctionCaller> _functions;
    QString _domain;
};

// A token as the backend issues it: non-empty, lower-case letters, digits and hyphens only.
bool isWellFormedAddressToken(const QString &token);

} // namespace pq
