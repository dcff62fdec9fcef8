// The create screen's draft without a window: proposed numbers, line tax auto-fill, totals with
// discount, the edit of a stored record, units, suggestions and when the defaults wait.
#include "features/invoices/invoice_draft_model.h"

#include "qt_printers.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace pq::test {
namespace {

// A fixed moment stands in for today, so the date expectations don't depend on the clock: 7 March
// plus the 14 days of payment term gives the 21/03/2025 checked throughout.
const QDateTime issued(QDate(2025, 3, 7), QTime(9, 30));

// Called without arguments it gives 10 % tax added on top of the prices; a test names the rate or
// the inclusive flag only where that is its subject. The tax name matters as much as the rate,
// since a region without one has no tax at all.
RegionConfig taxRegion(double rate = 10, bool inclusive = false)
{
    RegionConfig region;
    region.currencySymbol = QStringLiteral("$");
    region.taxName = QStringLiteral("GST");
    region.businessNumberLabel = QStringLiteral("ABN");
    region.defaultTaxRatePercent = rate;
    region.taxInclusive = inclusive;
    return region;
}

// The two counters are separate arguments because invoices and quotes are numbered independently.
// The notes and the template id are here so that a test can see them arrive in the draft along
// with the number.
InvoiceSettings counters(int invoice, int quote)
{
    InvoiceSettings settings;
    settings.businessName = QStringLiteral("Plumbing Co");
    settings.nextInvoiceNumber = invoice;
    settings.nextQuoteNumber = quote;
    settings.defaultPaymentTermDays = 14;
    settings.defaultNotes = QStringLiteral("Thanks!");
    settings.templateId = QStringLiteral("modern");
    return settings;
}

// Builds a draft that is ready to use: no stored record, settings reported as loaded, then the
// region. The defaults need both, so a test about the waiting builds its model by hand instead of
// calling this. The draft starts with one line, which the tests reach through lines().front().
std::unique_ptr<InvoiceDraftModel> newDraft(RegionConfig region, InvoiceSettings settings = counters(7, 3),
                                            InvoiceRecordKind kind = InvoiceRecordKind::invoice)
{
    // The empty optional is what makes this a new document; a record in its place opens the draft
    // for editing, and the kind argument then gives way to the record's own.
    auto draft = std::make_unique<InvoiceDraftModel>(std::nullopt, kind, issued);
    draft->setSettings(settings, true);
    draft->setRegion(region);
    return draft;
}

TEST(InvoiceDraftModel, ProposesTheNumberOfTheKindAndReplacesATypedOneOnSwitch)
{
    auto draft = newDraft(taxRegion());
    // The counter is padded with zeros to four digits, so 7 becomes 0007.
    EXPECT_EQ(draft->number(), "INV-0007");
    EXPECT_EQ(draft->notes(), "Thanks!");
    EXPECT_EQ(draft->templateKind(), InvoiceTemplate::modern);
    EXPECT_EQ(draft->dueDateText(), "21/03/2025");
    EXPECT_EQ(draft->issueDateText(), "07/03/2025");

    // True means quote. The switch takes the number from the quote counter, 3, and leaves the
    // invoice counter's 7 for the switch back.
    draft->setKind(true);
    EXPECT_EQ(draft->number(), "Q-0003");
    EXPECT_TRUE(draft->isQuote());
    // Typed by hand so that the switch back has something to overwrite; without it the next check
    // would only show one proposal replacing another.
    draft->setNumber(QStringLiteral("Q-0100"));
    draft->setKind(false);
    EXPECT_EQ(draft->number(), "INV-0007") << "a typed number is overwritten";
    EXPECT_EQ(draft->dueDateText(), "21/03/2025") << "the due date comes back with the invoice";

    // Four digits is a minimum width and not a limit: 12345 keeps all five, where cutting it would
    // produce a number that belongs to another invoice.
    EXPECT_EQ(newDraft(taxRegion(), counters(12345, 1))->number(), "INV-12345");
    EXPECT_EQ(newDraft(taxRegion(), counters(1, 12), InvoiceRecordKind::quote)->number(), "Q-0012");
}

// Two inputs arrive in either order, and the flag beside the settings tells "still loading" from
// "loaded, and there are none". The first draft gets the region while the settings are loading,
// the second gets loaded but absent settings before its region. Neither may propose a number until
// both are there.
TEST(InvoiceDraftModel, TheNumberWaitsForTheRegionAndForTheStoredSettings)
{
    InvoiceDraftModel draft(std::nullopt, InvoiceRecordKind::invoice, issued);
    draft.setSettings(std::nullopt, false);
    draft.setRegion(taxRegion());
    EXPECT_EQ(draft.number(), "") << "settings still loading: no number from the defaults";
    EXPECT_FALSE(draft.defaultsApplied());
    draft.setSettings(counters(7, 3), true);
    EXPECT_EQ(draft.number(), "INV-0007");
    // The later settings carry counter 9. Applying them again would renumber a draft the user is
    // already working on, so the first number stays.
    draft.setSettings(counters(9, 3), true);
    EXPECT_EQ(draft.number(), "INV-0007") << "applied once";

    InvoiceDraftModel regionless(std::nullopt, InvoiceRecordKind::invoice, issued);
    // Nothing stored, but loading has finished: the same empty optional as above with the flag set
    // to true, so now only the region is awaited.
    regionless.setSettings(std::nullopt, true);
    EXPECT_EQ(regionless.number(), "");
    // Before any region is known the draft still has a sign and a total to show, so the form can
    // be drawn at once.
    EXPECT_EQ(regionless.currencySign(), "$");
    EXPECT_EQ(regionless.totalText(), "0.00");
    regionless.setRegion(RegionConfig{});
    EXPECT_EQ(regionless.number(), "INV-0001") << "no stored settings: numbering from 1";
    // Fourteen days is also the term when no settings are stored, which is why the date equals the
    // one from the counters helper.
    EXPECT_EQ(regionless.dueDateText(), "21/03/2025");
}

// A new document's rate field shows the stored default rate as stored, and its lines get that
// rate's tax: 9.975 % of 1000 is 99.75, not the 99.80 of a rate shown as 9.98.
TEST(InvoiceDraftModel, DefaultTaxRateText)
{
    // A whole rate shows without decimals and a fractional one with at least two, so 12.5 reads
    // 12.50 while 9.975 keeps its third digit. A rate of zero leaves the field empty, yet the
    // line's tax is still worked out as 0.00.
    const struct
    {
        double rate;
        const char *text;
        const char *taxOf1000;
    } cases[] = {{12.5, "12.50", "125.00"}, {10, "10", "100.00"}, {0, "", "0.00"}, {7.25, "7.25", "72.50"},
                 {9.975, "9.975", "99.75"}, {12.345, "12.345", "123.45"}};
    for (const auto &c : cases) {
        auto draft = newDraft(taxRegion(c.rate));
        EXPECT_EQ(draft->taxRateText(), c.text) << c.rate;
        InvoiceLineDraft *line = draft->lines().front();
        line->setQuantityText(QStringLiteral("1"));
        line->setUnitPriceText(QStringLiteral("1000"));
        EXPECT_EQ(line->taxText(), c.taxOf1000) << c.rate;
        // Compared exactly, not within a tolerance, because the stored rate must come through
        // without a trip by way of rounded text. The fallback to 0 lets the zero case pass whether
        // the draft reports 0 or no rate.
        EXPECT_EQ(draft->documentTaxRate().value_or(0), c.rate) << "kept with the document as stored";
    }
}

// One row of the totals table. The expectations are the texts the form shows, so rounding and the
// two decimals are checked together with the arithmetic.
struct TaxCase
{
    const char *name;
    bool inclusive;
    const char *discount;
    const char *lineTax;
    const char *subtotal;
    const char *tax;
    const char *discountApplied;
    const char *total;
};

TEST(InvoiceDraftModel, LineTaxAndTotals)
{
    // Each row bills 2 at 50, so 100. Exclusive adds 10 % for 110. Inclusive takes 100 × 10 / 110
    // = 9.09 out of the price and leaves 90.91. A discount of 20 shrinks the tax in proportion, 10
    // × 80 / 100 = 8, for 100 - 20 + 8 = 88. A discount of 500 is cut to the subtotal, leaving no
    // tax and a total of 0. Text that is no number counts as no discount.
    const TaxCase cases[] = {
        {"exclusive", false, "", "10.00", "100.00", "10.00", "0.00", "110.00"},
        {"inclusive", true, "", "9.09", "90.91", "9.09", "0.00", "100.00"},
        {"discount 20", false, "20", "10.00", "100.00", "8.00", "20.00", "88.00"},
        {"discount over the subtotal", false, "500", "10.00", "100.00", "0.00", "100.00", "0.00"},
        {"discount not a number", false, "abc", "10.00", "100.00", "10.00", "0.00", "110.00"},
    };
    for (const TaxCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto draft = newDraft(taxRegion(10, c.inclusive));
        InvoiceLineDraft *line = draft->lines().front();
        line->setDescription(QStringLiteral("Hay bales"));
        line->setQuantityText(QStringLiteral("2"));
        line->setUnitPriceText(QStringLiteral("50"));
        draft->setDiscountText(QString::fromUtf8(c.discount));
        // The line keeps its tax from before the discount, 10.00 even where the document's tax is
        // 8.00; the discount acts on the totals alone.
        EXPECT_EQ(line->taxText(), c.lineTax);
        EXPECT_EQ(line->amountText(), "100.00");
        // Filling the tax automatically must not count as typing it, or the next change of price
        // or rate would leave it behind.
        EXPECT_FALSE(line->taxManuallyEdited());
        EXPECT_EQ(draft->subtotalText(), c.subtotal);
        EXPECT_EQ(draft->taxTotalText(), c.tax);
        EXPECT_EQ(draft->discountAmountText(), c.discountApplied);
        // The row follows the discount really applied and not the text in the field: "abc" is not
        // empty, but it takes nothing off and shows no row.
        EXPECT_EQ(draft->showDiscountRow(), QString::fromUtf8(c.discountApplied) != "0.00");
        EXPECT_EQ(draft->totalText(), c.total);
    }
}

// Changes made on the document have to reach lines that are already filled in. The tax goes from
// 10.00 to 100 × 10 / 110 = 9.09 without the line being touched, and the total falls from 110 to
// the 100 the prices add up to.
TEST(InvoiceDraftModel, SwitchingInclusiveRefillsTheLineTax)
{
    auto draft = newDraft(taxRegion(10, false));
    InvoiceLineDraft *line = draft->lines().front();
    line->setDescription(QStringLiteral("Hay"));
    line->setQuantityText(QStringLiteral("2"));
    line->setUnitPriceText(QStringLiteral("50"));
    draft->setPricesIncludeTax(true);
    EXPECT_EQ(line->taxText(), "9.09");
    EXPECT_EQ(draft->totalText(), "100.00");
    // A rate of 0 fills the line with 0.00 and doesn't clear it; an empty tax field is kept for a
    // tax that can't be worked out.
    draft->setTaxRateText(QStringLiteral("0"));
    EXPECT_EQ(line->taxText(), "0.00");
}

// The manual mark belongs to a line, not to the document. The first line is put through each
// change that would refill an automatic tax, then a second line shows that filling still works
// beside it.
TEST(InvoiceDraftModel, ATypedLineTaxSurvivesEveryChangeAndNewLinesAreStillFilled)
{
    auto draft = newDraft(taxRegion(10, false));
    InvoiceLineDraft *line = draft->lines().front();
    line->setDescription(QStringLiteral("Exempt"));
    line->setUnitPriceText(QStringLiteral("50"));
    // The typed value is zero on purpose: an exempt line must not be mistaken for one whose tax is
    // still to be filled.
    line->setTaxText(QStringLiteral("0"));
    EXPECT_TRUE(line->taxManuallyEdited());
    line->setQuantityText(QStringLiteral("3"));
    line->setUnitPriceText(QStringLiteral("60"));
    draft->setTaxRateText(QStringLiteral("15"));
    draft->setPricesIncludeTax(true);
    // Still "0" as typed, not 0.00, so the text itself was left alone. Refilled, it would be 180 ×
    // 15 / 115 = 23.48.
    EXPECT_EQ(line->taxText(), "0");

    draft->addLine();
    InvoiceLineDraft *added = draft->lines().back();
    added->setDescription(QStringLiteral("Taxed"));
    added->setUnitPriceText(QStringLiteral("115"));
    // The new line takes the rate and the inclusive setting as they are now: 115 × 15 / 115 =
    // 15.00. Added on top of the price it would have been 17.25.
    EXPECT_EQ(added->taxText(), "15.00");
    EXPECT_EQ(draft->taxTotalText(), "15.00");
    EXPECT_EQ(draft->totalText(), "295.00") << "inclusive: 180 + 115";
}

// Covers the two rules that keep a document from having no lines or empty ones: the last line
// can't be removed, and a line counts only when its description holds more than spaces.
TEST(InvoiceDraftModel, RemoveNeedsTwoLinesAndBlankLinesAreLeftOut)
{
    auto draft = newDraft(taxRegion());
    EXPECT_FALSE(draft->canRemoveLines());
    // With a single line the call does nothing, so a caller that skips canRemoveLines still ends
    // up with a line to type into.
    draft->removeLine(0);
    EXPECT_EQ(draft->lines().size(), 1);
    draft->addLine();
    EXPECT_TRUE(draft->canRemoveLines());
    draft->lines()[0]->setDescription(QStringLiteral("  Fence  "));
    draft->lines()[0]->setUnit(QStringLiteral(" m "));
    draft->lines()[0]->setUnitPriceText(QStringLiteral(" 12.5 "));
    // This line has a price but no description, so its 99 must be missing from the items and from
    // the subtotal as well, which stays at 12.50.
    draft->lines()[1]->setDescription(QStringLiteral("   "));
    draft->lines()[1]->setUnitPriceText(QStringLiteral("99"));
    const QList<InvoiceLineItem> items = draft->lineItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].description, "Fence");
    EXPECT_EQ(items[0].unit, "m");
    EXPECT_EQ(items[0].unitPrice, 12.5);
    // The quantity was not touched; a line starts at 1, which is why tests that set only a price
    // get that price as the amount.
    EXPECT_EQ(items[0].quantity, 1);
    EXPECT_EQ(draft->subtotalText(), "12.50");
    draft->removeLine(1);
    EXPECT_EQ(draft->lines().size(), 1);
    EXPECT_FALSE(draft->canRemoveLines());
}

