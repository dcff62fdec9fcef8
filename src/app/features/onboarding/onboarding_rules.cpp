/*
 * Decides what the set-up wizard shows and accepts, as free functions that work from their
 * arguments; the one piece of changing state is a ScrollGate, which the caller owns. modeFor picks
 * the mode, stepsFor turns it into an ordered list of pages, and canGoNext depends on that same
 * order through its step indices. The column functions work on a single list that mixes fixed
 * columns with categories and tells them apart by exact name. The review and preview functions
 * turn chosen values into display text and sample tables.
 */
#include "features/onboarding/onboarding_rules.h"

#include "core/date_parsing_service.h"
#include "core/number_text.h"
#include "core/receipt_row_mapper.h"
#include "services/google/drive_file_properties.h"

#include <cmath>

namespace pq::onboarding {

// hasExistingConfig has no effect unless resuming is true, so a new project runs the full wizard
// whatever that flag says.
WizardMode modeFor(bool resuming, bool hasExistingConfig)
{
    if (!resuming)
        return WizardMode::newProject;
    return hasExistingConfig ? WizardMode::resumeWithConfig : WizardMode::resumeWithoutConfig;
}

// The order here is a contract with canGoNext, which expects the folder page at index 0 of a new
// project and the business details at index 1, or at index 0 when resuming without a
// configuration. Moving a page means changing the indices there too.
QList<StepKind> stepsFor(WizardMode mode)
{
    switch (mode) {
    case WizardMode::newProject:
        return {StepKind::folder, StepKind::businessDetails, StepKind::categories, StepKind::businessPercentages,
                StepKind::tax, StepKind::email, StepKind::review};
    case WizardMode::resumeWithoutConfig:
        return {StepKind::businessDetails, StepKind::tax, StepKind::review};
    case WizardMode::resumeWithConfig:
        return {StepKind::review};
    }
    return {};
}

QString stepTitle(StepKind kind)
{
    switch (kind) {
    case StepKind::folder: return QStringLiteral("Choose your Drive folder");
    case StepKind::businessDetails: return QStringLiteral("Currency & date format");
    case StepKind::categories: return QStringLiteral("Categories");
    case StepKind::businessPercentages: return QStringLiteral("Business %");
    case StepKind::tax: return QStringLiteral("Tax");
    case StepKind::email: return QStringLiteral("Import Receipts by Email");
    case StepKind::review: return QStringLiteral("Review");
    }
    return {};
}

QString stepKey(StepKind kind)
{
    switch (kind) {
    case StepKind::folder: return QStringLiteral("folder");
    case StepKind::businessDetails: return QStringLiteral("businessDetails");
    case StepKind::categories: return QStringLiteral("categories");
    case StepKind::businessPercentages: return QStringLiteral("businessPercentages");
    case StepKind::tax: return QStringLiteral("tax");
    case StepKind::email: return QStringLiteral("email");
    case StepKind::review: return QStringLiteral("review");
    }
    return {};
}

// Checks run from the page-specific ones to the general ones, and the first that fails blocks
// Next. The folder and name rules apply on their own pages, while the field-error and scroll rules
// apply on whichever page is current.
bool canGoNext(const NextRuleInput &input)
{
    if (!input.resuming && input.stepIndex == 0 && !input.folderSelected)
        return false;
    // Derives where stepsFor puts the business details: 1 for a new project, 0 when resuming
    // without a configuration. Resuming with one has no such page, and -1 matches no step index,
    // so the name check is skipped.
    const int businessDetailsIndex = !input.resuming ? 1 : (!input.hasExistingConfig ? 0 : -1);
    // The name is trimmed before both tests, so spaces alone count as empty and surrounding spaces
    // do not count towards the stored length. A positive excess for the businessName property
    // blocks Next.
    if (input.stepIndex == businessDetailsIndex
        && (input.businessName.trimmed().isEmpty()
            || storedTextCharactersOver(DriveKeys::businessName, input.businessName.trimmed()) > 0))
        return false;
    if (input.pageHasFieldError)
        return false;
    return input.scrolledToEnd;
}

// ---- columns and categories

const QStringList &fixedColumns()
{
    static const QStringList fixed{QStringLiteral("Merchant"), QStringLiteral("Items"), QStringLiteral("Income"),
                                   QStringLiteral("Quantity"), QStringLiteral("Notes")};
    return fixed;
}

// The match is exact and case-sensitive: "Income" is fixed, but "income" would count as a
// category. addCategory compares ignoring case, which keeps such a variant out while the fixed
// entry is in the list.
bool isFixedColumn(const QString &entry)
{
    return fixedColumns().contains(entry);
}

// The ten categories sit together between "Items" and "Income", so the first one addCategory adds
// goes in at index 12, after "Other" and before "Income".
QStringList defaultColumnList()
{
    return {QStringLiteral("Merchant"),        QStringLiteral("Items"),     QStringLiteral("Phone / Internet"),
            QStringLiteral("Fuel"),            QStringLiteral("Insurance"), QStringLiteral("Equipment"),
            QStringLiteral("Electricity"),     QStringLiteral("Rates"),     QStringLiteral("Accounting Fees"),
            QStringLiteral("Tools"),           QStringLiteral("PPE"),       QStringLiteral("Other"),
            QStringLiteral("Income"),          QStringLiteral("Quantity"),  QStringLiteral("Notes")};
}

QStringList categoriesOf(const QStringList &columns)
{
    QStringList categories;
    for (const QString &entry : columns) {
        if (!isFixedColumn(entry))
            categories << entry;
    }
    return categories;
}

// Works on a copy and returns it, so the caller's list is untouched whether the text is accepted
// or refused. Each test here that refuses a non-blank name has a matching message in
// categoryRefusal; the two must change together, or a refusal would reach the user without a
// reason.
std::optional<QStringList> addCategory(const QStringList &columns, const QString &text, const QString &taxName)
{
    const QString name = text.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    const QString lower = name.toLower();
    for (const QString &entry : columns) {
        if (entry.toLower() == lower)
            return std::nullopt;
    }
    // A category becomes a ledger column: it must not share its heading with another one.
    if (ReceiptRowMapper::isReservedCategoryName(name))
        return std::nullopt;
    // Both sides are trimmed and lower-cased, so " gst " as a category clashes with a tax named
    // "GST".
    if (!taxName.trimmed().isEmpty() && taxName.trimmed().toLower() == lower)
        return std::nullopt;
    QStringList next = columns;
    // Starting from -1 makes the insertion index 0 when the list holds no category. Otherwise the
    // loop ends on the last category, even if fixed columns have been moved between the
    // categories: for Fuel, Merchant, Rates, Notes it gives 2, and the new name goes in at 3.
    int lastCategory = -1;
    for (int i = 0; i < next.size(); ++i) {
        if (!isFixedColumn(next.at(i)))
            lastCategory = i;
    }
    next.insert(lastCategory + 1, name);
    return next;
}

// Tests in the same order as addCategory, so the message names the first rule that refused the
// text. An empty result also covers blank text, which addCategory turns down, so it does not by
// itself mean that the text was added.
QString categoryRefusal(const QStringList &columns, const QString &text, const QString &taxName)
{
    const QString name = text.trimmed();
    if (name.isEmpty())
        return {};
    const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
    for (const QString &entry : columns) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return quoted + QStringLiteral(" is already in the list.");
    }
    if (ReceiptRowMapper::isReservedCategoryName(name))
        return quoted + QStringLiteral(" is the name of one of the cashbook's own columns — choose another name.");
    if (!taxName.trimmed().isEmpty() && taxName.trimmed().compare(name, Qt::CaseInsensitive) == 0)
        return quoted + QStringLiteral(" is the name of your tax column — choose another name.");
    return {};
}

