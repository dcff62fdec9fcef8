/*
 * Loads a financial year of receipts and turns it into the tables, tabs and options of the
 * cashbook screen, and exports that year as a spreadsheet. Region and workspace form the keys; new
 * keys start the reading of the year labels and, until they exist, the options. The labels settle
 * the effective year, whose data is then read, and refreshContent builds the visible tab from
 * data, options and keys. Loads run as coroutines that may outlive the screen or be overtaken, so
 * each checks a QPointer and a generation number before it writes its result.
 */
#include "features/cashbook/cashbook_view_controller.h"

#include "core/financial_year_service.h"
#include "platform/state/retry_by_rule.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/reference_lists/category_business_percent_service.h"
#include "services/reference_lists/category_service.h"
#include "services/reference_lists/reference_lists_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/app_theme.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>

namespace pq {

namespace {

// Shapes a table for QML. Each row is wrapped in its own QVariant and stays one nested list, so 3
// rows of 4 cells give 3 items. A tappableColumn of -1 means that no cell opens anything; passing
// tappable as false forces it even where the table names a column.
QVariantMap tableMap(const CashbookTable &table, bool tappable)
{
    QVariantList rows;
    for (const QStringList &row : table.rows)
        rows << QVariant(row);
    return {{QStringLiteral("headers"), table.headers},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("totals"), table.totals},
            {QStringLiteral("tappableColumn"), tappable && table.tappableColumn ? *table.tappableColumn : -1}};
}

// With the tax name "GST" the labels read "Total Sales", "GST Collected", "GST Paid" and "Net
// GST".
QString columnLabel(TaxSummaryColumn column, const QString &tax)
{
    switch (column) {
    case TaxSummaryColumn::totalSales: return QStringLiteral("Total Sales");
    case TaxSummaryColumn::collected: return tax + QStringLiteral(" Collected");
    case TaxSummaryColumn::paid: return tax + QStringLiteral(" Paid");
    case TaxSummaryColumn::net: return QStringLiteral("Net ") + tax;
    }
    return QString();
}

// The three reference-list reads of a year, run together.
struct ReferenceReads
{
    QStringList categories;
    QStringList columnOrder;
    QMap<QString, double> percentages;
};

// This wrapper and the three after it take the service and the id by value, so the coroutine frame
// owns both until the answer arrives, whatever the caller does with its copies.
QCoro::Task<QStringList> readCategories(std::shared_ptr<CategoryService> service, QString id)
{
    co_return co_await service->listCategories(std::move(id));
}
QCoro::Task<QStringList> readColumnOrder(std::shared_ptr<CategoryService> service, QString id)
{
    co_return co_await service->listCanonicalColumnOrder(std::move(id));
}
QCoro::Task<QMap<QString, double>> readPercentages(std::shared_ptr<CategoryBusinessPercentService> service,
                                                   QString id)
{
    co_return co_await service->listBusinessPercentages(std::move(id));
}

QCoro::Task<QStringList> readYearLabels(std::shared_ptr<ReceiptsRepository> repository, QString spreadsheetId)
{
    co_return co_await repository->listFinancialYearLabels(std::move(spreadsheetId));
}

// One attempt at a year: its receipts, then the three reference-list reads together; any
// failure fails the attempt.
QCoro::Task<CashbookYearData> readCashbookYear(std::shared_ptr<ReceiptsRepository> repository,
                                               std::shared_ptr<CategoryService> categories,
                                               std::shared_ptr<CategoryBusinessPercentService> percentages,
                                               AppWorkspace workspace, RegionConfig region, QString label)
{
    // Copies made to be moved into the call; label, region and the workspace's ids are needed
    // again after the await.
    QString yearLabel = label;
    QString referenceLists = workspace.referenceListsSpreadsheetId;
    RegionConfig regionCopy = region;
    QString cashbook = workspace.spreadsheetId;
    const QList<ReceiptEntry> entries = co_await repository->listAllReceipts(
        std::move(yearLabel), std::move(referenceLists), std::move(regionCopy), std::move(cashbook));
    // A QCoro::Task starts running when it is created, so making all three before the first
    // co_await lets the reads overlap. Awaiting each one on the line that creates it would run
    // them one after another.
    QCoro::Task<QStringList> listed = readCategories(categories, workspace.referenceListsSpreadsheetId);
    QCoro::Task<QStringList> order = readColumnOrder(categories, workspace.referenceListsSpreadsheetId);
    QCoro::Task<QMap<QString, double>> shares = readPercentages(percentages, workspace.referenceListsSpreadsheetId);
    const QStringList listedCategories = co_await listed;
    const QStringList columnOrder = co_await order;
    const QMap<QString, double> businessPercentages = co_await shares;
    co_return buildCashbookYearData(entries, listedCategories, columnOrder, businessPercentages, label, region);
}

} // namespace

