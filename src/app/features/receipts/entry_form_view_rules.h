#pragma once
// What the entry form's sections show, derived from the form's facts: which sections are
// visible, the chip rows under the fields, the bold price lines, the total line and the
// merchant suggestions. The QML only lays these out.
#include "core/receipt_form.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pq {

// The sections between the merchant and the notes that depend on the receipt's shape.
struct EntryFormVisibility
{
    bool multiCategorySwitch = false; // the "Single Category" / "Multi Category" switch
    bool splitRows = false;
    bool amount = false;
    bool deductions = false;
    bool tax = false;
    bool taxPriceLines = false;
    bool quantitySwitch = false; // expense: "Plain expense" / "Track quantity"
    bool quantityRows = false;
    bool incomeExpenses = false; // the "Does this income receipt include any expenses?" question
    bool expenseDetails = false; // items, categories and tax of those expenses
    bool expenseQuantity = false;
    bool expenseTax = false;
    bool totalLine = false;
    bool categoryChips = false;
    bool operator==(const EntryFormVisibility &) const = default;
};
EntryFormVisibility entryFormVisibility(const ReceiptFormFacts &form);

struct FormChip
{
    QString label;
    QString value;
    bool selected = false;
    bool operator==(const FormChip &) const = default;
};

// One chip per price candidate (repeats stay), selected when the target's trimmed text is the
// candidate with two decimals.
QList<FormChip> priceChips(const QList<double> &candidates, const QString &currencySymbol, const QString &targetText);
// One chip per date candidate, unchanged; selected when the trimmed date text equals it.
QList<FormChip> dateChips(const QStringList &candidates, const QString &dateText);
// The symbol and "0.00"; selected for "0.00" or "0".
FormChip zeroAmountChip(const QString &currencySymbol, const QString &targetText);
// Tokens the merchant has no record of, then the known items, then the extras that are
// neither (all comparisons exact).
QStringList itemChipCandidates(const QStringList &knownItems, const QStringList &tokens, const QStringList &extras);
QList<FormChip> itemChips(const QStringList &knownItems, const QString &itemsText, const QStringList &extras);

// The bold lines under the tax field of an expense: before and after tax, after deductions
// (only with deductions) and the tax itself.
QStringList taxPriceLines(const ReceiptFormFacts &form);
// The same three lines for the expenses of an income receipt (no deductions line).
QStringList expenseTaxPriceLines(const ReceiptFormFacts &form);
// "Total price: " with the amount after the deductions.
QString totalPriceLine(const ReceiptFormFacts &form);
// "Split total: " with the sum of the lines.
QString splitTotalLine(const QList<PriceLineFacts> &lines, const QString &currencySymbol);

// Known merchants whose lower-cased name contains the lower-cased text, in list order; none
// for an empty text.
QStringList merchantSuggestions(const QStringList &merchants, const QString &text);

// The tax field's label and help texts ("" without a tax name).
QString taxFieldLabel(const std::optional<RegionConfig> &region);
QString taxFieldHelp(const std::optional<RegionConfig> &region);
QString expenseTaxFieldLabel(const std::optional<RegionConfig> &region);
QString expenseTaxFieldHelp(const std::optional<RegionConfig> &region);

// The choices of a unit drop-down and what it shows for a row.
inline const QString customUnitChoice = QStringLiteral("Custom...");
QStringList unitChoices(const QStringList &units);
// "Custom..." while chosen by hand or the text is not a known unit; "" for a blank text.
QString shownUnitChoice(const QStringList &units, const QString &unitText, bool customUnit);

// The section names the QML keys its cards by.
QString formSectionName(FormSection section);

} // namespace pq
