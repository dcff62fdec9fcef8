/*
 * Drives whole browser sign-ins against a fake authorization server and checks what the loopback
 * flow sends, accepts, refuses and shows. An attempt opens the authorization address in a test
 * browser, the fake server redirects to the flow's own listener, and the answer arriving there
 * ends the wait with a grant or an exception; an answer with a wrong state leaves the wait
 * running. The fixture's answer template decides what the redirect carries, so it has to be set
 * before authorize is called. Some tests turn the browser's following off and play its part
 * themselves.
 */
#include "platform/oauth_loopback_flow.h"

#include "platform/browser_hand_off.h"

#include "fakes/loopback_http_server.h"
#include "following_browser.h"
#include "manual_clock.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <unistd.h>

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
    test::ManualClock clock;
    OAuthLoopbackFlow flow{browser, clock};
    // What the authorization server appends to the redirect; "{state}" is replaced.
    QString answer = QStringLiteral("code=auth-code-1&state={state}");

    void SetUp() override
    {
        ASSERT_NE(authServer.listen(), 0);
        // The handler reads answer when a request arrives, so a test can change it between
        // attempts on the same server.
        authServer.setHandler([this](const FakeRequest &request) {
            // replace edits the string in place, hence the copy: the template must keep its
            // placeholder for the next attempt. With state s1 the target ends in
            // "?code=auth-code-1&state=s1".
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

    // True when this process still listens on the IPv4 port, read from /proc. Probing the port
    // over the network proves nothing on a busy machine: another process may take the freed
    // port at once (and may be another sign-in listener that a probe would disturb).
    static bool thisProcessListensOn(quint16 port)
    {
        QSet<QByteArray> ownSockets;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        // System makes QDir list links whose target is no ordinary file, as is the case for
        // sockets.
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const QByteArray path = fds.filePath(fd).toLocal8Bit();
            // readlink adds no terminator and returns -1 on failure, for instance when the
            // listing's own descriptor is closed by now; that gives an empty link, which is
            // skipped.
            const ssize_t length = ::readlink(path.constData(), target, sizeof(target) - 1);
            const QByteArray link(target, length > 0 ? int(length) : 0);
            // A socket's link reads like "socket:[12345]". Dropping the 8 characters before the
            // number and the closing bracket leaves 14 - 9 = 5 characters, the inode "12345".
            if (link.startsWith("socket:[") && link.endsWith(']'))
                ownSockets.insert(link.mid(8, link.size() - 9));
        }
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            ADD_FAILURE() << "cannot read /proc/net/tcp";
        // The table writes the port as four upper-case hex digits: 8080 becomes ":1F90", and 80 is
        // padded to ":0050".
        const QByteArray localPort = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        table.readLine(); // header
        while (!table.atEnd()) {
            // simplified() collapses the column padding, which keeps the field indexes steady. The
            // inode in field 9 is what ties a listener to this process rather than to another one
            // on the same port.
            const QList<QByteArray> fields = table.readLine().simplified().split(' ');
            // sl local_address rem_address st ... inode: state 0A is LISTEN
            if (fields.size() > 9 && fields[1].endsWith(localPort) && fields[3] == "0A" && ownSockets.contains(fields[9]))
                return true;
        }
        return false;
    }
};

} // namespace

