/*
 * Takes a receipt's pages from image bytes, or from a cached reading, to filled draft fields,
 * overlay boxes and lists of prices and dates. A run with a cache first tries a replay and
 * otherwise goes over the pages in order, getting one record per page from the engine. Cached and
 * fresh readings meet in the same page step, so both treat the draft alike, and a collector joins
 * the page outcomes into the result. The draft is the state shared between pages: a field filled
 * by an earlier page is no longer empty for a later one. A run cut short returns fewer pages than
 * it was given, and that count decides whether it may be cached.
 */
#include "features/receipts/receipt_ocr_runner.h"

#include "base/exceptions.h"
#include "base/run_detached.h"
#include "services/ocr/receipt_image_decoding.h"
#include "services/ocr/ocr_time_limit.h"

#include <QSet>

#include <algorithm>

namespace pq {

namespace {

// Used for log lines: "A" and "B" become "[A, B]", and an empty list still shows as "[]". Items
// are not quoted, so a comma inside an item looks like a separator.
QString bracketedList(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString pageLabel(int page, int pageCount)
{
    return QStringLiteral("page %1/%2").arg(page).arg(pageCount);
}

// Keeps the engine alive until its attempt ends, also when the attempt lost its time limit.
QCoro::Task<OcrResult> recognizeHolding(std::shared_ptr<OcrService> engine, QByteArray bytes)
{
    // Awaiting here, instead of handing back the inner task, keeps the engine pointer in this
    // coroutine's frame until the recognition has ended.
    co_return co_await engine->recognizeText(std::move(bytes));
}

// Takes the entry and ids by value because runWithCache starts this detached and returns at once.
// The cache is a plain pointer and has to outlive the write.
QCoro::Task<> writeEntry(OcrCacheService *cache, QString fileId, OcrCacheEntry entry, QString folderId)
{
    co_await cache->write(std::move(fileId), std::move(entry), std::move(folderId));
}

// addPage appends one overlay list per page, even for a page without a reading. A three-page run
// stopped after page 2 has 2 lists and fails this test; one whose page 2 was continued by hand has
// 3 and passes.
bool coversEveryPage(const OcrRunResult &result, const QList<DecodedImage> &pages)
{
    return result.overlayItemsByPage.size() == pages.size();
}

} // namespace

QString ocrTimeoutDialogTitle(int page, int pageCount)
{
    if (pageCount == 1)
        return QStringLiteral("Couldn't read this receipt");
    return QStringLiteral("Couldn't read page %1 of %2").arg(page).arg(pageCount);
}

QString ocrTimeoutDialogMessage()
{
    return QStringLiteral("Automatic recognition took too long. You can try again, or continue and fill in the "
                          "details yourself.");
}

// What a single page contributed. The optionals are set when this page filled the field itself, so
// a later page that filled nothing cannot wipe what an earlier one reported.
struct ReceiptOcrRunner::PageOutcome
{
    QList<OcrOverlayItem> overlayItems;
    QList<double> prices;
    // One formatted text per date candidate, repeats included; RunCollector drops the repeats when
    // it merges the pages.
    QStringList dates;
    std::optional<QString> autofilledMerchant;
    std::optional<QString> autofilledDate;
    std::optional<QString> autofilledAmount;
};

// Gathers page records and outcomes into the run result, partial or full.
class ReceiptOcrRunner::RunCollector
{
public:
    // Expects one call per page, in page order. Both lists grow together, so index i means the
    // same page in pageResults and overlayItemsByPage. A null outcome stands for a page that gave
    // no reading.
    void addPage(std::optional<OcrResult> result, const PageOutcome *outcome)
    {
        _result.pageResults.append(std::move(result));
        if (!outcome) {
            // The empty list holds the page's place. Without it the boxes of page 3 would land on
            // page 2, and coversEveryPage would take the run for one that was cut short.
            _result.overlayItemsByPage.append(QList<OcrOverlayItem>());
            return;
        }
        _result.overlayItemsByPage.append(outcome->overlayItems);
        for (double price : outcome->prices) {
            // Exact comparison of doubles: equal values found on two pages are kept once, while
            // values a fraction apart both stay.
            if (!_result.prices.contains(price))
                _result.prices.append(price);
        }
        for (const QString &date : outcome->dates) {
            if (!_result.dates.contains(date))
                _result.dates.append(date);
        }
        if (outcome->autofilledMerchant)
            _result.autofilledMerchant = outcome->autofilledMerchant;
        if (outcome->autofilledDate)
            _result.autofilledDate = outcome->autofilledDate;
        if (outcome->autofilledAmount)
            _result.autofilledAmount = outcome->autofilledAmount;
    }
    void markFallback() { _result.usedFallback = true; }
    // Sorts a copy, so a partial result can be taken on an early exit while the collector itself
    // keeps the order in which the pages were added.
    OcrRunResult result() const
    {
        OcrRunResult out = _result;
        // Largest first: 4.5, 20 and 12 come out as 20, 12, 4.5. The dates stay in the order they
        // were found.
        std::stable_sort(out.prices.begin(), out.prices.end(), std::greater<double>());
        return out;
    }

private:
    OcrRunResult _result;
};

ReceiptOcrRunner::ReceiptOcrRunner(Clock &clock, OcrEngineFactory buildEngine, DiagnosticLog &log)
    : _clock(clock)
    , _buildEngine(std::move(buildEngine))
    , _log(log)
{
}

// Fills empty draft fields from the first candidate of each kind, logs what was found, then builds
// the boxes and value lists from the whole candidate set. As the draft persists between pages, the
// first page with a candidate wins: if page 1 shows no date and pages 2 and 3 do, the date comes
// from page 2.
ReceiptOcrRunner::PageOutcome ReceiptOcrRunner::processPage(ReceiptDraftController &draft, const OcrResult &result,
                                                            const QString &label,
                                                            const MerchantDetectionSettings &merchantDetection,
                                                            const QStringList &knownMerchants,
                                                            const RegionConfig &region)
{
    const ReceiptCandidates candidates = _extractor.extract(knownMerchants, result, region, merchantDetection);
    PageOutcome outcome;

    // Text that cannot be parsed as a date is passed on as it was read, so the candidate still
    // gets a box and a place in the list.
    auto formattedDate = [&](const QString &text) {
        const auto parsed = _dates.extractFromText(text, region);
        return parsed ? _dates.format(*parsed, region) : text;
    };

    bool amountFilled = false, dateFilled = false, merchantFilled = false;
    if (draft.amount.isEmpty() && !candidates.prices.isEmpty()) {
        draft.amount.setText(ReceiptCandidateExtractor::priceDigits(candidates.prices.first().text));
        // Read back from the field rather than taken from the candidate, so the outcome records
        // the text the draft really holds.
        outcome.autofilledAmount = draft.amount.text();
        amountFilled = true;
    }
    if (draft.date.isEmpty() && !candidates.dates.isEmpty()) {
        draft.date.setText(formattedDate(candidates.dates.first().text));
        outcome.autofilledDate = draft.date.text();
        dateFilled = true;
    }
    if (draft.merchant.isEmpty() && !candidates.merchants.isEmpty()) {
        draft.merchant.setText(candidates.merchants.first().merchant);
        outcome.autofilledMerchant = draft.merchant.text();
        merchantFilled = true;
    }

    // Repeated merchants are merged for the log line alone. Several text blocks may match one
    // merchant, and each block still gets its own overlay item below.
    QStringList merchantNames, dateTexts, priceTexts;
    for (const MerchantMatch &match : candidates.merchants) {
        if (!merchantNames.contains(match.merchant))
            merchantNames.append(match.merchant);
    }
    for (const OcrTextBlock &date : candidates.dates)
        dateTexts.append(date.text);
    for (const OcrTextBlock &price : candidates.prices)
        priceTexts.append(price.text);
    // The many-argument form of arg() replaces the placeholders in one pass, so a receipt text
    // that happens to contain "%1" is not itself filled in.
    _log.log(QStringLiteral("OCR: %1 — merchants=%2 (autofilled=%3), dates=%4 (autofilled=%5), prices=%6 (autofilled=%7)")
                 .arg(label, bracketedList(merchantNames), flag(merchantFilled), bracketedList(dateTexts), flag(dateFilled),
                      bracketedList(priceTexts), flag(amountFilled)));

    for (const MerchantMatch &match : candidates.merchants)
        outcome.overlayItems.append({match.block, OcrCandidateKind::merchant, match.merchant});
    for (const OcrTextBlock &date : candidates.dates) {
        const QString value = formattedDate(date.text);
        outcome.overlayItems.append({date, OcrCandidateKind::date, value});
        outcome.dates.append(value);
    }
    // A price box is kept whatever its value; the price list takes values above zero, once each. A
    // text whose value comes out as 0 can therefore be seen on the page but is missing from the
    // list.
    for (const OcrTextBlock &price : candidates.prices) {
        outcome.overlayItems.append({price, OcrCandidateKind::price, price.text});
        const double value = ReceiptCandidateExtractor::priceValue(price.text);
        if (value > 0 && !outcome.prices.contains(value))
            outcome.prices.append(value);
    }
    return outcome;
}

std::optional<OcrRunResult> ReceiptOcrRunner::replayOcrFromCache(ReceiptDraftController &draft,
                                                                 const OcrCacheEntry &entry,
                                                                 const MerchantDetectionSettings &merchantDetection,
                                                                 const QStringList &knownMerchants,
                                                                 const QList<DecodedImage> &pages,
                                                                 const RegionConfig &region)
{
    const auto rebuilt = reconstructCachedOcrResults(entry, pages);
    // Leaves before processPage has touched the draft, so the caller can go on to a fresh reading
    // with its fields unchanged.
    if (!rebuilt)
        return std::nullopt;
    RunCollector collector;
    const int pageCount = int(rebuilt->size());
    for (int i = 0; i < pageCount; ++i) {
        const PageOutcome outcome = processPage(draft, (*rebuilt)[i], QStringLiteral("cached ") + pageLabel(i + 1, pageCount),
                                                merchantDetection, knownMerchants, region);
        collector.addPage((*rebuilt)[i], &outcome);
    }
    return collector.result();
}

// Loops until the page is read, the attempt fails or the page is given up. An empty PageRecord
// means "go on without a reading"; failures other than a time-out are rethrown. Each way out, and
// each retry, disposes the attempt's engine first.
QCoro::Task<ReceiptOcrRunner::PageRecord> ReceiptOcrRunner::recognizePage(std::shared_ptr<OcrRunnerScreen> screen,
                                                                          LivenessCheck isAlive, QByteArray bytes,
                                                                          int page, int pageCount,
                                                                          bool autoConfirmOnTimeout)
{
    const QString label = pageLabel(page, pageCount);
    while (true) {
        std::shared_ptr<OcrService> engine = _buildEngine();
        std::optional<OcrResult> result;
        bool timedOut = false;
        // C++ does not allow co_await inside a catch handler, so the exception is kept here and
        // rethrown once the engine has been disposed.
        std::exception_ptr failure;
        try {
            // The page's limit waits while the page is uploaded (the transport bounds that by its
            // progress) and counts anew as the answer is awaited or the local program starts.
            auto limit = std::make_shared<TimeLimitControl>();
            // The listener holds its own share of the limit, so a phase reported after this block
            // has ended still finds a live object.
            engine->setPhaseListener([limit](OcrAttemptPhase phase) {
                if (phase == OcrAttemptPhase::uploading)
                    limit->hold();
                else
                    limit->restart();
            });
            // The bytes are copied, not moved, because a retry sends the same page again.
            auto attempt = recognizeHolding(engine, bytes);
            // An empty result means the limit ran out; that is the first of the two ways to time
            // out, the exception below being the other.
            result = co_await awaitWithin(std::move(attempt), _clock, pageAttemptLimit, limit);
            timedOut = !result;
        } catch (const TimeoutException &) {
            timedOut = true; // the local program's own limit counts as the page's time-out
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await engine->dispose();
            std::rethrow_exception(failure);
        }
        if (!timedOut) {
            const bool usedFallback = engine->usedFallback();
            co_await engine->dispose();
            co_return PageRecord{std::move(result), usedFallback};
        }

        // The attempt that lost is stopped, so abandoned attempts never pile up.
        engine->cancel();
        _log.log(QStringLiteral("OCR: %1 timed out after %2").arg(label, formatDuration(pageAttemptLimit)));
        if (autoConfirmOnTimeout) {
            _log.log(QStringLiteral("OCR: %1 — auto-continuing manually (unattended run)").arg(label));
            co_await engine->dispose();
            co_return PageRecord{};
        }
        // Once the screen went away nobody can answer: no dialog, and no retry with a new engine.
        if (!screen || !screen->isMounted() || !isAlive()) {
            co_await engine->dispose();
            co_return PageRecord{};
        }
        QString title = ocrTimeoutDialogTitle(page, pageCount);
        QString message = ocrTimeoutDialogMessage();
        // The wait for the user lies outside the page limit: the attempt has already been
        // cancelled, and a retry starts a new limit with its new engine.
        const bool retry = co_await screen->askRetryAfterTimeout(std::move(title), std::move(message));
        _log.log(QStringLiteral("OCR: %1 — user chose %2").arg(label, retry ? QStringLiteral("retry") : QStringLiteral("continue manually")));
        co_await engine->dispose();
        // The screen may have closed while the dialog was open, so a "retry" is honoured only
        // after both checks are made again.
        if (!retry || !screen->isMounted() || !isAlive())
            co_return PageRecord{};
    }
}

// Reads the pages strictly one after another. The draft is a plain pointer whose owner may go away
// during an await, so isAlive is asked again before processPage uses it. A null screen is allowed
// and means nobody can be asked; closing the screen or losing the owner ends the run with what was
// collected so far.
QCoro::Task<OcrRunResult> ReceiptOcrRunner::runOverPages(std::shared_ptr<OcrRunnerScreen> screen,
                                                            ReceiptDraftController *draft, LivenessCheck isAlive,
                                                            MerchantDetectionSettings merchantDetection,
                                                            QStringList knownMerchants, QList<DecodedImage> pages,
                                                            RegionConfig region, OcrPagesOptions options)
{
    RunCollector collector;
    const int pageCount = int(pages.size());
    for (int i = 0; i < pageCount; ++i) {
        if (!isAlive())
            co_return collector.result();
        // The pause applies between pages, so a one-page receipt does not wait. It is also a point
        // where the screen can close, hence the check after it.
        if (i > 0) {
            if (options.pauseBetweenPages)
                co_await options.pauseBetweenPages();
            if (screen && !screen->isMounted())
                co_return collector.result();
        }
        if (options.onPageStart)
            options.onPageStart(i + 1);
        const PageRecord record
            = co_await recognizePage(screen, isAlive, pages[i].ocrBytes, i + 1, pageCount, options.autoConfirmOnTimeout);
        // One page read by the fallback marks the whole run, which later makes its cache entry
        // weak.
        if (record.usedFallback)
            collector.markFallback();
        if (!isAlive())
            co_return collector.result();
        // A page without a reading is still added, so the run can cover every page and be cached
        // as weak.
        if (!record.result) {
            collector.addPage(std::nullopt, nullptr);
            continue;
        }
        QStringList lineTexts;
        for (const OcrTextBlock &line : record.result->lines)
            lineTexts.append(line.text);
        const QString label = pageLabel(i + 1, pageCount);
        _log.log(QStringLiteral("OCR: %1 raw lines: %2").arg(label, bracketedList(lineTexts)));
        const PageOutcome outcome = processPage(*draft, *record.result, label, merchantDetection, knownMerchants, region);
        collector.addPage(record.result, &outcome);
    }
    co_return collector.result();
}

OcrCacheEntry ReceiptOcrRunner::entryFor(const OcrRunResult &result, const QList<DecodedImage> &pages) const
{
    // A page continued by hand was never read: such an entry must not replay as if it had
    // been, so it is stored as weak and the next opening reads the receipt again.
    const bool continuedByHand = std::any_of(result.pageResults.cbegin(), result.pageResults.cend(),
                                             [](const auto &page) { return !page.has_value(); });
    // Either reason is enough. If page 2 of 3 was continued by hand, the entry is weak and
    // runWithCache reads all three pages again next time.
    return buildOcrCacheEntry(result.usedFallback || continuedByHand, pages, result, _clock.now());
}

// Tries the cache, then reads afresh. An entry that is missing, weak or does not fit the decoded
// pages leads to the fresh reading.
QCoro::Task<OcrRunResult> ReceiptOcrRunner::runWithCache(QString cacheFolderId, std::shared_ptr<OcrRunnerScreen> screen,
                                                            ReceiptDraftController *draft, QString fileId,
                                                            LivenessCheck isAlive,
                                                            MerchantDetectionSettings merchantDetection,
                                                            QStringList knownMerchants, OcrCacheService *cache,
                                                            std::function<void(int)> onPageStart,
                                                            QList<DecodedImage> pages, RegionConfig region)
{
    const auto entry = co_await cache->read(fileId, cacheFolderId);
    if (entry && !entry->fromWeakEngine) {
        if (auto replayed = replayOcrFromCache(*draft, *entry, merchantDetection, knownMerchants, pages, region)) {
            _log.log(QStringLiteral("OCR: cache hit for file=%1").arg(fileId));
            co_return *replayed;
        }
    }
    if (entry && entry->fromWeakEngine)
        _log.log(QStringLiteral("OCR: ignoring a weak-tier cache entry for file=%1 — rescanning fresh").arg(fileId));
    // Reading the cache suspends, so the screen may have gone since the call. The empty result
    // says that no page was read.
    if ((screen && !screen->isMounted()) || !isAlive())
        co_return OcrRunResult{};

    OcrPagesOptions options;
    options.onPageStart = std::move(onPageStart);
    OcrRunResult result = co_await runOverPages(screen, draft, isAlive, merchantDetection, knownMerchants, pages,
                                                region, std::move(options));
    if (coversEveryPage(result, pages)) {
        OcrCacheEntry entry = entryFor(result, pages);
        // Detached so that the caller gets its result without waiting for the write; the task
        // receives its own copies of the ids and the entry.
        runDetached(writeEntry(cache, fileId, std::move(entry), cacheFolderId));
    }
    co_return result;
}

// Runs without a screen: nobody is asked, the owner counts as alive throughout, and a page that
// times out is passed over. What remains of the run is the cache entry.
QCoro::Task<> ReceiptOcrRunner::runAndCacheBytes(QByteArray bytes, QString cacheFolderId, QString fileId,
                                                    QStringList knownMerchants, QString mimeType, OcrCacheService *cache,
                                                    std::function<QCoro::Task<>()> pacer, RegionConfig region,
                                                    MerchantDetectionSettings merchantDetection)
{
    const bool isPdf = mimeType == QLatin1String("application/pdf");
    std::optional<QList<DecodedImage>> pages;
    if (isPdf) {
        std::function<void(int)> noCallback;
        pages = co_await renderAllPdfPages(bytes, std::move(noCallback));
    } else {
        pages = co_await decodeSingleImageAsync(bytes);
    }
    if (!pages || pages->isEmpty())
        throw StateError(isPdf ? UserWords(u"Could not read that PDF.") : UserWords(u"Could not read that image."));

    // A throwaway draft, needed because processPage fills one. Its fields are discarded; the entry
    // is built from the run result.
    auto draft = std::make_unique<ReceiptDraftController>();
    std::exception_ptr failure;
    try {
        OcrPagesOptions options;
        options.autoConfirmOnTimeout = true;
        options.pauseBetweenPages = std::move(pacer);
        LivenessCheck always = [] { return true; };
        std::shared_ptr<OcrRunnerScreen> noScreen;
        const OcrRunResult result = co_await runOverPages(noScreen, draft.get(), always, merchantDetection,
                                                             knownMerchants, *pages, region, std::move(options));
        if (coversEveryPage(result, *pages)) {
            OcrCacheEntry entry = entryFor(result, *pages);
            // Awaited, unlike the detached write in runWithCache, so a failed write reaches the
            // caller and the task ends only when the entry is stored.
            co_await cache->write(fileId, std::move(entry), cacheFolderId);
        }
    } catch (...) {
        // Kept until the draft has been disposed, so success and failure share the same clean-up.
        failure = std::current_exception();
    }
    draft->dispose();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace pq
