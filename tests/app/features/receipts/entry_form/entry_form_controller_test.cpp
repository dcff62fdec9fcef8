/*
 * Drives an entry form through a receipt draft and checks what reaches the draft, the fake cloud's
 * request journal and the shared call log. Most form tests seed the sheets or script the backend,
 * fill the draft, call open() and then edit further. Debounced work starts when the test advances
 * the clock, and its answers arrive while waitFor, waitUntil or processEventsFor run the event
 * loop, so a check made before both steps sees the old state. The plain tests at the end call the
 * suggestion helpers and the save dialog models directly, without a workspace.
 */
#include "ui/error_detail.h"
#include "entry_form_fixture.h"

#include "features/receipts/entry_form_suggestions.h"

namespace pq::test {

using EntryForm = EntryFormFixture;

namespace {

// Builds a stored expense row of "group-1". A row with splits spreads its amount over them, while
// one without splits is described by its single category and amount, so the two shapes exercise
// different prefill paths.
ReceiptEntry linkedExpense(QString rowId, QList<CategorySplit> splits, QString category, double amount, double tax,
                           QString quantity, QStringList items)
{
    ReceiptEntry e;
    e.rowId = std::move(rowId);
    e.date = QDateTime(QDate(2025, 3, 4), QTime(0, 0));
    e.merchant = QStringLiteral("Client");
    e.type = ReceiptType::expense;
    e.categorySplits = std::move(splits);
    e.category = std::move(category);
    e.amount = amount;
    e.taxAmount = tax;
    e.quantity = std::move(quantity);
    e.items = std::move(items);
    e.linkedReceiptGroupId = QStringLiteral("group-1");
    return e;
}

} // namespace

TEST_F(EntryForm, ReEditOfAnIncomeWithTwoLinkedExpensesPrefillsThreeLines)
{
    // Type and amount are set before open(), as a host would hand over a stored row, so the form
    // sees an income of 500.00 from its start.
    draft.type.set(ReceiptType::income);
    draft.amount.setText("500.00");
    EntryFormInputs inputs;
    inputs.excludedRowId = "income-row";
    inputs.initialDeductions = {{QString(), 5}};
    // The first row gives two lines from its splits (20 + 30 = 50) and the second gives one line
    // from its own category, hence three lines below.
    inputs.initialLinkedExpenses = {
        linkedExpense("e1", {{"Fuel", 20}, {"Supplies", 30}}, QString(), 50, 4.55, "", {"Diesel", "Twine"}),
        linkedExpense("e2", {}, "Food", 12.5, 1.14, "2 bales", {"Twine", "Lunch"}),
    };
    EntryFormController &f = open(inputs);

    ASSERT_EQ(f.expenseLines().size(), 3u);
    EXPECT_TRUE(f.expenseMultiCategory());
    EXPECT_TRUE(f.includesExpenses());
    EXPECT_EQ(f.expenseLines()[2]->category, "Food");
    // A stored price becomes a custom entry, so the selection holds the marker and the figure
    // itself sits in the custom text with two decimals.
    EXPECT_EQ(f.expenseLines()[2]->prices[0]->selected, customPriceMarker);
    EXPECT_EQ(f.expenseLines()[2]->prices[0]->custom.text(), "12.50");
    // Items of both rows are joined in row order. Twine occurs in both but is listed once, and the
    // trailing separator leaves the field ready for the next item.
    EXPECT_EQ(f.expenseItems().text(), "Diesel, Twine, Lunch, ");
    EXPECT_TRUE(f.expenseTrackQuantity().value());
    ASSERT_EQ(f.expenseQuantityRows().size(), 1u); // the empty quantity text adds no row
    EXPECT_EQ(f.expenseQuantityRows()[0]->unit.text(), "bales");
    EXPECT_EQ(f.deductions()[0]->amount.text(), "5.00");

    // The stored tax is the sum and is not recomputed when prices change.
    EXPECT_EQ(f.expenseTax().text(), "5.69");
    // The sum of the stored taxes is 4.55 + 1.14 = 5.69. Raising the first price from 20 to 200
    // makes the lines total 242.50, whose 10% inclusive tax would be about 22, so a recomputation
    // would show.
    f.expenseLines()[0]->prices[0]->custom.setText("200");
    f.expenseLineChanged();
    EXPECT_EQ(f.expenseTax().text(), "5.69");
}

TEST_F(EntryForm, ReEditKeepsItsStoredCategoryWhateverTheItemsSay)
{
    // Five counts for Food would win a vote for "Nails", so the category can stay Supplies below
    // only if the vote is not applied.
    sheets->setCells(workspace.referenceListsSpreadsheetId, "Item Category Defaults", "A2", {{"nails", "Food", "5"}});
    fillPlainExpense();
    EntryFormInputs inputs;
    inputs.excludedRowId = "stored-row";
    EntryFormController &f = open(inputs);
    // Giving excludedRowId is enough for the pre-filled category to count as the user's pick; the
    // test never calls pickCategory.
    EXPECT_TRUE(f.categoryPickedByUser());
    draft.items.setText("Nails, ");
    clock.advance(EntryFormController::typingDebounce);
    // Gives a wrongly started lookup time to answer. Without this wait the check below would pass
    // simply because nothing had arrived yet.
    processEventsFor(milliseconds(20));
    EXPECT_EQ(draft.category.value(), "Supplies");
}

TEST_F(EntryForm, AGoneFormLeavesNoListenerOnTheDraft)
{
    // The baseline is taken before any form exists. Three rounds are compared with the same
    // number, so a single listener left behind by one form fails at once.
    const int before = draft.listenerCount();
    for (int i = 0; i < 3; ++i) {
        open();
        EXPECT_GT(draft.listenerCount(), before);
        form.reset();
        EXPECT_EQ(draft.listenerCount(), before);
    }
    // The draft outlives the forms and still works.
    draft.merchant.setText("Later");
    EXPECT_EQ(draft.merchant.text(), "Later");
}

TEST_F(EntryForm, ManualTaxSurvivesAmountChangesUntilTheTypeSwitches)
{
    EntryFormController &f = open();
    // The region's 10% tax is included in the price, so 110 holds 110 × 10 / 110 = 10.00. A
    // deduction of 10 leaves 100, which holds 9.09.
    draft.amount.setText("110");
    EXPECT_EQ(draft.tax.text(), "10.00");
    f.addDeduction()->amount.setText("10");
    EXPECT_EQ(draft.tax.text(), "9.09");
    // An amount that is not a number clears the computed tax instead of leaving the previous 9.09
    // standing.
    draft.amount.setText("abc");
    EXPECT_EQ(draft.tax.text(), "");

    draft.tax.setText("3.00"); // typed by hand
    EXPECT_TRUE(draft.taxManuallyEdited);
    draft.amount.setText("220");
    EXPECT_EQ(draft.tax.text(), "3.00");

    // Switching the type drops the manual mark and computes the tax again. The deduction of 10 is
    // gone too, so the full 220 counts: 220 / 11 = 20.00.
    draft.type.set(ReceiptType::income);
    EXPECT_FALSE(draft.taxManuallyEdited);
    EXPECT_EQ(draft.tax.text(), "20.00");
    EXPECT_TRUE(f.deductions().empty()); // income has no deductions
}

TEST_F(EntryForm, FastTypingStartsOneMerchantLookupForTheFinalText)
{
    open();
    // Clears the requests made while the form opened, so the counts below cover what the typing
    // causes.
    cloud.server().clearJournal();
    // Counts requests by a piece of their path. The range start A2 is part of the text, so
    // requests for other ranges of that sheet are not counted.
    const auto lookups = [&] { return positionsOf("Merchant Defaults'!A2", {}).size(); };
    // Keys arrive 100 ms apart and each one restarts the wait. After the last key 100 ms have
    // passed and nothing may be sent; the further 300 ms bring it to 400 ms, by which time the
    // lookup must start.
    for (const char *typed : {"A", "Ac", "Acm", "Acme"}) {
        draft.merchant.setText(typed);
        clock.advance(milliseconds(100));
    }
    processEventsFor(milliseconds(20));
    EXPECT_EQ(lookups(), 0);
    clock.advance(milliseconds(300));
    // The lookup of the defaults, then of the merchant's items.
    ASSERT_TRUE(waitUntil([&] { return !positionsOf("MerchantList").isEmpty(); }));
    EXPECT_EQ(form->committedMerchant(), "Acme");
    EXPECT_EQ(lookups(), 1);
}

TEST_F(EntryForm, MerchantDefaultsMatchTheReceiptTextThenAskTheAssistant)
{
    // The first cell is the merchant and the rest are its known items. Glue and Nails occur in the
    // receipt text below in another case, while Paint does not and must stay out of the draft.
    sheets->setCells(workspace.referenceListsSpreadsheetId, "MerchantList", "A2", {{"Acme", "Glue", "Nails", "Paint"}});
    int asked = 0;
    cloud.backend().setFunction("suggestItems", [&](const fake::CallableCall &) {
        ++asked;
        // Each answer line is a label, a bar and the receipt text it came from. Tape is wrapped in
        // control characters to show that labels are cleaned before use.
        return fake::CallableOutcome::ok({{"text", "Sandpaper | SNDPPR 4.00\n\x01Tape\x7f | TAPE 2.00"}});
    });
    draft.merchant.setText("Acme");
    EntryFormInputs inputs;
    inputs.ocrText = "ACME\nNAILS 50MM 3.00\nglue stick 2.50\nSNDPPR 4.00\nTAPE 2.00";
    QList<QList<ItemSuggestion>> handed;
    inputs.onItemSuggestions = [&](const QList<ItemSuggestion> &s) { handed << s; };
    open(inputs);
    // Waits for both messages as well as the idle state, because the match against the receipt
    // text is announced separately from the assistant's answer.
    ASSERT_TRUE(waitUntil([&] { return !form->assistantBusy() && presenter->snackBars.size() == 2; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(draft.items.text(), "Glue, Nails, Sandpaper, Tape, ");
    EXPECT_EQ(presenter->snackBars,
              (QStringList{"Matched from this receipt's own text — Receipt Assistant",
                           "Added Sandpaper, Tape — Receipt Assistant"}));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0][1].label, "Tape"); // control characters never reach the draft
}

TEST_F(EntryForm, AnAssistantAnswerForAnotherFileIsDroppedAndLogged)
{
    cloud.backend().setFunction("suggestItems", [&](const fake::CallableCall &) {
        // Runs after the request has left and before its answer is returned, so the form must
        // compare the file it asked about with the draft's current one.
        draft.sourceFileId = "next-file"; // the host moved on while the request was out
        return fake::CallableOutcome::ok({{"text", "Paint | PAINT 9.00"}});
    });
    EntryFormInputs inputs;
    inputs.ocrText = "PAINT 9.00";
    EntryFormController &f = open(inputs);
    test::waitFor(f.fetchAssistantItemSuggestion());
    EXPECT_EQ(draft.items.text(), "");
    EXPECT_FALSE(f.assistantBusy());
    EXPECT_TRUE(presenter->snackBars.isEmpty());
    // open() gave the draft receiptFile as its source, so that is the id the request was made for
    // and the one logged as left behind.
    EXPECT_EQ(log.count("Gemini item suggestion: discarded — draft moved on from " + receiptFile
                        + " to next-file while this was in flight"),
              1);
}

TEST_F(EntryForm, WithTheAssistantOffNothingIsAskedOrLearned)
{
    // Switched off before open(), because the form may already start lookups while it opens.
    container->notifier(receiptAssistantEnabledProvider)->setEnabled(false);
    int asked = 0;
    cloud.backend().setFunction("suggestItems", [&](const fake::CallableCall &) {
        ++asked;
        return fake::CallableOutcome::ok({{"text", "Paint | PAINT 9.00"}});
    });
    fillPlainExpense();
    EntryFormInputs inputs;
    inputs.ocrText = "NAILS GLUE";
    EntryFormController &f = open(inputs);
    test::waitFor(f.fetchAssistantItemSuggestion());
    draft.items.setText("Nails, Glue, Screws");
    clock.advance(EntryFormController::typingDebounce);
    save();
    EXPECT_EQ(asked, 0);
    // An empty journal for these two sheets means that no learned default was read or written,
    // neither after the typing pause nor during the save.
    EXPECT_TRUE(positionsOf("Merchant Defaults").isEmpty());
    EXPECT_TRUE(positionsOf("Item Category Defaults").isEmpty());
    EXPECT_FALSE(positionsOf("MerchantList").isEmpty()); // the lists are still kept
    // The log is in call order: the file is moved first, then the confirmation is shown, and the
    // host is told to finish last.
    EXPECT_EQ(calls, (QStringList{"onSaveMove", "Saved", "onFinish"}));
}

TEST_F(EntryForm, ItemsVoteForTheirLearnedCategory)
{
    // The sheet holds item names in lower case while the draft has them capitalised, so the vote
    // has to match them regardless of case.
    sheets->setCells(workspace.referenceListsSpreadsheetId, "Item Category Defaults", "A2",
                     {{"bread", "Groceries", "3"}, {"milk", "Groceries", "2"}});
    EntryFormController &f = open();
    draft.items.setText("Bread, Milk");
    clock.advance(EntryFormController::typingDebounce);
    ASSERT_TRUE(waitUntil([&] { return draft.category.value() == std::optional<QString>("Groceries"); }));

    // The user's pick is never changed again by the items.
    f.pickCategory("Food");
    draft.items.setText("Bread");
    clock.advance(EntryFormController::typingDebounce);
    processEventsFor(milliseconds(50));
    EXPECT_EQ(draft.category.value(), "Food");
}

TEST_F(EntryForm, AVoteForNoneClearsOnlyTheCategoryAVoteSet)
{
    sheets->setCells(workspace.referenceListsSpreadsheetId, "Item Category Defaults", "A2",
                     {{"bread", "Groceries", "3"}});
    fillPlainExpense(); // the host pre-filled "Supplies"; its items have no learned category
    EntryFormController &f = open();
    // Awaits the recomputation directly. The clock is not advanced in this test, so the debounce
    // started by setText does not add a second one.
    const auto settle = [&](const char *items) {
        draft.items.setText(items);
        test::waitFor(f.recomputeCategoryFromItems()); // what the debounce starts
    };
    // Nails has no learned category, so there is no vote. Supplies came from the host and not from
    // a vote, and therefore stays.
    settle("Nails");
    EXPECT_EQ(draft.category.value(), "Supplies");
    settle("Bread");
    EXPECT_EQ(draft.category.value(), "Groceries");
    // The category falls back to none and not to Supplies: the form clears what a vote set but
    // does not restore what stood there before it.
    settle("Nails"); // the vote that set Groceries is gone, and so is Groceries
    EXPECT_EQ(draft.category.value(), std::nullopt);
    EXPECT_FALSE(f.categoryPickedByUser());
}

TEST_F(EntryForm, TheAssistantSwitchIsReadWhenTheRequestLeaves)
{
    int asked = 0;
    cloud.backend().setFunction("suggestItems", [&](const fake::CallableCall &) {
        ++asked;
        return fake::CallableOutcome::ok({{"text", "Paint | PAINT 9.00"}});
    });
    EntryFormInputs inputs;
    inputs.ocrText = "PAINT 9.00";
    EntryFormController &f = open(inputs);
    // A committed merchant gives the request something to look up first, and that wait is the gap
    // in which the switch is turned off.
    f.commitMerchant("Paint Shop");
    auto request = f.fetchAssistantItemSuggestion(); // suspended on the merchant's items
    // The busy state is set before the first suspension, so it can be seen as soon as the call
    // returns its task.
    EXPECT_TRUE(f.assistantBusy());
    container->notifier(receiptAssistantEnabledProvider)->setEnabled(false);
    // Resumes the request to its end. It finds the switch off before calling the backend, and the
    // busy state must be cleared on this early exit too.
    test::waitFor(std::move(request));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(f.assistantBusy());
    EXPECT_EQ(draft.items.text(), "");
}

TEST(EntryFormSuggestions, CategoryVoteCases)
{
    using Defaults = QMap<QString, ItemCategoryDefault>;
    const Defaults agree{{"bread", {"bread", "Groceries", 3}}, {"milk", {"milk", "Groceries", 2}}};
    // Bread and Milk name different categories. The counts 3 and 2 do not break the tie, or the
    // split case below would give Groceries instead of the merchant's Food.
    const Defaults split{{"bread", {"bread", "Groceries", 3}}, {"milk", {"milk", "Dairy", 2}}};
    const Defaults weak{{"bread", {"bread", "Groceries", 1}}};
    // A consistency count of 2 makes the merchant's Food usable and 1 does not. Its item list
    // holds Bread, so Cheese has nothing in common with it and gets no category.
    MerchantDefaults ready{"Shop", "Food", {"Bread"}, 2, {}, {}};
    MerchantDefaults notReady = ready;
    notReady.consistencyCount = 1;
    const struct { const char *name; QStringList tokens; Defaults items; std::optional<MerchantDefaults> merchant;
                   std::optional<QString> category; } cases[] = {
        {"items agree", {"Bread", "Milk"}, agree, std::nullopt, "Groceries"},
        {"split vote, ready merchant", {"Bread", "Milk"}, split, ready, "Food"},
        {"split vote, merchant not ready", {"Bread", "Milk"}, split, notReady, std::nullopt},
        {"merchant contradicted by the items", {"Cheese"}, split, ready, std::nullopt},
        {"one vote beats the merchant", {"Milk"}, split, ready, "Dairy"},
        {"count 1 does not vote", {"Bread"}, weak, std::nullopt, std::nullopt},
        {"count 1 leaves it to the merchant", {"Bread"}, weak, ready, "Food"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(categoryFromItems(c.tokens, c.items, c.merchant), c.category) << c.name;
}

TEST(EntryFormSuggestions, AssistantMessagesAndLabels)
{
    // The explicit flag matters when there is nothing to report: a user who asked is told so,
    // while an automatic request stays silent.
    const struct { QStringList added; QStringList found; bool explicitRequest; std::optional<QString> text; } cases[] = {
        {{}, {}, true, "Receipt Assistant couldn't suggest an item from this receipt."},
        {{}, {}, false, std::nullopt},
        {{"Paint", "Tape"}, {}, false, "Added Paint, Tape — Receipt Assistant"},
        {{"Paint"}, {"Rollers"}, false, "Added Paint — Receipt Assistant. Also found Rollers (tap to add)."},
        {{}, {"Rollers", "Tray"}, true, "Found Rollers, Tray — Receipt Assistant (tap to add)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(assistantAnswerMessage(c.added, c.found, c.explicitRequest), c.text);

    // Inner whitespace becomes a single space and the ends are trimmed. The comma must go because
    // the items field separates its entries with commas.
    EXPECT_EQ(cleanAssistantLabel("  Paint\tbrush\n"), "Paint brush");
    EXPECT_EQ(cleanAssistantLabel("Nails, Screws"), "Nails Screws"); // one label stays one item
    EXPECT_EQ(cleanAssistantLabel(QString(200, 'x')).size(), maxAssistantLabelLength);
    EXPECT_EQ(cleanAssistantLabel("\x01\x02"), "");
}

TEST(SaveDialogs, StepRowsCountdownAndMoveWarning)
{
    using S = SaveStepState;
    QList<S> states;
    for (SaveStep step : allSaveSteps)
        states << saveStepState(step, SaveStep::updatingLists);
    // Updating the lists is the third of four steps: the two before it are done, it is in
    // progress, and the one after it is pending.
    EXPECT_EQ(states, (QList<S>{S::done, S::done, S::inProgress, S::pending}));
    EXPECT_EQ(saveStepState(SaveStep::checkingDuplicates, std::nullopt), S::pending);

    ManualClock clock;
    int closed = 0;
    {
        // Ten seconds run on the manual clock. After 9 s one second remains and nothing has
        // closed; the tenth closes it, once.
        SaveConfirmationCountdown countdown(clock, [&] { ++closed; });
        EXPECT_EQ(countdown.text(), QStringLiteral("Continuing in 10\u2009s…"));
        clock.advance(std::chrono::seconds(9));
        EXPECT_EQ(countdown.remaining(), 1);
        EXPECT_EQ(closed, 0);
        clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(closed, 1);
    }
    {
        SaveConfirmationCountdown countdown(clock, [&] { ++closed; });
        // Closing by hand runs the callback at once, taking the shared counter from 1 to 2. The 20
        // s that follow must not run it again, and no timer may stay behind on the clock.
        countdown.close(); // "Continue"
        clock.advance(std::chrono::seconds(20));
        EXPECT_EQ(closed, 2);
        EXPECT_EQ(clock.pendingCount(), 0);
    }

    ReceiptEntry entry;
    entry.merchant = "Acme";
    entry.amount = 12.5;
    // The empty file name selects the general wording "its receipt file"; the next test passes a
    // name and sees it quoted.
    MoveFailedWarning unnamed("$", entry, "boom", {}, "", "");
    EXPECT_EQ(unnamed.recordedText(), "\"Acme\" — $12.50 is recorded in your spreadsheet.");
    EXPECT_EQ(unnamed.notMovedText(), "But its receipt file couldn't be moved into \"Processed Receipts\".");
}

TEST(SaveDialogs, TwoFailedRetriesKeepTheWarningOpenWithTheLatestError)
{
    int attempt = 0;
    auto retry = [&]() -> QCoro::Task<FileMoveOutcome> {
        ++attempt;
        // The attempt number is a parameter and not a capture: a coroutine copies its parameters
        // into its own frame, while captures would be lost with this temporary lambda.
        return [](int n) -> QCoro::Task<FileMoveOutcome> {
            if (n < 3)
                co_return FileMoveOutcome::failed("f", "r.jpg", ErrorInfo{nullptr, {}, "try " + QString::number(n), {}});
            co_return FileMoveOutcome::movedFile("f", "r.jpg");
        }(attempt);
    };
    auto warning = std::make_shared<MoveFailedWarning>("$", ReceiptEntry{}, "first", retry, "r.jpg", "");
    EXPECT_EQ(warning->notMovedText(), "But \"r.jpg\" couldn't be moved into \"Processed Receipts\".");
    // Attempts 1 and 2 fail. Each must leave the warning open and no longer retrying, or the user
    // could not press Retry again.
    for (int n = 1; n <= 2; ++n) {
        test::waitFor(warning->retry());
        EXPECT_FALSE(warning->isClosed());
        EXPECT_FALSE(warning->retrying());
        EXPECT_EQ(warning->currentError(), kSomethingWentWrongText) << "the failure in words, never its own text";
    }
    // The third attempt succeeds and closes the warning, which makes its result available to
    // whoever showed it.
    test::waitFor(warning->retry());
    ASSERT_TRUE(warning->isClosed());
    EXPECT_TRUE(warning->result()->moved);
}

} // namespace pq::test
