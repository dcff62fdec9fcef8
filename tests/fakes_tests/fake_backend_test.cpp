/*
 * Pins the fake backend by its HTTP answers: Google sign-in and token refresh, the per-user
 * document store, and callable functions. The sign-in tests go the whole way from Google tokens to
 * a backend session, while the document and callable fixtures create their sessions directly and
 * test only what a session may do. Tests steer the fake through cloud.backend() and send requests
 * through http. Tokens expire when a test advances the clock, so checks that need a live token
 * come before the advance.
 */
#include "fake_http.h"

#include <QRegularExpression>

namespace pq::test {

namespace {
using fake::FakeBackend;

// Builds the sign-in and refresh requests that the fixtures below inherit. The helpers take the
// key, tokens or grant type as arguments, so a test can spoil one part and keep the rest valid.
class FakeBackendTest : public FakeCloudFixture
{
protected:
    QUrl signInUrl(const QString &key = "fake-api-key") const
    {
        return url(FakeBackend::signInPath, "key=" + key);
    }

    Json signInBody(const Json &googleTokens) const
    {
        // The Google credential travels as a form-encoded string inside the JSON body, so tests
        // that alter the token or provider replace the whole postBody.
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
        // Each call runs a new Google sign-in for the account currently set. The status check is
        // an EXPECT because a fatal gtest assertion cannot be used in a function that returns a
        // value.
        const HttpAnswer answer = http.postJson(signInUrl(), signInBody(googleSignIn()));
        EXPECT_EQ(answer.status, 200) << answer.body.constData();
        return answer.json();
    }

    HttpAnswer refreshSession(const QString &refreshToken, const QString &grantType = "refresh_token")
    {
        QUrlQuery form;
        form.addQueryItem("grant_type", grantType);
        // QUrlQuery takes values as already percent-encoded, so a "+" or "&" in the token would
        // otherwise change the form; "+" is sent as "%2B".
        form.addQueryItem("refresh_token", QUrl::toPercentEncoding(refreshToken));
        return http.postForm(url(FakeBackend::refreshPath, "key=fake-api-key"), form);
    }
};

QString errorMessage(const HttpAnswer &answer)
{
    // Gives an empty string when the answer holds no error, so comparing it with an expected
    // message fails the test instead of reading a missing member.
    const Json body = answer.json();
    return body.contains("error") ? str(body["error"], "message") : QString();
}
} // namespace

TEST_F(FakeBackendTest, SignInWithTheGoogleCredentialGivesAStableUidPerAccount)
{
    const Json first = backendSignIn();
    const QString uid = str(first, "localId");
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{28}$").match(uid).hasMatch()) << uid.toStdString();
    // The uid depends on the account's sub alone, which is why a second sign-in must give the same
    // one.
    EXPECT_EQ(uid, FakeBackend::uidFor(cloud.oauth().account().sub));
    EXPECT_EQ(str(first, "email"), cloud.oauth().account().email);
    EXPECT_EQ(str(first, "displayName"), cloud.oauth().account().name);
    EXPECT_EQ(str(first, "expiresIn"), "3600");
    EXPECT_FALSE(str(first, "refreshToken").isEmpty());
    EXPECT_EQ(cloud.backend().uidForIdToken(str(first, "idToken")), uid);

    EXPECT_EQ(str(backendSignIn(), "localId"), uid) << "the same Google account, the same user";
    // Later Google sign-ins use this account; its different sub must lead to a different uid.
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
    // Keeps the genuine ID token, so the provider is the only thing wrong.
    wrongProvider["postBody"] = ("id_token=" + str(google, "id_token") + "&providerId=facebook.com").toStdString();
    Json madeUp = signInBody(google);
    madeUp["postBody"] = "id_token=eyJhbGciOiJub25lIn0.e30.&providerId=google.com";
    Json noRequestUri = signInBody(google);
    noRequestUri.erase("requestUri");
    // Each case breaks one part of a request that is otherwise valid, so the message shows which
    // check refused it.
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

    // Runs after the cases, which need a live credential to fail for their own reasons. The body
    // is one that would otherwise be valid, so only the elapsed time can refuse it.
    clock.advance(std::chrono::hours(2)); // the Google credential has expired
    EXPECT_EQ(errorMessage(http.postJson(signInUrl(), signInBody(google))), "INVALID_IDP_RESPONSE");
}

TEST_F(FakeBackendTest, SignInFailuresTheTestAsksFor)
{
    const Json google = googleSignIn();
    // The answer is still 200, so a client can notice the missing user only by looking for localId
    // and idToken in the body.
    cloud.backend().setSignInWithoutUser(true);
    const HttpAnswer noUser = http.postJson(signInUrl(), signInBody(google));
    EXPECT_EQ(noUser.status, 200);
    EXPECT_FALSE(noUser.json().contains("localId"));
    EXPECT_FALSE(noUser.json().contains("idToken"));

    // The switch above is not turned off here, and the requested error is expected to take its
    // place.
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
    // Advances by exactly the announced lifetime, so the token must already be dead at 3600
    // seconds, not just after.
    clock.advance(std::chrono::seconds(3600));
    EXPECT_FALSE(cloud.backend().uidForIdToken(str(session, "idToken"))) << "expired";

    const HttpAnswer refreshed = refreshSession(refreshToken);
    ASSERT_EQ(refreshed.status, 200) << refreshed.body.constData();
    const Json body = refreshed.json();
    EXPECT_EQ(str(body, "user_id"), uid);
    // The refresh token is not replaced: the same one comes back and stays usable after the ID
    // token has expired.
    EXPECT_EQ(str(body, "refresh_token"), refreshToken);
    EXPECT_EQ(str(body, "expires_in"), "3600");
    EXPECT_EQ(cloud.backend().uidForIdToken(str(body, "id_token")), uid);

    // The refresh token is still good here, so the refusal comes from the grant type alone.
    EXPECT_EQ(errorMessage(refreshSession(refreshToken, "authorization_code")), "INVALID_GRANT_TYPE");
    EXPECT_EQ(errorMessage(refreshSession("AMf-made-up")), "INVALID_REFRESH_TOKEN");
    cloud.backend().revokeSessions(uid);
    const HttpAnswer revoked = refreshSession(refreshToken);
    EXPECT_EQ(revoked.status, 400);
    EXPECT_EQ(errorMessage(revoked), "TOKEN_EXPIRED");
    // The clock has not been advanced since this ID token was issued, so the revocation ends it,
    // not its age.
    EXPECT_FALSE(cloud.backend().uidForIdToken(str(body, "id_token")));
}

namespace {
// Holds two signed-in users, so a test can act on one user's document as its owner or as a
// stranger.
class FakeDocumentStoreTest : public FakeBackendTest
{
protected:
    void SetUp() override
    {
        FakeBackendTest::SetUp();
        me = cloud.backend().createSession({"400000000000000000004", "me@example.com", "Me"});
        other = cloud.backend().createSession({"500000000000000000005", "other@example.com", "Other"});
    }

