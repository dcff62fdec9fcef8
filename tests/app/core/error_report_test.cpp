/*
 * Checks the text of an error report and how exceptions are sorted. ErrorInfo::current captures
 * the exception being handled, buildErrorReport lays it out with context and stack, and
 * truncateStackTrace limits the stack to 25 pieces. The last test covers the predicates that tell
 * error kinds apart.
 */
#include "core/error_report.h"
#include "base/exceptions.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace pq {

namespace {
// ErrorInfo::current reads the exception in flight, so the error must really be thrown and the
// call made inside the catch block.
ErrorInfo stateError(const char *message)
{
    try {
        throw StateError(UserWords(u"%1").arg(QString::fromUtf8(message)));
    } catch (...) {
        return ErrorInfo::current();
    }
}

QString lines(int n, bool finalFeed)
{
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << QStringLiteral("frame %1").arg(i);
    return l.join('\n') + (finalFeed ? "\n" : "");
}
} // namespace

TEST(ErrorReport, HasTheFixedLinesInOrder)
{
    const QString report = buildErrorReport("Workspace load", stateError("Boom"), "a\nb\n");
    EXPECT_EQ(report, "Context: Workspace load\nError type: StateError\nError: Boom\n\nDevice: Linux\n\n"
                      "Stack trace:\na\nb\n\n");
    EXPECT_TRUE(buildErrorReport("", stateError("x"), "").startsWith("Context: \nError type: "));
}

TEST(ErrorReport, ShortensStacksPastTwentyFivePieces)
{
    EXPECT_EQ(truncateStackTrace(lines(25, false)), lines(25, false));
    // The final line feed leaves an empty 26th piece, and that piece is counted as the one
    // truncated line.
    EXPECT_EQ(truncateStackTrace(lines(25, true)), lines(25, false) + "\n… (1 more lines truncated)");
    EXPECT_EQ(truncateStackTrace(lines(40, false)), lines(25, false) + "\n… (15 more lines truncated)");
}

TEST(ErrorReport, NamesLibraryExceptionsByTheirType)
{
    ErrorInfo info;
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        info = ErrorInfo::current();
    }
    EXPECT_EQ(info.typeName, "std::runtime_error");
    EXPECT_EQ(info.rawText, "disk full");
    EXPECT_FALSE(info.stackTrace.isEmpty());
}

TEST(Exceptions, ProgrammingAndDependencyErrorsAreNeverRetried)
{
    EXPECT_TRUE(isProgrammingOrDependencyError(std::make_exception_ptr(ProgrammingError("bug"))));
    // The wrapper decides, not its content: the same StateError on its own is not in this group.
    EXPECT_TRUE(isProgrammingOrDependencyError(
        std::make_exception_ptr(DependencyError(std::make_exception_ptr(StateError("x"))))));
    EXPECT_FALSE(isProgrammingOrDependencyError(std::make_exception_ptr(StateError("x"))));
    EXPECT_TRUE(isLostResponse(std::make_exception_ptr(SocketException("reset"))));
    // A status of 500 means that an answer did arrive, unlike a connection that was reset.
    EXPECT_FALSE(isLostResponse(std::make_exception_ptr(ApiException(500, "x"))));
}

} // namespace pq