// The missing tax name alone switches tax off. The typed 4 stays with the line but is left out of
// the totals, so the total is the bare 40.00.
TEST(InvoiceDraftModel, WithoutATaxNameLineTaxesDoNotCount)
{
    RegionConfig region;
    region.currencySymbol = QStringLiteral("\u00a3");
    auto draft = newDraft(region);
    EXPECT_FALSE(draft->hasTax());
    EXPECT_EQ(draft->currencySign(), QString::fromUtf8("\u00a3"));
    // The general label applies when the region has no name for the business number; otherwise the
    // region's own goes after "Client", as in the last check.
    EXPECT_EQ(draft->businessNumberFieldLabel(), "Client business number");
    InvoiceLineDraft *line = draft->lines().front();
    line->setDescription(QStringLiteral("Work"));
    line->setUnitPriceText(QStringLiteral("40"));
    line->setTaxText(QStringLiteral("4"));
    EXPECT_EQ(draft->taxTotalText(), "0.00");
    EXPECT_EQ(draft->totalText(), "40.00");
    EXPECT_EQ(newDraft(taxRegion())->businessNumberFieldLabel(), "Client ABN");
}

// The figures agree with each other, and the tests rely on it: 2 × 25 + 2.5 × 12 = 80, taxes 5 + 5
// = 10, and 80 + 10 - 5 = 85. The record sets no tax rate, so the draft has to work it back: 10 of
// 80 is 12.5 %. It sets no due date either. Change one number here and the others must follow.
InvoiceRecord storedRecord()
{
    InvoiceRecord record;
    record.id = QStringLiteral("rec-1");
    record.kind = InvoiceRecordKind::quote;
    record.number = QStringLiteral("Q-0042");
    record.clientName = QStringLiteral("Acme");
    record.clientAddressLine1 = QStringLiteral("1 Main St");
    record.clientCity = QStringLiteral("Springfield");
    record.clientPostcode = QStringLiteral("0800");
    record.issueDate = QDateTime(QDate(2024, 11, 2), QTime(0, 0));
    record.subtotal = 80;
    record.taxAmount = 10;
    record.discountAmount = 5;
    record.total = 85;
    record.templateId = QStringLiteral("bold");
    record.notes = QStringLiteral("Net 7");
    record.lineItems = {{QStringLiteral("Bales"), 2, QStringLiteral("Bales"), 25, 5},
                        {QStringLiteral("Delivery"), 2.5, QStringLiteral("km"), 12, 5}};
    return record;
}

