/*
 * Files, flags or discards receipt files on Drive in coroutines that survive their caller letting
 * go. An operation awaits the workspace, and the region where a year folder is needed, then checks
 * that the container still exists before reading the Drive service from it. Moves go through
 * moveRetrying, and after a successful one the file's caches are dropped in the background and a
 * folder count is invalidated. lookUpYearFolder may run beforehand to start a search that
 * moveToProcessed later uses up. Filing, flagging and recovery report failure as a value, while
 * moveToRubbish throws.
 */
#include "features/processing/receipt_filing.h"

#include "base/exceptions.h"
#include "base/run_detached.h"
#include "base/shared_task.h"
#include "core/financial_year_service.h"
#include "features/home/home_providers.h"
#include "features/receipts/processed_file_naming.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/google_providers.h"
#include "services/ocr/ocr_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"

namespace pq {

using namespace std::chrono_literals;

namespace {

// Runs detached, so it takes its arguments by value: the coroutine frame then owns the services
// and strings until both removals are done. Without a cache folder id the OCR entry is left alone,
// but the file cache is still cleared.
QCoro::Task<> forgetQuietly(std::shared_ptr<OcrCacheService> ocrCache, std::shared_ptr<ReceiptFileCache> fileCache,
                            QString fileId, QString cacheFolderId)
{
    // Both caches answer every failure with silence.
    if (ocrCache && !cacheFolderId.isEmpty()) {
        QString id = fileId;
        QString folder = cacheFolderId;
        co_await ocrCache->remove(std::move(id), std::move(folder));
    }
    if (fileCache) {
        QString id = fileId;
        co_await fileCache->remove(std::move(id));
    }
}

// Being noreturn, it lets callers dereference an optional straight after the check that calls it.
// In the methods that catch, the error thrown here takes the same path as a Drive failure.
[[noreturn]] void missing(const UserWords &what)
{
    throw StateError(what);
}

// Holding the service by value keeps it alive for as long as the shared look-up runs, even if
// nobody ever waits for the answer. An empty result means that there is no such folder yet.
QCoro::Task<std::optional<QString>> findYearFolder(std::shared_ptr<DriveService> drive, QString yearLabel,
                                                   QString parentId)
{
    co_return co_await drive->findOldestChildFolderId(std::move(yearLabel), std::move(parentId));
}

} // namespace

// Replaces an earlier look-up, if there was one. The label, parent and start time are stored
// beside the task so that ensure can tell whether the answer fits its own question and is recent
// enough.
void YearFolderLookAhead::start(std::shared_ptr<DriveService> drive, QString yearLabel, QString processedFolderId)
{
    QString label = yearLabel;
    QString parent = processedFolderId;
    _started = Started{yearLabel, processedFolderId,
                       shareTask(findYearFolder(std::move(drive), std::move(label), std::move(parent))),
                       _clock.monotonic()};
}

// Ends in one of three ways: a fitting look-up that found a folder gives its id, one that found
// none leads straight to creating the folder, and a missing, outdated, mismatched or failed one
// falls back to the full search-or-create call.
QCoro::Task<QString> YearFolderLookAhead::ensure(std::shared_ptr<DriveService> drive, QString yearLabel,
                                                 QString processedFolderId)
{
    std::optional<Started> started = std::move(_started);
    // A moved-from optional still counts as holding a value, so it must be reset by hand. Doing
    // this before the first suspension means that a look-up serves one call at most; a second call
    // cannot act on the same "no folder" answer and create a duplicate.
    _started.reset();
    bool answered = false;
    std::optional<QString> found;
    // The null test must come first, since the later terms dereference started. Age counts from
    // the start of the look-up, not from its answer, and an age of exactly maxAge is still
    // accepted.
    if (started && started->yearLabel == yearLabel && started->parentId == processedFolderId
        && _clock.monotonic() - started->at <= maxAge) {
        try {
            QFuture<std::optional<QString>> waiting = started->folderId;
            found = co_await waiting;
            answered = true;
        } catch (...) {
            answered = false; // looked up again below
        }
    }
    if (!answered) {
        QString folder = co_await drive->ensureProcessedSubfolder(std::move(yearLabel), std::move(processedFolderId));
        co_return folder;
    }
    if (found)
        co_return *found;
    // Reached only when the look-up succeeded and found nothing, so searching a second time is
    // skipped.
    QString made = co_await drive->makeProcessedSubfolder(std::move(yearLabel), std::move(processedFolderId));
    co_return made;
}

ReceiptFiler::ReceiptFiler(ProviderContainer &container, Clock &clock, DiagnosticLog &log)
    : _container(&container), _clock(clock), _log(log), _yearFolder(clock)
{
}

void ReceiptFiler::lookUpYearFolder(const ReceiptEntry &entry)
{
    if (!_container)
        return;
    // Only a loaded workspace and region: a look-ahead never waits for them.
    const std::optional<AppWorkspace> workspace = _container->read(workspaceProvider).value().value_or(std::nullopt);
    // The value_or flattens two levels: a provider that has not loaded and one that loaded nothing
    // both end as an empty optional.
    const std::optional<RegionConfig> region = _container->read(regionConfigProvider).value().value_or(std::nullopt);
    const std::optional<QString> processed =
        workspace ? workspace->subfolderId(WorkspaceFolders::processedReceipts) : std::nullopt;
    // Giving up here costs only time, because moveToProcessed resolves the folder itself when no
    // look-up was started.
    if (!processed || !region)
        return;
    _yearFolder.start(_container->read(driveServiceProvider), FinancialYearService().sheetLabelFor(entry.date, *region),
                      *processed);
}

// Turns a failed load into an empty result, so each caller decides whether a missing workspace is
// an error or just an unknown. Only locals are used after the suspension.
QCoro::Task<std::optional<AppWorkspace>> ReceiptFiler::workspace()
{
    QPointer<ProviderContainer> container = _container;
    if (!container)
        co_return std::nullopt;
    std::optional<AppWorkspace> found;
    try {
        found = co_await container->awaitFuture(workspaceProvider);
    } catch (...) {
        found.reset();
    }
    co_return found;
}

// Follows the same pattern as workspace(), with a failed load of the region settings reported as
// empty.
QCoro::Task<std::optional<RegionConfig>> ReceiptFiler::region()
{
    QPointer<ProviderContainer> container = _container;
    if (!container)
        co_return std::nullopt;
    std::optional<RegionConfig> found;
    try {
        found = co_await container->awaitFuture(regionConfigProvider);
    } catch (...) {
        found.reset();
    }
    co_return found;
}

// Returns without waiting for the removals, so a slow cache cannot hold up a finished move. A
// missing workspace leaves the folder id empty, which makes forgetQuietly skip the OCR cache.
void ReceiptFiler::forgetCaches(const QString &fileId, const std::optional<AppWorkspace> &workspace)
{
    if (!_container)
        return;
    std::shared_ptr<OcrCacheService> ocrCache = _container->read(ocrCacheServiceProvider);
    std::shared_ptr<ReceiptFileCache> fileCache = _container->read(receiptFileCacheProvider);
    QString folder = workspace ? workspace->ocrCacheFolderId : QString();
    QString id = fileId;
    runDetached(forgetQuietly(std::move(ocrCache), std::move(fileCache), std::move(id), std::move(folder)));
}

void ReceiptFiler::invalidate(const ProviderBase &provider)
{
    if (_container)
        _container->invalidate(provider);
}

// Retries a move until it succeeds, the file is seen in the target folder, or the attempts run
// out. Returning normally therefore means that the file has arrived, whichever call showed it;
// otherwise the last move's error is thrown.
QCoro::Task<> ReceiptFiler::moveRetrying(std::shared_ptr<DriveService> drive, QString fileId, QString fromFolderId,
                                         QString folderId, std::optional<QString> renameTo, bool sharedDrives)
{
    // Keeps the filer, and with it the clock used below, alive across the suspensions. The object
    // must already be owned by a shared_ptr, or shared_from_this throws.
    std::shared_ptr<ReceiptFiler> self = shared_from_this();
    for (int attempt = 1;; ++attempt) {
        // The error is carried out of the handler because co_await is not allowed inside a catch
        // block, and both the arrival check and the wait need it.
        std::optional<ErrorInfo> moveError;
        try {
            // Each attempt needs fresh copies, since the call takes its arguments by move and
            // would leave nothing for the next round.
            QString id = fileId;
            QString from = fromFolderId;
            QString folder = folderId;
            std::optional<QString> name = renameTo;
            co_await drive->moveFileBetween(std::move(id), std::move(from), std::move(folder), std::move(name),
                                            sharedDrives);
        } catch (...) {
            moveError = ErrorInfo::current();
        }
        if (!moveError)
            co_return;
        // The move may have gone through with its answer lost.
        bool arrived = false;
        try {
            QString id = fileId;
            QString folder = folderId;
            arrived = co_await drive->fileIsInFolder(std::move(id), std::move(folder));
        } catch (...) {
            // A check that fails proves nothing, so it counts as not arrived and the move is tried
            // again.
            arrived = false;
        }
        if (arrived)
            co_return;
        // The move's own error is rethrown, not one from the arrival check. Testing before the
        // sleep avoids a pointless wait after the last attempt.
        if (attempt >= moveAttempts)
            moveError->rethrow();
        // The wait grows with each attempt: 2000 ms after the first failure, 4000 ms after the
        // second.
        co_await self->_clock.sleep(milliseconds(attempt * 2000));
    }
}

// Resolves the folders, finds or creates the year folder for the entry's date, builds the new name
// and then moves and renames in one step. Whatever is thrown on the way is logged and returned as
// a failed outcome, so awaiting callers need not catch it.
QCoro::Task<FileMoveOutcome> ReceiptFiler::moveToProcessed(ReceiptEntry entry, QString fileId, QString knownName,
                                                           bool isPdf)
{
    std::shared_ptr<ReceiptFiler> self = shared_from_this();
    // Declared outside the try block so that a failed outcome still carries the name, including
    // one fetched from Drive before the failure.
    QString name = knownName;
    std::optional<ErrorInfo> failure;
    try {
        // A filing that cannot run is a failure, never "moved": the form then offers its retry
        // and finally flags the file, so a saved receipt is never left unmarked in the inbox.
        const std::optional<AppWorkspace> ws = co_await self->workspace();
        if (!ws)
            missing(UserWords(u"Your project isn't loaded, so the receipt file could not be filed."));
        const std::optional<RegionConfig> reg = co_await self->region();
        if (!reg)
            missing(UserWords(u"Your region settings aren't loaded, so the receipt file could not be filed."));
        const std::optional<QString> processed = ws->subfolderId(WorkspaceFolders::processedReceipts);
        if (!processed)
            missing(UserWords(u"The \"Processed Receipts\" folder is missing from your project."));
        // Checked before a year folder can be created, and it is also what makes the dereference
        // of the inbox id further down valid.
        if (!ws->subfolderId(WorkspaceFolders::receiptsToBeProcessed))
            missing(UserWords(u"The \"Receipts To Be Processed\" folder is missing from your project."));
        // The container may have gone during the awaits above, so it is tested here, with no
        // suspension between the test and the read.
        if (!self->_container)
            missing(UserWords(u"The app is closing, so the receipt file could not be filed."));
        std::shared_ptr<DriveService> drive = self->_container->read(driveServiceProvider);

        QString yearLabel = FinancialYearService().sheetLabelFor(entry.date, *reg);
        QString parent = *processed;
        std::shared_ptr<DriveService> folders = drive;
        const QString yearFolder =
            co_await self->_yearFolder.ensure(std::move(folders), std::move(yearLabel), std::move(parent));
        if (name.isEmpty()) {
            QString nameOf = fileId;
            name = co_await drive->getFileName(std::move(nameOf));
        }
        const QString newName = processedFileName(entry, name, isPdf);

        std::shared_ptr<DriveService> mover = drive;
        QString id = fileId;
        QString from = *ws->subfolderId(WorkspaceFolders::receiptsToBeProcessed);
        QString folder = yearFolder;
        std::optional<QString> renameTo = newName;
        co_await self->moveRetrying(std::move(mover), std::move(id), std::move(from), std::move(folder),
                                    std::move(renameTo), false);
        // Runs only after the move has succeeded; after a failure the cached file and OCR result
        // stay available for another try.
        self->forgetCaches(fileId, ws);
        self->invalidate(processedFolderCountProvider);
        // The outcome carries the name from before the rename, not newName.
        co_return FileMoveOutcome::movedFile(fileId, name);
    } catch (...) {
        failure = ErrorInfo::current();
    }
    logFailureSummary(self->_log, QStringLiteral("Save: file=") + fileId + QStringLiteral(" — move to Processed failed after retries: "), failure->error);
    co_return FileMoveOutcome::failed(fileId, name, *failure);
}

// Marks an inbox file as already saved by putting a flag before its name. An empty result means
// that nothing more is needed: the file was renamed, was flagged already or has left the inbox.
// Otherwise the error of the last attempt is returned. All conditions are checked afresh on each
// attempt, so a workspace that loads late can still succeed.
QCoro::Task<std::optional<ErrorInfo>> ReceiptFiler::flagForReview(QString fileId, QString name)
{
    std::shared_ptr<ReceiptFiler> self = shared_from_this();
    std::optional<ErrorInfo> failure;
    for (int attempt = 1;; ++attempt) {
        failure.reset();
        try {
            const std::optional<AppWorkspace> ws = co_await self->workspace();
            const std::optional<QString> inbox
                = ws ? ws->subfolderId(WorkspaceFolders::receiptsToBeProcessed) : std::nullopt;
            if (!inbox)
                missing(UserWords(u"The \"Receipts To Be Processed\" folder is missing from your project."));
            if (!self->_container)
                missing(UserWords(u"The app is closing, so the receipt file was not flagged."));
            std::shared_ptr<DriveService> drive = self->_container->read(driveServiceProvider);
            // Only a file still in the inbox is flagged: one whose move landed unseen is filed.
            QString inboxId = fileId;
            QString inboxFolder = *inbox;
            const bool inInbox = co_await drive->fileIsInFolder(std::move(inboxId), std::move(inboxFolder));
            if (!inInbox) {
                self->_log.log(QStringLiteral("Flagging file=") + fileId
                               + QStringLiteral(" skipped: it is no longer in the inbox"));
                co_return std::nullopt;
            }
            // After a failed try the name is read again: that rename may have landed unseen.
            QString current = name;
            if (current.isEmpty() || attempt > 1) {
                QString nameOf = fileId;
                current = co_await drive->getFileName(std::move(nameOf));
            }
            if (current.isEmpty())
                missing(UserWords(u"The receipt file's name could not be read."));
            // Makes the operation repeatable: a file flagged by an earlier call, or by a try whose
            // answer was lost, does not get the prefix twice.
            if (current.startsWith(alreadySavedFlag))
                co_return std::nullopt;
            QString id = fileId;
            QString flagged = alreadySavedFlag + current;
            co_await drive->renameFile(std::move(id), std::move(flagged));
            co_return std::nullopt;
        } catch (...) {
            failure = ErrorInfo::current();
        }
        // Leaves the loop with failure set, because the successful paths return from inside the
        // try block.
        if (attempt >= moveAttempts)
            break;
        co_await self->_clock.sleep(milliseconds(attempt * 2000));
    }
    logFailureSummary(self->_log, QStringLiteral("Flagging file=") + fileId + QStringLiteral(" for manual review failed: "), failure->error);
    co_return failure;
}

// Recovers a file whose receipt is already saved by moving it to the year folder of the existing
// entry. True means that the move is confirmed; false covers both missing settings, which are not
// logged, and a failed move, which is.
QCoro::Task<bool> ReceiptFiler::fileAlreadySaved(ReceiptEntry existing, QString fileId, QString name, bool isPdf)
{
    std::shared_ptr<ReceiptFiler> self = shared_from_this();
    std::optional<ErrorInfo> failure;
    try {
        const std::optional<AppWorkspace> ws = co_await self->workspace();
        const std::optional<RegionConfig> reg = co_await self->region();
        const std::optional<QString> processed
            = ws ? ws->subfolderId(WorkspaceFolders::processedReceipts) : std::nullopt;
        if (!processed || !reg || !self->_container)
            co_return false;
        std::shared_ptr<DriveService> drive = self->_container->read(driveServiceProvider);
        QString yearLabel = FinancialYearService().sheetLabelFor(existing.date, *reg);
        QString parent = *processed;
        // Asks Drive directly and leaves a pending look-ahead untouched, so that it can still
        // serve a later moveToProcessed.
        QString yearFolder = co_await drive->ensureProcessedSubfolder(std::move(yearLabel), std::move(parent));
        // The flag is stripped so that it does not reach processedFileName; a name without it
        // passes unchanged.
        const QString plainName = name.startsWith(alreadySavedFlag) ? name.mid(alreadySavedFlag.size()) : name;
        std::shared_ptr<DriveService> mover = drive;
        QString id = fileId;
        // A missing inbox folder gives an empty source id here, whereas moveToProcessed treats it
        // as an error.
        QString from = ws->subfolderId(WorkspaceFolders::receiptsToBeProcessed).value_or(QString());
        std::optional<QString> renameTo = processedFileName(existing, plainName, isPdf);
        co_await self->moveRetrying(std::move(mover), std::move(id), std::move(from), std::move(yearFolder),
                                    std::move(renameTo), true);
        self->forgetCaches(fileId, ws);
        self->invalidate(processedFolderCountProvider);
        self->_log.log(QStringLiteral("Delete: file=") + fileId
                       + QStringLiteral(" — already-saved flag recognized, filed into Processed instead of Rubbish"));
        co_return true;
    } catch (...) {
        failure = ErrorInfo::current();
    }
    logFailureSummary(self->_log, QStringLiteral("Delete: file=") + fileId + QStringLiteral(" — recovery of already-saved file failed: "), failure->error);
    co_return false;
}

// False means either that the file is not in the inbox or that this could not be found out, so it
// must not be read as proof that the file was moved.
QCoro::Task<bool> ReceiptFiler::isInInbox(QString fileId)
{
    std::shared_ptr<ReceiptFiler> self = shared_from_this();
    bool inInbox = false;
    try {
        const std::optional<AppWorkspace> ws = co_await self->workspace();
        const std::optional<QString> inbox = ws ? ws->subfolderId(WorkspaceFolders::receiptsToBeProcessed) : std::nullopt;
        if (inbox && self->_container) {
            std::shared_ptr<DriveService> drive = self->_container->read(driveServiceProvider);
            QString id = fileId;
            QString folder = *inbox;
            inInbox = co_await drive->fileIsInFolder(std::move(id), std::move(folder));
        }
    } catch (...) {
        inInbox = false;
    }
    co_return inInbox;
}

// Has no catch of its own: a missing folder or a move that fails on its last attempt reaches the
// awaiting caller as an exception, with the caches and the count left as they were.
QCoro::Task<> ReceiptFiler::moveToRubbish(QString fileId)
{
    std::shared_ptr<ReceiptFiler> self = shared_from_this();
    const std::optional<AppWorkspace> ws = co_await self->workspace();
    const std::optional<QString> rubbish = ws ? ws->subfolderId(WorkspaceFolders::rubbish) : std::nullopt;
    if (!rubbish)
        missing(UserWords(u"The \"Rubbish\" folder is missing from your project."));
    if (!self->_container)
        missing(UserWords(u"The app is closing, so the receipt was not deleted."));
    std::shared_ptr<DriveService> drive = self->_container->read(driveServiceProvider);
    QString id = fileId;
    QString from = ws->subfolderId(WorkspaceFolders::receiptsToBeProcessed).value_or(QString());
    QString folder = *rubbish;
    // An empty optional asks for no new name, so the file is moved without a rename.
    std::optional<QString> noRename;
    co_await self->moveRetrying(std::move(drive), std::move(id), std::move(from), std::move(folder),
                                std::move(noRename), false);
    self->forgetCaches(fileId, ws);
    self->invalidate(rubbishFolderCountProvider);
}

// An empty result means that the count is unknown, because the workspace, the container or the
// listing was not available; 0 means that the inbox was listed and is empty.
QCoro::Task<std::optional<int>> ReceiptFiler::remainingInboxCount()
{
    std::shared_ptr<ReceiptFiler> self = shared_from_this();
    std::optional<int> count;
    try {
        const std::optional<AppWorkspace> ws = co_await self->workspace();
        const std::optional<QString> inbox = ws ? ws->subfolderId(WorkspaceFolders::receiptsToBeProcessed) : std::nullopt;
        if (inbox && self->_container) {
            std::shared_ptr<DriveService> drive = self->_container->read(driveServiceProvider);
            QString folder = *inbox;
            const QList<DriveFileSummary> files = co_await drive->listFiles(std::move(folder));
            count = int(files.size());
        }
    } catch (...) {
        count.reset();
    }
    co_return count;
}

} // namespace pq
