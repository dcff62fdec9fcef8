#include "services/email/inbound_receipt_service.h"

#include "base/exceptions.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "manual_clock.h"
#include "services/backend/callable_functions_client.h"
#include "wait_for.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace pq {
namespace {

using fake::CallableCall;
using fake::CallableOutcome;

QCoro::Task<std::optional<QString>> tokenOf(std::optional<QString> token)
{
    co_return token;
}

struct InboundAddress : ::testing::Test
{
    test::ManualClock clock;
    fake::FakeCloud cloud;
    QNetworkAccessManager network;
    fake::BackendSession session;
    std::unique_ptr<CallableFunctionsClient> client;
    std::unique_ptr<InboundReceiptService> service;

    void SetUp() override
    {
        cloud.setClock(clock);
        ASSERT_NE(cloud.start(), 0);
        session = cloud.backend().createSession({"sub-ada", "ada@example.com", "Ada"});
        const std::optional<QString> idToken = session.idToken;
        client = std::make_unique<CallableFunctionsClient>(
            cloud.config().functionsBase, [idToken] { return tokenOf(idToken); }, network, clock);
        service = std::make_unique<InboundReceiptService>(std::make_shared<ClientFunctionCaller>(*client),
                                                          QStringLiteral("in.example.test"));
    }
};

TEST_F(InboundAddress, FirstCallIssuesATokenAndLaterCallsAnswerTheSameAddress)
{
    const InboundReceiptAddress first = test::waitFor(service->getOrCreateAddress());
    const InboundReceiptAddress second = test::waitFor(service->getOrCreateAddress());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.token, cloud.backend().inboundAddressToken(session.uid).value_or(QString()));
    EXPECT_EQ(first.email(), first.token + QStringLiteral("@in.example.test"));
    const auto calls = cloud.backend().callsTo(InboundReceiptService::getAddressFunction);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls.first().data.is_null()); // called with no data
    EXPECT_EQ(calls.first().uid, session.uid);
}

TEST_F(InboundAddress, FailuresAndMalformedRepliesReachTheCaller)
{
    struct Case
    {
        const char *name;
        CallableOutcome outcome;
        bool callableError;
    };
    const Case cases[] = {
        {"backend refusal", CallableOutcome::fail("INTERNAL", "address pool exhausted"), true},
        {"no token", CallableOutcome::ok(fake::Json::object()), false},
        {"token with an at sign", CallableOutcome::ok({{"token", "evil@elsewhere.example"}}), false},
        {"token not text", CallableOutcome::ok({{"token", 42}}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CallableOutcome outcome = c.outcome;
        cloud.backend().setFunction(InboundReceiptService::getAddressFunction,
                                    [outcome](const CallableCall &) { return outcome; });
        try {
            test::waitFor(service->getOrCreateAddress());
            ADD_FAILURE() << "no failure";
        } catch (const CallableFunctionException &e) {
            EXPECT_TRUE(c.callableError);
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("address pool exhausted")), -1);
        } catch (const StateError &) {
            EXPECT_FALSE(c.callableError);
        }
    }
}

} // namespace
} // namespace pq