    QString docName(const QString &uid) const
    {
        // The document's id is the owner's uid, so the path alone tells whose document a request
        // touches.
        return cloud.backend().documentsRoot() + "/activeWorkspace/" + uid;
    }
    QUrl docUrl(const QString &uid) const { return url("/v1/" + docName(uid)); }
    QUrl commitUrl() const { return url("/v1/" + cloud.backend().documentsRoot() + ":commit"); }

    static Json workspaceWrite(const QString &name, const QString &rootFolderId)
    {
        // Field values are wrapped in their type, as in {"stringValue": "folder-1"}. updatedAt is
        // not sent as a field; the transform asks the server to fill it in at commit time.
        return Json{{"update", {{"name", name.toStdString()},
                                {"fields", {{"rootFolderId", {{"stringValue", rootFolderId.toStdString()}}}}}}},
                    {"updateTransforms", Json::array({{{"fieldPath", "updatedAt"}, {"setToServerValue", "REQUEST_TIME"}}})}};
    }
    HttpAnswer commit(const Json &writes, const QString &idToken)
    {
        // All the writes go in one request, so a test can check that they succeed or fail
        // together.
        return http.postJson(commitUrl(), Json{{"writes", writes}}, idToken.toLatin1());
    }
    HttpAnswer remove(const QString &uid, const QString &idToken)
    {
        return http.send("DELETE", docUrl(uid), {}, FakeHttp::bearerHeader(idToken.toLatin1()));
    }