CashbookViewController::CashbookViewController(const ScreenContext &context, OpenReceiptEditor openEditor,
                                               QObject *parent)
    : ScreenController(context, parent), _openEditor(std::move(openEditor))
{
    // Both listeners lead to the same handler, which reads the two providers afresh, so it does
    // not matter which of them changes first.
    listen(regionConfigProvider, [this](const AsyncValue<std::optional<RegionConfig>> &) { onSourcesChanged(); });
    listen(workspaceProvider, [this](const AsyncValue<std::optional<AppWorkspace>> &) { onSourcesChanged(); });
}

CashbookViewController *CashbookViewController::forExample(const ScreenContext &context, QObject *parent)
{
    // The editor function is left empty, so openMonthRow does nothing here. The flag set next also
    // removes the tappable columns and blocks sharing.
    auto *view = new CashbookViewController(context, {}, parent);
    view->_exampleOnly = true;
    return view;
}

CashbookViewController::~CashbookViewController() = default;

void CashbookViewController::onSourcesChanged()
{
    ProviderContainer *c = container();
    if (!c)
        return;
    const AsyncValue<std::optional<RegionConfig>> region = c->read(regionConfigProvider);
    const AsyncValue<std::optional<AppWorkspace>> workspace = c->read(workspaceProvider);
    const std::optional<RegionConfig> *config = region.valueOrNull();
    // The region must be present, but the workspace only has to be settled: a loaded value that is
    // an empty optional passes. The loads then give empty results instead of reading a
    // spreadsheet.
    if (!config || !*config || workspace.isLoading() || workspace.hasError() || !workspace.hasValue()) {
        // Without keys the page goes back to waiting. When the sources return, the comparison
        // below sees a difference and everything keyed by them is read again.
        _keys.reset();
        setPageState();
        return;
    }
    // The default year comes from today's date and the region, and is set once. A year chosen by
    // the user therefore survives a later change of region or workspace.
    if (!_selectedYear) {
        const QDateTime today = c->read(appEnvironmentProvider)->clock->now();
        _selectedYear = FinancialYearService().sheetLabelFor(today, **config);
    }
    const Keys keys{*workspace.valueOrNull(), **config};
    // Providers may report again with equal values; the reads restart only when the region or the
    // workspace really differs.
    if (_keys != keys) {
        _keys = keys;
        startLabelsAndOptions();
    }
    setPageState();
    refreshContent();
}

void CashbookViewController::startLabelsAndOptions()
{
    // Raising the generation makes label and option loads still under way discard their results,
    // because they compare the number they were given with this one.
    const int generation = ++_generation;
    _labels.reset();
    _labelsError.reset();
    _loadedYear.clear(); // new keys: the year is read again
    const Keys keys = *_keys;
    QPointer<CashbookViewController> self(this);
    runAction([self, generation, keys]() -> QCoro::Task<> { return self->loadLabels(generation, keys); },
              ActionOptions::quiet());
    // Options already in place are kept across new keys, along with the user's choices. If they
    // are missing, a new load is needed, since an earlier one now counts as outdated and will not
    // store anything.
    if (!_options)
        runAction([self, generation, keys]() -> QCoro::Task<> { return self->loadOptions(generation, keys); },
                  ActionOptions::quiet());
    // With the labels just reset, this empties the year list unless the load above has already
    // delivered new ones.
    updateYears();
}

