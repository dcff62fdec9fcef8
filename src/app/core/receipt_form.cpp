/*
 * Turns the raw texts of a receipt form into checked, displayed and stored values. Small helpers
 * read items, numbers, prices, tax and quantities. Validation builds on them at two levels: a
 * short list of unfinished parts, and a list of error messages tied to form sections. Saving uses
 * the same helpers to build a summary for display and the entries to store. The functions share no
 * state, but buildReceiptEntries does not validate and reads an unreadable number as 0, so the
 * checks have to run before it.
 */
#include "core/receipt_form.h"

#include "core/date_parsing_service.h"
#include "core/number_text.h"
#include "core/quantity_formatting.h"

#include <cmath>

namespace pq {

// Keeps the order of first appearance, drops blanks and skips repeats with case respected: "Milk,
// milk,, Milk" gives "Milk" and "milk".
QStringList itemTokens(const QString &text)
{
    QStringList tokens;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString token = part.trimmed();
        if (!token.isEmpty() && !tokens.contains(token))
            tokens.append(token);
    }
    return tokens;
}

QString joinItemTokens(const QStringList &tokens)
{
    if (tokens.isEmpty())
        return QString();
    // The trailing separator lets the next item be typed straight on; itemTokens drops the blank
    // part it creates.
    return tokens.join(QStringLiteral(", ")) + QStringLiteral(", ");
}

// Reads the text into tokens, changes the list and writes it back. The result is therefore
// normalized as well: blanks and repeats vanish even if the label was already in the wanted state.
QString toggleItemToken(const QString &text, const QString &label, bool selected)
{
    QStringList tokens = itemTokens(text);
    if (selected) {
        if (!tokens.contains(label))
            tokens.append(label);
    } else {
        // One removal is enough because itemTokens has already dropped repeats; an absent label
        // changes nothing.
        tokens.removeOne(label);
    }
    return joinItemTokens(tokens);
}

std::optional<double> parseFormNumber(const QString &text)
{
    return parseDecimalStrict(text);
}

double roundToCents(double value)
{
    // Infinity and NaN become 0.0 and do not reach roundMoney.
    return std::isfinite(value) ? roundMoney(value) : 0.0;
}

std::optional<double> priceEntryValue(const PriceEntryFacts &price)
{
    if (!price.selected)
        return std::nullopt;
    // The custom text counts only when the marker is selected; otherwise the selected string is
    // itself the number to parse.
    if (*price.selected == customPriceMarker)
        return parseFormNumber(price.custom);
    return parseFormNumber(*price.selected);
}

double priceLineTotal(const PriceLineFacts &line)
{
    double total = 0.0;
    for (const PriceEntryFacts &price : line.prices) {
        // Unset or unreadable prices add nothing, so 4.50, an unreadable text and 2 total 6.50.
        if (const auto value = priceEntryValue(price))
            total += *value;
    }
    return total;
}

double priceLinesTotal(const QList<PriceLineFacts> &lines)
{
    double total = 0.0;
    for (const PriceLineFacts &line : lines)
        total += priceLineTotal(line);
    return total;
}

bool isPriceLineIncomplete(const PriceLineFacts &line)
{
    // One usable price is enough to pass here, since priceEntryError judges the prices singly.
    // Written as !(total > 0), the test would also count a NaN total as incomplete, which total <=
    // 0 would not.
    return !line.category || line.category->isEmpty() || !(priceLineTotal(line) > 0);
}

QList<DeductionLine> deductionLines(const QStringList &amountTexts)
{
    QList<DeductionLine> lines;
    // Each text yields a line, an unreadable one with amount 0, so the result keeps the size and
    // order of the input. The label stays empty, which receiptSummaryRows shows as plain
    // "Deduction".
    for (const QString &text : amountTexts)
        lines.append(DeductionLine{QString(), parseFormNumber(text).value_or(0.0)});
    return lines;
}

std::optional<double> taxForAmount(const RegionConfig &region, double amount)
{
    const double rate = region.defaultTaxRatePercent;
    // An inclusive amount already contains the tax: at 10 percent, 110 gives 110 - 110 / 1.1 = 10.
    // An exclusive amount has the tax on top, so 100 gives 100 * 10 / 100 = 10.
    const double tax = region.taxInclusive ? amount - amount / (rate / 100.0 + 1.0) : amount * rate / 100.0;
    // A rate of -100 makes the inclusive divisor zero, and very large amounts can overflow; both
    // end as no tax instead of infinity or NaN.
    if (!std::isfinite(tax))
        return std::nullopt;
    return tax;
}

