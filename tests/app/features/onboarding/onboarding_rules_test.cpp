/*
 * Pins down the wizard's rules by calling them directly with plain values, with no fixture, screen
 * or event loop. The tests follow the wizard's course: which steps a mode has and when Next opens,
 * then the details, category, percentage and tax entries, then the review text and the example
 * ledger and cashbook. Most expectations are exact user-visible strings, so a change of wording or
 * number format fails here as surely as a change of logic. Nothing is shared between tests; within
 * one, order matters where the same scroll gate or review input is used again.
 */
#include "features/onboarding/onboarding_rules.h"

#include <gtest/gtest.h>

namespace pq::onboarding {
namespace {

// Lets results be compared with plain literals, and makes a failed expectation print readable
// text.
std::string s(const QString &text)
{
    return text.toStdString();
}

TEST(OnboardingSteps, EachModeRunsItsListOfTitledSteps)
{
    // Joins the mode's step list to the titles, so a dropped, added, reordered or renamed step all
    // fail the same comparison.
    const auto titles = [](WizardMode mode) {
        QStringList out;
        for (StepKind kind : stepsFor(mode))
            out << stepTitle(kind);
        return out;
    };
    EXPECT_EQ(titles(modeFor(false, false)),
              (QStringList{"Choose your Drive folder", "Currency & date format", "Categories", "Business %", "Tax",
                           "Import Receipts by Email", "Review"}));
    EXPECT_EQ(modeFor(false, true), WizardMode::newProject); // a stored configuration matters only when resuming
    EXPECT_EQ(titles(modeFor(true, false)), (QStringList{"Currency & date format", "Tax", "Review"}));
    EXPECT_EQ(titles(modeFor(true, true)), (QStringList{"Review"}));
}

TEST(OnboardingSteps, NextRuleTable)
{
    struct Case
    {
        const char *name;
        // Filled by position: resuming, stored configuration, step index, folder chosen, business
        // name, page seen to its end, refused field. Rows that stop after six values leave the
        // last one at its default, so a new member must not be put in the middle.
        NextRuleInput input;
        bool expected;
    };
    // The index means nothing without the mode. Index 1 is the details page in a new project, so a
    // blank name blocks it, but when resuming without a configuration index 1 is Tax and the same
    // blank name passes. Index 0 is likewise the folder page, the details page or the review,
    // depending on the first two flags.
    const Case cases[] = {
        {"folder page without a folder", {false, false, 0, false, "", true}, false},
        {"folder page with a folder, seen", {false, false, 0, true, "", true}, true},
        {"folder page with a folder, not seen", {false, false, 0, true, "", false}, false},
        {"new project details, blank name", {false, false, 1, true, "   ", true}, false},
        {"new project details, a letter", {false, false, 1, true, "A", true}, true},
        {"resume details at index 0, blank name", {true, false, 0, true, "", true}, false},
        {"resume with configuration, review at 0, no name needed", {true, true, 0, true, "", true}, true},
        {"resume tax at index 1, blank name is fine", {true, false, 1, true, "", true}, true},
        {"categories, not seen", {false, false, 2, true, "A", false}, false},
        {"a refused field", {false, false, 3, true, "A", true, true}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(canGoNext(c.input), c.expected) << c.name;
}

TEST(OnboardingDetails, CurrencySearchMatchesNameCodeOrSymbol)
{
    EXPECT_EQ(currencySuggestions(QStringLiteral("  ")).size(), currencies().size());
    EXPECT_EQ(currencySuggestions(QString()).first(), currencies().first());

    const auto codes = [](const QString &query) {
        QStringList out;
        for (const Currency &c : currencySuggestions(query))
            out << c.code;
        return out;
    };
    EXPECT_TRUE(codes(QStringLiteral("Yen")).contains(QStringLiteral("JPY")));   // name, any case
    EXPECT_TRUE(codes(QStringLiteral("jpy")).contains(QStringLiteral("JPY")));   // code
    EXPECT_TRUE(codes(QStringLiteral("€")).contains(QStringLiteral("EUR")));     // symbol
    EXPECT_TRUE(codes(QStringLiteral("zzqx")).isEmpty());
    // Table order is kept.
    const QList<Currency> dollars = currencySuggestions(QStringLiteral("dollar"));
    // Stops the test here if fewer than two match, since the next line reads elements 0 and 1.
    ASSERT_GT(dollars.size(), 1);
    EXPECT_LT(currencies().indexOf(dollars.at(0)), currencies().indexOf(dollars.at(1)));
}

TEST(OnboardingDetails, ExampleMeaningsOfTheThreeDateFormats)
{
    // The first two formats show the same example text, 01/10/2005, which reads as 1 October day
    // first and as 10 January month first. That is why the meaning has to be spelled out beside
    // it.
    EXPECT_EQ(s(exampleMeaning(DateFormatPreference::dayMonthYear)), "October 1, 2005");
    EXPECT_EQ(s(exampleMeaning(DateFormatPreference::monthDayYear)), "January 10, 2005");
    EXPECT_EQ(s(exampleMeaning(DateFormatPreference::yearMonthDay)), "October 1, 2005");
    // Each choice's example is written in its own order.
    EXPECT_EQ(s(exampleDateText(DateFormatPreference::dayMonthYear)), "01/10/2005");
    EXPECT_EQ(s(exampleDateText(DateFormatPreference::monthDayYear)), "01/10/2005");
    EXPECT_EQ(s(exampleDateText(DateFormatPreference::yearMonthDay)), "2005/10/01");
}

TEST(OnboardingCategories, AddingRefusesDuplicatesAndOtherLedgerColumns)
{
    const QStringList defaults = defaultColumnList();
    // Names are compared trimmed and without regard to case, so " fuel " collides with a listed
    // category. "gst" is refused only because GST is passed as the tax column's name; it is not a
    // fixed column.
    for (const char *refused : {" fuel ", "merchant", "Date", "date", "RowId", "gst", ""}) {
        EXPECT_FALSE(addCategory(defaults, QString::fromUtf8(refused), QStringLiteral("GST"))) << refused;
    }
    // Each refusal says why.
    EXPECT_EQ(s(categoryRefusal(defaults, " fuel ", "GST")), "\"fuel\" is already in the list.");
    EXPECT_EQ(s(categoryRefusal(defaults, "RowId", "GST")),
              "\"RowId\" is the name of one of the cashbook's own columns — choose another name.");
    EXPECT_EQ(s(categoryRefusal(defaults, "gst", "GST")), "\"gst\" is the name of your tax column — choose another name.");
    EXPECT_EQ(s(categoryRefusal(defaults, "Travel", "GST")), "");
    const std::optional<QStringList> travel = addCategory(defaults, QStringLiteral("  Travel "), QString());
    ASSERT_TRUE(travel);
    // A new category goes straight after the last category in the list, wherever that stands. Here
    // that is Other, which puts Travel just before Income; the two cases below cover a list with
    // no category and one whose last category is at the very end.
    EXPECT_EQ(travel->indexOf(QStringLiteral("Travel")), defaults.indexOf(QStringLiteral("Other")) + 1);
    EXPECT_EQ(travel->at(travel->indexOf(QStringLiteral("Travel")) + 1), QStringLiteral("Income"));

    // With every category removed, a new one goes to the very front.
    const std::optional<QStringList> first = addCategory(fixedColumns(), QStringLiteral("Travel"), QString());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first(), QStringLiteral("Travel"));

    // After a category was moved below Notes, the next one follows it at the end.
    QStringList moved = moveEntry(defaults, defaults.indexOf(QStringLiteral("Other")), int(defaults.size()) - 1);
    EXPECT_EQ(moved.last(), QStringLiteral("Other"));
    EXPECT_EQ(addCategory(moved, QStringLiteral("Travel"), QString())->last(), QStringLiteral("Travel"));
}

TEST(OnboardingCategories, MovesUseTheIndexAfterTheMove)
{
    const QStringList list{"A", "B", "C", "D"};
    // The target is the entry's place in the finished list, so a downward move needs no correction
    // by one: C goes from 2 to 3 and gives A, B, D, C.
    EXPECT_EQ(moveEntry(list, 2, 3), (QStringList{"A", "B", "D", "C"}));
    EXPECT_EQ(moveEntry(list, 2, 0), (QStringList{"C", "A", "B", "D"}));
    EXPECT_EQ(moveEntry(list, 2, 2), list);
    // A target past the end leaves the list as it was; it is not clamped to the last place.
    EXPECT_EQ(moveEntry(list, 0, 9), list);
    const QStringList fifteen = defaultColumnList();
    EXPECT_EQ(moveEntry(fifteen, 0, 14).last(), QStringLiteral("Merchant"));
    EXPECT_EQ(removeEntry(list, QStringLiteral("B")), (QStringList{"A", "C", "D"}));
    // Ten of the fifteen default columns are categories; the other five are the ledger's fixed
    // ones.
    EXPECT_EQ(categoriesOf(defaultColumnList()).size(), 10);
}

TEST(OnboardingPercentAndTax, FieldTextsAndRefusals)
{
    EXPECT_EQ(s(percentText(100)), "100");
    EXPECT_EQ(s(percentText(12.5)), "12.50");
    struct Case
    {
        const char *text;
        std::optional<double> value;
        bool refused;
    };
    // A blank field and a refused one both carry no value, and only the error text tells them
    // apart. Both ends of 0 to 100 are accepted. "1e2" is refused although it would parse as 100,
    // so a range check alone is not enough.
    const Case cases[] = {{"50", 50.0, false}, {" 12.5 ", 12.5, false}, {"0", 0.0, false}, {"100", 100.0, false},
                          {"", std::nullopt, false}, {"  ", std::nullopt, false}, {"abc", std::nullopt, true}, {"1e2", std::nullopt, true},
                          {"150", std::nullopt, true}, {"-1", std::nullopt, true}};
    for (const Case &c : cases) {
        const PercentField field = readPercentField(QString::fromUtf8(c.text));
        EXPECT_EQ(field.value, c.value) << c.text;
        EXPECT_EQ(!field.error.isEmpty(), c.refused) << c.text;
    }
    EXPECT_EQ(s(taxOptionFor(QString())), "None");
    EXPECT_EQ(s(taxOptionFor(QStringLiteral("GST"))), "GST");
    // A name outside the offered options is shown as the custom choice.
    EXPECT_EQ(s(taxOptionFor(QStringLiteral("Levy"))), "Custom...");
    // Choosing the custom option keeps the current name, while None clears it and a listed tax
    // replaces it.
    EXPECT_EQ(s(taxNameAfterChoosing(QStringLiteral("Custom..."), QStringLiteral("GST"))), "GST");
    EXPECT_EQ(s(taxNameAfterChoosing(QStringLiteral("None"), QStringLiteral("GST"))), "");
    EXPECT_EQ(s(taxNameAfterChoosing(QStringLiteral("VAT"), QStringLiteral("GST"))), "VAT");
    EXPECT_EQ(s(rateText(0)), "");
    EXPECT_EQ(s(rateText(10)), "10");
    EXPECT_EQ(s(rateText(12.5)), "12.50");
    // Two decimals are a minimum for fractions, not a limit: 12.5 is padded to 12.50, but 9.975
    // must not be rounded.
    EXPECT_EQ(s(rateText(9.975)), "9.975");
}

TEST(OnboardingReview, SummaryLines)
{
    ReviewInput input;
    input.folderName = QStringLiteral("Books");
    input.businessName = QStringLiteral(" Ada's ");
    // An unknown symbol falls back to the US Dollar line instead of leaving the currency blank.
    input.currencySymbol = QStringLiteral("no such symbol");
    input.categories = {QStringLiteral("Fuel")};
    input.percentages = {{QStringLiteral("Fuel"), 50}};
    input.taxName = QStringLiteral("GST");
    input.taxRate = 10;
    QList<SummaryLine> lines = reviewLines(input);
    ASSERT_EQ(lines.size(), 7);
    // The name appears exactly as typed, with its outer spaces.
    EXPECT_EQ(s(lines[0].text), " Ada's ");
    EXPECT_EQ(s(lines[1].text), "Books");
    EXPECT_EQ(s(lines[2].text), "US Dollar ($)");
    EXPECT_EQ(s(lines[3].text), "Day / Month / Year"); // the choice's title, not its stored name
    EXPECT_EQ(s(lines[4].text), "1 category");
    EXPECT_EQ(s(lines[5].text), "1 category with a business % set");
    EXPECT_EQ(s(lines[6].text), "GST • 10% • inclusive");

    input.taxRate = 12.5;
    input.taxInclusive = false;
    input.categories.clear();
    input.percentages.clear();
    lines = reviewLines(input);
    EXPECT_EQ(s(lines[4].text), "0 categories");
    EXPECT_EQ(s(lines[5].text), "No business % set yet");
    EXPECT_EQ(s(lines[6].text), "GST • 12.50% • exclusive");
    // The rate is still 12.5 here: the tax name alone decides whether tax is tracked.
    input.taxName.clear();
    EXPECT_EQ(s(reviewLines(input)[6].text), "No tax tracking");
}

TEST(OnboardingScrollGate, ReportsOnceWhenTheEndIsSeen)
{
    ScrollGate fits;
    // The arguments are the scroll position and the furthest position. A page too short to scroll
    // must report at once, or its reader could never reach the end and go on.
    EXPECT_TRUE(fits.update(0, 0.4)); // 0.4 px taller than the view: at the end already
    ScrollGate tall;
    EXPECT_FALSE(tall.update(0, 300));
    EXPECT_TRUE(tall.moreBelow);
    EXPECT_FALSE(tall.update(0.5, 300));
    EXPECT_FALSE(tall.moreAbove); // exactly 0.5 px: still no up hint
    // 299.6 is 0.4 px short of 300, within the tolerance, so fractional scroll positions still
    // count as the end. Only this first arrival returns true; the later return to 300 does not.
    EXPECT_TRUE(tall.update(299.6, 300));
    EXPECT_TRUE(tall.moreAbove);
    EXPECT_FALSE(tall.update(10, 300)); // back up: the hint shows again, nothing more is reported
    EXPECT_TRUE(tall.moreBelow);
    EXPECT_FALSE(tall.update(300, 300));
}

TEST(OnboardingPreviews, LedgerColumnsAndSampleRows)
{
    const QList<LedgerColumn> columns = buildLedgerColumns({QStringLiteral("A"), QStringLiteral("B")});
    // Two categories plus the five fixed columns. The flag is true for fixed columns, and the
    // categories start at index 2.
    ASSERT_EQ(columns.size(), 7);
    EXPECT_EQ(columns[0], (LedgerColumn{QStringLiteral("Merchant"), true}));
    EXPECT_EQ(columns[2], (LedgerColumn{QStringLiteral("A"), false}));
    EXPECT_EQ(columns[6], (LedgerColumn{QStringLiteral("Notes"), true}));

    EXPECT_EQ(buildLedgerSampleRows({}).size(), 1);
    const QList<LedgerRow> rows = buildLedgerSampleRows({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(s(rows[2].value(QStringLiteral("C"))), "150.00");
    // The first row has no amount under B, and the cell text shows a dash for it.
    EXPECT_EQ(s(ledgerCell(rows[0], QStringLiteral("B"))), "—");
    EXPECT_EQ(s(ledgerCell(rows[3], QStringLiteral("Quantity"))), "8 boxes");

    const QList<LedgerRow> page = categoryPageSampleRows({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(s(page[0].value(QStringLiteral("A"))), "86.40");
    EXPECT_EQ(s(page[1].value(QStringLiteral("B"))), "214.00");
    // With two categories the three rows use A, B and then A again, so the sample stays filled
    // when there are fewer categories than rows.
    EXPECT_EQ(s(page[2].value(QStringLiteral("A"))), "52.90");
    EXPECT_EQ(categoryPageSampleRows({})[0].size(), 2);
}

TEST(OnboardingPreviews, ExampleCashbookFigures)
{
    const QStringList july = monthTabLabels(7);
    EXPECT_EQ(july.first(), QStringLiteral("Jul"));
    EXPECT_EQ(july.last(), QStringLiteral("Jun"));

    const CashbookBlocks two = exampleCashbook(7, {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("Summary"));
    EXPECT_EQ(two.income.rows[0][0], QStringLiteral("Jul"));
    EXPECT_EQ(two.income.rows[2][0], QStringLiteral("Sep"));
    EXPECT_EQ(two.income.totals[1], QStringLiteral("3631.25"));
    ASSERT_TRUE(two.expenses);
    EXPECT_EQ(two.expenses->totals, (QStringList{"Total", "295.00", "332.50", "–"}));
    EXPECT_EQ(two.expenses->rows[0][2], QStringLiteral("107.50"));
    // Income 3631.25 less expenses of 295.00 + 332.50 = 627.50 leaves 3003.75.
    EXPECT_EQ(s(two.netProfit), "3003.75");
    EXPECT_FALSE(two.netNegative);

    const QStringList ten = categoriesOf(defaultColumnList());
    const CashbookBlocks summary = exampleCashbook(1, ten, QStringLiteral("Summary"));
    EXPECT_EQ(s(summary.netProfit), "-1006.25");
    EXPECT_TRUE(summary.netNegative);
    // A month's tab lists dated rows in place of month names and has its own totals: 1720.75 of
    // income and a net of -2529.25 imply 4250.00 of expenses.
    const CashbookBlocks month = exampleCashbook(1, ten, QStringLiteral("Jul"));
    EXPECT_EQ(month.income.rows[0][0], QStringLiteral("3 Jul"));
    EXPECT_EQ(month.income.totals[1], QStringLiteral("1720.75"));
    EXPECT_EQ(s(month.netProfit), "-2529.25");

    const CashbookBlocks none = exampleCashbook(1, {}, QStringLiteral("Summary"));
    // Without categories there is no expense block at all, so callers must test for it before
    // reading; net profit is then the whole income.
    EXPECT_FALSE(none.expenses);
    EXPECT_EQ(s(none.netProfit), "3631.25");
}

} // namespace
} // namespace pq::onboarding
