/*
 * Tests the HTTP client that puts a bearer token on Google requests, checked from both ends: what
 * a loopback server received, and what the caller got or saw logged. The fixture wires one client
 * to a real QNetworkAccessManager, a fixed token source, a recording log and a clock that a test
 * moves by hand, so limits of 40 seconds or more pass at once. Where a request has to be under way
 * first, the test waits for the server's journal before it moves the clock. A second server plays
 * an origin the client was not given.
 */
#include "services/google/authenticated_http_client.h"

#include "base/exceptions.h"
#include "fakes/loopback_http_server.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace pq {

using namespace std::chrono_literals;
using fake::Fault;
using fake::FakeRequest;
using fake::FakeResponse;
using fake::LoopbackHttpServer;

namespace {

QCoro::Task<QString> fixedToken()
{
    co_return QStringLiteral("access-1");
}

// The co_return after the throw is never reached, but it makes this function a coroutine: the
// error then surfaces when the task is awaited, not at the call itself.
QCoro::Task<QString> failingToken()
{
    throw StateError(UserWords(u"Not signed in."));
    co_return QString();
}

struct TransportFixture : ::testing::Test
{
    LoopbackHttpServer server;
    LoopbackHttpServer otherOrigin;
    QNetworkAccessManager network;
    test::ManualClock clock;
    test::RecordingLog log;
    int tokenRequests = 0;
    // Built from the members above and declared last, so it is destroyed first, while the network,
    // clock and log are still there.
    std::unique_ptr<AuthenticatedHttpClient> client;

    void SetUp() override
    {
        ASSERT_NE(server.listen(), 0);
        ASSERT_NE(otherOrigin.listen(), 0);
        server.setHandler([this](const FakeRequest &request) { return answer(request); });
        otherOrigin.setHandler([](const FakeRequest &) { return FakeResponse::json(200, "{\"other\":true}"); });
        // The token source counts its calls in tokenRequests, which lets a test show that a
        // refused request never got as far as asking. Only server is a configured origin;
        // otherOrigin is not.
        client = std::make_unique<AuthenticatedHttpClient>(
            [this] {
                ++tokenRequests;
                return fixedToken();
            },
            network, clock, QList<QUrl>{QUrl(server.baseUrl())}, log);
    }

    // Picks the answer by path. /status/404 answers 404: mid(8) skips the eight characters of
    // "/status/" and the rest is read as the number. A path with no rule of its own gets 200 and
    // {"ok":true}.
    FakeResponse answer(const FakeRequest &request)
    {
        if (request.path.startsWith("/status/"))
            return FakeResponse::json(request.path.mid(8).toInt(), "{\"s\":1}");
        if (request.path == "/same-origin-redirect")
            return FakeResponse::redirect((server.baseUrl() + "/final").toLatin1());
        if (request.path == "/cross-origin-redirect")
            return FakeResponse::redirect((otherOrigin.baseUrl() + "/landing").toLatin1());
        return FakeResponse::json(200, "{\"ok\":true}");
    }

    HttpRequest get(const QString &path) const
    {
        HttpRequest request;
        request.url = QUrl(server.baseUrl() + path);
        return request;
    }

    // Starts send() and returns once the request reached the server (or the task ended).
    QCoro::Task<HttpResponse> startSend(HttpRequest request, LoopbackHttpServer &target)
    {
        // The journal size is taken before send(), so a request that arrives at once still counts
        // as new. A task that ends without sending also stops the wait, so the returned task may
        // already be finished.
        const qsizetype before = target.journal().size();
        auto task = client->send(std::move(request));
        test::waitUntil([&] { return task.isReady() || target.journal().size() > before; });
        return task;
    }
};

} // namespace