// The list is taken by value, so the caller must use the returned one. The first exact match is
// removed, and an unknown label leaves the list as it was.
QStringList removeEntry(QStringList columns, const QString &label)
{
    columns.removeOne(label);
    return columns;
}

QStringList moveEntry(QStringList columns, int from, int to)
{
    // QList::move needs both indices to be valid, so they are checked first. Moving 1 to 3 in A,
    // B, C, D gives A, C, D, B.
    if (from == to || from < 0 || to < 0 || from >= columns.size() || to >= columns.size())
        return columns;
    columns.move(from, to);
    return columns;
}

// ---- business details

QList<Currency> currencySuggestions(const QString &query)
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return currencies();
    QList<Currency> hits;
    for (const Currency &currency : currencies()) {
        // A hit in one of the three texts is enough, and the hits keep the order of the currency
        // table.
        if (currency.name.toLower().contains(needle) || currency.code.toLower().contains(needle)
            || currency.symbol.toLower().contains(needle))
            hits << currency;
    }
    return hits;
}

QString monthName(int month)
{
    static const QStringList names{
        QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),     QStringLiteral("April"),
        QStringLiteral("May"),     QStringLiteral("June"),     QStringLiteral("July"),      QStringLiteral("August"),
        QStringLiteral("September"), QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    // value() returns an empty string for an index outside the list, so month 0 or 13 gives no
    // name, where at() would break its precondition.
    return names.value(month - 1);
}

