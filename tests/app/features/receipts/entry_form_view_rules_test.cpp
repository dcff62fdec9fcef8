/*
 * Checks the functions that decide what the receipt entry form shows: visible sections, chips,
 * price and tax lines, labels, row messages and the two-pane layout. Most tests build plain facts,
 * call one function and compare the result, so they need no window, clock or event loop. gstRegion
 * and shape supply a starting form that tests then alter field by field. ReceiptEntryDivider and
 * HoldToPeekState keep state between calls, and the price line test reuses one form, so in those
 * tests each expectation depends on the steps before it.
 */
#include "features/receipts/entry_form_view_rules.h"
#include "features/receipts/receipt_entry_layout.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pq {
namespace {

RegionConfig gstRegion(bool inclusive)
{
    RegionConfig region;
    region.currencySymbol = QStringLiteral("$");
    region.taxName = QStringLiteral("GST");
    region.taxInclusive = inclusive;
    region.defaultTaxRatePercent = 10;
    return region;
}

// Fields not set here, such as trackQuantity and the amounts, keep their defaults, so two shapes
// differ by the three arguments alone.
ReceiptFormFacts shape(ReceiptType type, bool multi, bool withExpenses)
{
    ReceiptFormFacts form;
    form.region = gstRegion(true);
    form.type = type;
    form.multiCategory = multi;
    form.includesExpenses = withExpenses;
    return form;
}

// Every section's visibility for the four receipt shapes, with a tax name.
TEST(EntryFormVisibility, FollowsTheReceiptShape)
{
    struct Case
    {
        const char *name;
        ReceiptFormFacts form;
        EntryFormVisibility expected;
    };
    // Designated initialisers must follow the declaration order of the struct. A field left out
    // takes its default instead of stopping the build, so a new visibility flag has to be added to
    // each row by hand.
    const Case cases[] = {
        {"expense, single category", shape(ReceiptType::expense, false, false),
         {.multiCategorySwitch = true, .splitRows = false, .amount = true, .deductions = true, .tax = true,
          .taxPriceLines = true, .quantitySwitch = true, .quantityRows = false, .incomeExpenses = false,
          .expenseDetails = false, .expenseQuantity = false, .expenseTax = false, .totalLine = true, .categoryChips = true}},
        {"expense, multi category", shape(ReceiptType::expense, true, false),
         {.multiCategorySwitch = true, .splitRows = true, .amount = false, .deductions = false, .tax = true,
          .taxPriceLines = true, .quantitySwitch = true, .quantityRows = false, .incomeExpenses = false,
          .expenseDetails = false, .expenseQuantity = false, .expenseTax = false, .totalLine = false, .categoryChips = false}},
        {"income without expenses", shape(ReceiptType::income, false, false),
         {.multiCategorySwitch = false, .splitRows = false, .amount = true, .deductions = false, .tax = true,
          .taxPriceLines = false, .quantitySwitch = false, .quantityRows = true, .incomeExpenses = true,
          .expenseDetails = false, .expenseQuantity = false, .expenseTax = false, .totalLine = false, .categoryChips = false}},
        {"income with expenses", shape(ReceiptType::income, false, true),
         {.multiCategorySwitch = false, .splitRows = false, .amount = true, .deductions = false, .tax = true,
          .taxPriceLines = false, .quantitySwitch = false, .quantityRows = true, .incomeExpenses = true,
          .expenseDetails = true, .expenseQuantity = true, .expenseTax = true, .totalLine = false, .categoryChips = false}},
    };
    // Compares the whole struct at once; the streamed name tells which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(entryFormVisibility(c.form), c.expected) << c.name;

    // Without a region (or a tax name) there is no tax anywhere; tracking shows the rows; multi
    // expense categories hide the expense quantity.
    ReceiptFormFacts noRegion = shape(ReceiptType::income, false, true);
    // The same shape with its region shows both tax fields in the table above, so the missing
    // region is what hides them.
    noRegion.region.reset();
    EXPECT_FALSE(entryFormVisibility(noRegion).tax);
    EXPECT_FALSE(entryFormVisibility(noRegion).expenseTax);
    ReceiptFormFacts tracking = shape(ReceiptType::expense, false, false);
    // The plain expense shape hides the quantity rows, so this flag alone brings them out.
    tracking.trackQuantity = true;
    EXPECT_TRUE(entryFormVisibility(tracking).quantityRows);
    // The starting shape is the table's last row, where expenseQuantity is true.
    ReceiptFormFacts multiExpenses = shape(ReceiptType::income, false, true);
    multiExpenses.expenseMultiCategory = true;
    EXPECT_FALSE(entryFormVisibility(multiExpenses).expenseQuantity);
}

TEST(EntryFormChips, ItemChipsPutUnknownTokensFirstThenKnownItemsThenExtras)
{
    const QStringList known{"Bread", "Milk"};
    // "Eggs" twice in the text is one token; "Milk" is known; extras repeat neither.
    EXPECT_EQ(itemChipCandidates(known, itemTokens("Eggs, Milk, Eggs, Jam"), {"Butter", "Milk", "Jam", "Tea"}),
              (QStringList{"Eggs", "Jam", "Bread", "Milk", "Butter", "Tea"}));
    const QList<FormChip> chips = itemChips(known, "Eggs, Milk", {});
    ASSERT_EQ(chips.size(), 3);
    // A chip is selected when its text is among the typed tokens. Items use one text for both
    // label and value, while a price chip carries the currency symbol in its label only.
    EXPECT_EQ(chips[0], (FormChip{"Eggs", "Eggs", true}));
    EXPECT_EQ(chips[1], (FormChip{"Bread", "Bread", false}));
    EXPECT_EQ(chips[2], (FormChip{"Milk", "Milk", true}));
    // Comparisons are exact: "bread" is a token of its own.
    EXPECT_EQ(itemChipCandidates(known, {"bread"}, {}), (QStringList{"bread", "Bread", "Milk"}));
}

TEST(EntryFormChips, PriceDateAndZeroChipsSelectTheTargetsValue)
{
    // The typed text is trimmed and compared with the price written to two decimals, so 12.5
    // matches " 12.50 ".
    const QList<FormChip> prices = priceChips({12.5, 3, 12.5}, "$", " 12.50 ");
    ASSERT_EQ(prices.size(), 3); // repeats stay, and are selected together
    EXPECT_EQ(prices[0], (FormChip{"$12.50", "12.50", true}));
    EXPECT_EQ(prices[1], (FormChip{"$3.00", "3.00", false}));
    EXPECT_TRUE(prices[2].selected);
    EXPECT_TRUE(priceChips({}, "$", "1").isEmpty());
    EXPECT_EQ(dateChips({"04/03/2025", "4 Mar 2025"}, "4 Mar 2025 ")[1].selected, true);
    // Zero is matched by its text, not as a number: "0" and "0.00" select the chip, while "0.0"
    // does not.
    EXPECT_TRUE(zeroAmountChip("€", "0").selected);
    EXPECT_TRUE(zeroAmountChip("€", "0.00").selected);
    EXPECT_FALSE(zeroAmountChip("€", "0.0").selected);
    EXPECT_EQ(zeroAmountChip("€", "").label, "€0.00");
}

TEST(EntryFormPriceLines, TaxInclusiveOrAddedOnTop)
{
    ReceiptFormFacts form = shape(ReceiptType::expense, false, false);
    form.amount = "110";
    form.tax = "10";
    // With tax included, the amount already holds the tax, so the price before tax is 110 − 10 =
    // 100.
    EXPECT_EQ(taxPriceLines(form),
              (QStringList{"Price (before tax): $100.00", "Price (after tax): $110.00", "GST Price: $10.00"}));
    form.region = gstRegion(false);
    // With tax on top, the typed tax is added as it stands: 110 + 10 = 120. The region's default
    // rate of 10 percent would have made it 121.
    EXPECT_EQ(taxPriceLines(form),
              (QStringList{"Price (before tax): $110.00", "Price (after tax): $120.00", "GST Price: $10.00"}));

    // Deductions add their line and lower the total; text that is no number counts as 0.
    form.deductionAmounts = {"10", "abc"};
    // The deductions come off the entered 110, not off the 120 after tax: 110 − 10 − 0 = 100.
    // Their line takes index 2, where the GST line stood before.
    EXPECT_EQ(taxPriceLines(form)[2], "Price - deductions: $100.00");
    EXPECT_EQ(totalPriceLine(form), "Total price: $100.00");

    // Multi category: the price is the splits' sum and deductions play no part.
    form.multiCategory = true;
    // A line that selects customPriceMarker takes its price from its second field, so the sum is
    // 5.00 + 2.5 = 7.50. The deductions set earlier are still in the form, yet add no line here.
    form.categorySplits = {{"Food", {{QStringLiteral("5.00"), {}}}}, {"Fuel", {{customPriceMarker, "2.5"}}}};
    EXPECT_EQ(taxPriceLines(form),
              (QStringList{"Price (before tax): $7.50", "Price (after tax): $17.50", "GST Price: $10.00"}));
    EXPECT_EQ(splitTotalLine(form.categorySplits, "$"), "Split total: $7.50");

    // No tax name, no lines; an income has none either.
    form.region->taxName.clear();
    EXPECT_TRUE(taxPriceLines(form).isEmpty());
    EXPECT_TRUE(taxPriceLines(shape(ReceiptType::income, false, false)).isEmpty());
}

TEST(EntryFormTexts, MerchantSuggestionsUnitsAndTaxLabels)
{
    const QStringList merchants{"Acme Hardware", "Bakery", "ACME Fuel"};
    // Letter case is ignored when matching, and the suggestions keep the order of the merchant
    // list.
    EXPECT_EQ(merchantSuggestions(merchants, "acme"), (QStringList{"Acme Hardware", "ACME Fuel"}));
    EXPECT_TRUE(merchantSuggestions(merchants, "").isEmpty());

    const QStringList units{"kg", "Bales"};
    EXPECT_EQ(unitChoices(units), (QStringList{"kg", "Bales", "Custom..."}));
    // The last argument, a choice made by hand, beats a match in the list. Without it a blank unit
    // shows nothing, a trimmed match shows the listed unit, and an unknown unit shows the custom
    // entry.
    EXPECT_EQ(shownUnitChoice(units, "kg", false), "kg");
    EXPECT_EQ(shownUnitChoice(units, " kg ", false), "kg"); // matched trimmed
    EXPECT_EQ(shownUnitChoice(units, "  ", false), "");
    EXPECT_EQ(shownUnitChoice(units, "tonnes", false), "Custom..."); // read back from a stored row
    EXPECT_EQ(shownUnitChoice(units, "kg", true), "Custom...");      // chosen by hand stays

    RegionConfig region = gstRegion(true);
    // A rate with one decimal shows that the help text writes two: 12.5 becomes 12.50%.
    region.defaultTaxRatePercent = 12.5;
    EXPECT_EQ(taxFieldLabel(region), "GST value");
    EXPECT_EQ(taxFieldHelp(region), "Live at 12.50% of the price before tax — tap to type a different amount");
    EXPECT_EQ(expenseTaxFieldLabel(region), "GST for expenses");
    EXPECT_TRUE(taxFieldLabel(std::nullopt).isEmpty());
}

TEST(EntryFormSummary, DeductionWithoutLabelReadsDeduction)
{
    SaveSummary summary;
    summary.merchant = "Acme";
    summary.dateText = "04/03/2025";
    summary.price = 50;
    summary.deductions = {{QString(), 7.5}, {QStringLiteral("Trade-in"), 1}};
    // The net amount is supplied, not worked out from the rows; the sample is kept consistent, as
    // 50 − 7.5 − 1 = 41.5.
    summary.netAmount = 41.5;
    summary.currencySymbol = "$";
    const QList<SummaryRow> rows = receiptSummaryRows(summary);
    // Stops the test before the indexing below could run past the end. Merchant, date and price
    // fill indexes 0 to 2, so the deductions start at 3.
    ASSERT_GE(rows.size(), 6);
    EXPECT_EQ(rows[3], (SummaryRow{"Deduction", "-$7.50"}));
    EXPECT_EQ(rows[4], (SummaryRow{"Deduction — Trade-in", "-$1.00"}));
    EXPECT_EQ(rows[5], (SummaryRow{"Total price", "$41.50"}));
}

TEST(ReceiptEntryLayout, SideBySideFrom600Pixels)
{
    EXPECT_EQ(autoDetectedLayoutMode(600), ReceiptLayoutMode::sideBySide);
    EXPECT_EQ(autoDetectedLayoutMode(599), ReceiptLayoutMode::fullScroll);
    EXPECT_EQ(receiptLayoutModeText(ReceiptLayoutMode::fullScroll), "ReceiptLayoutMode.fullScroll");
}

TEST(ReceiptEntryLayout, DividerClampsBetweenAFifthAndFourFifths)
{
    ReceiptEntryDivider divider;
    divider.setAvailableWidth(1000);
    // 0.5 × 1000 is exact in binary, so plain equality works here; later fractions such as 0.6 are
    // not exact and need EXPECT_DOUBLE_EQ.
    EXPECT_EQ(divider.imagePaneWidth(), 492); // 0.5 × W − 8
    // The drag is taken as a share of the width: 100 of 1000 pixels moves the fraction from 0.5 to
    // 0.6.
    divider.dragBy(-100);                     // left widens the image
    EXPECT_DOUBLE_EQ(divider.fraction(), 0.6);
    // Unclamped, this would add 5.0 to the fraction. It stops at 0.8, which leaves 0.8 × 1000 − 8
    // = 792 pixels for the image.
    divider.dragBy(-5000);
    EXPECT_DOUBLE_EQ(divider.fraction(), 0.8);
    EXPECT_DOUBLE_EQ(divider.imagePaneWidth(), 792);
    divider.dragBy(5000);
    EXPECT_DOUBLE_EQ(divider.fraction(), 0.2);
    EXPECT_DOUBLE_EQ(divider.imagePaneWidth(), 192);
    // A new width keeps the fraction.
    divider.setAvailableWidth(500);
    EXPECT_DOUBLE_EQ(divider.fraction(), 0.2);
}

TEST(RowEditorMessages, PriceCategoryAndCustomUnit)
{
    const QString custom = customPriceMarker;
    // The custom text is judged when the marker is selected; a chosen OCR price passes with that
    // text blank. A blank entry, one that is no number and one not above zero each get their own
    // message, and surrounding spaces are ignored.
    const struct
    {
        std::optional<QString> selected;
        QString custom;
        std::optional<QString> message;
    } prices[] = {
        {std::nullopt, "", QStringLiteral("Required")},          // nothing chosen yet
        {QStringLiteral("12.50"), "", std::nullopt},             // an OCR price
        {custom, "  ", QStringLiteral("Required")},
        {custom, "abc", QStringLiteral("Invalid amount")},
        {custom, "0", QStringLiteral("Must be more than zero")},
        {custom, "-3", QStringLiteral("Must be more than zero")},
        {custom, " 7.5 ", std::nullopt},
    };
    for (const auto &c : prices)
        EXPECT_EQ(priceEntryError(PriceEntryFacts{c.selected, c.custom}), c.message)
            << c.selected.value_or("<none>").toStdString() << " / " << c.custom.toStdString();

    // A category never chosen and one chosen as empty text are both refused.
    EXPECT_EQ(lineCategoryError(PriceLineFacts{std::nullopt, {}}), QStringLiteral("Required"));
    EXPECT_EQ(lineCategoryError(PriceLineFacts{QString(), {}}), QStringLiteral("Required"));
    EXPECT_EQ(lineCategoryError(PriceLineFacts{QStringLiteral("Fuel"), {}}), std::nullopt);

    // The last field marks the unit as custom, and only then is a blank unit text an error.
    EXPECT_EQ(customUnitError(QuantityRowFacts{"6", " ", true}), QStringLiteral("Required"));
    EXPECT_EQ(customUnitError(QuantityRowFacts{"6", "Bales", true}), std::nullopt);
    EXPECT_EQ(customUnitError(QuantityRowFacts{"6", "", false}), std::nullopt); // a known unit is still to choose
}

TEST(HoldToPeek, ReportsEachChangeOnce)
{
    // The state starts as not held, so the first setHeld(true) is a change. Setting the value it
    // already has emits nothing, which leaves two signals from four calls.
    HoldToPeekState peek;
    QSignalSpy spy(&peek, &HoldToPeekState::heldChanged);
    peek.setHeld(true);
    peek.setHeld(true);
    peek.setHeld(false); // released (or the press was cancelled)
    peek.setHeld(false);
    ASSERT_EQ(spy.size(), 2);
    // The first index picks the emission, the second its argument.
    EXPECT_EQ(spy[0][0].toBool(), true);
    EXPECT_EQ(spy[1][0].toBool(), false);
}

} // namespace
} // namespace pq
