/*
 * Sets up a small workspace in the fake cloud and runs an entry form on it, with test doubles for
 * the user's answers and the host's filing. SetUp() fills Drive and the spreadsheets, writes the
 * region, and then builds the provider container, the presenter and the host. A test changes the
 * draft or queues answers, calls open() to create and start the form, and then uses save() or the
 * form itself. The doubles append to the fixture's one call list through references, which is what
 * makes the order between dialogs and host calls testable. Queued answers are used from the front,
 * and an empty queue falls back to a default.
 */
#pragma once
// The entry form over the real provider graph and services against the fake cloud: a
// workspace with its Reference Lists and cashbook spreadsheets, an inbox file, a host that
// really files the receipt in Drive, and a presenter whose answers the test scripts. Host and
// presenter write one shared, ordered call log.
#include "app/services/workspace_fixture.h"
#include "core/region_config.h"
#include "features/receipts/entry_form_controller.h"
#include "services/backend/callable_functions_client.h"
#include "services/google/google_providers.h"
#include "services/ocr/backend_function_caller.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QTemporaryDir>

#include <deque>

namespace pq::test {

// Answers the form's questions without a screen. The question methods write to the log before they
// wait or answer, so a test can see that a question is open while its gate still holds it.
struct ScriptedPresenter final : EntryFormPresenter
{
    // Keeps a reference to the list, so the list has to outlive the presenter. The fixture
    // declares it earlier for that reason.
    explicit ScriptedPresenter(QStringList &log) : calls(log) {}

    QStringList &calls;
    // One entry is used per question. An empty optional, or an exhausted queue, means the question
    // was left without a choice.
    std::deque<std::optional<DuplicateResolution>> duplicateAnswers;
    // Set, a duplicate question waits for it before answering.
    std::shared_ptr<QPromise<void>> duplicateGate;
    // The stored rows the user was asked about.
    QList<ReceiptEntry> askedAbout;
    std::deque<bool> retryAnswers;
    // Answers a retry question by its label once retryAnswers ran out (unset: Cancel).
    std::function<bool(const QString &label)> answerRetry;
    // Set, a retry question waits for it before answering.
    std::shared_ptr<QPromise<void>> retryGate;
    int moveRetries = 0; // Retry presses in the move-failed warning before Cancel
    // Kept apart from the call log, so a snack bar's position among the dialogs and host calls is
    // not recorded.
    QStringList snackBars;
    QStringList moveErrors;
    // Gets one entry per warning shown, while moveErrors also gets one per failed retry: two
    // failing retries give three error texts and one failure.
    QList<std::optional<ErrorInfo>> moveFailures;
    bool progressOpen = false;
    // Runs as the move-failed warning or a message opens (the screen closing under it).
    std::function<void()> whileShowing;

