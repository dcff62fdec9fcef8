/*
 * Runs the OCR pre-scan as coroutines over a listed set of inbox files. ensureLoaded() fills the
 * list; start(), retryFailed() and forceFullRescan() choose files and hand them to runOver(),
 * which goes through them one at a time, filling the file and OCR caches and recording outcomes.
 * Progress is published through update(), and pace() waits between files and pages. The stop flag
 * is shared by the loop and the pauses. The speed notifier at the end supplies the pace and passes
 * changes on from its own controller.
 */
#include "features/bulk_ocr/bulk_ocr_run_controller.h"

#include "base/exceptions.h"
#include "base/run_detached.h"
#include "core/app_workspace.h"
#include "features/receipts/receipt_ocr_runner.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/google_providers.h"
#include "services/ocr/ocr_providers.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"

namespace pq {

int BulkOcrRunState::totalFailed() const
{
    return int(std::count_if(outcomes.begin(), outcomes.end(), [](const BulkOcrFileOutcome &o) { return o.failed(); }));
}

int BulkOcrRunState::totalSucceeded() const
{
    // Files that were already cached or had left the inbox add no outcome, so this can be lower
    // than processed minus failed. Ten outcomes with three failures give 7, however many files
    // were skipped.
    return int(outcomes.size()) - totalFailed();
}

BulkOcrRunState BulkOcrRunController::build(Ref &ref)
{
    // Kept because the coroutines read providers long after build() has returned. The QPointer
    // becomes null when the container is destroyed, which is why they test it again after
    // awaiting.
    _container = &ref.container();
    return {};
}

void BulkOcrRunController::update(const std::function<void(BulkOcrRunState &)> &change)
{
    // The change is made on a copy and set as a whole, so listeners never see a half-changed
    // state.
    BulkOcrRunState next = state();
    change(next);
    setState(std::move(next));
}

QCoro::Task<> BulkOcrRunController::ensureLoaded()
{
    // A finished listing replaces the whole state, which would wipe the counters and outcomes of a
    // run under way.
    if (state().running)
        co_return;
    co_await loadInbox();
}

QCoro::Task<> BulkOcrRunController::start()
{
    QList<DriveFileSummary> files = state().files;
    co_await runOver(std::move(files), false);
}

QCoro::Task<> BulkOcrRunController::retryFailed()
{
    // Collected before runOver() clears the outcomes. If files A, B and C ended as failed,
    // succeeded and failed, the new run covers A and C; with no failures the list is empty and
    // runOver() returns at once.
    QList<DriveFileSummary> files;
    for (const BulkOcrFileOutcome &outcome : state().outcomes)
        if (outcome.failed())
            files << outcome.file;
    co_await runOver(std::move(files), false);
}

QCoro::Task<> BulkOcrRunController::forceFullRescan()
{
    QList<DriveFileSummary> files = state().files;
    co_await runOver(std::move(files), true);
}

QCoro::Task<> BulkOcrRunController::loadInbox()
{
    // Holds the controller until the coroutine ends, even if its provider lets go of it.
    // shared_from_this() requires that a shared_ptr already owns the object.
    std::shared_ptr<BulkOcrRunController> self = shared_from_this();
    QPointer<ProviderContainer> container = _container;
    self->update([](BulkOcrRunState &s) {
        s.loading = true;
        s.files.clear();
        s.loadError.reset();
        s.currentFileName.reset();
    });
    QList<DriveFileSummary> files;
    std::optional<ErrorInfo> failure;
    try {
        if (!container)
            throw StateError(UserWords(u"The app is closing."));
        const std::optional<AppWorkspace> workspace = co_await container->awaitFuture(workspaceProvider);
        // Without a workspace or an inbox folder the listing ends as an empty list, not as an
        // error.
        const std::optional<QString> inbox
            = workspace ? workspace->subfolderId(WorkspaceFolders::receiptsToBeProcessed) : std::nullopt;
        if (inbox && container) {
            std::shared_ptr<DriveService> drive = container->read(driveServiceProvider);
            QString folder = *inbox;
            files = co_await drive->listFiles(std::move(folder), DriveFileSort::name, false);
        }
    } catch (...) {
        failure = ErrorInfo::current();
    }
    self->update([&](BulkOcrRunState &s) {
        // Starts from a fresh state, so the counters and outcomes of the previous run go too.
        // After a failure the list stays empty and only loadError is set.
        s = BulkOcrRunState();
        s.loadError = failure;
        if (!failure)
            s.files = files;
    });
}

QCoro::Task<> BulkOcrRunController::runOver(QList<DriveFileSummary> files, bool force)
{
    std::shared_ptr<BulkOcrRunController> self = shared_from_this();
    // The running flag is set only after the awaits below, so this early test alone cannot keep
    // two starts apart; it is repeated once the inputs are in.
    if (files.isEmpty() || self->state().running)
        co_return;
    QPointer<ProviderContainer> container = _container;
    if (!container)
        co_return;
    const std::optional<AppWorkspace> workspace = co_await container->awaitFuture(workspaceProvider);
    if (!container)
        co_return;
    const std::optional<RegionConfig> region = co_await container->awaitFuture(regionConfigProvider);
    // Without a workspace, cache folder or region there is nowhere to store results or no way to
    // read the receipts, so the run ends quietly with the published state untouched.
    if (!workspace || workspace->ocrCacheFolderId.isEmpty() || !region || !container)
        co_return;
    QStringList merchants = co_await container->awaitFuture(merchantListProvider);
    if (!container)
        co_return;
    MerchantDetectionSettings detection = co_await container->awaitFuture(merchantDetectionSettingsProvider);
    // A second start while the first awaited its inputs.
    if (!container || self->state().running)
        co_return;

    const AppEnvironmentPtr environment = container->read(appEnvironmentProvider);
    DiagnosticLog &log = *environment->log;
    const QString cacheFolder = workspace->ocrCacheFolderId;
    const std::optional<QString> inbox = workspace->subfolderId(WorkspaceFolders::receiptsToBeProcessed);
    const QString total = QString::number(files.size());

    // A stop request left from the previous run would otherwise end this one before its first
    // file.
    self->_stopRequested = false;
    self->update([](BulkOcrRunState &s) {
        s.running = true;
        s.processed = 0;
        s.alreadyCached = 0;
        s.outcomes.clear();
        s.loading = false;
        s.loadError.reset();
        s.currentFileName.reset();
    });

    // Holds a failure from outside the per-file handling, such as a service that cannot be built,
    // until the state has been tidied below.
    std::optional<ErrorInfo> runFailure;
    try {
        log.log(QStringLiteral("Bulk OCR: starting over ") + total + QStringLiteral(" file(s)")
                + (force ? QStringLiteral(" (forced full re-scan)") : QString()));
        co_await OcrForegroundService::start();

        std::shared_ptr<DriveService> drive = container->read(driveServiceProvider);
        std::shared_ptr<ReceiptFileCache> fileCache = container->read(receiptFileCacheProvider);
        std::shared_ptr<OcrCacheService> ocrCache = container->read(ocrCacheServiceProvider);
        const OcrEngineBuilder buildEngine = container->read(ocrEngineBuilderProvider);
        ReceiptOcrRunner runner(*environment->clock, buildEngine, log);
        std::weak_ptr<BulkOcrRunController> weak = self;
        // This lambda is a plain function that returns a task, so no coroutine frame depends on
        // its captures. If the controller is gone, the inner coroutine, which captures nothing,
        // completes at once.
        std::function<QCoro::Task<>()> pacer = [weak]() -> QCoro::Task<> {
            // Between the pages of one file: the same pause as between files.
            if (std::shared_ptr<BulkOcrRunController> run = weak.lock())
                return run->pace();
            return []() -> QCoro::Task<> { co_return; }();
        };

        for (int i = 0; i < files.size(); ++i) {
            if (self->_stopRequested)
                break;
            const DriveFileSummary file = files.at(i);
            self->update([&](BulkOcrRunState &s) { s.currentFileName = file.name; });
            const QString fileLabel = QStringLiteral("Bulk OCR: file=") + file.id;
            try {
                // A file filed (or deleted) since the listing has had its caches dropped by the
                // processing screen; reading it now would leave orphan entries behind.
                bool stillWaiting = true;
                if (inbox) {
                    QString id = file.id;
                    QString folder = *inbox;
                    stillWaiting = co_await drive->fileIsInFolder(std::move(id), std::move(folder));
                }
                if (!stillWaiting) {
                    log.log(fileLabel + QStringLiteral(" left the inbox since the listing, skipping"));
                } else {
                    QString readKey = file.id;
                    std::optional<QByteArray> bytes = co_await fileCache->read(std::move(readKey));
                    std::optional<OcrCacheEntry> entry;
                    // A forced run leaves entry empty, so OCR is done again, while receipt bytes
                    // already in the file cache are still reused.
                    if (!force) {
                        QString id = file.id;
                        QString folder = cacheFolder;
                        entry = co_await ocrCache->read(std::move(id), std::move(folder));
                    }
                    // Both present: the file is skipped. Only the entry: the bytes are downloaded
                    // and OCR is left out. Only the bytes: OCR runs on them without a download.
                    // Neither: both steps are done.
                    if (bytes && entry) {
                        log.log(fileLabel + QStringLiteral(" already cached (OCR + file), skipping"));
                        self->update([](BulkOcrRunState &s) { ++s.alreadyCached; });
                    } else {
                        if (!bytes) {
                            QString id = file.id;
                            bytes = co_await drive->downloadFileBytes(std::move(id));
                            // Awaited: the inbox check after the read must see it, so the
                            // entry of a file filed meanwhile is removed, not written after.
                            QString key = file.id;
                            // The cache write takes its own copy, because the OCR pass below still
                            // needs the bytes.
                            QByteArray copy = *bytes;
                            co_await fileCache->write(std::move(key), std::move(copy));
                        }
                        if (entry) {
                            log.log(fileLabel + QStringLiteral(" OCR already cached, skipped OCR pass"));
                        } else {
                            co_await runner.runOcrAndCacheBytes(*bytes, cacheFolder, file.id, merchants,
                                                                file.mimeType, ocrCache.get(), pacer, *region,
                                                                detection);
                            // OCR can take long enough for the receipt to be filed meanwhile, so
                            // its place is checked again after the entry is written. Without a
                            // known inbox folder the result is kept.
                            bool kept = true;
                            if (inbox) {
                                QString id = file.id;
                                QString folder = *inbox;
                                kept = co_await drive->fileIsInFolder(std::move(id), std::move(folder));
                            }
                            if (!kept) {
                                // Filed while its pages were read: drop what was just written.
                                QString id = file.id;
                                QString folder = cacheFolder;
                                co_await ocrCache->remove(std::move(id), std::move(folder));
                                QString key = file.id;
                                co_await fileCache->remove(std::move(key));
                                log.log(fileLabel + QStringLiteral(" left the inbox while it was read, cache dropped"));
                            } else {
                                log.log(fileLabel + QStringLiteral(" succeeded (fresh OCR)"));
                            }
                        }
                        // Also reached when only the bytes were missing and when the entry was
                        // dropped again, so both count as successes.
                        self->update([&](BulkOcrRunState &s) { s.outcomes << BulkOcrFileOutcome{file, std::nullopt}; });
                    }
                }
            } catch (...) {
                // A failure costs only its own file: it becomes an outcome that retryFailed() can
                // pick up, and the loop goes on.
                const ErrorInfo error = ErrorInfo::current();
                logFailureSummary(log, fileLabel + QStringLiteral(" \"") + file.name + QStringLiteral("\" failed — "), error.error);
                self->update([&](BulkOcrRunState &s) { s.outcomes << BulkOcrFileOutcome{file, error}; });
            }

            // Counts failed and skipped files too, so a run that is not stopped ends with
            // processed equal to the number of files. With 60 files the checkpoints fall at 25 and
            // 50.
            self->update([](BulkOcrRunState &s) { ++s.processed; });
            const BulkOcrRunState now = self->state();
            if (now.processed % checkpointEvery == 0) {
                log.log(QStringLiteral("Bulk OCR: checkpoint — %1/%2 processed (%3 succeeded, %4 failed, %5 already cached)")
                            .arg(QString::number(now.processed), total, QString::number(now.totalSucceeded()),
                                 QString::number(now.totalFailed()), QString::number(now.alreadyCached)));
            }
            // No pause follows the last file or a stop request, so the run can finish without a
            // needless wait.
            if (i < files.size() - 1 && !self->_stopRequested)
                co_await self->pace();
        }

        const BulkOcrRunState done = self->state();
        log.log(QStringLiteral("Bulk OCR: finished — %1 succeeded, %2 failed, %3 already cached")
                    .arg(QString::number(done.totalSucceeded()), QString::number(done.totalFailed()),
                         QString::number(done.alreadyCached)));
    } catch (...) {
        // Stored instead of handled here, because C++ does not allow co_await inside a catch block
        // and the stop hook must still be awaited.
        runFailure = ErrorInfo::current();
    }
    co_await OcrForegroundService::stop();
    // Has to come before the rethrow: with running left set, every later start and listing would
    // be refused.
    self->update([](BulkOcrRunState &s) {
        s.running = false;
        s.currentFileName.reset();
        s.loading = false;
    });
    if (runFailure)
        runFailure->rethrow();
}

QCoro::Task<> BulkOcrRunController::pace()
{
    std::shared_ptr<BulkOcrRunController> self = shared_from_this();
    QPointer<ProviderContainer> container = _container;
    if (!container)
        co_return;
    Clock *clock = container->read(appEnvironmentProvider)->clock;
    // The length is fixed when the pause begins, so a speed changed during it counts from the next
    // pause.
    milliseconds remaining = ocrRunSpeedPause(container->read(ocrRunSpeedProvider));
    while (remaining > milliseconds(0) && !self->_stopRequested) {
        // Short slices let a stop request take effect within about one slice. A pause of 600 ms
        // would be slept as 250, 250 and 100 ms; a pause of zero skips the loop.
        const milliseconds slice = std::min(pauseSlice, remaining);
        co_await clock->sleep(slice);
        remaining -= slice;
    }
}

// ---------------------------------------------------------------------------------------------

OcrRunSpeedNotifier::OcrRunSpeedNotifier() : OcrRunSpeedNotifier(ocrRunSpeedStore()) {}

OcrRunSpeedNotifier::OcrRunSpeedNotifier(OcrRunSpeedStore &store) : _store(store) {}

OcrRunSpeed OcrRunSpeedNotifier::build(Ref &)
{
    // Made on the first build only, so a later build adds no second listener and returns the speed
    // the controller already holds.
    if (!_controller) {
        _controller = std::make_unique<OcrRunSpeedController>(_store);
        // The controller outlives no notifier: it is owned here and dropped with it.
        _controller->addListener([this](OcrRunSpeed speed) { setState(speed); });
    }
    return _controller->speed();
}

QCoro::Task<> OcrRunSpeedNotifier::setSpeed(OcrRunSpeed speed)
{
    // Before the first build there is no controller, and the call does nothing. The new speed
    // reaches the state through the listener added in build().
    if (_controller)
        co_await _controller->setSpeed(speed);
}

} // namespace pq
