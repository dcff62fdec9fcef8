#pragma once
// The entry form over one receipt draft: its own state beside the host's draft (deductions,
// category splits, the expense part of an income receipt), the start sequence that listens to
// the draft and pre-fills a re-edit, the automatic tax, the suggestions while the user types
// and the save (entry_form_save.cpp). One controller per form: the processing screen makes a
// new one for every inbox file while keeping its draft, so deactivate() takes every listener
// off the draft.
//
// Work that outlives the form (a lookup, an assistant answer, a save step) checks after every
// await that the form is still shown and otherwise stops without touching anything.
#include "base/clock.h"
#include "core/ledger_layout_config.h"
#include "core/receipt_form.h"
#include "features/receipts/entry_form_host.h"
#include "features/receipts/entry_form_presenter.h"
#include "features/receipts/receipt_draft_controller.h"
#include "platform/state/state.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace pq {

struct AppWorkspace;
struct RegionConfig;
class ItemCategoryDefaultsService;
class MerchantDefaultsService;

// One price of a split or expense line.
struct SplitPriceDraft
{
    std::optional<QString> selected; // an OCR candidate's text, or customPriceMarker
    EditableText custom;
};
using SplitPricePtr = std::shared_ptr<SplitPriceDraft>;

// A category split of an expense, or an expense line of an income receipt: never without a
// price entry.
struct PriceLineDraft
{
    explicit PriceLineDraft(int lineId);
    const int id;
    std::optional<QString> category;
    std::vector<SplitPricePtr> prices;

    SplitPricePtr addPrice();
    // Only while more than one price is left.
    void removePrice(const SplitPricePtr &price);
    void disposePrices();
    PriceLineFacts facts() const;
};
using PriceLinePtr = std::shared_ptr<PriceLineDraft>;

struct DeductionDraft
{
    explicit DeductionDraft(int rowId) : id(rowId) {}
    const int id;
    EditableText amount;
    ListenerId rebuildListener = 0;
    ListenerId taxListener = 0;
};
using DeductionPtr = std::shared_ptr<DeductionDraft>;

class EntryFormController : public QObject
{
    Q_OBJECT

public:
    static constexpr milliseconds typingDebounce{400};

    EntryFormController(ProviderContainer &container, ReceiptDraftController &draft, EntryFormHost &host,
                        EntryFormPresenter &presenter, EntryFormInputs inputs, Clock &clock, DiagnosticLog &log,
                        QObject *parent = nullptr);
    ~EntryFormController() override;

    // The start sequence: listeners on the draft, the re-edit pre-fill, the first lookups.
    void start();
    // The form left the screen: its listeners leave the draft and late work stops.
    void deactivate();
    bool isMounted() const { return _mounted; }

    ReceiptDraftController &draft() { return _draft; }
    const EntryFormInputs &inputs() const { return _inputs; }
    // The host read the receipt again (a rescan, or a first read that ended after the form was
    // made): the new candidates and text replace those the form was made with, and the chips
    // and the assistant's button follow.
    void setOcrCandidates(QList<double> priceCandidates, QStringList dateCandidates, std::optional<QString> ocrText);

    // ---- State the screen shows ----
    bool saving() const { return _saving; }
    const Observable<std::optional<SaveStep>> &saveStep() const { return _saveStep; }
    Observable<std::optional<SaveStep>> &saveStep() { return _saveStep; }
    const std::optional<QString> &errorText() const { return _errorText; }
    const std::optional<ErrorInfo> &lastError() const { return _lastError; }
    const std::optional<SaveSummary> &saveSummary() const { return _saveSummary; }
    const QList<FieldError> &fieldErrors() const { return _fieldErrors; }
    const QString &committedMerchant() const { return _committedMerchant; }
    bool assistantBusy() const { return _assistantBusy; }
    const QStringList &assistantLabels() const { return _assistantLabels; }
    bool categoryPickedByUser() const { return _categoryPickedByUser; }

