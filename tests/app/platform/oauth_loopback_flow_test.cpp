#include "platform/oauth_loopback_flow.h"

#include "fakes/loopback_http_server.h"
#include "following_browser.h"
#include "manual_clock.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pq {

using namespace std::chrono_literals;
using fake::FakeRequest;
using fake::FakeResponse;

namespace {

using test::FollowingBrowser;

struct FlowFixture : ::testing::Test
{
    fake::LoopbackHttpServer authServer;
    FollowingBrowser browser;
    OAuthLoopbackFlow flow{browser};
    // What the authorization server appends to the redirect; "{state}" is replaced.
    QString answer = QStringLiteral("code=auth-code-1&state={state}");

    void SetUp() override
    {
        ASSERT_NE(authServer.listen(), 0);
        authServer.setHandler([this](const FakeRequest &request) {
            const QString target = request.queryValue("redirect_uri") + "?"
                                   + QString(answer).replace("{state}", request.queryValue("state"));
            return FakeResponse::redirect(target.toUtf8());
        });
    }

    AuthorizationRequest request() const
    {
        return {QUrl(authServer.baseUrl() + "/o/oauth2/v2/auth"), "client-1.apps.example",
                {"openid", "email", "profile", "https://www.googleapis.com/auth/drive.file"},
                {"select_account"}};
    }

    bool portAccepts(quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(2000);
    }
};

} // namespace

TEST(Pkce, S256ChallengeMatchesTheReferenceVector)
{
    EXPECT_EQ(codeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const QString verifier = makeCodeVerifier();
    EXPECT_EQ(verifier.size(), 43);
    EXPECT_NE(verifier, makeCodeVerifier());
    EXPECT_NE(makeOAuthState(), makeOAuthState());
}

TEST_F(FlowFixture, RedirectWithMatchingStateYieldsTheCodeAndVerifier)
{
    const AuthorizationGrant grant = test::waitFor(flow.authorize(request()));
    EXPECT_EQ(grant.code, "auth-code-1");
    // (Qt's HTTP layer may send the browser's GET twice on a loopback connection it reuses.)
    ASSERT_GE(authServer.journal().size(), 1);
    const FakeRequest sent = authServer.journal()[0];
    EXPECT_EQ(sent.path, "/o/oauth2/v2/auth");
    EXPECT_EQ(sent.queryValue("client_id"), "client-1.apps.example");
    EXPECT_EQ(sent.queryValue("response_type"), "code");
    EXPECT_EQ(sent.queryValue("scope"), "openid email profile https://www.googleapis.com/auth/drive.file");
    EXPECT_EQ(sent.queryValue("prompt"), "select_account");
    EXPECT_EQ(sent.queryValue("code_challenge_method"), "S256");
    EXPECT_EQ(sent.queryValue("code_challenge"), codeChallengeS256(grant.codeVerifier));
    EXPECT_EQ(sent.queryValue("redirect_uri"), grant.redirectUri);
    const QUrl redirect(grant.redirectUri);
    EXPECT_EQ(redirect.scheme(), "http");
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(redirect.path(), "/oauth2redirect");
    ASSERT_TRUE(test::waitUntil([&] { return !browser.finalBody.isEmpty(); }));
    EXPECT_TRUE(browser.finalBody.contains("You are signed in"));
    EXPECT_FALSE(portAccepts(quint16(redirect.port()))) << "the listener serves one answer only";
}

TEST_F(FlowFixture, AnswersThatAreNotTheGrantEndTheWaitWithTheirOwnFailure)
{
    const struct
    {
        QString answer;
        bool cancelled;
        QString message;
    } cases[] = {
        {"code=auth-code-1&state=forged", false,
         "Google sign-in failed: the browser's answer did not match this sign-in attempt. Please try again."},
        {"error=access_denied&state=forged", false,
         "Google sign-in failed: the browser's answer did not match this sign-in attempt. Please try again."},
        {"error=access_denied&state={state}", true, "Sign-in was cancelled."},
        {"error=invalid_scope&state={state}", false, "Google sign-in failed (invalid_scope)."},
        {"state={state}", false, "Google sign-in failed: no authorization code was returned."},
    };
    for (const auto &c : cases) {
        answer = c.answer;
        try {
            test::waitFor(flow.authorize(request()));
            ADD_FAILURE() << "accepted " << c.answer.toStdString();
        } catch (const SignInCancelledException &e) {
            EXPECT_TRUE(c.cancelled) << c.answer.toStdString();
            EXPECT_EQ(e.message(), c.message);
        } catch (const StateError &e) {
            EXPECT_FALSE(c.cancelled) << c.answer.toStdString();
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_FALSE(flow.isWaiting());
    }
}

TEST_F(FlowFixture, AbandonedBrowserTabIsEndedByCancel)
{
    browser.follow = false;
    auto task = flow.authorize(request());
    ASSERT_TRUE(flow.isWaiting());
    const quint16 port = flow.listeningPort();
    // A stray request to another path (a favicon) does not end the wait.
    QNetworkAccessManager network;
    QNetworkReply *favicon = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/favicon.ico").arg(port))));
    ASSERT_TRUE(test::waitUntil([&] { return favicon->isFinished(); }));
    EXPECT_EQ(favicon->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    delete favicon;
    EXPECT_FALSE(task.isReady());

    flow.cancel();
    EXPECT_THROW(test::waitFor(std::move(task)), SignInCancelledException);
    EXPECT_FALSE(portAccepts(port));
}

TEST_F(FlowFixture, NoBrowserIsAClearFailure)
{
    browser.follow = false;
    browser.openResult = false;
    EXPECT_THROW(test::waitFor(flow.authorize(request())), StateError);
    EXPECT_FALSE(flow.isWaiting());
}

} // namespace pq
