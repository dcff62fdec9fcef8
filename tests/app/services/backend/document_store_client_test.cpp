#include "services/backend/document_store_client.h"

#include "base/exceptions.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "fakes/loopback_http_server.h"
#include "manual_clock.h"
#include "wait_for.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace pq {

using nlohmann::json;

namespace {

QCoro::Task<QString> fixedToken(QString token)
{
    co_return token;
}

struct DocumentStoreFixture : ::testing::Test
{
    test::ManualClock clock;
    fake::FakeCloud cloud;
    QNetworkAccessManager network;
    fake::BackendSession alice;
    fake::BackendSession bob;
    QString token;
    std::unique_ptr<DocumentStoreClient> store;

    void SetUp() override
    {
        cloud.setClock(clock);
        ASSERT_NE(cloud.start(), 0);
        alice = cloud.backend().createSession({"sub-alice", "alice@example.com", "Alice"});
        bob = cloud.backend().createSession({"sub-bob", "bob@example.com", "Bob"});
        token = alice.idToken;
        const AppConfig config = cloud.config();
        store = std::make_unique<DocumentStoreClient>(config.firestoreBase, config.backend.projectId,
                                                      [this] { return fixedToken(token); }, network, clock);
    }

    QStringList pending() const { return {"inboundReceipts", alice.uid, "pending"}; }
};

} // namespace

TEST_F(DocumentStoreFixture, ListsEveryPageOfACollectionWithTheBearer)
{
    for (int i = 0; i < 5; ++i)
        cloud.backend().putDocument(QStringLiteral("inboundReceipts/%1/pending/p%2").arg(alice.uid).arg(i),
                                    {{"filename", {{"stringValue", QStringLiteral("r%1.pdf").arg(i).toStdString()}}}});
    cloud.backend().setListPageSize(2);
    const QList<StoredDocument> documents = test::waitFor(store->listDocuments(pending()));
    ASSERT_EQ(documents.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(documents[i].id, QStringLiteral("p%1").arg(i));
        EXPECT_EQ(documents[i].text("filename"), QStringLiteral("r%1.pdf").arg(i));
    }
    const auto requests = cloud.server().requestsTo("/pending", "GET");
    ASSERT_EQ(requests.size(), 3);
    for (const auto &r : requests)
        EXPECT_EQ(r.header("authorization"), "Bearer " + alice.idToken.toUtf8());

    EXPECT_TRUE(test::waitFor(store->listDocuments({"inboundReceipts", alice.uid, "imported"})).isEmpty());
}

TEST_F(DocumentStoreFixture, CreateStampsTheServerTimeAndMergeKeepsOtherFields)
{
    json fields = {{"filename", documentText("a.pdf")}, {"fromEmail", documentNull()}};
    const QString id = test::waitFor(store->createDocument({"inboundReceipts", alice.uid, "imported"}, fields, {"importedAt"}));
    EXPECT_EQ(id.size(), 20);
    const auto created = test::waitFor(store->getDocument({"inboundReceipts", alice.uid, "imported", id}));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->text("filename"), "a.pdf");
    EXPECT_TRUE(created->isNull("fromEmail"));
    ASSERT_TRUE(created->timestamp("importedAt"));
    EXPECT_EQ(created->timestamp("importedAt")->toMSecsSinceEpoch(), clock.now().toMSecsSinceEpoch());

    cloud.backend().putDocument("homeNudgeDismissals/" + alice.uid, {{"other", {{"stringValue", "kept"}}}});
    json nudge = {{"emailReceiptsIn", documentBoolean(true)}};
    test::waitFor(store->mergeFields({"homeNudgeDismissals", alice.uid}, nudge));
    const auto merged = test::waitFor(store->getDocument({"homeNudgeDismissals", alice.uid}));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->boolean("emailReceiptsIn"), true);
    EXPECT_EQ(merged->text("other"), "kept");
}

TEST_F(DocumentStoreFixture, MissingDocumentsAreNothingAndDeletesOfThemSucceed)
{
    EXPECT_EQ(test::waitFor(store->getDocument({"inboundReceiptPendingConfirmations", alice.uid})), std::nullopt);
    test::waitFor(store->deleteDocument({"inboundReceiptPendingConfirmations", alice.uid}));
    cloud.backend().putDocument("inboundReceiptPendingConfirmations/" + alice.uid, {{"link", {{"stringValue", "x"}}}});
    test::waitFor(store->deleteDocument({"inboundReceiptPendingConfirmations", alice.uid}));
    EXPECT_FALSE(cloud.backend().document("inboundReceiptPendingConfirmations/" + alice.uid));
}

TEST_F(DocumentStoreFixture, SegmentsAreEncodedAndOtherUsersDocumentsRefused)
{
    // A hostile id cannot climb to another document: its "/" and ".." travel encoded.
    EXPECT_EQ(test::waitFor(store->getDocument({"inboundReceipts", alice.uid, "pending", "../../x"})), std::nullopt);
    const auto sent = cloud.server().journal().last();
    EXPECT_TRUE(sent.rawPath.endsWith("/pending/..%2F..%2Fx")) << sent.rawPath.toStdString();

    try {
        test::waitFor(store->listDocuments({"inboundReceipts", bob.uid, "pending"}));
        FAIL() << "another user's collection was listed";
    } catch (const ApiException &error) {
        EXPECT_EQ(error.status(), 403);
    }
    EXPECT_THROW(test::waitFor(store->getDocument({"inboundReceipts", alice.uid, "pending"})), ProgrammingError);
}

TEST_F(DocumentStoreFixture, ServerFailuresReachTheCaller)
{
    cloud.server().addFault("GET", "/pending", fake::Fault{fake::Fault::Kind::Status, 503, "down"});
    try {
        test::waitFor(store->listDocuments(pending()));
        FAIL() << "a failed listing was taken for an empty one";
    } catch (const ApiException &error) {
        EXPECT_EQ(error.status(), 503);
    }
}

} // namespace pq