QString taxText(const RegionConfig &region, std::optional<double> amount)
{
    if (!amount)
        return QString();
    const auto tax = taxForAmount(region, *amount);
    return tax ? formatMoney(*tax) : QString();
}

// Tells a typed tax from an automatic one by working out the automatic tax again and comparing the
// formatted texts, so differences that formatMoney does not show are ignored. With an exclusive
// rate of 10 percent, rows totalling 100 with tax 10 give false, and with tax 9 give true.
bool storedTaxTyped(const std::optional<RegionConfig> &region, const QList<ReceiptEntry> &rows)
{
    // Without a region or a tax name there is no automatic tax to compare with, so the stored
    // figure counts as typed.
    if (!region || region->taxName.isEmpty())
        return true;
    double base = 0.0;
    double tax = 0.0;
    // Base and tax are summed over all rows before the comparison, because the automatic tax is
    // taken on the total and not row by row.
    for (const ReceiptEntry &row : rows) {
        tax += row.taxAmount;
        if (row.categorySplits.isEmpty()) {
            base += row.amount; // net of the deductions
            continue;
        }
        for (const CategorySplit &split : row.categorySplits)
            base += split.amount;
    }
    return taxText(*region, base) != formatMoney(tax);
}

double autoTaxAmount(const RegionConfig &region, double amount)
{
    // A region without a tax name has no automatic tax, whatever its default rate says.
    if (region.taxName.isEmpty())
        return 0.0;
    const auto tax = taxForAmount(region, amount);
    return tax ? roundToCents(*tax) : 0.0;
}

QString formatPercent(double value)
{
    // Whole values lose their decimals, so 10.0 prints as "10"; a value such as 12.5 goes through
    // formatMoney.
    if (value == std::round(value))
        return QString::number(value, 'f', 0);
    return formatMoney(value);
}

QString currencySymbolOf(const std::optional<RegionConfig> &region)
{
    return region ? region->currencySymbol : QStringLiteral("$");
}

QString dateFieldHint(const std::optional<RegionConfig> &region)
{
    if (!region)
        return QStringLiteral("e.g. 15.03.2026 or 15 Mar 2026");
    // The numeric sample comes from the service that formats dates for the region, so the hint
    // follows the region's format. The worded sample is fixed text and only puts the month first
    // for month-first regions.
    const QString numeric = DateParsingService().format(QDate(2026, 3, 15), *region);
    const QString words = region->dateFormatPreference == DateFormatPreference::monthDayYear
                              ? QStringLiteral("Mar 15 2026")
                              : QStringLiteral("15 Mar 2026");
    return QStringLiteral("e.g. ") + numeric + QStringLiteral(" or ") + words;
}

QString quantityLine(const QList<QuantityRowFacts> &rows)
{
    QList<QuantityUnitPair> pairs;
    for (const QuantityRowFacts &row : rows)
        pairs.append({row.quantity, row.unit});
    // Unfilled rows need no filtering before this call, since formatQuantityLine leaves out pairs
    // with a blank quantity or unit.
    return formatQuantityLine(pairs);
}

bool anyQuantityRowFilled(const QList<QuantityRowFacts> &rows)
{
    for (const QuantityRowFacts &row : rows) {
        if (row.isFilled())
            return true;
    }
    return false;
}

QList<PriceLineFacts> ReceiptFormFacts::effectiveExpenseLines() const
{
    // In single-category mode the list may still hold further lines, and only the first counts.
    // The empty check has to come before first(), which needs an element.
    if (expenseMultiCategory || expenseLines.isEmpty())
        return expenseLines;
    return {expenseLines.first()};
}

bool ReceiptFormFacts::incomeHasExpenses() const
{
    // Lines are judged by number alone, so an unfinished line still makes this true.
    // buildReceiptEntries uses the result to decide whether to add a linked expense.
    return type == ReceiptType::income && includesExpenses && !effectiveExpenseLines().isEmpty();
}

QList<DeductionLine> ReceiptFormFacts::currentDeductions() const
{
    return deductionLines(deductionAmounts);
}

// ---- Validation ----

