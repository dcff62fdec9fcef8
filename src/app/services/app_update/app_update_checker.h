#pragma once
// Asks the manifest address which build is the newest and answers the offer, if any.
#include "base/clock.h"
#include "services/app_update/app_update_manifest.h"

#include <QCoro/QCoroTask>
#include <QSslConfiguration>

#include <optional>

class QNetworkAccessManager;

namespace pq {

class DiagnosticLog;

class AppUpdateChecker
{
public:
    // The whole request, from connecting to the last byte.
    static constexpr milliseconds manifestTimeLimit{8000};
    // A manifest is a few hundred bytes; anything far larger is not one.
    static constexpr qint64 maxManifestBytes = 64 * 1024;

    // tls: the certificates to trust instead of the system's (tests); none keeps the default.
    AppUpdateChecker(QNetworkAccessManager &network, Clock &clock, DiagnosticLog &log, AppUpdateSettings settings,
                     std::optional<QSslConfiguration> tls = std::nullopt);
    // A checker that never offers anything (an environment without a network).
    AppUpdateChecker(Clock &clock, DiagnosticLog &log);

    const AppUpdateSettings &settings() const { return _settings; }
    const std::optional<QSslConfiguration> &tls() const { return _tls; }

    // The offer, or none: no check is possible, the request failed, timed out or was
    // redirected off the allowed hosts, or the manifest offers nothing. Never throws; only a
    // value of the wrong type in the manifest writes a log line.
    QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdate();

private:
    QNetworkAccessManager *_network;
    Clock &_clock;
    DiagnosticLog &_log;
    AppUpdateSettings _settings;
    std::optional<QSslConfiguration> _tls;
};

} // namespace pq