QCoro::Task<> CashbookViewController::loadLabels(int generation, Keys keys)
{
    QPointer<CashbookViewController> self(this);
    std::optional<QStringList> labels;
    std::optional<ErrorInfo> failure;
    // Without a workspace there is nothing to ask, and an empty list lets updateYears offer the
    // selected year alone.
    if (!keys.workspace) {
        labels = QStringList();
    } else {
        try {
            ProviderContainer *c = container();
            std::shared_ptr<ReceiptsRepository> repository = c->read(receiptsRepositoryProvider);
            const QString id = keys.workspace->spreadsheetId;
            // A busy service is asked again as the providers' reads are.
            std::function<QCoro::Task<QStringList>()> attempt = [repository, id] { return readYearLabels(repository, id); };
            // Turns false once a newer load has started or the controller is gone. The QPointer is
            // tested first, so a destroyed controller is not touched.
            std::function<bool()> wanted = [self, generation] { return self && generation == self->_generation; };
            labels = co_await retryByRule<QStringList>(c->retryRule(), c->clock(), std::move(attempt), std::move(wanted));
        } catch (...) {
            failure = ErrorInfo::current();
        }
    }
    // The controller may have been destroyed or given new keys during the await. If generation 3
    // began while 2 was waiting, 2 stops here and leaves the newer state alone.
    if (!self || generation != self->_generation)
        co_return;
    // One of the two is set and the other empty. After a failure the labels stay empty, so
    // updateYears starts no year load and setPageState shows the error.
    self->_labels = labels;
    self->_labelsError = failure;
    self->updateYears();
    self->setPageState();
}

QCoro::Task<> CashbookViewController::loadOptions(int generation, Keys keys)
{
    QPointer<CashbookViewController> self(this);
    // These defaults are used when there is no workspace, when nothing was saved or when the read
    // fails.
    CashbookConversionSettings options;
    if (keys.workspace) {
        // Service and log are fetched before the await, because container() belongs to a
        // controller that may be gone when the answer or the exception arrives.
        std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
        DiagnosticLog *log = container()->read(appEnvironmentProvider)->log;
        try {
            QString cashbook = keys.workspace->spreadsheetId;
            QString referenceLists = keys.workspace->referenceListsSpreadsheetId;
            const std::optional<CashbookConversionSettings> saved =
                co_await drive->findCashbookConversionSettings(std::move(cashbook), std::move(referenceLists));
            if (saved)
                options = *saved;
        } catch (...) {
            // The screen stays usable with the defaults rather than waiting forever.
            logFailure(*log, QStringLiteral("Cashbook: reading the cashbook options failed — "), ErrorInfo::current());
        }
    }
    if (!self || generation != self->_generation || self->_options)
        co_return;
    // Set whatever the saved settings say, and carried from here into the export request.
    options.hyperlinkMerchant = true;
    self->setOptions(options);
    self->setPageState();
}

void CashbookViewController::updateYears()
{
    QStringList years;
    if (_labels) {
        // The repository's order: newest first by the start year, whatever the label form.
        years = *_labels;
        // A workspace without any year tab still shows the selected year, so the screen has
        // something to name and load.
        if (years.isEmpty() && _selectedYear)
            years << *_selectedYear;
    }
    // A selected year missing from the list falls back to the first entry: with years A and B,
    // selecting B gives B, while a selected C gives A. An empty list gives an empty string.
    // _selectedYear itself is not changed, so C takes effect again if a later list contains it.
    const QString effective = _selectedYear && years.contains(*_selectedYear) ? *_selectedYear : years.value(0);
    const bool changed = years != _years || effective != _effectiveYear;
    _years = years;
    _effectiveYear = effective;
    if (changed)
        emit yearsChanged();
    // _loadedYear is set when a load begins, not when it succeeds. Repeated calls therefore do not
    // start a second read, and a failed year is not retried from here; reloadYear does that.
    if (_labels && effective != _loadedYear)
        startYearData();
}