TEST(Pkce, S256ChallengeMatchesTheReferenceVector)
{
    EXPECT_EQ(codeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // PKCE allows verifiers of 43 to 128 characters, so this is the shortest permitted length.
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
    // Only the hash travels in the address; the grant carries the verifier itself, and the two
    // must belong together for the token exchange to succeed.
    EXPECT_EQ(sent.queryValue("code_challenge"), codeChallengeS256(grant.codeVerifier));
    EXPECT_EQ(sent.queryValue("redirect_uri"), grant.redirectUri);
    const QUrl redirect(grant.redirectUri);
    EXPECT_EQ(redirect.scheme(), "http");
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(redirect.path(), "/oauth2redirect");
    // The grant can be ready before the browser has read the page, so the body is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return !browser.finalBody.isEmpty(); }));
    EXPECT_TRUE(browser.finalBody.contains("You are signed in"));
    EXPECT_FALSE(thisProcessListensOn(quint16(redirect.port()))) << "the listener serves one answer only";
}

// The page never says the sign-in is done when the answer leaves out access the app asked for
// (the app refuses such a sign-in); Google's long names of email and profile count as given.
TEST_F(FlowFixture, ThePageSaysToReturnToFinishWhenAccessWasLeftOut)
{
    const QString drive = QStringLiteral("https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file");
    const QString longNames = QStringLiteral("https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fuserinfo.email+"
                                             "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fuserinfo.profile");
    // done tells which of the two pages is expected. An answer without a scope counts as full
    // access, since OAuth lets a server leave it out when it grants what was asked.
    const struct
    {
        const char *name;
        QString scope;
        bool done;
    } cases[] = {
        {"no scope in the answer", QString(), true},
        {"every scope given", "&scope=openid+email+profile+" + drive, true},
        {"email and profile under their long names", "&scope=openid+" + longNames + "+" + drive, true},
        {"Drive left out", QStringLiteral("&scope=openid+email+profile"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answer = QStringLiteral("code=auth-code-1&state={state}") + c.scope;
        // Left over from the previous case, the old page would satisfy the wait below at once.
        browser.finalBody.clear();
        const AuthorizationGrant grant = test::waitFor(flow.authorize(request()));
        // The app decides: the code is handed on either way.
        EXPECT_EQ(grant.code, "auth-code-1");
        ASSERT_TRUE(test::waitUntil([&] { return !browser.finalBody.isEmpty(); }));
        EXPECT_EQ(browser.finalBody.contains("You are signed in. You can close this tab and return to Plumquill."),
                  c.done);
        EXPECT_EQ(browser.finalBody.contains("Not all the access Plumquill asked for was given. Return to Plumquill "
                                             "to finish signing in."),
                  !c.done);
    }
}

// Every answer here carries the right state, so it belongs to this attempt and must end it, unlike
// the forged answers in the next test.
TEST_F(FlowFixture, AnswersThatAreNotTheGrantEndTheWaitWithTheirOwnFailure)
{
    const struct
    {
        QString answer;
        // Chooses the expected exception type: SignInCancelledException when true, StateError when
        // false. An unrelated type passes both handlers and fails the test.
        bool cancelled;
        QString message;
    } cases[] = {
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

// The four cases cover a wrong, a missing and an empty state, with a code and with an error: a
// foreign answer must neither supply a code nor cancel the sign-in.
TEST_F(FlowFixture, AnswerWithoutThisAttemptsStateIsRefusedAndTheWaitGoesOn)
{
    const QString cases[] = {
        "code=forged-code&state=forged",
        "error=access_denied&state=forged",
        "code=forged-code",
        "error=access_denied&state=",
    };
    for (const QString &forged : cases) {
        answer = forged;
        browser.finalBody.clear();
        auto task = flow.authorize(request());
        ASSERT_TRUE(test::waitUntil([&] { return !browser.finalBody.isEmpty(); })) << forged.toStdString();
        EXPECT_TRUE(browser.finalBody.contains("does not belong to the current sign-in")) << forged.toStdString();
        EXPECT_TRUE(flow.isWaiting()) << forged.toStdString();
        EXPECT_FALSE(task.isReady()) << forged.toStdString();

        // The real answer still ends the wait.
        const FakeRequest sent = authServer.journal().last();
        QNetworkAccessManager network;
        // Sent straight to the listener with the state read from this attempt's own request, the
        // newest in the journal.
        std::unique_ptr<QNetworkReply> real(network.get(QNetworkRequest(
            QUrl(sent.queryValue("redirect_uri") + "?code=auth-code-1&state=" + sent.queryValue("state")))));
        const AuthorizationGrant grant = test::waitFor(std::move(task));
        EXPECT_EQ(grant.code, "auth-code-1") << forged.toStdString();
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
    // Finding the listener here also proves that the /proc lookup can see it, which gives the
    // negative check after cancel its meaning.
    EXPECT_TRUE(thisProcessListensOn(port));

    flow.cancel();
    EXPECT_THROW(test::waitFor(std::move(task)), SignInCancelledException);
    EXPECT_FALSE(thisProcessListensOn(port));
}

TEST_F(FlowFixture, NoBrowserIsAClearFailure)
{
    browser.follow = false;
    // With no browser opened no answer can come, so authorize must fail instead of waiting.
    browser.openResult = false;
    EXPECT_THROW(test::waitFor(flow.authorize(request())), StateError);
    EXPECT_FALSE(flow.isWaiting());
}

// Without a browser the address is kept for the user to open by hand, and the sign-in finishes
// when they do: the answer still comes to the loopback listener.
TEST_F(FlowFixture, WithoutABrowserTheAddressIsOpenedByHand)
{
    browser.follow = false;
    browser.openResult = false;
    // The same refusal ended the sign-in in the test above; behind the hand-off the flow keeps
    // waiting, because the address is held for the user.
    BrowserHandOff handOff(browser);
    OAuthLoopbackFlow byHand{handOff, clock};
    std::optional<AuthorizationGrant> grant;
    // The coroutine's captures live in the lambda object, not in its frame, so run has to stay a
    // named local for as long as the task may resume.
    auto run = [&]() -> QCoro::Task<> { grant = co_await byHand.authorize(request()); };
    auto task = run();
    // A QCoro task runs on the call until it first suspends, so the listener is already up here.
    ASSERT_TRUE(byHand.isWaiting());
    const QUrl address = handOff.manualAddress();
    ASSERT_TRUE(address.isValid());
    EXPECT_EQ(address, browser.opened.last());

    FollowingBrowser user; // the browser the user starts and pastes the address into
    user.openUrl(address);
    ASSERT_TRUE(test::waitUntil([&] { return grant.has_value(); }));
    EXPECT_EQ(grant->code, "auth-code-1");
    handOff.clear();
    EXPECT_TRUE(handOff.manualAddress().isEmpty());

    // A browser that opens leaves nothing to open by hand.
    browser.openResult = true;
    EXPECT_TRUE(handOff.openUrl(address));
    EXPECT_TRUE(handOff.manualAddress().isEmpty());
}

} // namespace pq
