#include "services/app_update/update_http.h"

#include <QNetworkAccessManager>

namespace pq {

QNetworkReply *getUpdateResource(QNetworkAccessManager &network, const QUrl &url, const AppUpdateSettings &settings,
                                 const std::optional<QSslConfiguration> &tls)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    if (tls)
        request.setSslConfiguration(*tls);
    QNetworkReply *reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, settings](const QUrl &target) {
        if (isAllowedUpdateAddress(target, settings))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    return reply;
}

} // namespace pq
