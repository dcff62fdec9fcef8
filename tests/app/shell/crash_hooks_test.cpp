/*
 * Exercises the path from an unhandled failure to a sent report. A detached coroutine, a QML
 * script error, a critical Qt message or a direct call reaches the CrashReporter, which writes a
 * crash line to the log and then, if the consent file allows it and the throttle is open, has the
 * log posted to a loopback endpoint. Tests read both ends, the log text and the endpoint's
 * journal, while a manual clock sets the time between reports. Crash reports run detached, so
 * checks on the journal wait or settle first. The last tests cover the report service, the consent
 * file and its switch without a crash.
 */
#include "crash_hooks.h"

#include "base/exceptions.h"
#include "base/run_detached.h"
#include "fakes/loopback_http_server.h"
#include "manual_clock.h"
#include "platform/error_reporting_client.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/diagnostics/diagnostic_report_service.h"
#include "platform/state/provider_retry.h"
#include "wait_for.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {

namespace {

// Members are built in the order written, and later ones take earlier ones: reports needs log and
// client, reporter needs log, consent, reports and clock. Keep that order when adding one.
struct CrashFixture : ::testing::Test
{
    QTemporaryDir dir;
    test::ManualClock clock;
    FileDiagnosticLog log{[this] { return std::optional<QString>(dir.path()); }, clock};
    FileDiagnosticsReportingPreferenceStore consent{[this] { return std::optional<QString>(dir.path()); }};
    fake::LoopbackHttpServer endpoint;
    QNetworkAccessManager network;
    ErrorReportingClient client;
    DiagnosticReportService reports{log, client};
    CrashReporter reporter{log, consent, reports, clock, [this] { log.flushPending(); }};

    void SetUp() override
    {
        ASSERT_NE(endpoint.listen(), 0);
        endpoint.setHandler([](const fake::FakeRequest &) { return fake::FakeResponse::json(200, "{}"); });
        // Done here rather than in the member's initialiser because the port is known only after
        // listen. The trailing 42 comes back in the request path, /api/42/envelope/.
        client.init(QStringLiteral("http://publickey@127.0.0.1:%1/42").arg(endpoint.port()), "1.0.0+2");
        client.setNetworkAccessManager(&network);
        installCrashHooks(reporter);
    }
    // The handler is global and reaches into reporter, which dies with the fixture; left in place,
    // it would be called on a dead object by a later failure.
    void TearDown() override { setUncaughtErrorHandler({}); }