    bool multiCategory() const { return _multiCategory; }
    const std::vector<PriceLinePtr> &categorySplits() const { return _categorySplits; }
    const std::vector<DeductionPtr> &deductions() const { return _deductions; }
    bool includesExpenses() const { return _includesExpenses; }
    bool expenseMultiCategory() const { return _expenseMultiCategory; }
    const std::vector<PriceLinePtr> &expenseLines() const { return _expenseLines; }
    std::vector<PriceLinePtr> effectiveExpenseLines() const;
    EditableText &expenseItems() { return _expenseItems; }
    EditableText &expenseTax() { return _expenseTax; }
    bool expenseTaxManuallyEdited() const { return _expenseTaxManuallyEdited; }
    Observable<bool> &expenseTrackQuantity() { return _expenseTrackQuantity; }
    const std::vector<QuantityRowPtr> &expenseQuantityRows() const { return _expenseQuantityRows.rows(); }

    // The form as the rules see it, from the draft, the form's state and the region.
    ReceiptFormFacts facts() const;
    std::optional<RegionConfig> region() const;
    std::optional<AppWorkspace> workspace() const;
    QString currencySymbol() const;
    QStringList currentItemTokens() const;

    // ---- Mutators the controls call ----
    void setMultiCategoryMode(bool on);
    PriceLinePtr addCategorySplit();
    void removeCategorySplit(const PriceLinePtr &split);
    void setHasExpenses(bool on);
    void setExpenseMultiCategoryMode(bool on);
    PriceLinePtr addExpenseLine();
    void removeExpenseLine(const PriceLinePtr &line);
    // A line's category or a price changed (recomputes the tax default it feeds).
    void splitChanged();
    void expenseLineChanged();
    DeductionPtr addDeduction(std::optional<double> amount = std::nullopt);
    void removeDeduction(const DeductionPtr &deduction);
    // A deduction field gained or lost the keyboard focus.
    void setDeductionFocus(const DeductionPtr &deduction, bool focused);
    QuantityRowPtr addExpenseQuantityRow() { return _expenseQuantityRows.add(); }
    void removeExpenseQuantityRow(const QuantityRowPtr &row) { _expenseQuantityRows.remove(row); }
    // The date field lost the focus: a parsable date is rewritten in the region's format.
    void dateFocusLost();
    // A category chip: the user's choice, which item suggestions never change again.
    void pickCategory(const QString &category);
    // A merchant chosen from the suggestions or confirmed with enter: committed without
    // applying its defaults.
    void commitMerchant(const QString &merchant);
    // An item chip of the draft's items (or of the expense items).
    void toggleItemChip(const QString &label, bool selected, EditableText *target = nullptr);

    // ---- Work ----
    void recomputeTaxDefault();
    void recomputeExpenseTaxDefault();
    QCoro::Task<> maybeApplyMerchantDefaults(QString merchant);
    QCoro::Task<> recomputeCategoryFromItems();
    QCoro::Task<> fetchAssistantItemSuggestion(bool showFailureMessage = true);
    QCoro::Task<> save();

    // The rows a save wrote that did not finish, remembered for its resumption.
    const std::optional<ReceiptEntry> &writtenEntry() const { return _writtenEntry; }

signals:
    // Anything the screen shows changed.
    void changed();

private:
    struct PendingSave;

    bool alive() const { return _mounted; }
    // From Save until that save ends, or the user changes the form, only the user changes it:
    // a late suggestion would change what is being saved, and a retry would meet a changed form.
    bool formHeldBySave() const;
    void rebuild() { emit changed(); }
    void onTaxFieldEdited();
    void onExpenseTaxFieldEdited();
    void onDraftTypeChanged(ReceiptType type);
    void onMerchantTextChanged();
    void onItemsTextChanged();
    void attachDeduction(const DeductionPtr &deduction);
    void detachDeduction(const DeductionPtr &deduction);
    void resetDeductionDrafts();
    void resetCategorySplitDrafts();
    void resetExpenseLineDrafts();
    void writeTax(const QString &text);
    void writeExpenseTax(const QString &text);
    void prefillFromInputs();
    // After a completed save or "Delete New": the form's fields and drafts and the draft.
    void resetAfterSave();
    void forgetWrittenRows();
    void setStep(SaveStep step);
    void showProgress();
    void hideProgress();
    bool assistantEnabled();

