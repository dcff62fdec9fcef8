/*
 * Turns the facts of a receipt form into what its sections show. The functions keep no state and
 * only read their arguments, so calling them again with the same facts gives the same answer, in
 * whatever order they run. Visibility is worked out as a set of flags, while separate functions
 * build the chips, price lines, suggestions and field texts. Texts that name the tax share one
 * test for a region with a tax name, and come back empty when it fails. Typed numbers that cannot
 * be parsed count as 0.
 */
#include "features/receipts/entry_form_view_rules.h"

#include "core/number_text.h"

namespace pq {

namespace {

// Tests for a region first, so an unset one gives false. Callers rely on a true result before they
// dereference the region.
bool hasTaxName(const std::optional<RegionConfig> &region)
{
    return region && !region->taxName.isEmpty();
}

// Tax is an amount here, not a rate. With price 110 and tax 10, a tax-inclusive region gives 100
// before and 110 after; otherwise it is 110 before and 120 after.
QStringList priceLinesOf(const RegionConfig &region, double price, double tax, const QList<DeductionLine> &deductions)
{
    const QString &symbol = region.currencySymbol;
    const double before = region.taxInclusive ? price - tax : price;
    const double after = region.taxInclusive ? price : price + tax;
    QStringList lines{QStringLiteral("Price (before tax): ") + symbol + formatMoney(before),
                      QStringLiteral("Price (after tax): ") + symbol + formatMoney(after)};
    // Deductions come off the price as entered, whichever way the region counts tax. An empty list
    // drops the line altogether.
    if (!deductions.isEmpty())
        lines << QStringLiteral("Price - deductions: ") + symbol + formatMoney(netAmount(deductions, price));
    lines << region.taxName + QStringLiteral(" Price: ") + symbol + formatMoney(tax);
    return lines;
}

} // namespace

EntryFormVisibility entryFormVisibility(const ReceiptFormFacts &form)
{
    const bool expense = form.type == ReceiptType::expense;
    // The multi-category flag counts here only for an expense, so an income receipt never gets
    // split rows even if the flag is set.
    const bool multi = expense && form.multiCategory;
    EntryFormVisibility v;
    v.multiCategorySwitch = expense;
    v.splitRows = multi;
    v.amount = !form.multiCategory;
    v.deductions = expense && !multi;
    v.tax = hasTaxName(form.region);
    v.taxPriceLines = v.tax && expense;
    v.quantitySwitch = expense;
    // An expense shows the rows only when quantity is tracked; an income receipt has no such
    // switch and always shows them.
    v.quantityRows = expense ? form.trackQuantity : true;
    v.incomeExpenses = !expense;
    v.expenseDetails = !expense && form.includesExpenses;
    // The flags for an income receipt's expenses build on expenseDetails, so they stay off unless
    // that question was answered yes.
    v.expenseQuantity = v.expenseDetails && !form.expenseMultiCategory;
    v.expenseTax = v.expenseDetails && hasTaxName(form.region);
    v.totalLine = expense && !multi;
    v.categoryChips = expense && !multi;
    return v;
}

// Selection compares texts, not numbers: a candidate of 45.5 has the value "45.50", so a typed
// "45.5" leaves its chip unselected. The value carries no currency symbol; only the label does.
QList<FormChip> priceChips(const QList<double> &candidates, const QString &currencySymbol, const QString &targetText)
{
    QList<FormChip> chips;
    const QString target = targetText.trimmed();
    for (double candidate : candidates) {
        const QString value = formatMoney(candidate);
        chips.append(FormChip{currencySymbol + value, value, target == value});
    }
    return chips;
}

QList<FormChip> dateChips(const QStringList &candidates, const QString &dateText)
{
    QList<FormChip> chips;
    const QString date = dateText.trimmed();
    for (const QString &candidate : candidates)
        chips.append(FormChip{candidate, candidate, date == candidate});
    return chips;
}

FormChip zeroAmountChip(const QString &currencySymbol, const QString &targetText)
{
    const QString target = targetText.trimmed();
    return FormChip{currencySymbol + QStringLiteral("0.00"), QStringLiteral("0.00"),
                    target == QLatin1String("0.00") || target == QLatin1String("0")};
}

// With known items Milk and Bread, tokens Eggs and Milk, and extras Bread, Tea and Tea, the result
// is Eggs, Milk, Bread, Tea.
QStringList itemChipCandidates(const QStringList &knownItems, const QStringList &tokens, const QStringList &extras)
{
    QStringList labels;
    for (const QString &token : tokens) {
        if (!knownItems.contains(token))
            labels << token;
    }
    labels << knownItems;
    for (const QString &extra : extras) {
        // Checking labels as well keeps a repeated extra from appearing twice.
        if (!knownItems.contains(extra) && !tokens.contains(extra) && !labels.contains(extra))
            labels << extra;
    }
    return labels;
}

// Tokens are passed on as candidates too, so an item typed by hand that the merchant has no record
// of still gets a chip, shown as selected.
QList<FormChip> itemChips(const QStringList &knownItems, const QString &itemsText, const QStringList &extras)
{
    const QStringList tokens = itemTokens(itemsText);
    QList<FormChip> chips;
    for (const QString &label : itemChipCandidates(knownItems, tokens, extras))
        chips.append(FormChip{label, label, tokens.contains(label)});
    return chips;
}

QStringList taxPriceLines(const ReceiptFormFacts &form)
{
    // Must come before the region is dereferenced below.
    if (!hasTaxName(form.region) || form.type != ReceiptType::expense)
        return {};
    // With several categories the price is the sum of the splits, and the single amount field is
    // ignored.
    const double price = form.multiCategory ? priceLinesTotal(form.categorySplits)
                                            : parseFormNumber(form.amount).value_or(0.0);
    const double tax = parseFormNumber(form.tax).value_or(0.0);
    // The empty list for several categories also suppresses the deductions line.
    const QList<DeductionLine> deductions = form.multiCategory ? QList<DeductionLine>() : form.currentDeductions();
    return priceLinesOf(*form.region, price, tax, deductions);
}

// Does not look at the receipt type; entryFormVisibility limits this section to income receipts
// that include expenses.
QStringList expenseTaxPriceLines(const ReceiptFormFacts &form)
{
    if (!hasTaxName(form.region))
        return {};
    const double price = priceLinesTotal(form.effectiveExpenseLines());
    const double tax = parseFormNumber(form.expenseTax).value_or(0.0);
    return priceLinesOf(*form.region, price, tax, {});
}

// Unlike the tax lines, this needs no tax name, so a total is returned for every region, set or
// not.
QString totalPriceLine(const ReceiptFormFacts &form)
{
    const double amount = parseFormNumber(form.amount).value_or(0.0);
    return QStringLiteral("Total price: ") + currencySymbolOf(form.region)
           + formatMoney(netAmount(form.currentDeductions(), amount));
}

QString splitTotalLine(const QList<PriceLineFacts> &lines, const QString &currencySymbol)
{
    return QStringLiteral("Split total: ") + currencySymbol + formatMoney(priceLinesTotal(lines));
}

QStringList merchantSuggestions(const QStringList &merchants, const QString &text)
{
    // Every string contains the empty one, so without this check an empty field would suggest the
    // whole merchant list.
    if (text.isEmpty())
        return {};
    // The text is not trimmed, so spaces count: "har" finds "Harbour Hardware", but "har " does
    // not.
    const QString needle = text.toLower();
    QStringList found;
    for (const QString &merchant : merchants) {
        if (merchant.toLower().contains(needle))
            found << merchant;
    }
    return found;
}

QString taxFieldLabel(const std::optional<RegionConfig> &region)
{
    return hasTaxName(region) ? region->taxName + QStringLiteral(" value") : QString();
}

QString taxFieldHelp(const std::optional<RegionConfig> &region)
{
    // Guards the region accesses below, which need a region that is set.
    if (!hasTaxName(region))
        return QString();
    return QStringLiteral("Live at ") + formatPercent(region->defaultTaxRatePercent)
           + QStringLiteral("% of the price before tax — tap to type a different amount");
}

QString expenseTaxFieldLabel(const std::optional<RegionConfig> &region)
{
    return hasTaxName(region) ? region->taxName + QStringLiteral(" for expenses") : QString();
}

QString expenseTaxFieldHelp(const std::optional<RegionConfig> &region)
{
    if (!hasTaxName(region))
        return QString();
    return QStringLiteral("Live at ") + formatPercent(region->defaultTaxRatePercent)
           + QStringLiteral("% of these expenses' combined price before tax — independent of the Income entry's own ")
           + region->taxName + QStringLiteral(" — tap to type a different amount");
}

QStringList unitChoices(const QStringList &units)
{
    return units + QStringList{customUnitChoice};
}

// The order of the checks matters: a choice made by hand wins even when the text is blank or names
// a known unit. Otherwise, with kg as the only known unit, "kg" shows as itself and "crate" as the
// custom choice.
QString shownUnitChoice(const QStringList &units, const QString &unitText, bool customUnit)
{
    if (customUnit)
        return customUnitChoice;
    const QString trimmed = unitText.trimmed();
    // A blank row shows no choice yet, instead of falling through to the custom one.
    if (trimmed.isEmpty())
        return QString();
    // " kg" is the known unit kg, as the saved row writes it trimmed.
    return units.contains(trimmed) ? trimmed : customUnitChoice;
}

QString formSectionName(FormSection section)
{
    // Without a default label, compilers can warn when a new section has no name here. The names
    // are keys, so a change must be matched in the QML.
    switch (section) {
    case FormSection::merchant: return QStringLiteral("merchant");
    case FormSection::date: return QStringLiteral("date");
    case FormSection::items: return QStringLiteral("items");
    case FormSection::splits: return QStringLiteral("splits");
    case FormSection::amount: return QStringLiteral("amount");
    case FormSection::deductions: return QStringLiteral("deductions");
    case FormSection::quantity: return QStringLiteral("quantity");
    case FormSection::category: return QStringLiteral("category");
    case FormSection::expenseItems: return QStringLiteral("expenseItems");
    case FormSection::expenseCategories: return QStringLiteral("expenseCategories");
    case FormSection::expenseQuantity: return QStringLiteral("expenseQuantity");
    case FormSection::tax: return QStringLiteral("tax");
    case FormSection::expenseTax: return QStringLiteral("expenseTax");
    }
    // Reached only by a value outside the listed sections.
    return QString();
}

} // namespace pq