    void writeConsent(const QByteArray &content)
    {
        QFile f(dir.path() + "/diagnostics_reporting_preference.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString logText() { return test::waitFor(log.readAll()); }
    int countOf(const QString &needle) { return logText().count(needle); }
    // Lets detached report tasks run to completion.
    void settle() { test::processEventsFor(std::chrono::milliseconds(300)); }
};

QCoro::Task<> failingTask()
{
    co_await QCoro::Task<>([]() -> QCoro::Task<> { co_return; }());
    throw StateError("detached failure");
}

} // namespace

TEST_F(CrashFixture, DetachedTaskFailureLogsOneUncaughtCrash)
{
    runDetached(failingTask());
    settle();
    EXPECT_EQ(countOf("CRASH (uncaught): detached failure\n#"), 1);
    EXPECT_TRUE(endpoint.journal().isEmpty()) << "no consent, no report";
}

TEST_F(CrashFixture, QmlTypeErrorLogsOneToolkitCrash)
{
    QQmlEngine engine;
    // Attached before the component is created, since Component.onCompleted runs inside create.
    attachToolkitErrorHook(engine, reporter);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nItem { Component.onCompleted: { var x = null; x.foo(); } }", QUrl("qrc:/crash.qml"));
    std::unique_ptr<QObject> item(component.create());
    settle();
    EXPECT_EQ(countOf("CRASH (Qt Quick): "), 1);
    EXPECT_EQ(countOf("TypeError"), 1);
}

// Script errors nothing caught are crashes; the engine's warnings (a binding loop, a value it
// could not assign) are logged as warnings and never reported, even with consent.
TEST_F(CrashFixture, QmlWarningsAreLoggedAsWarningsAndScriptErrorsAsCrashes)
{
    // Consent is on, so a warning that brings no report does so because of its kind and not for
    // want of permission.
    writeConsent("true");
    log.log("App started: version 1.0.0+2");
    const struct
    {
        const char *name;
        const char *qml;
        const char *logged; // the text the log holds for it
        bool crash;
    } cases[] = {
        {"binding loop", "Item { width: height + 1; height: width + 1 }", "Binding loop detected", false},
        {"unassignable value", "Item { property var text: 'text'; property int n: text }", "Unable to assign", false},
        {"type error", "Item { Component.onCompleted: { var x = null; x.foo(); } }", "TypeError", true},
        {"reference error", "Item { Component.onCompleted: noSuchThing.call() }", "ReferenceError", true},
        {"thrown error", "Item { Component.onCompleted: { throw new Error('thrown here'); } }", "Error: thrown here", true},
    };
    // Running totals, because log, endpoint and reporter are shared by the cases: after the last
    // one there are 3 crashes and 2 warnings.
    int crashes = 0;
    int warnings = 0;
    for (const auto &c : cases) {
        QQmlEngine engine;
        attachToolkitErrorHook(engine, reporter);
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\n") + c.qml, QUrl(QStringLiteral("qrc:/case.qml")));
        std::unique_ptr<QObject> item(component.create());
        ASSERT_NE(item, nullptr) << c.name;
        (c.crash ? crashes : warnings) += 1;
        // For a warning the expected size is unchanged, so this returns at once; the
        // reportsStarted check below catches a report that was begun but has not arrived.
        ASSERT_TRUE(test::waitUntil([&] { return endpoint.journal().size() == qsizetype(crashes); })) << c.name;
        const QString text = logText();
        EXPECT_TRUE(text.contains(QLatin1String(c.logged))) << c.name << "\n" << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("CRASH (Qt Quick): ")), crashes) << c.name;
        EXPECT_EQ(text.count(QStringLiteral("Qt Quick: warning: ")), warnings) << c.name;
        EXPECT_EQ(reporter.reportsStarted(), crashes) << c.name;
        clock.advance(std::chrono::minutes(11)); // reports are spaced ten minutes apart
    }
}

TEST_F(CrashFixture, CriticalMessagesAreCrashesAndWarningsAreNot)
{
    qWarning("a plain warning from somewhere");
    qCritical("a critical failure");
    EXPECT_EQ(countOf("CRASH (Qt Quick): a critical failure"), 1);
    EXPECT_EQ(countOf("a plain warning"), 0) << "Qt's own warnings are printed, not logged as crashes";
}

TEST_F(CrashFixture, ConsentTrueSendsExactlyOneReportHoldingTheCrashLine)
{
    writeConsent("  true\n");
    log.log("App started: version 1.0.0+2");
    EXPECT_FALSE(reporter.uncaughtError(std::make_exception_ptr(StateError("first crash"))));
    ASSERT_TRUE(test::waitUntil([&] { return endpoint.journal().size() == 1; }));
    // The wait above stops at the first report; this gives an unwanted second one time to arrive.
    settle();
    ASSERT_EQ(endpoint.journal().size(), 1);
    const QByteArray body = endpoint.journal().first().body;
    EXPECT_TRUE(body.contains("Diagnostic report (after a crash)"));
    EXPECT_TRUE(body.contains("\"filename\":\"diagnostic_log.txt\""));
    EXPECT_TRUE(body.contains("CRASH (uncaught): first crash"));
    EXPECT_TRUE(endpoint.journal().first().path.endsWith("/api/42/envelope/"));
}

TEST_F(CrashFixture, RepeatedCrashesAreThrottledButAlwaysLogged)
{
    writeConsent("true");
    log.log("start");
    for (int i = 0; i < 3; ++i)
        reporter.uncaughtError(std::make_exception_ptr(StateError("same crash")));
    // The clock has not moved since the first crash, so this new text is held back by the ten
    // minutes alone.
    reporter.uncaughtError(std::make_exception_ptr(StateError("other crash")));
    settle();
    EXPECT_EQ(endpoint.journal().size(), 1) << "one report per crash text and per ten minutes";
    EXPECT_EQ(countOf("CRASH (uncaught): same crash"), 3);

    clock.advance(std::chrono::minutes(11));
    // A text held back only by time is not counted as reported: after 11 minutes it goes out, as
    // the second report.
    reporter.uncaughtError(std::make_exception_ptr(StateError("other crash")));
    settle();
    EXPECT_EQ(endpoint.journal().size(), 2);
}