void CashbookViewController::reloadYear()
{
    // Skips the comparison with _loadedYear, so the same year is read again, as needed after an
    // edit or a failure.
    if (_labels)
        startYearData();
}

void CashbookViewController::reloadYears()
{
    // Restarts the reads only after the labels failed. The restart clears the error, and the page
    // state then moves on from labelsError.
    if (_keys && _labelsError)
        startLabelsAndOptions();
    setPageState();
}

void CashbookViewController::startYearData()
{
    // Labels can arrive after the keys were dropped, so the keys are tested before they are
    // dereferenced below.
    if (!_keys || _effectiveYear.isEmpty())
        return;
    // Outdates a year load still running. This counter is separate from _generation because
    // choosing another year must not discard the labels or the options.
    const int generation = ++_yearGeneration;
    _loadedYear = _effectiveYear;
    assign(_yearState, QStringLiteral("loading"), &CashbookViewController::yearStateChanged);
    const Keys keys = *_keys;
    const QString label = _effectiveYear;
    QPointer<CashbookViewController> self(this);
    runAction([self, generation, keys, label]() -> QCoro::Task<> { return self->loadYearData(generation, keys, label); },
              ActionOptions::quiet());
}

QCoro::Task<> CashbookViewController::loadYearData(int generation, Keys keys, QString label)
{
    QPointer<CashbookViewController> self(this);
    std::optional<CashbookYearData> year;
    ErrorInfo failure;
    try {
        // No workspace counts as a loaded year without entries, which shows empty content and
        // keeps canShare false.
        if (!keys.workspace) {
            year = CashbookYearData();
        } else if (!FinancialYearService().isFinancialYearTabTitle(label)) {
            // Only a financial-year label may name a range of the spreadsheet.
            throw StateError(UserWords(u"\"%1\" is not a financial-year tab.").arg(label));
        } else {
            ProviderContainer *c = container();
            std::shared_ptr<ReceiptsRepository> repository = c->read(receiptsRepositoryProvider);
            std::shared_ptr<CategoryService> categories = c->read(categoryServiceProvider);
            std::shared_ptr<CategoryBusinessPercentService> percentages =
                c->read(categoryBusinessPercentServiceProvider);
            const AppWorkspace workspace = *keys.workspace;
            const RegionConfig region = keys.region;
            // Everything is captured by value because retryByRule can call this more than once and
            // after a delay; each call hands fresh copies to readCashbookYear.
            std::function<QCoro::Task<CashbookYearData>()> attempt = [repository, categories, percentages, workspace,
                                                                      region, label] {
                return readCashbookYear(repository, categories, percentages, workspace, region, label);
            };
            // Another year chosen, or the screen closed: nobody waits for this one any more.
            std::function<bool()> wanted = [self, generation] { return self && generation == self->_yearGeneration; };
            year = co_await retryByRule<CashbookYearData>(c->retryRule(), c->clock(), std::move(attempt),
                                                          std::move(wanted));
        }
    } catch (...) {
        failure = ErrorInfo::current();
    }
    // Choosing year B while A is still loading raises the number, so A's late answer or failure
    // ends here and cannot replace B's.
    if (!self || generation != self->_yearGeneration)
        co_return;
    // A failure empties the year data, so refreshContent clears the tables. _shownYear changes
    // only on success and keeps naming the last year that loaded.
    self->_yearData = year;
    if (year)
        self->_shownYear = label;
    self->_yearError = year ? QString() : failureLine(QStringLiteral("Could not load %1: ").arg(label), failure);
    self->_yearErrorDetail = year ? ErrorDetail() : ErrorDetail::from(failure);
    self->_yearState = year ? QStringLiteral("loaded") : QStringLiteral("error");
    emit self->yearStateChanged();
    self->refreshContent();
}