TEST(TimeoutForContentLength, GrowsOneSecondPerWhole100KiB)
{
    // The limit is 40 seconds plus one for each full 102400 bytes, rounded down: 102399 bytes
    // still get 40, and 1048576 bytes are 10.24 steps and get 50. An unknown length counts like an
    // empty body.
    const struct
    {
        std::optional<qint64> length;
        milliseconds expected;
    } cases[] = {
        {std::nullopt, 40s}, {0, 40s}, {102399, 40s}, {102400, 41s}, {204800, 42s}, {1048576, 50s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AuthenticatedHttpClient::timeoutForContentLength(c.length), c.expected)
            << (c.length ? *c.length : -1);
}

TEST(FormatDuration, HoursMinutesSecondsMicroseconds)
{
    EXPECT_EQ(formatDuration(25s), "0:00:25.000000");
    // 3723004 ms is 1 hour, 2 minutes, 3 seconds and 4 ms. The hour is not padded, and the
    // fraction has six digits, so 4 ms prints as 004000.
    EXPECT_EQ(formatDuration(3723004ms), "1:02:03.004000");
}

TEST_F(TransportFixture, BearerReplacesAnyAuthorizationHeaderAndOnlyTheTokenLineIsLogged)
{
    HttpRequest request = get("/drive/v3/files");
    // The query must stay out of the log: the one expected line ends at the path.
    request.url.setQuery("q=secret-query");
    // Spelt in lower case: the client's own bearer must take the place of this header all the
    // same, while X-Keep passes through.
    request.headers.append(std::pair<QByteArray, QByteArray>("authorization", "Basic old"));
    request.headers.append(std::pair<QByteArray, QByteArray>("X-Keep", "yes"));
    HttpResponse response = test::waitFor(client->send(request));
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(test::waitFor(response.readAll()), "{\"ok\":true}");

    ASSERT_EQ(server.journal().size(), 1);
    EXPECT_EQ(server.journal()[0].header("authorization"), "Bearer access-1");
    EXPECT_EQ(server.journal()[0].header("x-keep"), "yes");
    EXPECT_EQ(log.lines, QStringList{"Auth: requesting token for GET /drive/v3/files"});
}

TEST_F(TransportFixture, RefusalsFrom400AreLoggedAndStillReturned)
{
    // 399 and 400 sit on either side of the point from which an answer is logged as refused.
    // Neither throws: the caller gets the status and the body in both cases.
    const struct
    {
        int status;
        bool logged;
    } cases[] = {{399, false}, {400, true}, {404, true}, {500, true}, {204, false}};
    for (const auto &c : cases) {
        log.lines.clear();
        HttpResponse response = test::waitFor(client->send(get(QStringLiteral("/status/%1").arg(c.status))));
        EXPECT_EQ(response.status(), c.status);
        if (c.status != 204)
            EXPECT_EQ(test::waitFor(response.readAll()), "{\"s\":1}");
        ASSERT_EQ(log.lines.size(), c.logged ? 2 : 1) << c.status;
        if (c.logged)
            EXPECT_EQ(log.lines[1], QStringLiteral("HTTP %1 for GET /status/%1 (0ms)").arg(c.status));
    }
}

TEST_F(TransportFixture, TokenFailureSendsNothing)
{
    AuthenticatedHttpClient failing([] { return failingToken(); }, network, clock,
                                    QList<QUrl>{QUrl(server.baseUrl())}, log);
    EXPECT_THROW(test::waitFor(failing.send(get("/files"))), StateError);
    // Gives a request sent by mistake time to arrive; without this the empty journal would prove
    // little.
    test::processEventsFor(20ms);
    EXPECT_TRUE(server.journal().isEmpty());
    EXPECT_EQ(log.lines, QStringList{"Auth: requesting token for GET /files"});
}

TEST_F(TransportFixture, HeaderTimeOutAbortsAtTheLimitOfTheRealBodyLength)
{
    // The limit follows the size of the body given to setBody(): 102400 bytes add one second to
    // the 40, 204800 add two. The test sets no Content-Length itself.
    const struct
    {
        qint64 bodyBytes;
        bool hasBody;
        milliseconds limit;
    } cases[] = {{0, false, 40s}, {102400, true, 41s}, {204800, true, 42s}};
    for (const auto &c : cases) {
        log.lines.clear();
        server.addFault("POST", "/upload", Fault{Fault::Kind::DelayHeaders, 0, {}, 600000});
        HttpRequest request = get("/upload");
        request.method = "POST";
        if (c.hasBody)
            request.setBody(QByteArray(c.bodyBytes, 'x'), "application/octet-stream");
        // Waits until the server has the request, so the clock is not moved before the exchange
        // has begun.
        auto task = startSend(request, server);
        ASSERT_FALSE(task.isReady());
        // Stops one millisecond short to show the limit is not early; the next step lands on it
        // exactly. For 102400 bytes the two points are 40.999 and 41 seconds.
        clock.advance(c.limit - 1ms);
        EXPECT_FALSE(task.isReady()) << c.bodyBytes;
        clock.advance(1ms);
        EXPECT_THROW(test::waitFor(std::move(task)), TimeoutException);
        ASSERT_EQ(log.lines.size(), 2);
        EXPECT_EQ(log.lines[1], QStringLiteral("HTTP request failed for POST /upload — No answer within 0:00:%1.000000 (%2ms)")
                                    .arg(c.limit.count() / 1000)
                                    .arg(c.limit.count()));
        EXPECT_EQ(server.journal().last().body.size(), c.bodyBytes);
    }
}

TEST_F(TransportFixture, StalledBodyFailsAfterTheIdleLimit)
{
    server.addFault("GET", "/stall", Fault{Fault::Kind::StallBody});
    HttpResponse response = test::waitFor(client->send(get("/stall")));
    EXPECT_EQ(response.status(), 200);
    // Qt's HTTP thread may deliver the half body after the headers: wait for it, so no late
    // data can re-arm the idle timer once the clock has moved.
    const QList<QNetworkReply *> replies = network.findChildren<QNetworkReply *>();
    // Exactly one reply may exist, or replies[0] might not be the stalled one.
    ASSERT_EQ(replies.size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return replies[0]->bytesAvailable() > 0; }));
    auto body = response.readAll();
    clock.advance(HttpResponse::defaultIdleLimit - 1ms);
    EXPECT_FALSE(body.isReady());
    clock.advance(1ms);
    EXPECT_THROW(test::waitFor(std::move(body)), TimeoutException);
}

