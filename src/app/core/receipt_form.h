#pragma once
// The rules of the receipt entry form over a plain picture of what the user typed: item
// tokens, price rows, deductions, the automatic tax, field validation, the ordered list of
// missing fields, the save summary and the ledger entries a save writes. The form's
// controller builds a ReceiptFormFacts from its state and asks these functions; nothing here
// keeps state or does I/O.
//
// Numbers typed in the form are read with parseDecimalStrict (no exponent, inf or nan);
// amounts computed from them are checked finite and written with formatMoney (never -0.00).
#include "core/receipt_entry.h"
#include "core/region_config.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pq {

// The marker of a price entry whose value is typed rather than an OCR candidate.
inline const QString customPriceMarker = QStringLiteral("__custom_price__");

// ---- Items ----

// Split at ",", trimmed, blanks dropped, exact repeats dropped (the first one stays).
QStringList itemTokens(const QString &text);
// "Bread, Milk, " (a trailing ", "), or "" when there are none.
QString joinItemTokens(const QStringList &tokens);
// Adds the label unless it is already a token, or removes its first occurrence.
QString toggleItemToken(const QString &text, const QString &label, bool selected);

// ---- Numbers ----

// The trimmed text as a finite decimal, or nothing.
std::optional<double> parseFormNumber(const QString &text);
// formatMoney of a number read back: the two-decimal value the form shows.
double roundToCents(double value);

// One price of a split or expense line: an OCR candidate's text, or the custom marker with a
// typed text, or nothing chosen yet.
struct PriceEntryFacts
{
    std::optional<QString> selected;
    QString custom;
    bool operator==(const PriceEntryFacts &) const = default;
};
// The custom text when the marker is chosen, the chosen candidate otherwise; nothing when
// nothing is chosen or the text is no number.
std::optional<double> priceEntryValue(const PriceEntryFacts &price);

// A category split of an expense, or one expense line of an income receipt.
struct PriceLineFacts
{
    std::optional<QString> category;
    QList<PriceEntryFacts> prices;
    bool operator==(const PriceLineFacts &) const = default;
};
// The sum of the prices that have a value; 0 when none has.
double priceLineTotal(const PriceLineFacts &line);
double priceLinesTotal(const QList<PriceLineFacts> &lines);
// Incomplete: no category, or a total that is not above 0.
bool isPriceLineIncomplete(const PriceLineFacts &line);

// Deduction amounts as typed: one line each with an empty label, 0 for no number.
QList<DeductionLine> deductionLines(const QStringList &amountTexts);

// ---- Tax ----

// The tax in an amount at the region's default rate: inclusive amount − amount ÷ (r ÷ 100 + 1),
// else amount × r ÷ 100. Nothing when the result is not finite.
std::optional<double> taxForAmount(const RegionConfig &region, double amount);
// The two-decimal tax text the form writes; "" for no base or a result that is not finite.
QString taxText(const RegionConfig &region, std::optional<double> amount);
// The tax a multi-category save computes: 0 without a tax name, else the tax rounded to cents.
double autoTaxAmount(const RegionConfig &region, double amount);
// Whether stored rows' tax (summed, as one form field holds it) was typed: it differs, to the
// cent, from the default for their stored figures (each row's splits' sum, else its amount net
// of deductions). Always typed where the region names no tax.
bool storedTaxTyped(const std::optional<RegionConfig> &region, const QList<ReceiptEntry> &rows);

// 10 → "10", 12.5 → "12.50".
QString formatPercent(double value);
// The region's currency symbol; "$" without a region configuration.
QString currencySymbolOf(const std::optional<RegionConfig> &region);
// The example under the date field, in the region's date order.
QString dateFieldHint(const std::optional<RegionConfig> &region);

// ---- The form as the rules see it ----

struct QuantityRowFacts
{
    QString quantity;
    QString unit;
    bool customUnit = false;

    bool operator==(const QuantityRowFacts &) const = default;
    bool isFilled() const { return !quantity.trimmed().isEmpty() && !unit.trimmed().isEmpty(); }
};
// "2 Kilograms, 3 Hours" of the filled rows.
QString quantityLine(const QList<QuantityRowFacts> &rows);
bool anyQuantityRowFilled(const QList<QuantityRowFacts> &rows);

struct ReceiptFormFacts
{
    std::optional<RegionConfig> region;
    ReceiptType type = ReceiptType::expense;
    QString merchant;
    QString date;
    QString amount;
    QString items;
    QString notes;
    QString tax;
    bool taxManuallyEdited = false;
    std::optional<QString> category;
    bool trackQuantity = false;
    QList<QuantityRowFacts> quantityRows;
    std::optional<QString> sourceFileId;

