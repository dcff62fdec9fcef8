#pragma once
// What the manifest request and the archive download share: a GET that never leaves https on
// the allowed hosts (redirects included) and trusts the injected certificates when given.
#include "services/app_update/app_update_manifest.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <optional>

class QNetworkAccessManager;

namespace pq {

// Sends the GET. A redirect to an address the settings do not allow aborts the reply.
QNetworkReply *getUpdateResource(QNetworkAccessManager &network, const QUrl &url, const AppUpdateSettings &settings,
                                 const std::optional<QSslConfiguration> &tls);

// The reply's error in Qt's words, which can quote the address whole (query and all): every
// address it names, the one asked and the one reached after redirects, is cut to its path.
QString replyErrorText(const QNetworkReply &reply, const QUrl &asked);

} // namespace pq