// Runs the example text through DateParsingService instead of holding a fixed answer, so the
// wizard explains a date the way that parser reads it. The other region fields get constant
// values, leaving the preference as the one thing that varies between calls. A text that does not
// parse gives an empty string.
QString exampleMeaning(DateFormatPreference preference)
{
    RegionConfig region;
    region.businessName.clear();
    region.dateFormatPreference = preference;
    region.financialYearStartMonth = 1;
    region.currencySymbol = QStringLiteral("$");
    region.taxInclusive = true;
    region.defaultTaxRatePercent = 0;
    const std::optional<QDateTime> date = DateParsingService().parse(exampleDateText(preference), region);
    if (!date)
        return {};
    const QDate day = date->date();
    return QStringLiteral("%1 %2, %3").arg(monthName(day.month()), QString::number(day.day()), QString::number(day.year()));
}

// 01/10/2005 is a valid date in both orders, October 1 read day first and January 10 read month
// first, so the same text shows the difference between the two choices.
QString exampleDateText(DateFormatPreference preference)
{
    return preference == DateFormatPreference::yearMonthDay ? QStringLiteral("2005/10/01")
                                                             : QStringLiteral("01/10/2005");
}

QString dateFormatTitle(DateFormatPreference preference)
{
    switch (preference) {
    case DateFormatPreference::dayMonthYear: return QStringLiteral("Day / Month / Year");
    case DateFormatPreference::monthDayYear: return QStringLiteral("Month / Day / Year");
    case DateFormatPreference::yearMonthDay: return QStringLiteral("Year / Month / Day");
    }
    return {};
}

// ---- business percentages and tax

QString percentText(double value)
{
    // Whole values lose their decimals, and the rest go through formatMoney. The size limit keeps
    // the conversion to qint64 in range and also turns away infinity, which equals its own floor.
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return formatMoney(value);
}

QString rangeMessage()
{
    return QStringLiteral("Enter a number from 0 to 100");
}

// Three outcomes come back in two fields: a value with no error, an error with no value, or
// neither for blank text. A caller therefore has to look at the error to tell a refused entry from
// one left out.
PercentField readPercentField(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const std::optional<double> value = parseDecimalStrict(trimmed);
    if (!value)
        return {std::nullopt, rangeMessage()};
    // Both ends are accepted: 0 and 100 pass, while -1 and 100.5 are refused with the same message
    // as text that is not a number.
    if (*value < 0 || *value > 100)
        return {std::nullopt, rangeMessage()};
    return {value, {}};
}

const QStringList &taxOptions()
{
    static const QStringList options{QStringLiteral("None"),      QStringLiteral("GST"), QStringLiteral("VAT"),
                                     QStringLiteral("Sales Tax"), QStringLiteral("HST"),
                                     QStringLiteral("Consumption Tax"), QStringLiteral("Custom...")};
    return options;
}

QString taxOptionFor(const QString &taxName)
{
    if (taxName.isEmpty())
        return QStringLiteral("None");
    const QStringList &options = taxOptions();
    // Indices 1 to 5 run from "GST" to "Consumption Tax", leaving out "None" at 0 and "Custom..."
    // at 6. Adding or reordering options means changing these bounds. The search is
    // case-sensitive, so "gst" is shown as a custom name.
    if (options.indexOf(taxName) >= 1 && options.indexOf(taxName) <= 5)
        return taxName;
    return QStringLiteral("Custom...");
}

// "None" maps to an empty name, which taxOptionFor turns back into "None", so the choice survives
// a round trip through the stored name.
QString taxNameAfterChoosing(const QString &option, const QString &currentName)
{
    if (option == QLatin1String("None"))
        return {};
    if (option == QLatin1String("Custom..."))
        return currentName;
    return option;
}

QString rateText(double rate)
{
    return rate == 0 ? QString() : decimalFieldText(rate);
}

// ---- review

QString countText(int count)
{
    // Just 1 takes the singular, so an empty list reads "0 categories".
    return QString::number(count) + (count == 1 ? QStringLiteral(" category") : QStringLiteral(" categories"));
}

