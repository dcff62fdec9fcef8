/*
 * Tests the dialog for editing a receiving address: how typed text becomes a token, when its
 * availability is checked, and how the helper line and Save respond. Time comes from a manual
 * clock, and the checks are scripted, so a test decides when a check starts and when, in which
 * order and how it is answered. Text flows from setText() through the delay into a pending check;
 * the answer then comes back through the event loop.
 */
#include "features/email/edit_address_dialog.h"

#include "base/exceptions.h"
#include "manual_clock.h"

#include <QPromise>
#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

#include <memory>

namespace pq {

using namespace std::chrono_literals;

namespace {

// Availability checks the test answers one by one.
struct ScriptedChecks
{
    struct Pending
    {
        QString token;
        std::shared_ptr<QPromise<bool>> answer;
    };
    // Entries are never removed, so an index stays valid for the whole test and the size counts
    // all checks made so far.
    QList<Pending> asked;

    EditAddressDialog::AvailabilityCheck check()
    {
        // The callback holds a pointer to this object, which must therefore stay in place and
        // outlive the dialog that uses it.
        return [this](QString token) { return ask(std::move(token)); };
    }
    QCoro::Task<bool> ask(QString token)
    {
        // Shared between the list and the suspended coroutine: the test completes the promise
        // through the list while ask() waits on its future.
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        asked.append({token, promise});
        QFuture<bool> future = promise->future();
        const bool free = co_await future;
        co_return free;
    }
    // Completes one check, once. The short run of the event loop lets the waiting coroutine
    // resume, so the dialog has taken in the answer when this returns.
    void answer(int index, bool free)
    {
        asked[index].answer->addResult(free);
        asked[index].answer->finish();
        test::processEventsFor(5ms);
    }
    void fail(int index)
    {
        // As the functions client reports a call that got no answer.
        asked[index].answer->setException(
            std::make_exception_ptr(CallableFunctionException("UNAVAILABLE", "Connection refused")));
        asked[index].answer->finish();
        test::processEventsFor(5ms);
    }
};

struct DialogFixture : ::testing::Test
{
    test::ManualClock clock;
    ScriptedChecks checks;
    // Declared last because it is built from the clock and the checks, and has to be destroyed
    // before them.
    EditAddressDialog dialog{clock, checks.check(), "in.example.test"};

