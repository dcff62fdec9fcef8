/*
 * Follows the receipt form from typed text to stored entries and back to a summary. The small
 * helpers come first: item lists, tax, numbers and hints. A ReceiptFormFacts value then goes
 * through three separate checks, for missing fields, for invalid values and for structural
 * problems such as an empty split, and buildReceiptEntries turns it into one entry, or two linked
 * ones when income includes expenses. The facts are plain data, so variants are made by copying a
 * form and changing a few fields.
 */
#include "core/receipt_form.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

// A tax name has to be set, because a region without one yields no tax, as the last check of the
// tax test shows.
RegionConfig taxRegion(bool inclusive, double rate = 10)
{
    RegionConfig region;
    region.taxName = QStringLiteral("GST");
    region.taxInclusive = inclusive;
    region.defaultTaxRatePercent = rate;
    return region;
}

// Prices are entered under customPriceMarker, which makes the typed text count; a preset such as
// 12.00 in its place would itself be the price.
PriceLineFacts line(std::optional<QString> category, QStringList customPrices)
{
    PriceLineFacts facts{std::move(category), {}};
    for (const QString &price : customPrices)
        facts.prices.append(PriceEntryFacts{customPriceMarker, price});
    return facts;
}

QStringList labelsOf(const QList<MissingField> &fields)
{
    QStringList labels;
    for (const auto &field : fields)
        labels.append(field.label);
    return labels;
}

} // namespace

TEST(ReceiptForm, ItemTokensAreTrimmedDistinctAndInFirstOrder)
{
    // Comparison is case-sensitive, so milk and Milk both stay while the second Bread goes. A
    // joined list ends with a comma and a space when it holds a token, and is empty otherwise.
    const struct { const char *text; QStringList tokens; const char *joined; } cases[] = {
        {"Bread, milk, , Bread , Milk", {"Bread", "milk", "Milk"}, "Bread, milk, Milk, "},
        {" , ,", {}, ""},
        {"Eggs", {"Eggs"}, "Eggs, "},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(itemTokens(c.text), c.tokens) << c.text;
        EXPECT_EQ(joinItemTokens(itemTokens(c.text)), c.joined) << c.text;
    }
    EXPECT_EQ(toggleItemToken("Bread, ", "Milk", true), "Bread, Milk, ");
    EXPECT_EQ(toggleItemToken("Bread, Milk, ", "Bread", true), "Bread, Milk, ");
    EXPECT_EQ(toggleItemToken("Bread, Milk, ", "Bread", false), "Milk, ");
    EXPECT_EQ(toggleItemToken("Bread", "Bread", false), "");
}

TEST(ReceiptForm, TaxOfTheNetAmountFollowsTheRegion)
{
    // 110 with a deduction of 10 at 10 %.
    const double net = netAmount(deductionLines({"10"}), 110);
    // For a net of 110 - 10 = 100, a tax-inclusive region takes 100 x 10 / 110 = 9.09 out of the
    // amount, while an exclusive one computes 100 x 10 / 100 = 10.00. Without a base the text is
    // empty, which differs from the 0.00 of a zero base.
    const struct { RegionConfig region; std::optional<double> base; const char *text; } cases[] = {
        {taxRegion(true), net, "9.09"},
        {taxRegion(false), net, "10.00"},
        {taxRegion(false), std::nullopt, ""},
        {taxRegion(true, 12.5), 112.5, "12.50"},
        {taxRegion(false), 0.0, "0.00"},
        {taxRegion(false), -0.001, "0.00"}, // never "-0.00"
    };
    for (const auto &c : cases)
        EXPECT_EQ(taxText(c.region, c.base), c.text) << c.base.value_or(-1);
    EXPECT_EQ(autoTaxAmount(taxRegion(true), 110), 10.0);
    EXPECT_EQ(autoTaxAmount(RegionConfig{}, 110), 0.0); // no tax name
}

TEST(ReceiptForm, NumbersAreReadStrictly)
{
    for (const char *bad : {"1e3", "inf", "nan", "-nan", "12,50", "abc", ""})
        EXPECT_EQ(parseFormNumber(bad), std::nullopt) << bad;
    EXPECT_EQ(parseFormNumber(" -4.5 "), -4.5);
    // The marker selects the typed 7.25, a preset of 12.00 wins over whatever was typed, and with
    // nothing chosen the typed 99 has no effect.
    EXPECT_EQ(priceEntryValue({customPriceMarker, "7.25"}), 7.25);
    EXPECT_EQ(priceEntryValue({QStringLiteral("12.00"), "99"}), 12.0);
    EXPECT_EQ(priceEntryValue({std::nullopt, "99"}), std::nullopt);
    // The unreadable x is left out of the sum instead of voiding it: 2 + 3.5 = 5.5.
    EXPECT_EQ(priceLineTotal(line("Food", {"2", "x", "3.5"})), 5.5);
}

