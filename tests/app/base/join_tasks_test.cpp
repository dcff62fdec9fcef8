/*
 * Tests waiting on several coroutines at once and turning failures into text. Time comes from a
 * manual clock, so the small helper coroutines end when a test moves it on, and the state of the
 * join can be checked between two such moves.
 */
#include "base/exceptions.h"
#include "base/join_tasks.h"

#include "support/manual_clock.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

QCoro::Task<> finishAfter(test::ManualClock *clock, milliseconds delay, bool *finished)
{
    co_await clock->sleep(delay);
    *finished = true;
}

QCoro::Task<> failAfter(test::ManualClock *clock, milliseconds delay, QString message)
{
    co_await clock->sleep(delay);
    throw StateError(UserWords(u"%1").arg(message));
}

} // namespace

TEST(JoinTasks, AwaitsEveryTaskThenRethrowsTheFirstFailureInOrder)
{
    test::ManualClock clock;
    bool slowFinished = false;
    // QCoro tasks start when they are called, so the three delays run from the same clock reading,
    // before the join begins.
    std::vector<QCoro::Task<>> running;
    // The second listed task fails before the first; the first listed failure still wins.
    running.push_back(failAfter(&clock, milliseconds(20), QStringLiteral("first listed")));
    running.push_back(failAfter(&clock, milliseconds(10), QStringLiteral("second listed")));
    running.push_back(finishAfter(&clock, milliseconds(30), &slowFinished));
    bool done = false;
    QString failure;
    // Has no captures, because a coroutine lambda's captures live in the lambda object, while its
    // parameters are kept in the coroutine frame. The two pointers must outlive the task, so they
    // point at locals of the test.
    auto join = [](std::vector<QCoro::Task<>> tasks, bool *done, QString *failure) -> QCoro::Task<> {
        try {
            co_await joinTasks(std::move(tasks));
        } catch (const StateError &error) {
            *failure = error.message();
        }
        *done = true;
    };
    auto task = join(std::move(running), &done, &failure);
    clock.advance(milliseconds(20));
    EXPECT_FALSE(done) << "a failure must not end the join while a task still runs";
    // 20 plus 10 reaches the 30 ms delay, the last one still open.
    clock.advance(milliseconds(10));
    test::waitFor(std::move(task));
    EXPECT_TRUE(slowFinished);
    EXPECT_EQ(failure, QStringLiteral("first listed"));
}

TEST(ErrorMessage, GivesTheAppMessageOrWhatForEveryKindOfFailure)
{
    const StateError state(UserWords(u"Not signed in."));
    const std::runtime_error runtime("disk full");
    EXPECT_EQ(errorMessage(state), QStringLiteral("Not signed in."));
    EXPECT_EQ(errorMessage(runtime), QStringLiteral("disk full"));
    EXPECT_EQ(errorMessage(std::make_exception_ptr(state)), QStringLiteral("Not signed in."));
    EXPECT_EQ(errorMessage(std::make_exception_ptr(runtime)), QStringLiteral("disk full"));
    // An int carries no message and a null pointer no exception, so both fall back to the same
    // fixed words.
    EXPECT_EQ(errorMessage(std::make_exception_ptr(42)), QStringLiteral("unknown error"));
    EXPECT_EQ(errorMessage(std::exception_ptr()), QStringLiteral("unknown error"));
}

} // namespace pq
