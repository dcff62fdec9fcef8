/*
 * Keeps a flat, ready-made copy of the form's state for QML: plain values and maps behind
 * properties with a notify signal, and repeating lines behind list models whose pointers stay
 * fixed. A user action enters through a property setter or an invokable, which names its target by
 * id, index or text. New values come back through refresh(), and assign() stores a value and
 * announces it if it differs from the stored one. The row structs carry everything a delegate
 * shows, so QML needs no access to the objects behind them.
 */
#pragma once
// The entry form as QML sees it: every text, flag, chip row, line and list of the form's
// sections, derived from the form controller, its draft and the reference lists, and the
// actions the controls call. Typing writes into the draft; everything shown is recomputed in
// refresh() after any change of the draft, the form or the lists, and stored so that a getter
// never reads the provider graph.
#include "features/receipts/entry_form_controller.h"
#include "features/receipts/entry_form_dialogs.h"
#include "features/receipts/entry_form_view_rules.h"
#include "platform/state/provider_view_model.h"
#include "ui/error_detail.h"
#include "ui/row_list_model.h"

#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace pq {

// A split of a multi-category expense or an expense line of an income receipt.
struct EntryFormLineRow
{
    // Handed back by the delegate in calls such as removeLine and setLineCategory. An id still
    // names the same line after lines above it were added or removed, which a row number would
    // not.
    int id = 0;
    QString category;
    // The entries carry no id of their own, so choosePrice, setCustomPrice and removePrice address
    // them by position within this line.
    QVariantList prices; // {selected, custom, isCustom, removable, error} per price entry
    bool removable = true;
    // Shown once a save found the section invalid, and live from then on.
    QString categoryError;
    // Compares all members, nested price maps included, so a field added later takes part without
    // further code. The new field's type needs an equality of its own; otherwise this operator is
    // deleted and code that compares rows stops compiling.
    bool operator==(const EntryFormLineRow &) const = default;
};

// Has no removable flag, unlike the line and quantity rows, so a delegate cannot read from the row
// whether to offer removal.
struct EntryFormDeductionRow
{
    int id = 0;
    QString amount;
    QVariantList chips;
    QString error; // its own message, once a save found the deductions invalid
    bool operator==(const EntryFormDeductionRow &) const = default;
};

struct EntryFormQuantityRow
{
    int id = 0;
    QString quantity;
    QString unit;
    QString shownUnit; // the drop-down's value: a unit, "Custom..." or ""
    // Starts as false, whereas a line row starts as true, so code that fills a quantity row has to
    // set it before the row can be removed in QML.
    bool removable = false;
    QString customUnitError; // as the line's messages

    bool operator==(const EntryFormQuantityRow &) const = default;
};