TEST_F(TransportFixture, DroppedConnectionIsALostResponseAndTheWriteIsNotSentAgain)
{
    // Qt's HTTP layer would quietly send the request again on a dropped connection; an append
    // sent twice is a duplicate row, so the drop must reach the caller instead.
    for (const auto kind : {Fault::Kind::DropBeforeApply, Fault::Kind::DropAfterApply}) {
        server.clearJournal();
        log.lines.clear();
        server.addFault("POST", "/append", Fault{kind});
        HttpRequest request = get("/append");
        request.method = "POST";
        request.setBody("{\"values\":[[1]]}", "application/json");
        // Caught by hand because isLostResponse() needs the exception itself; EXPECT_THROW checks
        // only its type.
        try {
            test::waitFor(client->send(request));
            ADD_FAILURE() << "expected a failure";
        } catch (const std::exception &error) {
            EXPECT_TRUE(isLostResponse(std::current_exception())) << error.what();
        }
        test::processEventsFor(20ms);
        EXPECT_EQ(server.journal().size(), 1);
        ASSERT_EQ(log.lines.size(), 2);
        EXPECT_TRUE(log.lines[1].startsWith("HTTP request failed for POST /append — ")) << log.lines[1].toStdString();
        EXPECT_TRUE(log.lines[1].endsWith("(0ms)"));
    }
}

// What the transport relies on: aborting a reply closes its connection. Qt opens at most six
// connections to one host, so were aborted ones kept, the seventh request would never leave.
TEST(QtNetworkAbort, AbortedRequestsGiveTheirConnectionsBack)
{
    LoopbackHttpServer server;
    ASSERT_NE(server.listen(), 0);
    server.setHandler([](const FakeRequest &) { return FakeResponse::noAnswer(); });
    QNetworkAccessManager network;
    const QNetworkRequest request(QUrl(server.baseUrl() + "/never"));
    for (int i = 1; i <= 7; ++i) {
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        // Aborting before the request has reached the server would not show that a connection was
        // used and given back.
        ASSERT_TRUE(test::waitUntil([&] { return server.journal().size() == i; })) << "request " << i;
        reply->abort();
    }
    std::unique_ptr<QNetworkReply> eighth(network.get(request));
    EXPECT_TRUE(test::waitUntil([&] { return server.journal().size() == 8; }));
    // Seven, not eight: the last reply is still held, so its connection stays open.
    EXPECT_TRUE(test::waitUntil([&] { return server.closedConnections() == 7; }));
    EXPECT_EQ(server.closedConnections(), 7);
}

