/*
 * Runs the receipt form: it owns the drafts of deductions, category splits and linked expense
 * lines, while the receipt's own fields sit in a draft it shares and listens to. Edits arrive
 * through listeners or direct calls, which recompute a tax default unless the tax was typed, and
 * then call rebuild(). Pauses in typing start coroutines that look up merchant and item data;
 * after waiting, these test whether the form still lives and still shows the input they began
 * with. start() attaches the listeners and prefills the drafts, and deactivate() takes the
 * listeners off the shared draft again.
 */
#include "features/receipts/entry_form_controller.h"

#include "services/diagnostics/diagnostic_log.h"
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

#include <algorithm>
#include <utility>

namespace pq {

namespace {

// Copies the texts out of the rows, so the resulting facts stay as they were when the user types
// on.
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

} // namespace

// ---- Drafts ----

PriceLineDraft::PriceLineDraft(int lineId) : id(lineId)
{
    // A line starts with one price and removePrice() keeps the last one, so prices.front() can be
    // used without a check, as prefillFromInputs() does.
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
    // The last price stays, whatever is passed in; a line without prices would break the callers
    // of prices.front().
    if (prices.size() <= 1)
        return;
    const auto it = std::find(prices.begin(), prices.end(), price);
    if (it == prices.end())
        return;
    (*it)->custom.dispose();
    // Erased last, because the parameter may refer to this very element of the vector.
    prices.erase(it);
}

// Disposes the custom texts but leaves the price objects in the list, so it is meant for a line
// that is about to be dropped.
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
    // Has to come first: the draft's listeners capture this object, and the draft may still point
    // at a deduction's text that is disposed further down. It does nothing if the form was
    // deactivated before.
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

// Takes in new recognition results for the open form. Equal values return early without a rebuild;
// new ones are stored and shown, but no merchant or item lookup is started from here.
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
    // A second call would attach every listener twice and prefill the drafts again.
    if (_started)
        return;
    _started = true;
    _mounted = true;
    QPointer<EntryFormController> self(this);

    // Taken before the merchant listener is attached, so the name the form opens with counts as
    // committed and the debounce does not look it up a second time.
    _committedMerchant = _draft.merchant.text().trimmed();
    // A re-edit opens a stored receipt: its category was the user's choice and stays.
    if (_inputs.excludedRowId && _draft.category.value() && !_draft.category.value()->isEmpty())
        _categoryPickedByUser = true;
    _draftTextListeners.push_back({&_draft.amount, _draft.amount.addListener([this](const QString &) { rebuild(); })});
    _draftTextListeners.push_back(
        {&_draft.amount, _draft.amount.addListener([this](const QString &) { recomputeTaxDefault(); })});
    _draftTextListeners.push_back({&_draft.tax, _draft.tax.addListener([this](const QString &) { onTaxFieldEdited(); })});
    // Kept apart from the draft's listeners because this text belongs to the controller:
    // deactivate() leaves it attached and the destructor removes it.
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
    // Relies on the category flag set above: with an empty item list this call clears the draft's
    // category unless the user picked it.
    runDetached(recomputeCategoryFromItems());
    if (_inputs.onItemsChanged)
        _inputs.onItemsChanged(currentItemTokens());

    _typeListener = _draft.type.addListener([this](ReceiptType type) { onDraftTypeChanged(type); });
    _categoryListener = _draft.category.addListener([this](const std::optional<QString> &) { rebuild(); });

    prefillFromInputs();

    // Runs from the event loop after start() has returned, when the prefilled deductions, splits
    // and expense lines are in place to be counted. The form may have been deactivated by then,
    // hence the check.
    QTimer::singleShot(0, this, [self] {
        if (self && self->alive()) {
            self->recomputeTaxDefault();
            self->recomputeExpenseTaxDefault();
        }
    });
}

