#include "services/backend/callable_functions_client.h"

#include "base/exceptions.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "fakes/loopback_http_server.h"
#include "manual_clock.h"
#include "qt_printers.h"
#include "wait_for.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace pq {

using namespace std::chrono_literals;
using fake::CallableCall;
using fake::CallableOutcome;
using nlohmann::json;

namespace {

QCoro::Task<std::optional<QString>> tokenOrNothing(std::optional<QString> token)
{
    co_return token;
}

struct CallableFixture : ::testing::Test
{
    test::ManualClock clock;
    fake::FakeCloud cloud;
    QNetworkAccessManager network;
    fake::BackendSession session;
    std::optional<QString> idToken;
    std::unique_ptr<CallableFunctionsClient> functions;

    void SetUp() override
    {
        cloud.setClock(clock);
        ASSERT_NE(cloud.start(), 0);
        session = cloud.backend().createSession({"sub-alice", "alice@example.com", "Alice"});
        idToken = session.idToken;
        functions = std::make_unique<CallableFunctionsClient>(
            cloud.config().functionsBase, [this] { return tokenOrNothing(idToken); }, network, clock);
    }

    QList<fake::FakeRequest> requestsTo(const QString &name)
    {
        return cloud.server().requestsTo(fake::FakeBackend::functionsPrefix + name, "POST");
    }
};

} // namespace

TEST_F(CallableFixture, CallWithoutDataSendsDataNullWithTheBackendIdToken)
{
    cloud.backend().setFunction("getInboundReceiptAddress",
                                [](const CallableCall &) { return CallableOutcome::ok({{"token", "abc123"}}); });
    const json result = test::waitFor(functions->call(QStringLiteral("getInboundReceiptAddress")));
    EXPECT_EQ(result, json({{"token", "abc123"}}));
    ASSERT_EQ(requestsTo("getInboundReceiptAddress").size(), 1);
    const fake::FakeRequest sent = requestsTo("getInboundReceiptAddress")[0];
    EXPECT_EQ(sent.body, "{\"data\":null}");
    EXPECT_EQ(sent.header("authorization"), "Bearer " + session.idToken.toUtf8());
    EXPECT_TRUE(sent.header("content-type").startsWith("application/json"));
    ASSERT_EQ(cloud.backend().callsTo("getInboundReceiptAddress").size(), 1);
    EXPECT_EQ(cloud.backend().callsTo("getInboundReceiptAddress")[0].uid, session.uid);
}

TEST_F(CallableFixture, DataIsSentAndBothResultKeysAreAccepted)
{
    cloud.backend().setFunction("suggestItems", [](const CallableCall &call) {
        return CallableOutcome::ok({{"text", call.data.value("prompt", std::string()) + "!"}});
    });
    for (const bool olderServer : {false, true}) {
        cloud.backend().setAnswerWithDataKey(olderServer);
        json data = {{"prompt", "milk"}};
        const json result = test::waitFor(functions->call(QStringLiteral("suggestItems"), std::move(data)));
        EXPECT_EQ(result, json({{"text", "milk!"}})) << olderServer;
    }
    EXPECT_EQ(requestsTo("suggestItems")[0].body, "{\"data\":{\"prompt\":\"milk\"}}");
}

TEST_F(CallableFixture, ErrorAnswersBecomeExceptionsWithTheirCodeMessageAndDetails)
{
    cloud.backend().setFunction("setInboundReceiptAddress", [](const CallableCall &) {
        return CallableOutcome::fail("ALREADY_EXISTS", "That address is taken.", {{"field", "token"}});
    });
    const struct
    {
        QString name;
        std::optional<QString> token;
        QString code;
        QString message;
        QString details;
    } cases[] = {
        {"setInboundReceiptAddress", session.idToken, "ALREADY_EXISTS", "That address is taken.", "{\"field\":\"token\"}"},
        {"setInboundReceiptAddress", std::nullopt, "UNAUTHENTICATED", "Unauthenticated", ""},
        {"noSuchFunction", session.idToken, "NOT_FOUND", "Function noSuchFunction does not exist.", ""},
    };
    for (const auto &c : cases) {
        idToken = c.token;
        try {
            json data = {{"token", "taken"}};
            test::waitFor(functions->call(c.name, std::move(data)));
            ADD_FAILURE() << "expected a failure for " << c.name.toStdString();
        } catch (const CallableFunctionException &e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.message(), "[" + c.code + "] " + c.message);
            EXPECT_EQ(e.detailsJson(), c.details);
        }
    }
}

TEST_F(CallableFixture, AnswersNestedTooDeeplyAreRefused)
{
    // Copying or printing such a value recursed once per level and overflowed the stack.
    const QByteArray deep = QByteArray(300000, '[') + QByteArray(300000, ']');
    const struct
    {
        const char *answer;
        int status;
        QByteArray body;
        QString code;
    } cases[] = {
        {"result", 200, R"({"result":)" + deep + "}", "INTERNAL"},
        {"error details", 400, R"({"error":{"status":"FAILED_PRECONDITION","message":"No.","details":)" + deep + "}}",
         "INVALID_ARGUMENT"},
    };
    fake::LoopbackHttpServer hostile;
    ASSERT_NE(hostile.listen(), 0);
    CallableFunctionsClient hostileFunctions(QUrl(hostile.baseUrl()), [this] { return tokenOrNothing(idToken); },
                                             network, clock);
    for (const auto &c : cases) {
        hostile.setHandler([&c](const fake::FakeRequest &) { return fake::FakeResponse::json(c.status, c.body); });
        try {
            test::waitFor(hostileFunctions.call(QStringLiteral("suggestItems")));
            ADD_FAILURE() << c.answer << " accepted";
        } catch (const CallableFunctionException &e) {
            EXPECT_EQ(e.code(), c.code) << c.answer;
            EXPECT_TRUE(e.detailsJson().isEmpty()) << c.answer;
        }
    }
}

TEST_F(CallableFixture, CallThatOutlivesItsLimitIsDeadlineExceeded)
{
    cloud.backend().setFunction("runCloudVisionOcr", [](const CallableCall &) { return CallableOutcome::ok(nullptr); });
    cloud.server().addFault("POST", "runCloudVisionOcr", fake::Fault{fake::Fault::Kind::DelayHeaders, 0, {}, 600000});
    // The limit counts from the body having been sent, which the client may learn after the
    // server already holds the request: wait for the client's own event.
    bool sent = false;
    auto task = functions->call(QStringLiteral("runCloudVisionOcr"), nullptr, CallableFunctionsClient::defaultTimeout,
                                [&sent] { sent = true; });
    ASSERT_TRUE(test::waitUntil([&] { return sent && requestsTo("runCloudVisionOcr").size() == 1; }));
    clock.advance(CallableFunctionsClient::defaultTimeout - 1ms);
    EXPECT_FALSE(task.isReady());
    clock.advance(1ms);
    try {
        test::waitFor(std::move(task));
        FAIL() << "expected a time-out";
    } catch (const CallableFunctionException &e) {
        EXPECT_EQ(e.code(), "DEADLINE_EXCEEDED");
    }
}

} // namespace pq