namespace {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

bool dateMissing(const ReceiptFormFacts &form)
{
    // A blank date is missing with or without a region. Any other text is parsed only when a
    // region is set; without one it passes, as there is no format to read it by.
    if (isBlank(form.date))
        return true;
    return form.region && !DateParsingService().parse(form.date.trimmed(), *form.region);
}

bool hasTaxName(const ReceiptFormFacts &form)
{
    return form.region && !form.region->taxName.isEmpty();
}

// Reports each problem separately: a line with no category and two bad prices adds three errors to
// the same section.
void validatePriceLines(const QList<PriceLineFacts> &lines, FormSection section, QList<FieldError> &errors)
{
    for (const PriceLineFacts &line : lines) {
        if (const auto message = lineCategoryError(line))
            errors.append({section, *message});
        for (const PriceEntryFacts &price : line.prices) {
            if (const auto message = priceEntryError(price))
                errors.append({section, *message});
        }
    }
}

void validateQuantityRows(const QList<QuantityRowFacts> &rows, FormSection section, QList<FieldError> &errors)
{
    // One filled row satisfies this check, while the custom unit check below still looks at each
    // row.
    if (!anyQuantityRowFilled(rows))
        errors.append({section, QStringLiteral("Add at least one quantity and unit.")});
    for (const QuantityRowFacts &row : rows) {
        if (const auto message = customUnitError(row))
            errors.append({section, *message});
    }
}

void validateAmountText(const QString &text, bool blankPasses, FormSection section, QList<FieldError> &errors)
{
    // blankPasses excuses blank text only; unreadable text is an error either way. Sign and size
    // are not judged here.
    if (isBlank(text)) {
        if (!blankPasses)
            errors.append({section, QStringLiteral("Required")});
    } else if (!parseFormNumber(text)) {
        errors.append({section, QStringLiteral("Invalid amount")});
    }
}

} // namespace

// Runs the check that validateFormFields uses, so a single field and the whole form give the same
// message. The section passed in is dropped along with the list.
std::optional<QString> amountTextError(const QString &text, bool blankPasses)
{
    QList<FieldError> errors;
    validateAmountText(text, blankPasses, FormSection::amount, errors);
    if (errors.isEmpty())
        return std::nullopt;
    return errors.first().message;
}

std::optional<QString> priceEntryError(const PriceEntryFacts &price)
{
    if (!price.selected)
        return QStringLiteral("Required");
    // A selected preset passes without being parsed; the checks below apply to custom text only.
    if (*price.selected != customPriceMarker)
        return std::nullopt;
    if (isBlank(price.custom))
        return QStringLiteral("Required");
    const auto value = parseFormNumber(price.custom);
    if (!value)
        return QStringLiteral("Invalid amount");
    if (*value <= 0)
        return QStringLiteral("Must be more than zero");
    return std::nullopt;
}

std::optional<QString> lineCategoryError(const PriceLineFacts &line)
{
    if (!line.category || line.category->isEmpty())
        return QStringLiteral("Required");
    return std::nullopt;
}

std::optional<QString> customUnitError(const QuantityRowFacts &row)
{
    if (row.customUnit && isBlank(row.unit))
        return QStringLiteral("Required");
    return std::nullopt;
}

// Adds at most one entry per section, in the order of the checks, which suits the single line made
// by missingFieldsLine. It names what is unfinished but not why: an unreadable amount counts as
// missing just like a blank one.
QList<MissingField> collectMissingFields(const ReceiptFormFacts &form)
{
    QList<MissingField> missing;
    const bool expense = form.type == ReceiptType::expense;
    if (isBlank(form.merchant))
        missing.append({FormSection::merchant, QStringLiteral("Merchant")});
    if (dateMissing(form))
        missing.append({FormSection::date, QStringLiteral("Date")});
    if (itemTokens(form.items).isEmpty())
        missing.append({FormSection::items, QStringLiteral("Items")});
    if (form.isMultiCategoryExpense()) {
        // Starting from isEmpty() makes a receipt without splits incomplete, which the loop alone
        // would not notice.
        bool incomplete = form.categorySplits.isEmpty();
        for (const PriceLineFacts &split : form.categorySplits)
            incomplete = incomplete || isPriceLineIncomplete(split);
        if (incomplete)
            missing.append({FormSection::splits, QStringLiteral("Multi Category splits")});
    } else if (isBlank(form.amount) || !parseFormNumber(form.amount)) {
        missing.append({FormSection::amount, expense ? QStringLiteral("Total price") : QStringLiteral("Income amount")});
    }
    if (form.isPlainExpense()) {
        for (const QString &amount : form.deductionAmounts) {
            if (isBlank(amount) || !parseFormNumber(amount)) {
                missing.append({FormSection::deductions, QStringLiteral("Deduction amount")});
                // One label stands for the whole section, so the first bad deduction ends the
                // search; going on would repeat the label.
                break;
            }
        }
    }
    // Income must have a quantity, whereas an expense needs one only when tracking is on.
    if ((!expense || form.trackQuantity) && !anyQuantityRowFilled(form.quantityRows))
        missing.append({FormSection::quantity, QStringLiteral("Quantity")});
    if (form.isPlainExpense() && (!form.category || form.category->isEmpty()))
        missing.append({FormSection::category, QStringLiteral("Category")});
    if (!expense && form.includesExpenses) {
        if (itemTokens(form.expenseItems).isEmpty())
            missing.append({FormSection::expenseItems, QStringLiteral("Items for expenses")});
        const QList<PriceLineFacts> lines = form.effectiveExpenseLines();
        bool incomplete = lines.isEmpty();
        for (const PriceLineFacts &line : lines)
            incomplete = incomplete || isPriceLineIncomplete(line);
        if (incomplete)
            missing.append({FormSection::expenseCategories, QStringLiteral("Add Expense categories")});
        if (form.expenseTrackQuantity && !anyQuantityRowFilled(form.expenseQuantityRows))
            missing.append({FormSection::expenseQuantity, QStringLiteral("Quantity for expenses")});
    }
    return missing;
}