    fake::BackendSession me;
    fake::BackendSession other;
};
} // namespace

TEST_F(FakeDocumentStoreTest, CommitStampsTheServerTimeAndGetReadsItBack)
{
    // The owner gets 404 for a document not yet written, not a refusal.
    EXPECT_EQ(http.get(docUrl(me.uid), me.idToken.toLatin1()).status, 404);

    const HttpAnswer written = commit(Json::array({workspaceWrite(docName(me.uid), "folder-1")}), me.idToken);
    ASSERT_EQ(written.status, 200) << written.body.constData();
    // Dropping the final "Z" leaves a prefix that matches whether the server writes milliseconds
    // or finer digits: "02.417" fits both "02.417Z" and "02.417000Z".
    const QString firstTime = clock.now().toUTC().toString(Qt::ISODateWithMs).chopped(1); // "…T09:15:02.417"
    EXPECT_TRUE(str(written.json(), "commitTime").startsWith(firstTime));
    EXPECT_EQ(written.json()["writeResults"][0]["transformResults"][0]["timestampValue"], written.json()["commitTime"]);

    // Without this step both commits could carry the same time, and the check of updatedAt could
    // pass on the old stamp.
    clock.advance(std::chrono::seconds(90));
    ASSERT_EQ(commit(Json::array({workspaceWrite(docName(me.uid), "folder-2")}), me.idToken).status, 200);
    const HttpAnswer read = http.get(docUrl(me.uid), me.idToken.toLatin1());
    ASSERT_EQ(read.status, 200);
    const Json doc = read.json();
    EXPECT_EQ(str(doc, "name"), docName(me.uid));
    EXPECT_EQ(doc["fields"]["rootFolderId"]["stringValue"], "folder-2");
    const QString secondTime = clock.now().toUTC().toString(Qt::ISODateWithMs).chopped(1);
    EXPECT_TRUE(QString::fromStdString(doc["fields"]["updatedAt"]["timestampValue"].get<std::string>()).startsWith(secondTime));
    EXPECT_NE(firstTime, secondTime);
}

TEST_F(FakeDocumentStoreTest, OnlyTheOwnerReadsWritesAndDeletes)
{
    // Stores the document without a request or token, so the checks below do not depend on commit
    // working.
    cloud.backend().putDocument("activeWorkspace/" + me.uid, Json{{"rootFolderId", {{"stringValue", "mine"}}}});

    EXPECT_EQ(http.get(docUrl(me.uid), other.idToken.toLatin1()).status, 403);
    EXPECT_EQ(http.get(docUrl(me.uid)).status, 403) << "no user: the rules deny";
    // A token that cannot be matched to a session gives 401, whereas a missing token, or another
    // user's valid one, gives 403.
    EXPECT_EQ(http.get(docUrl(me.uid), "made-up-token").status, 401);
    EXPECT_EQ(remove(me.uid, other.idToken).status, 403);
    // One foreign write refuses the whole commit.
    const Json writes = Json::array({workspaceWrite(docName(other.uid), "theirs"), workspaceWrite(docName(me.uid), "hijacked")});
    // The first write is to the sender's own document and would be allowed alone. That it is
    // missing afterwards shows nothing was applied before the refusal.
    EXPECT_EQ(commit(writes, other.idToken).status, 403);
    EXPECT_EQ(cloud.backend().document("activeWorkspace/" + me.uid).value()["fields"]["rootFolderId"]["stringValue"], "mine");
    EXPECT_FALSE(cloud.backend().document("activeWorkspace/" + other.uid));

    // Even the owner gets 401 now: the token is checked before ownership counts.
    clock.advance(std::chrono::seconds(3600));
    EXPECT_EQ(http.get(docUrl(me.uid), me.idToken.toLatin1()).status, 401) << "expired ID token";
}

TEST_F(FakeDocumentStoreTest, DeleteRemovesTheDocumentAndIsIdempotent)
{
    ASSERT_EQ(commit(Json::array({workspaceWrite(docName(me.uid), "folder-1")}), me.idToken).status, 200);
    EXPECT_EQ(remove(me.uid, me.idToken).status, 200);
    EXPECT_EQ(http.get(docUrl(me.uid), me.idToken.toLatin1()).status, 404);
    // Deleting a document that is already gone still answers 200, although reading it gives 404.
    EXPECT_EQ(remove(me.uid, me.idToken).status, 200);
}

TEST_F(FakeDocumentStoreTest, CommitRefusesMalformedWrites)
{
    Json untyped = workspaceWrite(docName(me.uid), "x");
    // A bare string where the typed wrapper belongs.
    untyped["update"]["fields"]["rootFolderId"] = "x";
    // The path is well formed but lies under another project's root, not documentsRoot().
    Json badName = workspaceWrite("projects/other/databases/(default)/documents/activeWorkspace/" + me.uid, "x");
    Json transform = workspaceWrite(docName(me.uid), "x");
    transform["updateTransforms"][0]["setToServerValue"] = "SOMETHING_ELSE";
    for (const Json &write : {untyped, badName, transform}) {
        SCOPED_TRACE(write.dump());
        EXPECT_EQ(commit(Json::array({write}), me.idToken).status, 400);
    }
    // The untyped and transform cases name this document, so it would exist if either had been
    // stored in spite of its 400.
    EXPECT_FALSE(cloud.backend().document("activeWorkspace/" + me.uid));
}

namespace {
// Signs in the OAuth fake's current account directly. call() takes the body as raw bytes, so a
// test can send {} with no data member as easily as {"data":null}.
class FakeCallableTest : public FakeBackendTest
{
protected:
    void SetUp() override
    {
        FakeBackendTest::SetUp();
        session = cloud.backend().createSession(cloud.oauth().account());
    }
    HttpAnswer call(const QString &name, const QByteArray &body, const QByteArray &bearer)
    {
        auto headers = FakeHttp::bearerHeader(bearer);
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        return http.send("POST", url(FakeBackend::functionsPrefix + name), body, headers);
    }
    fake::BackendSession session;
};
} // namespace

TEST_F(FakeCallableTest, DataNullReachesTheHandlerAndTheResultIsWrapped)
{
    // The address given to clients in the configuration must be the one the fake serves functions
    // on.
    EXPECT_EQ(cloud.config().functionsBase.toString() + "/echo", url(FakeBackend::functionsPrefix + "echo").toString());
    cloud.backend().setFunction("getInboundReceiptAddress", [](const fake::CallableCall &c) {
        // The handler reports whether it saw null, so the answer itself proves that null arrived
        // as null and not as an empty object.
        return fake::CallableOutcome::ok(Json{{"token", "abc"}, {"sawNull", c.data.is_null()}});
    });
    const HttpAnswer answer = call("getInboundReceiptAddress", R"({"data":null})", session.idToken.toLatin1());
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    // The outer parentheses are needed because the macro would split its arguments at the commas
    // inside the braces.
    EXPECT_EQ(answer.json(), (Json{{"result", {{"token", "abc"}, {"sawNull", true}}}}));
    const auto calls = cloud.backend().callsTo("getInboundReceiptAddress");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].uid, session.uid);
    EXPECT_TRUE(calls[0].data.is_null());

    // From here the outcome is wrapped in "data" instead of "result", the other key a client has
    // to accept.
    cloud.backend().setAnswerWithDataKey(true);
    EXPECT_EQ(call("getInboundReceiptAddress", R"({"data":{}})", session.idToken.toLatin1()).json()["data"]["token"], "abc");
}

