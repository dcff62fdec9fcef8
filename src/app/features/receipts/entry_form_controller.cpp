#include "features/receipts/entry_form_controller.h"

#include "base/exceptions.h"
#include "base/join_tasks.h"
#include "base/run_detached.h"
#include "core/app_workspace.h"
#include "core/date_parsing_service.h"
#include "core/financial_year_service.h"
#include "core/number_text.h"
#include "core/quantity_formatting.h"
#include "core/region_config.h"
#include "features/receipts/entry_form_suggestions.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/cashbook/row_id_not_found.h"
#include "services/google/google_providers.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace pq {

namespace {

const QString saveLabel = QStringLiteral("Save");
const QString noProjectMessage = QStringLiteral("Your project isn't loaded yet — try again in a moment.");

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The trimmed units of the filled rows, each once, in first-seen order.
QStringList unitsOfRows(const QList<QuantityRowFacts> &rows)
{
    QStringList units;
    for (const QuantityRowFacts &row : rows) {
        const QString unit = row.unit.trimmed();
        if (row.isFilled() && !units.contains(unit))
            units.append(unit);
    }
    return units;
}

QList<QuantityRowFacts> rowFacts(const std::vector<QuantityRowPtr> &rows)
{
    QList<QuantityRowFacts> facts;
    for (const QuantityRowPtr &row : rows)
        facts.append(QuantityRowFacts{row->quantity.text(), row->unit.text(), row->customUnit});
    return facts;
}

QList<PriceLineFacts> lineFacts(const std::vector<PriceLinePtr> &lines)
{
    QList<PriceLineFacts> facts;
    for (const PriceLinePtr &line : lines)
        facts.append(line->facts());
    return facts;
}

QCoro::Task<> duplicateCheckInto(std::shared_ptr<ReceiptsRepository> repository,
                                 QList<DuplicateCandidate> candidates, std::optional<QString> excluded,
                                 std::optional<LedgerLayoutConfig> layout, QString sourceFile, QString lists,
                                 RegionConfig region, QString cashbook, DuplicateCheck *check)
{
    *check = co_await repository->checkForDuplicates(std::move(candidates), std::move(excluded), std::move(layout),
                                                     std::move(sourceFile), std::move(lists), std::move(region),
                                                     std::move(cashbook));
}

// Reads the spreadsheet's tab properties into the save's read snapshot, where the later steps
// find them; a failure leaves them to be read when needed.
QCoro::Task<> readAheadTabProperties(std::shared_ptr<SheetsService> sheets, QString spreadsheetId)
{
    try {
        co_await sheets->getTabIds(std::move(spreadsheetId));
    } catch (...) {
    }
}

} // namespace

// ---- Drafts ----

PriceLineDraft::PriceLineDraft(int lineId) : id(lineId)
{
    addPrice();
}

SplitPricePtr PriceLineDraft::addPrice()
{
    auto price = std::make_shared<SplitPriceDraft>();
    prices.push_back(price);
    return price;
}

void PriceLineDraft::removePrice(const SplitPricePtr &price)
{
    if (prices.size() <= 1)
        return;
    const auto it = std::find(prices.begin(), prices.end(), price);
    if (it == prices.end())
        return;
    (*it)->custom.dispose();
    prices.erase(it);
}

void PriceLineDraft::disposePrices()
{
    for (const SplitPricePtr &price : prices)
        price->custom.dispose();
}

PriceLineFacts PriceLineDraft::facts() const
{
    PriceLineFacts facts{category, {}};
    for (const SplitPricePtr &price : prices)
        facts.prices.append(PriceEntryFacts{price->selected, price->custom.text()});
    return facts;
}

// What a save that has not finished keeps: the entries built from one state of the form,
// which of them were appended, and what of the later steps already ran, so that a retry (or
// the next Save of an unchanged draft) continues instead of writing the rows again.
struct EntryFormController::PendingSave
{
    ReceiptFormFacts facts;
    BuiltEntries built;
    std::optional<LedgerLayoutConfig> layout;
    // The user has answered about every duplicate: a resumed save does not ask again, and
    // would otherwise meet its own rows appended so far.
    bool duplicatesChecked = false;
    QSet<QString> appended;
    // Rows whose append was sent, landed or not: only their retry must look the row id up.
    QSet<QString> appendSent;
    // Units are counted once the rows stand, each once per receipt, whatever retries follow.
    QSet<QString> unitsRecorded;
    QHash<QString, std::shared_ptr<UnitsService::UsageTry>> unitTries;
    QList<ReceiptEntry> toDelete;
    QSet<QString> deleted;       // row ids and file ids already removed
    bool learned = false;
    // Rows naming the receipt's file before this save wrote (an earlier save of it, or the
    // re-edited row): they are not another window's save of the same receipt.
    QStringList earlierRowsOfFile;
    // After the append: whether a save from another window stands before this one.
    bool racesChecked = false;
    bool anotherSaveFirst = false;

    QList<ReceiptEntry> all() const { return QList<ReceiptEntry>{built.entry} + built.linked; }
    bool allAppended() const
    {
        for (const ReceiptEntry &entry : all()) {
            if (!appended.contains(entry.rowId))
                return false;
        }
        return true;
    }
};

// ---- Life cycle ----

EntryFormController::EntryFormController(ProviderContainer &container, ReceiptDraftController &draft,
                                         EntryFormHost &host, EntryFormPresenter &presenter, EntryFormInputs inputs,
                                         Clock &clock, DiagnosticLog &log, QObject *parent)
    : QObject(parent), _container(container), _draft(draft), _host(host), _presenter(presenter),
      _inputs(std::move(inputs)), _clock(clock), _log(log)
{
}

EntryFormController::~EntryFormController()
{
    deactivate();
    _expenseTax.removeListener(_expenseTaxListener);
    _expenseTax.dispose();
    if (_merchantDebounce)
        _merchantDebounce->cancel();
    if (_itemsDebounce)
        _itemsDebounce->cancel();
    _saveStep.dispose();
    for (const DeductionPtr &deduction : _deductions)
        deduction->amount.dispose();
    for (const PriceLinePtr &line : _expenseLines)
        line->disposePrices();
    for (const PriceLinePtr &split : _categorySplits)
        split->disposePrices();
    _expenseItems.dispose();
    _expenseTrackQuantity.dispose();
    _expenseQuantityRows.dispose();
}

void EntryFormController::setOcrCandidates(QList<double> priceCandidates, QStringList dateCandidates,
                                           std::optional<QString> ocrText)
{
    if (_inputs.priceCandidates == priceCandidates && _inputs.dateCandidates == dateCandidates
        && _inputs.ocrText == ocrText)
        return;
    _inputs.priceCandidates = std::move(priceCandidates);
    _inputs.dateCandidates = std::move(dateCandidates);
    _inputs.ocrText = std::move(ocrText);
    rebuild();
}

