#pragma once
// The unattended OCR pre-scan: reads every receipt waiting in the inbox with OCR and fills the
// OCR cache and the local receipt-file cache, so the processing screen later replays the
// cached text. The run state lives for the whole run of the app: a run goes on when its screen
// is left, and the home screen's tile shows its progress. The pace follows the run speed,
// read again at every pause.
#include "base/error_info.h"
#include "services/ocr/ocr_run_speed.h"
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/google/drive_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

namespace pq {

// The result of one file of a run; no error on success.
struct BulkOcrFileOutcome
{
    DriveFileSummary file;
    std::optional<ErrorInfo> error; // carries the stack captured with the failure

    bool failed() const { return error.has_value(); }
    bool operator==(const BulkOcrFileOutcome &other) const
    {
        return file == other.file && failed() == other.failed()
               && (!failed() || error->error == other.error->error);
    }
};

struct BulkOcrRunState
{
    bool loading = false;                 // the inbox is being listed
    std::optional<ErrorInfo> loadError;   // failure of the last listing, with its stack
    QList<DriveFileSummary> files;        // the inbox, by name ascending
    bool running = false;
    int processed = 0;                    // files handled in the current or last run, skipped ones included
    int alreadyCached = 0;                // skipped because bytes and OCR were both cached
    std::optional<QString> currentFileName;
    QList<BulkOcrFileOutcome> outcomes;   // in the order handled

    int totalFailed() const;
    int totalSucceeded() const;

    bool operator==(const BulkOcrRunState &other) const
    {
        const bool sameLoadError = loadError.has_value() == other.loadError.has_value()
                                   && (!loadError || loadError->error == other.loadError->error);
        return loading == other.loading && sameLoadError && files == other.files && running == other.running
               && processed == other.processed && alreadyCached == other.alreadyCached
               && currentFileName == other.currentFileName && outcomes == other.outcomes;
    }
};

// Hooks awaited before the first and after the last file of a run (and around the home screen's
// import). A desktop keeps background work alive anyway, so both do nothing.
struct OcrForegroundService
{
    static QCoro::Task<> start() { co_return; }
    static QCoro::Task<> stop() { co_return; }
};

class BulkOcrRunController : public Notifier<BulkOcrRunState>,
                             public std::enable_shared_from_this<BulkOcrRunController>
{
public:
    static constexpr milliseconds pauseSlice{250};
    static constexpr int checkpointEvery = 25;

    BulkOcrRunState build(Ref &ref) override;

    // Lists the inbox unless a run is under way (the screen calls it when it opens).
    QCoro::Task<> ensureLoaded();
    QCoro::Task<> start();
    // Runs again over the files whose last outcome failed, in outcome order.
    QCoro::Task<> retryFailed();
    // Reads every listed file again, ignoring the OCR cache.
    QCoro::Task<> forceFullRescan();
    // Honoured before the next file and at the next slice of a pause.
    void stop() { _stopRequested = true; }
    bool stopRequested() const { return _stopRequested; }

private:
    QCoro::Task<> loadInbox();
    QCoro::Task<> runOver(QList<DriveFileSummary> files, bool force);
    QCoro::Task<> pace();
    void update(const std::function<void(BulkOcrRunState &)> &change);

    QPointer<ProviderContainer> _container;
    bool _stopRequested = false;
};

// Kept for the whole run of the app, watched or not.
inline const NotifierProvider<BulkOcrRunController> bulkOcrRunControllerProvider{"bulkOcrRunControllerProvider", {}};

// The run speed as a provider: slow at once, then the stored value; setSpeed writes the file.
class OcrRunSpeedNotifier : public Notifier<OcrRunSpeed>
{
public:
    OcrRunSpeedNotifier();
    explicit OcrRunSpeedNotifier(OcrRunSpeedStore &store);
    OcrRunSpeed build(Ref &ref) override;
    QCoro::Task<> setSpeed(OcrRunSpeed speed);

private:
    OcrRunSpeedStore &_store;
    std::unique_ptr<OcrRunSpeedController> _controller;
};

inline const NotifierProvider<OcrRunSpeedNotifier> ocrRunSpeedProvider{"ocrRunSpeedProvider", {}};

} // namespace pq