// The lines come in a fixed order, each pairing an icon name with its text. The percentage line
// counts the entries of the map, so a category set to 0 is counted too. A tax named GST at 15 with
// inclusive prices reads "GST • 15% • inclusive".
QList<SummaryLine> reviewLines(const ReviewInput &input)
{
    QList<SummaryLine> lines;
    lines << SummaryLine{QStringLiteral("business"), input.businessName};
    lines << SummaryLine{QStringLiteral("folder"), input.folderName};
    lines << SummaryLine{QStringLiteral("payments"), bySymbol(input.currencySymbol).label()};
    lines << SummaryLine{QStringLiteral("calendar_today"), dateFormatTitle(input.dateFormat)};
    lines << SummaryLine{QStringLiteral("label"), countText(int(input.categories.size()))};
    lines << SummaryLine{QStringLiteral("percent"),
                         input.percentages.isEmpty()
                             ? QStringLiteral("No business % set yet")
                             : countText(int(input.percentages.size())) + QStringLiteral(" with a business % set")};
    lines << SummaryLine{QStringLiteral("receipt"),
                         input.taxName.isEmpty()
                             ? QStringLiteral("No tax tracking")
                             : input.taxName + QStringLiteral(" • ") + percentText(input.taxRate) + QStringLiteral("% • ")
                                   + (input.taxInclusive ? QStringLiteral("inclusive") : QStringLiteral("exclusive"))};
    return lines;
}

// ---- scroll gate

bool ScrollGate::update(double offset, double maxOffset)
{
    // The half-unit margin absorbs fractional scroll positions: with a largest offset of 400,
    // 399.6 already counts as the end. A page that fits without scrolling has offset and maximum
    // 0, so its first update reports the end.
    moreAbove = offset > 0.5;
    moreBelow = offset < maxOffset - 0.5;
    // Both flags are refreshed before this return, so they keep following the scroll position
    // after the end was reported. Nothing here clears reported; the gate's owner must start a new
    // one for a page that has to be read again.
    if (reported || moreBelow)
        return false;
    reported = true;
    return true;
}

// ---- previews

QList<LedgerColumn> buildLedgerColumns(const QStringList &categories)
{
    QList<LedgerColumn> columns{{QStringLiteral("Merchant"), true}, {QStringLiteral("Items"), true}};
    for (const QString &category : categories)
        columns << LedgerColumn{category, false};
    columns << LedgerColumn{QStringLiteral("Income"), true} << LedgerColumn{QStringLiteral("Quantity"), true}
            << LedgerColumn{QStringLiteral("Notes"), true};
    return columns;
}

// Gives one row per category, with an amount in that category's column alone, then a final income
// row. Cells without a value are left out of the map, and ledgerCell shows a dash for them.
QList<LedgerRow> buildLedgerSampleRows(const QStringList &categories)
{
    QList<LedgerRow> rows;
    for (int i = 0; i < categories.size(); ++i) {
        LedgerRow row;
        row.insert(QStringLiteral("Merchant"), QStringLiteral("Example Merchant for ") + categories.at(i));
        row.insert(QStringLiteral("Items"), QStringLiteral("Example Item"));
        // Amounts rise by 45 a row so that they differ: 60, 105, 150 for the first three
        // categories.
        row.insert(categories.at(i), formatMoney(60.0 + 45.0 * i));
        rows << row;
    }
    LedgerRow last;
    last.insert(QStringLiteral("Merchant"), QStringLiteral("Example Merchant"));
    last.insert(QStringLiteral("Items"), QStringLiteral("Example Item"));
    last.insert(QStringLiteral("Income"), QStringLiteral("640.00"));
    last.insert(QStringLiteral("Quantity"), QStringLiteral("8 boxes"));
    rows << last;
    return rows;
}

// Keeps the order the user arranged, unlike buildLedgerColumns, which puts the categories between
// fixed columns at both ends.
QList<LedgerColumn> columnsInOrder(const QStringList &columns)
{
    QList<LedgerColumn> out;
    for (const QString &entry : columns)
        out << LedgerColumn{entry, isFixedColumn(entry)};
    return out;
}

QList<LedgerRow> categoryPageSampleRows(const QStringList &categories)
{
    struct Sample
    {
        const char16_t *merchant;
        const char16_t *items;
        const char16_t *price;
    };
    static const Sample samples[] = {
        {u"General Store", u"Supplies", u"86.40"},
        {u"City Hardware", u"Materials", u"214.00"},
        {u"Rural Traders", u"Parts", u"52.90"},
    };
    QList<LedgerRow> rows;
    for (int i = 0; i < 3; ++i) {
        LedgerRow row;
        row.insert(QStringLiteral("Merchant"), QString::fromUtf16(samples[i].merchant));
        row.insert(QStringLiteral("Items"), QString::fromUtf16(samples[i].items));
        // The remainder spreads three prices over however many categories there are: with two, the
        // rows use the first, the second, then the first again. The check for an empty list also
        // prevents a remainder by zero.
        if (!categories.isEmpty())
            row.insert(categories.at(i % categories.size()), QString::fromUtf16(samples[i].price));
        rows << row;
    }
    return rows;
}