// The kind argument, the region's rate and its inclusive flag are all chosen to differ from the
// record, so each check shows that the stored value won over the default.
TEST(InvoiceDraftModel, EditingARecordFillsTheFormFromIt)
{
    InvoiceDraftModel draft(storedRecord(), InvoiceRecordKind::invoice, issued);
    draft.setUnitNames({QStringLiteral("km"), QStringLiteral("hours")});
    draft.setSettings(std::nullopt, false); // an edit does not wait for the settings
    // The region says inclusive at 10 %, but the stored lines add up to 80, which is the subtotal
    // itself, so the tax was added on top. The draft must read it that way or the total would
    // change on reopening.
    draft.setRegion(taxRegion(10, true));
    EXPECT_TRUE(draft.isQuote()) << "the record's kind wins";
    EXPECT_TRUE(draft.editing());
    EXPECT_EQ(draft.customerName(), "Acme");
    EXPECT_EQ(draft.postcode(), "0800");
    EXPECT_EQ(draft.number(), "Q-0042");
    EXPECT_EQ(draft.discountText(), "5.00");
    EXPECT_EQ(draft.taxRateText(), "12.50");
    EXPECT_FALSE(draft.pricesIncludeTax());
    EXPECT_EQ(draft.templateKind(), InvoiceTemplate::bold);
    EXPECT_EQ(draft.issueDateText(), "02/11/2024");
    EXPECT_EQ(draft.dueDateText(), "Not set");
    ASSERT_EQ(draft.lines().size(), 2);
    // Quantities drop needless decimals, 2 and 2.5, while money is written with two, 25.00.
    EXPECT_EQ(draft.lines()[0]->quantityText(), "2");
    EXPECT_EQ(draft.lines()[1]->quantityText(), "2.5");
    EXPECT_EQ(draft.lines()[0]->unitPriceText(), "25.00");
    EXPECT_EQ(draft.lines()[0]->taxText(), "5.00");
    EXPECT_EQ(draft.lines()[0]->unitChoice(), customUnitChoice) << "a unit not in the list";
    EXPECT_EQ(draft.lines()[0]->unit(), "Bales");
    EXPECT_EQ(draft.lines()[1]->unitChoice(), "km");
    // Stored taxes the document's rate does not give (12.50 % of 50 is 6.25) were typed and stay.
    draft.setTaxRateText(QStringLiteral("50"));
    // 4 × 25 at 50 % would be 50.00 if the tax were refilled. The stored 5.00 staying shows that
    // it is treated as typed.
    draft.lines()[0]->setQuantityText(QStringLiteral("4"));
    EXPECT_EQ(draft.lines()[0]->taxText(), "5.00");
    draft.setKind(false);
    EXPECT_TRUE(draft.isQuote()) << "the kind is fixed while editing";

    // Without a subtotal there is nothing to divide the tax by, so the rate field stays empty; it
    // shows neither a made-up rate nor the region's 10.
    InvoiceRecord zero = storedRecord();
    zero.subtotal = 0;
    InvoiceDraftModel empty(zero, InvoiceRecordKind::invoice, issued);
    empty.setRegion(taxRegion());
    EXPECT_EQ(empty.taxRateText(), "");
}

