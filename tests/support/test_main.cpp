// Test main: a QGuiApplication on the offscreen platform, with the application data location in
// a fresh temporary directory so no test reads or writes the developer's files.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "test_environment.h"

int main(int argc, char **argv)
{
    pq::test::prepareTestEnvironment();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