void CashbookViewController::setPageState()
{
    QString state;
    QString error;
    // The order of the tests sets the priority: missing keys or options read as waiting even if
    // the labels have failed, and an error comes before labelsLoading because a failure also
    // leaves _labels empty.
    if (!_keys || !_options)
        state = QStringLiteral("waiting");
    else if (_labelsError) {
        state = QStringLiteral("labelsError");
        error = failureLine(QStringLiteral("Could not load: "), *_labelsError);
    } else if (!_labels)
        state = QStringLiteral("labelsLoading");
    else
        state = QStringLiteral("ready");
    // The error text is compared too, so a second failure with another message still reaches the
    // screen.
    if (state == _pageState && error == _pageError)
        return;
    _pageState = state;
    _pageError = error;
    emit pageStateChanged();
}

void CashbookViewController::setOptions(CashbookConversionSettings options)
{
    // An empty optional is not equal to any value, so the first options are stored and announced
    // even if they are the defaults.
    if (_options == options)
        return;
    _options = std::move(options);
    emit optionsChanged();
    refreshContent();
}

void CashbookViewController::refreshContent()
{
    // Without year data (a load failed) the card is not shown: the tabs and the chosen one stay
    // as they were, so a later successful reload comes back to the same month.
    if (_yearData) {
        _tabs = cashbookTabs(*_yearData);
        // Another year may lack the chosen month, and the summary is shown then.
        if (!_tabs.contains(_selectedTab))
            _selectedTab = summaryTabLabel;
    }
    // Cleared first, so a missing year, option set or key leaves empty content rather than the
    // previous tables. Resetting _monthContent also leaves openMonthRow no rows to open.
    _summary.clear();
    _month.clear();
    _monthContent = CashbookMonth();
    if (_yearData && _options && _keys) {
        const RegionConfig &region = _keys->region;
        if (showingSummary()) {
            const CashbookSummary s = buildCashbookSummary(*_yearData, region, *_options);
            _summary = {{QStringLiteral("income"), tableMap(s.income, !_exampleOnly)},
                        {QStringLiteral("expenses"), tableMap(s.expenses, !_exampleOnly)},
                        {QStringLiteral("hasBusiness"), s.businessPercent.has_value()},
                        {QStringLiteral("business"), s.businessPercent ? tableMap(*s.businessPercent, !_exampleOnly) : QVariantMap()},
                        {QStringLiteral("totalExpenses"), s.totalExpensesText},
                        {QStringLiteral("netProfit"), s.netProfitText},
                        {QStringLiteral("netProfitNonNegative"), s.netProfitNonNegative},
                        {QStringLiteral("hasTaxSummary"), s.taxSummary.has_value()},
                        {QStringLiteral("taxSummaryHeading"), s.taxSummaryHeading},
                        {QStringLiteral("taxSummary"), s.taxSummary ? tableMap(*s.taxSummary, !_exampleOnly) : QVariantMap()}};
        } else {
            // The tab's position in _tabs doubles as the month's key in incomeByMonth and
            // expensesByMonth, so the order of the tabs must match those keys. value() gives an
            // empty default for a month without entries.
            const int i = int(_tabs.indexOf(_selectedTab));
            _monthContent = buildCashbookMonth(_yearData->incomeByMonth.value(i), _yearData->expensesByMonth.value(i),
                                               _yearData->categories, region, *_options);
            _month = {{QStringLiteral("empty"), _monthContent.empty},
                      {QStringLiteral("income"), tableMap(_monthContent.income, !_exampleOnly)},
                      {QStringLiteral("hasIncome"), !_monthContent.income.rows.isEmpty()},
                      {QStringLiteral("expenses"), tableMap(_monthContent.expenses, !_exampleOnly)},
                      {QStringLiteral("hasExpenses"), !_monthContent.expenses.rows.isEmpty()},
                      {QStringLiteral("netProfit"), _monthContent.netProfitText},
                      {QStringLiteral("netProfitNonNegative"), _monthContent.netProfitNonNegative}};
        }
    }
    // Both signals are sent even when nothing could be built, because canShare also depends on the
    // year data.
    emit contentChanged();
    emit shareChanged();
}