    QCoro::Task<bool> runSaveSteps(std::shared_ptr<PendingSave> pending, AppWorkspace workspace, RegionConfig region);
    QCoro::Task<bool> checkDuplicates(std::shared_ptr<PendingSave> pending, AppWorkspace workspace, RegionConfig region);
    // After a failed duplicate check, the rows of the receipt's file a later one met: those
    // that stood before this save, and whether another window's save is among them.
    void sortRowsOfFile(PendingSave &pending, const QList<ReceiptEntry> &rows);
    QCoro::Task<bool> writeRows(std::shared_ptr<PendingSave> pending, AppWorkspace workspace, RegionConfig region);
    // After the rows were appended: whether another window's save of the same file stands
    // first (then this save takes its rows back and says so).
    QCoro::Task<> checkForRaces(std::shared_ptr<PendingSave> pending, AppWorkspace workspace, RegionConfig region);
    QCoro::Task<> yieldToOtherSave(std::shared_ptr<PendingSave> pending, AppWorkspace workspace, RegionConfig region);
    QCoro::Task<bool> recordUnits(std::shared_ptr<PendingSave> pending, AppWorkspace workspace);
    QCoro::Task<bool> deleteChosenDuplicates(std::shared_ptr<PendingSave> pending, AppWorkspace workspace, RegionConfig region);
    QCoro::Task<bool> updateLists(std::shared_ptr<PendingSave> pending, AppWorkspace workspace);
    QCoro::Task<> learnMerchantDefaults(std::shared_ptr<MerchantDefaultsService> service, QString lists,
                                        ReceiptEntry entry, std::optional<QString> ocrText,
                                        std::optional<QStringList> labels);
    QCoro::Task<> learnItemCategories(std::shared_ptr<ItemCategoryDefaultsService> service, QString lists,
                                      ReceiptEntry entry);
    QCoro::Task<bool> fileReceipt(ReceiptEntry entry, RegionConfig region);
    QCoro::Task<> resolveMoveFailure(ReceiptEntry entry, FileMoveOutcome outcome, RegionConfig region);
    QCoro::Task<> handleSaveFailure(ErrorInfo error);
    // Has the host flag the file, offering a retry while it fails (failure: the answer of a
    // try already made); false when the user gave up or the form went.
    QCoro::Task<bool> flagFile(QString fileId, QString name, std::optional<ErrorInfo> failure = std::nullopt);

    ProviderContainer &_container;
    ReceiptDraftController &_draft;
    EntryFormHost &_host;
    EntryFormPresenter &_presenter;
    EntryFormInputs _inputs;
    Clock &_clock;
    DiagnosticLog &_log;

    bool _mounted = false;
    bool _started = false;
    std::vector<std::pair<EditableText *, ListenerId>> _draftTextListeners;
    ListenerId _typeListener = 0;
    ListenerId _categoryListener = 0;
    ListenerId _expenseTaxListener = 0;

    bool _saving = false;
    Observable<std::optional<SaveStep>> _saveStep;
    std::optional<QString> _errorText;
    std::optional<ErrorInfo> _lastError;
    std::optional<SaveSummary> _saveSummary;
    QList<FieldError> _fieldErrors;
    bool _progressDialogShown = false;
    std::optional<ReceiptEntry> _writtenEntry;
    QList<ReceiptEntry> _writtenLinkedEntries;
    std::shared_ptr<PendingSave> _pending;
    // Every row whose append this form sent, in any of its saves: its own, never another window's.
    QSet<QString> _sentRowIds;

    QString _committedMerchant;
    ScheduledCallHandle _merchantDebounce;
    ScheduledCallHandle _itemsDebounce;
    bool _assistantBusy = false;
    QStringList _assistantLabels;

    int _nextDeductionId = 0;
    std::vector<DeductionPtr> _deductions;
    int _nextExpenseLineId = 0;
    std::vector<PriceLinePtr> _expenseLines;
    EditableText _expenseTax;
    bool _expenseTaxManuallyEdited = false;
    bool _settingExpenseTax = false;
    bool _includesExpenses = false;
    bool _expenseMultiCategory = false;
    EditableText _expenseItems;
    Observable<bool> _expenseTrackQuantity{false};
    QuantityRows _expenseQuantityRows;
    bool _multiCategory = false;
    int _nextSplitId = 0;
    std::vector<PriceLinePtr> _categorySplits;
    bool _categoryPickedByUser = false;
    // The category the last item vote set: a vote for none clears only that one, never a
    // category the host pre-filled.
    std::optional<QString> _categoryFromItems;
    bool _settingTax = false;
};

} // namespace pq
