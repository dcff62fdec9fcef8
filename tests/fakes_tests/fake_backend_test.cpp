#include "fake_http.h"

#include <QRegularExpression>

namespace pq::test {

namespace {
using fake::FakeBackend;

class FakeBackendTest : public FakeCloudFixture
{
protected:
    QUrl signInUrl(const QString &key = "fake-api-key") const
    {
        return url(FakeBackend::signInPath, "key=" + key);
    }

    Json signInBody(const Json &googleTokens) const
    {
        const QString post = "id_token=" + str(googleTokens, "id_token") + "&access_token="
                             + str(googleTokens, "access_token") + "&providerId=google.com";
        return Json{{"postBody", post.toStdString()},
                    {"requestUri", "http://localhost"},
                    {"returnSecureToken", true},
                    {"returnIdpCredential", true}};
    }

    // Google sign-in, then the backend's: its answer.
    Json backendSignIn()
    {
        const HttpAnswer answer = http.postJson(signInUrl(), signInBody(googleSignIn()));
        EXPECT_EQ(answer.status, 200) << answer.body.constData();
        return answer.json();
    }

    HttpAnswer refreshSession(const QString &refreshToken, const QString &grantType = "refresh_token")
    {
        QUrlQuery form;
        form.addQueryItem("grant_type", grantType);
        form.addQueryItem("refresh_token", QUrl::toPercentEncoding(refreshToken));
        return http.postForm(url(FakeBackend::refreshPath, "key=fake-api-key"), form);
    }
};

QString errorMessage(const HttpAnswer &answer)
{
    const Json body = answer.json();
    return body.contains("error") ? str(body["error"], "message") : QString();
}
} // namespace

TEST_F(FakeBackendTest, SignInWithTheGoogleCredentialGivesAStableUidPerAccount)
{
    const Json first = backendSignIn();
    const QString uid = str(first, "localId");
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{28}$").match(uid).hasMatch()) << uid.toStdString();
    EXPECT_EQ(uid, FakeBackend::uidFor(cloud.oauth().account().sub));
    EXPECT_EQ(str(first, "email"), cloud.oauth().account().email);
    EXPECT_EQ(str(first, "displayName"), cloud.oauth().account().name);
    EXPECT_EQ(str(first, "expiresIn"), "3600");
    EXPECT_FALSE(str(first, "refreshToken").isEmpty());
    EXPECT_EQ(cloud.backend().uidForIdToken(str(first, "idToken")), uid);

    EXPECT_EQ(str(backendSignIn(), "localId"), uid) << "the same Google account, the same user";
    cloud.oauth().setAccount({"300000000000000000003", "ken@example.com", "Ken"});
    EXPECT_NE(str(backendSignIn(), "localId"), uid);
}

TEST_F(FakeBackendTest, SignInRefusesCredentialsTheOAuthFakeDidNotIssue)
{
    const Json google = googleSignIn();
    struct Case
    {
        const char *name;
        QString key;
        Json body;
        const char *message;
    };
    Json wrongProvider = signInBody(google);
    wrongProvider["postBody"] = ("id_token=" + str(google, "id_token") + "&providerId=facebook.com").toStdString();
    Json madeUp = signInBody(google);
    madeUp["postBody"] = "id_token=eyJhbGciOiJub25lIn0.e30.&providerId=google.com";
    Json noRequestUri = signInBody(google);
    noRequestUri.erase("requestUri");
    const Case cases[] = {
        {"wrong key", "other-key", signInBody(google), "API key not valid. Please pass a valid API key."},
        {"made-up id token", "fake-api-key", madeUp, "INVALID_IDP_RESPONSE"},
        {"other provider", "fake-api-key", wrongProvider, "INVALID_PROVIDER_ID"},
        {"no request uri", "fake-api-key", noRequestUri, "MISSING_REQUEST_URI"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = http.postJson(signInUrl(c.key), c.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(errorMessage(answer), c.message);
    }

    clock.advance(std::chrono::hours(2)); // the Google credential has expired
    EXPECT_EQ(errorMessage(http.postJson(signInUrl(), signInBody(google))), "INVALID_IDP_RESPONSE");
}

TEST_F(FakeBackendTest, SignInFailuresTheTestAsksFor)
{
    const Json google = googleSignIn();
    cloud.backend().setSignInWithoutUser(true);
    const HttpAnswer noUser = http.postJson(signInUrl(), signInBody(google));
    EXPECT_EQ(noUser.status, 200);
    EXPECT_FALSE(noUser.json().contains("localId"));
    EXPECT_FALSE(noUser.json().contains("idToken"));

    cloud.backend().setSignInError("USER_DISABLED");
    const HttpAnswer disabled = http.postJson(signInUrl(), signInBody(google));
    EXPECT_EQ(disabled.status, 400);
    EXPECT_EQ(errorMessage(disabled), "USER_DISABLED");
}

TEST_F(FakeBackendTest, IdTokenRefreshKeepsTheSessionUntilItIsRevoked)
{
    const Json session = backendSignIn();
    const QString uid = str(session, "localId");
    const QString refreshToken = str(session, "refreshToken");
    clock.advance(std::chrono::seconds(3600));
    EXPECT_FALSE(cloud.backend().uidForIdToken(str(session, "idToken"))) << "expired";

    const HttpAnswer refreshed = refreshSession(refreshToken);
    ASSERT_EQ(refreshed.status, 200) << refreshed.body.constData();
    const Json body = refreshed.json();
    EXPECT_EQ(str(body, "user_id"), uid);
    EXPECT_EQ(str(body, "refresh_token"), refreshToken);
    EXPECT_EQ(str(body, "expires_in"), "3600");
    EXPECT_EQ(cloud.backend().uidForIdToken(str(body, "id_token")), uid);

    EXPECT_EQ(errorMessage(refreshSession(refreshToken, "authorization_code")), "INVALID_GRANT_TYPE");
    EXPECT_EQ(errorMessage(refreshSession("AMf-made-up")), "INVALID_REFRESH_TOKEN");
    cloud.backend().revokeSessions(uid);
    const HttpAnswer revoked = refreshSession(refreshToken);
    EXPECT_EQ(revoked.status, 400);
    EXPECT_EQ(errorMessage(revoked), "TOKEN_EXPIRED");
    EXPECT_FALSE(cloud.backend().uidForIdToken(str(body, "id_token")));
}

} // namespace pq::test
