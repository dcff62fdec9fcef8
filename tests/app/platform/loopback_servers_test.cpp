// The limits every loopback server of the app keeps: the sign-in redirect and the picker page.
#include "platform/http_request_reader.h"
#include "platform/oauth_loopback_flow.h"
#include "platform/picker_page_host.h"

#include "following_browser.h"
#include "manual_clock.h"
#include "wait_for.h"

#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pq {
namespace {

using namespace std::chrono_literals;

// The fixture starts both servers and lists them in one table, so each test can put the same raw
// requests to either. flow and picker are built from browser and clock, which therefore stay
// declared above them.
struct LoopbackServersTest : ::testing::Test
{
    test::ManualClock clock;
    test::FollowingBrowser browser;
    OAuthLoopbackFlow flow{browser, clock};
    // Optional so that a test can take the task out and await the grant itself; an empty value
    // tells TearDown there is nothing left to cancel.
    std::optional<QCoro::Task<AuthorizationGrant>> signIn;
    PickerPageHost picker{QStringLiteral("key"), QStringLiteral("token"), QStringLiteral("nonce"), {}, clock};

    struct Server
    {
        const char *name;
        quint16 port;
        QByteArray target; // a request the server accepts
    };
    QList<Server> servers;

    void SetUp() override
    {
        // The opened address is only recorded, not fetched, so the sign-in stays pending for the
        // tests' own requests.
        browser.follow = false;
        ASSERT_TRUE(picker.start());
        signIn = flow.authorize({QUrl(QStringLiteral("https://accounts.example/auth")), QStringLiteral("client"),
                                 {QStringLiteral("openid")}, {}});
        ASSERT_TRUE(flow.isWaiting());
        const QString state = QUrlQuery(browser.opened.value(0)).queryItemValue(QStringLiteral("state"));
        servers = {
            {"picker page", quint16(picker.pageUrl().port()), picker.pageUrl().path().toUtf8()},
            {"sign-in redirect", flow.listeningPort(), "/oauth2redirect?code=c-1&state=" + state.toUtf8()},
        };
    }

    void TearDown() override
    {
        if (!signIn)
            return;
        // No answer will come any more, so the wait has to be cancelled before the task is
        // awaited.
        flow.cancel();
        EXPECT_THROW(test::waitFor(std::move(*signIn)), SignInCancelledException);
    }

    static QByteArray host(const Server &server) { return "127.0.0.1:" + QByteArray::number(server.port); }

    // Sends bytes on a new connection and reads until the server closes it.
    static QByteArray exchange(const Server &server, const QByteArray &bytes)
    {
        // A plain socket sends the bytes as they are, which a repeated Host header needs.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port);
        if (!socket.waitForConnected(10000))
            return "not connected";
        socket.write(bytes);
        QByteArray answer;
        // The answer may come in pieces. The last readAll below picks up bytes that arrived
        // together with the close, or whatever is there if the wait gives up.
        test::waitUntil([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
        return answer + socket.readAll();
    }
};

TEST_F(LoopbackServersTest, ASecondHostHeaderIsRefusedAndTakesNothing)
{
    for (const Server &server : servers) {
        // Whichever of the two a server would check, the other could be a rebound name's.
        for (const QByteArray &hosts : {"Host: evil.example\r\nHost: " + host(server),
                                        "Host: " + host(server) + "\r\nHost: evil.example"}) {
            const QByteArray answer = exchange(server, "GET " + server.target + " HTTP/1.1\r\n" + hosts + "\r\n\r\n");
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 ")) << server.name << ": " << answer.toStdString();
        }
        // The one-time page and the sign-in are still there for the real request.
        const QByteArray answer = exchange(server, "GET " + server.target + " HTTP/1.1\r\nHost: " + host(server) + "\r\n\r\n");
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << server.name << ": " << answer.toStdString();
    }
    // Moving the task out leaves the optional filled, so it is also reset; otherwise TearDown
    // would await the emptied task.
    auto task = std::move(*signIn);
    signIn.reset();
    EXPECT_EQ(test::waitFor(std::move(task)).code, "c-1");
}

TEST_F(LoopbackServersTest, ARequestNotCompleteInTimeIsDropped)
{
    for (const Server &server : servers) {
        // Counted afresh for each server, so that timers already pending are not taken for the
        // connection's.
        const int timersBefore = clock.pendingCount();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port);
        ASSERT_TRUE(socket.waitForConnected(10000)) << server.name;
        // The blank line that ends the headers is left out, so a request that would be accepted
        // stays unfinished.
        socket.write("GET " + server.target + " HTTP/1.1\r\nHost: " + host(server) + "\r\n");
        // The server has taken the connection once its time limit runs.
        ASSERT_TRUE(test::waitUntil([&] { return clock.pendingCount() == timersBefore + 1; })) << server.name;
        // One millisecond short of the limit the timer must still be pending; the next millisecond
        // must end it.
        clock.advance(loopbackRequestTimeLimit - 1ms);
        EXPECT_EQ(clock.pendingCount(), timersBefore + 1) << server.name;
        clock.advance(1ms);
        EXPECT_EQ(clock.pendingCount(), timersBefore) << server.name;
        EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }))
            << server.name << " still holds the unfinished request";
    }
    // The dropped request named the right code and state, yet being unfinished it must not end the
    // sign-in.
    EXPECT_TRUE(flow.isWaiting());
}

} // namespace
} // namespace pq