// The view borrows the form and the dialogs and owns neither. Properties marked CONSTANT have no
// notify signal: QML would not learn of a later change, so their values must be settled in the
// constructor and left alone after it.
class EntryFormView : public ProviderViewModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that hosts the entry form.")
    Q_PROPERTY(pq::EntryFormDialogs *dialogs READ dialogs CONSTANT)
    Q_PROPERTY(bool reducedMotion READ reducedMotion CONSTANT)

    Q_PROPERTY(QString merchant READ merchant WRITE setMerchant NOTIFY merchantChanged)
    Q_PROPERTY(QString date READ date WRITE setDate NOTIFY dateChanged)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY amountChanged)
    Q_PROPERTY(QString items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY notesChanged)
    Q_PROPERTY(QString tax READ tax WRITE setTax NOTIFY taxChanged)
    Q_PROPERTY(QString expenseItems READ expenseItems WRITE setExpenseItems NOTIFY expenseItemsChanged)
    Q_PROPERTY(QString expenseTax READ expenseTax WRITE setExpenseTax NOTIFY expenseTaxChanged)

    Q_PROPERTY(bool isIncome READ isIncome NOTIFY isIncomeChanged)
    Q_PROPERTY(bool multiCategory READ multiCategory NOTIFY multiCategoryChanged)
    Q_PROPERTY(bool includesExpenses READ includesExpenses NOTIFY includesExpensesChanged)
    Q_PROPERTY(bool expenseMultiCategory READ expenseMultiCategory NOTIFY expenseMultiCategoryChanged)
    Q_PROPERTY(bool trackQuantity READ trackQuantity NOTIFY trackQuantityChanged)
    Q_PROPERTY(bool expenseTrackQuantity READ expenseTrackQuantity NOTIFY expenseTrackQuantityChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(bool assistantBusy READ assistantBusy NOTIFY assistantBusyChanged)
    Q_PROPERTY(bool assistantVisible READ assistantVisible NOTIFY assistantVisibleChanged)
    Q_PROPERTY(QString assistantText READ assistantText NOTIFY assistantTextChanged)

    Q_PROPERTY(QVariantMap sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY labelsChanged)
    Q_PROPERTY(QVariantMap fieldErrors READ fieldErrors NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QVariantList amountChips READ amountChips NOTIFY amountChipsChanged)
    Q_PROPERTY(QVariantList taxChips READ taxChips NOTIFY taxChipsChanged)
    Q_PROPERTY(QVariantMap zeroTaxChip READ zeroTaxChip NOTIFY zeroTaxChipChanged)
    Q_PROPERTY(QVariantList dateChips READ dateChips NOTIFY dateChipsChanged)
    Q_PROPERTY(QVariantList itemChips READ itemChips NOTIFY itemChipsChanged)
    Q_PROPERTY(QVariantList expenseItemChips READ expenseItemChips NOTIFY expenseItemChipsChanged)
    Q_PROPERTY(QVariantList categoryChips READ categoryChips NOTIFY categoryChipsChanged)
    Q_PROPERTY(QStringList merchantSuggestions READ merchantSuggestions NOTIFY merchantSuggestionsChanged)
    Q_PROPERTY(QStringList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(QStringList unitChoices READ unitChoices NOTIFY unitChoicesChanged)
    Q_PROPERTY(QVariantList priceOptions READ priceOptions NOTIFY priceOptionsChanged)
    Q_PROPERTY(QStringList taxPriceLines READ taxPriceLines NOTIFY taxPriceLinesChanged)
    Q_PROPERTY(QStringList expenseTaxPriceLines READ expenseTaxPriceLines NOTIFY expenseTaxPriceLinesChanged)
    Q_PROPERTY(QString totalLine READ totalLine NOTIFY totalLineChanged)
    Q_PROPERTY(QString splitTotal READ splitTotal NOTIFY splitTotalChanged)
    Q_PROPERTY(QString expenseSplitTotal READ expenseSplitTotal NOTIFY expenseSplitTotalChanged)
    Q_PROPERTY(QVariantList summaryRows READ summaryRows NOTIFY summaryRowsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(pq::ErrorDetail lastError READ lastError NOTIFY lastErrorChanged)

    Q_PROPERTY(QAbstractListModel *splitRows READ splitRows CONSTANT)
    Q_PROPERTY(QAbstractListModel *expenseLineRows READ expenseLineRows CONSTANT)
    Q_PROPERTY(QAbstractListModel *deductionRows READ deductionRows CONSTANT)
    Q_PROPERTY(QAbstractListModel *quantityRows READ quantityRows CONSTANT)
    Q_PROPERTY(QAbstractListModel *expenseQuantityRows READ expenseQuantityRows CONSTANT)

public:
    // The form and the dialogs are kept as references, so both have to outlive the view. The
    // parent takes part in ordinary QObject ownership and deletes the view with itself.
    EntryFormView(ProviderContainer &container, EntryFormController &form, EntryFormDialogs &dialogs,
                  bool reducedMotion, QObject *parent = nullptr);
    ~EntryFormView() override;

    // Takes the address of a reference, so QML does not have to check for null. Ownership stays
    // with whoever made the dialogs.
    EntryFormDialogs *dialogs() const { return &_dialogs; }
    // Fixed for the life of the view; a change of the setting while the form is open does not
    // reach QML through this property.
    bool reducedMotion() const { return _reducedMotion; }

    QString merchant() const { return _merchant; }
    QString date() const { return _date; }
    // Kept as text and not as a number, so that unfinished input such as "12." keeps its dot when
    // it is shown again. The same goes for the tax and expense tax texts.
    QString amount() const { return _amount; }
    QString items() const { return _items; }
    QString notes() const { return _notes; }
    QString tax() const { return _tax; }
    QString expenseItems() const { return _expenseItems; }
    QString expenseTax() const { return _expenseTax; }
    void setMerchant(const QString &text);
    void setDate(const QString &text);
    void setAmount(const QString &text);
    void setItems(const QString &text);
    void setNotes(const QString &text);
    void setTax(const QString &text);
    void setExpenseItems(const QString &text);
    void setExpenseTax(const QString &text);

    bool isIncome() const { return _isIncome; }
    bool multiCategory() const { return _multiCategory; }
    bool includesExpenses() const { return _includesExpenses; }
    bool expenseMultiCategory() const { return _expenseMultiCategory; }
    bool trackQuantity() const { return _trackQuantity; }
    bool expenseTrackQuantity() const { return _expenseTrackQuantity; }
    bool saving() const { return _saving; }
    bool assistantBusy() const { return _assistantBusy; }
    bool assistantVisible() const { return _assistantVisible; }
    QString assistantText() const { return _assistantText; }

    // The whole map has one notify signal, so a change under one key re-evaluates the bindings
    // that read the other keys too. A key that is absent reads as undefined in QML.
    QVariantMap sections() const { return _sections; }
    QVariantMap labels() const { return _labels; }
    QVariantMap fieldErrors() const { return _fieldErrors; }
    QVariantList amountChips() const { return _amountChips; }
    QVariantList taxChips() const { return _taxChips; }
    QVariantMap zeroTaxChip() const { return _zeroTaxChip; }
    QVariantList dateChips() const { return _dateChips; }
    QVariantList itemChips() const { return _itemChips; }
    QVariantList expenseItemChips() const { return _expenseItemChips; }
    QVariantList categoryChips() const { return _categoryChips; }
    QStringList merchantSuggestions() const { return _merchantSuggestions; }
    QStringList categories() const { return _categories; }
    QStringList unitChoices() const { return _unitChoices; }
    QVariantList priceOptions() const { return _priceOptions; }
    QStringList taxPriceLines() const { return _taxPriceLines; }
    QStringList expenseTaxPriceLines() const { return _expenseTaxPriceLines; }
    QString totalLine() const { return _totalLine; }
    QString splitTotal() const { return _splitTotal; }
    QString expenseSplitTotal() const { return _expenseSplitTotal; }
    QVariantList summaryRows() const { return _summaryRows; }
    QString errorText() const { return _errorText; }
    ErrorDetail lastError() const { return _lastError; }

    // Handed out as the base class because QML works through roles and model signals and needs no
    // knowledge of the row type. The pointer is constant while the rows change, so an update has
    // to go into the existing model; a replaced model would go unnoticed.
    QAbstractListModel *splitRows() const { return _splitRows; }
    QAbstractListModel *expenseLineRows() const { return _expenseLineRows; }
    QAbstractListModel *deductionRows() const { return _deductionRows; }
    QAbstractListModel *quantityRows() const { return _quantityRows; }
    QAbstractListModel *expenseQuantityRows() const { return _expenseQuantityRows; }

    // ---- Actions of the controls ----
    Q_INVOKABLE void setIncome(bool income);
    Q_INVOKABLE void chooseMerchant(const QString &merchant);
    // Enter in the merchant field: commits the typed text, then takes the highlighted suggestion
    // when the list shows one (highlighted is empty otherwise).
    Q_INVOKABLE void submitMerchant(const QString &highlighted = QString());
    Q_INVOKABLE void dateFocusLost();
    Q_INVOKABLE void pickDate(const QString &date);
    // Takes the chip's value, not its label, so the label can be worded for display without
    // affecting what is entered.
    Q_INVOKABLE void pickAmount(const QString &value);
    Q_INVOKABLE void pickTax(const QString &value);
    // Here the label itself identifies the chip, in contrast to the amount and tax chips, so it
    // has to arrive exactly as the chip list gave it.
    Q_INVOKABLE void toggleItem(const QString &label, bool selected);
    Q_INVOKABLE void toggleExpenseItem(const QString &label, bool selected);
    Q_INVOKABLE void pickCategory(const QString &category);
    Q_INVOKABLE void askAssistant();

    Q_INVOKABLE void setMultiCategory(bool on);
    Q_INVOKABLE void addSplit();
    Q_INVOKABLE void setHasExpenses(bool on);
    Q_INVOKABLE void setExpenseMultiCategory(bool on);
    Q_INVOKABLE void addExpenseLine();
    // A split (expense false) or an expense line (expense true), found by its id.
    Q_INVOKABLE void removeLine(bool expense, int lineId);
    Q_INVOKABLE void setLineCategory(bool expense, int lineId, const QString &category);
    // priceIndex counts within the one line and holds only for the prices currently shown. With
    // three prices, removing index 0 turns the former index 2 into 1, so a delegate must not keep
    // an old index across a removal.
    Q_INVOKABLE void choosePrice(bool expense, int lineId, int priceIndex, const QString &value);
    Q_INVOKABLE void setCustomPrice(bool expense, int lineId, int priceIndex, const QString &text);
    Q_INVOKABLE void addPrice(bool expense, int lineId);
    Q_INVOKABLE void removePrice(bool expense, int lineId, int priceIndex);

    Q_INVOKABLE void addDeduction();
    Q_INVOKABLE void removeDeduction(int id);
    Q_INVOKABLE void setDeductionAmount(int id, const QString &text);
    Q_INVOKABLE void setDeductionFocus(int id, bool focused);

    Q_INVOKABLE void setTrackQuantity(bool on);
    Q_INVOKABLE void setExpenseTrackQuantity(bool on);
    // The flag chooses between the receipt's own quantity rows and those of its expenses, as it
    // does for lines. An id is looked up together with the flag, so callers have to pass the pair
    // that belongs together.
    Q_INVOKABLE void addQuantityRow(bool expense);
    Q_INVOKABLE void removeQuantityRow(bool expense, int id);
    Q_INVOKABLE void setQuantity(bool expense, int id, const QString &text);
    Q_INVOKABLE void chooseUnit(bool expense, int id, const QString &choice);
    Q_INVOKABLE void setCustomUnit(bool expense, int id, const QString &text);

    // Returns nothing, so QML follows the outcome through properties such as saving, fieldErrors,
    // errorText and lastError.
    Q_INVOKABLE void save();

public slots:
    // A slot without arguments, so it can be connected to a signal of any signature. Repeating it
    // with nothing changed is silent for the fields stored through assign().
    void refresh();

signals:
    // One signal per property, so a keystroke in one field does not force bindings on unrelated
    // fields to run again. None carries the new value; receivers read it from the getter.
    void merchantChanged();
    void dateChanged();
    void amountChanged();
    void itemsChanged();
    void notesChanged();
    void taxChanged();
    void expenseItemsChanged();
    void expenseTaxChanged();
    void isIncomeChanged();
    void multiCategoryChanged();
    void includesExpensesChanged();
    void expenseMultiCategoryChanged();
    void trackQuantityChanged();
    void expenseTrackQuantityChanged();
    void savingChanged();
    void assistantBusyChanged();
    void assistantVisibleChanged();
    void assistantTextChanged();
    void sectionsChanged();
    void labelsChanged();
    void fieldErrorsChanged();
    void amountChipsChanged();
    void taxChipsChanged();
    void zeroTaxChipChanged();
    void dateChipsChanged();
    void itemChipsChanged();
    void expenseItemChipsChanged();
    void categoryChipsChanged();
    void merchantSuggestionsChanged();
    void categoriesChanged();
    void unitChoicesChanged();
    void priceOptionsChanged();
    void taxPriceLinesChanged();
    void expenseTaxPriceLinesChanged();
    void totalLineChanged();
    void splitTotalChanged();
    void expenseSplitTotalChanged();
    void summaryRowsChanged();
    void errorTextChanged();
    void lastErrorChanged();

private:
    // Stores a value and emits the property's signal if it differs. T is deduced from both field
    // and value, so the two types must match exactly: a string literal for a QString field does
    // not compile and has to be wrapped in a QString first.
    template<typename T>
    void assign(T &field, T value, void (EntryFormView::*signal)())
    {
        // Stops the echo between a text field and its property: with "12.50" stored, a second
        // "12.50" ends here without a signal, while "12.5" is a different text and goes on. Lists
        // and maps are compared by content.
        if (field == value)
            return;
        // Has to come before the emit, because directly connected handlers run inside it and read
        // the getter; the other way round they would show the old value.
        field = std::move(value);
        // Handlers run at this point, while fields due to be assigned later still hold their
        // previous values. Code reacting to one signal should not count on the other properties
        // being up to date yet.
        emit(this->*signal)();
    }
    // The lookups from here to quantityRowOf turn what QML passes in, an id plus the flag for the
    // list, into the draft's own objects. Shared by the actions, they keep the choice of list in
    // one place.
    PriceLinePtr lineOf(bool expense, int lineId) const;
    SplitPricePtr priceOf(bool expense, int lineId, int priceIndex) const;
    DeductionPtr deductionOf(int id) const;
    QuantityRowPtr quantityRowOf(bool expense, int id) const;
    void lineChanged(bool expense);
    void watchMerchantItems();
    // Serves both the splits and the expense lines. The removable flag applies to the list as a
    // whole, and showErrors keeps messages back until a save has found the section invalid.
    std::vector<EntryFormLineRow> lineRows(const std::vector<PriceLinePtr> &lines, bool removable,
                                           bool showErrors) const;
    // Gets no removable flag from the caller, unlike lineRows.
    std::vector<EntryFormQuantityRow> quantityRowsOf(const std::vector<QuantityRowPtr> &rows, bool showErrors) const;

    EntryFormController &_form;
    // The constructor takes no draft, so this one is reached through its other arguments. Members
    // are initialised in the order they are declared; _form has to stay above this line if the
    // draft is taken from it.
    ReceiptDraftController &_draft;
    EntryFormDialogs &_dialogs;
    bool _reducedMotion;
    // Pairs each listener id with the text it was registered on, since the id alone does not say
    // where to remove it. The pointers are not owned, so the texts must still exist when the
    // listeners are taken off.
    std::vector<std::pair<EditableText *, ListenerId>> _textListeners;
    ListenerId _typeListener = 0;
    ListenerId _categoryListener = 0;
    ListenerId _trackListener = 0;
    ListenerId _expenseTrackListener = 0;
    bool _refreshing = false;

    // Source lists without a property of their own. QML sees _merchantSuggestions, _categories and
    // _unitChoices instead, which can therefore differ from these in content and order.
    QStringList _merchantList;
    QStringList _categoryList;
    QStringList _unitList;
    QStringList _knownItems;
    // Says which merchant _knownItems belongs to. The two have to change together, or one
    // merchant's items would be offered under another's name.
    QString _knownItemsMerchant;
    SubscriptionHandle _merchantItemsSubscription;
    // Not visible to QML, which reads _assistantVisible.
    bool _assistantEnabled = false;

    // The stored property values start out empty or false, and assign() compares against that: a
    // first refresh that finds an empty merchant emits nothing, one that finds a name emits
    // merchantChanged.
    QString _merchant, _date, _amount, _items, _notes, _tax, _expenseItems, _expenseTax;
    bool _isIncome = false, _multiCategory = false, _includesExpenses = false, _expenseMultiCategory = false;
    bool _trackQuantity = false, _expenseTrackQuantity = false, _saving = false, _assistantBusy = false;
    bool _assistantVisible = false;
    QString _assistantText;
    QVariantMap _sections, _labels, _fieldErrors, _zeroTaxChip;
    QVariantList _amountChips, _taxChips, _dateChips, _itemChips, _expenseItemChips, _categoryChips, _priceOptions;
    QStringList _merchantSuggestions, _categories, _unitChoices, _taxPriceLines, _expenseTaxPriceLines;
    QString _totalLine, _splitTotal, _expenseSplitTotal;
    QVariantList _summaryRows;
    QString _errorText;
    ErrorDetail _lastError;

    // These pointers have no default value, so the constructor has to set all five before a getter
    // can be read. The row type ties each model to its builder: lineRows fits the first two,
    // quantityRowsOf the last two.
    RowsModel<EntryFormLineRow> *_splitRows;
    RowsModel<EntryFormLineRow> *_expenseLineRows;
    RowsModel<EntryFormDeductionRow> *_deductionRows;
    RowsModel<EntryFormQuantityRow> *_quantityRows;
    RowsModel<EntryFormQuantityRow> *_expenseQuantityRows;
};

// The chips as QML shows them: {label, value, selected} each.
QVariantList chipList(const QList<FormChip> &chips);

} // namespace pq