// Adds one message per problem, so unlike in collectMissingFields a section can appear several
// times. An empty list means that these checks passed, but structuralProblem still has to be asked
// about empty split and expense lists.
QList<FieldError> validateFormFields(const ReceiptFormFacts &form)
{
    QList<FieldError> errors;
    const bool expense = form.type == ReceiptType::expense;
    if (isBlank(form.merchant))
        errors.append({FormSection::merchant, QStringLiteral("Required")});
    // The blank case is taken first because dateMissing is also true for blank text; what remains
    // for the second message is a date that cannot be read.
    if (isBlank(form.date))
        errors.append({FormSection::date, QStringLiteral("Required")});
    else if (dateMissing(form))
        errors.append({FormSection::date, QStringLiteral("Unrecognized date format.")});
    if (itemTokens(form.items).isEmpty())
        errors.append({FormSection::items, QStringLiteral("Add at least one item.")});
    if (form.isMultiCategoryExpense())
        validatePriceLines(form.categorySplits, FormSection::splits, errors);
    else
        validateAmountText(form.amount, false, FormSection::amount, errors);
    if (form.isPlainExpense()) {
        for (const QString &amount : form.deductionAmounts)
            validateAmountText(amount, false, FormSection::deductions, errors);
    }
    // Tax is checked only where the region names one. A blank passes, and typedMoney later reads
    // it as 0.
    if (hasTaxName(form))
        validateAmountText(form.tax, true, FormSection::tax, errors);
    if (!expense || form.trackQuantity)
        validateQuantityRows(form.quantityRows, FormSection::quantity, errors);
    if (form.isPlainExpense() && (!form.category || form.category->isEmpty()))
        errors.append({FormSection::category, QStringLiteral("Please select a category.")});
    if (!expense && form.includesExpenses) {
        if (itemTokens(form.expenseItems).isEmpty())
            errors.append({FormSection::expenseItems, QStringLiteral("Add at least one item.")});
        validatePriceLines(form.effectiveExpenseLines(), FormSection::expenseCategories, errors);
        if (!form.expenseMultiCategory && form.expenseTrackQuantity)
            validateQuantityRows(form.expenseQuantityRows, FormSection::expenseQuantity, errors);
        if (hasTaxName(form))
            validateAmountText(form.expenseTax, true, FormSection::expenseTax, errors);
    }
    return errors;
}

