// The update check over real https on loopback: the manifest's answers, its time limit, and
// the certificate trusted only through the configuration the checker was given.
#include "services/app_update/app_update_checker.h"

#include "manual_clock.h"
#include "recording_log.h"
#include "update_test_kit.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {
namespace {

using namespace std::chrono_literals;
using test::UpdateSite;

// Runs the update checker against a local https site and looks at two results: the offer it
// returns, if there is one, and the lines it logs. Each test first sets the site's routes or
// faults, then runs a check and waits for its task. The network manager, manual clock and log
// belong to the fixture, so they outlive each checker, and several checks in one test share
// connections and add to the same log. An empty optional means that no update is offered, whatever
// the cause.
class AppUpdateCheckerTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no check starts against a site
    // without a certificate.
    void SetUp() override { ASSERT_TRUE(site.isReady()) << "the test certificate could not be made"; }

    // Builds a new checker for each call and waits for its answer while that checker is still
    // alive.
    std::optional<AppUpdateInfo> check(AppUpdateSettings settings, std::optional<QSslConfiguration> tls)
    {
        AppUpdateChecker checker(network, clock, log, std::move(settings), std::move(tls));
        return test::waitFor(checker.checkForUpdate());
    }
    std::optional<AppUpdateInfo> check() { return check(site.settings(test::ownTestCommit), site.tls()); }

    // Replaces the manifest route, so a loop can call it once per case and the checker sees just
    // the latest body and status.
    void serveManifest(const QByteArray &body, int status = 200)
    {
        site.routes.insert(QStringLiteral("/version.json"), fake::FakeResponse::json(status, body));
    }

    QTemporaryDir temp;
    // Must stay declared after temp: members are initialised in declaration order, and this one
    // needs the folder's path.
    UpdateSite site{temp.path()};
    QNetworkAccessManager network;
    test::ManualClock clock;
    test::RecordingLog log;
};

TEST_F(AppUpdateCheckerTest, OffersAnotherCommitWithItsSignedHash)
{
    site.publish(test::newerTestCommit, "archive bytes");
    const auto offer = check();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->buildCommit, test::newerTestCommit);
    EXPECT_EQ(offer->shortCommit(), QStringLiteral("fedcba9"));
    EXPECT_EQ(offer->versionLabel, QStringLiteral("1.0.1+3"));
    EXPECT_EQ(offer->zipUrl, QUrl(site.url(QStringLiteral("/Plumquill.zip"))));
    EXPECT_TRUE(hasValidAppUpdateSignature(*offer, site.key.publicKey()));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(AppUpdateCheckerTest, ManifestsThatOfferNothing)
{
    const QString zip = site.url(QStringLiteral("/Plumquill.zip"));
    const auto manifest = [&](const QString &commit, const QString &zipUrl, const char *extra = "") {
        return QStringLiteral(R"({"buildCommit":"%1","versionLabel":"1.0.1+3","zipUrl":"%2"%3})")
            .arg(commit, zipUrl, QLatin1String(extra))
            .toUtf8();
    };
    // Apart from the first case, these name the newer commit wherever they are JSON objects, so a
    // matching commit cannot be what refuses them. The 404 and 403 cases carry an acceptable body,
    // which leaves the status as the sole reason.
    const struct
    {
        const char *what;
        QByteArray body;
        int status;
    } cases[] = {
        {"own commit", manifest(test::ownTestCommit, zip), 200},
        {"no versionLabel", QStringLiteral(R"({"buildCommit":"%1","zipUrl":"%2"})").arg(test::newerTestCommit, zip).toUtf8(), 200},
        {"null versionLabel", QStringLiteral(R"({"buildCommit":"%1","versionLabel":null,"zipUrl":"%2"})").arg(test::newerTestCommit, zip).toUtf8(), 200},
        {"http archive", manifest(test::newerTestCommit, QStringLiteral("http://127.0.0.1:%1/Plumquill.zip").arg(site.server.port())), 200},
        {"file archive", manifest(test::newerTestCommit, QStringLiteral("file:///tmp/Plumquill.zip")), 200},
        {"archive on another host", manifest(test::newerTestCommit, QStringLiteral("https://elsewhere.example/Plumquill.zip")), 200},
        {"JSON array", "[1,2,3]", 200},
        {"not JSON", "<html>busy</html>", 200},
        {"404", manifest(test::newerTestCommit, zip), 404},
        {"403", manifest(test::newerTestCommit, zip), 403},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serveManifest(c.body, c.status);
        EXPECT_FALSE(check());
    }
    // The log is not cleared between cases, so this one look after the loop covers them all: each
    // refusal must be silent.
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AppUpdateCheckerTest, AValueOfTheWrongTypeOffersNothingWithOneLogLine)
{
    serveManifest(QStringLiteral(R"({"buildCommit":42,"versionLabel":"1.0.1+3","zipUrl":"%1"})")
                      .arg(site.url(QStringLiteral("/Plumquill.zip")))
                      .toUtf8());
    EXPECT_FALSE(check());
    // Comparing the whole list checks the wording and also that exactly one line was written.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Update check: the manifest's \"buildCommit\" is not text; no update offered.")});
}

