#pragma once
// Turns the decoded pages of one receipt into an OcrRunResult, filling the draft's empty
// merchant, date and amount fields as it goes: replays the receipt's OCR cache entry when it
// is usable, else reads each page with a fresh fallback engine under a 45 s limit, asks the
// screen (or not, unattended) what to do about a page that takes too long, and writes the
// cache entry when every page was covered. Every log line starts with "OCR: ".
#include "core/date_parsing_service.h"
#include "core/merchant_detection_settings.h"
#include "core/region_config.h"
#include "features/receipts/receipt_draft_controller.h"
#include "base/clock.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/ocr/ocr_cache_service.h"
#include "services/ocr/ocr_service.h"
#include "services/ocr/receipt_candidate_extractor.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace pq {

// What the runner needs of the host screen. The screens implement it.
class OcrRunnerScreen
{
public:
    virtual ~OcrRunnerScreen() = default;
    // False once the screen was closed; the runner then shows nothing more and stops.
    virtual bool isMounted() const = 0;
    // Shows the modal time-out dialog (not dismissed by a tap outside) with the "Continue
    // manually" and "Retry" buttons; yields true for Retry.
    virtual QCoro::Task<bool> askRetryAfterTimeout(QString title, QString message) = 0;
};

// "Couldn't read this receipt" for one page, else "Couldn't read page <n> of <N>".
QString ocrTimeoutDialogTitle(int page, int pageCount);
QString ocrTimeoutDialogMessage();

using LivenessCheck = std::function<bool()>;
using OcrEngineFactory = std::function<std::shared_ptr<OcrService>()>;

struct OcrPagesOptions
{
    bool autoConfirmOnTimeout = false;
    std::function<void(int)> onPageStart;                 // 1-based page number
    std::function<QCoro::Task<>()> pauseBetweenPages;     // awaited before every page after the first
};

class ReceiptOcrRunner
{
public:
    // Held while the page is uploaded to the cloud (the transport ends an upload that makes no
    // progress for 20 s) and counted anew once it has been sent and when the local program
    // takes over. From the page having been sent, the cloud's 10 s for its answer, at most 5 s
    // to prepare the image and the local program's 30 s fit in it.
    static constexpr milliseconds pageAttemptLimit{45000};

    ReceiptOcrRunner(Clock &clock, OcrEngineFactory buildEngine, DiagnosticLog &log = diagnosticLog());

    // The public operations are plain functions that hand their parameters to the coroutines
    // as named values of the exact types: g++ 12 destroys a converted argument of a coroutine
    // twice, and callers naturally pass literals and lambdas here.
    QCoro::Task<OcrRunResult> runOcrWithCache(QString cacheFolderId, std::shared_ptr<OcrRunnerScreen> screen,
                                              ReceiptDraftController *draft, QString fileId, LivenessCheck isAlive,
                                              MerchantDetectionSettings merchantDetection, QStringList knownMerchants,
                                              OcrCacheService *cache, std::function<void(int)> onPageStart,
                                              QList<DecodedImage> pages, RegionConfig region)
    {
        return runWithCache(std::move(cacheFolderId), std::move(screen), draft, std::move(fileId), std::move(isAlive),
                            std::move(merchantDetection), std::move(knownMerchants), cache, std::move(onPageStart),
                            std::move(pages), std::move(region));
    }

    QCoro::Task<OcrRunResult> runOcrOverPages(std::shared_ptr<OcrRunnerScreen> screen, ReceiptDraftController *draft,
                                              LivenessCheck isAlive, MerchantDetectionSettings merchantDetection,
                                              QStringList knownMerchants, QList<DecodedImage> pages,
                                              RegionConfig region, OcrPagesOptions options = {})
    {
        return runOverPages(std::move(screen), draft, std::move(isAlive), std::move(merchantDetection),
                            std::move(knownMerchants), std::move(pages), std::move(region), std::move(options));
    }

    std::optional<OcrRunResult> replayOcrFromCache(ReceiptDraftController &draft, const OcrCacheEntry &entry,
                                                   const MerchantDetectionSettings &merchantDetection,
                                                   const QStringList &knownMerchants, const QList<DecodedImage> &pages,
                                                   const RegionConfig &region);

    // The unattended run (pre-scan, import): decode, read every page without asking, write
    // the cache entry. Fails with "Could not read that PDF." / "Could not read that image."
    QCoro::Task<> runOcrAndCacheBytes(QByteArray bytes, QString cacheFolderId, QString fileId,
                                      QStringList knownMerchants, QString mimeType, OcrCacheService *cache,
                                      std::function<QCoro::Task<>()> pacer, RegionConfig region,
                                      MerchantDetectionSettings merchantDetection = MerchantDetectionSettings::defaults())
    {
        return runAndCacheBytes(std::move(bytes), std::move(cacheFolderId), std::move(fileId), std::move(knownMerchants),
                                std::move(mimeType), cache, std::move(pacer), std::move(region),
                                std::move(merchantDetection));
    }

private:
    struct PageRecord
    {
        std::optional<OcrResult> result;
        bool usedFallback = false;
    };
    struct PageOutcome;
    class RunCollector;

    QCoro::Task<OcrRunResult> runWithCache(QString cacheFolderId, std::shared_ptr<OcrRunnerScreen> screen,
                                           ReceiptDraftController *draft, QString fileId, LivenessCheck isAlive,
                                           MerchantDetectionSettings merchantDetection, QStringList knownMerchants,
                                           OcrCacheService *cache, std::function<void(int)> onPageStart,
                                           QList<DecodedImage> pages, RegionConfig region);
    QCoro::Task<OcrRunResult> runOverPages(std::shared_ptr<OcrRunnerScreen> screen, ReceiptDraftController *draft,
                                           LivenessCheck isAlive, MerchantDetectionSettings merchantDetection,
                                           QStringList knownMerchants, QList<DecodedImage> pages, RegionConfig region,
                                           OcrPagesOptions options);
    QCoro::Task<> runAndCacheBytes(QByteArray bytes, QString cacheFolderId, QString fileId, QStringList knownMerchants,
                                   QString mimeType, OcrCacheService *cache, std::function<QCoro::Task<>()> pacer,
                                   RegionConfig region, MerchantDetectionSettings merchantDetection);
    QCoro::Task<PageRecord> recognizePage(std::shared_ptr<OcrRunnerScreen> screen, LivenessCheck isAlive,
                                          QByteArray bytes, int page, int pageCount, bool autoConfirmOnTimeout);
    PageOutcome processPage(ReceiptDraftController &draft, const OcrResult &result, const QString &label,
                            const MerchantDetectionSettings &merchantDetection, const QStringList &knownMerchants,
                            const RegionConfig &region);
    OcrCacheEntry entryFor(const OcrRunResult &result, const QList<DecodedImage> &pages) const;

    Clock &_clock;
    OcrEngineFactory _buildEngine;
    DiagnosticLog &_log;
    ReceiptCandidateExtractor _extractor;
    DateParsingService _dates;
};

} // namespace pq
