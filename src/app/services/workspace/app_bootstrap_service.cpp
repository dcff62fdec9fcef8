/*
 * Finds a user's project in Drive, or builds one, and returns the ids of its folders and its two
 * spreadsheets. Locating starts from the stored active project and falls back to the folder of a
 * tagged cashbook; both ways go through one resolution, which reuses what exists and creates or
 * repairs the rest. Setting up a new root instead makes both spreadsheets without searching. Calls
 * for the same user or folder share a running resolution, and cashbook ids already resolved are
 * remembered per folder. New spreadsheets are moved into their folder before they are tagged, so
 * an interrupted run can be continued.
 */
#include "services/workspace/app_bootstrap_service.h"

#include "base/exceptions.h"
#include "base/join_tasks.h"
#include "base/shared_task.h"
#include "core/cell_text.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/cashbook/invoice_tracking_service.h"

#include <QCoro/QCoroFuture>

#include <vector>

namespace pq {

namespace {

SheetRow textRow(const QStringList &texts)
{
    SheetRow row;
    for (const QString &text : texts)
        row.append(text);
    return row;
}

const QString merchantHeader = QStringLiteral("Merchant Name");
const QString categoryHeader = QStringLiteral("Category Name");
const QStringList unitsHeader{QStringLiteral("Unit"), QStringLiteral("Use Count")};

// One row per seed unit with a use count of zero, such as {"Bags", "0"}. The header is not
// included, so callers put these rows below one.
SheetRows unitRows()
{
    SheetRows rows;
    for (const QString &unit : AppBootstrapService::seedUnits())
        rows.append(textRow({unit, QStringLiteral("0")}));
    return rows;
}

// Looks at the first row only and counts no rows at all as blank. Rows further down may still hold
// data, which the caller has to check for itself.
bool isBlankRow(const SheetRows &rows)
{
    if (rows.isEmpty())
        return true;
    for (const SheetValue &cell : rows.first()) {
        if (!cell.toString().trimmed().isEmpty())
            return false;
    }
    return true;
}

// The folder inside parent, else the same folder directly in legacyParent (moved into
// parent), else a new one inside parent.
QCoro::Task<QString> folderMovedFromLegacyPlace(std::shared_ptr<DriveService> drive, QString name, QString parent,
                                                QString legacyParent)
{
    // The proper place is searched first, so a folder that was already moved is found at once and
    // the legacy place is not consulted.
    const std::optional<QString> inPlace = co_await drive->findChildFolderId(name, parent);
    if (inPlace)
        co_return *inPlace;
    const std::optional<QString> legacy = co_await drive->findChildFolderId(name, legacyParent);
    if (legacy) {
        // Moving keeps the folder's id and contents, so the id found in the legacy place is still
        // the right one to return.
        QString id = *legacy;
        QString target = parent;
        co_await drive->moveFile(id, std::move(target));
        co_return id;
    }
    co_return co_await drive->createFolder(std::move(name), std::move(parent));
}

// The comparison is exact and the first match wins when two folders share a name.
std::optional<QString> folderNamed(const QList<DriveFileSummary> &folders, const QString &name)
{
    for (const DriveFileSummary &folder : folders) {
        if (folder.name == name)
            return folder.id;
    }
    return std::nullopt;
}

// Delivers its result through a pointer because the joined tasks return nothing. The list must
// stay alive until the task has ended.
QCoro::Task<> listFoldersInto(std::shared_ptr<DriveService> drive, QString folderId, QList<DriveFileSummary> *folders)
{
    *folders = co_await drive->listFolders(std::move(folderId));
}

// The eight working folders from listings of the two container folders, in the tree's order;
// nothing when one is not in its place.
std::optional<WorkspaceFolderIds> workingFoldersListed(const QList<DriveFileSummary> &inReceipts,
                                                       const QList<DriveFileSummary> &inInvoices,
                                                       const QString &rubbish)
{
    namespace F = WorkspaceFolders;
    WorkspaceFolderIds ids;
    // One missing folder gives up the whole map rather than returning a partial one: the caller
    // then runs the step-by-step route, which fills in all of it.
    for (const QString &name : {F::receiptsToBeProcessed, F::processedReceipts}) {
        const std::optional<QString> id = folderNamed(inReceipts, name);
        if (!id)
            return std::nullopt;
        ids.insert(name, *id);
    }
    for (const QString &name : {F::quotes, F::invoicesToBeProcessed, F::processedInvoices}) {
        const std::optional<QString> id = folderNamed(inInvoices, name);
        if (!id)
            return std::nullopt;
        ids.insert(name, *id);
    }
    // Rubbish sits in the project folder and not in either container, so its id comes from the
    // caller's listing of that folder.
    ids.insert(F::rubbish, rubbish);
    for (const QString &name : {F::customerReceipts, F::invoiceLogos}) {
        const std::optional<QString> id = folderNamed(inInvoices, name);
        if (!id)
            return std::nullopt;
        ids.insert(name, *id);
    }
    return ids;
}

// True only for a file that has an id and names the folder as a direct parent. It keeps a tagged
// spreadsheet of another project from being taken for this one's.
bool isIn(const std::optional<DriveFile> &file, const QString &folderId)
{
    return file && !file->id.isEmpty() && file->parents.contains(folderId);
}

} // namespace

// The list is built on the first call and lives as long as the program, so the returned reference
// stays valid.
const QStringList &AppBootstrapService::seedUnits()
{
    static const QStringList units{
        QStringLiteral("Bags"),  QStringLiteral("Bales"),     QStringLiteral("Boxes"),  QStringLiteral("Days"),
        QStringLiteral("Each"),  QStringLiteral("Head"),      QStringLiteral("Hours"),  QStringLiteral("Kilograms"),
        QStringLiteral("Litres"), QStringLiteral("Metres"),   QStringLiteral("Tonnes"),
    };
    return units;
}

// Returns the id of each working folder by name, moving or renaming folders of the older layout on
// the way. The steps look for a folder before they create it, so a run that stopped half way can
// simply be repeated.
QCoro::Task<WorkspaceFolderIds> ensureWorkspaceSubfolders(std::shared_ptr<DriveService> drive, QString rootFolderId)
{
    namespace F = WorkspaceFolders;
    // One request after another: later steps look inside the folders the earlier ones found.
    const QString receipts = co_await drive->ensureNamedFolder(F::receipts, rootFolderId);
    const QString invoicesAndQuotes = co_await drive->ensureNamedFolder(F::invoicesAndQuotes, rootFolderId);

    WorkspaceFolderIds ids;
    for (const QString &name : {F::receiptsToBeProcessed, F::processedReceipts}) {
        const QString id = co_await folderMovedFromLegacyPlace(drive, name, receipts, rootFolderId);
        ids.insert(name, id);
    }
    for (const QString &name : {F::quotes, F::invoicesToBeProcessed, F::processedInvoices}) {
        const QString id = co_await folderMovedFromLegacyPlace(drive, name, invoicesAndQuotes, rootFolderId);
        ids.insert(name, id);
    }
    // The older layout kept Rubbish inside Receipts; it now sits in the project folder.
    const QString rubbish = co_await folderMovedFromLegacyPlace(drive, F::rubbish, rootFolderId, receipts);
    ids.insert(F::rubbish, rubbish);

    // Three cases in order: the folder under its present name, the folder under its legacy name,
    // which is renamed and so keeps its id and contents, and only then a new one. Creating before
    // looking for the legacy name would leave the old receipts behind in a second folder.
    std::optional<QString> customerReceipts = co_await drive->findChildFolderId(F::customerReceipts, invoicesAndQuotes);
    if (!customerReceipts) {
        const std::optional<QString> legacy =
            co_await drive->findChildFolderId(F::legacyInvoiceReceipts, invoicesAndQuotes);
        if (legacy) {
            QString id = *legacy;
            QString newName = F::customerReceipts;
            co_await drive->renameFile(id, std::move(newName));
            customerReceipts = id;
        } else {
            customerReceipts = co_await drive->createFolder(F::customerReceipts, invoicesAndQuotes);
        }
    }
    ids.insert(F::customerReceipts, *customerReceipts);

    const QString logos = co_await drive->ensureNamedFolder(F::invoiceLogos, invoicesAndQuotes);
    ids.insert(F::invoiceLogos, logos);
    co_return ids;
}

AppBootstrapService::AppBootstrapService(std::shared_ptr<DriveService> drive, std::shared_ptr<SheetsService> sheets,
                                         std::shared_ptr<ActiveWorkspaceStore> activeWorkspaces,
                                         std::shared_ptr<UsedWorkspaceFoldersStore> usedFolders,
                                         BusinessPercentSeeder seedBusinessPercentages, DiagnosticLog &log)
    : _drive(std::move(drive)), _sheets(std::move(sheets)), _activeWorkspaces(std::move(activeWorkspaces)),
      _usedFolders(std::move(usedFolders)), _seedBusinessPercentages(std::move(seedBusinessPercentages)), _log(log),
      _alive(std::make_shared<bool>(true))
{
}

AppBootstrapService::~AppBootstrapService() = default;

// Callers that ask for the same user while a resolution runs all await one future, so two of them
// cannot adopt or create a project side by side. Nothing is kept once it ends: the next call
// locates again, also after a failure.
QCoro::Task<std::optional<AppWorkspace>> AppBootstrapService::tryLocateExisting(QString uid)
{
    QFuture<std::optional<AppWorkspace>> future;
    if (auto it = _locating.constFind(uid); it != _locating.cend()) {
        future = *it;
    } else {
        // The weak pointer tells the callback whether the service, and with it the map, still
        // exists. keepAlive is null when no shared_ptr owns the service, and then this check is
        // the only guard.
        std::weak_ptr<bool> alive = _alive;
        // The running resolution keeps its service alive, whoever still awaits it.
        future = shareTask(locate(uid), [this, alive, uid, keepAlive = weak_from_this().lock()] {
            if (alive.lock())
                _locating.remove(uid);
        });
        // A task that finished at once has already run its callback, so there is nothing left to
        // remove it. Inserting it now would leave a finished future in the map, and later calls
        // would get that old result.
        if (!future.isFinished())
            _locating.insert(uid, future);
    }
    co_return co_await future;
}

// Shares running work like tryLocateExisting, but by folder. A caller that joins a running
// resolution gets its result, and the cashbook id and hint of that second caller are not used.
QCoro::Task<AppWorkspace> AppBootstrapService::resolveWorkspace(QString rootFolderId, std::optional<QString> cashbookId,
                                                                std::optional<DriveFile> referenceListsHint)
{
    QFuture<AppWorkspace> future;
    if (auto it = _resolving.constFind(rootFolderId); it != _resolving.cend()) {
        future = *it;
    } else {
        std::weak_ptr<bool> alive = _alive;
        future = shareTask(resolve(rootFolderId, std::move(cashbookId), std::move(referenceListsHint)),
                           [this, alive, rootFolderId, keepAlive = weak_from_this().lock()] {
                               if (alive.lock())
                                   _resolving.remove(rootFolderId);
                           });
        // Only unfinished work is inserted, since the callback that removes an entry has already
        // run for finished work.
        if (!future.isFinished())
            _resolving.insert(rootFolderId, future);
    }
    co_return co_await future;
}

QCoro::Task<> AppBootstrapService::readActiveRoot(QString uid, std::optional<QString> *active)
{
    *active = co_await _activeWorkspaces->read(std::move(uid));
}

// Two searches over the files Drive shows the app, not limited to a folder, which differ only in
// the property they ask for. Callers must therefore compare the parents of what is found. Both
// write through the given pointer, so they are joined before this returns.
QCoro::Task<> AppBootstrapService::findTaggedSpreadsheets(TaggedSpreadsheets *tagged)
{
    DriveFileQuery cashbook;
    cashbook.mimeType = QString(DriveMimeTypes::spreadsheet);
    cashbook.appProperty = std::pair<QString, QString>(QString(DriveKeys::root), QStringLiteral("true"));
    cashbook.wholeFile = true;
    DriveFileQuery referenceLists = cashbook;
    referenceLists.appProperty = std::pair<QString, QString>(QString(DriveKeys::referenceLists), QStringLiteral("true"));
    std::vector<QCoro::Task<>> running;
    running.push_back(findFirstInto(_drive, std::move(cashbook), &tagged->cashbook));
    running.push_back(findFirstInto(_drive, std::move(referenceLists), &tagged->referenceLists));
    co_await joinTasks(std::move(running));
}

QCoro::Task<> AppBootstrapService::findFirstInto(std::shared_ptr<DriveService> drive, DriveFileQuery query,
                                                 std::optional<DriveFile> *found)
{
    *found = co_await drive->findFirstFile(std::move(query));
}

QCoro::Task<std::optional<AppWorkspace>> AppBootstrapService::locate(QString uid)
{
    // The tagged spreadsheets are looked up while the active project is read: neither needs the
    // other's answer. A user nearly always has one project, whose files they then are; files
    // found in another folder are not taken.
    std::optional<QString> active;
    TaggedSpreadsheets tagged;
    std::vector<QCoro::Task<>> running;
    // A failed read throws: taking it for "no project" would adopt another project and store it.
    running.push_back(readActiveRoot(uid, &active));
    running.push_back(findTaggedSpreadsheets(&tagged));
    co_await joinTasks(std::move(running));
    // With no stored project, the folder of a tagged cashbook is adopted if there is one.
    if (!active)
        co_return co_await unscopedFallback(uid, tagged.cashbook);

    try {
        // The cashbook remembered from an earlier resolution comes first, then the tagged one if
        // it lies in the active folder. With active folder A and a tagged cashbook whose only
        // parent is B, this stays empty and the resolution searches A itself.
        std::optional<QString> remembered;
        if (auto it = _cashbookByRoot.constFind(*active); it != _cashbookByRoot.cend())
            remembered = *it;
        else if (isIn(tagged.cashbook, *active))
            remembered = tagged.cashbook->id;
        AppWorkspace workspace = co_await resolveWorkspace(*active, std::move(remembered), tagged.referenceLists);
        co_return workspace;
    } catch (const ApiException &e) {
        // Only 404 leads to another project. A refusal or a server error is passed on, because
        // switching projects over a passing failure would also store the other one as active.
        if (e.status() != 404)
            throw;
    }
    // The fallback stands after the handler because C++ does not allow co_await inside a catch
    // block.
    _log.log(QStringLiteral("Bootstrap: active project folder not found; looking for another project"));
    std::optional<AppWorkspace> fallback = co_await unscopedFallback(uid, tagged.cashbook);
    if (fallback)
        co_return fallback;
    // Thrown rather than returning nothing, so a caller can tell a stored project whose folder is
    // gone from a user who has no project yet.
    throw WorkspaceFolderMissingException(*active);
}

// Takes the cashbook's first parent as the project folder and passes its id along, which spares
// the search for it. No cashbook, or one without a parent, gives nothing.
QCoro::Task<std::optional<AppWorkspace>> AppBootstrapService::unscopedFallback(QString uid,
                                                                                std::optional<DriveFile> cashbook)
{
    if (!cashbook || cashbook->parents.isEmpty())
        co_return std::nullopt;
    QString folder = cashbook->parents.first();
    std::optional<QString> cashbookId = cashbook->id;
    AppWorkspace workspace = co_await resolveWorkspace(folder, std::move(cashbookId));
    // Stored only after the resolution succeeded, so a folder that cannot be resolved does not
    // become the active project. write logs its failures, so the user still gets the workspace
    // when storing fails.
    co_await _activeWorkspaces->write(uid, folder);
    co_return workspace;
}

QCoro::Task<AppWorkspace> AppBootstrapService::resolve(QString rootFolderId, std::optional<QString> cashbookId,
                                                       std::optional<DriveFile> referenceListsHint)
{
    namespace F = WorkspaceFolders;
    AppWorkspace workspace;
    workspace.rootFolderId = rootFolderId;
    // A complete tree is read with one listing of the project folder, then one of each container
    // folder, beside the spreadsheets' look-ups. Anything missing or in the older layout goes
    // the step-by-step way, which repairs it.
    const QList<DriveFileSummary> top = co_await _drive->listFolders(rootFolderId);
    const std::optional<QString> receipts = folderNamed(top, F::receipts);
    const std::optional<QString> invoices = folderNamed(top, F::invoicesAndQuotes);
    const std::optional<QString> rubbish = folderNamed(top, F::rubbish);
    const std::optional<QString> references = folderNamed(top, F::referenceLists);
    const std::optional<QString> ocrCache = folderNamed(top, F::ocrCache);
    // One missing folder is enough for the slow route, for example Rubbish still lying inside
    // Receipts. The steps there run one after another, since they may move or create folders that
    // later steps look into.
    if (!receipts || !invoices || !rubbish || !references || !ocrCache) {
        workspace.subfolderIds = co_await ensureWorkspaceSubfolders(_drive, rootFolderId);
        workspace.spreadsheetId = co_await resolveCashbook(rootFolderId, std::move(cashbookId));
        const QString folder = co_await _drive->ensureNamedFolder(F::referenceLists, rootFolderId);
        // An empty id makes resolveReferenceLists search the folder; the caller's hint is not used
        // on this route.
        std::optional<QString> notFoundYet;
        workspace.referenceListsSpreadsheetId = co_await resolveReferenceLists(folder, std::move(notFoundYet));
        workspace.ocrCacheFolderId = co_await _drive->ensureNamedFolder(F::ocrCache, rootFolderId);
        _cashbookByRoot.insert(rootFolderId, workspace.spreadsheetId);
        co_return workspace;
    }

    QList<DriveFileSummary> inReceipts;
    QList<DriveFileSummary> inInvoices;
    std::optional<QString> knownReferenceLists;
    // The hint comes from a search over all folders, so it counts only when it lies in this
    // project's own folder. Otherwise the id stays empty and the folder is searched.
    if (isIn(referenceListsHint, *references))
        knownReferenceLists = referenceListsHint->id;
    // The four tasks write into different locals of this coroutine, so they need no order among
    // themselves. They must all be joined before those locals are read or go away.
    std::vector<QCoro::Task<>> running;
    running.push_back(listFoldersInto(_drive, *receipts, &inReceipts));
    running.push_back(listFoldersInto(_drive, *invoices, &inInvoices));
    running.push_back(resolveCashbookInto(rootFolderId, std::move(cashbookId), &workspace.spreadsheetId));
    running.push_back(resolveReferenceListsInto(*references, std::move(knownReferenceLists),
                                                &workspace.referenceListsSpreadsheetId));
    co_await joinTasks(std::move(running));
    // The top level was complete, but a folder inside a container can still be missing. Without
    // Quotes, for instance, the listing gives nothing and the repairing route looks up or makes
    // the whole set.
    const std::optional<WorkspaceFolderIds> listed = workingFoldersListed(inReceipts, inInvoices, *rubbish);
    if (listed)
        workspace.subfolderIds = *listed;
    else
        workspace.subfolderIds = co_await ensureWorkspaceSubfolders(_drive, rootFolderId);
    workspace.ocrCacheFolderId = *ocrCache;
    // Remembered only at the end, so a resolution that failed part way leaves no entry behind.
    _cashbookByRoot.insert(rootFolderId, workspace.spreadsheetId);
    co_return workspace;
}

QCoro::Task<> AppBootstrapService::resolveCashbookInto(QString rootFolderId, std::optional<QString> cashbookId,
                                                       QString *id)
{
    *id = co_await resolveCashbook(std::move(rootFolderId), std::move(cashbookId));
}

QCoro::Task<> AppBootstrapService::resolveReferenceListsInto(QString folderId, std::optional<QString> knownId, QString *id)
{
    *id = co_await resolveReferenceLists(std::move(folderId), std::move(knownId));
}

// Goes from the cheapest answer to the most costly: a known id, a tagged spreadsheet in the
// folder, an untagged one there, one left over from an interrupted run, and last a new one. The
// first that applies wins, so an existing cashbook is not doubled.
QCoro::Task<QString> AppBootstrapService::resolveCashbook(QString rootFolderId, std::optional<QString> cashbookId)
{
    // A known id is returned without any request, so callers pass only one they have tied to this
    // folder.
    if (cashbookId)
        co_return *cashbookId;
    const std::optional<DriveFile> tagged = co_await _drive->findTaggedAppRootSpreadsheetInFolder(rootFolderId);
    if (tagged)
        co_return tagged->id;
    const std::optional<QString> untagged = co_await _drive->findSpreadsheetInFolder(rootFolderId);
    // Tagging it here lets the next resolution stop at the tagged search above.
    if (untagged) {
        QString id = *untagged;
        co_await _drive->tagAsAppRoot(id);
        co_return id;
    }
    // A new cashbook. An earlier attempt may have created one and failed before moving it into
    // the folder: adopt that one rather than leave it and make another.
    std::optional<QString> created = co_await findOrphan(cashbookTitle);
    // A leftover spreadsheet takes the place of a new one, and from here on both are moved, tagged
    // and given their tab alike.
    if (!created) {
        QStringList noTabs;
        QString title = cashbookTitle;
        created = co_await _sheets->createSpreadsheet(std::move(noTabs), std::move(title));
    }
    QString id = *created;
    // Moved before it is tagged: once in the folder a later resolution finds it (and tags it)
    // even when this one stops here.
    co_await _drive->moveNewFileToFolder(id, rootFolderId);
    co_await _drive->tagAsAppRoot(id);
    // Reached only for a new or adopted cashbook. One found in the folder returned earlier, and
    // its tabs are left as they are.
    co_await setUpInvoicesTab(id);
    co_return id;
}

QCoro::Task<std::optional<QString>> AppBootstrapService::findOrphan(QString title)
{
    // Only files this app created are visible to it, so a spreadsheet of this title at the top
    // of My Drive is one whose creation was interrupted before it was moved.
    QString parent = driveRootId;
    const std::optional<QString> id = co_await _drive->findFileIdByName(title, std::move(parent));
    if (!id)
        co_return std::nullopt;
    // The search goes by title alone, so the match may be another kind of file. Asking for its
    // tabs settles that: an API error of any status counts as not a spreadsheet, while other
    // exceptions pass through to the caller.
    bool isSpreadsheet = true;
    try {
        QString candidate = *id;
        co_await _sheets->getTabIds(std::move(candidate));
    } catch (const ApiException &) {
        isSpreadsheet = false;
    }
    if (!isSpreadsheet)
        co_return std::nullopt;
    _log.log(QStringLiteral("Bootstrap: adopting the spreadsheet \"") + title
             + QStringLiteral("\" left at the top of My Drive by an interrupted set-up"));
    co_return id;
}

// Leaves the cashbook with an invoices tab, reusing the default tab of a new spreadsheet when it
// can.
QCoro::Task<> AppBootstrapService::setUpInvoicesTab(QString cashbookId)
{
    const SheetTabIds tabs = co_await _sheets->getTabIds(cashbookId);
    // Renaming avoids an empty Sheet1 beside the real tab. It is skipped when the invoices tab
    // exists, as two tabs cannot share a title. If no tab is called Sheet1, the ensureTab call
    // below is left to provide the tab.
    if (auto it = tabs.constFind(QStringLiteral("Sheet1")); it != tabs.cend()
        && !tabs.contains(InvoiceTrackingService::tabTitle)) {
        QString title = InvoiceTrackingService::tabTitle;
        co_await _sheets->renameTab(*it, cashbookId, title);
        SheetRow header = textRow(InvoiceTrackingService::headers());
        co_await _sheets->updateRow(std::move(header), 1, cashbookId, std::move(title));
    }
    // ensureTab reads no time: the real clock is only there to complete the service.
    InvoiceTrackingService invoices(_sheets, systemClock(), _log);
    co_await invoices.ensureTab(cashbookId);
}

// Searches like resolveCashbook: known id, tagged in the folder, untagged in the folder, leftover,
// new. An id that was known or found by its tag skips the move and the tagging and goes straight
// to the check of its seeds.
QCoro::Task<QString> AppBootstrapService::resolveReferenceLists(QString folder, std::optional<QString> knownId)
{
    std::optional<QString> found = knownId;
    if (!found) {
        std::optional<QString> withinFolder = folder;
        found = co_await _drive->findReferenceListsSpreadsheet(std::move(withinFolder));
    }
    if (!found) {
        // Moved but not tagged by an interrupted attempt: the folder holds only this spreadsheet.
        found = co_await _drive->findSpreadsheetInFolder(folder);
        if (!found) {
            found = co_await findOrphan(referenceListsTitle);
            // A new spreadsheet returns here without the repair, since createReferenceLists writes
            // the seeds itself.
            if (!found)
                co_return co_await createReferenceLists(folder);
            co_await _drive->moveNewFileToFolder(*found, folder);
        }
        // Reached by the untagged and the leftover spreadsheet alike, so the next resolution finds
        // either by its tag.
        co_await _drive->tagAsReferenceListsSpreadsheet(*found);
    }
    co_await repairReferenceListSeeds(*found);
    co_return *found;
}

// The seeds come last. If the run stops before them, the next resolution finds the tagged
// spreadsheet and repairReferenceListSeeds writes the missing headers and units.
QCoro::Task<QString> AppBootstrapService::createReferenceLists(QString referenceFolderId)
{
    QStringList tabs{merchantListTab, categoriesTab, unitsTab};
    QString title = referenceListsTitle;
    const QString id = co_await _sheets->createSpreadsheet(std::move(tabs), std::move(title));
    co_await _drive->moveNewFileToFolder(id, referenceFolderId);
    co_await _drive->tagAsReferenceListsSpreadsheet(id);
    QStringList noCategories;
    co_await writeSeeds(id, std::move(noCategories));
    co_return id;
}

// Trims the names and drops blank ones: {" Fuel ", "", "Rent"} gives two rows, Fuel and Rent. No
// header is added.
SheetRows AppBootstrapService::categoryRows(const QStringList &columns)
{
    SheetRows rows;
    for (const QString &column : columns) {
        const QString trimmed = column.trimmed();
        if (!trimmed.isEmpty())
            rows.append(SheetRow{SheetValue(textCell(trimmed))});
    }
    return rows;
}

// Appends without looking at what is there, so it is only for a spreadsheet just created; a second
// run would add the headers again. Each append goes to its own tab, which lets the three run side
// by side.
QCoro::Task<> AppBootstrapService::writeSeeds(QString referenceListsId, QStringList categories)
{
    SheetRows merchants{textRow({merchantHeader})};
    SheetRows categoryRows{textRow({categoryHeader})};
    // Qualified because the local variable of the same name hides the function.
    categoryRows.append(AppBootstrapService::categoryRows(categories));
    SheetRows units{textRow(unitsHeader)};
    // With the header and the eleven seed units this makes twelve rows.
    units.append(unitRows());
    std::vector<QCoro::Task<>> running;
    running.push_back(_sheets->appendRows(std::move(merchants), referenceListsId, merchantListTab));
    running.push_back(_sheets->appendRows(std::move(categoryRows), referenceListsId, categoriesTab));
    running.push_back(_sheets->appendRows(std::move(units), referenceListsId, unitsTab));
    co_await joinTasks(std::move(running));
}

QCoro::Task<> AppBootstrapService::repairReferenceListSeeds(QString spreadsheetId)
{
    // Reads only, unless a seed tab or its header is missing.
    struct Seed
    {
        QString tab;
        QStringList header;
        QString range;
    };
    // For merchants and categories the header cell is enough. The units range covers both columns
    // to their end, because the units may be added only if the whole tab is empty.
    const QList<Seed> seeds{
        {merchantListTab, {merchantHeader}, QStringLiteral("A1:A1")},
        {categoriesTab, {categoryHeader}, QStringLiteral("A1:A1")},
        {unitsTab, unitsHeader, QStringLiteral("A1:B")},
    };
    // One read when every tab is there (nearly always); a missing tab makes it fail as a bad
    // range, and then the tabs are listed first.
    QList<SheetRangeRequest> reads;
    for (const Seed &seed : seeds)
        reads.append(SheetRangeRequest{seed.range, seed.tab});
    QList<SheetRows> present;
    bool allTabs = false;
    try {
        present = co_await _sheets->batchGetRows(reads, spreadsheetId);
        allTabs = true;
    } catch (const ApiException &e) {
        // Only a bad request can mean a missing tab. Any other status is passed on, so that a
        // refusal does not lead to writing into the spreadsheet.
        if (e.status() != 400)
            throw;
    }
    SheetTabIds tabs;
    if (allTabs) {
        // The loop below only asks whether a tab is present, so the zero ids are placeholders.
        // They never reach ensureTab, which is called only when a tab is missing.
        for (const Seed &seed : seeds)
            tabs.insert(seed.tab, 0);
    } else {
        tabs = co_await _sheets->getTabIds(spreadsheetId);
        // Rebuilt with the existing tabs alone, because one missing tab would make the whole
        // request fail again. With none of them there, nothing is read and the loop adds all
        // three.
        reads.clear();
        for (const Seed &seed : seeds) {
            if (tabs.contains(seed.tab))
                reads.append(SheetRangeRequest{seed.range, seed.tab});
        }
        if (!reads.isEmpty())
            present = co_await _sheets->batchGetRows(reads, spreadsheetId);
    }

    // Counts answers, not seeds, and so advances only for a tab that was read. If the merchant tab
    // is missing, answer 0 belongs to the categories tab. This relies on the answers coming in the
    // order of the requests.
    int readIndex = 0;
    for (const Seed &seed : seeds) {
        const bool isUnits = seed.tab == unitsTab;
        if (!tabs.contains(seed.tab)) {
            _log.log(QStringLiteral("Bootstrap: adding the missing ") + seed.tab + QStringLiteral(" tab"));
            SheetTabIds existing = tabs;
            QStringList header = seed.header;
            QString title = seed.tab;
            co_await _sheets->ensureTab(std::move(existing), std::move(header), spreadsheetId, std::move(title));
            // A tab just added holds no units yet, so they can be appended without a check.
            if (isUnits) {
                SheetRows rows = unitRows();
                co_await _sheets->appendRows(std::move(rows), spreadsheetId, seed.tab);
            }
            continue;
        }
        // value() gives an empty list when there is no answer at this index, which then counts as
        // a blank header.
        const SheetRows rows = present.value(readIndex++);
        // Any text in the first row counts as a header, so a header the user has reworded is left
        // alone.
        if (!isBlankRow(rows))
            continue;
        _log.log(QStringLiteral("Bootstrap: writing the missing header of the ") + seed.tab + QStringLiteral(" tab"));
        SheetRow header = textRow(seed.header);
        QString title = seed.tab;
        co_await _sheets->updateRow(std::move(header), 1, spreadsheetId, std::move(title));
        // A blank first row does not prove an empty tab. If the rows are {""} and {"Pallets",
        // "3"}, the header is written into row 1 but the seed units are not added below the user's
        // own.
        bool tabEmpty = true;
        for (const SheetRow &row : rows) {
            for (const SheetValue &cell : row)
                tabEmpty = tabEmpty && cell.toString().trimmed().isEmpty();
        }
        if (isUnits && tabEmpty) {
            SheetRows units = unitRows();
            co_await _sheets->appendRows(std::move(units), spreadsheetId, seed.tab);
        }
    }
}

// Builds a project in the given folder. Subfolders that exist are reused, but both spreadsheets
// are created without a search, so calling this twice for one folder makes a second pair. The
// folder is not recorded as the user's active project here; that takes a call of setActiveRoot.
QCoro::Task<AppWorkspace> AppBootstrapService::setUpNewRoot(QString rootFolderId,
                                                            QMap<QString, double> businessPercentages,
                                                            QStringList categories, RegionConfig region)
{
    // Checked before anything is made: a configuration Drive refuses must not leave a project
    // with spreadsheets and no settings.
    refuseUnstorableSettings(regionConfigProperties(region));
    AppWorkspace workspace;
    workspace.rootFolderId = rootFolderId;
    workspace.subfolderIds = co_await ensureWorkspaceSubfolders(_drive, rootFolderId);

    QStringList noTabs;
    QString cashbookTitleText = cashbookTitle;
    const QString cashbook = co_await _sheets->createSpreadsheet(std::move(noTabs), std::move(cashbookTitleText));
    co_await _drive->moveNewFileToFolder(cashbook, rootFolderId);
    co_await _drive->tagAsAppRoot(cashbook);
    workspace.spreadsheetId = cashbook;

    const QString referenceFolder = co_await _drive->ensureNamedFolder(WorkspaceFolders::referenceLists, rootFolderId);
    QStringList tabs{merchantListTab, categoriesTab, unitsTab};
    QString referenceTitle = referenceListsTitle;
    const QString referenceLists = co_await _sheets->createSpreadsheet(std::move(tabs), std::move(referenceTitle));
    co_await _drive->moveNewFileToFolder(referenceLists, referenceFolder);
    co_await _drive->tagAsReferenceListsSpreadsheet(referenceLists);
    workspace.referenceListsSpreadsheetId = referenceLists;
    // The region settings are stored on the reference-lists file, so that spreadsheet has to exist
    // first.
    co_await _drive->writeRegionConfig(referenceLists, std::move(region));

    workspace.ocrCacheFolderId = co_await _drive->ensureNamedFolder(WorkspaceFolders::ocrCache, rootFolderId);
    co_await writeSeeds(referenceLists, std::move(categories));
    if (!businessPercentages.isEmpty()) {
        // The seeder may be left out as long as there are no percentages. Calling an empty
        // std::function would throw an error that says nothing about the cause, so it is checked
        // first.
        if (!_seedBusinessPercentages)
            throw ProgrammingError(QStringLiteral("No business-percentage service was given to the bootstrap"));
        co_await _seedBusinessPercentages(referenceLists, std::move(businessPercentages));
    }
    co_await setUpInvoicesTab(cashbook);
    // Lets a later tryLocateExisting pass this cashbook on without searching the folder for it.
    _cashbookByRoot.insert(rootFolderId, cashbook);
    co_return workspace;
}

QCoro::Task<> AppBootstrapService::saveRegionConfig(QString fileId, RegionConfig config)
{
    co_await _drive->writeRegionConfig(std::move(fileId), std::move(config));
}

// Uses record and not write, so a failure to store the choice reaches the caller, unlike in
// unscopedFallback.
QCoro::Task<> AppBootstrapService::setActiveRoot(QString uid, QString rootFolderId)
{
    co_await _activeWorkspaces->record(std::move(uid), std::move(rootFolderId));
}

// The store logs a failed delete instead of throwing, so a caller does not learn of it here.
QCoro::Task<> AppBootstrapService::forgetActiveRoot(QString uid)
{
    co_await _activeWorkspaces->clear(std::move(uid));
}

QCoro::Task<> AppBootstrapService::recordUsedFolder(QString uid, QString folderId)
{
    co_await _usedFolders->add(std::move(uid), std::move(folderId));
}

// Compares whole ids exactly. A failure to read the list is passed on and not answered with false.
QCoro::Task<bool> AppBootstrapService::wasFolderUsedBefore(QString uid, QString folderId)
{
    const QStringList used = co_await _usedFolders->read(std::move(uid));
    co_return used.contains(folderId);
}

} // namespace pq