// Turns the stored receipt's deductions, linked expenses and splits back into editable drafts.
// With none of them, as for a new receipt, the drafts stay empty and the mode flags off.
void EntryFormController::prefillFromInputs()
{
    for (const DeductionLine &line : _inputs.initialDeductions)
        addDeduction(line.amount);

    const QList<ReceiptEntry> &linked = _inputs.initialLinkedExpenses;
    _includesExpenses = !linked.isEmpty();
    // Items of all linked expenses are merged in order of first appearance: milk, bread and bread,
    // eggs become milk, bread, eggs. The comparison is case-sensitive, so Milk and milk would both
    // stay.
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
            // The row list already holds one row, so the first pair fills that and later pairs add
            // their own; three pairs add two rows.
            QuantityRowPtr row = i == 0 ? _expenseQuantityRows.rows().front() : _expenseQuantityRows.add();
            row->quantity.setText(pairs[i].quantity);
            row->unit.setText(pairs[i].unit);
        }
    }

    for (const ReceiptEntry &expense : linked) {
        // An expense without splits counts as one part with its own category and amount. One
        // expense with two splits and another with none therefore give three lines, which switches
        // on the multi-category mode below.
        QList<CategorySplit> parts = expense.categorySplits;
        if (parts.isEmpty())
            parts.append(CategorySplit{expense.category, expense.amount});
        for (const CategorySplit &part : parts) {
            auto line = std::make_shared<PriceLineDraft>(_nextExpenseLineId++);
            line->category = part.category;
            // The stored amount goes in as a custom price, so it does not depend on being among
            // the price candidates.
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
        // Written through the guarded setter so that the listener does not take it for typing;
        // whether it counts as typed is decided separately, by comparing it with the stored lines.
        writeExpenseTax(formatMoney(tax));
        // As a re-edited receipt's own tax: the default for the stored lines follows a
        // corrected line; a tax that differs was typed and stays.
        _expenseTaxManuallyEdited = storedTaxTyped(region(), linked);
    }

    for (const CategorySplit &split : _inputs.initialCategorySplits) {
        auto draft = std::make_shared<PriceLineDraft>(_nextSplitId++);
        draft->category = split.category;
        draft->prices.front()->selected = customPriceMarker;
        draft->prices.front()->custom.setText(formatMoney(split.amount));
        _categorySplits.push_back(draft);
    }
    // One stored split is enough to turn the mode on, unlike the expense lines above, where it
    // takes two.
    if (!_categorySplits.empty())
        _multiCategory = true;
}

// Cuts the form off from the shared draft but keeps its own drafts until destruction. Later calls
// return at once, so the owner may call it before the destructor does.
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
    // The draft holds a bare pointer to the text that takes a tapped price; if that is one of
    // these deductions, it would dangle once the controller is gone.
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
    // A provider without a value and a value without a region both give nullopt, so callers cannot
    // tell still loading from not set.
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

// In single-category mode just the first line counts, though the others are kept. With three lines
// and the mode off this returns one; switching the mode on again brings back all three.
std::vector<PriceLinePtr> EntryFormController::effectiveExpenseLines() const
{
    if (_expenseMultiCategory || _expenseLines.empty())
        return _expenseLines;
    return {_expenseLines.front()};
}

// Takes a snapshot by value of the draft and the controller's own fields. It includes lines that
// the current mode leaves out, together with the mode flags, so the reader of the facts has to
// pick the ones that count.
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

bool EntryFormController::assistantEnabled()
{
    return _container.read(receiptAssistantEnabledProvider);
}

// ---- Tax ----

void EntryFormController::writeTax(const QString &text)
{
    // While the flag is up, onTaxFieldEdited() ignores the change. Without it, the first computed
    // default would be taken for a typed tax and never be updated again. This depends on setText()
    // notifying its listeners before it returns.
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

// Fills in the tax that follows from the amounts. A typed tax is left alone, and so is the field
// when no region is known or the region names no tax.
void EntryFormController::recomputeTaxDefault()
{
    if (_draft.taxManuallyEdited)
        return;
    const std::optional<RegionConfig> config = region();
    if (!config || config->taxName.isEmpty())
        return;
    const ReceiptFormFacts form = facts();
    // With several categories the base is the sum of the splits, and the amount field and
    // deductions play no part. Otherwise it is the amount less deductions, or nothing if the
    // amount is not a number; taxText() then decides what to write.
    std::optional<double> base;
    if (_multiCategory)
        base = priceLinesTotal(form.categorySplits);
    else if (const auto amount = parseFormNumber(form.amount))
        base = netAmount(form.currentDeductions(), *amount);
    writeTax(taxText(*config, base));
}

// The same for the linked expenses, based on the lines that count in the current mode, so a line
// left out by single-category mode adds no tax.
void EntryFormController::recomputeExpenseTaxDefault()
{
    if (_expenseTaxManuallyEdited)
        return;
    const std::optional<RegionConfig> config = region();
    if (!config || config->taxName.isEmpty())
        return;
    writeExpenseTax(taxText(*config, priceLinesTotal(facts().effectiveExpenseLines())));
}

// A change that did not come through writeTax() is the user's typing. From then on the default
// stays away until a change of receipt type or of category mode clears the flag.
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

// Drops the drafts that the new type has no use for: income loses category, deductions and splits,
// while any other type loses the linked expense lines. Switching back does not restore them.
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
    // Has to precede the recompute, which returns at once while the flag is set.
    _draft.taxManuallyEdited = false;
    recomputeTaxDefault();
    rebuild();
}

