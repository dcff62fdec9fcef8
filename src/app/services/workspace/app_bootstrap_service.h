#pragma once
// Finds, repairs or creates the user's workspace in Google Drive: the project folder's tree
// of working folders, the cashbook spreadsheet with its Invoices tab, the Reference Lists
// spreadsheet with its seeds, and the OCR cache folder. Resolving a complete workspace
// writes nothing; resolving an incomplete one repairs it (and moves folders of the older
// layout into place), so every resolution leaves the same tree behind.
#include "core/app_workspace.h"
#include "core/region_config.h"
#include "services/workspace/active_workspace_store.h"
#include "services/google/drive_service.h"
#include "services/google/sheets_service.h"
#include "services/workspace/used_workspace_folders_store.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;

class AppBootstrapService : public std::enable_shared_from_this<AppBootstrapService>
{
public:
    static inline const QString cashbookTitle = QStringLiteral("Plumquill");
    static inline const QString referenceListsTitle = QStringLiteral("Reference Lists");
    static inline const QString merchantListTab = QStringLiteral("MerchantList");
    static inline const QString categoriesTab = QStringLiteral("Categories");
    static inline const QString unitsTab = QStringLiteral("Units");
    static const QStringList &seedUnits();
    // The rows of the Categories tab for a column list, blanks dropped, each name a text cell.
    static SheetRows categoryRows(const QStringList &columns);

    // Writes the business percentages of a new workspace (the business-percentage service's
    // tab and one row per category). Only called with a non-empty map.
    using BusinessPercentSeeder =
        std::function<QCoro::Task<>(QString referenceListsSpreadsheetId, QMap<QString, double> percentages)>;

    AppBootstrapService(std::shared_ptr<DriveService> drive, std::shared_ptr<SheetsService> sheets,
                        std::shared_ptr<ActiveWorkspaceStore> activeWorkspaces,
                        std::shared_ptr<UsedWorkspaceFoldersStore> usedFolders,
                        BusinessPercentSeeder seedBusinessPercentages, DiagnosticLog &log);
    ~AppBootstrapService();

    // The user's workspace, or nothing when the user has no project yet. A remembered project
    // folder that is gone falls back to the first tagged cashbook; with none,
    // WorkspaceFolderMissingException. Concurrent calls for one user share one resolution.
    QCoro::Task<std::optional<AppWorkspace>> tryLocateExisting(QString uid);
    // A new project in a folder the user chose: never looks for existing spreadsheets.
    QCoro::Task<AppWorkspace> setUpNewRoot(QString rootFolderId, QMap<QString, double> businessPercentages,
                                           QStringList categories, RegionConfig region);
    QCoro::Task<> saveRegionConfig(QString fileId, RegionConfig config);
    // Fails when the document could not be written: the caller must not report the project active.
    QCoro::Task<> setActiveRoot(QString uid, QString rootFolderId);
    QCoro::Task<> forgetActiveRoot(QString uid);
    QCoro::Task<> recordUsedFolder(QString uid, QString folderId);
    QCoro::Task<bool> wasFolderUsedBefore(QString uid, QString folderId);

    // The workspace of an existing project folder, repairing what is missing. Concurrent calls
    // for one folder share one resolution.
    // referenceListsHint: a tagged Reference Lists spreadsheet found anywhere, taken when it
    // sits in this project's Reference Lists folder.
    QCoro::Task<AppWorkspace> resolveWorkspace(QString rootFolderId, std::optional<QString> cashbookId = std::nullopt,
                                               std::optional<DriveFile> referenceListsHint = std::nullopt);

private:
    // The first tagged cashbook and Reference Lists spreadsheets anywhere, with their parents.
    struct TaggedSpreadsheets
    {
        std::optional<DriveFile> cashbook;
        std::optional<DriveFile> referenceLists;
    };

    QCoro::Task<std::optional<AppWorkspace>> locate(QString uid);
    QCoro::Task<> readActiveRoot(QString uid, std::optional<QString> *active);
    QCoro::Task<> findTaggedSpreadsheets(TaggedSpreadsheets *tagged);
    static QCoro::Task<> findFirstInto(std::shared_ptr<DriveService> drive, DriveFileQuery query,
                                       std::optional<DriveFile> *found);
    QCoro::Task<std::optional<AppWorkspace>> unscopedFallback(QString uid, std::optional<DriveFile> cashbook);
    QCoro::Task<AppWorkspace> resolve(QString rootFolderId, std::optional<QString> cashbookId,
                                      std::optional<DriveFile> referenceListsHint);
    QCoro::Task<> resolveCashbookInto(QString rootFolderId, std::optional<QString> cashbookId, QString *id);
    QCoro::Task<> resolveReferenceListsInto(QString folderId, std::optional<QString> knownId, QString *id);
    QCoro::Task<QString> resolveCashbook(QString rootFolderId, std::optional<QString> cashbookId);
    // The Reference Lists spreadsheet in its folder (knownId: already found there).
    QCoro::Task<QString> resolveReferenceLists(QString folder, std::optional<QString> knownId);
    QCoro::Task<> repairReferenceListSeeds(QString spreadsheetId);
    QCoro::Task<QString> createReferenceLists(QString referenceFolderId);
    QCoro::Task<std::optional<QString>> findOrphan(QString title);
    QCoro::Task<> setUpInvoicesTab(QString cashbookId);
    QCoro::Task<> writeSeeds(QString referenceListsId, QStringList categories);

    std::shared_ptr<DriveService> _drive;
    std::shared_ptr<SheetsService> _sheets;
    std::shared_ptr<ActiveWorkspaceStore> _activeWorkspaces;
    std::shared_ptr<UsedWorkspaceFoldersStore> _usedFolders;
    BusinessPercentSeeder _seedBusinessPercentages;
    DiagnosticLog &_log;

    QHash<QString, QString> _cashbookByRoot;
    QHash<QString, QFuture<std::optional<AppWorkspace>>> _locating; // by uid
    QHash<QString, QFuture<AppWorkspace>> _resolving;               // by project folder id
    std::shared_ptr<bool> _alive;
};

// DriveService::ensureSubfolders, as a function over any Drive implementation: finds or
// creates the eight working folders (moving and renaming those of the older layout) and
// yields their ids in the tree's order.
QCoro::Task<WorkspaceFolderIds> ensureWorkspaceSubfolders(std::shared_ptr<DriveService> drive, QString rootFolderId);

} // namespace pq
