/*
 * Fetches the update manifest under a time and a size limit and returns the offer read from it.
 * Both limits work by aborting the reply, so success, timeout and oversize all resume the
 * coroutine through the same finished signal and are told apart by the reply's error.
 */
#include "services/app_update/app_update_checker.h"

#include "services/app_update/update_http.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QPointer>

namespace pq {

AppUpdateChecker::AppUpdateChecker(QNetworkAccessManager &network, Clock &clock, DiagnosticLog &log,
                                   AppUpdateSettings settings, std::optional<QSslConfiguration> tls)
    : _network(&network), _clock(clock), _log(log), _settings(std::move(settings)), _tls(std::move(tls))
{
}

AppUpdateChecker::AppUpdateChecker(Clock &clock, DiagnosticLog &log) : _network(nullptr), _clock(clock), _log(log)
{
}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdateChecker::checkForUpdate()
{
    // The constructor without a network leaves the pointer null, so its checker always ends here.
    if (!_network || !_settings.updatesPossible())
        co_return std::nullopt;

    QNetworkReply *reply = getUpdateResource(*_network, _settings.manifestUrl, _settings, _tls);
    // deleteLater, because the coroutine can resume inside the reply's own finished signal, where
    // deleting it directly would be unsound.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    QPointer<QNetworkReply> guard(reply);
    // Over the limit the reply is aborted, which finishes it.
    ScheduledCallHandle limit = _clock.schedule(manifestTimeLimit, [guard] {
        if (guard)
            guard->abort();
    });
    // The total is -1 when the server gives no length, so the received count is checked as well.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxManifestBytes || total > maxManifestBytes)
            reply->abort();
    });
    // A reply that has already finished will not emit the signal again, and awaiting it would
    // never end.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    limit->cancel();

    // Failures of the request itself are silent: the offer simply is not made.
    if (reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    const AppUpdateManifestReading reading = readAppUpdateManifest(reply->readAll(), _settings);
    if (!reading.problem.isEmpty())
        _log.log(reading.problem);
    // A logged problem does not by itself withhold the offer; the reading decides that.
    co_return reading.offer;
}

} // namespace pq