QString missingFieldsLine(const QList<MissingField> &fields)
{
    if (fields.isEmpty())
        return QString();
    QStringList labels;
    for (const MissingField &field : fields)
        labels.append(field.label);
    return QStringLiteral("Missing: ") + labels.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// Catches empty lists, for which validatePriceLines reports nothing because it has no line to loop
// over. The message concerns the form as a whole, so it carries no section.
std::optional<QString> structuralProblem(const ReceiptFormFacts &form)
{
    if (form.isMultiCategoryExpense() && form.categorySplits.isEmpty())
        return QStringLiteral("Add at least one category to split this receipt into, or switch back to Single Category.");
    if (form.type == ReceiptType::income && form.includesExpenses && form.effectiveExpenseLines().isEmpty())
        return QStringLiteral("Add at least one expense, or switch back to No above.");
    return std::nullopt;
}

// ---- Save ----

SaveSummary saveSummaryOf(const ReceiptFormFacts &form)
{
    // The figures are shown as the form holds them, without the rounding that buildReceiptEntries
    // applies before storing.
    SaveSummary summary;
    const bool multi = form.isMultiCategoryExpense();
    summary.merchant = form.merchant.trimmed();
    summary.dateText = form.date;
    // A split receipt takes its price from its lines and ignores the amount text; otherwise an
    // unreadable amount shows as 0.
    summary.price = multi ? priceLinesTotal(form.categorySplits) : parseFormNumber(form.amount).value_or(0.0);
    if (form.isPlainExpense())
        summary.deductions = form.currentDeductions();
    summary.netAmount = multi ? summary.price : netAmount(summary.deductions, summary.price);
    summary.items = itemTokens(form.items);
    if (multi) {
        QStringList categories;
        for (const PriceLineFacts &split : form.categorySplits) {
            if (split.category && !split.category->isEmpty())
                categories.append(*split.category);
        }
        summary.categoryText = categories.join(QStringLiteral(", "));
    } else if (form.type == ReceiptType::expense) {
        summary.categoryText = form.category;
    }
    summary.showTotal = !multi;
    summary.currencySymbol = currencySymbolOf(form.region);
    return summary;
}

SaveSummary saveSummaryOfEntry(const ReceiptEntry &entry, const RegionConfig &region)
{
    SaveSummary summary;
    summary.merchant = entry.merchant;
    summary.dateText = DateParsingService().format(entry.date, region);
    // The stored amount is already net, so the deductions are added back to recover the price:
    // 92.50 with deductions of 5 and 2.50 shows a price of 100.
    double deducted = 0.0;
    for (const DeductionLine &line : entry.deductions)
        deducted += line.amount;
    summary.price = entry.amount + deducted;
    summary.deductions = entry.deductions;
    summary.netAmount = entry.amount;
    summary.items = entry.items;
    summary.currencySymbol = region.currencySymbol;
    if (entry.isCategorySplit()) {
        QStringList parts;
        for (const CategorySplit &split : entry.categorySplits)
            parts.append(split.category + QStringLiteral(" (") + region.currencySymbol + formatMoney(split.amount)
                         + QLatin1Char(')'));
        summary.categoryText = parts.join(QStringLiteral(", "));
    } else if (!entry.category.isEmpty()) {
        summary.categoryText = entry.category;
    }
    summary.showTotal = !entry.isCategorySplit();
    return summary;
}

// Merchant, date and price are fixed rows; the rest appear only when there is something to show.
// Both summary builders feed this function, so a form being saved and a stored entry are laid out
// alike.
QList<SummaryRow> receiptSummaryRows(const SaveSummary &summary)
{
    const QString &symbol = summary.currencySymbol;
    QList<SummaryRow> rows{
        {QStringLiteral("Merchant"), summary.merchant},
        {QStringLiteral("Date"), summary.dateText},
        {QStringLiteral("Price"), symbol + formatMoney(summary.price)},
    };
    // Deductions are held as amounts to subtract, so the minus sign is added here, in front of the
    // currency symbol.
    for (const DeductionLine &line : summary.deductions)
        rows.append({line.label.isEmpty() ? QStringLiteral("Deduction") : QStringLiteral("Deduction — ") + line.label,
                     QStringLiteral("-") + symbol + formatMoney(line.amount)});
    // Both summary builders turn the total off for split receipts, leaving the price as the one
    // overall figure.
    if (summary.showTotal)
        rows.append({QStringLiteral("Total price"), symbol + formatMoney(summary.netAmount)});
    if (!summary.items.isEmpty())
        rows.append({QStringLiteral("Items"), summary.items.join(QStringLiteral(", "))});
    if (summary.categoryText && !summary.categoryText->isEmpty())
        rows.append({QStringLiteral("Category"), *summary.categoryText});
    return rows;
}

namespace {

QList<CategorySplit> splitsOf(const QList<PriceLineFacts> &lines)
{
    QList<CategorySplit> splits;
    // Each line is rounded before sumOf adds them, so the stored total agrees with the stored
    // splits. Two lines of 1.004 become 1.00 each and total 2.00, while rounding their raw sum of
    // 2.008 would give 2.01.
    for (const PriceLineFacts &line : lines)
        splits.append(CategorySplit{line.category.value_or(QString()), roundMoney(priceLineTotal(line))});
    return splits;
}

// A typed figure as it will be stored: whole cents, so the cell, the JSON copy of the row and
// the check after the write all hold the same number.
double typedMoney(const QString &text)
{
    return roundMoney(parseFormNumber(text).value_or(0.0));
}

double sumOf(const QList<CategorySplit> &splits)
{
    double total = 0.0;
    for (const CategorySplit &split : splits)
        total += split.amount;
    // Adding whole cents in binary can leave a tail, as 0.1 + 0.2 gives 0.30000000000000004, so
    // the sum is rounded once more.
    return roundMoney(total);
}

} // namespace

// Sets the fields common to all kinds first, then fills in the rest in one of three branches:
// split expense, other expense or income. Only the income branch can add a second, linked entry.
// Row ids, the group id and the creation time come from the stamp, so nothing is generated here.
BuiltEntries buildReceiptEntries(const ReceiptFormFacts &form, const QDateTime &date, const EntryStamp &stamp)
{
    ReceiptEntry entry;
    entry.rowId = stamp.rowId;
    entry.date = date;
    entry.merchant = form.merchant.trimmed();
    entry.items = itemTokens(form.items);
    entry.sourceFileId = form.sourceFileId;
    entry.processedFileId = form.sourceFileId;
    entry.notes = form.notes.trimmed();
    entry.createdAt = stamp.createdAt;
    // The income and plain expense branches store this figure as it is; the split branch uses it
    // only if the user edited the tax.
    const double typedTax = typedMoney(form.tax);

    BuiltEntries built;
    if (form.isMultiCategoryExpense()) {
        entry.type = ReceiptType::expense;
        entry.categorySplits = splitsOf(form.categorySplits);
        // The order matters: the amount is summed from the rounded splits, and the automatic tax
        // below is worked out from that amount.
        entry.amount = sumOf(entry.categorySplits);
        // The tax the field shows: what the user typed, else the automatic tax of the total.
        entry.taxAmount = form.taxManuallyEdited ? typedTax
                                                 : (form.region ? autoTaxAmount(*form.region, entry.amount) : 0.0);
    } else if (form.type == ReceiptType::expense) {
        entry.type = ReceiptType::expense;
        entry.deductions = form.currentDeductions();
        // Deductions are rounded before the net is taken, so the stored amount plus the stored
        // deductions gives back the typed price, which saveSummaryOfEntry relies on. A price of
        // 100 less 5 and 2.50 is stored as 92.50.
        for (DeductionLine &line : entry.deductions)
            line.amount = roundMoney(line.amount);
        entry.amount = roundMoney(netAmount(entry.deductions, typedMoney(form.amount)));
        entry.category = form.category.value_or(QString());
        entry.quantity = form.trackQuantity ? quantityLine(form.quantityRows) : QString();
        entry.taxAmount = typedTax;
    } else {
        entry.type = ReceiptType::income;
        entry.amount = typedMoney(form.amount);
        entry.quantity = quantityLine(form.quantityRows);
        entry.taxAmount = typedTax;
        if (form.incomeHasExpenses()) {
            // The income and its expense are stored as two entries with separate row ids, tied
            // together by this shared group id. An income without expenses leaves it unset.
            entry.linkedReceiptGroupId = stamp.groupId;
            ReceiptEntry linked;
            linked.rowId = stamp.linkedRowId;
            linked.date = date;
            linked.merchant = entry.merchant;
            linked.type = ReceiptType::expense;
            linked.items = itemTokens(form.expenseItems);
            // The expense goes into splits even when there is a single line, so isCategorySplit()
            // holds for the linked entry and its own category stays empty.
            linked.categorySplits = splitsOf(form.effectiveExpenseLines());
            linked.amount = sumOf(linked.categorySplits);
            linked.quantity = form.expenseTrackQuantity ? quantityLine(form.expenseQuantityRows) : QString();
            linked.taxAmount = typedMoney(form.expenseTax);
            linked.sourceFileId = form.sourceFileId;
            linked.processedFileId = form.sourceFileId;
            linked.createdAt = stamp.createdAt;
            linked.linkedReceiptGroupId = stamp.groupId;
            built.linked.append(linked);
        }
    }
    // This copies the entry, so it has to come after the branches have finished changing it.
    built.entry = entry;
    return built;
}

} // namespace pq