QString ledgerCell(const LedgerRow &row, const QString &column)
{
    const auto it = row.constFind(column);
    // A key that is present with an empty value is shown as empty; the dash stands for a missing
    // key.
    return it == row.cend() ? QStringLiteral("—") : *it;
}

QStringList monthTabLabels(int startMonth)
{
    static const QStringList shortNames{
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    QStringList labels;
    // Counts on from the start month and wraps at the year's end: for 7, i = 0 gives index 6,
    // "Jul", and i = 6 gives index 0, "Jan". Adding 12 before the second remainder keeps the index
    // from going negative, so a start month of 0 yields "Dec" first.
    for (int i = 0; i < 12; ++i)
        labels << shortNames.at(((startMonth - 1 + i) % 12 + 12) % 12);
    return labels;
}

// Fills parallel lists for the chosen tab, then builds both tables from them by row index, so
// labels, incomes, quantities and expenseBase must have equal lengths in each branch. A tab other
// than "Summary" is used as a month label without being checked.
CashbookBlocks exampleCashbook(int startMonth, const QStringList &categories, const QString &tab)
{
    const bool summary = tab == QLatin1String("Summary");
    QStringList labels;
    QList<double> incomes;
    QStringList quantities;
    QList<double> expenseBase;
    double perCategory = 0;
    if (summary) {
        labels = monthTabLabels(startMonth).mid(0, 3);
        incomes = {1200.00, 980.50, 1450.75};
        quantities = {QStringLiteral("18 boxes"), QStringLiteral("12 hours"), QStringLiteral("250 each")};
        expenseBase = {95.0, 60.0, 140.0};
        perCategory = 12.5;
    } else {
        for (int day : {3, 9, 15, 22})
            labels << QString::number(day) + QLatin1Char(' ') + tab;
        incomes = {340.00, 610.50, 275.25, 495.00};
        quantities = {QStringLiteral("5 boxes"), QStringLiteral("12 hours"), QStringLiteral("10 each"),
                      QStringLiteral("18 boxes")};
        expenseBase = {45.0, 120.0, 68.0, 30.0};
        perCategory = 9;
    }
    const QString first = summary ? QStringLiteral("Month") : QStringLiteral("Date");
    const QString dash = QStringLiteral("–");

    CashbookBlocks blocks;
    blocks.income.headings = {first, QStringLiteral("Income"), QStringLiteral("Quantity")};
    double totalIncome = 0;
    for (int r = 0; r < labels.size(); ++r) {
        blocks.income.rows << QStringList{labels.at(r), formatMoney(incomes.at(r)),
                                          quantities.at(r).isEmpty() ? dash : quantities.at(r)};
        totalIncome += incomes.at(r);
    }
    blocks.income.totals = {QStringLiteral("Total"), formatMoney(totalIncome), dash};

    double totalExpenses = 0;
    if (!categories.isEmpty()) {
        MiniTable expenses;
        expenses.headings << first << categories << QStringLiteral("Quantity");
        QList<double> totals(categories.size(), 0.0);
        for (int r = 0; r < labels.size(); ++r) {
            QStringList row{labels.at(r)};
            for (int k = 0; k < categories.size(); ++k) {
                // Each later category costs a little more, so the columns differ: on a month tab
                // the first row gives 45.00, 54.00 and 63.00 for three categories.
                const double amount = expenseBase.at(r) + perCategory * k;
                totals[k] += amount;
                row << formatMoney(amount);
            }
            row << dash;
            expenses.rows << row;
        }
        expenses.totals << QStringLiteral("Total");
        for (double total : totals) {
            expenses.totals << formatMoney(total);
            totalExpenses += total;
        }
        expenses.totals << dash;
        blocks.expenses = expenses;
    }
    // Without categories the expenses stay 0 and net equals income, 3631.25 on the summary. Six
    // categories on a month tab add up to 2118.00 against an income of 1720.75, so net is -397.25
    // and the flag is set.
    const double net = totalIncome - totalExpenses;
    blocks.netProfit = formatMoney(net);
    blocks.netNegative = net < 0;
    return blocks;
}

} // namespace pq::onboarding
