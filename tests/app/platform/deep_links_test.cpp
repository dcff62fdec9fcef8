#include "platform/deep_links.h"

#include "wait_for.h"

#include <QProcess>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

namespace pq {

TEST(DeepLinks, OnlyAppSchemesAreDelivered)
{
    DeepLinkReceiver receiver;
    QSignalSpy spy(&receiver, &DeepLinkReceiver::linkReceived);
    receiver.deliver(QUrl("https://example.com/x"));
    receiver.deliver(QUrl("file:///etc/passwd"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(receiver.latestLink());
    receiver.deliver(QUrl("com.plumquill.app.picker://folder-picked?id=a&name=b&state=n"));
    receiver.deliver(QUrl("plumquill://continue-sign-in"));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(receiver.latestLink(), QUrl("plumquill://continue-sign-in"));
}

TEST(DeepLinks, FindsTheLinkAmongArguments)
{
    EXPECT_EQ(appLinkFromArguments({"Plumquill", "--verbose", "plumquill://continue-sign-in"}),
              QUrl("plumquill://continue-sign-in"));
    EXPECT_FALSE(appLinkFromArguments({"Plumquill", "https://example.com"}));
}

TEST(SingleInstance, SecondStartHandsItsLinkToTheRunningOne)
{
    const QString name = QStringLiteral("plumquill-test-") + QUuid::createUuid().toString(QUuid::Id128);
    DeepLinkReceiver first;
    SingleInstance running(first, name);
    ASSERT_TRUE(running.claim(std::nullopt));
    QSignalSpy spy(&first, &DeepLinkReceiver::linkReceived);

    // The second start runs in another process, as the desktop would start it.
    QProcess second;
    second.setProcessEnvironment([&] {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PLUMQUILL_TEST_INSTANCE_NAME", name);
        return env;
    }());
    second.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=SingleInstance.DISABLED_HelperSecondProcess", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(test::waitUntil([&] { return spy.count() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(spy.first().first().toUrl(), QUrl("com.plumquill.app.picker://folder-picked?id=abc&state=n1"));
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
}

// Runs only inside the child process started above.
TEST(SingleInstance, DISABLED_HelperSecondProcess)
{
    const QString name = qEnvironmentVariable("PLUMQUILL_TEST_INSTANCE_NAME");
    if (name.isEmpty())
        GTEST_SKIP();
    DeepLinkReceiver receiver;
    SingleInstance instance(receiver, name);
    EXPECT_FALSE(instance.claim(QUrl("com.plumquill.app.picker://folder-picked?id=abc&state=n1")));
}

TEST(SingleInstance, StaleSocketFromACrashedRunIsReplaced)
{
    const QString name = QStringLiteral("plumquill-test-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        DeepLinkReceiver r;
        SingleInstance crashed(r, name);
        ASSERT_TRUE(crashed.claim(std::nullopt));
    } // the server is gone; a fresh start must claim again
    DeepLinkReceiver receiver;
    SingleInstance next(receiver, name);
    EXPECT_TRUE(next.claim(std::nullopt));
}

} // namespace pq