TEST(ReceiptForm, PercentAndHintTexts)
{
    EXPECT_EQ(formatPercent(10), "10");
    EXPECT_EQ(formatPercent(12.5), "12.50");
    EXPECT_EQ(formatPercent(0), "0");

    EXPECT_EQ(dateFieldHint(std::nullopt), "e.g. 15.03.2026 or 15 Mar 2026");
    const struct { DateFormatPreference order; const char *hint; } cases[] = {
        {DateFormatPreference::dayMonthYear, "e.g. 15/03/2026 or 15 Mar 2026"},
        {DateFormatPreference::monthDayYear, "e.g. 03/15/2026 or Mar 15 2026"},
        {DateFormatPreference::yearMonthDay, "e.g. 2026/03/15 or 15 Mar 2026"},
    };
    for (const auto &c : cases) {
        RegionConfig region;
        region.dateFormatPreference = c.order;
        EXPECT_EQ(dateFieldHint(region), c.hint);
    }
    EXPECT_EQ(currencySymbolOf(std::nullopt), "$");
}

TEST(ReceiptForm, MissingFieldsInOrderForEveryReceiptShape)
{
    ReceiptFormFacts plain;
    plain.region = RegionConfig{};
    plain.date = QStringLiteral("yesterday"); // does not parse
    plain.deductionAmounts = {"x", "", "2"};  // reported once
    plain.trackQuantity = true;
    // The 2 has no unit, which is enough for Quantity to be reported.
    plain.quantityRows = {{"2", "", false}};

    ReceiptFormFacts multi;
    multi.multiCategory = true;
    // A line with a category and no usable price is incomplete, and Multi Category splits is then
    // reported in place of both Total price and Category.
    multi.categorySplits = {line("Food", {""})}; // a category but no price

    ReceiptFormFacts income;
    // Income asks for a quantity without trackQuantity being set, and for Income amount in place
    // of Total price; it does not ask for a category.
    income.type = ReceiptType::income;
    income.merchant = "Shop";

    ReceiptFormFacts incomeWithExpenses = income;
    incomeWithExpenses.date = "01/02/2025";
    incomeWithExpenses.includesExpenses = true;
    incomeWithExpenses.expenseTrackQuantity = true;
    incomeWithExpenses.expenseLines = {line("Fuel", {"10"}), line(std::nullopt, {})}; // second line does not count

    const struct { const char *name; ReceiptFormFacts form; QStringList labels; } cases[] = {
        {"plain expense", plain,
         {"Merchant", "Date", "Items", "Total price", "Deduction amount", "Quantity", "Category"}},
        {"multi-category expense", multi, {"Merchant", "Date", "Items", "Multi Category splits"}},
        {"income", income, {"Date", "Items", "Income amount", "Quantity"}},
        {"income with expenses", incomeWithExpenses,
         {"Items", "Income amount", "Quantity", "Items for expenses", "Quantity for expenses"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(labelsOf(collectMissingFields(c.form)), c.labels) << c.name;

    // Without a region configuration any non-blank date passes; an expense that does not
    // track quantities needs none.
    ReceiptFormFacts noRegion;
    noRegion.date = "whenever";
    EXPECT_FALSE(labelsOf(collectMissingFields(noRegion)).contains("Date"));
    EXPECT_FALSE(labelsOf(collectMissingFields(noRegion)).contains("Quantity"));
    EXPECT_EQ(missingFieldsLine(collectMissingFields(multi)), "Missing: Merchant, Date, Items, Multi Category splits.");
}

TEST(ReceiptForm, ValidatorsCatchWhatMissingFieldsDoNot)
{
    ReceiptFormFacts form;
    form.region = taxRegion(true);
    form.merchant = "Shop";
    form.date = "03/04/2025";
    form.items = "Bread";
    form.amount = "12";
    form.category = "Food";
    // 1e2 is not blank, so no field is missing, yet exponents are refused in form numbers and the
    // tax section gets an error.
    form.tax = "1e2";
    const QList<FieldError> errors = validateFormFields(form);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], (FieldError{FormSection::tax, "Invalid amount"}));
    EXPECT_TRUE(collectMissingFields(form).isEmpty());

    ReceiptFormFacts split = form;
    split.tax.clear();
    split.multiCategory = true;
    // The first line fails on its zero price; the second lacks a category as well as a price and
    // so gives two errors, in line order. Clearing the tax removed its error, as a blank tax is
    // accepted.
    split.categorySplits = {line("Food", {"0"}), PriceLineFacts{std::nullopt, {PriceEntryFacts{}}}};
    const QList<FieldError> splitErrors = validateFormFields(split);
    EXPECT_EQ(splitErrors, (QList<FieldError>{{FormSection::splits, "Must be more than zero"},
                                              {FormSection::splits, "Required"},
                                              {FormSection::splits, "Required"}}));
}

TEST(ReceiptForm, StructuralProblemsOfEmptySplitsAndExpenses)
{
    ReceiptFormFacts multi;
    multi.multiCategory = true;
    EXPECT_EQ(structuralProblem(multi),
              "Add at least one category to split this receipt into, or switch back to Single Category.");
    ReceiptFormFacts income;
    income.type = ReceiptType::income;
    income.includesExpenses = true;
    EXPECT_EQ(structuralProblem(income), "Add at least one expense, or switch back to No above.");
    // A single expense line is enough to settle the problem.
    income.expenseLines = {line("Fuel", {"1"})};
    EXPECT_EQ(structuralProblem(income), std::nullopt);
}

TEST(ReceiptForm, EntriesOfEachShape)
{
    const QDateTime date(QDate(2025, 3, 4), QTime(0, 0));
    // row-2 becomes the id of the linked expense entry, and group-1 is put on both entries of a
    // pair.
    const EntryStamp stamp{"row-1", "row-2", "group-1", QDateTime(QDate(2025, 3, 7), QTime(9, 0))};

    ReceiptFormFacts plain;
    plain.region = taxRegion(true);
    plain.merchant = "  Shop ";
    plain.items = "Bread, Milk";
    plain.amount = "110";
    plain.deductionAmounts = {"10"};
    plain.tax = "9.09";
    plain.category = "Food";
    plain.notes = " note ";
    plain.sourceFileId = "file-1";
    plain.quantityRows = {{"2", "kg", false}};
    const ReceiptEntry expense = buildReceiptEntries(plain, date, stamp).entry;
    EXPECT_EQ(expense.merchant, "Shop");
    EXPECT_EQ(expense.amount, 100.0); // net of the deduction
    EXPECT_EQ(expense.deductions, (QList<DeductionLine>{{QString(), 10.0}}));
    EXPECT_EQ(expense.taxAmount, 9.09);
    EXPECT_EQ(expense.quantity, ""); // not tracking quantities
    EXPECT_EQ(expense.notes, "note");
    EXPECT_EQ(expense.processedFileId, "file-1");

    // A multi-category save stores the tax the field shows.
    ReceiptFormFacts multi = plain;
    multi.multiCategory = true;
    multi.categorySplits = {line("Food", {"50", "5"}), line("Fuel", {"55"})};
    multi.tax = "3.00";
    multi.taxManuallyEdited = true;
    const ReceiptEntry typed = buildReceiptEntries(multi, date, stamp).entry;
    // The total is the sum of the splits, 50 + 5 + 55 = 110, and the deduction left over from the
    // plain form is neither subtracted nor stored.
    EXPECT_EQ(typed.amount, 110.0);
    EXPECT_EQ(typed.taxAmount, 3.0);
    EXPECT_EQ(typed.categorySplits, (QList<CategorySplit>{{"Food", 55.0}, {"Fuel", 55.0}}));
    EXPECT_TRUE(typed.deductions.isEmpty());
    multi.taxManuallyEdited = false;
    // Without the manual flag the typed 3.00 gives way to the computed tax, 110 x 10 / 110 =
    // 10.00.
    EXPECT_EQ(buildReceiptEntries(multi, date, stamp).entry.taxAmount, 10.0);

    ReceiptFormFacts income;
    income.type = ReceiptType::income;
    income.merchant = "Client";
    income.amount = "500";
    income.items = "Hay";
    income.quantityRows = {{"18", "bales", false}};
    income.includesExpenses = true;
    income.expenseItems = "Twine, Fuel";
    income.expenseLines = {line("Supplies", {"20"}), line("Fuel", {"30"})};
    income.expenseMultiCategory = true;
    income.expenseTax = "4.55";
    const BuiltEntries both = buildReceiptEntries(income, date, stamp);
    EXPECT_EQ(both.entry.quantity, "18 bales");
    EXPECT_EQ(both.entry.linkedReceiptGroupId, "group-1");
    ASSERT_EQ(both.linked.size(), 1);
    EXPECT_EQ(both.linked[0].rowId, "row-2");
    EXPECT_EQ(both.linked[0].linkedReceiptGroupId, "group-1");
    EXPECT_EQ(both.linked[0].amount, 50.0);
    EXPECT_EQ(both.linked[0].items, (QStringList{"Twine", "Fuel"}));
    EXPECT_EQ(both.linked[0].taxAmount, 4.55);
    EXPECT_EQ(both.linked[0].notes, "");

    // The expense lines stay filled in; the switch alone decides here whether a linked entry is
    // built and a group id is set.
    income.includesExpenses = false;
    const BuiltEntries alone = buildReceiptEntries(income, date, stamp);
    EXPECT_TRUE(alone.linked.isEmpty());
    EXPECT_EQ(alone.entry.linkedReceiptGroupId, std::nullopt);
}

// Every figure of an entry is the cents value its cell will hold, rounded half away from zero
// once where the entry is built: the row, its JSON copies and the check after the write agree.
TEST(ReceiptForm, TypedFiguresAreBuiltAsTheCentsTheyAreStoredAs)
{
    const QDateTime date(QDate(2025, 3, 4), QTime(0, 0));
    const EntryStamp stamp{"row-1", "row-2", "group-1", QDateTime(QDate(2025, 3, 7), QTime(9, 0))};

    ReceiptFormFacts plain;
    plain.region = taxRegion(true);
    plain.merchant = "Shop";
    plain.amount = "12.805";
    plain.deductionAmounts = {"2.675"};
    plain.tax = "0.925";
    plain.category = "Food";
    const ReceiptEntry expense = buildReceiptEntries(plain, date, stamp).entry;
    // EXPECT_EQ compares doubles exactly, so the difference has to be the double nearest to 10.13,
    // without any binary residue from the subtraction.
    EXPECT_EQ(expense.amount, 10.13); // 12.81 less 2.68
    EXPECT_EQ(expense.deductions, (QList<DeductionLine>{{QString(), 2.68}}));
    // This is the field's 0.925 rounded; a tax computed from the net would be 10.13 x 10 / 110 =
    // 0.92. The single-category form keeps the typed tax without the manual flag.
    EXPECT_EQ(expense.taxAmount, 0.93);

    ReceiptFormFacts multi = plain;
    multi.multiCategory = true;
    multi.categorySplits = {line("Food", {"10.125"}), line("Fuel", {"1.005", "1.67"})};
    multi.taxManuallyEdited = true;
    multi.tax = "-2.675";
    const ReceiptEntry split = buildReceiptEntries(multi, date, stamp).entry;
    EXPECT_EQ(split.categorySplits, (QList<CategorySplit>{{"Food", 10.13}, {"Fuel", 2.68}}));
    // The splits are rounded before they are added: 10.13 + 2.68 = 12.81, where the raw prices
    // would sum to 12.80 and no longer match the stored lines.
    EXPECT_EQ(split.amount, 12.81);
    EXPECT_EQ(split.taxAmount, -2.68);

    ReceiptFormFacts income;
    income.type = ReceiptType::income;
    income.merchant = "Client";
    income.amount = "500.005";
    income.tax = "45.4549";
    income.includesExpenses = true;
    income.expenseLines = {line("Supplies", {"20.125"})};
    income.expenseTax = "1.835";
    const BuiltEntries both = buildReceiptEntries(income, date, stamp);
    EXPECT_EQ(both.entry.amount, 500.01);
    // Rounding happens in one step: 45.4549 goes to 45.45, while a stop at 45.455 would have led
    // to 45.46.
    EXPECT_EQ(both.entry.taxAmount, 45.45);
    ASSERT_EQ(both.linked.size(), 1);
    EXPECT_EQ(both.linked[0].amount, 20.13);
    // A single expense line is stored as a split too, and that split carries the category.
    EXPECT_EQ(both.linked[0].categorySplits, (QList<CategorySplit>{{"Supplies", 20.13}}));
    EXPECT_EQ(both.linked[0].taxAmount, 1.84);
}

TEST(ReceiptForm, SummaryRowsOfAnEntryWithADeductionAndOfASplit)
{
    RegionConfig region;
    ReceiptEntry entry;
    entry.merchant = "Shop";
    entry.date = QDateTime(QDate(2025, 3, 4), QTime(0, 0));
    entry.amount = 42.5;
    entry.deductions = {{QString(), 7.5}};
    // The entry stores the net, so the price shown is rebuilt as 42.50 + 7.50 = 50.00, and the
    // deduction gets a minus sign.
    EXPECT_EQ(receiptSummaryRows(saveSummaryOfEntry(entry, region)),
              (QList<SummaryRow>{{"Merchant", "Shop"},
                                 {"Date", "04/03/2025"},
                                 {"Price", "$50.00"},
                                 {"Deduction", "-$7.50"},
                                 {"Total price", "$42.50"}}));

    entry.deductions.clear();
    entry.categorySplits = {{"Food", 20}, {"Fuel", 22.5}};
    entry.items = {"Bread"};
    // Without deductions the price is already the total, so the Deduction and Total price rows
    // drop out. Splits are listed with their amounts in one Category row.
    EXPECT_EQ(receiptSummaryRows(saveSummaryOfEntry(entry, region)),
              (QList<SummaryRow>{{"Merchant", "Shop"},
                                 {"Date", "04/03/2025"},
                                 {"Price", "$42.50"},
                                 {"Items", "Bread"},
                                 {"Category", "Food ($20.00), Fuel ($22.50)"}}));
}

} // namespace pq
