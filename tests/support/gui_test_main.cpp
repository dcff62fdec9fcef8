// Test main of the GUI tests: real QML on the xcb platform. Without a display of our own it
// starts a private Xvfb (-displayfd lets the server pick a free display number, so parallel
// test runs never collide) and stops it at exit. Listing tests needs no display at all.
#include <QGuiApplication>
#include <QQuickStyle>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "crash_report.h"
#include "test_environment.h"
#include "ui/app_theme.h"

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t startPrivateXvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        close(fds[0]);
        // The server must not outlive a crashed test binary.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const std::string fd = std::to_string(fds[1]);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-nolisten", "unix", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

} // namespace

int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            listing = true;

    pid_t xvfb = -1;
    if (listing) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display)
            xvfb = startPrivateXvfb();
        if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) {
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            std::fprintf(stderr, "gui tests: no X display and Xvfb could not start; using offscreen\n");
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
    }

    pq::test::reportFatalSignals();
    pq::test::prepareTestEnvironment();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    int rc = 0;
    {
        QGuiApplication app(argc, argv);
        pq::preferColourEmoji();
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
        // Work a test left on the pool must end while the application exists.
        QThreadPool::globalInstance()->waitForDone();
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return rc;
}
