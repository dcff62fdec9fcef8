#include "fake_cloud.h"

namespace pq::fake {

FakeCloud::FakeCloud(QObject *parent) : QObject(parent)
{
    _server.setHandler([this](const FakeRequest &request) { return dispatch(request); });
}

FakeCloud::~FakeCloud() = default;

quint16 FakeCloud::start(quint16 port)
{
    return _server.listen(port);
}

void FakeCloud::addService(std::shared_ptr<FakeService> service)
{
    _services.push_back(std::move(service));
}

FakeResponse FakeCloud::dispatch(const FakeRequest &request)
{
    for (const auto &service : _services)
        if (auto response = service->handle(request))
            return *response;
    return FakeResponse::googleError(404, QStringLiteral("No fake serves %1 %2")
                                              .arg(QString::fromLatin1(request.method), request.path));
}

AppConfig FakeCloud::config() const
{
    const QString base = _server.baseUrl();
    AppConfig c = AppConfig::fromBuildSettings();
    c.errorReportingDsn = QStringLiteral("http://fakepublickey@127.0.0.1:%1/1").arg(_server.port());
    c.googleOAuthClientId = QStringLiteral("fake-client.apps.googleusercontent.com");
    c.googleOAuthClientSecret = QStringLiteral("fake-client-secret");
    c.googlePickerApiKey = QStringLiteral("fake-picker-key");
    c.googleOAuthIssuer = QUrl(base);
    c.googleApiBase = QUrl(base);
    c.sheetsApiBase = QUrl(base);
    c.backend.apiKey = QStringLiteral("fake-api-key");
    c.backend.projectId = QStringLiteral("fake-project");
    c.backend.appId = QStringLiteral("1:fake:app");
    c.identityToolkitBase = QUrl(base);
    c.secureTokenBase = QUrl(base);
    c.firestoreBase = QUrl(base);
    c.functionsBase = QUrl(base + QStringLiteral("/functions"));
    c.pagesBase = QUrl(base + QStringLiteral("/pages"));
    c.updateManifestUrl = QUrl(base + QStringLiteral("/update/manifest.json"));
    return c;
}

} // namespace pq::fake