bool CashbookViewController::separateShape() const
{
    return _options && _options->merchantItemsShape == MerchantItemsShape::separate;
}

bool CashbookViewController::showIncludeTax() const
{
    // A region with an empty tax name has no tax option to offer, whatever the saved settings
    // contain.
    return _keys && !_keys->region.taxName.isEmpty();
}

QString CashbookViewController::includeTaxLabel() const
{
    return _keys ? QStringLiteral("Include %1 column").arg(_keys->region.taxName) : QString();
}

bool CashbookViewController::includeTax() const
{
    return _options && _options->includeTax;
}

bool CashbookViewController::showTaxColumns() const
{
    // Both conditions are needed: includeTax may be true in the saved options although the region
    // has no tax name.
    return showIncludeTax() && includeTax();
}

QString CashbookViewController::taxColumnsCaption() const
{
    return _keys ? _keys->region.taxName + QStringLiteral(" Summary columns") : QString();
}

QVariantList CashbookViewController::taxColumnBoxes() const
{
    QVariantList boxes;
    const QString tax = _keys ? _keys->region.taxName : QString();
    // The boxes follow the order of allTaxSummaryColumns, and setTaxColumn uses a box's index in
    // that same list; the two must stay in step.
    for (TaxSummaryColumn column : allTaxSummaryColumns())
        boxes << QVariantMap{{QStringLiteral("label"), columnLabel(column, tax)},
                             {QStringLiteral("ticked"), _options && _options->hasTaxSummaryColumn(column)}};
    return boxes;
}

bool CashbookViewController::canShare() const
{
    // The entries are tested as well as the data, since a year can load successfully and hold no
    // receipts.
    return !_exampleOnly && !_generating && _yearData && !_yearData->entries.isEmpty();
}

QString CashbookViewController::shareLabel() const
{
    return _generating ? QStringLiteral("Generating\u2026") : QStringLiteral("Share / Download Cashbook");
}

// The surface-container colour blended 18% of the way toward the primary colour.
QColor CashbookViewController::tabBarColor() const
{
    // Falls back to the plain surface colour when the theme defines no container colour.
    const QColor base = AppTheme::blue().surfaceContainer.isValid() ? AppTheme::blue().surfaceContainer
                                                                     : AppTheme::blue().surface;
    const QColor primary = AppTheme::blue().primary;
    // Each channel moves by this share of its distance: a base of 0.50 and a primary of 0.10 give
    // 0.50 + (0.10 - 0.50) * 0.18 = 0.428.
    const double t = 0.18;
    return QColor::fromRgbF(float(base.redF() + (primary.redF() - base.redF()) * t),
                            float(base.greenF() + (primary.greenF() - base.greenF()) * t),
                            float(base.blueF() + (primary.blueF() - base.blueF()) * t));
}

void CashbookViewController::selectYear(const QString &label)
{
    if (!_years.contains(label))
        return;
    _selectedYear = label;
    // A new year opens on its summary. updateYears then starts a read only if the year differs
    // from the loaded one.
    _selectedTab = summaryTabLabel;
    updateYears();
    refreshContent();
}

void CashbookViewController::selectTab(const QString &tab)
{
    if (!_tabs.contains(tab))
        return;
    _selectedTab = tab;
    refreshContent();
}

void CashbookViewController::setSeparateShape(bool separate)
{
    if (!_options)
        return;
    // The change is made on a copy because setOptions compares it with _options; editing _options
    // in place would look unchanged and send no signal. The two setters below do the same.
    CashbookConversionSettings copy = *_options;
    copy.merchantItemsShape = separate ? MerchantItemsShape::separate : MerchantItemsShape::combined;
    setOptions(copy);
}

