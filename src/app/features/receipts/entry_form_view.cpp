#include "features/receipts/entry_form_view.h"

#include "base/run_detached.h"
#include "core/number_text.h"
#include "services/ai/receipt_assistant_switch.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"

#include <algorithm>

namespace pq {

namespace {

template<typename T>
QStringList listOf(const AsyncValue<T> &state)
{
    return state.hasValue() && !state.hasError() ? QStringList(*state.value()) : QStringList();
}

QVariantMap chipMap(const FormChip &chip)
{
    return {{QStringLiteral("label"), chip.label},
            {QStringLiteral("value"), chip.value},
            {QStringLiteral("selected"), chip.selected}};
}

} // namespace

QVariantList chipList(const QList<FormChip> &chips)
{
    QVariantList list;
    for (const FormChip &chip : chips)
        list.append(chipMap(chip));
    return list;
}

EntryFormView::EntryFormView(ProviderContainer &container, EntryFormController &form, EntryFormDialogs &dialogs,
                             bool reducedMotion, QObject *parent)
    : ProviderViewModel(container, parent), _form(form), _draft(form.draft()), _dialogs(dialogs),
      _reducedMotion(reducedMotion)
{
    using LineModel = RowsModel<EntryFormLineRow>;
    const std::vector<LineModel::Role> lineRoles{
        {"lineId", [](const EntryFormLineRow &r) { return QVariant(r.id); }},
        {"category", [](const EntryFormLineRow &r) { return QVariant(r.category); }},
        {"prices", [](const EntryFormLineRow &r) { return QVariant(r.prices); }},
        {"removable", [](const EntryFormLineRow &r) { return QVariant(r.removable); }},
        {"categoryError", [](const EntryFormLineRow &r) { return QVariant(r.categoryError); }},
    };
    _splitRows = new LineModel(lineRoles, this);
    _expenseLineRows = new LineModel(lineRoles, this);
    _deductionRows = new RowsModel<EntryFormDeductionRow>(
        {
            {"rowId", [](const EntryFormDeductionRow &r) { return QVariant(r.id); }},
            {"amount", [](const EntryFormDeductionRow &r) { return QVariant(r.amount); }},
            {"chips", [](const EntryFormDeductionRow &r) { return QVariant(r.chips); }},
            {"error", [](const EntryFormDeductionRow &r) { return QVariant(r.error); }},
        },
        this);
    using QuantityModel = RowsModel<EntryFormQuantityRow>;
    const std::vector<QuantityModel::Role> quantityRoles{
        {"rowId", [](const EntryFormQuantityRow &r) { return QVariant(r.id); }},
        {"quantity", [](const EntryFormQuantityRow &r) { return QVariant(r.quantity); }},
        {"unit", [](const EntryFormQuantityRow &r) { return QVariant(r.unit); }},
        {"shownUnit", [](const EntryFormQuantityRow &r) { return QVariant(r.shownUnit); }},
        {"removable", [](const EntryFormQuantityRow &r) { return QVariant(r.removable); }},
        {"customUnitError", [](const EntryFormQuantityRow &r) { return QVariant(r.customUnitError); }},
    };
    _quantityRows = new QuantityModel(quantityRoles, this);
    _expenseQuantityRows = new QuantityModel(quantityRoles, this);

    for (EditableText *text : {&_draft.merchant, &_draft.date, &_draft.amount, &_draft.items, &_draft.notes, &_draft.tax,
                               &_form.expenseItems(), &_form.expenseTax()})
        _textListeners.push_back({text, text->addListener([this](const QString &) { refresh(); })});
    _typeListener = _draft.type.addListener([this](ReceiptType) { refresh(); });
    _categoryListener = _draft.category.addListener([this](const std::optional<QString> &) { refresh(); });
    _trackListener = _draft.trackQuantity.addListener([this](bool) { refresh(); });
    _expenseTrackListener = _form.expenseTrackQuantity().addListener([this](bool) { refresh(); });
    connect(&_form, &EntryFormController::changed, this, &EntryFormView::refresh);

    listen(merchantListProvider, [this](const AsyncValue<QStringList> &state) {
        _merchantList = listOf(state);
        refresh();
    });
    listen(categoryListProvider, [this](const AsyncValue<QStringList> &state) {
        _categoryList = listOf(state);
        refresh();
    });
    listen(unitListProvider, [this](const AsyncValue<QStringList> &state) {
        _unitList = listOf(state);
        refresh();
    });
    listen(receiptAssistantEnabledProvider, [this](const bool &enabled) {
        _assistantEnabled = enabled;
        refresh();
    });
    _dialogs.attach(&_form);
    refresh();
}

EntryFormView::~EntryFormView()
{
    for (const auto &[text, id] : _textListeners)
        text->removeListener(id);
    _draft.type.removeListener(_typeListener);
    _draft.category.removeListener(_categoryListener);
    _draft.trackQuantity.removeListener(_trackListener);
    _form.expenseTrackQuantity().removeListener(_expenseTrackListener);
    _merchantItemsSubscription.close();
    closeSubscriptions();
}

void EntryFormView::watchMerchantItems()
{
    const QString merchant = _form.committedMerchant();
    if (merchant == _knownItemsMerchant)
        return;
    _knownItemsMerchant = merchant;
    _knownItems.clear();
    _merchantItemsSubscription.close();
    if (merchant.isEmpty() || !container())
        return;
    _merchantItemsSubscription = container()->listen(
        merchantItemsProvider(merchant),
        [this, merchant](const AsyncValue<QStringList> &state) {
            if (merchant != _knownItemsMerchant)
                return;
            _knownItems = listOf(state);
            refresh();
        },
        false);
    const AsyncValue<QStringList> now = container()->read(merchantItemsProvider(merchant));
    _knownItems = listOf(now);
}

std::vector<EntryFormLineRow> EntryFormView::lineRows(const std::vector<PriceLinePtr> &lines, bool removable,
                                                      bool showErrors) const
{
    auto shown = [showErrors](const std::optional<QString> &message) {
        return showErrors ? message.value_or(QString()) : QString();
    };
    std::vector<EntryFormLineRow> rows;
    for (const PriceLinePtr &line : lines) {
        EntryFormLineRow row;
        row.id = line->id;
        row.category = line->category.value_or(QString());
        row.removable = removable;
        row.categoryError = shown(lineCategoryError(PriceLineFacts{line->category, {}}));
        for (const SplitPricePtr &price : line->prices) {
            const QString selected = price->selected.value_or(QString());
            row.prices.append(QVariantMap{{QStringLiteral("selected"), selected},
                                          {QStringLiteral("custom"), price->custom.text()},
                                          {QStringLiteral("isCustom"), selected == customPriceMarker},
                                          {QStringLiteral("removable"), line->prices.size() > 1},
                                          {QStringLiteral("error"),
                                           shown(priceEntryError(PriceEntryFacts{price->selected, price->custom.text()}))}});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<EntryFormQuantityRow> EntryFormView::quantityRowsOf(const std::vector<QuantityRowPtr> &rows,
                                                                bool showErrors) const
{
    std::vector<EntryFormQuantityRow> out;
    for (const QuantityRowPtr &row : rows) {
        const QuantityRowFacts facts{row->quantity.text(), row->unit.text(), row->customUnit};
        out.push_back(EntryFormQuantityRow{row->id, row->quantity.text(), row->unit.text(),
                                           shownUnitChoice(_unitList, row->unit.text(), row->customUnit),
                                           rows.size() > 1,
                                           showErrors ? customUnitError(facts).value_or(QString()) : QString()});
    }
    return out;
}

void EntryFormView::refresh()
{
    if (_refreshing)
        return;
    _refreshing = true;
    watchMerchantItems();
    const ReceiptFormFacts facts = _form.facts();
    const QString symbol = currencySymbolOf(facts.region);
    const EntryFormInputs &inputs = _form.inputs();

    assign(_merchant, facts.merchant, &EntryFormView::merchantChanged);
    assign(_date, facts.date, &EntryFormView::dateChanged);
    assign(_amount, facts.amount, &EntryFormView::amountChanged);
    assign(_items, facts.items, &EntryFormView::itemsChanged);
    assign(_notes, facts.notes, &EntryFormView::notesChanged);
    assign(_tax, facts.tax, &EntryFormView::taxChanged);
    assign(_expenseItems, facts.expenseItems, &EntryFormView::expenseItemsChanged);
    assign(_expenseTax, facts.expenseTax, &EntryFormView::expenseTaxChanged);

    const bool income = facts.type == ReceiptType::income;
    assign(_isIncome, income, &EntryFormView::isIncomeChanged);
    assign(_multiCategory, facts.multiCategory, &EntryFormView::multiCategoryChanged);
    assign(_includesExpenses, facts.includesExpenses, &EntryFormView::includesExpensesChanged);
    assign(_expenseMultiCategory, facts.expenseMultiCategory, &EntryFormView::expenseMultiCategoryChanged);
    assign(_trackQuantity, facts.trackQuantity, &EntryFormView::trackQuantityChanged);
    assign(_expenseTrackQuantity, facts.expenseTrackQuantity, &EntryFormView::expenseTrackQuantityChanged);
    assign(_saving, _form.saving(), &EntryFormView::savingChanged);
    assign(_assistantBusy, _form.assistantBusy(), &EntryFormView::assistantBusyChanged);
    const QStringList tokens = itemTokens(facts.items);
    assign(_assistantVisible, _assistantEnabled && inputs.hasOcrText(), &EntryFormView::assistantVisibleChanged);
    assign(_assistantText,
           tokens.isEmpty() ? QStringLiteral("Ask Receipt Assistant")
                            : QStringLiteral("Ask Receipt Assistant for another item"),
           &EntryFormView::assistantTextChanged);

    const EntryFormVisibility v = entryFormVisibility(facts);
    assign(_sections,
           QVariantMap{{QStringLiteral("multiCategorySwitch"), v.multiCategorySwitch},
                       {QStringLiteral("splitRows"), v.splitRows},
                       {QStringLiteral("amount"), v.amount},
                       {QStringLiteral("deductions"), v.deductions},
                       {QStringLiteral("tax"), v.tax},
                       {QStringLiteral("taxPriceLines"), v.taxPriceLines},
                       {QStringLiteral("quantitySwitch"), v.quantitySwitch},
                       {QStringLiteral("quantityRows"), v.quantityRows},
                       {QStringLiteral("incomeExpenses"), v.incomeExpenses},
                       {QStringLiteral("expenseDetails"), v.expenseDetails},
                       {QStringLiteral("expenseQuantity"), v.expenseQuantity},
                       {QStringLiteral("expenseTax"), v.expenseTax},
                       {QStringLiteral("totalLine"), v.totalLine},
                       {QStringLiteral("categoryChips"), v.categoryChips}},
           &EntryFormView::sectionsChanged);
    assign(_labels,
           QVariantMap{{QStringLiteral("currencySymbol"), symbol},
                       {QStringLiteral("amount"), income ? QStringLiteral("Income amount") : QStringLiteral("Total price")},
                       {QStringLiteral("tax"), taxFieldLabel(facts.region)},
                       {QStringLiteral("taxHelp"), taxFieldHelp(facts.region)},
                       {QStringLiteral("expenseTax"), expenseTaxFieldLabel(facts.region)},
                       {QStringLiteral("expenseTaxHelp"), expenseTaxFieldHelp(facts.region)},
                       {QStringLiteral("dateHint"), dateFieldHint(facts.region)}},
           &EntryFormView::labelsChanged);
    // A section's message shows once a save found the section invalid, and then follows what the
    // user fixes: a category picked after the save takes "Please select a category." away.
    auto sectionFailed = [this](FormSection section) {
        const QList<FieldError> &failed = _form.fieldErrors();
        return std::any_of(failed.cbegin(), failed.cend(), [section](const FieldError &e) { return e.section == section; });
    };
    QVariantMap errors;
    if (!_form.fieldErrors().isEmpty()) {
        for (const FieldError &error : validateFormFields(facts)) {
            const QString name = formSectionName(error.section);
            if (sectionFailed(error.section) && !errors.contains(name))
                errors.insert(name, error.message);
        }
    }
    assign(_fieldErrors, errors, &EntryFormView::fieldErrorsChanged);

    assign(_amountChips, chipList(pq::priceChips(inputs.priceCandidates, symbol, facts.amount)),
           &EntryFormView::amountChipsChanged);
    assign(_taxChips, chipList(pq::priceChips(inputs.priceCandidates, symbol, facts.tax)), &EntryFormView::taxChipsChanged);
    assign(_zeroTaxChip, chipMap(zeroAmountChip(symbol, facts.tax)), &EntryFormView::zeroTaxChipChanged);
    assign(_dateChips, chipList(pq::dateChips(inputs.dateCandidates, facts.date)), &EntryFormView::dateChipsChanged);
    assign(_itemChips, chipList(pq::itemChips(_knownItems, facts.items, _form.assistantLabels())),
           &EntryFormView::itemChipsChanged);
    assign(_expenseItemChips, chipList(pq::itemChips(_knownItems, facts.expenseItems, {})),
           &EntryFormView::expenseItemChipsChanged);
    QVariantList categoryChips;
    for (const QString &category : _categoryList)
        categoryChips.append(chipMap(FormChip{category, category, facts.category == category}));
    assign(_categoryChips, categoryChips, &EntryFormView::categoryChipsChanged);
    assign(_merchantSuggestions, pq::merchantSuggestions(_merchantList, facts.merchant),
           &EntryFormView::merchantSuggestionsChanged);
    assign(_categories, _categoryList, &EntryFormView::categoriesChanged);
    assign(_unitChoices, pq::unitChoices(_unitList), &EntryFormView::unitChoicesChanged);
    QVariantList priceOptions;
    for (double candidate : inputs.priceCandidates)
        priceOptions.append(QVariantMap{{QStringLiteral("label"), symbol + formatMoney(candidate)},
                                        {QStringLiteral("value"), formatMoney(candidate)}});
    priceOptions.append(
        QVariantMap{{QStringLiteral("label"), QStringLiteral("Custom...")}, {QStringLiteral("value"), customPriceMarker}});
    assign(_priceOptions, priceOptions, &EntryFormView::priceOptionsChanged);

    assign(_taxPriceLines, pq::taxPriceLines(facts), &EntryFormView::taxPriceLinesChanged);
    assign(_expenseTaxPriceLines, pq::expenseTaxPriceLines(facts), &EntryFormView::expenseTaxPriceLinesChanged);
    assign(_totalLine, totalPriceLine(facts), &EntryFormView::totalLineChanged);
    assign(_splitTotal, splitTotalLine(facts.categorySplits, symbol), &EntryFormView::splitTotalChanged);
    assign(_expenseSplitTotal, splitTotalLine(facts.effectiveExpenseLines(), symbol),
           &EntryFormView::expenseSplitTotalChanged);
    assign(_summaryRows, summaryRowList(saveSummaryOf(facts)), &EntryFormView::summaryRowsChanged);
    assign(_errorText, _form.errorText().value_or(QString()), &EntryFormView::errorTextChanged);
    assign(_lastError, _form.lastError() ? ErrorDetail::from(*_form.lastError()) : ErrorDetail(),
           &EntryFormView::lastErrorChanged);

    // A row's own messages show once a save found its section invalid (as the section's
    // message does), and then follow what the user fixes.
    _splitRows->setRows(lineRows(_form.categorySplits(), true, sectionFailed(FormSection::splits)));
    _expenseLineRows->setRows(lineRows(_form.effectiveExpenseLines(), facts.expenseMultiCategory,
                                       sectionFailed(FormSection::expenseCategories)));
    std::vector<EntryFormDeductionRow> deductions;
    const bool deductionsFailed = sectionFailed(FormSection::deductions);
    for (const DeductionPtr &deduction : _form.deductions())
        deductions.push_back(EntryFormDeductionRow{
            deduction->id, deduction->amount.text(),
            chipList(pq::priceChips(inputs.priceCandidates, symbol, deduction->amount.text())),
            deductionsFailed ? amountTextError(deduction->amount.text(), false).value_or(QString()) : QString()});
    _deductionRows->setRows(std::move(deductions));
    _quantityRows->setRows(quantityRowsOf(_draft.quantityRows(), sectionFailed(FormSection::quantity)));
    _expenseQuantityRows->setRows(
        quantityRowsOf(_form.expenseQuantityRows(), sectionFailed(FormSection::expenseQuantity)));
    _refreshing = false;
}

// ---- Texts ----

void EntryFormView::setMerchant(const QString &text) { _draft.merchant.setText(text); }
void EntryFormView::setDate(const QString &text) { _draft.date.setText(text); }
void EntryFormView::setAmount(const QString &text) { _draft.amount.setText(text); }
void EntryFormView::setItems(const QString &text) { _draft.items.setText(text); }
void EntryFormView::setNotes(const QString &text) { _draft.notes.setText(text); }
void EntryFormView::setTax(const QString &text) { _draft.tax.setText(text); }
void EntryFormView::setExpenseItems(const QString &text) { _form.expenseItems().setText(text); }
void EntryFormView::setExpenseTax(const QString &text) { _form.expenseTax().setText(text); }

// ---- Actions ----

void EntryFormView::setIncome(bool income)
{
    _draft.type.set(income ? ReceiptType::income : ReceiptType::expense);
    refresh();
}

void EntryFormView::chooseMerchant(const QString &merchant)
{
    _draft.merchant.setText(merchant);
    _form.commitMerchant(merchant);
    refresh();
}

void EntryFormView::submitMerchant(const QString &highlighted)
{
    _form.commitMerchant(_draft.merchant.text());
    if (!highlighted.isEmpty() && _merchantSuggestions.contains(highlighted)) {
        chooseMerchant(highlighted);
        return;
    }
    refresh();
}

void EntryFormView::dateFocusLost() { _form.dateFocusLost(); }
void EntryFormView::pickDate(const QString &date) { _draft.date.setText(date); }
void EntryFormView::pickAmount(const QString &value) { _draft.amount.setText(value); }
void EntryFormView::pickTax(const QString &value) { _draft.tax.setText(value); }
void EntryFormView::toggleItem(const QString &label, bool selected) { _form.toggleItemChip(label, selected); }

void EntryFormView::toggleExpenseItem(const QString &label, bool selected)
{
    _form.toggleItemChip(label, selected, &_form.expenseItems());
}

void EntryFormView::pickCategory(const QString &category) { _form.pickCategory(category); }

void EntryFormView::askAssistant()
{
    if (_form.assistantBusy())
        return;
    runDetached(_form.fetchAssistantItemSuggestion());
}

PriceLinePtr EntryFormView::lineOf(bool expense, int lineId) const
{
    for (const PriceLinePtr &line : expense ? _form.expenseLines() : _form.categorySplits()) {
        if (line->id == lineId)
            return line;
    }
    return nullptr;
}

SplitPricePtr EntryFormView::priceOf(bool expense, int lineId, int priceIndex) const
{
    const PriceLinePtr line = lineOf(expense, lineId);
    if (!line || priceIndex < 0 || priceIndex >= int(line->prices.size()))
        return nullptr;
    return line->prices[size_t(priceIndex)];
}

void EntryFormView::lineChanged(bool expense)
{
    if (expense)
        _form.expenseLineChanged();
    else
        _form.splitChanged();
}

void EntryFormView::setMultiCategory(bool on) { _form.setMultiCategoryMode(on); }
void EntryFormView::addSplit() { _form.addCategorySplit(); }
void EntryFormView::setHasExpenses(bool on) { _form.setHasExpenses(on); }
void EntryFormView::setExpenseMultiCategory(bool on) { _form.setExpenseMultiCategoryMode(on); }
void EntryFormView::addExpenseLine() { _form.addExpenseLine(); }

void EntryFormView::removeLine(bool expense, int lineId)
{
    if (const PriceLinePtr line = lineOf(expense, lineId)) {
        if (expense)
            _form.removeExpenseLine(line);
        else
            _form.removeCategorySplit(line);
    }
}

void EntryFormView::setLineCategory(bool expense, int lineId, const QString &category)
{
    if (const PriceLinePtr line = lineOf(expense, lineId)) {
        line->category = category;
        lineChanged(expense);
    }
}

void EntryFormView::choosePrice(bool expense, int lineId, int priceIndex, const QString &value)
{
    if (const SplitPricePtr price = priceOf(expense, lineId, priceIndex)) {
        price->selected = value;
        lineChanged(expense);
    }
}

void EntryFormView::setCustomPrice(bool expense, int lineId, int priceIndex, const QString &text)
{
    if (const SplitPricePtr price = priceOf(expense, lineId, priceIndex)) {
        price->custom.setText(text);
        lineChanged(expense);
    }
}

void EntryFormView::addPrice(bool expense, int lineId)
{
    if (const PriceLinePtr line = lineOf(expense, lineId)) {
        line->addPrice();
        lineChanged(expense);
    }
}

void EntryFormView::removePrice(bool expense, int lineId, int priceIndex)
{
    const PriceLinePtr line = lineOf(expense, lineId);
    const SplitPricePtr price = priceOf(expense, lineId, priceIndex);
    if (line && price) {
        line->removePrice(price);
        lineChanged(expense);
    }
}

DeductionPtr EntryFormView::deductionOf(int id) const
{
    for (const DeductionPtr &deduction : _form.deductions()) {
        if (deduction->id == id)
            return deduction;
    }
    return nullptr;
}

void EntryFormView::addDeduction() { _form.addDeduction(); }

void EntryFormView::removeDeduction(int id)
{
    if (const DeductionPtr deduction = deductionOf(id))
        _form.removeDeduction(deduction);
}

void EntryFormView::setDeductionAmount(int id, const QString &text)
{
    if (const DeductionPtr deduction = deductionOf(id))
        deduction->amount.setText(text);
}

void EntryFormView::setDeductionFocus(int id, bool focused)
{
    if (const DeductionPtr deduction = deductionOf(id))
        _form.setDeductionFocus(deduction, focused);
}

QuantityRowPtr EntryFormView::quantityRowOf(bool expense, int id) const
{
    for (const QuantityRowPtr &row : expense ? _form.expenseQuantityRows() : _draft.quantityRows()) {
        if (row->id == id)
            return row;
    }
    return nullptr;
}

void EntryFormView::setTrackQuantity(bool on) { _draft.trackQuantity.set(on); }
void EntryFormView::setExpenseTrackQuantity(bool on) { _form.expenseTrackQuantity().set(on); }

void EntryFormView::addQuantityRow(bool expense)
{
    if (expense)
        _form.addExpenseQuantityRow();
    else
        _draft.addQuantityRow();
    refresh();
}

void EntryFormView::removeQuantityRow(bool expense, int id)
{
    if (const QuantityRowPtr row = quantityRowOf(expense, id)) {
        if (expense)
            _form.removeExpenseQuantityRow(row);
        else
            _draft.removeQuantityRow(row);
        refresh();
    }
}

void EntryFormView::setQuantity(bool expense, int id, const QString &text)
{
    if (const QuantityRowPtr row = quantityRowOf(expense, id)) {
        row->quantity.setText(text);
        refresh();
    }
}

void EntryFormView::chooseUnit(bool expense, int id, const QString &choice)
{
    const QuantityRowPtr row = quantityRowOf(expense, id);
    if (!row)
        return;
    if (choice == customUnitChoice) {
        row->customUnit = true;
        row->unit.clear();
    } else {
        row->customUnit = false;
        row->unit.setText(choice);
    }
    refresh();
}

void EntryFormView::setCustomUnit(bool expense, int id, const QString &text)
{
    if (const QuantityRowPtr row = quantityRowOf(expense, id)) {
        row->unit.setText(text);
        refresh();
    }
}

void EntryFormView::save()
{
    if (_form.saving())
        return;
    runDetached(_form.save());
    refresh();
}

} // namespace pq
