/*
 * Drives the save confirmation and the failed-move warning through EntryFormDialogs and checks
 * their texts, open state and answers, plus the rows that show save progress. Both dialogs are
 * coroutines that end when the dialog closes, so a test starts one through markDone or keepResult
 * and then plays the user. Those wrappers write the ending into shared state that the test polls
 * with waitUntil. The countdown moves when a test advances the ManualClock, and file move retries
 * are answered from a ScriptedRetry queue.
 */
#include "base/exceptions.h"
#include "features/receipts/entry_form_dialogs.h"
#include "manual_clock.h"
#include "platform/clipboard.h"
#include "ui/message_presenter.h"
#include "wait_for.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>

namespace pq::test {
namespace {

using namespace std::chrono_literals;

// Turns the end of a coroutine into a flag a test can poll. Both parameters are taken by value:
// the task passed in is a temporary, and a reference to it would dangle once this coroutine
// suspends.
QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

// The outer optional tells whether the dialog has answered, the inner one whether that answer
// holds an outcome. Empty outside means still waiting; engaged outside but empty inside means
// cancelled.
QCoro::Task<> keepResult(QCoro::Task<std::optional<FileMoveOutcome>> task,
                         std::shared_ptr<std::optional<std::optional<FileMoveOutcome>>> result)
{
    std::optional<FileMoveOutcome> outcome = co_await std::move(task);
    // emplace engages the outer optional even when outcome is nullopt, so a cancel also ends a
    // wait on has_value().
    result->emplace(outcome);
}

ReceiptEntry savedEntry()
{
    ReceiptEntry entry;
    entry.merchant = QStringLiteral("Acme");
    // Day and month differ, so a swapped order would show: dayMonthYear gives 04/03/2025, the
    // other way round 03/04/2025.
    entry.date = QDateTime(QDate(2025, 3, 4), QTime(0, 0));
    // This is the net amount after deductions, which is why the summary has to add the 7.5 back to
    // reach its price line.
    entry.amount = 42.5;
    entry.deductions = {{QString(), 7.5}};
    entry.category = QStringLiteral("Supplies");
    return entry;
}

RegionConfig region()
{
    RegionConfig r;
    r.currencySymbol = QStringLiteral("$");
    r.dateFormatPreference = DateFormatPreference::dayMonthYear;
    return r;
}

// Member order matters: messages is built from clock and clipboard, and dialogs from messages and
// clock, so each has to be declared after the members it is built from.
struct EntryFormDialogsTest : ::testing::Test
{
    ManualClock clock;
    MemoryClipboard clipboard;
    MessagePresenter messages{clock, clipboard};
    EntryFormDialogs dialogs{messages, clock};
};

TEST_F(EntryFormDialogsTest, ConfirmationCountsDownAndClosesAfterTenSeconds)
{
    auto done = std::make_shared<bool>(false);
    // Attached before the dialog opens because the opening emits as well; a spy attached
    // afterwards would count 9 instead of 10.
    QSignalSpy ticks(&dialogs, &EntryFormDialogs::countdownTextChanged);
    // A QCoro task starts running at the call, so the dialog is already open on return and can be
    // checked without turning the event loop.
    QCoro::Task<> shown = markDone(dialogs.showSaveConfirmation(savedEntry(), region()), done);
    ASSERT_TRUE(dialogs.confirmationOpen());
    EXPECT_EQ(dialogs.countdownText(), QStringLiteral("Continuing in 10\u2009s…"));
    // 42.50 with a 7.50 deduction: price 50.00, one unlabelled deduction row, total 42.50.
    QStringList rows;
    for (const QVariant &row : dialogs.confirmationSummary())
        rows << row.toMap().value("label").toString() + "=" + row.toMap().value("value").toString();
    EXPECT_EQ(rows, (QStringList{"Merchant=Acme", "Date=04/03/2025", "Price=$50.00", "Deduction=-$7.50",
                                 "Total price=$42.50", "Category=Supplies"}));

    // Nine seconds leave one on the counter with the dialog still open; the tenth closes it.
    clock.advance(9s);
    EXPECT_TRUE(dialogs.confirmationOpen());
    EXPECT_EQ(dialogs.countdownRemaining(), 1);
    EXPECT_FALSE(*done);
    clock.advance(1s);
    EXPECT_FALSE(dialogs.confirmationOpen());
    // The dialog is closed as soon as advance returns, but the coroutine awaiting it may resume
    // later, so the flag is polled rather than read once.
    EXPECT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(ticks.size(), 1 + 9); // the opening, then one per counted second
}

TEST_F(EntryFormDialogsTest, ContinueClosesAtOnceAndStopsTheCountdown)
{
    auto done = std::make_shared<bool>(false);
    QCoro::Task<> shown = markDone(dialogs.showSaveConfirmation(savedEntry(), region()), done);
    clock.advance(3s);
    EXPECT_EQ(dialogs.countdownRemaining(), 7);
    // Both spies start after the opening and the first three ticks, so they count just what
    // continueNow and the later time cause.
    QSignalSpy ticks(&dialogs, &EntryFormDialogs::countdownTextChanged);
    QSignalSpy closed(&dialogs, &EntryFormDialogs::confirmationOpenChanged);
    dialogs.continueNow();
    EXPECT_FALSE(dialogs.confirmationOpen());
    EXPECT_TRUE(waitUntil([&] { return *done; }));
    // A timer left on the clock would go on ticking for a closed dialog; the 30 seconds below
    // would then show up as extra signals.
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(30s);
    EXPECT_EQ(ticks.size(), 0);
    EXPECT_EQ(closed.size(), 1);
}

// The retry answers scripted outcomes; none throws.
struct ScriptedRetry
{
    // Answered from the front, one per call; an empty entry makes that retry throw.
    std::deque<std::optional<FileMoveOutcome>> outcomes;
    int calls = 0;
};

// Counts the call before taking its outcome, so a throwing retry is counted too. The queue must
// hold an entry for each call, because front() on an empty deque is undefined behaviour.
QCoro::Task<FileMoveOutcome> runScripted(std::shared_ptr<ScriptedRetry> script)
{
    ++script->calls;
    std::optional<FileMoveOutcome> next = script->outcomes.front();
    script->outcomes.pop_front();
    if (!next)
        throw StateError(UserWords(u"Drive refused the move"));
    co_return *next;
}

// Goes through a real exception because ErrorInfo::from takes an exception_ptr. The words of a
// StateError come back unchanged from message(), so tests can compare them with the plain text.
ErrorInfo errorNamed(const QString &message)
{
    return ErrorInfo::from(std::make_exception_ptr(StateError(UserWords(u"%1").arg(message))));
}

TEST_F(EntryFormDialogsTest, FailedRetriesKeepTheWarningOpenWithTheLatestError)
{
    auto script = std::make_shared<ScriptedRetry>();
    script->outcomes = {FileMoveOutcome::failed("f1", "scan.jpg", errorNamed("Quota exceeded")),
                        std::nullopt, // the retry throws: counted as not moved, with its error
                        FileMoveOutcome::movedFile("f1", "scan.jpg")};
    auto warning = std::make_shared<MoveFailedWarning>(
        "$", savedEntry(), std::optional<ErrorInfo>(errorNamed("Network down")), [script] { return runScripted(script); },
        "scan.jpg");
    auto result = std::make_shared<std::optional<std::optional<FileMoveOutcome>>>();
    QCoro::Task<> shown = keepResult(dialogs.showMoveFailedWarning(warning), result);
    ASSERT_TRUE(dialogs.moveFailedOpen());
    EXPECT_EQ(dialogs.moveError().message(), "Network down");
    EXPECT_EQ(dialogs.moveFailedRecordedText(), "\"Acme\" — $42.50 is recorded in your spreadsheet.");
    EXPECT_EQ(dialogs.moveFailedNotMovedText(), "But \"scan.jpg\" couldn't be moved into \"Processed Receipts\".");

    // A returned failure and a thrown error have to end alike: each replaces the error shown and
    // leaves the dialog open for another try.
    for (const QString &expected : {QStringLiteral("Quota exceeded"), QStringLiteral("Drive refused the move")}) {
        dialogs.retryMove();
        // Waits for the retry to end, not for the dialog to close, since a failed retry keeps it
        // open.
        EXPECT_TRUE(waitUntil([&] { return !dialogs.moveRetrying(); }));
        EXPECT_TRUE(dialogs.moveFailedOpen());
        EXPECT_EQ(dialogs.moveError().message(), expected);
        EXPECT_TRUE(dialogs.moveFailedHintText().startsWith("The spreadsheet entry stays"));
    }
    // The third outcome is a moved file, so the dialog closes by itself and hands that outcome to
    // the awaiting coroutine.
    dialogs.retryMove();
    EXPECT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(dialogs.moveFailedOpen());
    // Checks the inner optional before it is dereferenced on the next line.
    ASSERT_TRUE(result->value());
    EXPECT_TRUE(result->value()->moved);
    EXPECT_EQ(script->calls, 3);
}

// A move the service refused is worded in the dialog as every banner words it; the copied report
// keeps the server's own text.
TEST_F(EntryFormDialogsTest, TheMovesFailureIsWordedAsTheBannersWordIt)
{
    const ErrorInfo down = ErrorInfo::from(std::make_exception_ptr(ApiException(503, QStringLiteral("Backend Error"))));
    const ErrorInfo full = ErrorInfo::from(std::make_exception_ptr(
        ApiException(403, QStringLiteral("The user's Drive storage quota has been exceeded."), {},
                     QStringLiteral("storageQuotaExceeded"))));
    auto script = std::make_shared<ScriptedRetry>();
    script->outcomes = {FileMoveOutcome::failed("f1", "scan.jpg", full)};
    auto warning = std::make_shared<MoveFailedWarning>(
        "$", savedEntry(), std::optional<ErrorInfo>(down), [script] { return runScripted(script); }, "scan.jpg");
    auto result = std::make_shared<std::optional<std::optional<FileMoveOutcome>>>();
    QCoro::Task<> shown = keepResult(dialogs.showMoveFailedWarning(warning), result);
    ASSERT_TRUE(dialogs.moveFailedOpen());
    EXPECT_EQ(dialogs.moveError().message(), "The service is unavailable right now \u2014 try again later.");
    EXPECT_TRUE(dialogs.moveError().report("Move to Processed Receipts").contains("HTTP 503: Backend Error"));

    dialogs.retryMove();
    EXPECT_TRUE(waitUntil([&] { return !dialogs.moveRetrying(); }));
    EXPECT_EQ(dialogs.moveError().message(),
              "Your Google Drive storage is full \u2014 free up space in Drive or add storage, then try again.");
    // The failed retry left the dialog open, so it is cancelled here to let the coroutine finish
    // while the fixture still exists.
    dialogs.cancelMove();
    EXPECT_TRUE(waitUntil([&] { return result->has_value(); }));
}

TEST_F(EntryFormDialogsTest, CancelAnswersNoOutcomeAndAnEmptyFileNameIsNotQuoted)
{
    // The script stays empty on purpose: cancelling must not start a retry, which the call count
    // of 0 confirms.
    auto script = std::make_shared<ScriptedRetry>();
    auto warning = std::make_shared<MoveFailedWarning>(
        "$", savedEntry(), "Network down", [script] { return runScripted(script); }, "", "");
    auto result = std::make_shared<std::optional<std::optional<FileMoveOutcome>>>();
    QCoro::Task<> shown = keepResult(dialogs.showMoveFailedWarning(warning), result);
    EXPECT_EQ(dialogs.moveFailedNotMovedText(), "But its receipt file couldn't be moved into \"Processed Receipts\".");
    dialogs.cancelMove();
    EXPECT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(result->value().has_value());
    EXPECT_EQ(script->calls, 0);
}

TEST(EntryFormSaveSteps, RowsBeforeTheCurrentStepAreDone)
{
    auto states = [](std::optional<SaveStep> step) {
        QStringList out;
        for (const QVariant &row : saveStepRowList(step))
            out << row.toMap().value("state").toString();
        return out;
    };
    // updatingLists is the third of four steps, so the two rows above it are done and the one
    // below is pending. With no current step, all four stay pending.
    EXPECT_EQ(states(SaveStep::updatingLists), (QStringList{"done", "done", "inProgress", "pending"}));
    EXPECT_EQ(states(std::nullopt), (QStringList{"pending", "pending", "pending", "pending"}));
    EXPECT_EQ(saveStepRowList(SaveStep::movingFile)[3].toMap().value("label"), "Moving receipt to Processed Receipts");
}

} // namespace
} // namespace pq::test
