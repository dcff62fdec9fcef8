#pragma once
// The set-up wizard's pure rules: which steps each mode runs and when Next is allowed, the
// currency search, date-format examples, the column list's editing, percent and tax fields,
// the review's summary lines, the scroll gate and the two previews. No I/O, no Qt objects.
#include "core/currency.h"
#include "core/region_config.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pq::onboarding {

enum class StepKind { folder, businessDetails, categories, businessPercentages, tax, email, review };

enum class WizardMode { newProject, resumeWithoutConfig, resumeWithConfig };

WizardMode modeFor(bool resuming, bool hasExistingConfig);
QList<StepKind> stepsFor(WizardMode mode);
QString stepTitle(StepKind kind);
// "folder", "businessDetails", … : the page QML shows for the kind.
QString stepKey(StepKind kind);

struct NextRuleInput
{
    bool resuming = false;
    bool hasExistingConfig = false;
    int stepIndex = 0;
    bool folderSelected = false;
    QString businessName;
    bool scrolledToEnd = false;
    // A field of the current page refuses its text (a percent or rate out of range).
    bool pageHasFieldError = false;
};
bool canGoNext(const NextRuleInput &input);

// ---- columns and categories

const QStringList &fixedColumns();
bool isFixedColumn(const QString &entry);
QStringList defaultColumnList();
// The non-fixed entries, in order.
QStringList categoriesOf(const QStringList &columns);

// The list with the trimmed text added after the last category (at the front when there is
// none); nothing when the text is blank, equals an entry ignoring case, or names another
// column of the ledger ("Date", the app's own columns, the tax column).
std::optional<QStringList> addCategory(const QStringList &columns, const QString &text, const QString &taxName);
// Why addCategory refuses the text, for the user; empty when it is taken or blank.
QString categoryRefusal(const QStringList &columns, const QString &text, const QString &taxName);
QStringList removeEntry(QStringList columns, const QString &label);
// to is the index the entry occupies after the move; out-of-range or equal indices change nothing.
QStringList moveEntry(QStringList columns, int from, int to);

// ---- business details

// Every currency of the table whose lower-cased name, code or symbol holds the trimmed,
// lower-cased query; the whole table for an empty query.
QList<Currency> currencySuggestions(const QString &query);
// The example date of a choice: "01/10/2005", or "2005/10/01" for a year-first choice (a
// day-first text would not show how year-first dates are written).
QString exampleDateText(DateFormatPreference preference);
// "October 1, 2005": how the example date reads under the preference.
QString exampleMeaning(DateFormatPreference preference);
QString dateFormatTitle(DateFormatPreference preference);
QString monthName(int month); // 1-12 → "January"…

// ---- business percentages and tax

// The review's form of a rate: 100 → "100", 12.5 → "12.50", 9.975 → "9.98".
QString percentText(double value);
struct PercentField
{
    std::optional<double> value; // nothing: the category is left out of the map
    QString error;               // a refusal shown under the field
};
// Blank: left out. Not a number, or outside 0-100: refused with a message.
PercentField readPercentField(const QString &text);
QString rangeMessage();

const QStringList &taxOptions(); // "None", "GST", …, "Custom..."
QString taxOptionFor(const QString &taxName);
// The name text after choosing an option; "Custom..." keeps the current text.
QString taxNameAfterChoosing(const QString &option, const QString &currentName);
// The rate field's first text: "" for 0, else the rate as stored (decimalFieldText).
QString rateText(double rate);

// ---- review

struct SummaryLine
{
    QString icon;
    QString text;
    bool operator==(const SummaryLine &) const = default;
};
struct ReviewInput
{
    QString folderName;
    QString businessName;
    QString currencySymbol;
    DateFormatPreference dateFormat = DateFormatPreference::dayMonthYear;
    QStringList categories;
    QMap<QString, double> percentages;
    QString taxName;
    bool taxInclusive = true;
    double taxRate = 0;
};
QList<SummaryLine> reviewLines(const ReviewInput &input);
QString countText(int count); // "1 category", "3 categories"

// ---- scroll gate

struct ScrollGate
{
    bool moreAbove = false;
    bool moreBelow = false;
    bool reported = false;
    // Takes the offset and the largest offset; true exactly once, when the end is first seen.
    bool update(double offset, double maxOffset);
};

// ---- previews

struct LedgerColumn
{
    QString name;
    bool fixed = false;
    bool operator==(const LedgerColumn &) const = default;
};
using LedgerRow = QMap<QString, QString>;

QList<LedgerColumn> buildLedgerColumns(const QStringList &categories);
QList<LedgerRow> buildLedgerSampleRows(const QStringList &categories);
// The category page: its own order, fixed flag by name.
QList<LedgerColumn> columnsInOrder(const QStringList &columns);
QList<LedgerRow> categoryPageSampleRows(const QStringList &categories);
// A cell as the preview shows it: "—" for a missing one.
QString ledgerCell(const LedgerRow &row, const QString &column);

QStringList monthTabLabels(int startMonth); // twelve labels from the start month

struct MiniTable
{
    QStringList headings;
    QList<QStringList> rows;
    QStringList totals;
};
struct CashbookBlocks
{
    MiniTable income;
    std::optional<MiniTable> expenses; // nothing without categories
    QString netProfit;
    bool netNegative = false;
};
// "Summary" or a month tab label of the start month's tab list.
CashbookBlocks exampleCashbook(int startMonth, const QStringList &categories, const QString &tab);

} // namespace pq::onboarding