// Reopening must restore both the rate and the way prices were read, because a line added later is
// taxed by them. Each case adds a line of 1000 and reads its tax, where a small error in the rate
// would show.
TEST(InvoiceDraftModel, AReopenedDocumentProposesNewLineTaxesAtTheRateItWasMadeWith)
{
    // 50 with 10 % inside holds 4.545, rounded to 4.55. Two such lines give 9.10, where 100 taken
    // in one piece would give 9.09; this rounding is what makes the rate worked back from the
    // totals inexact.
    const InvoiceLineItem half{QStringLiteral("Half"), 1, QString(), 50, 4.55};
    const InvoiceLineItem hundred{QStringLiteral("Work"), 1, QString(), 100, 10};
    struct Case
    {
        const char *name;
        QList<InvoiceLineItem> lines;
        double subtotal, discount, tax, total;
        // The rate stored with the document. When empty, the draft works it back from the lines,
        // and the text then has two decimals, "10.00" in place of "10".
        std::optional<double> kept;
        const char *rateText;
        bool inclusive;
        const char *taxOf1000;
    };
    // In the discount rows the tax of 10 on 100 shrank to 9 with the discount of 10, for a total
    // of 99. Dividing that 9 by 100 would give 9 %; the line's own 10 gives the right 10 %. In the
    // finer-rate row the figures alone would say 10 %, so 12.345 can only come from the kept rate.
    const Case cases[] = {
        // 90.90 + 9.10 worked back gives 10.01 %.
        {"tax in the price, the rate kept", {half, half}, 90.90, 0, 9.10, 100, 10, "10", true, "90.91"},
        {"a discount, the rate kept", {hundred}, 100, 10, 9, 99, 10, "10", false, "100.00"},
        {"a finer rate kept", {hundred}, 100, 0, 10, 110, 12.345, "12.345", false, "123.45"},
        // Stored before the rate was kept: the lines' taxes before the discount, not the
        // discounted tax, give the rate.
        {"a discount, stored without the rate", {hundred}, 100, 10, 9, 99, std::nullopt, "10.00", false, "100.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceRecord record = storedRecord();
        record.lineItems = c.lines;
        record.subtotal = c.subtotal;
        record.discountAmount = c.discount;
        record.taxAmount = c.tax;
        record.total = c.total;
        record.taxRatePercent = c.kept;
        InvoiceDraftModel draft(record, InvoiceRecordKind::invoice, issued);
        // The region gets another rate, 7, and the opposite inclusive flag, so a match below can't
        // come from the defaults.
        draft.setRegion(taxRegion(7, !c.inclusive));
        EXPECT_EQ(draft.taxRateText(), c.rateText);
        EXPECT_EQ(draft.pricesIncludeTax(), c.inclusive);
        // Checked before a line is added, since the new one changes the total.
        EXPECT_EQ(draft.totalText(), formatMoney(c.total)) << "reopened as issued";
        draft.addLine();
        InvoiceLineDraft *added = draft.lines().back();
        added->setDescription(QStringLiteral("More"));
        added->setUnitPriceText(QStringLiteral("1000"));
        EXPECT_EQ(added->taxText(), c.taxOf1000);
    }
}

// A number beyond what a document takes is said at the field holding it (the line's amount for
// a product of two taken numbers), and under the save button as well; every figure made from
// it shows as not computable ("—"), never as 0.00 or "inf": new invoices, new quotes and edited
// records alike.
TEST(InvoiceDraftModel, NumbersBeyondWhatADocumentTakesAreSaidAtTheirFieldAndShowNoFigure)
{
    // More digits than a double holds: read as no number by the arithmetic, never silently.
    const QString tooManyDigits = QString(400, u'9');
    // Three hundred digits still fit a double, whose largest value has 309, so this one is read as
    // a number and then refused for its size; the 400 digits above can't be read at all. Both must
    // end in the same message.
    const QString threeHundredNines = QString(300, u'9');
    // Each of these fits a double, but the product of two, 1e398, overflows to infinity.
    const QString twoHundredDigits = QStringLiteral("1") + QString(199, u'0');
    const QString above = QStringLiteral(" is above 999999999999.99, the most a document takes.");
    const QString none = QStringLiteral("\u2014");
    using Fields = QMap<QString, QString>;
    // Each row puts a number beyond the limit in a different place. Two taken numbers can still
    // give too much: 2000000 × 1000000 is 2e12, said at the amount. In the total row 999999999999
    // plus 10 % tax passes the limit though no field is to blame, so the field messages are empty.
    // The last row is the other side of the limit: the largest rate is accepted, and 1 % of it,
    // 9999999999.9999, rounds to 10000000000.00.
    const struct
    {
        const char *name;
        QString quantity, unitPrice, tax, discount, rate;
        // The message under the save button. It names one problem only: with both quantity and
        // unit price too large it speaks of the quantity, while each field still carries its own
        // message.
        const char *problem;
        Fields fields;      // the fields that say why, with what they say
        QString amount;     // the line's amount
        QString proposedTax; // of a new document's line; "—" when none can be worked out
    } cases[] = {
        {"a quantity too long for a double", tooManyDigits, QStringLiteral("1"), {}, {}, QStringLiteral("10"),
         "Line 1: the quantity is above 999999999999.99, the most a document takes.",
         {{"quantity", "The quantity" + above}}, none, none},
        {"a quantity of 200 digits", twoHundredDigits, QStringLiteral("1"), {}, {}, QStringLiteral("10"),
         "Line 1: the quantity is above 999999999999.99, the most a document takes.",
         {{"quantity", "The quantity" + above}}, none, none},
        {"a unit price", QStringLiteral("1"), tooManyDigits, {}, {}, QStringLiteral("10"),
         "Line 1: the unit price is above 999999999999.99, the most a document takes.",
         {{"unit price", "The unit price" + above}}, none, none},
        {"two numbers of 200 digits", twoHundredDigits, twoHundredDigits, {}, {}, QStringLiteral("10"),
         "Line 1: the quantity is above 999999999999.99, the most a document takes.",
         {{"quantity", "The quantity" + above}, {"unit price", "The unit price" + above}}, none, none},
        {"a product of two taken numbers", QStringLiteral("2000000"), QStringLiteral("1000000"), {}, {},
         QStringLiteral("10"), "Line 1: the amount is above 999999999999.99, the most a document takes.",
         {{"amount", "The amount" + above}}, none, none},
        {"a typed line tax", QStringLiteral("1"), QStringLiteral("5"), tooManyDigits, {}, QStringLiteral("10"),
         "Line 1: the tax is above 999999999999.99, the most a document takes.", {{"tax", "The tax" + above}},
         QStringLiteral("5.00"), {}},
        {"a discount", QStringLiteral("1"), QStringLiteral("5"), {}, tooManyDigits, QStringLiteral("10"),
         "The discount is above 999999999999.99, the most a document takes.",
         {{"discount", "The discount" + above}}, QStringLiteral("5.00"), QStringLiteral("0.50")},
        {"a rate of 300 nines", QStringLiteral("2"), QStringLiteral("50"), {}, {}, threeHundredNines,
         "The GST rate is above 999999999999.99, the most a document takes.", {{"rate", "The GST rate" + above}},
         QStringLiteral("100.00"), none},
        {"a rate too long for a double", QStringLiteral("2"), QStringLiteral("50"), {}, {}, tooManyDigits,
         "The GST rate is above 999999999999.99, the most a document takes.", {{"rate", "The GST rate" + above}},
         QStringLiteral("100.00"), none},
        {"a rate just above the largest", QStringLiteral("2"), QStringLiteral("50"), {}, {},
         QStringLiteral("1000000000000"), "The GST rate is above 999999999999.99, the most a document takes.",
         {{"rate", "The GST rate" + above}}, QStringLiteral("100.00"), none},
        {"a total beyond the largest", QStringLiteral("1"), QStringLiteral("999999999999"), {}, {}, QStringLiteral("10"),
         "The total is above 999999999999.99, the most a document takes.", {}, QStringLiteral("999999999999.00"),
         QStringLiteral("99999999999.90")},
        {"the largest rate", QStringLiteral("1"), QStringLiteral("1"), {}, {}, QStringLiteral("999999999999.99"), "",
         {}, QStringLiteral("1.00"), QStringLiteral("10000000000.00")},
    };
    // Held as functions, not as drafts, so each case starts from a fresh model and no message or
    // typed tax is carried over from the one before.
    const struct
    {
        const char *name;
        std::function<std::unique_ptr<InvoiceDraftModel>()> open;
    } openings[] = {
        {"new invoice", [] { return newDraft(taxRegion()); }},
        {"new quote", [] { return newDraft(taxRegion(), counters(7, 3), InvoiceRecordKind::quote); }},
        {"edited record", [] {
             InvoiceRecord record = storedRecord();
             // The loop below works on a draft with exactly one line, and the stored record has
             // two.
             record.lineItems.removeLast();
             auto draft = std::make_unique<InvoiceDraftModel>(record, InvoiceRecordKind::invoice, issued);
             draft->setRegion(taxRegion());
             return draft;
         }},
    };
    for (const auto &opening : openings) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(opening.name) + ", " + c.name);
            std::unique_ptr<InvoiceDraftModel> draft = opening.open();
            ASSERT_EQ(draft->lines().size(), 1);
            InvoiceLineDraft *line = draft->lines().front();
            line->setDescription(QStringLiteral("Work"));
            draft->setTaxRateText(c.rate);
            line->setQuantityText(c.quantity);
            line->setUnitPriceText(c.unitPrice);
            // Typing a tax marks it as the user's, so cases without one leave the field alone and
            // the proposed tax can be checked.
            if (!c.tax.isEmpty())
                line->setTaxText(c.tax);
            draft->setDiscountText(c.discount);

            EXPECT_EQ(draft->amountProblem(), c.problem);
            Fields said;
            // Collects the fields that speak, with their texts, and compares the whole set. A
            // message at a wrong field fails the case just as a missing one does.
            const std::pair<const char *, QString> fields[] = {
                {"quantity", line->quantityProblem()}, {"unit price", line->unitPriceProblem()},
                {"amount", line->amountProblem()},     {"tax", line->taxProblem()},
                {"rate", draft->taxRateProblem()},     {"discount", draft->discountProblem()}};
            for (const auto &[field, text] : fields) {
                if (!text.isEmpty())
                    said.insert(QString::fromUtf8(field), text);
            }
            EXPECT_EQ(said, c.fields);
            EXPECT_EQ(line->amountText(), c.amount);
            EXPECT_EQ(line->amountShown(), c.amount == none ? none : "$" + c.amount);
            // The edited record's line already holds a stored tax of 5, which counts as typed, so
            // no proposal is expected there. The case with a typed tax leaves its expectation
            // empty and is skipped for the same reason.
            if (!draft->editing() && !c.proposedTax.isEmpty()) {
                // An empty field that shows "—", so typing a tax into it stays possible.
                EXPECT_EQ(line->taxText(), c.proposedTax == none ? QString() : c.proposedTax);
                EXPECT_EQ(line->taxPlaceholder(), c.proposedTax == none ? none : QString());
            }
            const bool refused = QString::fromUtf8(c.problem) != "";
            EXPECT_EQ(draft->totalsComputable(), !refused);
            // Holds in both directions: a refused document shows the dash for each of these
            // figures, an accepted one for none. The failure text is cut to 40 characters because
            // a wrong figure could be hundreds of digits long.
            for (const QString &figure : {draft->subtotalText(), draft->taxTotalText(), draft->totalText()})
                EXPECT_EQ(refused, figure == none) << "shown: " << figure.left(40).toStdString();
            EXPECT_EQ(draft->subtotalShown(), refused ? none : "$" + draft->subtotalText());
            EXPECT_EQ(draft->totalShown(), refused ? none : "$" + draft->totalText());
            // Even the case that fails on its discount shows no discount row, since there is no
            // applied amount to put in it.
            if (refused)
                EXPECT_FALSE(draft->showDiscountRow());
            for (const QString &shown : {line->amountShown(), line->taxText(), draft->subtotalShown(), draft->taxTotalShown(),
                                         draft->discountShown(), draft->totalShown()}) {
                EXPECT_FALSE(shown.contains(u"inf", Qt::CaseInsensitive) || shown.contains(u"nan", Qt::CaseInsensitive))
                    << shown.left(40).toStdString();
            }

            // Taken again, every figure is worked out and the messages go.
            line->setQuantityText(QStringLiteral("2"));
            line->setUnitPriceText(QStringLiteral("50"));
            // Typed, because a tax stored or typed earlier would not be refilled. With 10.00 here
            // the three openings all reach 100 + 10 = 110.
            line->setTaxText(QStringLiteral("10.00"));
            draft->setTaxRateText(QStringLiteral("10"));
            draft->setDiscountText(QString());
            EXPECT_EQ(draft->amountProblem(), "");
            EXPECT_EQ(line->amountShown(), "$100.00");
            EXPECT_EQ(line->taxPlaceholder(), "");
            EXPECT_EQ(draft->totalShown(), "$110.00");
            EXPECT_TRUE(line->quantityProblem().isEmpty() && line->unitPriceProblem().isEmpty()
                        && line->amountProblem().isEmpty() && line->taxProblem().isEmpty()
                        && draft->taxRateProblem().isEmpty() && draft->discountProblem().isEmpty());
        }
    }
    // Without a tax the rate field is hidden and says nothing.
    RegionConfig untaxed = taxRegion();
    // The rate stays in the region; only the name is cleared, and that is enough to make an
    // oversized rate harmless to the document.
    untaxed.taxName.clear();
    auto draft = newDraft(untaxed);
    draft->setTaxRateText(tooManyDigits);
    EXPECT_EQ(draft->amountProblem(), "");
    EXPECT_EQ(draft->taxRateProblem(), "");
}