void EntryFormController::start()
{
    if (_started)
        return;
    _started = true;
    _mounted = true;
    QPointer<EntryFormController> self(this);

    _committedMerchant = _draft.merchant.text().trimmed();
    // A re-edit opens a stored receipt: its category was the user's choice and stays.
    if (_inputs.excludedRowId && _draft.category.value() && !_draft.category.value()->isEmpty())
        _categoryPickedByUser = true;
    _draftTextListeners.push_back({&_draft.amount, _draft.amount.addListener([this](const QString &) { rebuild(); })});
    _draftTextListeners.push_back(
        {&_draft.amount, _draft.amount.addListener([this](const QString &) { recomputeTaxDefault(); })});
    _draftTextListeners.push_back({&_draft.tax, _draft.tax.addListener([this](const QString &) { onTaxFieldEdited(); })});
    _expenseTaxListener = _expenseTax.addListener([this](const QString &) { onExpenseTaxFieldEdited(); });
    QTimer::singleShot(0, this, [self] {
        if (self && self->alive())
            self->recomputeTaxDefault();
    });

    _draftTextListeners.push_back(
        {&_draft.merchant, _draft.merchant.addListener([this](const QString &) { onMerchantTextChanged(); })});
    if (!_committedMerchant.isEmpty())
        runDetached(maybeApplyMerchantDefaults(_committedMerchant));

    _draftTextListeners.push_back(
        {&_draft.items, _draft.items.addListener([this](const QString &) { onItemsTextChanged(); })});
    runDetached(recomputeCategoryFromItems());
    if (_inputs.onItemsChanged)
        _inputs.onItemsChanged(currentItemTokens());

    _typeListener = _draft.type.addListener([this](ReceiptType type) { onDraftTypeChanged(type); });
    _categoryListener = _draft.category.addListener([this](const std::optional<QString> &) { rebuild(); });

    prefillFromInputs();

    QTimer::singleShot(0, this, [self] {
        if (self && self->alive()) {
            self->recomputeTaxDefault();
            self->recomputeExpenseTaxDefault();
        }
    });
}

void EntryFormController::prefillFromInputs()
{
    for (const DeductionLine &line : _inputs.initialDeductions)
        addDeduction(line.amount);

    const QList<ReceiptEntry> &linked = _inputs.initialLinkedExpenses;
    _includesExpenses = !linked.isEmpty();
    QStringList items;
    QStringList quantities;
    for (const ReceiptEntry &expense : linked) {
        for (const QString &item : expense.items) {
            if (!items.contains(item))
                items.append(item);
        }
        quantities.append(expense.quantity);
    }
    _expenseItems.setText(joinItemTokens(items));

    const QList<QuantityUnitPair> pairs = parseQuantityLine(joinQuantityLines(quantities));
    if (!pairs.isEmpty()) {
        _expenseTrackQuantity.set(true);
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            QuantityRowPtr row = i == 0 ? _expenseQuantityRows.rows().front() : _expenseQuantityRows.add();
            row->quantity.setText(pairs[i].quantity);
            row->unit.setText(pairs[i].unit);
        }
    }

    for (const ReceiptEntry &expense : linked) {
        QList<CategorySplit> parts = expense.categorySplits;
        if (parts.isEmpty())
            parts.append(CategorySplit{expense.category, expense.amount});
        for (const CategorySplit &part : parts) {
            auto line = std::make_shared<PriceLineDraft>(_nextExpenseLineId++);
            line->category = part.category;
            line->prices.front()->selected = customPriceMarker;
            line->prices.front()->custom.setText(formatMoney(part.amount));
            _expenseLines.push_back(line);
        }
    }
    if (_expenseLines.size() > 1)
        _expenseMultiCategory = true;
    if (!linked.isEmpty()) {
        double tax = 0.0;
        for (const ReceiptEntry &expense : linked)
            tax += expense.taxAmount;
        writeExpenseTax(formatMoney(tax));
        _expenseTaxManuallyEdited = true;
    }

    for (const CategorySplit &split : _inputs.initialCategorySplits) {
        auto draft = std::make_shared<PriceLineDraft>(_nextSplitId++);
        draft->category = split.category;
        draft->prices.front()->selected = customPriceMarker;
        draft->prices.front()->custom.setText(formatMoney(split.amount));
        _categorySplits.push_back(draft);
    }
    if (!_categorySplits.empty())
        _multiCategory = true;
}

void EntryFormController::deactivate()
{
    if (!_mounted)
        return;
    _mounted = false;
    for (const auto &[text, id] : _draftTextListeners)
        text->removeListener(id);
    _draftTextListeners.clear();
    _draft.type.removeListener(_typeListener);
    _draft.category.removeListener(_categoryListener);
    if (_draft.priceTarget) {
        for (const DeductionPtr &deduction : _deductions) {
            if (_draft.priceTarget == &deduction->amount)
                _draft.priceTarget = nullptr;
        }
    }
    if (_merchantDebounce)
        _merchantDebounce->cancel();
    if (_itemsDebounce)
        _itemsDebounce->cancel();
}

// ---- Reading the form ----

std::optional<RegionConfig> EntryFormController::region() const
{
    const AsyncValue<std::optional<RegionConfig>> state = _container.read(regionConfigProvider);
    if (!state.hasValue())
        return std::nullopt;
    return *state.value();
}

std::optional<AppWorkspace> EntryFormController::workspace() const
{
    const AsyncValue<std::optional<AppWorkspace>> state = _container.read(workspaceProvider);
    if (!state.hasValue())
        return std::nullopt;
    return *state.value();
}

QString EntryFormController::currencySymbol() const
{
    return currencySymbolOf(region());
}

QStringList EntryFormController::currentItemTokens() const
{
    return itemTokens(_draft.items.text());
}

std::vector<PriceLinePtr> EntryFormController::effectiveExpenseLines() const
{
    if (_expenseMultiCategory || _expenseLines.empty())
        return _expenseLines;
    return {_expenseLines.front()};
}

ReceiptFormFacts EntryFormController::facts() const
{
    ReceiptFormFacts facts;
    facts.region = region();
    facts.type = _draft.type.value();
    facts.merchant = _draft.merchant.text();
    facts.date = _draft.date.text();
    facts.amount = _draft.amount.text();
    facts.items = _draft.items.text();
    facts.notes = _draft.notes.text();
    facts.tax = _draft.tax.text();
    facts.taxManuallyEdited = _draft.taxManuallyEdited;
    facts.category = _draft.category.value();
    facts.trackQuantity = _draft.trackQuantity.value();
    facts.quantityRows = rowFacts(_draft.quantityRows());
    facts.sourceFileId = _draft.sourceFileId;
    for (const DeductionPtr &deduction : _deductions)
        facts.deductionAmounts.append(deduction->amount.text());
    facts.multiCategory = _multiCategory;
    facts.categorySplits = lineFacts(_categorySplits);
    facts.includesExpenses = _includesExpenses;
    facts.expenseMultiCategory = _expenseMultiCategory;
    facts.expenseLines = lineFacts(_expenseLines);
    facts.expenseItems = _expenseItems.text();
    facts.expenseTrackQuantity = _expenseTrackQuantity.value();
    facts.expenseQuantityRows = rowFacts(_expenseQuantityRows.rows());
    facts.expenseTax = _expenseTax.text();
    return facts;
}

bool EntryFormController::formHeldBySave() const
{
    return _saving || (_pending && _pending->facts == facts());
}

bool EntryFormController::assistantEnabled()
{
    return _container.read(receiptAssistantEnabledProvider);
}

// ---- Tax ----

void EntryFormController::writeTax(const QString &text)
{
    _settingTax = true;
    _draft.tax.setText(text);
    _settingTax = false;
}

void EntryFormController::writeExpenseTax(const QString &text)
{
    _settingExpenseTax = true;
    _expenseTax.setText(text);
    _settingExpenseTax = false;
}

