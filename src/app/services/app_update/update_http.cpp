/*
 * Builds the update GET with its redirect rule, and strips full addresses from the error text of a
 * reply. Each redirect is held until the settings have been asked about its target.
 */
#include "services/app_update/update_http.h"

#include "base/endpoint_url.h"

#include <QNetworkAccessManager>

namespace pq {

QNetworkReply *getUpdateResource(QNetworkAccessManager &network, const QUrl &url, const AppUpdateSettings &settings,
                                 const std::optional<QSslConfiguration> &tls)
{
    QNetworkRequest request(url);
    // Setting this header by hand also turns off Qt's own decompression, so the bytes received are
    // the bytes sent.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    if (tls)
        request.setSslConfiguration(*tls);
    QNetworkReply *reply = network.get(request);
    // settings is copied because redirects arrive after this function has returned.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, settings](const QUrl &target) {
        if (isAllowedUpdateAddress(target, settings))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    return reply;
}

QString replyErrorText(const QNetworkReply &reply, const QUrl &asked)
{
    QString text = reply.errorString();
    for (const QUrl &address : {asked, reply.url()}) {
        // The text may quote an address encoded or decoded, so each spelling is replaced. An empty
        // one is skipped, as it would match between all characters.
        const QStringList spellings{address.toString(QUrl::FullyEncoded), address.toString(), address.toDisplayString()};
        for (const QString &spelling : spellings) {
            if (!spelling.isEmpty())
                text.replace(spelling, redactedUrl(address));
        }
    }
    return text;
}

} // namespace pq
