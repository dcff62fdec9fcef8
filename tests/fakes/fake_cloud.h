#pragma once
// The loopback fake cloud: one HTTP server on 127.0.0.1 that speaks, on distinct paths, Google
// OAuth, the backend (auth, documents, callable functions), the error-reporting endpoint,
// Drive v3 and Sheets v4, keeping state the way the real services do. Tests run the real
// clients against it; the fake-cloud executable serves the same thing on a given port.
#include "loopback_http_server.h"

#include "core/app_config.h"
#include "base/clock.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace pq::fake {

class FakeBackend;
class FakeDrive;
class FakeErrorReporting;
class FakeGoogleOAuth;
class FakeSheets;
struct GoogleAccount;

// One emulated service. Answers the requests it owns, nothing for the others.
class FakeService
{
public:
    virtual ~FakeService() = default;
    virtual std::optional<FakeResponse> handle(const FakeRequest &request) = 0;
};

class FakeCloud : public QObject
{
    Q_OBJECT
public:
    explicit FakeCloud(QObject *parent = nullptr);
    ~FakeCloud() override;

    // Starts listening (port 0: any free port); returns the port, 0 on failure.
    quint16 start(quint16 port = 0);
    QString baseUrl() const { return _server.baseUrl(); }
    LoopbackHttpServer &server() { return _server; }

    // Services are asked in the order they were added; the first answer wins.
    void addService(std::shared_ptr<FakeService> service);

    // An AppConfig whose every endpoint points at this fake (the keys are fake values).
    AppConfig config() const;

    // The time of the fakes (token expiry, server timestamps): the system clock unless set.
    void setClock(Clock &clock) { _clock = &clock; }
    Clock &clock() const { return *_clock; }

    FakeGoogleOAuth &oauth() const { return *_oauth; }
    FakeBackend &backend() const { return *_backend; }
    FakeErrorReporting &errorReporting() const { return *_errorReporting; }

    // For the Google APIs: nothing when the request's bearer is a live access token the OAuth
    // fake issued (holding requiredScope when given), else the 401 (or 403) answer to send.
    std::optional<FakeResponse> requireGoogleToken(const FakeRequest &request,
                                                   const QString &requiredScope = {}) const;
    // As requireGoogleToken, with a live token holding at least one of the scopes; refused as
    // Google does, with Drive's reason (insufficientPermissions) in its errors list, or only in
    // an ErrorInfo detail (ACCESS_TOKEN_SCOPE_INSUFFICIENT) as Sheets answers.
    enum class ScopeRefusal { drive, sheets };
    std::optional<FakeResponse> requireGoogleScope(const FakeRequest &request, const QStringList &anyOf,
                                                   ScopeRefusal form = ScopeRefusal::drive) const;
    // Drive v3 and Sheets v4 (Sheets keeps its files in Drive).
    FakeDrive &drive() const { return *_drive; }
    FakeSheets &sheets() const { return *_sheets; }
    // The Google account behind the request's access token (nothing when it is not live).
    std::optional<GoogleAccount> googleAccount(const FakeRequest &request) const;
    // Simple tests may let any non-empty bearer through the Google APIs.
    void setAcceptAnyGoogleToken(bool accept) { _acceptAnyGoogleToken = accept; }
    // The uid behind the request's backend ID token; nothing when absent, unknown or expired.
    std::optional<QString> backendUid(const FakeRequest &request) const;

    // What Drive and Sheets hold, for a person debugging the app: every file with its parents,
    // trash state, properties and app properties, and every spreadsheet's tabs with the rows
    // they display. Also answered to GET on statePath (read-only; not journalled).
    static inline const QString statePath = QStringLiteral("/fake/state");
    nlohmann::ordered_json stateDump() const;

private:
    FakeResponse dispatch(const FakeRequest &request);

    LoopbackHttpServer _server;
    std::vector<std::shared_ptr<FakeService>> _services;
    Clock *_clock = &systemClock();
    bool _acceptAnyGoogleToken = false;
    std::shared_ptr<FakeGoogleOAuth> _oauth;
    std::shared_ptr<FakeBackend> _backend;
    std::shared_ptr<FakeErrorReporting> _errorReporting;
    std::shared_ptr<FakeDrive> _drive;
    std::shared_ptr<FakeSheets> _sheets;
};

} // namespace pq::fake
