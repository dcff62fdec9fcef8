// The Drive folder picker: the page served once on loopback, the token handed over once, and
// answers (posted or as deep links) accepted only with the request's nonce.
#include "manual_clock.h"
#include "recording_log.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/drive_picker_service.h"
#include "platform/picker_page_host.h"
#include "wait_for.h"

#include "base/exceptions.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pq::test {
namespace {

// Stands in for the user's browser: remembers the address and lets the test act as the page.
class TestBrowser final : public BrowserLauncher
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return succeed;
    }
    QList<QUrl> opened;
    bool succeed = true;
};

struct Reply
{
    int status = 0;
    QByteArray body;
};

class DrivePickerServiceTest : public ::testing::Test
{
protected:
    QNetworkAccessManager network;
    ManualClock clock;
    RecordingLog log;
    DeepLinkReceiver links;
    TestBrowser browser;

    DrivePickerService service(QString key = QStringLiteral("picker-key"), QString appId = {})
    {
        return DrivePickerService(links, browser, std::move(key), clock, log, std::move(appId));
    }

    Reply request(QByteArray method, QUrl url, QByteArray body = {}, QByteArray contentType = "application/json")
    {
        HttpRequest r;
        r.method = std::move(method);
        r.url = std::move(url);
        if (!body.isEmpty() || r.method == "POST")
            r.setBody(std::move(body), contentType);
        const HttpResult result = test::waitFor(fetchHttp(network, clock, std::move(r), milliseconds(10000)));
        return {result.status, result.body};
    }
    QUrl sibling(const QString &leaf) const
    {
        QUrl url = browser.opened.last();
        url.setPath(url.path().replace(QStringLiteral("/picker.html"), QLatin1Char('/') + leaf));
        return url;
    }
    // What the page does first: load itself, then fetch the session once.
    nlohmann::json openPage()
    {
        test::waitUntil([&] { return !browser.opened.isEmpty(); });
        EXPECT_EQ(request("GET", browser.opened.last()).status, 200);
        const Reply session = request("GET", sibling(QStringLiteral("session")));
        EXPECT_EQ(session.status, 200);
        return nlohmann::json::parse(session.body.toStdString());
    }
    int post(const nlohmann::json &answer) { return request("POST", sibling(QStringLiteral("answer")), QByteArray::fromStdString(answer.dump())).status; }
};

TEST_F(DrivePickerServiceTest, MissingKeyFailsWithTheBuildSettingText)
{
    auto picker = service(QString());
    try {
        test::waitFor(picker.pickFolder(QStringLiteral("token")));
        FAIL();
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Missing GOOGLE_PICKER_API_KEY build configuration — Drive selection "
                                              "is unavailable. See README.md."));
    }
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(DrivePickerServiceTest, BrowserThatCannotOpenFailsTheCall)
{
    browser.succeed = false;
    auto picker = service();
    try {
        test::waitFor(picker.pickFolder(QStringLiteral("token")));
        FAIL();
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Could not open the Drive picker."));
    }
}

