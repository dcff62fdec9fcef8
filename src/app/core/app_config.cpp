/*
 * Turns the generated build constants into one AppConfig, decoding each from UTF-8 and wrapping
 * addresses as URLs. The first call to fromBuildSettings fills it, and later calls return the same
 * const object.
 */
#include "core/app_config.h"

#include "build_settings.h"

namespace pq {

namespace {
QString text(const char *value)
{
    return QString::fromUtf8(value);
}

AppConfig makeConfig()
{
    AppConfig c;
    c.versionLabel = text(build::versionLabel);
    c.buildCommit = text(build::buildCommit);
    c.errorReportingDsn = text(build::errorReportingDsn);
    c.googleOAuthClientId = text(build::googleOAuthClientId);
    c.googleOAuthClientSecret = text(build::googleOAuthClientSecret);
    c.googlePickerApiKey = text(build::googlePickerApiKey);
    c.googleOAuthIssuer = QUrl(text(build::googleOAuthIssuer));
    c.googleApiBase = QUrl(text(build::googleApiBase));
    c.sheetsApiBase = QUrl(text(build::sheetsApiBase));
    // The values go in by position, in the member order of BackendOptions; all six are strings, so
    // a swap would still compile.
    c.backend = BackendOptions{text(build::backendApiKey),        text(build::backendAppId),
                               text(build::backendMessagingSenderId), text(build::backendProjectId),
                               text(build::backendStorageBucket), text(build::backendBundleId)};
    c.identityToolkitBase = QUrl(text(build::identityToolkitBase));
    c.secureTokenBase = QUrl(text(build::secureTokenBase));
    c.firestoreBase = QUrl(text(build::firestoreBase));
    const QString functions = text(build::functionsBase);
    // The fallback reads c.backend.projectId, so c.backend must be filled first: "demo" gives a
    // host starting with "us-central1-demo".
    c.functionsBase = QUrl(functions.isEmpty()
                               ? QStringLiteral("https://us-central1-%1.cloudfunctions.net").arg(c.backend.projectId)
                               : functions);
    c.storageBase = QUrl(text(build::storageBase));
    c.pagesBase = QUrl(text(build::pagesBase));
    c.inboundMailDomain = text(build::inboundMailDomain);
    c.updateManifestUrl = QUrl(text(build::updateManifestUrl));
    c.updatePublicKey = text(build::updatePublicKey);
    c.updateDownloadPage = QUrl(text(build::updateDownloadPage));
    // Empty parts are dropped: "a;;b" gives two hosts, and an empty setting gives an empty list
    // rather than one blank host.
    c.updateAllowedHosts = text(build::updateAllowedHosts).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    c.tesseractProgram = text(build::tesseractProgram);
    c.tessdataDir = text(build::tessdataDir);
    return c;
}
} // namespace

const AppConfig &AppConfig::fromBuildSettings()
{
    // Initialised once, even if several threads make the first call together.
    static const AppConfig config = makeConfig();
    return config;
}

} // namespace pq