void EntryFormController::recomputeTaxDefault()
{
    if (_draft.taxManuallyEdited)
        return;
    const std::optional<RegionConfig> config = region();
    if (!config || config->taxName.isEmpty())
        return;
    const ReceiptFormFacts form = facts();
    std::optional<double> base;
    if (_multiCategory)
        base = priceLinesTotal(form.categorySplits);
    else if (const auto amount = parseFormNumber(form.amount))
        base = netAmount(form.currentDeductions(), *amount);
    writeTax(taxText(*config, base));
}

void EntryFormController::recomputeExpenseTaxDefault()
{
    if (_expenseTaxManuallyEdited)
        return;
    const std::optional<RegionConfig> config = region();
    if (!config || config->taxName.isEmpty())
        return;
    writeExpenseTax(taxText(*config, priceLinesTotal(facts().effectiveExpenseLines())));
}

void EntryFormController::onTaxFieldEdited()
{
    if (_settingTax)
        return;
    _draft.taxManuallyEdited = true;
    rebuild();
}

void EntryFormController::onExpenseTaxFieldEdited()
{
    if (_settingExpenseTax)
        return;
    _expenseTaxManuallyEdited = true;
    rebuild();
}

void EntryFormController::onDraftTypeChanged(ReceiptType type)
{
    if (type == ReceiptType::income) {
        _draft.category.set(std::nullopt);
        _categoryPickedByUser = false;
        _categoryFromItems.reset();
        resetDeductionDrafts();
        resetCategorySplitDrafts();
        _multiCategory = false;
    } else {
        resetExpenseLineDrafts();
    }
    _draft.taxManuallyEdited = false;
    recomputeTaxDefault();
    rebuild();
}

// ---- Drafts of the form ----

void EntryFormController::attachDeduction(const DeductionPtr &deduction)
{
    deduction->rebuildListener = deduction->amount.addListener([this](const QString &) { rebuild(); });
    deduction->taxListener = deduction->amount.addListener([this](const QString &) { recomputeTaxDefault(); });
}

void EntryFormController::detachDeduction(const DeductionPtr &deduction)
{
    deduction->amount.removeListener(deduction->rebuildListener);
    deduction->amount.removeListener(deduction->taxListener);
    if (_draft.priceTarget == &deduction->amount)
        _draft.priceTarget = nullptr;
}

DeductionPtr EntryFormController::addDeduction(std::optional<double> amount)
{
    auto deduction = std::make_shared<DeductionDraft>(_nextDeductionId++);
    if (amount)
        deduction->amount.setText(formatMoney(*amount));
    attachDeduction(deduction);
    _deductions.push_back(deduction);
    rebuild();
    return deduction;
}

void EntryFormController::removeDeduction(const DeductionPtr &deduction)
{
    const auto it = std::find(_deductions.begin(), _deductions.end(), deduction);
    if (it == _deductions.end())
        return;
    detachDeduction(deduction);
    deduction->amount.dispose();
    _deductions.erase(it);
    recomputeTaxDefault();
    rebuild();
}

void EntryFormController::setDeductionFocus(const DeductionPtr &deduction, bool focused)
{
    if (focused)
        _draft.priceTarget = &deduction->amount;
    else if (_draft.priceTarget == &deduction->amount)
        _draft.priceTarget = nullptr;
}

void EntryFormController::resetDeductionDrafts()
{
    for (const DeductionPtr &deduction : _deductions) {
        detachDeduction(deduction);
        deduction->amount.dispose();
    }
    _deductions.clear();
}

void EntryFormController::resetCategorySplitDrafts()
{
    for (const PriceLinePtr &split : _categorySplits)
        split->disposePrices();
    _categorySplits.clear();
}

void EntryFormController::resetExpenseLineDrafts()
{
    for (const PriceLinePtr &line : _expenseLines)
        line->disposePrices();
    _expenseLines.clear();
    _includesExpenses = false;
    _expenseMultiCategory = false;
    _expenseItems.clear();
    _expenseTrackQuantity.set(false);
    while (_expenseQuantityRows.rows().size() > 1)
        _expenseQuantityRows.remove(_expenseQuantityRows.rows().back());
    _expenseQuantityRows.rows().front()->quantity.clear();
    _expenseQuantityRows.rows().front()->unit.clear();
    writeExpenseTax(QString());
    _expenseTaxManuallyEdited = false;
}

void EntryFormController::setMultiCategoryMode(bool on)
{
    _multiCategory = on;
    if (on) {
        while (_categorySplits.size() < 2)
            _categorySplits.push_back(std::make_shared<PriceLineDraft>(_nextSplitId++));
    }
    _draft.taxManuallyEdited = false;
    recomputeTaxDefault();
    rebuild();
}

PriceLinePtr EntryFormController::addCategorySplit()
{
    auto split = std::make_shared<PriceLineDraft>(_nextSplitId++);
    _categorySplits.push_back(split);
    recomputeTaxDefault();
    rebuild();
    return split;
}

void EntryFormController::removeCategorySplit(const PriceLinePtr &split)
{
    const auto it = std::find(_categorySplits.begin(), _categorySplits.end(), split);
    if (it == _categorySplits.end())
        return;
    split->disposePrices();
    _categorySplits.erase(it);
    recomputeTaxDefault();
    rebuild();
}

void EntryFormController::splitChanged()
{
    recomputeTaxDefault();
    rebuild();
}

void EntryFormController::setHasExpenses(bool on)
{
    _includesExpenses = on;
    if (on && _expenseLines.empty())
        _expenseLines.push_back(std::make_shared<PriceLineDraft>(_nextExpenseLineId++));
    recomputeExpenseTaxDefault();
    rebuild();
}

void EntryFormController::setExpenseMultiCategoryMode(bool on)
{
    _expenseMultiCategory = on;
    if (on) {
        while (_expenseLines.size() < 2)
            _expenseLines.push_back(std::make_shared<PriceLineDraft>(_nextExpenseLineId++));
    }
    _expenseTaxManuallyEdited = false;
    recomputeExpenseTaxDefault();
    rebuild();
}

PriceLinePtr EntryFormController::addExpenseLine()
{
    auto line = std::make_shared<PriceLineDraft>(_nextExpenseLineId++);
    _expenseLines.push_back(line);
    recomputeExpenseTaxDefault();
    rebuild();
    return line;
}

void EntryFormController::removeExpenseLine(const PriceLinePtr &line)
{
    const auto it = std::find(_expenseLines.begin(), _expenseLines.end(), line);
    if (it == _expenseLines.end())
        return;
    line->disposePrices();
    _expenseLines.erase(it);
    recomputeExpenseTaxDefault();
    rebuild();
}

void EntryFormController::expenseLineChanged()
{
    recomputeExpenseTaxDefault();
    rebuild();
}

void EntryFormController::dateFocusLost()
{
    const std::optional<RegionConfig> config = region();
    if (!config)
        return;
    DateParsingService dates;
    const auto parsed = dates.parse(_draft.date.text(), *config);
    if (!parsed)
        return;
    const QString formatted = dates.format(*parsed, *config);
    if (formatted != _draft.date.text())
        _draft.date.setText(formatted);
}

void EntryFormController::pickCategory(const QString &category)
{
    _categoryPickedByUser = true;
    _draft.category.set(category);
    rebuild();
}

void EntryFormController::commitMerchant(const QString &merchant)
{
    if (_merchantDebounce)
        _merchantDebounce->cancel();
    _committedMerchant = merchant.trimmed();
    rebuild();
}

