/*
 * Finds, lists and sets up projects kept in Drive folders, as coroutines over the Drive, Sheets
 * and workspace services. lookIntoFolder reads what a folder already holds, and loadKnownProjects
 * runs it for many remembered folders at once, turning a failed lookup into a missing entry.
 * runSetup carries out a finished plan: it saves a configuration, completes a project begun
 * earlier, or builds a new one. Services and ids are passed by value because a coroutine can
 * outlive the caller's variables while it is suspended.
 */
#include "features/onboarding/onboarding_setup.h"

#include "base/error_info.h"
#include "base/join_tasks.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/drive_file_properties.h"
#include "services/google/sheets_service.h"
#include "services/reference_lists/category_business_percent_service.h"
#include "services/reference_lists/category_service.h"
#include "services/workspace/app_bootstrap_service.h"
#include "services/workspace/used_workspace_folders_store.h"

#include <vector>

namespace pq::onboarding {

QCoro::Task<FolderLookup> lookIntoFolder(std::shared_ptr<DriveService> drive, QString folderId)
{
    FolderLookup found;
    found.rootSpreadsheet = co_await drive->findTaggedAppRootSpreadsheetInFolder(folderId);
    // A result with an empty id is treated as not found and cleared, so callers need to test just
    // the optional. The other fields then stay unset.
    if (!found.rootSpreadsheet || found.rootSpreadsheet->id.isEmpty()) {
        found.rootSpreadsheet.reset();
        co_return found;
    }
    const QString cashbook = found.rootSpreadsheet->id;
    QString referenceFolderName = WorkspaceFolders::referenceLists;
    const std::optional<QString> referenceFolder = co_await drive->findChildFolderId(std::move(referenceFolderName), folderId);
    if (referenceFolder) {
        std::optional<QString> within = referenceFolder;
        found.referenceListsId = co_await drive->findReferenceListsSpreadsheet(std::move(within));
    }
    // The configuration where it is kept now (the Reference Lists spreadsheet), else where
    // older projects kept it (the cashbook). Read only: copying it forward is left to the set-up.
    if (found.referenceListsId) {
        QString id = *found.referenceListsId;
        const DriveAppProperties properties = co_await drive->readAppProperties(std::move(id));
        found.region = regionConfigFromProperties(properties);
    }
    // This also runs when the Reference Lists spreadsheet exists but yields no configuration, not
    // just when that spreadsheet is absent.
    if (!found.region) {
        QString id = cashbook;
        const DriveAppProperties properties = co_await drive->readAppProperties(std::move(id));
        found.region = regionConfigFromProperties(properties);
    }
    co_return found;
}

namespace {

QCoro::Task<std::optional<KnownProject>> resolveKnownProject(std::shared_ptr<DriveService> drive, QString folderId,
                                                             DiagnosticLog *log)
{
    // Catching here confines a failure to its own folder: it is logged and becomes an empty
    // result, so one unreachable folder does not spoil the list for the others.
    try {
        const FolderLookup found = co_await lookIntoFolder(drive, folderId);
        if (!found.rootSpreadsheet)
            co_return std::nullopt;
        // A blank or missing business name falls back to the folder's own name in Drive, which
        // costs one more request.
        QString label = found.region ? found.region->businessName.trimmed() : QString();
        if (label.isEmpty()) {
            QString id = folderId;
            label = co_await drive->getFileName(std::move(id));
        }
        co_return KnownProject{folderId, label};
    } catch (...) {
        logFailureSummary(*log, QStringLiteral("Switch Project: could not resolve known folder ") + folderId + QStringLiteral(" — "), std::current_exception(), QStringLiteral(" (dropped from the quick-pick list; still reachable via \"Choose a different "
                                  "folder\")"));
        co_return std::nullopt;
    }
}

// Gives the lookup a task type without a result, as joinTasks is used with here, and leaves the
// answer in the slot. The slot is shared, so it stays valid for as long as either side holds it.
QCoro::Task<> resolveInto(std::shared_ptr<DriveService> drive, QString folderId, DiagnosticLog *log,
                          std::shared_ptr<std::optional<KnownProject>> slot)
{
    *slot = co_await resolveKnownProject(std::move(drive), std::move(folderId), log);
}

} // namespace

// The lookups keep a pointer to log across their suspensions, so it must stay alive until this
// task has finished.
QCoro::Task<QList<KnownProject>> loadKnownProjects(std::shared_ptr<DriveService> drive,
                                                   std::shared_ptr<UsedWorkspaceFoldersStore> usedFolders,
                                                   QString uid, std::optional<QString> currentRoot,
                                                   DiagnosticLog &log)
{
    const QStringList used = co_await usedFolders->read(uid);
    std::vector<QCoro::Task<>> running;
    std::vector<std::shared_ptr<std::optional<KnownProject>>> results;
    for (const QString &folder : used) {
        if (currentRoot && folder == *currentRoot)
            continue;
        // One slot per folder ties each answer to its place in the stored list, whatever order the
        // lookups finish in.
        auto slot = std::make_shared<std::optional<KnownProject>>();
        results.push_back(slot);
        running.push_back(resolveInto(drive, folder, &log, slot));
    }
    co_await joinTasks(std::move(running));
    QList<KnownProject> projects;
    // Walks the slots backwards, so the folder stored last comes first. With A, B, C stored and B
    // unresolved, the result is C, A.
    for (auto it = results.rbegin(); it != results.rend(); ++it) {
        if (**it)
            projects << ***it;
    }
    co_return projects;
}

QCoro::Task<ResumeDetails> loadResumeDetails(std::shared_ptr<SheetsService> sheets,
                                             std::shared_ptr<CategoryService> categories,
                                             std::shared_ptr<CategoryBusinessPercentService> percentages,
                                             QString referenceListsId)
{
    ResumeDetails details;
    QString id = referenceListsId;
    details.categories = co_await categories->listCategories(std::move(id));
    QString tabsOf = referenceListsId;
    const SheetTabIds tabs = co_await sheets->getTabIds(std::move(tabsOf));
    // The percentages are requested only if their tab exists; otherwise they keep their default.
    if (tabs.contains(CategoryBusinessPercentService::tabTitle)) {
        QString again = referenceListsId;
        details.percentages = co_await percentages->listBusinessPercentages(std::move(again));
    }
    co_return details;
}

namespace {

// Completes a project an earlier Finish left behind: the tree is repaired by resolving it,
// and the chosen columns, percentages and configuration are written where they are missing.
QCoro::Task<> completeEarlierAttempt(SetupServices services, SetupPlan plan, QString cashbookId)
{
    QString folder = plan.folderId;
    std::optional<QString> cashbook = cashbookId;
    const AppWorkspace workspace = co_await services.bootstrap->resolveWorkspace(std::move(folder), std::move(cashbook));
    const QString referenceLists = workspace.referenceListsSpreadsheetId;

    QString id = referenceLists;
    const QStringList present = co_await services.categories->listCategories(std::move(id));
    // Columns are written just when no category is stored, so running Finish again does not append
    // them twice or override a list already there.
    if (present.isEmpty()) {
        SheetRows rows = AppBootstrapService::categoryRows(plan.columns);
        QString tab = AppBootstrapService::categoriesTab;
        QString target = referenceLists;
        if (!rows.isEmpty())
            co_await services.sheets->appendRows(std::move(rows), std::move(target), std::move(tab));
    }
    // The tab is ensured before it is read, since the earlier attempt may have stopped before
    // making it. As with the categories, a single stored percentage is enough to leave the stored
    // set as it is.
    if (!plan.percentages.isEmpty()) {
        QString tabOf = referenceLists;
        co_await services.percentages->ensureTab(std::move(tabOf));
        QString listOf = referenceLists;
        const QMap<QString, double> stored = co_await services.percentages->listBusinessPercentages(std::move(listOf));
        if (stored.isEmpty()) {
            for (auto it = plan.percentages.cbegin(); it != plan.percentages.cend(); ++it) {
                QString on = referenceLists;
                QString category = it.key();
                std::optional<double> percent = it.value();
                co_await services.percentages->setBusinessPercentage(std::move(on), std::move(category), std::move(percent));
            }
        }
    }
    // The configuration goes last, after the lists it belongs with, and its save is requested
    // whether or not one is stored.
    QString configFile = referenceLists;
    RegionConfig region = plan.region;
    co_await services.bootstrap->saveRegionConfig(std::move(configFile), std::move(region));
}

} // namespace

QCoro::Task<> runSetup(SetupServices services, SetupPlan plan)
{
    // Returns before the settings check, so a plan with nothing to do cannot be refused over its
    // region.
    if (plan.kind == SetupKind::nothing)
        co_return;
    // Every kind ends by storing the configuration: one Drive would refuse stops the set-up
    // before it makes anything, not after the spreadsheets exist.
    refuseUnstorableSettings(regionConfigProperties(plan.region));
    switch (plan.kind) {
    case SetupKind::nothing:
        co_return;
    case SetupKind::saveRegion: {
        QString file = plan.regionFileId;
        RegionConfig region = plan.region;
        co_await services.bootstrap->saveRegionConfig(std::move(file), std::move(region));
        co_return;
    }
    case SetupKind::newProject:
        break;
    }
    QString folder = plan.folderId;
    // Looking for an earlier cashbook first is what makes Finish repeatable: if a previous run
    // stopped halfway, its project is completed instead of a second one being created in the same
    // folder.
    const std::optional<DriveFile> earlier = co_await services.drive->findTaggedAppRootSpreadsheetInFolder(std::move(folder));
    if (earlier && !earlier->id.isEmpty()) {
        co_await completeEarlierAttempt(services, plan, earlier->id);
        co_return;
    }
    QString root = plan.folderId;
    QMap<QString, double> percentages = plan.percentages;
    QStringList columns = plan.columns;
    RegionConfig region = plan.region;
    co_await services.bootstrap->setUpNewRoot(std::move(root), std::move(percentages), std::move(columns),
                                              std::move(region));
}

} // namespace pq::onboarding