TEST_F(AppUpdateCheckerTest, NoCheckWithoutAKnownCommitOrKey)
{
    site.publish(test::newerTestCommit, "archive bytes");
    EXPECT_FALSE(check(site.settings(QStringLiteral("unknown")), site.tls()));
    AppUpdateSettings noKey = site.settings(test::ownTestCommit);
    noKey.publicKey.clear();
    EXPECT_FALSE(check(noKey, site.tls()));
    // An empty journal shows that both checks gave up before sending a request, rather than
    // rejecting a manifest they had fetched.
    EXPECT_TRUE(site.server.journal().isEmpty());
}

TEST_F(AppUpdateCheckerTest, TheTestCertificateIsTrustedOnlyThroughTheGivenConfiguration)
{
    site.publish(test::newerTestCommit, "archive bytes");
    EXPECT_FALSE(check(site.settings(test::ownTestCommit), std::nullopt));
    // Qt keeps a connection per host with the TLS settings it was opened with; the app never
    // mixes two settings on one manager, so start afresh for the second.
    network.clearConnectionCache();
    EXPECT_TRUE(check());
}

TEST_F(AppUpdateCheckerTest, ARedirectOffTheAllowedHostsOffersNothing)
{
    site.publish(test::newerTestCommit, "archive bytes");
    // Copied before the route is overwritten below, so the same manifest can be served from the
    // new path.
    const fake::FakeResponse manifest = site.routes.value(QStringLiteral("/version.json"));
    site.routes.insert(QStringLiteral("/moved.json"), manifest);
    site.routes.insert(QStringLiteral("/version.json"), fake::FakeResponse::redirect("https://elsewhere.example/version.json"));
    EXPECT_FALSE(check());
    // The counterpart: a redirect that stays on the site's own host is followed to the manifest
    // and yields the offer.
    site.routes.insert(QStringLiteral("/version.json"), fake::FakeResponse::redirect(site.url(QStringLiteral("/moved.json")).toUtf8()));
    EXPECT_TRUE(check());
}

TEST_F(AppUpdateCheckerTest, AManifestSlowerThanEightSecondsOffersNothing)
{
    site.publish(test::newerTestCommit, "archive bytes");
    site.server.addFault("GET", QStringLiteral("/version.json"), {fake::Fault::Kind::DelayHeaders, 200, {}, 60000});
    AppUpdateChecker checker(network, clock, log, site.settings(test::ownTestCommit), site.tls());
    auto task = checker.checkForUpdate();
    // The clock may move only once the request has reached the server; the time limit is then
    // measured on a request in progress.
    ASSERT_TRUE(test::waitUntil([&] { return !site.server.journal().isEmpty(); }));
    clock.advance(7900ms);
    // Lets pending events run, so a limit that fired too early, at 7900 ms, would show up in the
    // next line.
    test::processEventsFor(50ms);
    EXPECT_FALSE(task.isReady());
    // 7900 + 100 = 8000 ms, exactly the limit, so the task must now end without an offer.
    clock.advance(100ms);
    EXPECT_FALSE(test::waitFor(std::move(task), 5s));
}

} // namespace
} // namespace pq
