// The entry form's save: the checks, the rows' append, the steps after it (units, the
// chosen duplicates' deletion, the reference lists, the filing) and their resumption after a
// failure. Every step checks, after each await, that the form is still shown.
#include "services/diagnostics/diagnostic_log.h"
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
#include "ui/error_detail.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/cashbook/row_id_not_found.h"
#include "services/google/google_providers.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"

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

QCoro::Task<> duplicateCheckInto(std::shared_ptr<ReceiptsRepository> repository,
                                 QList<DuplicateCandidate> candidates, std::optional<QString> excluded,
                                 std::optional<LedgerLayoutConfig> layout, QString sourceFile, QString lists,
                                 RegionConfig region, QString cashbook, DuplicateCheck *check)
{
    *check = co_await repository->checkForDuplicates(std::move(candidates), std::move(excluded), std::move(layout),
                                                     std::move(sourceFile), std::move(lists), std::move(region),
                                                     std::move(cashbook));
}

void logSavedElsewhere(DiagnosticLog &log, const QString &sourceFile)
{
    log.log(QStringLiteral("Save: file=") + sourceFile
            + QStringLiteral(" — saved from another window first; taking this save's rows back"));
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
    // re-edited row): they are not another window's save of the same receipt. The first
    // duplicate check tells them all; a later one (after it failed) tells them apart from
    // another window's rows by their creation time.
    QStringList earlierRowsOfFile;
    // A duplicate check ran: one after it follows a check that failed before any row was sent.
    bool duplicateCheckStarted = false;
    // After the append: whether a save from another window stands before this one.
    bool racesChecked = false;
    bool anotherSaveFirst = false;

    QList<ReceiptEntry> all() const { return QList<ReceiptEntry>{built.entry} + built.linked; }
    // When this save began: its rows carry it as their creation time.
    QDateTime began() const { return built.entry.createdAt; }
    // The rows of the receipt's file that no other window's save wrote.
    QSet<QString> rowsOfFileBefore(const EntryFormInputs &inputs) const
    {
        QSet<QString> rows(earlierRowsOfFile.begin(), earlierRowsOfFile.end());
        if (inputs.excludedRowId)
            rows.insert(*inputs.excludedRowId);
        for (const ReceiptEntry &linked : inputs.initialLinkedExpenses)
            rows.insert(linked.rowId);
        return rows;
    }
    bool allAppended() const
    {
        for (const ReceiptEntry &entry : all()) {
            if (!appended.contains(entry.rowId))
                return false;
        }
        return true;
    }
};


// ---- Save ----

bool EntryFormController::formHeldBySave() const
{
    return _saving || (_pending && _pending->facts == facts());
}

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
    if (!pending->anotherSaveFirst) {
        _host.onRowsWriting(pending->built.entry);
        if (!pending->allAppended()) {
            std::shared_ptr<PendingSave> step2 = pending;
            const bool written = co_await writeRows(std::move(step2), workspace, region);
            if (!written || !self)
                co_return false;
        }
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
    const QString ownFile = sourceFile;
    const bool checkedBefore = pending->duplicateCheckStarted;
    pending->duplicateCheckStarted = true;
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
    if (!checkedBefore) {
        for (const ReceiptEntry &row : check.rowsOfSourceFile)
            pending->earlierRowsOfFile << row.rowId;
    } else {
        // The check that would have told the rows standing before this save failed, and this
        // save has sent no row yet.
        sortRowsOfFile(*pending, check.rowsOfSourceFile);
        if (pending->anotherSaveFirst) {
            pending->racesChecked = true;
            logSavedElsewhere(_log, ownFile);
            co_return true;
        }
    }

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

void EntryFormController::sortRowsOfFile(PendingSave &pending, const QList<ReceiptEntry> &rows)
{
    // Only a row someone else wrote after this save began is another window's save of the
    // receipt. A save stamps its rows when it begins, so on this device's clock such a row was
    // made between this save's start and now. Any other row stood before it (an earlier save,
    // the re-edited row, a row this form sent) or cannot be told apart from one: it is asked
    // about as a duplicate, never taken for another save on a guess.
    const QSet<QString> known = pending.rowsOfFileBefore(_inputs);
    const QDateTime began = pending.began();
    const QDateTime now = _clock.now();
    QStringList later;
    bool earlierSaveMet = false;
    for (const ReceiptEntry &row : rows) {
        const bool sent = _sentRowIds.contains(row.rowId);
        const bool earlier
            = known.contains(row.rowId) || (!sent && row.createdAt.isValid() && row.createdAt < began);
        if (!earlier && !sent && row.createdAt >= began && row.createdAt <= now) {
            later << row.rowId;
            continue;
        }
        earlierSaveMet = earlierSaveMet || earlier;
        pending.earlierRowsOfFile << row.rowId;
    }
    // The inbox says the file was saved before, yet no row tells that save: it may be one of
    // the later ones, stamped by a device whose clock runs ahead.
    if (_inputs.fileSavedBefore && !earlierSaveMet) {
        pending.earlierRowsOfFile << later;
        later.clear();
    }
    pending.anotherSaveFirst = !later.isEmpty();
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
        _sentRowIds.insert(entry.rowId);
        const LedgerLayoutConfig written = co_await repository->append(std::move(row), std::move(lists),
                                                                       std::move(rowRegion), std::move(cashbook),
                                                                       std::move(layout), firstTry);
        pending->appended.insert(entry.rowId);
        // A tab this save made, or gave its tax column, is known from here on: the next rows
        // and the check after them do not read it again.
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
    const QSet<QString> known = pending->rowsOfFileBefore(_inputs);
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
        logSavedElsewhere(_log, sourceFile);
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
        logFailureWithStack(*log, QStringLiteral("Save: MerchantDefaultsService.recordSave failed (non-fatal, continuing) — "),
                            ErrorInfo::from(failure));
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
        logFailureWithStack(*log, QStringLiteral("Save: ItemCategoryDefaultsService.recordSave failed (non-fatal, continuing) — "),
                            ErrorInfo::from(failure));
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
        auto warning = std::make_shared<MoveFailedWarning>(region.currencySymbol, entry, outcome.error,
                                                           std::move(retry), outcome.originalFileName);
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
    logFailureSummary(*log, QStringLiteral("Resolving move-failed warning failed: "), failure);
    const QString message = errorBannerMessage(ErrorInfo::from(failure));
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
    logFailureWithStack(_log, QStringLiteral("Save: failed — "), error);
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