TEST_F(FakeCallableTest, FailuresAnswerWithCallableErrorBodies)
{
    // Fails either way: without a prompt it refuses with details, and with one it reports an
    // internal error without them.
    cloud.backend().setFunction("suggestItems", [](const fake::CallableCall &c) {
        if (!c.data.is_object() || !c.data.contains("prompt"))
            return fake::CallableOutcome::fail("INVALID_ARGUMENT", "prompt is required", Json{{"field", "prompt"}});
        return fake::CallableOutcome::fail("INTERNAL", "model unavailable");
    });
    struct Case
    {
        const char *name;
        QString function;
        QByteArray body;
        QByteArray bearer;
        int status;
        // Holds only the members to compare; a case with just a status leaves the message
        // unchecked.
        Json error;
    };
    const QByteArray token = session.idToken.toLatin1();
    const Case cases[] = {
        {"handler refusal with details", "suggestItems", R"({"data":{}})", token, 400,
         {{"status", "INVALID_ARGUMENT"}, {"message", "prompt is required"}, {"details", {{"field", "prompt"}}}}},
        {"handler failure", "suggestItems", R"({"data":{"prompt":"x"}})", token, 500,
         {{"status", "INTERNAL"}, {"message", "model unavailable"}}},
        {"unknown function", "runCloudVisionOcr", R"({"data":null})", token, 404, {{"status", "NOT_FOUND"}}},
        {"no ID token", "suggestItems", R"({"data":null})", {}, 401, {{"status", "UNAUTHENTICATED"}}},
        {"Google token instead", "suggestItems", R"({"data":null})", "ya29.not-a-backend-token", 401,
         {{"status", "UNAUTHENTICATED"}}},
        {"no data member", "suggestItems", R"({})", token, 400, {{"status", "INVALID_ARGUMENT"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = call(c.function, c.body, c.bearer);
        EXPECT_EQ(answer.status, c.status);
        const Json error = answer.json().value("error", Json());
        for (const auto &[key, value] : c.error.items())
            EXPECT_EQ(error.value(key, Json()), value) << key;
        // The loop above cannot notice an extra member, so unexpected details are looked for
        // separately.
        if (!c.error.contains("details")) {
            EXPECT_FALSE(error.contains("details"));
        }
    }
    // Five cases name suggestItems; the missing token, the Google token and the missing data
    // member are refused first, which leaves two.
    EXPECT_EQ(cloud.backend().callsTo("suggestItems").size(), 2) << "refused calls never reach the handler";
}

} // namespace pq::test