    // Expense
    QStringList deductionAmounts;
    bool multiCategory = false;
    QList<PriceLineFacts> categorySplits;

    // Income
    bool includesExpenses = false;
    bool expenseMultiCategory = false;
    QList<PriceLineFacts> expenseLines;
    QString expenseItems;
    bool expenseTrackQuantity = false;
    QList<QuantityRowFacts> expenseQuantityRows;
    QString expenseTax;

    bool operator==(const ReceiptFormFacts &) const = default;

    bool isPlainExpense() const { return type == ReceiptType::expense && !multiCategory; }
    bool isMultiCategoryExpense() const { return type == ReceiptType::expense && multiCategory; }
    // All lines with expense multi-category on, else only the first one.
    QList<PriceLineFacts> effectiveExpenseLines() const;
    // An income receipt with the expenses switch on and at least one effective line.
    bool incomeHasExpenses() const;
    QList<DeductionLine> currentDeductions() const;
};

// ---- Validation ----

enum class FormSection {
    merchant,
    date,
    items,
    splits,
    amount,
    deductions,
    quantity,
    category,
    expenseItems,
    expenseCategories,
    expenseQuantity,
    tax,
    expenseTax,
};

struct MissingField
{
    FormSection section;
    QString label;
    bool operator==(const MissingField &) const = default;
};

// The missing fields in the order the form reports them.
QList<MissingField> collectMissingFields(const ReceiptFormFacts &form);

// The messages of one row's own fields, or none when they pass: a price row ("Required" while
// nothing is chosen or the custom price is blank, "Invalid amount", "Must be more than zero"),
// a line's category ("Required" while none is chosen) and a custom unit ("Required" while
// blank).
std::optional<QString> priceEntryError(const PriceEntryFacts &price);
// An amount field's own message: "Required" (unless a blank passes) or "Invalid amount".
std::optional<QString> amountTextError(const QString &text, bool blankPasses);
std::optional<QString> lineCategoryError(const PriceLineFacts &line);
std::optional<QString> customUnitError(const QuantityRowFacts &row);

// A message a field's validator shows under it.
struct FieldError
{
    FormSection section;
    QString message;
    bool operator==(const FieldError &) const = default;
};
// Every validator of the fields the form shows; empty when all pass.
QList<FieldError> validateFormFields(const ReceiptFormFacts &form);

// The dialog after a failed validation.
inline const QString missingFieldsDialogTitle = QStringLiteral("Missing or invalid fields");
inline const QString missingFieldsDialogMessage =
    QStringLiteral("Please fix the fields highlighted in red before saving.");
// "Missing: Merchant, Date." or "" for no missing field.
QString missingFieldsLine(const QList<MissingField> &fields);

// The inline message of a structurally incomplete form that passed its validators, or nothing.
std::optional<QString> structuralProblem(const ReceiptFormFacts &form);

// ---- Save ----

// What the save's progress dialog and the live summary show.
struct SaveSummary
{
    QString merchant;
    QString dateText;
    double price = 0.0;
    QList<DeductionLine> deductions;
    double netAmount = 0.0;
    QStringList items;
    QString currencySymbol;
    std::optional<QString> categoryText;
    bool showTotal = true;
    bool operator==(const SaveSummary &) const = default;
};
SaveSummary saveSummaryOf(const ReceiptFormFacts &form);
// The "Saved" confirmation's summary of a written entry.
SaveSummary saveSummaryOfEntry(const ReceiptEntry &entry, const RegionConfig &region);

// A label and a value of the summary rows.
struct SummaryRow
{
    QString label;
    QString value;
    bool operator==(const SummaryRow &) const = default;
};
QList<SummaryRow> receiptSummaryRows(const SaveSummary &summary);

// The ids and time a save stamps on what it builds.
struct EntryStamp
{
    QString rowId;
    QString linkedRowId; // for the linked expense of an income receipt
    QString groupId;     // shared by an income and its linked expense
    QDateTime createdAt;
};

struct BuiltEntries
{
    ReceiptEntry entry;
    QList<ReceiptEntry> linked;
};
// The entry (and the one linked expense of an income receipt with expenses) of a parsed date.
BuiltEntries buildReceiptEntries(const ReceiptFormFacts &form, const QDateTime &date, const EntryStamp &stamp);

} // namespace pq