// A line whose proposed tax could not be worked out gets it back once its numbers are taken;
// the tax the user types into the empty field is theirs.
TEST(InvoiceDraftModel, ATaxNotWorkedOutIsProposedAgainOrTyped)
{
    // Goes through the two ways out of an empty tax field: the numbers become usable and the
    // proposal returns, or the user fills the field. The dash is a placeholder and not the field's
    // text, so it isn't read as a tax.
    auto draft = newDraft(taxRegion());
    InvoiceLineDraft *line = draft->lines().front();
    line->setUnitPriceText(QString(400, u'9'));
    EXPECT_EQ(line->taxText(), "");
    EXPECT_EQ(line->taxPlaceholder(), "\u2014");
    line->setUnitPriceText(QStringLiteral("50"));
    // Quantity 1 × 50 at 10 %. The field having been empty in between has not marked the tax as
    // typed.
    EXPECT_EQ(line->taxText(), "5.00");
    EXPECT_EQ(line->taxPlaceholder(), "");

    draft->setTaxRateText(QString(300, u'9'));
    EXPECT_EQ(line->taxText(), "");
    EXPECT_EQ(line->taxPlaceholder(), "\u2014");
    // The rate is still too large here; typing a tax is enough to remove the dash, without waiting
    // for the rate to be corrected.
    line->setTaxText(QStringLiteral("3"));
    EXPECT_TRUE(line->taxManuallyEdited());
    EXPECT_EQ(line->taxPlaceholder(), "");
    draft->setTaxRateText(QStringLiteral("10"));
    EXPECT_EQ(line->taxText(), "3") << "typed: never proposed over";
}