TEST_F(CrashFixture, NoReportWithoutExplicitConsent)
{
    const struct { const char *name; std::optional<QByteArray> content; } cases[] = {
        {"false", QByteArray("false")}, {"missing", std::nullopt}, {"other word", QByteArray("yes")},
        {"empty", QByteArray("")},
    };
    int n = 0;
    for (const auto &c : cases) {
        // The file of the case before would otherwise still answer for the missing case.
        QFile::remove(dir.path() + "/diagnostics_reporting_preference.txt");
        if (c.content)
            writeConsent(*c.content);
        // The number makes each text new, so silence cannot come from the one-report-per-text
        // rule.
        reporter.uncaughtError(std::make_exception_ptr(StateError(UserWords(u"crash %1").arg(++n))));
        settle();
        EXPECT_TRUE(endpoint.journal().isEmpty()) << c.name;
    }
}

TEST_F(CrashFixture, UnreadableConsentMeansNoReport)
{
    QDir(dir.path()).mkdir("diagnostics_reporting_preference.txt"); // a directory cannot be read as text
    // An unreadable file gives nullopt, not false, and the reporter treats it as no consent.
    EXPECT_EQ(test::waitFor(consent.read()), std::nullopt);
    reporter.uncaughtError(std::make_exception_ptr(StateError("crash")));
    settle();
    EXPECT_TRUE(endpoint.journal().isEmpty());
}

TEST_F(CrashFixture, ReportServiceSendsNothingForABlankLog)
{
    // The log is still blank, so send returns false; the single request counted below belongs to
    // the second call.
    EXPECT_FALSE(test::waitFor(reports.send("manual")));
    log.log("Test: x");
    EXPECT_TRUE(test::waitFor(reports.send("onboarding debug button")));
    ASSERT_EQ(endpoint.journal().size(), 1);
    // The heading says manual although the caller passed another text; a crash report says after a
    // crash instead.
    EXPECT_TRUE(endpoint.journal().first().body.contains("Diagnostic report (manual)"));
}

TEST_F(CrashFixture, ReportIsNotClaimedSentWhenTheEndpointRefuses)
{
    log.log("Test: x");
    endpoint.addFault({}, "/api/", fake::Fault{fake::Fault::Kind::Status, 500});
    // False needs the endpoint's answer, so send reports the outcome of the request and not just
    // that it was started.
    EXPECT_FALSE(test::waitFor(reports.send("manual")));
}

TEST_F(CrashFixture, ConsentRoundTripsThroughTheFile)
{
    test::waitFor(consent.write(true));
    EXPECT_EQ(test::waitFor(consent.read()), true);
    test::waitFor(consent.write(false));
    EXPECT_EQ(test::waitFor(consent.read()), false);
}

} // namespace pq

namespace pq {

TEST_F(CrashFixture, ReportingSwitchShowsTheStoredChoiceFromItsFirstValue)
{
    writeConsent("true");
    ProviderContainer container(providerRetry);
    // Built outside the provider so the test can call setEnabled on the very object that the
    // container serves.
    auto controller = std::make_shared<DiagnosticsReportingController>(consent);
    ProviderContainer scoped(container, {diagnosticsReportingEnabledProvider.overrideWith([controller] { return controller; })});
    QList<bool> seen;
    auto subscription = scoped.listen(diagnosticsReportingEnabledProvider, [&](const bool &v) { seen << v; }, true);
    // The small local file is read as the switch is built: it never shows "off" first.
    EXPECT_EQ(seen, QList<bool>{true});

    test::waitFor(controller->setEnabled(false));
    EXPECT_EQ(seen.last(), false);
    EXPECT_EQ(test::waitFor(consent.read()), false);
}

} // namespace pq
