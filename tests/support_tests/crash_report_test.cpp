// The crash report of the test binaries, seen from outside: this binary runs itself as a child
// that crashes, and reads what the child left on stderr.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const char *const childSwitch = "PQ_CRASH_REPORT_CHILD";

// Crashes while GoogleTest reports a failure, that is while it holds its registry lock: the lock
// a handler asking GoogleTest for the running test would wait on for ever.
class CrashOnFailureReport : public testing::EmptyTestEventListener
{
    void OnTestPartResult(const testing::TestPartResult &) override { std::raise(SIGSEGV); }
};

TEST(CrashReportChild, CrashesWhileGoogleTestHoldsItsLock)
{
    if (!qEnvironmentVariableIsSet(childSwitch))
        GTEST_SKIP() << "runs only as the child of CrashReport.ACrashNamesItsTestAndEndsTheProcess";
    testing::UnitTest::GetInstance()->listeners().Append(new CrashOnFailureReport);
    ADD_FAILURE() << "reported while the lock is held";
}

TEST(CrashReport, ACrashNamesItsTestAndEndsTheProcess)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childSwitch), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CrashReportChild.CrashesWhileGoogleTestHoldsItsLock")});
    ASSERT_TRUE(child.waitForStarted());
    // A limit only for the failing case: a child that hangs in its handler never finishes.
    const bool finished = child.waitForFinished(120'000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    ASSERT_TRUE(finished) << "the crashed child hung; it wrote:\n" << errors.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << errors.toStdString();
    EXPECT_TRUE(errors.contains(
        QStringLiteral("*** fatal signal SIGSEGV (segmentation fault) in CrashReportChild.CrashesWhileGoogleTestHoldsItsLock ***")))
        << errors.toStdString();
}

} // namespace
