/*
 * Joins the emulated services to one HTTP server and offers each request to them in turn until one
 * answers; a request that none takes ends as a 404. Drive and Sheets get their token check as a
 * callback into requireGoogleScope, which looks the bearer up among the tokens of the OAuth fake.
 * The same server's base URL fills the client configuration, so start() comes before config(). The
 * state dump reads the live Drive and Sheets objects and goes past the services altogether.
 */
#include "fake_cloud.h"

#include "fake_backend.h"
#include "fake_drive.h"
#include "fake_error_reporting.h"
#include "fake_google_oauth.h"
#include "fake_sheets.h"

namespace pq::fake {

// These three receive a cloud that is still being built. The server and the clock are declared
// before them and exist already, but _drive and _sheets are still null, so a service constructor
// must not reach for those.
FakeCloud::FakeCloud(QObject *parent)
    : QObject(parent)
    , _oauth(std::make_shared<FakeGoogleOAuth>(*this))
    , _backend(std::make_shared<FakeBackend>(*this))
    , _errorReporting(std::make_shared<FakeErrorReporting>(*this))
{
    _server.setHandler([this](const FakeRequest &request) { return dispatch(request); });
    _server.setUnjournalledPrefix(QStringLiteral("/fake/"));
    // A service added later by a test comes after these, so it cannot take over a path that one of
    // them already answers.
    addService(_oauth);
    addService(_backend);
    addService(_errorReporting);
    // Drive and Sheets take an access token that holds a scope reaching their files.
    _drive = std::make_shared<FakeDrive>();
    // The callback returns nothing to let a request through, or the refusal to send. Either scope
    // is enough.
    _drive->setAuthoriser([this](const FakeRequest &request) {
        return requireGoogleScope(request, {FakeGoogleOAuth::driveFileScope, QStringLiteral("https://www.googleapis.com/auth/drive")});
    });
    // Sheets works on this same Drive object, so Drive must be created first.
    _sheets = std::make_shared<FakeSheets>(_drive);
    // The spreadsheets scope counts here but not for Drive: a live token holding only that one
    // passes this check and gets a 403 from Drive.
    _sheets->setAuthoriser([this](const FakeRequest &request) {
        return requireGoogleScope(request, {FakeGoogleOAuth::driveFileScope, QStringLiteral("https://www.googleapis.com/auth/drive"),
                                            QStringLiteral("https://www.googleapis.com/auth/spreadsheets")},
                                  ScopeRefusal::sheets);
    });
    addService(_drive);
    addService(_sheets);
}

FakeCloud::~FakeCloud() = default;

// ordered_json keeps keys in the order they are inserted, so each file reads id, name, mimeType
// and so on.
nlohmann::ordered_json FakeCloud::stateDump() const
{
    using OJson = nlohmann::ordered_json;
    const auto texts = [](const QStringList &list) {
        // Starting from an explicit array makes an empty list come out as [] and not as null; the
        // map below starts from an object for the same reason.
        OJson out = OJson::array();
        for (const QString &text : list)
            out.push_back(text.toStdString());
        return out;
    };
    const auto map = [](const std::map<QString, QString> &values) {
        OJson out = OJson::object();
        for (const auto &[key, value] : values)
            out[key.toStdString()] = value.toStdString();
        return out;
    };
    OJson files = OJson::array();
    OJson spreadsheets = OJson::array();
    for (const QString &id : _drive->allIds()) {
        const DriveFile *file = _drive->file(id);
        OJson entry;
        entry["id"] = id.toStdString();
        entry["name"] = file->name.toStdString();
        entry["mimeType"] = file->mimeType.toStdString();
        entry["parents"] = texts(file->parents);
        entry["trashed"] = _drive->isTrashed(id);
        if (!file->appProperties.empty())
            entry["appProperties"] = map(file->appProperties);
        if (!file->properties.empty())
            entry["properties"] = map(file->properties);
        // An empty file has no size member at all, not a size of 0.
        if (!file->content.isEmpty())
            entry["size"] = file->content.size();
        files.push_back(std::move(entry));
        // A spreadsheet file that Sheets holds nothing for is still listed under files, but gets
        // no entry under spreadsheets.
        if (file->mimeType != QLatin1String(FakeDrive::spreadsheetMimeType) || !_sheets->spreadsheet(id))
            continue;
        OJson tabs = OJson::array();
        for (const QString &title : _sheets->tabTitles(id)) {
            OJson rows = OJson::array();
            for (const QStringList &row : _sheets->displayedRows(id, title))
                rows.push_back(texts(row));
            // Each inner pair begins with a string, so the library builds an object from these
            // braces, not an array.
            tabs.push_back(OJson{{"title", title.toStdString()}, {"rows", std::move(rows)}});
        }
        spreadsheets.push_back(OJson{{"id", id.toStdString()}, {"title", file->name.toStdString()}, {"tabs", std::move(tabs)}});
    }
    return OJson{{"files", std::move(files)}, {"spreadsheets", std::move(spreadsheets)}};
}

quint16 FakeCloud::start(quint16 port)
{
    return _server.listen(port);
}

void FakeCloud::addService(std::shared_ptr<FakeService> service)
{
    // The vector may reallocate here, so a service must not add another from within handle(),
    // while dispatch is iterating over it.
    _services.push_back(std::move(service));
}

FakeResponse FakeCloud::dispatch(const FakeRequest &request)
{
    // Checked before the services, so none of them can shadow the state path.
    if (request.path == statePath) {
        if (request.method != "GET")
            return FakeResponse::googleError(405, QStringLiteral("The state is read-only"));
        return FakeResponse::json(200, QByteArray::fromStdString(stateDump().dump(1)));
    }
    for (const auto &service : _services)
        if (auto response = service->handle(request))
            return *response;
    // Both values go into one arg() call, which substitutes in a single pass; a path that itself
    // contains %1 stays as it is.
    return FakeResponse::googleError(404, QStringLiteral("No fake serves %1 %2")
                                              .arg(QString::fromLatin1(request.method), request.path));
}

AppConfig FakeCloud::config() const
{
    const QString base = _server.baseUrl();
    // Members not assigned below keep their values from the build settings.
    AppConfig c = AppConfig::fromBuildSettings();
    c.errorReportingDsn = _errorReporting->dsn();
    c.googleOAuthClientId = _oauth->clientId();
    c.googleOAuthClientSecret = _oauth->clientSecret();
    c.googlePickerApiKey = QStringLiteral("fake-picker-key");
    c.googleOAuthIssuer = QUrl(base);
    c.googleApiBase = QUrl(base);
    c.sheetsApiBase = QUrl(base);
    c.backend.apiKey = _backend->apiKey();
    c.backend.projectId = _backend->projectId();
    c.backend.appId = QStringLiteral("1:fake:app");
    c.backend.storageBucket = _backend->storageBucket();
    c.storageBase = QUrl(base);
    c.identityToolkitBase = QUrl(base);
    c.secureTokenBase = QUrl(base);
    c.firestoreBase = QUrl(base);
    // The path matches FakeBackend::functionsPrefix, which tells function calls from the other
    // services' requests on the same host and port.
    c.functionsBase = QUrl(base + QStringLiteral("/functions"));
    c.pagesBase = QUrl(base + QStringLiteral("/pages"));
    c.inboundMailDomain = QStringLiteral("in.example.test");
    c.updateManifestUrl = QUrl(base + QStringLiteral("/update/manifest.json"));
    return c;
}

std::optional<GoogleAccount> FakeCloud::googleAccount(const FakeRequest &request) const
{
    // This lookup ignores _acceptAnyGoogleToken: an unknown bearer let through by that setting
    // still has no account.
    const auto info = _oauth->accessToken(bearerToken(request));
    if (!info)
        return std::nullopt;
    return info->account;
}

namespace {

FakeResponse insufficientScopes(FakeCloud::ScopeRefusal form)
{
    const std::string message = "Request had insufficient authentication scopes.";
    nlohmann::ordered_json body;
    body["error"]["code"] = 403;
    body["error"]["message"] = message;
    // Only the Drive form gets the errors list; the ErrorInfo detail below goes into both forms.
    if (form == FakeCloud::ScopeRefusal::drive)
        body["error"]["errors"] = nlohmann::ordered_json::array(
            {{{"message", "Insufficient Permission"}, {"domain", "global"}, {"reason", "insufficientPermissions"}}});
    body["error"]["status"] = "PERMISSION_DENIED";
    body["error"]["details"] = nlohmann::ordered_json::array(
        {{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
          {"reason", "ACCESS_TOKEN_SCOPE_INSUFFICIENT"},
          {"domain", "googleapis.com"}}});
    return FakeResponse::json(403, QByteArray::fromStdString(body.dump()));
}

} // namespace

std::optional<FakeResponse> FakeCloud::requireGoogleToken(const FakeRequest &request, const QString &requiredScope) const
{
    const QString token = bearerToken(request);
    // A missing bearer is still refused with 401 under this setting. For any other bearer,
    // requiredScope is not looked at either.
    if (_acceptAnyGoogleToken && !token.isEmpty())
        return std::nullopt;
    const auto info = _oauth->accessToken(token);
    if (!info) {
        FakeResponse r = FakeResponse::googleError(
            401, QStringLiteral("Request had invalid authentication credentials. Expected OAuth 2 access token, "
                                "login cookie or other valid authentication credential."));
        r.extraHeaders.append(std::pair<QByteArray, QByteArray>(
            "WWW-Authenticate", "Bearer realm=\"https://accounts.google.com/\", error=\"invalid_token\""));
        return r;
    }
    if (!requiredScope.isEmpty() && !info->scopes.contains(requiredScope))
        return insufficientScopes(ScopeRefusal::drive);
    return std::nullopt;
}

std::optional<FakeResponse> FakeCloud::requireGoogleScope(const FakeRequest &request, const QStringList &anyOf,
                                                          ScopeRefusal form) const
{
    // The token is checked before its scopes, so a dead token gets 401 and only a live one can get
    // 403.
    if (auto refused = requireGoogleToken(request))
        return refused;
    // Under _acceptAnyGoogleToken only unknown bearers skip the scope check; a token the OAuth
    // fake knows must still hold one of the scopes.
    const auto info = _oauth->accessToken(bearerToken(request));
    if (!info) // a test let any bearer through
        return std::nullopt;
    for (const QString &scope : anyOf)
        if (info->scopes.contains(scope))
            return std::nullopt;
    // An empty anyOf also ends here, so it refuses every token the OAuth fake knows.
    return insufficientScopes(form);
}

std::optional<QString> FakeCloud::backendUid(const FakeRequest &request) const
{
    // Backend ID tokens are separate from Google access tokens, so _acceptAnyGoogleToken has no
    // effect here.
    return _backend->uidForIdToken(bearerToken(request));
}

} // namespace pq::fake