    QCoro::Task<> showMissingFieldsDialog(QString, QString, QString missingLine) override
    {
        calls << QStringLiteral("missing fields: ") + missingLine;
        co_return;
    }
    // Logs the section as its enum number, so reordering FormSection changes the text that tests
    // expect.
    void scrollToSection(FormSection section) override { calls << QStringLiteral("scroll ") + QString::number(int(section)); }
    void showSaveProgress() override { progressOpen = true; }
    void hideSaveProgress() override { progressOpen = false; }
    QCoro::Task<std::optional<DuplicateResolution>> askAboutDuplicate(ReceiptEntry stored, ReceiptEntry,
                                                                      RegionConfig, bool exact) override
    {
        calls << QStringLiteral("duplicate of ") + stored.merchant + (exact ? QStringLiteral(" (exact)") : QString());
        askedAbout << stored;
        if (duplicateGate) {
            // The future is a local of the coroutine, so it stays alive during the wait even if
            // the test replaces the gate meanwhile.
            QFuture<void> open = duplicateGate->future();
            co_await open;
        }
        std::optional<DuplicateResolution> answer;
        if (!duplicateAnswers.empty()) {
            answer = duplicateAnswers.front();
            duplicateAnswers.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<bool> askRetryAfterFailure(ErrorInfo error, QString label) override
    {
        // The label comes first in the log text, so a step labelled "X" is logged as "X failed".
        calls << label + QStringLiteral(" failed");
        if (retryGate) {
            QFuture<void> open = retryGate->future();
            co_await open;
        }
        bool retry = false;
        // Queued answers take precedence over answerRetry. With neither, the answer stays false,
        // so a test that scripts nothing cannot loop on retries.
        if (!retryAnswers.empty()) {
            retry = retryAnswers.front();
            retryAnswers.pop_front();
        } else if (answerRetry) {
            retry = answerRetry(label);
        }
        co_return retry;
    }
    QCoro::Task<> showSaveConfirmation(ReceiptEntry, RegionConfig) override
    {
        calls << QStringLiteral("Saved");
        co_return;
    }
    // Plays the user at the warning: presses Retry up to moveRetries times, then Cancel if it is
    // still open. Taking the shared pointer by value keeps the warning alive across the waits,
    // even when whileShowing closes the form.
    QCoro::Task<std::optional<FileMoveOutcome>> showMoveFailedWarning(std::shared_ptr<MoveFailedWarning> warning) override
    {
        calls << MoveFailedWarning::title();
        if (whileShowing)
            whileShowing();
        moveErrors << warning->currentError();
        moveFailures << warning->currentFailure();
        // A successful retry closes the warning and ends the loop early. With moveRetries at 0 the
        // loop is skipped and the warning is cancelled straight away.
        for (int i = 0; i < moveRetries && !warning->isClosed(); ++i) {
            co_await warning->retry();
            if (!warning->isClosed())
                moveErrors << warning->currentError();
        }
        // A warning that a retry has closed keeps its result; cancelling is for one that is still
        // open.
        if (!warning->isClosed())
            warning->cancel();
        co_return warning->result();
    }
    QCoro::Task<> showMessage(QString title, QString) override
    {
        calls << QStringLiteral("message: ") + title;
        if (whileShowing)
            whileShowing();
        co_return;
    }
    void showSnackBar(QString message, bool) override { snackBars << message; }
};

// Files receipts for real: moves the source file into the processed folder. Scripted
// outcomes replace the move when queued.
struct FilingHost final : EntryFormHost
{
    // Both arguments are kept as references and must outlive the host. The move runs through the
    // real Drive service, so its requests reach the fake cloud.
    FilingHost(QStringList &log, DriveService &driveService) : calls(log), drive(driveService) {}

    QStringList &calls;
    DriveService &drive;
    QString processedFolder;
    std::deque<std::optional<FileMoveOutcome>> saveOutcomes; // none: throw
    std::deque<std::optional<FileMoveOutcome>> retryOutcomes;
    // Holds the entries whose file was really moved. Scripted outcomes do not add to it, not even
    // a scripted success.
    QList<ReceiptEntry> filed;

    // Shared by the first move and the retries, which pass their own queues, so a test can let the
    // save fail and the retry succeed.
    QCoro::Task<FileMoveOutcome> move(ReceiptEntry entry, std::deque<std::optional<FileMoveOutcome>> &script)
    {
        if (!script.empty()) {
            std::optional<FileMoveOutcome> scripted = script.front();
            // Taken off the queue before the throw, so a scripted exception is used up and the
            // next call goes on to the following entry.
            script.pop_front();
            if (!scripted)
                throw StateError(UserWords(u"host could not file"));
            co_return *scripted;
        }
        // An entry without a source file gives an empty id, which is still passed on to Drive.
        QString id = entry.sourceFileId.value_or(QString());
        QString folder = processedFolder;
        co_await drive.moveFileIntoFolder(std::move(id), std::move(folder));
        // Reached after the Drive call has completed; if that throws, the entry is not listed as
        // filed.
        filed << entry;
        co_return FileMoveOutcome::movedFile(entry.sourceFileId.value_or(QString()), QStringLiteral("receipt.jpg"));
    }
    QCoro::Task<FileMoveOutcome> onSaveMove(ReceiptEntry entry) override
    {
        // Logged before the move, so the call shows up even when the script makes it throw.
        calls << QStringLiteral("onSaveMove");
        FileMoveOutcome outcome = co_await move(std::move(entry), saveOutcomes);
        co_return outcome;
    }
    QCoro::Task<FileMoveOutcome> onRetryMove(ReceiptEntry entry, QString) override
    {
        calls << QStringLiteral("onRetryMove");
        FileMoveOutcome outcome = co_await move(std::move(entry), retryOutcomes);
        co_return outcome;
    }
    // Answers of the next flags (an error: not flagged); flagged once they run out.
    std::deque<std::optional<ErrorInfo>> flagAnswers;
    QCoro::Task<std::optional<ErrorInfo>> onFlagForReview(QString fileId, QString) override
    {
        calls << QStringLiteral("onFlagForReview ") + fileId;
        std::optional<ErrorInfo> answer;
        if (!flagAnswers.empty()) {
            answer = flagAnswers.front();
            flagAnswers.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<> onFinish() override
    {
        calls << QStringLiteral("onFinish");
        co_return;
    }
    bool handlesDiscard() const override { return true; }
    QCoro::Task<> onDiscarded(QList<ReceiptEntry> existing) override
    {
        // value(0) yields a default entry for an empty list, so the log line then ends without a
        // merchant instead of failing on the index.
        calls << QStringLiteral("onDiscarded ") + existing.value(0).merchant;
        co_return;
    }
};

// Members are destroyed in reverse order, so the form goes before the host, presenter, draft and
// container it was given, and the caller goes before the functions client it refers to. Keep that
// order when adding members.
struct EntryFormFixture : WorkspaceFixture
{
    EventChannel<AuthState> auth{true};
    QTemporaryDir cacheDir;
    AppWorkspace workspace;
    RegionConfig region;
    QString inboxFolder;
    QString processedFolder;
    QString rubbishFolder;
    QString receiptFile;
    std::unique_ptr<CallableFunctionsClient> functions;
    std::shared_ptr<BackendFunctionCaller> caller;
    std::unique_ptr<ProviderContainer> container;
    ReceiptDraftController draft;
    QStringList calls;
    std::unique_ptr<ScriptedPresenter> presenter;
    std::unique_ptr<FilingHost> host;
    std::unique_ptr<EntryFormController> form;

    void SetUp() override
    {
        // Must run first: the fake drive, the sheets and the services used below belong to the
        // base fixture.
        WorkspaceFixture::SetUp();
        const QString root = drive->addFolder(QStringLiteral("Project"));
        inboxFolder = drive->addFolder(WorkspaceFolders::receiptsToBeProcessed, root);
        processedFolder = drive->addFolder(WorkspaceFolders::processedReceipts, root);
        rubbishFolder = drive->addFolder(WorkspaceFolders::rubbish, root);
        receiptFile = drive->addFile(QStringLiteral("receipt.jpg"), inboxFolder, QStringLiteral("image/jpeg"), "jpeg");

        // The first row is the header, followed by one single-cell row per name. "Supplies" and
        // "Food" have to be listed here, as the tests use them as categories.
        QList<QStringList> categories{{"Category Name"}};
        for (const char *name : {"Merchant", "Items", "Food", "Fuel", "Supplies", "Income", "Quantity", "Notes"})
            categories << QStringList{name};
        workspace.rootFolderId = root;
        // Both units start with a use count of 0, which gives unitCount() a known baseline after a
        // save.
        workspace.referenceListsSpreadsheetId = sheets->addSpreadsheet(
            "Reference Lists", {{"MerchantList", {{"Merchant Name"}}},
                                {"Categories", categories},
                                {"Units", {{"Unit", "Use Count"}, {"kg", "0"}, {"bales", "0"}}},
                                {"Item Category Defaults", {{"Item", "Category", "Count"}}}});
        workspace.spreadsheetId = sheets->addSpreadsheet("Plumquill", {{"Invoices", {{"Invoice"}}}});
        workspace.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::receiptsToBeProcessed, inboxFolder},
                                                     {WorkspaceFolders::processedReceipts, processedFolder},
                                                     {WorkspaceFolders::rubbish, rubbishFolder}});

        region.dateFormatPreference = DateFormatPreference::dayMonthYear;
        // The financial year starts in July, so a receipt of 4 March 2025 belongs to the year
        // running from July 2024 to June 2025. Tests that ask for rows by year label depend on
        // this.
        region.financialYearStartMonth = 7;
        region.taxName = QStringLiteral("GST");
        // With the tax included in the price, a 10% rate takes 10/110 of the amount: 22.00 holds
        // 2.00.
        region.taxInclusive = true;
        region.defaultTaxRatePercent = 10;
        // A real workspace keeps its region on the Reference Lists file; the repository reads
        // it from there (a tax column only with a tax name), not from the provider.
        test::waitFor(driveService->writeRegionConfig(workspace.referenceListsSpreadsheetId, region));

        // Copied so that the callback below captures the token itself and not the fixture.
        const QString token = idToken;
        functions = std::make_unique<CallableFunctionsClient>(
            cloud.config().functionsBase,
            [token]() -> QCoro::Task<std::optional<QString>> { return idTokenOf(token); }, network, clock);
        caller = std::make_shared<ClientFunctionCaller>(*functions);
        // Needs the caller and the region set above, since both go into the container's overrides.
        makeContainer(workspace);
        presenter = std::make_unique<ScriptedPresenter>(calls);
        host = std::make_unique<FilingHost>(calls, *driveService);
        host->processedFolder = processedFolder;
    }

    // Takes the token by value, so it lives in the coroutine's frame and does not depend on the
    // callback that started it.
    static QCoro::Task<std::optional<QString>> idTokenOf(QString token) { co_return token; }

    // Replaces the container, for example to test with no workspace. The form is dropped before
    // the container it was built on, so a test has to call open() again afterwards.
    void makeContainer(std::optional<AppWorkspace> ws)
    {
        form.reset();
        container.reset();
        std::vector<Override> overrides = providerGraphOverrides(auth);
        const QString dir = cacheDir.path();
        overrides.push_back(workspaceProvider.overrideWithValue(AsyncValue<std::optional<AppWorkspace>>::data(ws)));
        // Without a workspace the region is empty too, so the form does not see a region that
        // belongs to nothing.
        overrides.push_back(regionConfigProvider.overrideWithValue(
            AsyncValue<std::optional<RegionConfig>>::data(ws ? std::optional<RegionConfig>(region) : std::nullopt)));
        // The directory belongs to the fixture and not to the container, so lists cached on disk
        // are still there after the container is rebuilt.
        overrides.push_back(referenceListsCacheProvider.overrideWithValue(std::shared_ptr<ReferenceListsCache>(
            std::make_shared<FileReferenceListsCache>([dir] { return std::optional<QString>(dir); }))));
        overrides.push_back(backendFunctionCallerProvider.overrideWithValue(caller));
        container = std::make_unique<ProviderContainer>(ProviderContainer::RetryRule{}, clock, std::move(overrides));
        // As the app wires them: one operation's reads are kept while it runs.
        const std::shared_ptr<ReadSnapshot> snapshot = container->read(readSnapshotProvider);
        // The services outlive a container, so they must be handed the new container's snapshot or
        // they would go on using the old one.
        driveService->setReadSnapshot(snapshot);
        sheetsService->setReadSnapshot(snapshot);
    }

    EntryFormController &open(EntryFormInputs inputs = {})
    {
        // An id the test has set beforehand is kept; otherwise the draft points to the receipt in
        // the inbox.
        if (!draft.sourceFileId)
            draft.sourceFileId = receiptFile;
        // The new form is built before the assignment destroys an old one, so for a moment both
        // exist on the same draft. Reset the form first when that matters.
        form = std::make_unique<EntryFormController>(*container, draft, *host, *presenter, std::move(inputs), clock,
                                                     log);
        // Started once it is stored in the fixture, so callbacks that run during the start can
        // already reach it through form.
        form->start();
        processEventsFor(milliseconds(1)); // the first frame
        return *form;
    }

    // Fills the fields of a complete expense. Called before open() the values count as pre-filled
    // by the host; called afterwards they reach the form as edits.
    void fillPlainExpense(const QString &merchant = QStringLiteral("Acme Hardware"))
    {
        draft.merchant.setText(merchant);
        // Written day first, as the region set in SetUp() asks: this is 4 March and not 3 April.
        draft.date.setText(QStringLiteral("04/03/2025"));
        draft.items.setText(QStringLiteral("Nails, Glue"));
        draft.amount.setText(QStringLiteral("22.00"));
        draft.category.set(QStringLiteral("Supplies"));
    }

    // Waits for the whole save, including dialogs and the file move, so a closed gate must be
    // released by other means. open() must have run, as there is no form before it.
    void save() { test::waitFor(form->save()); }

    // The lookups the form starts for its merchant and items have answered, so a journal
    // cleared now holds only what comes after.
    void settleStartLookups()
    {
        // Trimmed so that the merchant lookups are asked for under the text without outer spaces.
        // An empty merchant has none to wait for.
        const QString merchant = draft.merchant.text().trimmed();
        test::waitFor(container->awaitFuture(itemCategoryDefaultsProvider));
        if (!merchant.isEmpty()) {
            test::waitFor(container->awaitFuture(merchantDefaultsProvider(merchant)));
            test::waitFor(container->awaitFuture(merchantItemsProvider(merchant)));
        }
    }

    // Read from the current container on each call, so it stays right after makeContainer() has
    // replaced that container.
    std::shared_ptr<ReceiptsRepository> repository() { return container->read(receiptsRepositoryProvider); }
    QList<ReceiptEntry> rowsOf(const QString &yearLabel)
    {
        return test::waitFor(repository()->listAllReceipts(yearLabel, workspace.referenceListsSpreadsheetId, region,
                                                     workspace.spreadsheetId));
    }
    // Adds a row through the repository without a form, for instance as an earlier receipt that a
    // later save should find as a duplicate.
    void store(ReceiptEntry entry)
    {
        test::waitFor(repository()->append(std::move(entry), workspace.referenceListsSpreadsheetId, region,
                                     workspace.spreadsheetId));
    }
    // Journal positions of requests whose path holds the text and whose body holds bodyText.
    QList<int> positionsOf(const QString &pathContains, const QByteArray &bodyText = {})
    {
        QList<int> positions;
        const auto &requests = journal();
        for (int i = 0; i < requests.size(); ++i) {
            // An empty body text matches any request. Positions count from the last time the
            // journal was cleared, so compare them only within one such stretch.
            if (requests[i].path.contains(pathContains) && (bodyText.isEmpty() || requests[i].body.contains(bodyText)))
                positions << i;
        }
        return positions;
    }
    QString unitCount(const QString &unit)
    {
        // Reads the fake sheet itself and so adds no request to the journal. A unit that is not
        // listed gives an empty string, while a listed but unused one gives "0".
        for (const QStringList &row : sheets->displayedRows(workspace.referenceListsSpreadsheetId, "Units")) {
            if (row.value(0) == unit)
                return row.value(1);
        }
        return QString();
    }
};

} // namespace pq::test