// Opening a record and saving it unchanged must not alter its quantities, so the text has to carry
// every digit needed to read the same double back.
TEST(InvoiceDraftModel, AStoredQuantityReopensAsTextThatReadsBackTheSameNumber)
{
    // 0.1 + 0.2 needs seventeen digits; shorter text would read back as 0.3, a different double.
    // Small and large values are written out in full, without an exponent. The last two rows lie
    // above the largest quantity and are still shown unaltered, so the user sees the number being
    // refused.
    const struct
    {
        double quantity;
        const char *text;
        bool refused; // beyond the largest quantity: shown as stored, and said
    } cases[] = {
        {2, "2", false},
        {2.5, "2.5", false},
        {0.1 + 0.2, "0.30000000000000004", false},
        {1e-7, "0.0000001", false},
        {123456789012.5, "123456789012.5", false},
        {1e15, "1000000000000000", true},
        {1.5e20, "150000000000000000000", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        InvoiceRecord record = storedRecord();
        // The price of 1e-7 shows that unit prices keep their digits as well: two decimals would
        // turn it into 0.00.
        record.lineItems = {{QStringLiteral("Bales"), c.quantity, QString(), 1e-7, 0}};
        InvoiceDraftModel draft(record, InvoiceRecordKind::invoice, issued);
        draft.setRegion(taxRegion());
        InvoiceLineDraft *line = draft.lines().front();
        EXPECT_EQ(line->quantityText(), c.text);
        EXPECT_EQ(line->unitPriceText(), "0.0000001");
        ASSERT_EQ(draft.lineItems().size(), 1);
        // Exact equality is the point of the test; a tolerance would hide the digits lost in the
        // text. It holds for the refused quantities too.
        EXPECT_EQ(draft.lineItems().front().quantity, c.quantity);
        EXPECT_EQ(draft.lineItems().front().unitPrice, 1e-7);
        EXPECT_EQ(draft.amountProblem().isEmpty(), !c.refused) << draft.amountProblem().toStdString();
    }
}

// A line keeps both its unit and whether Custom was chosen, because the unit text alone can't tell
// a listed choice from a typed one.
TEST(InvoiceDraftModel, UnitChoices)
{
    auto draft = newDraft(taxRegion());
    draft->setUnitNames({QStringLiteral("Bales"), QStringLiteral("hours")});
    InvoiceLineDraft *line = draft->lines().front();
    EXPECT_EQ(line->unitChoice(), "");
    line->chooseUnit(QStringLiteral("hours"));
    EXPECT_EQ(line->unit(), "hours");
    EXPECT_FALSE(line->customUnit());
    line->chooseUnit(customUnitChoice);
    EXPECT_TRUE(line->customUnit());
    // Choosing Custom empties the unit, so the "hours" picked before doesn't stay behind in the
    // free text field.
    EXPECT_EQ(line->unit(), "");
    EXPECT_EQ(line->unitChoice(), customUnitChoice);
    // "hours" is in the list, and matching the text against it would flip the choice back and take
    // the text field away while the user types.
    line->setUnit(QStringLiteral("hours"));
    EXPECT_EQ(line->unitChoice(), customUnitChoice) << "typed freely while Custom is chosen";
}

// Suggestions are found by the customer name as typed, and choosing one replaces the client's
// details as a whole, so nothing of an earlier address is mixed in.
TEST(InvoiceDraftModel, SuggestionsAndChoosingAClient)
{
    auto draft = newDraft(taxRegion());
    Client acme{QStringLiteral("Acme Pty"), QStringLiteral("1 Main St"), {}, QStringLiteral("Springfield"), {},
                QStringLiteral("0800"), QStringLiteral("ap@acme.test"), QStringLiteral("123")};
    Client bacme{QStringLiteral("Bacme"), QStringLiteral("2 Side St")};
    draft->setClients({acme, bacme, Client{QStringLiteral("Zed")}});
    EXPECT_TRUE(draft->suggestions().isEmpty());
    // Spaces around the text and its case don't count, and the match may lie inside a name: "acm"
    // is found in "Bacme" as well as at the start of "Acme Pty".
    draft->setCustomerName(QStringLiteral("  ACM "));
    EXPECT_EQ(draft->suggestions(), (QStringList{"Acme Pty", "Bacme"}));
    // Acme has no second address line. Without this text beforehand, the check for an empty one
    // would pass even if empty values were skipped.
    draft->setAddressLine2(QStringLiteral("typed before"));
    draft->chooseSuggestion(QStringLiteral("Acme Pty"));
    EXPECT_EQ(draft->customerName(), "Acme Pty");
    EXPECT_EQ(draft->addressLine1(), "1 Main St");
    EXPECT_EQ(draft->addressLine2(), "") << "empty values are copied too";
    EXPECT_EQ(draft->email(), "ap@acme.test");
    // Empty parts leave no blank line or stray space in the joined address; town and postcode
    // share one line.
    EXPECT_EQ(draft->clientAddressJoined(), "1 Main St\nSpringfield 0800");
}

// The new issue day falls after the due date, and still the due date stays where it was: it is set
// from the issue date once, with the defaults, and afterwards only when picked.
TEST(InvoiceDraftModel, PickedDaysStayInRangeAndTheIssueDateNeverMovesTheDueDate)
{
    auto draft = newDraft(taxRegion());
    EXPECT_TRUE(draft->pickIssueDay(QDate(2025, 4, 1)));
    EXPECT_EQ(draft->issueDateText(), "01/04/2025");
    EXPECT_EQ(draft->dueDateText(), "21/03/2025");
    // A day out of range is turned down through the return value. The upper end is inclusive: 1
    // January 2100 is taken, the day after is not.
    EXPECT_FALSE(draft->pickDueDay(QDate(1999, 12, 31)));
    EXPECT_FALSE(draft->pickDueDay(QDate(2100, 1, 2)));
    EXPECT_TRUE(draft->pickDueDay(QDate(2100, 1, 1)));
    EXPECT_EQ(draft->dueDateText(), "01/01/2100");
}

// How many lines fit depends on the template and the notes, so the limit is read from the message
// instead of being fixed here. The test goes from thirty lines, which fit, to a hundred, which
// don't, and back to exactly the number the message names.
TEST(InvoiceDraftModel, SaysBeforeSavingWhenTheLinesNoLongerFitOnePage)
{
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        auto draft = newDraft(taxRegion());
        draft->setTemplateIndex(index);
        draft->setCustomerName(QStringLiteral("Acme"));
        draft->setNotes(QStringLiteral("Thanks!\nAll work guaranteed for twelve months."));
        // Fills the lines from the given index on. The description is what makes them count, since
        // a line left blank takes no room on the page.
        const auto describe = [&](int from) {
            for (int i = from; i < draft->lines().size(); ++i) {
                draft->lines()[i]->setDescription(QStringLiteral("Fencing wire, 50 m roll (%1)").arg(i + 1));
                draft->lines()[i]->setUnitPriceText(QStringLiteral("12.50"));
            }
        };
        while (draft->lines().size() < 30)
            draft->addLine();
        describe(0);
        QCoreApplication::processEvents(); // the check runs once per turn
        EXPECT_EQ(draft->pageFitProblem(), QString()) << "thirty lines fit";

        while (draft->lines().size() < 100)
            draft->addLine();
        describe(30);
        // Waiting works here because the message has to appear. For the thirty lines above it
        // would prove nothing, as an empty message meets the condition before the check has even
        // run.
        ASSERT_TRUE(waitUntil([&] { return !draft->pageFitProblem().isEmpty(); }));
        // Static so that the pattern is built once for all templates. It is anchored at both ends,
        // so the whole sentence is checked while the number is picked out of it.
        static const QRegularExpression said(
            QStringLiteral("^Too many lines for one page: at most (\\d+) lines fit with these notes and details\\.$"));
        const QRegularExpressionMatch match = said.match(draft->pageFitProblem());
        ASSERT_TRUE(match.hasMatch()) << draft->pageFitProblem().toStdString();
        const int fit = match.captured(1).toInt();
        // The number has to agree with what was just seen: thirty lines gave no message and a
        // hundred did, so the limit lies between them.
        EXPECT_GE(fit, 30);
        EXPECT_LT(fit, 100);

        // Taking the lines down to what fits clears it; blank lines do not count.
        while (draft->lines().size() > fit)
            draft->removeLine(int(draft->lines().size()) - 1);
        // This makes one line more than the stated limit, but a blank one, so the message must
        // still go away.
        draft->addLine();
        ASSERT_TRUE(waitUntil([&] { return draft->pageFitProblem().isEmpty(); }));
    }
}

} // namespace
} // namespace pq::test