void CashbookViewController::setIncludeTax(bool include)
{
    if (!_options)
        return;
    CashbookConversionSettings copy = *_options;
    copy.includeTax = include;
    setOptions(copy);
}

void CashbookViewController::setTaxColumn(int index, const QVariant &ticked)
{
    const QList<TaxSummaryColumn> all = allTaxSummaryColumns();
    if (!_options || index < 0 || index >= all.size())
        return;
    CashbookConversionSettings copy = *_options;
    // An invalid QVariant counts as unticked.
    const bool on = ticked.isValid() && ticked.toBool();
    copy.taxSummaryColumns = toggledTaxSummaryColumns(copy.taxSummaryColumns, all[index], on);
    // toggledTaxSummaryColumns can return the set unchanged, and setOptions would then return
    // without a signal, leaving the clicked box out of step.
    if (copy == *_options)
        emit optionsChanged(); // the box goes back to what the set says
    setOptions(copy);
}

void CashbookViewController::openMonthRow(bool income, int row)
{
    const CashbookTable &table = income ? _monthContent.income : _monthContent.expenses;
    // The row number comes from the screen and indexes rowEntries, so it is checked against that
    // list. The example view ends here because it has no editor function.
    if (!_yearData || !table.tappableColumn || row < 0 || row >= table.rowEntries.size() || !_openEditor)
        return;
    // The stored row, not the display copy in which an unknown category reads "Uncategorised".
    const QString rowId = table.rowEntries[row].rowId;
    // A copy of the entry, so replacing _yearData while the editor is open does not affect it. If
    // no entry has this id, nothing opens.
    std::optional<ReceiptEntry> stored;
    for (const ReceiptEntry &entry : _yearData->entries)
        if (entry.rowId == rowId) {
            stored = entry;
            break;
        }
    if (!stored)
        return;
    QFuture<QVariant> closed = _openEditor(*stored, _loadedYear);
    QPointer<CashbookViewController> self(this);
    runAction([self, closed]() -> QCoro::Task<> { return self->awaitEditorClosed(closed); },
              ActionOptions::quiet());
}

QCoro::Task<> CashbookViewController::awaitEditorClosed(QFuture<QVariant> closed)
{
    QPointer<CashbookViewController> self(this);
    co_await closed;
    // Whatever the editor answers, the year is read again.
    if (self)
        self->reloadYear();
}

void CashbookViewController::share()
{
    // Settles what can be known before the question is asked; runShare tests most of it again
    // after the answer.
    if (_exampleOnly || _generating || !_keys || !_keys->workspace || !_yearData || _effectiveYear.isEmpty())
        return;
    QPointer<CashbookViewController> self(this);
    const QString label = _loadedYear;
    runAction([self, label]() -> QCoro::Task<> { return self->runShare(label); }, ActionOptions::quiet());
}