TEST_F(DrivePickerServiceTest, NoAnswerWithinTenMinutesTimesOutAndClosesThePage)
{
    auto picker = service();
    auto task = picker.pickFolder(QStringLiteral("token"));
    test::waitUntil([&] { return !browser.opened.isEmpty(); });
    clock.advance(milliseconds(599000));
    EXPECT_EQ(request("GET", browser.opened.last()).status, 200); // still waiting
    clock.advance(milliseconds(1000));
    try {
        test::waitFor(std::move(task));
        FAIL();
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Folder selection timed out."));
    }
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(DrivePickerServiceTest, TokenIsFetchedOnceAndNeverInTheAddress)
{
    auto picker = service(QStringLiteral("picker-key"), QStringLiteral("4242"));
    const QString token = QStringLiteral("ya29.a+b/c=d&e#f");
    auto task = picker.pickFolder(token);
    const nlohmann::json session = openPage();
    const QUrl page = browser.opened.last();
    EXPECT_EQ(page.host(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(page.toString(QUrl::FullyEncoded).contains(QStringLiteral("ya29")));
    EXPECT_FALSE(QUrl::fromPercentEncoding(page.toEncoded()).contains(token));
    EXPECT_TRUE(page.fragment().isEmpty());
    EXPECT_EQ(session["token"], token.toStdString());
    EXPECT_EQ(session["key"], "picker-key");
    EXPECT_EQ(session["appId"], "4242");
    // Handed over once; the page itself is served once too.
    EXPECT_EQ(request("GET", sibling(QStringLiteral("session"))).status, 410);
    EXPECT_EQ(request("GET", page).status, 410);

    EXPECT_EQ(post({{"state", session["state"]}, {"cancelled", "false"}, {"id", "folder_1"}, {"name", "Books"}}), 204);
    EXPECT_EQ(test::waitFor(std::move(task)), (PickedDriveFolder{QStringLiteral("folder_1"), QStringLiteral("Books")}));
}

TEST_F(DrivePickerServiceTest, PostedAnswersWithoutTheNonceAreRefusedAndTheWaitGoesOn)
{
    auto picker = service();
    auto task = picker.pickFolder(QStringLiteral("token"));
    const nlohmann::json session = openPage();
    EXPECT_EQ(post({{"cancelled", "false"}, {"id", "evil"}, {"name", "Evil"}}), 403);
    EXPECT_EQ(post({{"state", "guess"}, {"id", "evil"}, {"name", "Evil"}}), 403);
    EXPECT_EQ(request("POST", sibling(QStringLiteral("answer")), "state=x", "application/x-www-form-urlencoded").status,
              400);
    EXPECT_EQ(post({{"state", session["state"]}, {"cancelled", "true"}}), 204);
    EXPECT_EQ(test::waitFor(std::move(task)), std::nullopt);
}

QUrl answerLink(const QString &query)
{
    return QUrl(QStringLiteral("com.plumquill.app.picker://folder-picked?") + query);
}

TEST_F(DrivePickerServiceTest, DeepLinkAnswersNeedTheNonceHostAndBothFields)
{
    const struct {
        const char *name;
        QString query; // %1 = the nonce
        std::optional<PickedDriveFolder> result;
    } cases[] = {
        {"complete", QStringLiteral("id=f_1&name=My%20Books&state=%1"),
         PickedDriveFolder{QStringLiteral("f_1"), QStringLiteral("My Books")}},
        {"cancelled", QStringLiteral("cancelled=true&id=f_1&name=x&state=%1"), std::nullopt},
        {"no name", QStringLiteral("id=f_1&state=%1"), std::nullopt},
        {"id that is no Drive id", QStringLiteral("id=..%2Fx&name=x&state=%1"), std::nullopt},
    };
    for (const auto &c : cases) {
        browser.opened.clear();
        auto picker = service();
        auto task = picker.pickFolder(QStringLiteral("token"));
        const std::string nonce = openPage()["state"].get<std::string>();
        // Ignored: no nonce, a wrong one, another host.
        links.deliver(answerLink(QStringLiteral("id=evil&name=Evil")));
        links.deliver(answerLink(QStringLiteral("id=evil&name=Evil&state=wrong")));
        links.deliver(QUrl(QStringLiteral("com.plumquill.app.picker://other?id=evil&name=Evil&state=")
                           + QString::fromStdString(nonce)));
        clock.advance(milliseconds(800));
        links.deliver(answerLink(c.query.arg(QString::fromStdString(nonce))));
        EXPECT_EQ(test::waitFor(std::move(task)), c.result) << c.name;
    }
}

TEST_F(DrivePickerServiceTest, AnswerSeenOnlyAsTheLatestLinkIsPickedUpByThePoll)
{
    links.deliver(answerLink(QStringLiteral("id=old&name=Old&state=previous")));
    auto picker = service();
    auto task = picker.pickFolder(QStringLiteral("token"));
    const std::string nonce = openPage()["state"].get<std::string>();
    clock.advance(milliseconds(1200)); // the old link is the starting link: not an answer
    links.blockSignals(true);          // delivered without the stream
    links.deliver(answerLink(QStringLiteral("id=new_1&name=New&state=") + QString::fromStdString(nonce)));
    links.blockSignals(false);
    clock.advance(milliseconds(400));
    EXPECT_EQ(test::waitFor(std::move(task)), (PickedDriveFolder{QStringLiteral("new_1"), QStringLiteral("New")}));
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(DrivePickerServiceTest, ServerRefusesAnotherHostName)
{
    PickerPageHost host(QStringLiteral("k"), QStringLiteral("t"), QStringLiteral("n"), {}, clock);
    ASSERT_TRUE(host.start());
    const QUrl url = host.pageUrl();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(url.port()));
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // As a page of a rebound DNS name would arrive: the right address, another Host.
    socket.write("GET " + url.path().toUtf8() + " HTTP/1.1\r\nHost: attacker.example:" + QByteArray::number(url.port())
                 + "\r\n\r\n");
    QByteArray answer;
    test::waitUntil([&] {
        answer += socket.readAll();
        return answer.contains("\r\n");
    });
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << answer.toStdString();
}

} // namespace
} // namespace pq::test
