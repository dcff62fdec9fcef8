// Test main: a QGuiApplication on the offscreen platform, with the application data location in
// a fresh temporary directory so no test reads or writes the developer's files.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "crash_report.h"
#include "test_environment.h"

int main(int argc, char **argv)
{
    pq::test::reportFatalSignals();
    pq::test::prepareTestEnvironment();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    // Work a test left on the pool (a preview render) must end while the application exists.
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
