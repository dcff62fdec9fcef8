// A test binary that dies on a fatal signal says where before it goes: the test running and the
// stack, on stderr (ctest shows it with the failure). Then the signal takes its default course, so
// ctest still reports the crash as such.
#include "crash_report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace pq::test {

namespace {

void writeText(const char *text)
{
    if (text)
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

void reportAndDie(int signal)
{
    writeText("\n*** fatal signal ");
    writeText(strsignal(signal));
    if (const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info()) {
        writeText(" in ");
        writeText(test->test_suite_name());
        writeText(".");
        writeText(test->name());
    }
    writeText(" ***\n");
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void reportFatalSignals()
{
    // backtrace() loads libgcc on first use: not in a signal handler.
    void *warmUp[1];
    ::backtrace(warmUp, 1);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, reportAndDie);
}

} // namespace pq::test