// Every way of giving up an exchange closes its connection, so later requests to the host
// still leave.
TEST_F(TransportFixture, GivenUpExchangesCloseTheirConnection)
{
    server.setHandler([this](const FakeRequest &request) {
        return request.path == "/never" ? FakeResponse::noAnswer() : answer(request);
    });
    // Hands back a response whose headers have arrived but whose body does not come.
    const auto stalledResponse = [this] {
        server.addFault("GET", "/stall", Fault{Fault::Kind::StallAfterHeaders});
        return test::waitFor(client->send(get("/stall")));
    };
    const struct
    {
        const char *name;
        std::function<void()> giveUp;
    } cases[] = {
        {"no headers within the limit",
         [&] {
             auto task = startSend(get("/never"), server);
             clock.advance(AuthenticatedHttpClient::timeoutForContentLength(std::nullopt));
             EXPECT_THROW(test::waitFor(std::move(task)), TimeoutException);
         }},
        {"no body byte within the idle limit",
         [&] {
             HttpResponse response = stalledResponse();
             auto body = response.readAll();
             clock.advance(HttpResponse::defaultIdleLimit);
             EXPECT_THROW(test::waitFor(std::move(body)), TimeoutException);
         }},
        {"body not complete by its deadline",
         [&] {
             HttpResponse response = stalledResponse();
             // Takes a point on the monotonic clock, not a length of time: if the clock reads 40
             // s, the deadline is 45 s.
             auto body = response.readAllBefore(clock.monotonic() + 5s);
             clock.advance(5s);
             EXPECT_THROW(test::waitFor(std::move(body)), TimeoutException);
         }},
        {"response dropped unread", [&] { HttpResponse response = stalledResponse(); }},
    };
    for (const auto &c : cases) {
        // The server's count runs on over the cases, so each case measures the difference from
        // here.
        const int closedBefore = server.closedConnections();
        for (int i = 1; i <= 7; ++i) {
            const qsizetype sent = server.journal().size();
            c.giveUp();
            // Each round must have put exactly one request on the wire; one stuck behind kept
            // connections fails here with its number.
            ASSERT_EQ(server.journal().size(), sent + 1) << c.name << ", request " << i;
        }
        HttpResponse eighth = test::waitFor(client->send(get("/files")));
        EXPECT_EQ(eighth.status(), 200) << c.name;
        EXPECT_EQ(test::waitFor(eighth.readAll()), "{\"ok\":true}"); // read whole: its connection stays open
        // At least 7 ends the wait and the next line wants exactly 7, so an extra close is caught
        // as well.
        EXPECT_TRUE(test::waitUntil([&] { return server.closedConnections() - closedBefore >= 7; })) << c.name;
        EXPECT_EQ(server.closedConnections() - closedBefore, 7) << c.name;
    }
}

TEST_F(TransportFixture, SameOriginRedirectIsFollowedWithTheBearer)
{
    HttpResponse response = test::waitFor(client->send(get("/same-origin-redirect")));
    EXPECT_EQ(response.status(), 200);
    ASSERT_EQ(server.requestsTo("/final").size(), 1);
    EXPECT_EQ(server.requestsTo("/final")[0].header("authorization"), "Bearer access-1");
}

TEST_F(TransportFixture, BearerIsNotSentAcrossARedirectToAnotherOrigin)
{
    HttpResponse response = test::waitFor(client->send(get("/cross-origin-redirect")));
    // The redirect is handed to the caller as it came instead of being followed, so the other
    // server must stay without a request.
    EXPECT_EQ(response.status(), 302);
    test::processEventsFor(20ms);
    EXPECT_TRUE(otherOrigin.journal().isEmpty());
}

TEST_F(TransportFixture, RequestToAnOriginNotConfiguredIsRefusedBeforeAskingForAToken)
{
    HttpRequest request;
    request.url = QUrl(otherOrigin.baseUrl() + "/files?access=1");
    EXPECT_THROW(test::waitFor(client->send(request)), ProgrammingError);
    HttpRequest plainHttp;
    plainHttp.url = QUrl("http://www.googleapis.com/drive/v3/files");
    EXPECT_THROW(test::waitFor(client->send(plainHttp)), ProgrammingError);
    test::processEventsFor(20ms);
    EXPECT_EQ(tokenRequests, 0);
    EXPECT_TRUE(otherOrigin.journal().isEmpty());
    // One failure line for each refusal and no token line. The logged path drops the query, so
    // access=1 does not appear.
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines[0], QStringLiteral("HTTP request failed for GET /files — Refusing to send an access token to %1 (0ms)")
                                .arg(otherOrigin.baseUrl()));
}

TEST_F(TransportFixture, ClosedClientFailsLaterRequests)
{
    client->close();
    EXPECT_THROW(test::waitFor(client->send(get("/files"))), HttpClientException);
    EXPECT_TRUE(server.journal().isEmpty());
}

TEST(AuthenticatedHttpClientSetup, RefusesPlainHttpOriginsOffLoopback)
{
    QNetworkAccessManager network;
    test::RecordingLog log;
    // The origin list is checked in the constructor, before any request or token. The fixture's
    // loopback origin passes the same check.
    EXPECT_THROW(AuthenticatedHttpClient([] { return fixedToken(); }, network, systemClock(),
                                         QList<QUrl>{QUrl("http://www.googleapis.com")}, log),
                 ProgrammingError);
}

} // namespace pq