// ---- Drafts of the form ----

void EntryFormController::attachDeduction(const DeductionPtr &deduction)
{
    // Both ids are stored with the deduction, since detachDeduction() needs them to remove these
    // two listeners again.
    deduction->rebuildListener = deduction->amount.addListener([this](const QString &) { rebuild(); });
    deduction->taxListener = deduction->amount.addListener([this](const QString &) { recomputeTaxDefault(); });
}

void EntryFormController::detachDeduction(const DeductionPtr &deduction)
{
    deduction->amount.removeListener(deduction->rebuildListener);
    deduction->amount.removeListener(deduction->taxListener);
    // The price target is a bare pointer into the deduction, so it is cleared before the caller
    // disposes that text.
    if (_draft.priceTarget == &deduction->amount)
        _draft.priceTarget = nullptr;
}

DeductionPtr EntryFormController::addDeduction(std::optional<double> amount)
{
    auto deduction = std::make_shared<DeductionDraft>(_nextDeductionId++);
    // Set before the listeners are attached, so prefilling does not recompute the tax for each
    // deduction; start() has that done later.
    if (amount)
        deduction->amount.setText(formatMoney(*amount));
    attachDeduction(deduction);
    _deductions.push_back(deduction);
    rebuild();
    return deduction;
}

void EntryFormController::removeDeduction(const DeductionPtr &deduction)
{
    // A deduction that was already removed is ignored, so a repeated call does no harm to the
    // list.
    const auto it = std::find(_deductions.begin(), _deductions.end(), deduction);
    if (it == _deductions.end())
        return;
    // Listeners come off before the text is disposed, and the erase follows last because the
    // parameter may refer to the vector's own element.
    detachDeduction(deduction);
    deduction->amount.dispose();
    _deductions.erase(it);
    recomputeTaxDefault();
    rebuild();
}

// On losing focus the target is cleared just when it is still this deduction. If focus moves from
// A to B and B reports first, the late report from A must not wipe out B.
void EntryFormController::setDeductionFocus(const DeductionPtr &deduction, bool focused)
{
    if (focused)
        _draft.priceTarget = &deduction->amount;
    else if (_draft.priceTarget == &deduction->amount)
        _draft.priceTarget = nullptr;
}

// Neither recomputes nor rebuilds; onDraftTypeChanged() does both once after all its resets.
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
    // Shrinks the list to one row and blanks that one, since the code here and in
    // prefillFromInputs() takes the first row for granted.
    while (_expenseQuantityRows.rows().size() > 1)
        _expenseQuantityRows.remove(_expenseQuantityRows.rows().back());
    _expenseQuantityRows.rows().front()->quantity.clear();
    _expenseQuantityRows.rows().front()->unit.clear();
    // Emptying the field through the guarded setter keeps the listener from marking it as typed.
    writeExpenseTax(QString());
    _expenseTaxManuallyEdited = false;
}

// Switching on tops the splits up to two: none gets two blank ones, one gets another, and three
// stay three. Switching off keeps them, so they return when the mode does. A typed tax is given up
// either way, because the base it belonged to has changed.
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
    // Last use of the parameter, which may refer to this element.
    _categorySplits.erase(it);
    recomputeTaxDefault();
    rebuild();
}

// Split prices get no listeners when they are created, unlike deductions, so whoever edits one has
// to call this for the tax default to follow.
void EntryFormController::splitChanged()
{
    recomputeTaxDefault();
    rebuild();
}

