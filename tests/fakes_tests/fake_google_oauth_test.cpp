/*
 * Tests a fake Google OAuth server over HTTP: discovery, the authorization redirect, the exchange
 * of a code for tokens, refresh, and the check that Google API requests must pass. A test usually
 * sets switches on the fake first, then obtains a code or signs in, then posts a form to the token
 * endpoint and reads the JSON answer. Expiry is driven by a clock the tests advance by hand, so
 * nothing waits for real time. The last test calls the token check directly with hand-built
 * requests.
 */
#include "fake_http.h"

namespace pq::test {

namespace {
using fake::FakeGoogleOAuth;

class FakeGoogleOAuthTest : public FakeCloudFixture
{
protected:
    // Builds a request by hand, without the network. A null token leaves the authorization header
    // out, which is how the tests ask for the "no credentials" case with withBearer({}).
    fake::FakeRequest withBearer(const QString &token) const
    {
        fake::FakeRequest r;
        r.method = "GET";
        if (!token.isNull())
            r.headers.insert("authorization", "Bearer " + token.toLatin1());
        return r;
    }
};
} // namespace

TEST_F(FakeGoogleOAuthTest, DiscoveryNamesDistinctEndpointsOnTheIssuer)
{
    const HttpAnswer answer = http.get(url(FakeGoogleOAuth::discoveryPath));
    ASSERT_EQ(answer.status, 200);
    const Json doc = answer.json();
    EXPECT_EQ(str(doc, "issuer"), cloud.baseUrl());
    EXPECT_EQ(cloud.config().googleOAuthIssuer, QUrl(cloud.baseUrl()));
    const QString auth = str(doc, "authorization_endpoint");
    const QString token = str(doc, "token_endpoint");
    EXPECT_TRUE(auth.startsWith(cloud.baseUrl() + "/"));
    EXPECT_TRUE(token.startsWith(cloud.baseUrl() + "/"));
    EXPECT_NE(auth, token);
}

TEST_F(FakeGoogleOAuthTest, AuthorizationRedirectsWithCodeAndTheSameState)
{
    // QUrlQuery appends duplicates instead of replacing, so a default must be removed before its
    // new value is added.
    QUrlQuery query = authorizationQuery();
    query.removeQueryItem("state");
    query.addQueryItem("state", "a b%2Bc%26d"); // "a b+c&d" must come back unchanged
    query.removeQueryItem("scope");
    // The '+' signs are literal separators, while the scope URL is percent-encoded. The server
    // must read each '+' as a space to arrive at the space-separated appScope expected below.
    query.addQueryItem("scope", "openid+email+profile+" + QUrl::toPercentEncoding(FakeGoogleOAuth::driveFileScope));
    const HttpAnswer answer = authorize(query);
    ASSERT_EQ(answer.status, 302);
    const QUrl target = QUrl::fromEncoded(answer.location);
    // The query is dropped before comparing because the server adds its own values, such as code
    // and state, to the redirect URI.
    EXPECT_EQ(target.adjusted(QUrl::RemoveQuery).toString(), redirectUri);
    EXPECT_EQ(answer.locationValue("state"), "a b+c&d");
    EXPECT_FALSE(answer.locationValue("code").isEmpty());
    EXPECT_EQ(answer.locationValue("scope"), FakeGoogleOAuth::appScope) << "'+' separates form values";
    EXPECT_FALSE(answer.locationQuery().hasQueryItem("error"));
}

TEST_F(FakeGoogleOAuthTest, AuthorizationRefusesMalformedRequests)
{
    // One row changes one parameter of an otherwise valid authorization request, so the expected
    // answer can be traced to that parameter.
    struct Case
    {
        const char *name;
        const char *key;
        const char *value; // nullptr: parameter left out
        int status;
        const char *error; // redirected error; nullptr: an error page, no redirect
    };
    // The order shows two kinds of refusal. With a bad client or redirect URI there is no
    // trustworthy place to send the browser, so the server answers 401 or 400 itself. Once both
    // are accepted, errors go back to the redirect URI as a 302.
    const Case cases[] = {
        {"unknown client", "client_id", "other.apps.googleusercontent.com", 401, nullptr},
        {"remote redirect", "redirect_uri", "https://example.com/cb", 400, nullptr},
        {"plain http off loopback", "redirect_uri", "http://example.com/cb", 400, nullptr},
        {"custom scheme", "redirect_uri", "com.example.app:/oauth2redirect", 400, nullptr},
        {"implicit flow", "response_type", "token", 302, "unsupported_response_type"},
        {"no scope", "scope", nullptr, 302, "invalid_scope"},
        {"unknown scope", "scope", "openid%20https://example.com/all", 302, "invalid_scope"},
        {"plain challenge", "code_challenge_method", "plain", 302, "invalid_request"},
        {"no challenge", "code_challenge", nullptr, 302, "invalid_request"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QUrlQuery query = authorizationQuery();
        query.removeQueryItem(c.key);
        // The default is already removed, so a null value leaves the parameter missing: "no scope"
        // sends no scope at all, not an empty one.
        if (c.value)
            query.addQueryItem(c.key, c.value);
        const HttpAnswer answer = authorize(query);
        EXPECT_EQ(answer.status, c.status);
        if (c.error) {
            EXPECT_EQ(answer.locationValue("error"), c.error);
            // Error redirects must return the state too, since the client needs it to match the
            // answer to its request.
            EXPECT_EQ(answer.locationValue("state"), "st-123");
            EXPECT_FALSE(answer.locationQuery().hasQueryItem("code"));
        } else {
            // An error page must carry no Location, or the browser would still be sent to the
            // refused address.
            EXPECT_TRUE(answer.location.isEmpty());
        }
    }
}

TEST_F(FakeGoogleOAuthTest, UserWhoCancelsIsRedirectedWithAccessDenied)
{
    cloud.oauth().setUserCancels(true);
    const HttpAnswer answer = authorize(authorizationQuery());
    ASSERT_EQ(answer.status, 302);
    EXPECT_EQ(answer.locationValue("error"), "access_denied");
    EXPECT_EQ(answer.locationValue("state"), "st-123");
    EXPECT_FALSE(answer.locationQuery().hasQueryItem("code"));
}

TEST_F(FakeGoogleOAuthTest, CodeExchangeRefusesWrongVerifierAndAnswersTheChosenAccount)
{
    // Changing one character keeps the length, so the verifier is still well formed and fails only
    // because its hash no longer matches the challenge.
    const QString wrongVerifier = QString(defaultVerifier).replace(0, 1, "X");
    const HttpAnswer refused = postToken(exchangeForm(authorizationCode(), wrongVerifier));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(str(refused.json(), "error"), "invalid_grant");
    // A refused exchange must not leave an access token behind.
    EXPECT_TRUE(cloud.oauth().lastAccessToken().isEmpty());

    const fake::GoogleAccount grace{"200000000000000000001", "grace@example.com", "Grace Hopper"};
    // Account and lifetime are set before a new code is requested, so the whole second sign-in
    // runs with them.
    cloud.oauth().setAccount(grace);
    cloud.oauth().setAccessTokenLifetime(1234);
    // A fresh code is needed because the refused attempt above has used up the first one.
    const HttpAnswer answer = postToken(exchangeForm(authorizationCode()));
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    const Json tokens = answer.json();
    EXPECT_FALSE(str(tokens, "access_token").isEmpty());
    EXPECT_EQ(tokens["expires_in"], 1234);
    EXPECT_FALSE(str(tokens, "refresh_token").isEmpty());
    EXPECT_EQ(str(tokens, "token_type"), "Bearer");
    EXPECT_EQ(str(tokens, "scope"), FakeGoogleOAuth::appScope);
    // The claims must name the account chosen above, which shows that the ID token follows
    // setAccount and is not a fixed text.
    const auto claims = fake::jwtClaims(str(tokens, "id_token"));
    ASSERT_TRUE(claims);
    EXPECT_EQ(str(*claims, "sub"), grace.sub);
    EXPECT_EQ(str(*claims, "email"), grace.email);
    EXPECT_EQ(str(*claims, "name"), grace.name);
    EXPECT_EQ(cloud.oauth().accessToken(str(tokens, "access_token"))->account, grace);
}

TEST_F(FakeGoogleOAuthTest, CodeIsSpentByItsFirstExchange)
{
    // The same form is posted twice, so the second refusal can only come from the code having been
    // used.
    const QString code = authorizationCode();
    const HttpAnswer first = postToken(exchangeForm(code));
    ASSERT_EQ(first.status, 200);
    const HttpAnswer second = postToken(exchangeForm(code));
    EXPECT_EQ(second.status, 400);
    EXPECT_EQ(str(second.json(), "error"), "invalid_grant");

    // A failed attempt spends it too, so an intercepted code cannot be tried twice.
    const QString other = authorizationCode();
    EXPECT_EQ(postToken(exchangeForm(other, QString(defaultVerifier).replace(5, 1, "Q"))).status, 400);
    // The verifier is correct this time, so the 400 shows that the failed attempt above consumed
    // the code.
    EXPECT_EQ(postToken(exchangeForm(other)).status, 400);
}

TEST_F(FakeGoogleOAuthTest, CodeExchangeChecksClientRedirectAndAge)
{
    // Here change edits a valid exchange form in place, which lets a row remove a field or replace
    // it.
    struct Case
    {
        const char *name;
        std::function<void(QUrlQuery &)> change;
        int status;
        const char *error;
    };
    const Case cases[] = {
        {"wrong secret", [](QUrlQuery &f) { f.removeQueryItem("client_secret"); f.addQueryItem("client_secret", "nope"); },
         401, "invalid_client"},
        {"no secret", [](QUrlQuery &f) { f.removeQueryItem("client_secret"); }, 400, "invalid_request"},
        {"other client", [](QUrlQuery &f) { f.removeQueryItem("client_id"); f.addQueryItem("client_id", "x"); }, 401,
         "invalid_client"},
        {"other redirect", [](QUrlQuery &f) {
             f.removeQueryItem("redirect_uri");
             f.addQueryItem("redirect_uri", "http%3A%2F%2F127.0.0.1%3A1%2Fcb");
         }, 400, "redirect_uri_mismatch"},
        {"no verifier", [](QUrlQuery &f) { f.removeQueryItem("code_verifier"); }, 400, "invalid_grant"},
        {"unknown grant", [](QUrlQuery &f) { f.removeQueryItem("grant_type"); f.addQueryItem("grant_type", "password"); },
         400, "unsupported_grant_type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own code. With a shared one, later rows could fail because the code
        // was spent and not because of their own change.
        QUrlQuery form = exchangeForm(authorizationCode());
        c.change(form);
        const HttpAnswer answer = postToken(form);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(str(answer.json(), "error"), c.error);
    }

    const QString code = authorizationCode();
    // The form is valid and the code unused, so after 11 minutes only its age can cause the
    // refusal.
    clock.advance(std::chrono::minutes(11));
    const HttpAnswer late = postToken(exchangeForm(code));
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(str(late.json(), "error"), "invalid_grant");
}

TEST_F(FakeGoogleOAuthTest, ExchangeWithoutRefreshTokenWhenTheTestSaysSo)
{
    // This must be set before signing in, because the exchange decides whether a refresh token is
    // included.
    cloud.oauth().setIssueRefreshToken(false);
    const Json tokens = googleSignIn();
    EXPECT_FALSE(str(tokens, "access_token").isEmpty());
    EXPECT_FALSE(tokens.contains("refresh_token"));
}

TEST_F(FakeGoogleOAuthTest, RefreshKeepsOrRotatesTheRefreshToken)
{
    const QString original = str(googleSignIn(), "refresh_token");

    // Without rotation the answer contains no refresh token, so a client has to keep the one it
    // already holds.
    const HttpAnswer kept = postToken(refreshForm(original));
    ASSERT_EQ(kept.status, 200);
    EXPECT_FALSE(str(kept.json(), "access_token").isEmpty());
    EXPECT_FALSE(kept.json().contains("refresh_token"));
    EXPECT_TRUE(cloud.oauth().isRefreshTokenLive(original));

    // With rotation on, a refresh returns a new refresh token and ends the old one. A client that
    // fails to store the new token can't refresh again.
    cloud.oauth().setRotateRefreshTokens(true);
    const HttpAnswer rotatedAnswer = postToken(refreshForm(original));
    ASSERT_EQ(rotatedAnswer.status, 200);
    const QString rotated = str(rotatedAnswer.json(), "refresh_token");
    const QString accessToken = str(rotatedAnswer.json(), "access_token");
    ASSERT_FALSE(rotated.isEmpty());
    EXPECT_NE(rotated, original);

    const HttpAnswer stale = postToken(refreshForm(original));
    EXPECT_EQ(stale.status, 400);
    EXPECT_EQ(str(stale.json(), "error"), "invalid_grant");
    // This runs after the stale token was tried, so it also shows that reusing the old token does
    // not end the new one. The access token from the rotation stays live as well.
    EXPECT_EQ(postToken(refreshForm(rotated)).status, 200);
    EXPECT_TRUE(cloud.oauth().accessToken(accessToken));
}

TEST_F(FakeGoogleOAuthTest, RefreshRefusesUnknownAndRevokedTokensWithInvalidGrant)
{
    const Json tokens = googleSignIn();
    const QString refreshToken = str(tokens, "refresh_token");
    const HttpAnswer unknown = postToken(refreshForm("1//unknown"));
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(str(unknown.json(), "error"), "invalid_grant");

    const QString minted = str(postToken(refreshForm(refreshToken)).json(), "access_token");
    // The token must be live before the revocation, otherwise the last check would pass without
    // proving anything.
    ASSERT_TRUE(cloud.oauth().accessToken(minted));
    cloud.oauth().revoke(refreshToken);
    const HttpAnswer revoked = postToken(refreshForm(refreshToken));
    EXPECT_EQ(revoked.status, 400);
    EXPECT_EQ(str(revoked.json(), "error"), "invalid_grant");
    EXPECT_FALSE(cloud.oauth().accessToken(minted)) << "tokens minted from a revoked grant die with it";
}

TEST_F(FakeGoogleOAuthTest, RefreshMayNarrowButNotWidenScopes)
{
    const QString refreshToken = str(googleSignIn(), "refresh_token");
    QUrlQuery narrow = refreshForm(refreshToken);
    // The sign-in granted more scopes than these two. The narrowed answer must list just the ones
    // asked for, separated by a space.
    narrow.addQueryItem("scope", "openid%20" + QUrl::toPercentEncoding(FakeGoogleOAuth::driveFileScope));
    const HttpAnswer ok = postToken(narrow);
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(str(ok.json(), "scope"), "openid " + FakeGoogleOAuth::driveFileScope);

    QUrlQuery wide = refreshForm(refreshToken);
    // The full Drive scope was not part of the grant, so asking for it is refused even though the
    // refresh token is valid.
    wide.addQueryItem("scope", QUrl::toPercentEncoding("https://www.googleapis.com/auth/drive"));
    EXPECT_EQ(str(postToken(wide).json(), "error"), "invalid_scope");
}

TEST_F(FakeGoogleOAuthTest, RefreshCanOmitTheAccessTokenOrHang)
{
    const QString refreshToken = str(googleSignIn(), "refresh_token");
    // The mode changes after the sign-in, which needs a normal answer to supply the refresh token.
    // The reply is still a 200 with expires_in, so a client can't rely on the status alone.
    cloud.oauth().setRefreshMode(FakeGoogleOAuth::RefreshMode::OmitAccessToken);
    const HttpAnswer omitted = postToken(refreshForm(refreshToken));
    ASSERT_EQ(omitted.status, 200);
    EXPECT_FALSE(omitted.json().contains("access_token"));
    EXPECT_TRUE(omitted.json().contains("expires_in"));

    cloud.oauth().setRefreshMode(FakeGoogleOAuth::RefreshMode::Hang);
    QNetworkRequest request(url(FakeGoogleOAuth::tokenPath));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // Posted directly because no answer will come; the test needs the reply object itself to see
    // that it stays unfinished.
    QNetworkReply *reply = http.network().post(request, refreshForm(refreshToken).query(QUrl::FullyEncoded).toLatin1());
    const auto before = cloud.server().requestsTo(FakeGoogleOAuth::tokenPath).size();
    // The sign-in and the first refresh already count as requests to this path, so the test waits
    // for the number to grow. This proves that the request arrived before its silence is judged.
    ASSERT_TRUE(waitUntil([&] { return cloud.server().requestsTo(FakeGoogleOAuth::tokenPath).size() > before; }));
    processEventsFor(milliseconds(100));
    EXPECT_FALSE(reply->isFinished()) << "a hanging server sends nothing back";
    // The reply would otherwise stay open, and the caller has to delete it.
    reply->abort();
    reply->deleteLater();
}

TEST_F(FakeGoogleOAuthTest, GoogleApisAcceptOnlyLiveIssuedAccessTokens)
{
    cloud.oauth().setAccessTokenLifetime(3600);
    const QString token = str(googleSignIn(), "access_token");

    // requireGoogleToken returns a refusal, or nothing when the request may proceed, so
    // EXPECT_FALSE here means accepted.
    EXPECT_FALSE(cloud.requireGoogleToken(withBearer(token)));
    EXPECT_FALSE(cloud.requireGoogleToken(withBearer(token), FakeGoogleOAuth::driveFileScope));
    EXPECT_EQ(cloud.googleAccount(withBearer(token)), cloud.oauth().account());
    // A live token that lacks the scope gives 403, while a missing or unknown token gives 401.
    // This lets a client tell a lack of permission from a need to sign in again.
    EXPECT_EQ(cloud.requireGoogleToken(withBearer(token), "https://www.googleapis.com/auth/drive")->status, 403);
    EXPECT_EQ(cloud.requireGoogleToken(withBearer({}))->status, 401);
    EXPECT_EQ(cloud.requireGoogleToken(withBearer("ya29.made-up"))->status, 401);

    // With a lifetime of 3600 seconds the token still works at age 3599 and is refused at exactly
    // 3600, so the end of the lifetime is exclusive.
    clock.advance(std::chrono::seconds(3599));
    EXPECT_FALSE(cloud.requireGoogleToken(withBearer(token)));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(cloud.requireGoogleToken(withBearer(token))->status, 401);

    cloud.setAcceptAnyGoogleToken(true);
    EXPECT_FALSE(cloud.requireGoogleToken(withBearer("anything")));
    // Even when any token is accepted, a request without the header is still refused, so a client
    // that forgets to send its token is noticed.
    EXPECT_EQ(cloud.requireGoogleToken(withBearer({}))->status, 401);
}

} // namespace pq::test
