/*
 * Drives the set-up wizard: it holds the values entered on each page, works out which pages apply
 * and whether Next is allowed, and builds the previews. The list of pages is derived from whether
 * a project is being resumed and whether its region settings were found, so choosing a folder can
 * change it. Slow work goes through runAction, whose callbacks write the result into members and
 * emit the page's signal. A change to a value that the Next rule reads must be followed by
 * refreshNext, because canGoNext returns a stored answer.
 */
#include "features/onboarding/onboarding_controller.h"

#include "base/exceptions.h"
#include "core/number_text.h"
#include "core/receipt_row_mapper.h"
#include "platform/clipboard.h"
#include "platform/router/router.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/drive_file_properties.h"
#include "services/diagnostics/diagnostic_report_service.h"
#include "services/email/email_providers.h"
#include "services/ocr/ocr_time_limit.h"
#include "services/reference_lists/reference_lists_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/message_presenter.h"

#include <QLocale>

namespace pq {

using namespace onboarding;

namespace {

// A page's own action: its failure is shown on the page, not in the wizard's banner.
template<typename T>
struct Outcome
{
    // After captured has finished, exactly one of the two is set, so a caller that has ruled out
    // failure may dereference value.
    std::optional<T> value;
    std::optional<ErrorInfo> failure;
};

// Turns a thrown error into data, so the action itself succeeds and its callback runs in both
// cases. That lets the callback clear flags such as _picking after a failure too.
template<typename T>
QCoro::Task<Outcome<T>> captured(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        T value = co_await std::move(task);
        outcome.value.emplace(std::move(value));
    } catch (...) {
        outcome.failure = ErrorInfo::current();
    }
    co_return outcome;
}

QString systemCountryCode()
{
    return QLocale::territoryToCode(QLocale::system().territory());
}

QCoro::Task<std::optional<PickedDriveFolder>> pickWithToken(std::shared_ptr<GoogleAuthService> auth,
                                                            std::shared_ptr<DrivePickerService> picker)
{
    // The picker needs the token, so the two steps run in order; a failed sign-in throws before
    // any picker opens. An empty result means that no folder was picked.
    QString token = co_await auth->getDriveAndSheetsAccessToken();
    std::optional<PickedDriveFolder> picked = co_await picker->pickFolder(std::move(token));
    co_return picked;
}

// Answers whether to go on with the folder: true at once when this device has not used it,
// otherwise the user's choice.
QCoro::Task<bool> confirmIfUsedBefore(std::shared_ptr<AppBootstrapService> bootstrap, MessagePresenter *messages,
                                      QPointer<QObject> screen, QString uid, QString folderId, QString folderName)
{
    const bool used = co_await bootstrap->wasFolderUsedBefore(std::move(uid), std::move(folderId));
    if (!used)
        co_return true;
    // The lookup may outlast the page; no question is asked for a page that has gone, and the
    // folder counts as declined.
    if (!screen)
        co_return false;
    QString title = QStringLiteral("You've used this folder before");
    QString text = QStringLiteral("This device already set up a Plumquill project in \"") + folderName
                   + QStringLiteral("\" before. Continuing will likely create duplicate files rather than reopening it "
                                    "— go back and use \"Switch Project\" from Settings if you meant to reopen it, or "
                                    "continue only if this is meant to be a genuinely new project.");
    QString no = QStringLiteral("Choose a different folder");
    QString yes = QStringLiteral("Continue anyway");
    const bool answer = co_await messages->confirm(std::move(title), std::move(text), std::move(no), std::move(yes));
    co_return answer;
}

struct ResumeLoad
{
    ResumeDetails details;
    bool shared = false;
};

QCoro::Task<std::optional<ResumeLoad>> loadResume(std::shared_ptr<SheetsService> sheets,
                                                  std::shared_ptr<CategoryService> categories,
                                                  std::shared_ptr<CategoryBusinessPercentService> percentages,
                                                  QString referenceListsId, ProviderContainer *container,
                                                  DiagnosticLog *log)
{
    // Categories, percentages and sharing are loaded as one unit: if one of them fails, none is
    // returned, and the wizard keeps the values it already had.
    try {
        ResumeLoad load;
        load.details = co_await onboarding::loadResumeDetails(sheets, categories, percentages, referenceListsId);
        load.shared = co_await container->awaitFuture(processedFolderSharedWithAnyoneProvider);
        co_return load;
    } catch (...) {
        logFailureSummary(*log, QStringLiteral("Onboarding: could not load existing category/business-%/sharing info while resuming a "
                                "workspace — "), std::current_exception(), QStringLiteral(" (cosmetic only; Review will show defaults instead of the real current setup)"));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> sendReport(DiagnosticLog *log, ErrorReportingClient *client)
{
    // Without a log or a client there is nothing to send or nowhere to send it; the caller shows
    // this as a failed send.
    if (!log || !client)
        co_return false;
    // The service lives in the coroutine's frame, so it stays alive until the send has finished.
    DiagnosticReportService service(*log, *client);
    const bool sent = co_await service.send(QStringLiteral("onboarding debug button"));
    co_return sent;
}

QVariantMap tableMap(const MiniTable &table)
{
    // Each row is wrapped as a single value, so the page receives a list of rows and not one long
    // list of cells.
    QVariantList rows;
    for (const QStringList &row : table.rows)
        rows << QVariant(row);
    return {{QStringLiteral("headings"), table.headings}, {QStringLiteral("rows"), rows},
            {QStringLiteral("totals"), table.totals}};
}

QVariantMap ledgerMap(const QList<LedgerColumn> &columns, const QList<LedgerRow> &rows, const QString &footnote)
{
    QVariantList columnList;
    for (const LedgerColumn &column : columns)
        columnList << QVariantMap{{QStringLiteral("name"), column.name}, {QStringLiteral("fixed"), column.fixed}};
    QVariantList rowList;
    for (const LedgerRow &row : rows) {
        QStringList cells;
        // Cells are looked up by column name in the order of columns, so headings and cells stay
        // aligned however the user has arranged the columns.
        for (const LedgerColumn &column : columns)
            cells << ledgerCell(row, column.name);
        rowList << QVariant(cells);
    }
    return {{QStringLiteral("columns"), columnList},
            {QStringLiteral("rows"), rowList},
            {QStringLiteral("tabTitle"), QStringLiteral("This financial year")},
            {QStringLiteral("footnote"), footnote}};
}

} // namespace

OnboardingController::OnboardingController(const ScreenContext &context, bool launchedFromSettings,
                                           bool createNewProject, QObject *parent)
    : ScreenController(context, parent), _launchedFromSettings(launchedFromSettings),
      _createNewProject(createNewProject)
{
    // Only a starting guess from the system's territory; a stored region or the user's choice
    // replaces it.
    _currencySymbol = defaultCurrencyForCountry(systemCountryCode()).symbol;
    _columns = defaultColumnList();
    // The model has to exist before the first setColumns call, which fills it.
    _columnModel = new RowsModel<ColumnRow>(
        {{"label", [](const ColumnRow &r) { return QVariant(r.label); }},
         {"locked", [](const ColumnRow &r) { return QVariant(r.locked); }},
         {"caption", [](const ColumnRow &r) { return QVariant(r.locked ? QStringLiteral("Always included") : QString()); }}},
        this);
    setColumns(_columns);

    // The stored consent, as it loads, until the user moves the switch.
    listen(diagnosticsReportingEnabledProvider, [this](const bool &enabled) {
        // Once the user has moved the switch, a stored value that loads late must not move it
        // back.
        if (_consentTouched || _consent == enabled)
            return;
        _consent = enabled;
        emit reviewChanged();
    });
    // A wizard opened from settings starts with no folder selected, even when a workspace is open.
    // This call must come before the demo stages are made, since it sets _resuming, which they are
    // given.
    if (!_launchedFromSettings)
        startFromWorkspace();
    // Offered only on a first run: not from the settings hub, not over a known workspace.
    _demo = new OnboardingDemoStages(context, !_launchedFromSettings && !_resuming, this);
    enterPage();
    refreshNext();
}

OnboardingController::~OnboardingController() = default;

// ---------------------------------------------------------------- frame

QList<StepKind> OnboardingController::steps() const
{
    // Worked out afresh on each call, so it cannot disagree with _resuming and _existingRegion.
    // Code that changes either of them has to call stepsMayHaveChanged afterwards.
    return stepsFor(modeFor(_resuming, _existingRegion.has_value()));
}

StepKind OnboardingController::stepKind() const
{
    // An index past the end reads as the review page, which can happen for a moment when the list
    // has just become shorter.
    return steps().value(_stepIndex, StepKind::review);
}

QString OnboardingController::title() const
{
    return stepTitle(stepKind());
}

QString OnboardingController::stepKey() const
{
    // The qualifier is needed: without it the name would find this member and not the function in
    // the namespace.
    return onboarding::stepKey(stepKind());
}

bool OnboardingController::pageHasFieldError() const
{
    switch (stepKind()) {
    case StepKind::businessPercentages:
        // Goes through the current categories and not the error map, so an error kept for a
        // removed category cannot block the page.
        for (const QString &category : categoriesOf(_columns)) {
            if (!_percentErrors.value(category).isEmpty())
                return true;
        }
        return false;
    case StepKind::tax:
        // A rate error counts only while the tax details are shown; otherwise the user would be
        // held back by a field that is not on the page. The name is checked either way.
        return (showTaxDetails() && !_taxRateError.isEmpty()) || !taxNameError().isEmpty();
    default:
        return false;
    }
}

bool OnboardingController::canGoNext() const
{
    return _canGoNext;
}

void OnboardingController::refreshNext()
{
    NextRuleInput input;
    input.resuming = _resuming;
    input.hasExistingConfig = _existingRegion.has_value();
    input.stepIndex = _stepIndex;
    input.folderSelected = _selectedFolder.has_value();
    input.businessName = _businessName;
    input.scrolledToEnd = _scrolledToEnd;
    input.pageHasFieldError = pageHasFieldError();
    // The signal is tied to the stored flag, so the button hears about a change of the answer and
    // not about each keystroke.
    assign(_canGoNext, onboarding::canGoNext(input), &OnboardingController::canGoNextChanged);
}

void OnboardingController::back()
{
    if (_stepIndex == 0 || busy())
        return;
    showStep(_stepIndex - 1);
}

void OnboardingController::showStep(int index)
{
    // Each page starts its scroll state afresh: what was read to the end on the last page says
    // nothing about this one. The new serial makes reports from the old page's scroll area
    // recognisable as late.
    _stepIndex = index;
    _scrolledToEnd = false;
    _gate = ScrollGate();
    ++_pageSerial;
    // The page's values first: the page reads them as it is made, on stepChanged.
    enterPage();
    emit stepChanged();
    emit scrollHintsChanged();
    refreshNext();
}

void OnboardingController::next()
{
    if (busy() || !_canGoNext)
        return;
    // The last page has no next step, so the same button starts the set-up there.
    if (isLastStep()) {
        finish();
        return;
    }
    showStep(_stepIndex + 1);
}

void OnboardingController::scrollPositionChanged(int pageSerial, double offset, double maxOffset)
{
    // A late call of a gate that has gone (another step) changes nothing.
    if (pageSerial != _pageSerial)
        return;
    // update changes the gate in place, so the old hints are copied first to see whether either
    // has changed.
    const ScrollGate before = _gate;
    const bool reachedEnd = _gate.update(offset, maxOffset);
    if (before.moreAbove != _gate.moreAbove || before.moreBelow != _gate.moreBelow)
        emit scrollHintsChanged();
    if (!reachedEnd)
        return;
    // Set here and never cleared here: scrolling back up does not take Next away again. Only a
    // change of page in showStep resets it.
    _scrolledToEnd = true;
    refreshNext();
}

// Call this after a change that may alter the list of pages, with the kind and count taken before
// that change; read afterwards they would already be the new ones and no difference would be seen.
void OnboardingController::stepsMayHaveChanged(StepKind before, int countBefore)
{
    // Keeps the index inside the new list: at index 5 with only 4 pages left, it becomes 3.
    if (_stepIndex >= stepCount())
        _stepIndex = stepCount() - 1;
    if (stepKind() != before || stepCount() != countBefore) {
        // The page is prepared again only if its kind has changed. When just the count differs,
        // the user is still on the same page and keeps what was typed there.
        if (stepKind() != before)
            enterPage();
        emit stepChanged();
    }
    refreshNext();
}

// Prepares the current page's values from the accepted ones. It runs from the constructor, on each
// move between pages, and when a folder choice puts another page under the same index.
void OnboardingController::enterPage()
{
    switch (stepKind()) {
    case StepKind::folder:
        if (switchMode())
            loadKnownProjects();
        break;
    case StepKind::businessDetails:
        break;
    case StepKind::categories:
        // Rebuilds the rows from an unchanged list, so a set-up error that is being shown stays.
        setColumns(_columns);
        break;
    case StepKind::businessPercentages: {
        _percentTexts.clear();
        _percentErrors.clear();
        const QStringList categories = categoriesOf(_columns);
        QMap<QString, double> first;
        for (const QString &category : categories) {
            // A category with no percentage yet starts at 100. With 40 stored for one category and
            // nothing for another, the page opens with 40 and 100.
            const double value = _percentages.value(category, 100.0);
            // As kept: an edit of another field reads this one back unchanged.
            _percentTexts.insert(category, decimalFieldText(value));
            first.insert(category, value);
        }
        // Replacing the whole map stores the defaults as real values and drops percentages of
        // removed categories. With no categories, the old map is left alone.
        if (!categories.isEmpty())
            _percentages = first;
        emit percentsChanged();
        emit reviewChanged();
        break;
    }
    case StepKind::tax:
        // The fields are rebuilt from the accepted values, so a rate text that was refused earlier
        // is gone, and its error is cleared with it.
        _taxNameText = _taxName;
        _taxRateText = rateText(_taxRate);
        _taxOption = taxOptionFor(_taxName);
        _taxRateError.clear();
        emit taxPageChanged();
        break;
    case StepKind::email:
        requestAddress();
        break;
    case StepKind::review:
        // The preview opens on the summary each time, so a tab picked earlier is not carried over;
        // its label may no longer exist if the financial year's first month has changed.
        _previewTab = QStringLiteral("Summary");
        emit reviewChanged();
        break;
    }
}

// ---------------------------------------------------------------- start and resume

void OnboardingController::startFromWorkspace()
{
    const AsyncValue<std::optional<AppWorkspace>> state = container()->read(workspaceProvider);
    // Two absences are possible: the workspace has not loaded, or it loaded and there is none.
    // Both leave the wizard as a first run.
    if (!state.hasValue() || !*state.value())
        return;
    const AppWorkspace workspace = **state.value();
    _resuming = true;
    _existingCashbookId = workspace.spreadsheetId;
    _existingReferenceListsId = workspace.referenceListsSpreadsheetId;
    _selectedFolder = PickedDriveFolder{workspace.rootFolderId, existingFolderName};
    // Held back until the current sharing state has been read. If that load fails it stays false.
    _applySharing = false;
    loadResumeDetails();
}

void OnboardingController::loadResumeDetails()
{
    ProviderContainer *graph = container();
    std::shared_ptr<SheetsService> sheets = graph->read(sheetsServiceProvider);
    std::shared_ptr<CategoryService> categories = graph->read(categoryServiceProvider);
    std::shared_ptr<CategoryBusinessPercentService> percentages = graph->read(categoryBusinessPercentServiceProvider);
    DiagnosticLog *log = graph->read(appEnvironmentProvider)->log;
    const QString referenceLists = _existingReferenceListsId.value_or(QString());
    ActionWork<std::optional<ResumeLoad>> work = [sheets, categories, percentages, referenceLists, graph, log] {
        return loadResume(sheets, categories, percentages, referenceLists, graph, log);
    };
    runAction<std::optional<ResumeLoad>>(std::move(work), [this](std::optional<ResumeLoad> load) {
        if (!load)
            return;
        // An empty stored list is taken as nothing to show, and the default columns stay.
        if (!load->details.categories.isEmpty()) {
            QStringList columns = load->details.categories;
            // The stored list may lack the fixed columns; the wizard's list always holds them.
            for (const QString &fixed : fixedColumns()) {
                if (!columns.contains(fixed))
                    columns << fixed;
            }
            setColumns(columns);
        }
        _percentages = load->details.percentages;
        // A choice the user already made is theirs; the stored state only fills an untouched one.
        if (!_shareTouched)
            _shareChoice = load->shared;
        _applySharing = true;
        emit reviewChanged();
        // Review and percentages are both announced, since the load may finish while either page
        // is open.
        emit percentsChanged();
    }, ActionOptions{.showsBusy = false});
}

// ---------------------------------------------------------------- folder page

QString OnboardingController::folderPrompt() const
{
    return switchMode() ? QStringLiteral("Pick which project to switch to.")
                        : QStringLiteral("Pick (or create) the Google Drive folder where your receipts, spreadsheet, "
                                         "and processed files will live. You can pick an existing folder or make a new "
                                         "one.");
}

QString OnboardingController::chooseLabel() const
{
    return switchMode() ? QStringLiteral("Browse for a different folder") : QStringLiteral("Choose Drive folder");
}

QString OnboardingController::shownFolderName() const
{
    // The chosen folder is a fallback: it gives the page a name to show while the folder is still
    // being looked into, before it is accepted as the selected one.
    if (_selectedFolder)
        return _selectedFolder->name;
    return _chosenFolder ? _chosenFolder->name : QString();
}

QVariantList OnboardingController::knownProjects() const
{
    QVariantList list;
    for (const KnownProject &project : _knownProjects)
        list << QVariantMap{{QStringLiteral("folderId"), project.folderId}, {QStringLiteral("label"), project.label}};
    return list;
}

void OnboardingController::loadKnownProjects()
{
    ProviderContainer *graph = container();
    const std::optional<QString> uid = selectUid(graph->read(authStateProvider));
    // The used folders are looked up per user, so without one there is no list to load.
    if (!uid)
        return;
    std::optional<QString> current;
    const AsyncValue<std::optional<AppWorkspace>> workspace = graph->read(workspaceProvider);
    // The folder of the project that is open now, if there is one, is passed along with the user.
    if (workspace.hasValue() && *workspace.value())
        current = (*workspace.value())->rootFolderId;
    std::shared_ptr<DriveService> drive = graph->read(driveServiceProvider);
    std::shared_ptr<UsedWorkspaceFoldersStore> used = graph->read(usedWorkspaceFoldersStoreProvider);
    DiagnosticLog *log = graph->read(appEnvironmentProvider)->log;
    _knownProjectsLoading = true;
    emit folderPageChanged();
    const QString user = *uid;
    ActionWork<Outcome<QList<KnownProject>>> work = [drive, used, user, current, log] {
        return captured(onboarding::loadKnownProjects(drive, used, user, current, *log));
    };
    runAction<Outcome<QList<KnownProject>>>(std::move(work), [this](Outcome<QList<KnownProject>> outcome) {
        _knownProjectsLoading = false;
        // A failed load leaves an empty list and shows no error; the user can still browse for a
        // folder.
        _knownProjects = outcome.value.value_or(QList<KnownProject>());
        emit folderPageChanged();
    }, ActionOptions{.showsBusy = false});
}

// Forgets all that was learnt from an earlier folder, so that its cashbook, lists or region cannot
// be mixed with the next one. The chosen folder's name is kept, and so are the details typed or
// filled in so far.
void OnboardingController::folderPickStarted()
{
    // Taken before the resets, since both are derived from the fields that are cleared below.
    const StepKind before = stepKind();
    const int countBefore = stepCount();
    _selectedFolder.reset();
    dropSetupError();
    _existingCashbookId.reset();
    _existingReferenceListsId.reset();
    _existingRegion.reset();
    _resuming = false;
    emit folderPageChanged();
    emit reviewChanged();
    stepsMayHaveChanged(before, countBefore);
}

void OnboardingController::chooseFolder()
{
    // One folder at a time: a second pick while one is open or being looked into could let two
    // answers compete for the same fields.
    if (_picking || _resolving)
        return;
    ProviderContainer *graph = container();
    std::shared_ptr<GoogleAuthService> auth = graph->read(googleAuthServiceProvider);
    std::shared_ptr<DrivePickerService> picker = graph->read(drivePickerServiceProvider);
    _picking = true;
    _folderFailure = ErrorDetail();
    emit folderPageChanged();
    ActionWork<Outcome<std::optional<PickedDriveFolder>>> work = [auth, picker] {
        return captured(pickWithToken(auth, picker));
    };
    runAction<Outcome<std::optional<PickedDriveFolder>>>(
        std::move(work),
        [this](Outcome<std::optional<PickedDriveFolder>> outcome) {
            _picking = false;
            if (outcome.failure)
                holdFolderFailure(*outcome.failure);
            emit folderPageChanged();
            // The inner value is empty when no folder was picked. Nothing is reset in that case,
            // so a folder accepted earlier stays selected.
            if (outcome.value && *outcome.value)
                handleChosen(**outcome.value);
        },
        ActionOptions{.showsBusy = false});
}

void OnboardingController::createFolder(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || _picking || _resolving)
        return;
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    _picking = true;
    _folderFailure = ErrorDetail();
    emit folderPageChanged();
    ActionWork<Outcome<QString>> work = [drive, trimmed] {
        // The work makes its own copies, because the call takes them over by move while the
        // captured name stays as it is.
        QString folderName = trimmed;
        QString parent = driveRootId;
        return captured(drive->createFolder(std::move(folderName), std::move(parent)));
    };
    runAction<Outcome<QString>>(std::move(work), [this, trimmed](Outcome<QString> outcome) {
        _picking = false;
        if (outcome.failure)
            holdFolderFailure(*outcome.failure);
        emit folderPageChanged();
        // A new folder goes through the same lookup as a picked one. The trimmed name is used,
        // which is the name it was created with.
        if (outcome.value)
            handleChosen(PickedDriveFolder{*outcome.value, trimmed});
    }, ActionOptions{.showsBusy = false});
}

void OnboardingController::holdFolderFailure(const ErrorInfo &failure)
{
    // The raw error goes to the log only if the container still exists; the page gets its message
    // in either case.
    if (ProviderContainer *graph = container())
        logFailureSummary(*graph->read(appEnvironmentProvider)->log, QStringLiteral("Onboarding: the folder step failed — "), failure.error);
    _folderFailure = ErrorDetail::from(failure);
}

void OnboardingController::chooseKnownProject(const QString &folderId, const QString &label)
{
    if (_picking || _resolving)
        return;
    handleChosen(PickedDriveFolder{folderId, label});
}

void OnboardingController::handleChosen(PickedDriveFolder folder)
{
    // The old selection is dropped before the lookup starts, so the wizard cannot go on with the
    // previous folder while the new one is unknown.
    folderPickStarted();
    _chosenFolder = folder;
    _resolving = true;
    _folderFailure = ErrorDetail();
    emit folderPageChanged();
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    const QString id = folder.id;
    // Only the id is needed for the lookup; the folder itself is kept by the callback, which
    // passes it on with the answer.
    ActionWork<Outcome<FolderLookup>> work = [drive, id] { return captured(lookIntoFolder(drive, id)); };
    runAction<Outcome<FolderLookup>>(std::move(work), [this, folder](Outcome<FolderLookup> outcome) {
        if (outcome.failure) {
            _resolving = false;
            holdFolderFailure(*outcome.failure);
            emit folderPageChanged();
            return;
        }
        folderResolved(folder, *outcome.value);
    }, ActionOptions{.showsBusy = false});
}

void OnboardingController::folderResolved(PickedDriveFolder folder, FolderLookup lookup)
{
    // Copied into the callbacks below, which run after this method has returned. It is called
    // after the folder has been accepted or dropped, so the page does not leave its waiting state
    // with the old selection.
    const auto endResolving = [this] {
        _resolving = false;
        emit folderPageChanged();
    };
    // No spreadsheet in the folder means a new project would be set up there, which is when it
    // matters whether this device has set one up in it before.
    if (!lookup.rootSpreadsheet) {
        const std::optional<QString> uid = selectUid(container()->read(authStateProvider));
        if (!uid) {
            acceptFolder(folder, lookup);
            return;
        }
        std::shared_ptr<AppBootstrapService> bootstrap = container()->read(appBootstrapServiceProvider);
        MessagePresenter *messages = &this->messages();
        QPointer<QObject> screen(this);
        const QString user = *uid;
        ActionWork<Outcome<bool>> ask = [bootstrap, messages, screen, user, folder] {
            return captured(confirmIfUsedBefore(bootstrap, messages, screen, user, folder.id, folder.name));
        };
        runAction<Outcome<bool>>(std::move(ask), [this, folder, lookup, endResolving](Outcome<bool> answer) {
            if (answer.failure) {
                holdFolderFailure(*answer.failure);
                endResolving();
                return;
            }
            if (*answer.value)
                acceptFolder(folder, lookup);
            else
                folderPickStarted();
            endResolving();
        }, ActionOptions{.showsBusy = false});
        return;
    }
    // The user asked for a new project but the folder already holds one. Going on would reopen
    // that project, so this is asked first; outside this mode an existing project is accepted
    // without a question.
    if (_createNewProject) {
        MessagePresenter *messages = &this->messages();
        const QString name = folder.name;
        ActionWork<bool> ask = [messages, name] {
            QString title = QStringLiteral("Project already exists here");
            QString text = QLatin1Char('"') + name
                           + QStringLiteral("\" already has a project set up in it. Switch to that project instead, or "
                                            "go back and choose a different (empty) folder for your new project?");
            QString no = QStringLiteral("Choose a different folder");
            QString yes = QStringLiteral("Switch to it");
            return messages->confirm(std::move(title), std::move(text), std::move(no), std::move(yes));
        };
        runAction<bool>(std::move(ask), [this, folder, lookup, endResolving](bool yes) {
            if (yes)
                acceptFolder(folder, lookup);
            else
                folderPickStarted();
            endResolving();
        }, ActionOptions{.showsBusy = false});
        return;
    }
    acceptFolder(folder, lookup);
    endResolving();
}

void OnboardingController::acceptFolder(PickedDriveFolder folder, FolderLookup lookup)
{
    const StepKind before = stepKind();
    const int countBefore = stepCount();
    _selectedFolder = folder;
    // A spreadsheet at the folder's root is what makes this a resumed project; the cashbook id
    // comes from the same find, so the two agree.
    _resuming = lookup.rootSpreadsheet.has_value();
    _existingCashbookId = lookup.rootSpreadsheet ? std::optional<QString>(lookup.rootSpreadsheet->id) : std::nullopt;
    // Where no separate reference lists were found, the cashbook's own id is used. With neither,
    // it stays empty, as for a new project.
    _existingReferenceListsId = lookup.referenceListsId ? lookup.referenceListsId : _existingCashbookId;
    _existingRegion = lookup.region;
    // True for a new project only. For an existing one, the sharing shown has not been read from
    // the folder here.
    _applySharing = !lookup.rootSpreadsheet;
    // Stored settings replace what was typed on the pages. Without them the current values stay,
    // and the missing region also affects which pages are shown.
    if (lookup.region) {
        const RegionConfig &region = *lookup.region;
        _businessName = region.businessName;
        _currencySymbol = region.currencySymbol;
        _dateFormat = region.dateFormatPreference;
        _startMonth = region.financialYearStartMonth;
        _taxName = region.taxName;
        _taxInclusive = region.taxInclusive;
        _taxRate = region.defaultTaxRatePercent;
        emit detailsChanged();
    }
    emit folderPageChanged();
    emit reviewChanged();
    // Last, because the list of pages depends on _resuming and _existingRegion, which have just
    // been set.
    stepsMayHaveChanged(before, countBefore);
}

// A failed set-up's error describes the values it was run with: once one of them changes, the
// banner would blame what has been fixed, and the next Finish runs the set-up afresh anyway.
void OnboardingController::dropSetupError()
{
    if (!_setupError.present())
        return;
    _setupError = ErrorDetail();
    emit errorChanged();
}

// ---------------------------------------------------------------- business details

QString OnboardingController::businessNameError() const
{
    const QString stored = _businessName.trimmed();
    // The length check gets the trimmed name, so spaces at either end do not count towards the
    // limit. A name of spaces only is reported as required.
    return stored.isEmpty() ? QStringLiteral("Required") : storedTextLengthError(DriveKeys::businessName, stored);
}

QString OnboardingController::currencyLabel() const
{
    // Only the symbol is kept, not the currency's code, so the label has to be looked up from it.
    return bySymbol(_currencySymbol).label();
}

QVariantList OnboardingController::dateFormatChoices() const
{
    QVariantList choices;
    // The position in this list is what chooseDateFormat receives and casts to the enum, so this
    // order must match the enum's values.
    for (DateFormatPreference preference :
         {DateFormatPreference::dayMonthYear, DateFormatPreference::monthDayYear, DateFormatPreference::yearMonthDay}) {
        choices << QVariantMap{{QStringLiteral("title"), dateFormatTitle(preference)},
                               {QStringLiteral("subtitle"),
                                QLatin1Char('"') + exampleDateText(preference) + QStringLiteral("\" means ")
                                    + exampleMeaning(preference)}};
    }
    return choices;
}

QStringList OnboardingController::monthNames() const
{
    QStringList names;
    // The first name is at position 0 while months count from 1, so position 6 is month 7.
    for (int month = 1; month <= 12; ++month)
        names << monthName(month);
    return names;
}

void OnboardingController::setBusinessName(const QString &name)
{
    // Kept as typed, spaces included, so that the field does not change under the user's cursor.
    _businessName = name;
    dropSetupError();
    // Every report carries the page's currency, which is the table's row for the stored symbol.
    _currencySymbol = bySymbol(_currencySymbol).symbol;
    emit detailsChanged();
    emit reviewChanged();
    refreshNext();
}

QVariantList OnboardingController::currencySuggestions(const QString &query) const
{
    QVariantList list;
    for (const Currency &currency : onboarding::currencySuggestions(query)) {
        list << QVariantMap{{QStringLiteral("code"), currency.code},
                            {QStringLiteral("name"), currency.name},
                            {QStringLiteral("symbol"), currency.symbol},
                            {QStringLiteral("label"), currency.label()}};
    }
    return list;
}

void OnboardingController::chooseCurrency(const QString &code)
{
    for (const Currency &currency : currencies()) {
        // A code that is not in the table changes nothing and emits nothing.
        if (currency.code == code) {
            _currencySymbol = currency.symbol;
            dropSetupError();
            emit detailsChanged();
            emit reviewChanged();
            return;
        }
    }
}

void OnboardingController::chooseDateFormat(int index)
{
    // The index comes from the page and is cast below, so anything outside the three choices is
    // turned away first.
    if (index < 0 || index > 2)
        return;
    _dateFormat = DateFormatPreference(index);
    dropSetupError();
    _currencySymbol = bySymbol(_currencySymbol).symbol;
    emit detailsChanged();
    emit reviewChanged();
}

void OnboardingController::chooseStartMonth(int month)
{
    // Months run from 1 to 12; the previews build their month tabs from this value.
    if (month < 1 || month > 12)
        return;
    _startMonth = month;
    dropSetupError();
    _currencySymbol = bySymbol(_currencySymbol).symbol;
    emit detailsChanged();
    emit reviewChanged();
}

// ---------------------------------------------------------------- categories

void OnboardingController::setColumns(QStringList columns)
{
    // The categories page sets its list again each time it is entered: only a change counts.
    if (columns != _columns)
        dropSetupError();
    // The list is taken by value because callers pass _columns itself; through a reference this
    // line would move the member onto itself.
    _columns = std::move(columns);
    std::vector<ColumnRow> rows;
    for (const QString &entry : _columns)
        rows.push_back(ColumnRow{entry, isFixedColumn(entry)});
    _columnModel->setRows(std::move(rows));
    emit columnsChanged();
    emit reviewChanged();
}

QVariantMap OnboardingController::categoryPreview() const
{
    return ledgerMap(columnsInOrder(_columns), categoryPageSampleRows(categoriesOf(_columns)),
                     QStringLiteral("Reordering here — even before your first receipt — sets the real column order your "
                                    "spreadsheet opens with."));
}

bool OnboardingController::addCategory(const QString &text)
{
    // The tax name is passed along so that it can be weighed against the new category;
    // taxNameError makes the check from the other side.
    const std::optional<QStringList> next = onboarding::addCategory(_columns, text, _taxName);
    // An accepted category also clears the refusal left by an earlier attempt.
    assign(_categoryRefusal, next ? QString() : onboarding::categoryRefusal(_columns, text, _taxName),
           &OnboardingController::categoryRefusalChanged);
    if (!next)
        return false;
    setColumns(*next);
    return true;
}

void OnboardingController::removeColumn(const QString &label)
{
    // Fixed columns cannot be removed even if the page asks for it, and a label that is no longer
    // in the list raises no question.
    if (isFixedColumn(label) || !_columns.contains(label))
        return;
    MessagePresenter *messages = &this->messages();
    ActionWork<bool> ask = [messages, label] {
        QString title = QStringLiteral("Remove \"") + label + QStringLiteral("\"?");
        QString text = QStringLiteral("You can always add it again later.");
        return messages->confirmDelete(std::move(title), std::move(text));
    };
    runAction<bool>(std::move(ask), [this, label](bool yes) {
        if (yes)
            setColumns(removeEntry(_columns, label));
    }, ActionOptions{.showsBusy = false});
}

void OnboardingController::moveColumn(int from, int to)
{
    const QStringList moved = moveEntry(_columns, from, to);
    // A move that leaves the order as it was emits nothing and keeps a set-up error on show.
    if (moved != _columns)
        setColumns(moved);
}

// ---------------------------------------------------------------- business percentages

QStringList OnboardingController::percentCategories() const
{
    return categoriesOf(_columns);
}

QVariantMap OnboardingController::percentTexts() const
{
    QVariantMap map;
    for (auto it = _percentTexts.cbegin(); it != _percentTexts.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantMap OnboardingController::percentErrors() const
{
    QVariantMap map;
    for (auto it = _percentErrors.cbegin(); it != _percentErrors.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QMap<QString, double> OnboardingController::percentagesOfCategories() const
{
    // A category removed after its percentage was given is neither counted nor written.
    QMap<QString, double> kept;
    for (const QString &category : categoriesOf(_columns)) {
        // A category without a percentage is left out and not given a default here; the 100 is
        // filled in when the percentages page is opened.
        if (_percentages.contains(category))
            kept.insert(category, _percentages.value(category));
    }
    return kept;
}

void OnboardingController::setPercentText(const QString &category, const QString &text)
{
    const QStringList categories = categoriesOf(_columns);
    // A late report for a category that has been removed is ignored.
    if (!categories.contains(category))
        return;
    _percentTexts.insert(category, text);
    dropSetupError();
    // Built anew from all the current texts, so entries of removed categories fall away. With 100
    // and 40 accepted, a refused text in the second field gives its error and still leaves 40.
    QMap<QString, double> next;
    for (const QString &each : categories) {
        const PercentField field = readPercentField(_percentTexts.value(each));
        _percentErrors.insert(each, field.error);
        // A text with neither a value nor an error leaves its category out of the map; the next
        // time the page is opened, that category is back at 100.
        if (field.value)
            next.insert(each, *field.value);
        else if (!field.error.isEmpty() && _percentages.contains(each))
            next.insert(each, _percentages.value(each)); // a refused text keeps the last accepted value
    }
    _percentages = next;
    emit percentsChanged();
    emit reviewChanged();
    refreshNext();
}

// ---------------------------------------------------------------- tax

QString OnboardingController::inclusiveTitle() const
{
    return QStringLiteral("Inclusive of ") + _taxNameText.trimmed();
}

QString OnboardingController::inclusiveSubtitle() const
{
    const QString name = _taxNameText.trimmed();
    return QStringLiteral("On: the amounts you enter already include ") + name + QStringLiteral(". Off: ") + name
           + QStringLiteral(" gets added on top.");
}

QString OnboardingController::rateLabel() const
{
    return QStringLiteral("Default ") + _taxNameText.trimmed() + QStringLiteral(" rate (%)");
}

QString OnboardingController::taxNameError() const
{
    // Judged against the current categories, so a name that was fine can be refused after a
    // category is added. The clash is reported before the length.
    const QString refusal = ReceiptRowMapper::taxNameRefusal(_taxName, onboarding::categoriesOf(_columns));
    return refusal.isEmpty() ? storedTextLengthError(DriveKeys::taxName, _taxName) : refusal;
}

void OnboardingController::chooseTaxOption(const QString &option)
{
    // Only the offered options are accepted; anything else leaves the page as it was.
    if (!onboarding::taxOptions().contains(option))
        return;
    _taxOption = option;
    dropSetupError();
    // The field's text is derived from the option and the text already there, and the stored name
    // is its trimmed form. Both change together here and in setTaxNameText.
    _taxNameText = taxNameAfterChoosing(option, _taxNameText);
    _taxName = _taxNameText.trimmed();
    emit taxPageChanged();
    emit reviewChanged();
    refreshNext();
}

void OnboardingController::setTaxNameText(const QString &text)
{
    _taxNameText = text;
    dropSetupError();
    // The typed text keeps its spaces for the field, while the trimmed name is what the checks and
    // the review use.
    _taxName = text.trimmed();
    emit taxPageChanged();
    emit reviewChanged();
    refreshNext();
}

void OnboardingController::setTaxInclusive(bool inclusive)
{
    _taxInclusive = inclusive;
    dropSetupError();
    emit taxPageChanged();
    emit reviewChanged();
}

void OnboardingController::setTaxRateText(const QString &text)
{
    _taxRateText = text;
    dropSetupError();
    const PercentField field = readPercentField(text);
    _taxRateError = field.error;
    // A refused text leaves the last accepted rate in place: 10 stays 10 until the text can be
    // read. A text with no error and no value counts as a rate of 0.
    if (field.error.isEmpty())
        _taxRate = field.value.value_or(0.0);
    emit taxPageChanged();
    emit reviewChanged();
    refreshNext();
}

// ---------------------------------------------------------------- e-mail

void OnboardingController::requestAddress()
{
    std::shared_ptr<InboundReceiptService> service = container()->read(inboundReceiptServiceProvider);
    // Numbers the requests. If the page is left while request 1 is waiting and then opened again,
    // request 2 is current and the answer to 1 is dropped.
    const int request = ++_emailRequest;
    _emailState = QStringLiteral("loading");
    // The old address is removed while loading, which also keeps copyAddress from copying it.
    _emailAddress.clear();
    emit emailChanged();
    ActionWork<Outcome<InboundReceiptAddress>> work = [service] { return captured(service->getOrCreateAddress()); };
    runAction<Outcome<InboundReceiptAddress>>(std::move(work), [this, request](Outcome<InboundReceiptAddress> outcome) {
        if (request != _emailRequest)
            return; // the page was left and opened again: a newer request answers it
        // A failure is shown only as a state on the page; opening the page again makes a new
        // request.
        _emailState = outcome.value ? QStringLiteral("ready") : QStringLiteral("failed");
        _emailAddress = outcome.value ? outcome.value->email() : QString();
        emit emailChanged();
    }, ActionOptions{.showsBusy = false});
}

void OnboardingController::copyAddress()
{
    if (_emailAddress.isEmpty())
        return;
    messages().clipboard().setText(_emailAddress);
    messages().showAppSnackBar(QStringLiteral("Address copied."));
}

// ---------------------------------------------------------------- review

ReviewInput OnboardingController::reviewInput() const
{
    ReviewInput input;
    input.folderName = _selectedFolder ? _selectedFolder->name : QString();
    input.businessName = _businessName;
    input.currencySymbol = _currencySymbol;
    input.dateFormat = _dateFormat;
    input.categories = categoriesOf(_columns);
    // Filtered to the current categories, so the review does not mention a percentage of a removed
    // one.
    input.percentages = percentagesOfCategories();
    input.taxName = _taxName;
    input.taxInclusive = _taxInclusive;
    input.taxRate = _taxRate;
    return input;
}

QVariantList OnboardingController::reviewLines() const
{
    QVariantList lines;
    for (const SummaryLine &line : onboarding::reviewLines(reviewInput()))
        lines << QVariantMap{{QStringLiteral("icon"), line.icon}, {QStringLiteral("text"), line.text}};
    return lines;
}

QVariantMap OnboardingController::reviewPreview() const
{
    const QStringList categories = categoriesOf(_columns);
    // Columns and sample rows are built from the same categories, so each column finds its cells.
    return ledgerMap(buildLedgerColumns(categories), buildLedgerSampleRows(categories),
                     QStringLiteral("The real column order your spreadsheet will start with."));
}

QVariantMap OnboardingController::cashbookPreview() const
{
    const QStringList categories = categoriesOf(_columns);
    const CashbookBlocks blocks = exampleCashbook(_startMonth, categories, _previewTab);
    // The month tabs start at the chosen first month and the summary comes last; selectPreviewTab
    // accepts the same set.
    QStringList tabs = monthTabLabels(_startMonth);
    tabs << QStringLiteral("Summary");
    QVariantMap map{{QStringLiteral("tabs"), tabs},
                    {QStringLiteral("selected"), _previewTab},
                    {QStringLiteral("income"), tableMap(blocks.income)},
                    {QStringLiteral("hasExpenses"), blocks.expenses.has_value()},
                    {QStringLiteral("netProfit"), blocks.netProfit},
                    {QStringLiteral("netNegative"), blocks.netNegative}};
    // Some tabs have no expenses table. The page still gets an empty map under this key, and
    // hasExpenses tells the two cases apart.
    map.insert(QStringLiteral("expenses"), blocks.expenses ? tableMap(*blocks.expenses) : QVariantMap());
    return map;
}

void OnboardingController::setConsent(bool consent)
{
    // Marked before the comparison: picking the value already shown is still a choice, and the
    // stored consent must not replace it when it loads.
    _consentTouched = true;
    if (_consent == consent)
        return;
    _consent = consent;
    dropSetupError();
    emit reviewChanged();
}

void OnboardingController::setShareChoice(bool share)
{
    // As with the consent, an unchanged choice still counts as the user's, so loadResumeDetails
    // will not overwrite it.
    _shareTouched = true;
    if (_shareChoice == share)
        return;
    _shareChoice = share;
    dropSetupError();
    emit reviewChanged();
}

void OnboardingController::selectPreviewTab(const QString &tab)
{
    // A tab outside the current year's labels is ignored, so the example is not built for a month
    // that is not offered.
    if (tab != QLatin1String("Summary") && !monthTabLabels(_startMonth).contains(tab))
        return;
    _previewTab = tab;
    emit reviewChanged();
}

// ---------------------------------------------------------------- diagnostics

void OnboardingController::sendDiagnostics()
{
    if (_diagnosticsState == QLatin1String("sending"))
        return;
    const AppEnvironmentPtr env = container()->read(appEnvironmentProvider);
    MessagePresenter *messages = &this->messages();
    ActionWork<bool> ask = [messages] {
        QString title = QStringLiteral("Send diagnostics?");
        QString text = QStringLiteral("This uploads the app's diagnostic log so a problem can be looked into. It can "
                                      "include receipt details such as merchant names, dates and amounts.");
        QString no = QStringLiteral("Cancel");
        QString yes = QStringLiteral("Send");
        return messages->confirm(std::move(title), std::move(text), std::move(no), std::move(yes));
    };
    runAction<bool>(std::move(ask), [this, env](bool yes) {
        // Checked again after the question, since the state may have changed while it was open;
        // otherwise two confirmed questions could send the log twice.
        if (!yes || _diagnosticsState == QLatin1String("sending"))
            return;
        assign(_diagnosticsState, QStringLiteral("sending"), &OnboardingController::diagnosticsStateChanged);
        DiagnosticLog *log = env->log;
        ErrorReportingClient *client = env->errorReporting;
        ActionWork<bool> send = [log, client] { return sendReport(log, client); };
        runAction<bool>(std::move(send), [this, env](bool sent) {
            // A send that was not possible and one that was not accepted look alike here: both
            // give false and show as failed.
            assign(_diagnosticsState, sent ? QStringLiteral("sent") : QStringLiteral("failed"),
                   &OnboardingController::diagnosticsStateChanged);
            QPointer<OnboardingController> self(this);
            // The result is shown for a while, then the button returns to idle. The timer may fire
            // after the wizard has closed, so it holds a QPointer and does nothing once the
            // controller has gone.
            _diagnosticsReset = env->clock->schedule(diagnosticsResultTime, [self] {
                if (self)
                    self->assign(self->_diagnosticsState, QStringLiteral("idle"),
                                 &OnboardingController::diagnosticsStateChanged);
            });
        }, ActionOptions{.showsBusy = false});
    }, ActionOptions{.showsBusy = false});
}

} // namespace pq
