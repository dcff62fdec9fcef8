/*
 * Checks the error reporting client against a fake server that runs inside the test. Reports go
 * out through the real client over HTTP, and the assertions then read what the server parsed and
 * stored, so encoding and parsing are tested together. Refusals are checked from both sides: the
 * client reports failure, and the server's envelope list stays empty.
 */
#include "fake_http.h"

#include "platform/error_reporting_client.h"

namespace pq::test {

namespace {
class FakeErrorReportingTest : public FakeCloudFixture
{
protected:
    // Blocks until the client's asynchronous send ends and returns its outcome, so a test can read
    // the server's envelopes straight afterwards.
    bool capture(ErrorReportingClient &client, const QString &message, const QByteArray &logBytes)
    {
        std::optional<ErrorReportingAttachment> attachment =
            ErrorReportingAttachment{"diagnostic_log.txt", "text/plain", logBytes};
        QString text = message;
        return pq::test::waitFor(client.captureMessage(std::move(text), std::move(attachment)));
    }
};
} // namespace

TEST_F(FakeErrorReportingTest, RecordsEachEnvelopeFromTheRealClientParsed)
{
    ErrorReportingClient client;
    client.setNetworkAccessManager(&http.network());
    client.init(cloud.config().errorReportingDsn, "1.0.0+2");
    client.setUser(ErrorReportingUser{"uid123", "ada@example.com"});
    client.addBreadcrumb("diagnostic_log", "App started: version 1.0.0+2");
    // The log holds newlines and a three-byte UTF-8 character, so it comes back intact only if the
    // attachment is cut by its byte length and not at line ends.
    const QByteArray log = "2025-03-07T09:15:02.417  line one\n  with \xe2\x82\xac and a\nnewline\n";
    ASSERT_TRUE(capture(client, "Diagnostic report (manual)", log));
    // Clearing the user between the two captures shows that a report carries the user set when it
    // was captured.
    client.setUser(std::nullopt);
    ASSERT_TRUE(capture(client, "Diagnostic report (after a crash)", "x"));

    const auto &envelopes = cloud.errorReporting().envelopes();
    ASSERT_EQ(envelopes.size(), 2);
    const fake::ReceivedEnvelope &first = envelopes[0];
    EXPECT_EQ(first.message, "Diagnostic report (manual)");
    EXPECT_EQ(first.user, (fake::ReceivedEnvelope::User{"uid123", "ada@example.com"}));
    ASSERT_EQ(first.breadcrumbs.size(), 1);
    EXPECT_EQ(first.breadcrumbs[0].category, "diagnostic_log");
    EXPECT_EQ(first.breadcrumbs[0].message, "App started: version 1.0.0+2");
    ASSERT_EQ(first.attachments.size(), 1);
    EXPECT_EQ(first.attachments[0].fileName, "diagnostic_log.txt");
    EXPECT_EQ(first.attachments[0].contentType, "text/plain");
    EXPECT_EQ(first.attachments[0].data, log);
    EXPECT_FALSE(first.eventId.isEmpty());
    EXPECT_EQ(envelopes[1].message, "Diagnostic report (after a crash)");
    EXPECT_FALSE(envelopes[1].user);
}

TEST_F(FakeErrorReportingTest, RefusesAnUnknownKeyOrProjectAndMalformedEnvelopes)
{
    const quint16 port = cloud.server().port();
    // Each DSN has one wrong part: first the key with project 1, then project 99 with the key used
    // below.
    for (const QString &dsn : {QStringLiteral("http://otherkey@127.0.0.1:%1/1").arg(port),
                               QStringLiteral("http://fakepublickey@127.0.0.1:%1/99").arg(port)}) {
        SCOPED_TRACE(dsn.toStdString());
        ErrorReportingClient client;
        client.setNetworkAccessManager(&http.network());
        client.init(dsn, "1.0.0+2");
        EXPECT_FALSE(capture(client, "Diagnostic report (manual)", "x"));
    }
    // Key and project are valid here, so the 400 comes from the body.
    const HttpAnswer garbage = http.send("POST", url("/api/1/envelope/"), "not an envelope\n",
                                         {{"X-Sentry-Auth", "Sentry sentry_key=fakepublickey"}});
    EXPECT_EQ(garbage.status, 400);
    // An attachment whose length runs past the body is refused, not read out of bounds.
    const QByteArray truncated = R"({"event_id":"e1"})" "\n" R"({"type":"event","length":2})" "\n{}\n"
                                 R"({"type":"attachment","length":999})" "\nshort";
    // The event item is well formed, its length 2 matching "{}", so the refusal is due to the
    // attachment, which claims 999 bytes where 5 remain.
    EXPECT_FALSE(fake::FakeErrorReporting::parse(truncated));
    EXPECT_TRUE(cloud.errorReporting().envelopes().isEmpty());
}

} // namespace pq::test
