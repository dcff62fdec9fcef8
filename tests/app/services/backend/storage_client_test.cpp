#include "services/backend/storage_client.h"

#include "base/exceptions.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "fakes/loopback_http_server.h"
#include "manual_clock.h"
#include "wait_for.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace pq {

namespace {

QCoro::Task<QString> storageToken(QString token)
{
    co_return token;
}

struct StorageFixture : ::testing::Test
{
    test::ManualClock clock;
    fake::FakeCloud cloud;
    fake::FakeCloud elsewhere; // another origin a redirect may point at
    QNetworkAccessManager network;
    fake::BackendSession alice;
    std::unique_ptr<StorageClient> storage;

    void SetUp() override
    {
        cloud.setClock(clock);
        ASSERT_NE(cloud.start(), 0);
        ASSERT_NE(elsewhere.start(), 0);
        alice = cloud.backend().createSession({"sub-alice", "alice@example.com", "Alice"});
        const AppConfig config = cloud.config();
        storage = std::make_unique<StorageClient>(config.storageBase, config.backend.storageBucket,
                                                  [this] { return storageToken(alice.idToken); }, network, clock);
    }
};

} // namespace

TEST_F(StorageFixture, ANestedObjectPathTravelsAsOneEncodedSegment)
{
    const QString path = "inbound/" + alice.uid + "/r 1.pdf";
    cloud.backend().putStorageObject(path, "%PDF-1.4 bytes", alice.uid, "application/pdf");
    const StorageClient::Download got = test::waitFor(storage->download(path, 1024));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.bytes, "%PDF-1.4 bytes");
    EXPECT_EQ(test::waitFor(storage->remove(path)), 204);
    EXPECT_FALSE(cloud.backend().storageObject(path));

    const auto requests = cloud.server().requestsTo(fake::FakeBackend::storagePrefix);
    ASSERT_EQ(requests.size(), 2);
    const QByteArray object = "/o/inbound%2F" + alice.uid.toUtf8() + "%2Fr%201.pdf";
    EXPECT_EQ(requests[0].rawPath, "/v0/b/fake-project.appspot.com" + object);
    EXPECT_EQ(requests[0].queryValue("alt"), "media");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[1].rawPath, requests[0].rawPath);
    EXPECT_TRUE(requests[1].query.isEmpty());
    for (const auto &r : requests)
        EXPECT_EQ(r.header("authorization"), "Bearer " + alice.idToken.toUtf8());
}

TEST_F(StorageFixture, StatusesAreTheCallersAndOversizedBodiesAreRefused)
{
    EXPECT_EQ(test::waitFor(storage->download("gone.pdf", 1024)).status, 404);
    EXPECT_EQ(test::waitFor(storage->remove("gone.pdf")), 404);
    cloud.backend().putStorageObject("big.pdf", QByteArray(2048, 'x'), alice.uid);
    cloud.backend().putStorageObject("fits.pdf", QByteArray(1024, 'y'), alice.uid);

    // Without a length the body is read only up to the cap: an answer that goes on past it
    // and never ends is still refused at once.
    const struct
    {
        const char *name;
        const char *object;
        std::optional<fake::Fault::Kind> sent;
        bool tooLarge;
    } cases[] = {
        {"announced length over the cap", "big.pdf", std::nullopt, true},
        {"unsized, over the cap", "big.pdf", fake::Fault::Kind::Unsized, true},
        {"unsized, over the cap and never ending", "big.pdf", fake::Fault::Kind::UnsizedStall, true},
        {"unsized, at the cap", "fits.pdf", fake::Fault::Kind::Unsized, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sent)
            cloud.server().addFault("GET", QStringLiteral("/o/") + c.object, fake::Fault{*c.sent});
        const StorageClient::Download got = test::waitFor(storage->download(c.object, 1024));
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.tooLarge, c.tooLarge);
        EXPECT_EQ(got.bytes, c.tooLarge ? QByteArray() : QByteArray(1024, 'y'));
    }
    EXPECT_TRUE(cloud.backend().storageObject("big.pdf"));
}

TEST_F(StorageFixture, TheBearerNeverFollowsARedirectToAnotherHost)
{
    cloud.backend().putStorageObject("a.pdf", "x", alice.uid);
    cloud.server().setHandler([&](const fake::FakeRequest &) {
        return fake::FakeResponse::redirect((elsewhere.baseUrl() + "/steal").toUtf8());
    });
    EXPECT_EQ(test::waitFor(storage->download("a.pdf", 1024)).status, 302);
    EXPECT_TRUE(elsewhere.server().journal().isEmpty());
}

} // namespace pq