// Switching off keeps the lines entered so far; switching on creates a first line if there is
// none, so the user has something to fill in.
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
    // As for the splits, a change of mode gives up the typed expense tax so that the recompute
    // below can take effect.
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

// The last line may be removed as well; effectiveExpenseLines() copes with an empty list.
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

// Rewrites a date that can be read in the region's format. Text that does not parse stays as
// typed, and without a region nothing happens.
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
    // Writing an equal text is skipped so that the field is not touched for nothing.
    if (formatted != _draft.date.text())
        _draft.date.setText(formatted);
}

void EntryFormController::pickCategory(const QString &category)
{
    // Raised before the category changes. A lookup by recomputeCategoryFromItems() that is still
    // waiting tests this flag afterwards and then leaves the user's choice alone.
    _categoryPickedByUser = true;
    _draft.category.set(category);
    rebuild();
}

// Takes a merchant name as final without the typing pause. If a debounce for the same name fires
// later, it finds the name already committed and stops.
void EntryFormController::commitMerchant(const QString &merchant)
{
    if (_merchantDebounce)
        _merchantDebounce->cancel();
    _committedMerchant = merchant.trimmed();
    rebuild();
}

// Without a target the chip changes the receipt's own items. That goes through the text's
// listener, so the category follows after the typing pause.
void EntryFormController::toggleItemChip(const QString &label, bool selected, EditableText *target)
{
    EditableText &text = target ? *target : _draft.items;
    text.setText(toggleItemToken(text.text(), label, selected));
}

// ---- Suggestions ----

void EntryFormController::onMerchantTextChanged()
{
    // Each keystroke restarts the wait, so the lookup starts once typing has paused.
    if (_merchantDebounce)
        _merchantDebounce->cancel();
    QPointer<EntryFormController> self(this);
    _merchantDebounce = _clock.schedule(typingDebounce, [self] {
        if (!self || !self->alive())
            return;
        const QString merchant = self->_draft.merchant.text().trimmed();
        // Typing that ends at the committed name, such as a letter added and deleted again, needs
        // no new lookup.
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
        // Tested again because the call before it can change the draft's category and so run
        // listeners.
        if (self && self->_inputs.onItemsChanged)
            self->_inputs.onItemsChanged(self->currentItemTokens());
    });
}

