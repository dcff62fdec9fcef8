#pragma once
// A stand-in for the system browser: loads the address and follows redirects (the
// authorization server's answer to the loopback listener), as a real browser does.
#include "platform/oauth_loopback_flow.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace pq::test {

class FollowingBrowser final : public BrowserLauncher
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        if (!follow)
            return openResult;
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            finalUrl = reply->url();
            finalBody = reply->readAll();
            reply->deleteLater();
        });
        return openResult;
    }

    QNetworkAccessManager network;
    QList<QUrl> opened;
    bool follow = true;      // false: the user never finishes (an abandoned tab)
    bool openResult = true;  // false: no browser could be started
    QUrl finalUrl;
    QByteArray finalBody;
};

} // namespace pq::test