    void SetUp() override { dialog.begin("ada-receipts"); }
    // Types and then waits out the quiet period, so a check that is due has been asked for on
    // return. Tests that look at the state before that call setText() directly.
    void type(const QString &text)
    {
        dialog.setText(text);
        clock.advance(EditAddressDialog::checkDelay);
        test::processEventsFor(5ms);
    }
};

} // namespace

TEST(AddressToken, FormatRules)
{
    const struct
    {
        QString typed;
        QString token;
        bool valid;
    } cases[] = {
        {"  Shop-Receipts ", "shop-receipts", true},
        {"ab", "ab", false},
        {"abc", "abc", true},
        {QString(40, 'a'), QString(40, 'a'), true},
        {QString(41, 'a'), QString(41, 'a'), false},
        {"-abc", "-abc", false},
        {"abc-", "abc-", false},
        {"a_bc", "a_bc", false},
        {"a.bc", "a.bc", false},
        {"a1-2b", "a1-2b", true},
        {QString::fromUtf8("café"), QString::fromUtf8("café"), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(addressTokenOf(c.typed), c.token) << c.typed.toStdString();
        EXPECT_EQ(isValidAddressToken(addressTokenOf(c.typed)), c.valid) << c.typed.toStdString();
    }
}

TEST_F(DialogFixture, HelperLineAndSaveFollowTheTokenAndItsCheck)
{
    EXPECT_EQ(dialog.suffix(), "@in.example.test");
    // Unchanged: the format text, Save enabled (saving it again is allowed), nothing checked.
    EXPECT_EQ(dialog.helperText(), EditAddressDialog::formatText);
    EXPECT_TRUE(dialog.saveEnabled());
    // Normalises to the token the dialog was opened with, so it counts as unchanged and no check
    // is made even after the full delay.
    type("  ADA-RECEIPTS ");
    EXPECT_TRUE(checks.asked.isEmpty());
    EXPECT_TRUE(dialog.saveEnabled());

    for (const QString &bad : {QString("ab"), QString("-abc"), QString("a_bc"), QString(41, 'x'), QString()}) {
        type(bad);
        EXPECT_EQ(dialog.helperText(), EditAddressDialog::formatText) << bad.toStdString();
        EXPECT_EQ(dialog.helperTone(), "normal");
        EXPECT_FALSE(dialog.saveEnabled()) << bad.toStdString();
    }
    EXPECT_TRUE(checks.asked.isEmpty());

    // Set without advancing the clock, to catch the state between keystroke and check: the dialog
    // already says it is checking and blocks Save, though nothing has been asked yet.
    dialog.setText(" Shop-Receipts ");
    EXPECT_EQ(dialog.helperText(), EditAddressDialog::checkingText);
    EXPECT_FALSE(dialog.saveEnabled());
    clock.advance(EditAddressDialog::checkDelay);
    ASSERT_EQ(checks.asked.size(), 1);
    EXPECT_EQ(checks.asked[0].token, "shop-receipts");
    checks.answer(0, false);
    EXPECT_EQ(dialog.helperText(), EditAddressDialog::takenText);
    EXPECT_EQ(dialog.helperTone(), "error");
    EXPECT_FALSE(dialog.saveEnabled());

    type("shop-receipts-2");
    checks.answer(1, true);
    EXPECT_EQ(dialog.helperText(), EditAddressDialog::availableText);
    EXPECT_EQ(dialog.helperTone(), "ok");
    EXPECT_TRUE(dialog.saveEnabled());
    // Accepting returns the normalised token and closes the dialog.
    EXPECT_EQ(dialog.accept(), "shop-receipts-2");
    EXPECT_FALSE(dialog.isOpen());
}

TEST_F(DialogFixture, ChecksWaitForQuietAndStaleAnswersAreDropped)
{
    dialog.setText("abc");
    clock.advance(300ms);
    dialog.setText("abcd");
    clock.advance(300ms);
    // 600 ms after "abc" but just 300 ms after "abcd": the second keystroke restarted the wait.
    // The next 200 ms complete it.
    EXPECT_TRUE(checks.asked.isEmpty()); // 500 ms after the last keystroke only
    clock.advance(200ms);
    ASSERT_EQ(checks.asked.size(), 1);
    EXPECT_EQ(checks.asked[0].token, "abcd");

    type("abcde"); // a newer keystroke: the answer for "abcd" no longer counts
    ASSERT_EQ(checks.asked.size(), 2);
    // The late "taken" belongs to "abcd". If it were applied, the dialog would stop checking and
    // call "abcde" taken.
    checks.answer(0, false);
    EXPECT_TRUE(dialog.checking());
    EXPECT_EQ(dialog.helperText(), EditAddressDialog::checkingText);
    checks.answer(1, true);
    EXPECT_EQ(dialog.availability(), true);

    // A failed check leaves the availability unknown and Save enabled, and says it failed and
    // why until the text changes.
    type("abcdef");
    checks.fail(2);
    EXPECT_FALSE(dialog.checking());
    EXPECT_EQ(dialog.availability(), std::nullopt);
    EXPECT_EQ(dialog.helperText(), QString::fromUtf8("Couldn't check whether this address is free. No connection to the "
                                                     "server \u2014 check your internet connection and try again."));
    EXPECT_EQ(dialog.helperTone(), "error");
    EXPECT_TRUE(dialog.saveEnabled());
    // "abcde" was found free earlier, yet it is asked about again: answers are not remembered
    // between edits.
    dialog.setText("abcde");
    EXPECT_EQ(dialog.helperText(), EditAddressDialog::checkingText);
    clock.advance(EditAddressDialog::checkDelay);
    ASSERT_EQ(checks.asked.size(), 4);
    checks.answer(3, true);
    EXPECT_EQ(dialog.helperText(), EditAddressDialog::availableText);

    // Closing cancels a pending check.
    dialog.setText("abcdefg");
    dialog.cancel();
    // Longer than the 500 ms delay, so a check that had survived the cancel would have raised the
    // count to 5.
    clock.advance(1s);
    EXPECT_EQ(checks.asked.size(), 4);
    EXPECT_EQ(dialog.accept(), std::nullopt);
}

} // namespace pq