// Looks up a merchant and fills an empty item list with items found in the receipt text. The name
// is passed by value because the coroutine outlives the caller's string.
QCoro::Task<> EntryFormController::maybeApplyMerchantDefaults(QString merchant)
{
    QPointer<EntryFormController> self(this);
    // Copied out of the controller, which may be destroyed during a wait, while the log is still
    // needed at the end.
    ProviderContainer *container = &_container;
    DiagnosticLog *log = &_log;
    const QString name = merchant.trimmed();
    if (name.isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        std::optional<MerchantDefaults> found = co_await container->awaitFuture(merchantDefaultsProvider(name));
        // The answer is dropped if the merchant was changed or items were entered meanwhile, so a
        // slow lookup does not overwrite newer input.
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
            // A merchant without stored defaults gets an empty set under its name, so its known
            // items can still be looked for in the text.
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
        // Asked even if the text matching found items. Passing false keeps a failed lookup quiet,
        // as the user did not ask for it.
        if (askAssistant)
            co_await self->fetchAssistantItemSuggestion(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailureSummary(*log, QStringLiteral("Receipt Assistant: merchant defaults lookup failed — "), failure);
}

// Derives an expense's category from its items and the merchant. It stays out when the user picked
// a category, several categories are in use or formHeldBySave() is true.
QCoro::Task<> EntryFormController::recomputeCategoryFromItems()
{
    if (!alive() || _draft.type.value() != ReceiptType::expense || _multiCategory || _categoryPickedByUser
        || formHeldBySave())
        co_return;
    QPointer<EntryFormController> self(this);
    ProviderContainer *container = &_container;
    DiagnosticLog *log = &_log;
    const QStringList tokens = currentItemTokens();
    // Without items there is nothing to derive from, so a category that is still set is removed;
    // this works with the assistant switched off too.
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
        logFailureSummary(*log, QStringLiteral("Receipt Assistant: category lookup failed — "), failure);
        co_return;
    }
    // The conditions from the start are tested again, since the user may have picked a category or
    // changed the type during the waits.
    if (!self || !self->alive() || self->_categoryPickedByUser || self->_draft.type.value() != ReceiptType::expense
        || self->_multiCategory || self->formHeldBySave())
        co_return;
    // The result holds for the items it was computed from. Milk, bread against bread, milk still
    // passes, as order does not matter; a third item makes the sizes differ and drops the result.
    const QStringList now = self->currentItemTokens();
    bool same = now.size() == tokens.size();
    for (const QString &token : tokens)
        same = same && now.contains(token);
    if (!same)
        co_return;
    const std::optional<QString> candidate = categoryFromItems(tokens, itemDefaults, merchantDefaults);
    const std::optional<QString> earlier = std::exchange(self->_categoryFromItems, candidate);
    // With no candidate, the category is cleared just if it is the one derived last time. If Food
    // was derived and is still set, it goes; if it now reads Travel, it stays.
    if (!candidate && (!earlier || self->_draft.category.value() != earlier))
        co_return;
    if (candidate != self->_draft.category.value())
        self->_draft.category.set(candidate);
}

// Asks the assistant for items that fit the receipt text and ticks them in the item list. The flag
// decides whether the user is told when nothing comes of it.
QCoro::Task<> EntryFormController::fetchAssistantItemSuggestion(bool showFailureMessage)
{
    if (!alive() || !_inputs.hasOcrText() || _assistantBusy || !assistantEnabled())
        co_return;
    QPointer<EntryFormController> self(this);
    ProviderContainer *container = &_container;
    DiagnosticLog *log = &_log;
    // The file and merchant are noted before the first wait; the file id shows later whether the
    // form has moved on to another receipt.
    const std::optional<QString> remembered = _draft.sourceFileId;
    const QString merchant = _committedMerchant;
    // While this is up, another call returns at the guard above, so requests do not overlap.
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
        logFailureSummary(*log, QStringLiteral("Receipt Assistant: item suggestion lookup failed — "), failure);
        // The log pointer works without the controller, but the busy flag and the message need it
        // alive.
        if (self && self->alive()) {
            self->_assistantBusy = false;
            self->rebuild();
            if (showFailureMessage)
                self->_presenter.showSnackBar(assistantNoSuggestionMessage, true);
        }
        co_return;
    }
    // Rejected labels are stored in lower case and compared that way below, so a rejected Milk
    // also covers milk.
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
    // The shared pointer is held across the wait, so the service lives until its answer is in.
    std::shared_ptr<GeminiItemSuggestionService> service = container->read(geminiItemSuggestionServiceProvider);
    QStringList listed = currentItemTokens();
    QString text = *_inputs.ocrText;
    QStringList existing = history;
    QList<ItemSuggestion> suggestions =
        co_await service->suggestItems(std::move(listed), std::move(existing), std::move(text));
    if (!self || !self->alive())
        co_return;
    // An answer that arrives while formHeldBySave() is true is discarded, so the items do not
    // change under it.
    if (self->formHeldBySave()) {
        self->_assistantBusy = false;
        self->rebuild();
        co_return;
    }
    // The suggestions were made from another receipt's text, so they are dropped instead of being
    // added to the one now open.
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
    // The callback runs outside code that may close the form, so it is tested again before any
    // member is used.
    if (!self || !self->alive())
        co_return;
    _assistantBusy = false;
    _assistantLabels.clear();
    QStringList added;
    QStringList found;
    for (const ItemSuggestion &suggestion : suggestions) {
        _assistantLabels.append(suggestion.label);
        // A label rejected earlier is reported but not ticked. With Milk and Bread suggested and
        // bread rejected, both are listed as labels, Milk is added to the items and Bread goes to
        // the found list.
        if (rejected.contains(suggestion.label.toLower())) {
            found.append(suggestion.label);
        } else {
            added.append(suggestion.label);
            toggleItemChip(suggestion.label, true);
        }
    }
    rebuild();
    if (self && self->alive()) {
        // No text means there is nothing to tell, and no snack bar is shown.
        if (const auto message = assistantAnswerMessage(added, found, showFailureMessage))
            _presenter.showSnackBar(*message, true);
    }
}

} // namespace pq
