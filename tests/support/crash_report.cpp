// A test binary that dies on a fatal signal says where before it goes: the test running and the
// stack, on stderr (ctest shows it with the failure). Then the signal takes its default course, so
// ctest still reports the crash as such.
//
// The handler may run while the crashed thread holds any lock (GoogleTest's registry lock while it
// reports a failure, the allocator's), so it only reads a name kept ready in a fixed buffer and
// calls only async-signal-safe functions.
#include "crash_report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace pq::test {

namespace {

// "Suite.Name" of the test running, or empty between tests. Written on test start and end, read
// only by the handler.
char runningTest[512];

void keepName(const char *suite, const char *name)
{
    std::size_t at = 0;
    for (const char *part : {suite, ".", name})
        for (const char *c = part; *c && at + 1 < sizeof runningTest; ++c)
            runningTest[at++] = *c;
    runningTest[at] = '\0';
}

class RunningTestName : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo &test) override { keepName(test.test_suite_name(), test.name()); }
    void OnTestEnd(const testing::TestInfo &) override { runningTest[0] = '\0'; }
};

void writeText(const char *text)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

// strsignal() is not async-signal-safe (it may format into a buffer of its own).
const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic exception)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "signal";
    }
}

constexpr unsigned backtraceLimitSeconds = 10;

void reportAndDie(int signal)
{
    writeText("\n*** fatal signal ");
    writeText(signalName(signal));
    if (runningTest[0]) {
        writeText(" in ");
        writeText(runningTest);
    }
    writeText(" ***\n");
    // The unwinder can still block on the loader's lock when the crash happened inside it: the
    // name is out already, and the alarm ends the process if the stack never comes.
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(backtraceLimitSeconds);
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    ::alarm(0);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void reportFatalSignals()
{
    // backtrace() loads libgcc on first use: not in a signal handler.
    void *warmUp[1];
    ::backtrace(warmUp, 1);
    testing::UnitTest::GetInstance()->listeners().Append(new RunningTestName);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, reportAndDie);
}

} // namespace pq::test