QCoro::Task<> CashbookViewController::runShare(QString label)
{
    QPointer<CashbookViewController> self(this);
    MessagePresenter *messages = &this->messages();
    QString title = QStringLiteral("Share / Download Cashbook?");
    QString text = QStringLiteral("This creates a real, downloadable cashbook spreadsheet in your Drive for %1, using "
                                  "the options above. If one already exists for this year, it will be replaced "
                                  "\u2014 your live spreadsheet itself is never changed.")
                       .arg(label);
    QString cancelLabel = QStringLiteral("Cancel");
    QString continueLabel = QStringLiteral("Continue");
    const bool yes =
        co_await messages->confirm(std::move(title), std::move(text), std::move(cancelLabel), std::move(continueLabel));
    // The dialog leaves time for change: another share may have started, the keys may have been
    // dropped or a reload may have failed. Testing _options as well makes the dereferences below
    // valid.
    if (!yes || !self || self->_generating || !self->_keys || !self->_keys->workspace || !self->_yearData
        || !self->_options)
        co_return;
    // Set before the first await of the export, so canShare turns false and further calls to
    // share() return at once.
    self->_generating = true;
    emit self->shareChanged();

    const AppWorkspace workspace = *self->_keys->workspace;
    const CashbookConversionSettings options = *self->_options;
    CashbookExportRequest request;
    request.accentColor = AppTheme::resolveAppAccentColor();
    request.financialYearLabel = label;
    request.hyperlinkMerchant = options.hyperlinkMerchant;
    request.includeTax = options.includeTax;
    request.merchantItemsShape = options.merchantItemsShape;
    request.taxSummaryColumns = options.taxSummaryColumns;
    request.referenceListsSpreadsheetId = workspace.referenceListsSpreadsheetId;
    request.rootFolderId = workspace.rootFolderId;
    request.spreadsheetId = workspace.spreadsheetId;
    request.region = self->_keys->region;
    // Hands over the entries, categories, column order and percentages that the view already holds
    // for its own tables.
    request.prefetched = CashbookExportPrefetched{self->_yearData->entries, self->_yearData->listedCategories,
                                                  self->_yearData->columnOrder, self->_yearData->businessPercentages};

    // Taken while the controller is known to exist. The local pointers keep the services and the
    // log usable after the awaits, even if the screen closes during the export.
    ProviderContainer *c = self->container();
    std::shared_ptr<CashbookExporter> exporter = c->read(cashbookExporterProvider);
    std::shared_ptr<DriveService> drive = c->read(driveServiceProvider);
    const AppEnvironmentPtr env = c->read(appEnvironmentProvider);
    std::optional<ErrorInfo> failure;
    try {
        const CashbookExportResult result = co_await exporter->convert(std::move(request));
        try {
            QString referenceLists = workspace.referenceListsSpreadsheetId;
            CashbookConversionSettings saved = options;
            co_await drive->writeCashbookConversionSettings(std::move(referenceLists), std::move(saved));
        } catch (...) {
            // The export exists already; the options stay unsaved until the next export, and the
            // user is told through the failure dialog rather than a "ready" message.
            logFailure(*env->log, QStringLiteral("Cashbook: saving the cashbook options failed — "), ErrorInfo::current());
            throw;
        }
        // If the screen was closed meanwhile, the export and the saved options stand, but no
        // message appears and no browser opens.
        if (!self)
            co_return;
        // A result without an id means that there was nothing to export. It is not a failure, so a
        // short message is enough.
        if (!result.spreadsheetId) {
            self->_generating = false;
            emit self->shareChanged();
            messages->showAppSnackBar(QStringLiteral("No receipts found for %1 \u2014 nothing to export.").arg(label));
            co_return;
        }
        const std::optional<QUrl> url = spreadsheetEditUrl(*result.spreadsheetId);
        // The throw goes to the outer catch, which resets the flag and shows the failure dialog.
        if (!url)
            throw StateError(UserWords(u"The export answered with an invalid spreadsheet id."));
        co_await env->clock->sleep(readyDelay);
        // The sleep is one more point where the screen can go away. Until it ends, _generating
        // stays true and the label keeps its progress text.
        if (!self)
            co_return;
        self->_generating = false;
        emit self->shareChanged();
        env->browser->openUrl(*url);
        messages->showAppSnackBar(QStringLiteral("Cashbook for %1 is ready.").arg(label));
        co_return;
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self)
        co_return;
    // Reset before the dialog is awaited, so the button does not remain in its generating state
    // while the user reads the message.
    self->_generating = false;
    emit self->shareChanged();
    logFailure(*env->log, QStringLiteral("Cashbook: the export of ") + label + QStringLiteral(" failed — "), *failure);
    QString failedTitle = QStringLiteral("Export failed");
    QString prefix = QStringLiteral("Couldn't generate the cashbook: ");
    ErrorDetail detail = ErrorDetail::from(*failure);
    QString contextLabel = QStringLiteral("Export cashbook");
    co_await messages->showFailureDialog(std::move(failedTitle), std::move(prefix), std::move(detail),
                                         std::move(contextLabel));
}

} // namespace pq
