#pragma once
// The loopback fake cloud: one HTTP server on 127.0.0.1 that speaks, on distinct paths, Google
// OAuth, the backend (auth, documents, callable functions), the error-reporting endpoint,
// Drive v3 and Sheets v4, keeping state the way the real services do. Tests run the real
// clients against it; the fake-cloud executable serves the same thing on a given port.
#include "loopback_http_server.h"

#include "core/app_config.h"

#include <memory>
#include <vector>

namespace pq::fake {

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

private:
    FakeResponse dispatch(const FakeRequest &request);

    LoopbackHttpServer _server;
    std::vector<std::shared_ptr<FakeService>> _services;
};

} // namespace pq::fake
