#include "services/backend/backend_auth_client.h"

#include "base/exceptions.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "wait_for.h"

#include <QCoro/QCoroFuture>
#include <QNetworkAccessManager>
#include <QPromise>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pq {

using namespace std::chrono_literals;
using fake::FakeBackend;

namespace {

struct BackendFixture : ::testing::Test
{
    test::ManualClock clock;
    fake::FakeCloud cloud;
    QNetworkAccessManager network;
    InMemoryKeychainStore keychain;
    test::RecordingLog log;
    std::unique_ptr<BackendAuthClient> backend;
    fake::BackendSession session;
    QList<std::optional<BackendUser>> events;

    void SetUp() override
    {
        cloud.setClock(clock);
        ASSERT_NE(cloud.start(), 0);
        const AppConfig config = cloud.config();
        backend = std::make_unique<BackendAuthClient>(
            BackendAuthSettings{config.identityToolkitBase, config.secureTokenBase, config.backend.apiKey}, network,
            clock, keychain, log);
        backend->subscribe(backend.get(), [this](const std::optional<BackendUser> &user) { events.append(user); });
    }

    // A session saved by an earlier run.
    void seedSavedSession()
    {
        session = cloud.backend().createSession({"sub-alice", "alice@example.com", "Alice Example"});
        nlohmann::json saved = {{"uid", session.uid.toStdString()},
                                {"email", "alice@example.com"},
                                {"displayName", "Alice Example"},
                                {"refreshToken", session.refreshToken.toStdString()}};
        keychain.put(BackendAuthClient::sessionKey, QString::fromStdString(saved.dump()));
    }

    qsizetype refreshRequests() { return cloud.server().requestsTo(FakeBackend::refreshPath, "POST").size(); }
};

// A keychain whose read fails only when the test lets it answer.
class HeldKeychain final : public KeychainStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        QFuture<void> answer = _answer.future();
        co_await answer;
        throw KeychainUnavailableException(QStringLiteral("locked"));
    }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
    void answer()
    {
        _answer.start();
        _answer.finish();
    }

private:
    QPromise<void> _answer;
};

} // namespace

TEST_F(BackendFixture, RestoredSessionSharesOneIdTokenRefreshAndReusesTheToken)
{
    seedSavedSession();
    test::waitFor(backend->restoreSession());
    ASSERT_EQ(events.size(), 1);
    ASSERT_TRUE(events[0]);
    EXPECT_EQ(events[0]->uid, session.uid);

    auto first = backend->getIdToken();
    auto second = backend->getIdToken();
    auto third = backend->getIdToken();
    const QString token = test::waitFor(std::move(first));
    EXPECT_EQ(test::waitFor(std::move(second)), token);
    EXPECT_EQ(test::waitFor(std::move(third)), token);
    EXPECT_EQ(refreshRequests(), 1);
    EXPECT_EQ(cloud.backend().uidForIdToken(token), std::optional<QString>(session.uid));

    // Reused until a minute before it expires (the fake's tokens live an hour).
    clock.advance(3539s);
    EXPECT_EQ(test::waitFor(backend->getIdToken()), token);
    EXPECT_EQ(refreshRequests(), 1);
    clock.advance(1s);
    EXPECT_NE(test::waitFor(backend->getIdToken()), token);
    EXPECT_EQ(refreshRequests(), 2);
}

TEST_F(BackendFixture, RevokedSessionSignsTheUserOut)
{
    seedSavedSession();
    test::waitFor(backend->restoreSession());
    cloud.backend().revokeSessions(session.uid);
    try {
        test::waitFor(backend->getIdToken());
        FAIL() << "expected the backend's refusal";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.serverMessage(), "TOKEN_EXPIRED");
    }
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1], std::nullopt);
    EXPECT_EQ(backend->currentUser(), std::nullopt);
    EXPECT_EQ(keychain.peek(BackendAuthClient::sessionKey), std::nullopt);
    try {
        test::waitFor(backend->getIdToken());
        FAIL() << "expected Not signed in.";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Not signed in.");
    }
}

// The token service refusing the app (its key, its attestation) keeps the session and does not
// ask for a new sign-in, which would go through the same app.
TEST_F(BackendFixture, ARefusalOfTheAppKeepsTheSessionAndDoesNotAskForANewSignIn)
{
    for (const int status : {401, 403}) {
        SCOPED_TRACE(status);
        seedSavedSession();
        test::waitFor(backend->restoreSession());
        cloud.server().addFault("POST", FakeBackend::refreshPath,
                                fake::Fault{fake::Fault::Kind::Status, status,
                                            QStringLiteral("Requests from this client application are blocked.")});
        try {
            test::waitFor(backend->getIdToken());
            FAIL() << "expected the backend's refusal";
        } catch (const std::exception &e) {
            EXPECT_EQ(backendFailureText(e).value_or("(no words)"),
                      "The service isn't accepting this app right now \u2014 signing in again won't help; try again "
                      "later.")
                << e.what();
        }
        EXPECT_NE(backend->currentUser(), std::nullopt);
        EXPECT_NE(keychain.peek(BackendAuthClient::sessionKey), std::nullopt);
    }
}

TEST_F(BackendFixture, UnreadableKeychainAtStartIsSignedOutAndLogged)
{
    seedSavedSession();
    keychain.setUnavailable(QStringLiteral("no session bus"));
    test::waitFor(backend->restoreSession());
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], std::nullopt);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith("Auth: the saved session could not be read — Secure storage is unavailable"))
        << log.lines[0].toStdString();
}

TEST_F(BackendFixture, ClientGoneBeforeTheKeychainAnswersIsLeftAlone)
{
    HeldKeychain held;
    const AppConfig config = cloud.config();
    auto client = std::make_unique<BackendAuthClient>(
        BackendAuthSettings{config.identityToolkitBase, config.secureTokenBase, config.backend.apiKey}, network, clock,
        held, log);
    QCoro::Task<> restoring = client->restoreSession();
    client.reset();
    held.answer();
    test::waitFor(std::move(restoring));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.value(0).toStdString();
}

TEST_F(BackendFixture, RefreshStartedBeforeSignOutIsNotStored)
{
    seedSavedSession();
    test::waitFor(backend->restoreSession());
    cloud.server().addFault("POST", FakeBackend::refreshPath, fake::Fault{fake::Fault::Kind::DelayHeaders, 0, {}, 50});
    auto pending = backend->getIdToken();
    ASSERT_TRUE(test::waitUntil([&] { return refreshRequests() == 1; }));
    test::waitFor(backend->signOut());
    EXPECT_THROW(test::waitFor(std::move(pending)), StateError);
    EXPECT_EQ(backend->currentUser(), std::nullopt);
    EXPECT_THROW(test::waitFor(backend->getIdToken()), StateError);
}

} // namespace pq