void EntryFormController::toggleItemChip(const QString &label, bool selected, EditableText *target)
{
    EditableText &text = target ? *target : _draft.items;
    text.setText(toggleItemToken(text.text(), label, selected));
}

// ---- Suggestions ----

void EntryFormController::onMerchantTextChanged()
{
    if (_merchantDebounce)
        _merchantDebounce->cancel();
    QPointer<EntryFormController> self(this);
    _merchantDebounce = _clock.schedule(typingDebounce, [self] {
        if (!self || !self->alive())
            return;
        const QString merchant = self->_draft.merchant.text().trimmed();
        if (merchant == self->_committedMerchant)
            return;
        self->_committedMerchant = merchant;
        self->rebuild();
        runDetached(self->maybeApplyMerchantDefaults(merchant));
    });
}

void EntryFormController::onItemsTextChanged()
{
    if (_itemsDebounce)
        _itemsDebounce->cancel();
    QPointer<EntryFormController> self(this);
    _itemsDebounce = _clock.schedule(typingDebounce, [self] {
        if (!self || !self->alive())
            return;
        runDetached(self->recomputeCategoryFromItems());
        if (self && self->_inputs.onItemsChanged)
            self->_inputs.onItemsChanged(self->currentItemTokens());
    });
}

QCoro::Task<> EntryFormController::maybeApplyMerchantDefaults(QString merchant)
{
    QPointer<EntryFormController> self(this);
    ProviderContainer *container = &_container;
    DiagnosticLog *log = &_log;
    const QString name = merchant.trimmed();
    if (name.isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        std::optional<MerchantDefaults> found = co_await container->awaitFuture(merchantDefaultsProvider(name));
        if (!self || !self->alive() || self->_draft.merchant.text().trimmed() != name
            || !self->currentItemTokens().isEmpty())
            co_return;
        const QStringList known = co_await container->awaitFuture(merchantItemsProvider(name));
        if (!self || !self->alive() || self->_draft.merchant.text().trimmed() != name
            || !self->currentItemTokens().isEmpty() || self->formHeldBySave())
            co_return;
        QStringList matched;
        bool askAssistant = false;
        if (self->_inputs.hasOcrText()) {
            MerchantDefaults defaults = found.value_or(MerchantDefaults{name, {}, {}, 0, {}, {}});
            matched = defaults.matchAllFieldsFromText(*self->_inputs.ocrText, known);
            askAssistant = self->assistantEnabled();
        }
        if (!matched.isEmpty()) {
            self->_draft.items.setText(joinItemTokens(matched));
            self->rebuild();
            if (self->alive())
                self->_presenter.showSnackBar(matchedFromReceiptTextMessage, true);
        }
        if (askAssistant)
            co_await self->fetchAssistantItemSuggestion(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log->log(QStringLiteral("Receipt Assistant: merchant defaults lookup failed — ") + errorMessage(failure));
}

QCoro::Task<> EntryFormController::recomputeCategoryFromItems()
{
    if (!alive() || _draft.type.value() != ReceiptType::expense || _multiCategory || _categoryPickedByUser
        || formHeldBySave())
        co_return;
    QPointer<EntryFormController> self(this);
    ProviderContainer *container = &_container;
    DiagnosticLog *log = &_log;
    const QStringList tokens = currentItemTokens();
    if (tokens.isEmpty()) {
        if (_draft.category.value())
            _draft.category.set(std::nullopt);
        co_return;
    }
    if (!assistantEnabled())
        co_return;
    const QString merchant = _committedMerchant;
    ItemCategoryDefaultsMap itemDefaults;
    std::optional<MerchantDefaults> merchantDefaults;
    std::exception_ptr failure;
    try {
        itemDefaults = co_await container->awaitFuture(itemCategoryDefaultsProvider);
        if (!self || !self->alive())
            co_return;
        if (!merchant.isEmpty())
            merchantDefaults = co_await container->awaitFuture(merchantDefaultsProvider(merchant));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log->log(QStringLiteral("Receipt Assistant: category lookup failed — ") + errorMessage(failure));
        co_return;
    }
    if (!self || !self->alive() || self->_categoryPickedByUser || self->_draft.type.value() != ReceiptType::expense
        || self->_multiCategory || self->formHeldBySave())
        co_return;
    const QStringList now = self->currentItemTokens();
    bool same = now.size() == tokens.size();
    for (const QString &token : tokens)
        same = same && now.contains(token);
    if (!same)
        co_return;
    const std::optional<QString> candidate = categoryFromItems(tokens, itemDefaults, merchantDefaults);
    const std::optional<QString> earlier = std::exchange(self->_categoryFromItems, candidate);
    if (!candidate && (!earlier || self->_draft.category.value() != earlier))
        co_return;
    if (candidate != self->_draft.category.value())
        self->_draft.category.set(candidate);
}

QCoro::Task<> EntryFormController::fetchAssistantItemSuggestion(bool showFailureMessage)
{
    if (!alive() || !_inputs.hasOcrText() || _assistantBusy || !assistantEnabled())
        co_return;
    QPointer<EntryFormController> self(this);
    ProviderContainer *container = &_container;
    DiagnosticLog *log = &_log;
    const std::optional<QString> remembered = _draft.sourceFileId;
    const QString merchant = _committedMerchant;
    _assistantBusy = true;
    rebuild();

    QStringList history;
    std::optional<MerchantDefaults> defaults;
    std::exception_ptr failure;
    try {
        history = co_await container->awaitFuture(merchantItemsProvider(merchant));
        if (!self || !self->alive())
            co_return;
        defaults = co_await container->awaitFuture(merchantDefaultsProvider(merchant));
        if (!self || !self->alive())
            co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log->log(QStringLiteral("Receipt Assistant: item suggestion lookup failed — ") + errorMessage(failure));
        if (self && self->alive()) {
            self->_assistantBusy = false;
            self->rebuild();
            if (showFailureMessage)
                self->_presenter.showSnackBar(assistantNoSuggestionMessage, true);
        }
        co_return;
    }
    QSet<QString> rejected;
    if (defaults) {
        for (const QString &label : defaults->rejectedGeminiLabels())
            rejected.insert(label.toLower());
    }
    // The switch as it is at the moment of the request.
    if (!assistantEnabled()) {
        _assistantBusy = false;
        rebuild();
        co_return;
    }
    std::shared_ptr<GeminiItemSuggestionService> service = container->read(geminiItemSuggestionServiceProvider);
    QStringList listed = currentItemTokens();
    QString text = *_inputs.ocrText;
    QStringList existing = history;
    QList<ItemSuggestion> suggestions =
        co_await service->suggestItems(std::move(listed), std::move(existing), std::move(text));
    if (!self || !self->alive())
        co_return;
    if (self->formHeldBySave()) {
        self->_assistantBusy = false;
        self->rebuild();
        co_return;
    }
    if (self->_draft.sourceFileId != remembered) {
        log->log(QStringLiteral("Gemini item suggestion: discarded — draft moved on from ") + remembered.value_or("none")
                 + QStringLiteral(" to ") + self->_draft.sourceFileId.value_or("none")
                 + QStringLiteral(" while this was in flight"));
        self->_assistantBusy = false;
        self->rebuild();
        co_return;
    }
    suggestions = cleanAssistantSuggestions(suggestions);
    if (_inputs.onItemSuggestions)
        _inputs.onItemSuggestions(suggestions);
    if (!self || !self->alive())
        co_return;
    _assistantBusy = false;
    _assistantLabels.clear();
    QStringList added;
    QStringList found;
    for (const ItemSuggestion &suggestion : suggestions) {
        _assistantLabels.append(suggestion.label);
        if (rejected.contains(suggestion.label.toLower())) {
            found.append(suggestion.label);
        } else {
            added.append(suggestion.label);
            toggleItemChip(suggestion.label, true);
        }
    }
    rebuild();
    if (self && self->alive()) {
        if (const auto message = assistantAnswerMessage(added, found, showFailureMessage))
            _presenter.showSnackBar(*message, true);
    }
}

// ---- Save ----

void EntryFormController::setStep(SaveStep step)
{
    _saveStep.set(step);
}

void EntryFormController::showProgress()
{
    if (!alive() || _progressDialogShown)
        return;
    _progressDialogShown = true;
    _presenter.showSaveProgress();
}

void EntryFormController::hideProgress()
{
    if (!alive() || !_progressDialogShown)
        return;
    _progressDialogShown = false;
    _presenter.hideSaveProgress();
}

void EntryFormController::forgetWrittenRows()
{
    _pending.reset();
    _writtenEntry.reset();
    _writtenLinkedEntries.clear();
}

void EntryFormController::resetAfterSave()
{
    _fieldErrors.clear();
    _draft.reset();
    // The reset's own text changes are not typing.
    if (_merchantDebounce)
        _merchantDebounce->cancel();
    if (_itemsDebounce)
        _itemsDebounce->cancel();
    _committedMerchant.clear();
    resetDeductionDrafts();
    resetExpenseLineDrafts();
    resetCategorySplitDrafts();
    _multiCategory = false;
    _categoryPickedByUser = false;
    _categoryFromItems.reset();
    _assistantLabels.clear();
    rebuild();
}

QCoro::Task<> EntryFormController::save()
{
    if (!alive() || _saving)
        co_return;
    QPointer<EntryFormController> self(this);
    EntryFormPresenter *presenter = &_presenter;

    const ReceiptFormFacts form = facts();
    _fieldErrors = validateFormFields(form);
    if (!_fieldErrors.isEmpty()) {
        const QList<MissingField> missing = collectMissingFields(form);
        rebuild();
        QString title = missingFieldsDialogTitle;
        QString message = missingFieldsDialogMessage;
        QString line = missingFieldsLine(missing);
        co_await presenter->showMissingFieldsDialog(std::move(title), std::move(message), std::move(line));
        if (self && self->alive() && !missing.isEmpty())
            presenter->scrollToSection(missing.first().section);
        co_return;
    }
    if (const auto problem = structuralProblem(form)) {
        _errorText = *problem;
        rebuild();
        co_return;
    }
    const std::optional<AppWorkspace> ws = workspace();
    const std::optional<RegionConfig> rg = region();
    if (!ws || !rg) {
        _errorText = noProjectMessage;
        rebuild();
        co_return;
    }

    _saveSummary = saveSummaryOf(form);
    _saving = true;
    _errorText.reset();
    _lastError.reset();
    rebuild();
    showProgress();

    // A save that did not finish continues while the form shows the same receipt; a changed
    // form starts afresh (rows the earlier one wrote then meet the duplicate check).
    // Kept whatever failed, rows written or not: its row ids let a retry find rows whose
    // append landed unseen instead of writing new ones.
    if (_pending && !(_pending->facts == form))
        forgetWrittenRows();
    if (!_pending) {
        const std::optional<QDateTime> date = DateParsingService().parse(form.date.trimmed(), *rg);
        if (!date) {
            hideProgress();
            _errorText = QStringLiteral("Could not understand that date.");
            _saving = false;
            rebuild();
            co_return;
        }
        auto pending = std::make_shared<PendingSave>();
        pending->facts = form;
        pending->built = buildReceiptEntries(form, *date, EntryStamp{newUuid(), newUuid(), newUuid(), _clock.now()});
        _pending = std::move(pending);
    }

    std::exception_ptr failure;
    try {
        // The save's steps read tab and app properties once between them.
        const std::shared_ptr<void> snapshot = _container.read(readSnapshotProvider)->open();
        std::shared_ptr<PendingSave> pending = _pending;
        co_await runSaveSteps(std::move(pending), *ws, *rg);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        ErrorInfo error = ErrorInfo::from(failure);
        co_await self->handleSaveFailure(std::move(error));
    }
}

QCoro::Task<bool> EntryFormController::runSaveSteps(std::shared_ptr<PendingSave> pending, AppWorkspace workspace, RegionConfig region)
{
    QPointer<EntryFormController> self(this);
    if (!pending->allAppended() && !pending->duplicatesChecked) {
        std::shared_ptr<PendingSave> step1 = pending;
        const bool checked = co_await checkDuplicates(std::move(step1), workspace, region);
        if (!checked || !self)
            co_return false;
        pending->duplicatesChecked = true;
    }
    _host.onRowsWriting(pending->built.entry);
    if (!pending->allAppended()) {
        std::shared_ptr<PendingSave> step2 = pending;
        const bool written = co_await writeRows(std::move(step2), workspace, region);
        if (!written || !self)
            co_return false;
    }
    if (!pending->racesChecked) {
        std::shared_ptr<PendingSave> checking = pending;
        co_await checkForRaces(std::move(checking), workspace, region);
        if (!self || !alive())
            co_return false;
    }
    if (pending->anotherSaveFirst) {
        std::shared_ptr<PendingSave> yielding = pending;
        co_await yieldToOtherSave(std::move(yielding), workspace, region);
        co_return false;
    }
    _writtenEntry = pending->built.entry;
    _writtenLinkedEntries = pending->built.linked;
    // Counted after the rows stand, and resumed on every retry until each unit is counted.
    std::shared_ptr<PendingSave> counting = pending;
    const bool counted = co_await recordUnits(std::move(counting), workspace);
    if (!counted || !self)
        co_return false;
    std::shared_ptr<PendingSave> step3 = pending;
    const bool deleted = co_await deleteChosenDuplicates(std::move(step3), workspace, region);
    if (!deleted || !self)
        co_return false;
    std::shared_ptr<PendingSave> step4 = pending;
    const bool updated = co_await updateLists(std::move(step4), workspace);
    if (!updated || !self)
        co_return false;
    ReceiptEntry entry = pending->built.entry;
    const bool filed = co_await fileReceipt(std::move(entry), region);
    co_return filed;
}

QCoro::Task<bool> EntryFormController::checkDuplicates(std::shared_ptr<PendingSave> pending, AppWorkspace workspace,
                                                        RegionConfig region)
{
    QPointer<EntryFormController> self(this);
    setStep(SaveStep::checkingDuplicates);
    std::shared_ptr<ReceiptsRepository> repository = _container.read(receiptsRepositoryProvider);

    // The year tab's layout and rows come from one read; the Reference Lists' tab properties,
    // which the list updates read later, are read beside it.
    QList<DuplicateCandidate> candidates;
    for (const ReceiptEntry &entry : pending->all())
        candidates.append(DuplicateCandidate{entry.amount, entry.date, entry.merchant});
    std::optional<QString> excluded = _inputs.excludedRowId;
    std::optional<LedgerLayoutConfig> noLayout;
    QString lists = workspace.referenceListsSpreadsheetId;
    QString cashbook = workspace.spreadsheetId;
    RegionConfig findRegion = region;
    QString sourceFile = pending->facts.sourceFileId.value_or(QString());
    DuplicateCheck check;
    {
        std::shared_ptr<SheetsService> sheets = _container.read(sheetsServiceProvider);
        QString listsId = lists;
        std::vector<QCoro::Task<>> running;
        running.push_back(duplicateCheckInto(repository, std::move(candidates), std::move(excluded),
                                             std::move(noLayout), std::move(sourceFile), std::move(lists),
                                             std::move(findRegion), std::move(cashbook), &check));
        running.push_back(readAheadTabProperties(std::move(sheets), std::move(listsId)));
        co_await joinTasks(std::move(running));
    }
    if (!self || !alive())
        co_return false;
    pending->layout = check.layout;
    const QList<QList<ReceiptEntry>> &matches = check.duplicates;
    pending->earlierRowsOfFile = check.rowIdsOfSourceFile;

    // A re-edited income row is stored with its linked expenses: none of them is a duplicate
    // of its own new version.
    QSet<QString> ownRows;
    if (_inputs.excludedRowId)
        ownRows.insert(*_inputs.excludedRowId);
    for (const ReceiptEntry &linked : _inputs.initialLinkedExpenses)
        ownRows.insert(linked.rowId);

    const QList<ReceiptEntry> entries = pending->all();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QList<ReceiptEntry> found;
        for (const ReceiptEntry &stored : matches.value(i)) {
            if (!ownRows.contains(stored.rowId))
                found.append(stored);
        }
        if (found.isEmpty())
            continue;
        hideProgress();
        const ReceiptEntry stored = found.first();
        const bool exact = isExactDuplicate(stored, entries[i]);
        const std::optional<DuplicateResolution> answer =
            co_await _presenter.askAboutDuplicate(stored, entries[i], region, exact);
        if (!self || !alive())
            co_return false;
        const DuplicateResolution resolution = answer.value_or(DuplicateResolution::cancel);
        if (resolution == DuplicateResolution::cancel) {
            forgetWrittenRows();
            _saving = false;
            rebuild();
            co_return false;
        }
        if (resolution == DuplicateResolution::deleteNew) {
            forgetWrittenRows();
            resetAfterSave();
            if (_host.handlesDiscard()) {
                QList<ReceiptEntry> existing{stored};
                runDetached(_host.onDiscarded(std::move(existing)));
            }
            _saving = false;
            rebuild();
            co_return false;
        }
        if (resolution == DuplicateResolution::deleteExistingAndSave) {
            bool known = false;
            for (const ReceiptEntry &chosen : pending->toDelete)
                known = known || chosen.rowId == stored.rowId;
            if (!known)
                pending->toDelete.append(stored);
        }
        // Only listeners of a change of step hear of it.
        _saveStep.set(SaveStep::checkingDuplicates);
        showProgress();
    }
    co_return true;
}

QCoro::Task<bool> EntryFormController::writeRows(std::shared_ptr<PendingSave> pending, AppWorkspace workspace, RegionConfig region)
{
    QPointer<EntryFormController> self(this);
    setStep(SaveStep::writingToSheet);
    std::shared_ptr<ReceiptsRepository> repository = _container.read(receiptsRepositoryProvider);
    for (const ReceiptEntry &entry : pending->all()) {
        if (pending->appended.contains(entry.rowId))
            continue;
        ReceiptEntry row = entry;
        QString lists = workspace.referenceListsSpreadsheetId;
        QString cashbook = workspace.spreadsheetId;
        RegionConfig rowRegion = region;
        std::optional<LedgerLayoutConfig> layout = pending->layout;
        const bool firstTry = !pending->appendSent.contains(entry.rowId);
        pending->appendSent.insert(entry.rowId);
        const LedgerLayoutConfig written = co_await repository->append(std::move(row), std::move(lists),
                                                                       std::move(rowRegion), std::move(cashbook),
                                                                       std::move(layout), firstTry);
        pending->appended.insert(entry.rowId);
        // A tab this save made is known from here on: the next rows and the check after them
        // do not read it again.
        if (!pending->layout)
            pending->layout = written;
        if (!self || !alive())
            co_return false;
    }
    co_return true;
}

QCoro::Task<> EntryFormController::checkForRaces(std::shared_ptr<PendingSave> pending, AppWorkspace workspace,
                                                 RegionConfig region)
{
    QPointer<EntryFormController> self(this);
    const QString sourceFile = pending->facts.sourceFileId.value_or(QString());
    if (sourceFile.isEmpty()) {
        pending->racesChecked = true;
        co_return;
    }
    // Two windows (or devices) saving the same file both pass the duplicate check before
    // either writes. Rows are appended in the order they land, so every save reads the same
    // first row of the file: that save stands, any other takes its rows back.
    std::shared_ptr<ReceiptsRepository> repository = _container.read(receiptsRepositoryProvider);
    QDateTime date = pending->built.entry.date;
    QString file = sourceFile;
    std::optional<LedgerLayoutConfig> layout = pending->layout;
    QString lists = workspace.referenceListsSpreadsheetId;
    QString cashbook = workspace.spreadsheetId;
    const QStringList rows = co_await repository->rowIdsOfSourceFile(std::move(date), std::move(file), std::move(layout),
                                                                     std::move(lists), std::move(region),
                                                                     std::move(cashbook));
    if (!self || !alive())
        co_return;
    QSet<QString> known(pending->earlierRowsOfFile.begin(), pending->earlierRowsOfFile.end());
    if (_inputs.excludedRowId)
        known.insert(*_inputs.excludedRowId);
    for (const ReceiptEntry &linked : _inputs.initialLinkedExpenses)
        known.insert(linked.rowId);
    QSet<QString> own;
    for (const ReceiptEntry &entry : pending->all())
        own.insert(entry.rowId);
    for (const QString &rowId : rows) {
        if (known.contains(rowId))
            continue;
        pending->anotherSaveFirst = !own.contains(rowId);
        break;
    }
    pending->racesChecked = true;
    if (pending->anotherSaveFirst)
        _log.log(QStringLiteral("Save: file=") + sourceFile
                 + QStringLiteral(" — saved from another window first; taking this save's rows back"));
}

QCoro::Task<> EntryFormController::yieldToOtherSave(std::shared_ptr<PendingSave> pending, AppWorkspace workspace,
                                                    RegionConfig region)
{
    QPointer<EntryFormController> self(this);
    EntryFormHost *host = &_host;
    EntryFormPresenter *presenter = &_presenter;
    std::shared_ptr<ReceiptsRepository> repository = _container.read(receiptsRepositoryProvider);
    for (const ReceiptEntry &entry : pending->all()) {
        if (!pending->appended.contains(entry.rowId) || pending->deleted.contains(entry.rowId))
            continue;
        try {
            QString lists = workspace.referenceListsSpreadsheetId;
            QString rowId = entry.rowId;
            QString cashbook = workspace.spreadsheetId;
            QString tab = FinancialYearService().sheetLabelFor(entry.date, region);
            co_await repository->deleteReceipt(std::move(lists), std::move(rowId), std::move(cashbook), std::move(tab));
        } catch (const RowIdNotFoundError &) {
            // Taken back by an earlier try whose answer was lost.
        }
        pending->deleted.insert(entry.rowId);
        if (!self || !alive())
            co_return;
    }
    hideProgress();
    QString title = QStringLiteral("Saved from another window");
    QString text = QStringLiteral("This receipt was saved from another window (or another device) at the same "
                                  "time. It is in your spreadsheet once, and that window files it.");
    co_await presenter->showMessage(std::move(title), std::move(text));
    if (!self || !alive())
        co_return;
    forgetWrittenRows();
    resetAfterSave();
    co_await host->onFinish();
    if (self && self->alive()) {
        self->_saving = false;
        self->rebuild();
    }
}

QCoro::Task<bool> EntryFormController::recordUnits(std::shared_ptr<PendingSave> pending, AppWorkspace workspace)
{
    QPointer<EntryFormController> self(this);
    std::shared_ptr<UnitsService> units = _container.read(unitsServiceProvider);
    const ReceiptFormFacts &form = pending->facts;
    QStringList toRecord =
        form.type == ReceiptType::income || form.trackQuantity ? unitsOfRows(form.quantityRows) : QStringList();
    if (form.incomeHasExpenses() && form.expenseTrackQuantity) {
        for (const QString &unit : unitsOfRows(form.expenseQuantityRows)) {
            if (!toRecord.contains(unit))
                toRecord.append(unit);
        }
    }
    for (const QString &unit : toRecord) {
        if (pending->unitsRecorded.contains(unit))
            continue;
        std::shared_ptr<UnitsService::UsageTry> &usage = pending->unitTries[unit];
        if (!usage)
            usage = std::make_shared<UnitsService::UsageTry>();
        QString lists = workspace.referenceListsSpreadsheetId;
        QString name = unit;
        std::shared_ptr<UnitsService::UsageTry> tries = usage;
        co_await units->recordUnitUsage(std::move(lists), std::move(name), std::move(tries));
        pending->unitsRecorded.insert(unit);
        if (!self || !alive())
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> EntryFormController::deleteChosenDuplicates(std::shared_ptr<PendingSave> pending, AppWorkspace workspace,
                                                               RegionConfig region)
{
    if (pending->toDelete.isEmpty())
        co_return true;
    QPointer<EntryFormController> self(this);
    std::shared_ptr<ReceiptsRepository> repository = _container.read(receiptsRepositoryProvider);
    std::shared_ptr<DriveService> drive = _container.read(driveServiceProvider);
    const std::optional<QString> rubbish = workspace.subfolderId(WorkspaceFolders::rubbish);
    const QString ownFile = pending->facts.sourceFileId.value_or(QString());

    for (const ReceiptEntry &stored : pending->toDelete) {
        const QString tab = FinancialYearService().sheetLabelFor(stored.date, region);
        QList<ReceiptEntry> linked;
        if (stored.linkedReceiptGroupId) {
            QDateTime date = stored.date;
            QString rowId = stored.rowId;
            QString group = *stored.linkedReceiptGroupId;
            QString lists = workspace.referenceListsSpreadsheetId;
            QString cashbook = workspace.spreadsheetId;
            RegionConfig findRegion = region;
            linked = co_await repository->findLinkedEntries(std::move(date), std::move(rowId), std::move(group),
                                                            std::move(lists), std::move(findRegion),
                                                            std::move(cashbook));
            if (!self || !alive())
                co_return false;
        }
        QList<ReceiptEntry> rows{stored};
        rows.append(linked);
        for (const ReceiptEntry &row : rows) {
            if (pending->deleted.contains(row.rowId) || pending->appended.contains(row.rowId))
                continue;
            QString lists = workspace.referenceListsSpreadsheetId;
            QString rowId = row.rowId;
            QString cashbook = workspace.spreadsheetId;
            QString rowTab = tab;
            co_await repository->deleteReceipt(std::move(lists), std::move(rowId), std::move(cashbook),
                                               std::move(rowTab));
            pending->deleted.insert(row.rowId);
            if (!self || !alive())
                co_return false;
        }
        // The stored row's filed receipt goes to Rubbish, unless it is the very file being saved.
        if (stored.processedFileId && !stored.processedFileId->isEmpty() && rubbish
            && *stored.processedFileId != ownFile && !pending->deleted.contains(*stored.processedFileId)) {
            QString fileId = *stored.processedFileId;
            QString folder = *rubbish;
            co_await drive->moveFileToRubbish(std::move(fileId), std::move(folder));
            pending->deleted.insert(*stored.processedFileId);
            if (!self || !alive())
                co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> EntryFormController::updateLists(std::shared_ptr<PendingSave> pending, AppWorkspace workspace)
{
    QPointer<EntryFormController> self(this);
    ProviderContainer *container = &_container;
    setStep(SaveStep::updatingLists);
    const ReceiptEntry entry = pending->built.entry;
    const QString lists = workspace.referenceListsSpreadsheetId;
    QStringList items;
    for (const ReceiptEntry &row : pending->all()) {
        for (const QString &item : row.items) {
            if (!items.contains(item))
                items.append(item);
        }
    }

    // Learning happens once per saved receipt, whatever retries follow. A re-edit's receipt was
    // counted when it was first saved: counting it again would make one receipt weigh as two.
    const bool plainExpense = entry.type == ReceiptType::expense && !entry.isCategorySplit();
    const bool learn = !pending->learned && plainExpense && !_inputs.excludedRowId && assistantEnabled();
    pending->learned = pending->learned || learn;

    // The three lists are tabs of their own: their reads, then their writes, run side by side.
    std::vector<QCoro::Task<>> running;
    {
        std::shared_ptr<MerchantService> merchants = _container.read(merchantServiceProvider);
        QString listsId = lists;
        QString merchant = entry.merchant;
        QStringList merchantItems = items;
        running.push_back(merchants->addMerchantWithItems(std::move(listsId), std::move(merchant),
                                                          std::move(merchantItems)));
    }
    if (learn) {
        std::shared_ptr<MerchantDefaultsService> merchantDefaults = _container.read(merchantDefaultsServiceProvider);
        std::shared_ptr<ItemCategoryDefaultsService> itemDefaults = _container.read(itemCategoryDefaultsServiceProvider);
        std::optional<QStringList> labels;
        if (!_assistantLabels.isEmpty())
            labels = _assistantLabels;
        QString listsId = lists;
        ReceiptEntry learned = entry;
        std::optional<QString> text = _inputs.ocrText;
        running.push_back(learnMerchantDefaults(std::move(merchantDefaults), std::move(listsId), std::move(learned),
                                                std::move(text), std::move(labels)));
        QString listsId2 = lists;
        ReceiptEntry learned2 = entry;
        running.push_back(learnItemCategories(std::move(itemDefaults), std::move(listsId2), std::move(learned2)));
    }
    co_await joinTasks(std::move(running));
    container->invalidate(referenceListsSnapshotProvider);
    container->invalidate(merchantItemsProvider(entry.merchant));
    if (learn) {
        container->invalidate(merchantDefaultsProvider(entry.merchant));
        container->invalidate(itemCategoryDefaultsProvider);
    }
    co_return self && alive();
}

QCoro::Task<> EntryFormController::learnMerchantDefaults(std::shared_ptr<MerchantDefaultsService> service, QString lists,
                                                         ReceiptEntry entry, std::optional<QString> ocrText,
                                                         std::optional<QStringList> labels)
{
    // Learning never fails the save.
    DiagnosticLog *log = &_log;
    std::exception_ptr failure;
    try {
        QString merchant = entry.merchant;
        QString category = entry.category;
        QStringList entryItems = entry.items;
        co_await service->recordSave(std::move(lists), std::move(merchant), std::move(category), std::move(entryItems),
                                     std::move(ocrText), std::move(labels));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const ErrorInfo info = ErrorInfo::from(failure);
        log->log(QStringLiteral("Save: MerchantDefaultsService.recordSave failed (non-fatal, continuing) — ")
                 + info.message + QLatin1Char('\n') + info.stackTrace);
    }
}

QCoro::Task<> EntryFormController::learnItemCategories(std::shared_ptr<ItemCategoryDefaultsService> service,
                                                       QString lists, ReceiptEntry entry)
{
    DiagnosticLog *log = &_log;
    std::exception_ptr failure;
    try {
        QString category = entry.category;
        QStringList entryItems = entry.items;
        co_await service->recordSave(std::move(lists), std::move(category), std::move(entryItems));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const ErrorInfo info = ErrorInfo::from(failure);
        log->log(QStringLiteral("Save: ItemCategoryDefaultsService.recordSave failed (non-fatal, continuing) — ")
                 + info.message + QLatin1Char('\n') + info.stackTrace);
    }
}

QCoro::Task<bool> EntryFormController::fileReceipt(ReceiptEntry entry, RegionConfig region)
{
    QPointer<EntryFormController> self(this);
    EntryFormHost *host = &_host;
    EntryFormPresenter *presenter = &_presenter;
    setStep(SaveStep::movingFile);
    ReceiptEntry moved = entry;
    const FileMoveOutcome outcome = co_await host->onSaveMove(std::move(moved));
    if (!self || !alive())
        co_return false;
    hideProgress();
    if (outcome.moved) {
        ReceiptEntry shown = entry;
        RegionConfig shownRegion = region;
        co_await presenter->showSaveConfirmation(std::move(shown), std::move(shownRegion));
    } else if (outcome.skipped()) {
        // Nothing was filed: have the host flag the file so it is not processed again, and say so.
        QString fileId = outcome.fileId;
        QString name = outcome.originalFileName;
        const bool flagged = co_await flagFile(std::move(fileId), std::move(name));
        if (!self || !alive())
            co_return false;
        const QString text = QLatin1Char('"') + entry.merchant + QStringLiteral("\" — ") + region.currencySymbol
                             + formatMoney(entry.amount)
                             + QStringLiteral(" is recorded in your spreadsheet, but its receipt file was not moved (")
                             + *outcome.skippedReason
                             + (flagged ? QStringLiteral("). It stays in the inbox, flagged.")
                                        : QStringLiteral("). It stays in the inbox, not flagged."));
        co_await presenter->showMessage(MoveFailedWarning::title(), text);
    } else {
        ReceiptEntry failedEntry = entry;
        FileMoveOutcome failedOutcome = outcome;
        RegionConfig failedRegion = region;
        co_await resolveMoveFailure(std::move(failedEntry), std::move(failedOutcome), std::move(failedRegion));
    }
    if (!self || !alive())
        co_return false;
    forgetWrittenRows();
    resetAfterSave();
    co_await host->onFinish();
    if (self && alive()) {
        _saving = false;
        rebuild();
    }
    co_return true;
}

QCoro::Task<> EntryFormController::resolveMoveFailure(ReceiptEntry entry, FileMoveOutcome outcome, RegionConfig region)
{
    QPointer<EntryFormController> self(this);
    EntryFormHost *host = &_host;
    EntryFormPresenter *presenter = &_presenter;
    DiagnosticLog *log = &_log;
    if (!alive())
        co_return;
    std::exception_ptr failure;
    try {
        const QString fileId = outcome.fileId;
        MoveFailedWarning::RetryAction retry = [host, entry, fileId]() {
            ReceiptEntry e = entry;
            QString id = fileId;
            return host->onRetryMove(std::move(e), std::move(id));
        };
        auto warning = std::make_shared<MoveFailedWarning>(
            region.currencySymbol, entry, outcome.error ? outcome.error->message : QStringLiteral("unknown error"),
            std::move(retry), outcome.originalFileName, outcome.error ? outcome.error->stackTrace : QString());
        const std::optional<FileMoveOutcome> result = co_await presenter->showMoveFailedWarning(warning);
        if (result) {
            if (self && self->alive()) {
                ReceiptEntry shown = entry;
                RegionConfig shownRegion = region;
                co_await presenter->showSaveConfirmation(std::move(shown), std::move(shownRegion));
            }
        } else {
            // A warning closed by its screen going away flags nothing: the host is gone too.
            if (!self || !self->alive())
                co_return;
            QString id = outcome.fileId;
            QString name = outcome.originalFileName;
            co_await flagFile(std::move(id), std::move(name));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString message = errorMessage(failure);
    log->log(QStringLiteral("Resolving move-failed warning failed: ") + message);
    if (!self || !self->alive())
        co_return;
    QString id = outcome.fileId;
    QString name = outcome.originalFileName;
    std::optional<ErrorInfo> unflagged = co_await host->onFlagForReview(std::move(id), std::move(name));
    if (unflagged && self && self->alive()) {
        QString retryId = outcome.fileId;
        QString retryName = outcome.originalFileName;
        co_await self->flagFile(std::move(retryId), std::move(retryName), std::move(unflagged));
    }
    if (self && self->alive())
        co_await presenter->showMessage(
            QStringLiteral("Save didn't finish"),
            QStringLiteral("Couldn't complete that — the file is flagged ⚠ ALREADY SAVED in the inbox so you can find "
                           "and fix it by hand. (")
                + message + QLatin1Char(')'));
}

QCoro::Task<bool> EntryFormController::flagFile(QString fileId, QString name, std::optional<ErrorInfo> failure)
{
    QPointer<EntryFormController> self(this);
    EntryFormHost *host = &_host;
    EntryFormPresenter *presenter = &_presenter;
    for (bool first = true;; first = false) {
        if (!first || !failure) {
            QString id = fileId;
            QString fileName = name;
            failure = co_await host->onFlagForReview(std::move(id), std::move(fileName));
        }
        if (!failure)
            co_return true;
        // A file left unflagged in the inbox would be offered as a new receipt: the user hears
        // of it and may try again.
        if (!self || !self->alive())
            co_return false;
        ErrorInfo shown = *failure;
        shown.message = QStringLiteral("The receipt is saved in your spreadsheet, but its file couldn't be flagged "
                                       "\u26A0 ALREADY SAVED in the inbox: ")
                        + failure->message;
        QString label = QStringLiteral("Flagging the receipt file");
        const bool retry = co_await presenter->askRetryAfterFailure(std::move(shown), std::move(label));
        if (!retry || !self || !self->alive())
            co_return false;
    }
}

QCoro::Task<> EntryFormController::handleSaveFailure(ErrorInfo error)
{
    QPointer<EntryFormController> self(this);
    EntryFormPresenter *presenter = &_presenter;
    _log.log(QStringLiteral("Save: failed — ") + error.message + QLatin1Char('\n') + error.stackTrace);
    hideProgress();
    if (!alive())
        co_return;
    _lastError = error;
    _saving = false;
    rebuild();
    std::exception_ptr failure;
    try {
        ErrorInfo shown = error;
        QString label = saveLabel;
        const bool retry = co_await presenter->askRetryAfterFailure(std::move(shown), std::move(label));
        if (retry) {
            if (self && self->alive())
                co_await self->save();
            else if (self)
                self->forgetWrittenRows();
        }
        // After Cancel the written rows stay remembered: the next Save of the same receipt
        // continues after them instead of meeting them as duplicates.
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->alive() && failure) {
        self->_saving = false;
        self->rebuild();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace pq
