/*
 * Drives the receipt text runner with scripted engines and a hand-moved clock, so time-outs,
 * retries and cache hits happen without a real engine or real waiting. A test queues engines in
 * the order the runner will ask for them, starts a run as a task, waits until the wanted engine is
 * built and then advances the clock past the page limit. The runner takes a new engine for each
 * attempt, not for each page, so a retry uses up the next one in the queue. Outcomes are read from
 * the result, the draft, the log and the stored entry.
 */
#include "features/receipts/receipt_ocr_runner.h"

#include "memory_drive.h"
#include "app/services/ocr/receipt_images.h"
#include "manual_clock.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>

namespace pq {

namespace {

using namespace std::chrono_literals;

// An engine that answers from its script: a result, a failure, or no answer until cancelled.
class ScriptedEngine final : public OcrService
{
public:
    enum class Kind { answer, fail, hang };
    Kind kind = Kind::answer;
    OcrResult result;
    bool fallback = false;
    int disposed = 0;
    bool cancelled = false;

    // This is a coroutine, so an exception thrown here is kept in the task and comes out where the
    // task is awaited. The kind is read before the suspension: changing it later does not turn a
    // hanging call into an answering one.
    QCoro::Task<OcrResult> recognizeText(QByteArray) override
    {
        if (kind == Kind::fail)
            throw StateError("Tesseract exited with 1: boom");
        if (kind == Kind::hang) {
            co_await HangAwaiter{this};
            throw TimeoutException("cancelled");
        }
        co_return result;
    }
    QCoro::Task<> dispose() override
    {
        ++disposed;
        co_return;
    }
    void cancel() override
    {
        cancelled = true;
        // The handle is taken out before it is resumed, so a second cancel() finds nothing and
        // cannot resume a finished coroutine. The rest of recognizeText, with its exception, runs
        // inside this call.
        if (auto h = std::exchange(_waiting, {}))
            h.resume();
    }
    bool usedFallback() const override { return fallback; }

private:
    // Suspends every time and hands control back to the caller. The handle stored in the engine is
    // then the only way to continue, so a hanging call ends through cancel().
    struct HangAwaiter
    {
        ScriptedEngine *engine;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { engine->_waiting = h; }
        void await_resume() const noexcept {}
    };
    std::coroutine_handle<> _waiting;
};

class ScriptedScreen final : public OcrRunnerScreen
{
public:
    bool mounted = true;
    // Used up front first, one for each dialog: true means retry, false means continue manually.
    std::deque<bool> answers;
    QStringList titles;
    std::function<void()> whileAsking; // runs while the dialog is open
    bool isMounted() const override { return mounted; }
    QCoro::Task<bool> askRetryAfterTimeout(QString title, QString message) override
    {
        titles.append(title);
        EXPECT_EQ(message, "Automatic recognition took too long. You can try again, or continue and fill in the "
                           "details yourself.");
        if (answers.empty()) {
            // An unplanned question fails the test but still gets an answer, so the run can finish
            // instead of waiting.
            ADD_FAILURE() << "asked about a time-out no answer was scripted for: " << title.toStdString();
            co_return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        // Called before the answer is handed back, so whatever it changes is already in force when
        // the runner receives the answer.
        if (whileAsking)
            whileAsking();
        co_return answer;
    }
};

// Words and lines are two views of the same page. The full text is joined from the lines alone, so
// a word that appears in no line is missing from it.
OcrResult pageText(QList<OcrTextBlock> words, QList<OcrTextBlock> lines)
{
    OcrResult r;
    r.blocks = std::move(words);
    r.lines = std::move(lines);
    QStringList texts;
    for (const auto &l : r.lines)
        texts.append(l.text);
    r.fullText = texts.join('\n');
    return r;
}

// Every block has the same size; only its position differs. Words meant to stand on one row are
// given the same top.
OcrTextBlock at(const QString &text, double top, double left = 10)
{
    return {text, {left, top, 100, 20}};
}

// Page 1 names the merchant and the date; page 2 holds the total.
OcrResult firstPage()
{
    return pageText({at("HARBOUR", 10), at("HARDWARE", 10, 200), at("Date:", 50), at("03/03/2025", 50, 200)},
                    {at("HARBOUR HARDWARE", 10), at("Date: 03/03/2025", 50)});
}

// There are two prices, so a test can see that the one on the TOTAL row is listed first and fills
// the amount, although 24.95 stands higher on the page.
OcrResult secondPage()
{
    return pageText({at("Hose", 10), at("24.95", 10, 300), at("TOTAL", 60), at("$1,234.50", 60, 300)},
                    {at("Hose 24.95", 10), at("TOTAL $1,234.50", 60)});
}

// Members are constructed in the order written, and later ones use earlier ones: the log and local
// cache read dir, cache takes drive and local, and the runner takes the clock and the log. Keep
// that order when adding or moving members.
struct RunnerFixture : ::testing::Test
{
    QTemporaryDir dir;
    test::ManualClock clock;
    FileDiagnosticLog log{[this] { return std::optional<QString>(dir.path()); }, clock};
    test::MemoryDrive drive;
    FileOcrResultsCache local{[this] { return std::optional<QString>(dir.path()); }};
    OcrCacheService cache{drive, local};
    std::deque<std::shared_ptr<ScriptedEngine>> script;
    // Shares ownership of each engine handed out, so its counters can still be read after the run
    // has let go of it.
    QList<std::shared_ptr<ScriptedEngine>> built;
    ReceiptOcrRunner runner{clock,
                            [this]() -> std::shared_ptr<OcrService> {
                                // With an empty queue the runner gets a default engine that
                                // answers with no text. An unplanned attempt then shows up in the
                                // count of built engines.
                                auto engine = script.empty() ? std::make_shared<ScriptedEngine>() : script.front();
                                if (!script.empty())
                                    script.pop_front();
                                built.append(engine);
                                return engine;
                            },
                            log};
    ReceiptDraftController draft;
    std::shared_ptr<ScriptedScreen> screen = std::make_shared<ScriptedScreen>();
    RegionConfig region; // day/month/year
    QStringList merchants{"Harbour Hardware", "Metro Fuel"};
    bool alive = true;

    std::shared_ptr<ScriptedEngine> answers(OcrResult result, bool fallback = false)
    {
        auto e = std::make_shared<ScriptedEngine>();
        e->result = std::move(result);
        e->fallback = fallback;
        script.push_back(e);
        return e;
    }
    std::shared_ptr<ScriptedEngine> hangs()
    {
        auto e = std::make_shared<ScriptedEngine>();
        e->kind = ScriptedEngine::Kind::hang;
        script.push_back(e);
        return e;
    }
    // The bytes "page0", "page1" and so on are no image. ScriptedEngine ignores its argument, so
    // they are never decoded there.
    static QList<DecodedImage> pages(int n)
    {
        QList<DecodedImage> out;
        for (int i = 0; i < n; ++i)
            out.append({QByteArray("page") + QByteArray::number(i), 1000, 2000, "display"});
        return out;
    }
    // Each call uses the file id "r1", so a second run in the same test meets the entry the first
    // one stored. The liveness lambda reads alive anew each time it is called, so a test can
    // change it in the middle of a run.
    QCoro::Task<OcrRunResult> runWithCache(int pageCount)
    {
        return runner.runOcrWithCache("cacheFolder", screen, &draft, "r1", [this] { return alive; },
                                      MerchantDetectionSettings::defaults(), merchants, &cache, {}, pages(pageCount),
                                      region);
    }
    // Keeps only the messages that start with "OCR: ", so other log lines do not disturb the
    // expected counts. The time stamp has 23 characters and two spaces follow it, hence the 25
    // that are cut off.
    QStringList ocrLines()
    {
        QStringList out;
        for (const QString &line : test::waitFor(log.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const QString message = line.mid(25); // after "2025-03-07T09:15:02.417  "
            if (message.startsWith("OCR: "))
                out.append(message);
        }
        return out;
    }
    std::optional<OcrCacheEntry> storedEntry()
    {
        // Gives a write that is still under way a moment to land before the read.
        test::processEventsFor(5ms);
        return test::waitFor(local.read("r1"));
    }
};

// The log lists candidates as they were read, here the date word and its whole line, while the
// result's date list holds the formatted date once.
const QString page1Line = "OCR: page 1/2 — merchants=[Harbour Hardware] (autofilled=true), dates=[03/03/2025, Date: "
                          "03/03/2025] (autofilled=true), prices=[] (autofilled=false)";
const QString page2Line = "OCR: page 2/2 — merchants=[] (autofilled=false), dates=[] (autofilled=false), "
                          "prices=[$1,234.50, 24.95] (autofilled=true)";

} // namespace

TEST_F(RunnerFixture, ReadsPagesFillsTheDraftAndWritesTheEntry)
{
    answers(firstPage());
    answers(secondPage());
    const OcrRunResult result = test::waitFor(runWithCache(2));

    EXPECT_EQ(draft.merchant.text(), "Harbour Hardware");
    EXPECT_EQ(draft.date.text(), "03/03/2025");
    // The currency sign and the thousands separator are dropped: "$1,234.50" is filled in as
    // 1234.50.
    EXPECT_EQ(draft.amount.text(), "1234.50");
    EXPECT_EQ(result.autofilledMerchant, "Harbour Hardware");
    EXPECT_EQ(result.autofilledDate, "03/03/2025");
    EXPECT_EQ(result.autofilledAmount, "1234.50");
    EXPECT_EQ(result.prices, QList<double>({1234.5, 24.95}));
    EXPECT_EQ(result.dates, QList<QString>({"03/03/2025"}));
    ASSERT_EQ(result.overlayItemsByPage.size(), 2);
    // Page 1: both words of the merchant's name, the date word and the date line.
    EXPECT_EQ(result.overlayItemsByPage[0].size(), 4);
    EXPECT_EQ(result.overlayItemsByPage[0][0].kind, OcrCandidateKind::merchant);
    EXPECT_EQ(result.overlayItemsByPage[0][0].value, "Harbour Hardware");
    EXPECT_EQ(result.overlayItemsByPage[1][0].value, "$1,234.50");
    EXPECT_EQ(result.fullText(), "HARBOUR HARDWARE\nDate: 03/03/2025\nHose 24.95\nTOTAL $1,234.50");
    EXPECT_FALSE(result.usedFallback);
    // Two pages used two engines, and each must be disposed exactly once.
    for (const auto &engine : built)
        EXPECT_EQ(engine->disposed, 1);

    EXPECT_EQ(ocrLines(), QStringList({"OCR: page 1/2 raw lines: [HARBOUR HARDWARE, Date: 03/03/2025]", page1Line,
                                       "OCR: page 2/2 raw lines: [Hose 24.95, TOTAL $1,234.50]", page2Line}));
    const auto entry = storedEntry();
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->fromWeakEngine);
    EXPECT_EQ(entry->blocksByPage.size(), 2);
}

TEST_F(RunnerFixture, CacheHitReplaysWithoutReadingAgain)
{
    answers(firstPage());
    answers(secondPage());
    test::waitFor(runWithCache(2));
    ASSERT_TRUE(storedEntry());
    // Log, draft and engine list are emptied after the entry has landed, so that everything
    // checked below comes from the second run.
    test::waitFor(log.clear());
    draft.reset();
    built.clear();

    const OcrRunResult replayed = test::waitFor(runWithCache(2));
    EXPECT_TRUE(built.isEmpty());
    EXPECT_EQ(draft.amount.text(), "1234.50");
    EXPECT_EQ(replayed.pageResults.size(), 2);
    EXPECT_EQ(replayed.prices, QList<double>({1234.5, 24.95}));
    // A replay logs the same candidate summaries, worded "cached page", but no raw lines: two
    // summaries and the hit notice.
    QString cached1 = page1Line, cached2 = page2Line;
    cached1.replace("OCR: page", "OCR: cached page");
    cached2.replace("OCR: page", "OCR: cached page");
    EXPECT_EQ(ocrLines(), QStringList({cached1, cached2, "OCR: cache hit for file=r1"}));
}

TEST_F(RunnerFixture, WeakEntryIsReadAgainAndReplaced)
{
    // Only page 1 comes from the fallback engine; one such page is enough to mark the whole entry
    // as weak.
    answers(firstPage(), true);
    answers(secondPage());
    const OcrRunResult first = test::waitFor(runWithCache(2));
    EXPECT_TRUE(first.usedFallback);
    ASSERT_TRUE(storedEntry());
    EXPECT_TRUE(storedEntry()->fromWeakEngine);
    test::waitFor(log.clear());
    draft.reset();

    answers(firstPage());
    answers(secondPage());
    test::waitFor(runWithCache(2));
    // The list was not cleared, so it holds two engines from each run. Replaying the weak entry
    // would have left it at 2.
    EXPECT_EQ(built.size(), 4);
    const QStringList lines = ocrLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "OCR: ignoring a weak-tier cache entry for file=r1 — rescanning fresh");
    // The notice, then a raw line and a summary for each of the two pages.
    EXPECT_EQ(lines.size(), 5);
    // The weak entry can still be read until the new one replaces it, so this polls instead of
    // reading once.
    EXPECT_TRUE(test::waitUntil([&] { return storedEntry() && !storedEntry()->fromWeakEngine; }));
}

TEST_F(RunnerFixture, AmountAlreadyInTheDraftIsKept)
{
    draft.amount.setText("12.00");
    answers(pageText({at("Mar", 5), at("TOTAL", 60), at("45.50", 60, 300)}, {at("3 Mar 2025", 5), at("TOTAL 45.50", 60)}));
    const OcrRunResult result = test::waitFor(runWithCache(1));
    EXPECT_EQ(draft.amount.text(), "12.00");
    // The price is still found and listed; it is just not filled in over the 12.00 already there.
    EXPECT_EQ(result.autofilledAmount, std::nullopt);
    // "3 Mar 2025" in a day-month-year region is filled as 03/03/2025, and the overlay and
    // the date list carry the same formatted text.
    EXPECT_EQ(draft.date.text(), "03/03/2025");
    EXPECT_EQ(result.dates, QList<QString>({"03/03/2025"}));
    EXPECT_EQ(result.overlayItemsByPage[0][0].kind, OcrCandidateKind::date);
    EXPECT_EQ(result.overlayItemsByPage[0][0].value, "03/03/2025");
    // The words contain only "Mar", so the date was found in the whole line. The overlay points at
    // that line with its text as read; only the value is reformatted.
    EXPECT_EQ(result.overlayItemsByPage[0][0].block.text, "3 Mar 2025");
    EXPECT_EQ(ocrLines().last(), "OCR: page 1/1 — merchants=[] (autofilled=false), dates=[3 Mar 2025] "
                                 "(autofilled=true), prices=[45.50] (autofilled=false)");
}

TEST_F(RunnerFixture, TimeOutRetryAndContinueManually)
{
    // The queue order is the attempt order: page 1 hangs, page 1 is retried and answers, page 2
    // hangs, page 3 answers.
    const auto slow1 = hangs();
    answers(firstPage());
    const auto slow2 = hangs();
    answers(secondPage());
    screen->answers = {true, false};
    auto task = runWithCache(3);

    ASSERT_TRUE(test::waitUntil([&] { return built.size() == 1; }));
    clock.advance(44s);
    EXPECT_EQ(built.size(), 1);
    clock.advance(1s); // page 1 times out; Retry reads it with a new engine
    // The third engine appears once the retry of page 1 is done and page 2 has begun, so the next
    // 45 seconds count against page 2.
    ASSERT_TRUE(test::waitUntil([&] { return built.size() == 3; }));
    clock.advance(45s); // page 2 times out; Continue manually
    const OcrRunResult result = test::waitFor(std::move(task));

    EXPECT_TRUE(slow1->cancelled);
    EXPECT_TRUE(slow2->cancelled);
    EXPECT_EQ(built.size(), 4);
    for (const auto &engine : built)
        EXPECT_EQ(engine->disposed, 1);
    EXPECT_EQ(screen->titles, QStringList({"Couldn't read page 1 of 3", "Couldn't read page 2 of 3"}));
    ASSERT_EQ(result.pageResults.size(), 3);
    EXPECT_FALSE(result.pageResults[1].has_value());
    EXPECT_TRUE(result.overlayItemsByPage[1].isEmpty());
    // The unread page adds nothing to the text, not even an empty line.
    EXPECT_EQ(result.fullText(), "HARBOUR HARDWARE\nDate: 03/03/2025\nHose 24.95\nTOTAL $1,234.50");

    const QStringList lines = ocrLines();
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines.mid(0, 3), QStringList({"OCR: page 1/3 timed out after 0:00:45.000000",
                                            "OCR: page 1/3 — user chose retry",
                                            "OCR: page 1/3 raw lines: [HARBOUR HARDWARE, Date: 03/03/2025]"}));
    // Index 3, the summary of page 1, is skipped. Page 2 leaves no raw lines because none of its
    // attempts gave an answer.
    EXPECT_EQ(lines.mid(4, 3), QStringList({"OCR: page 2/3 timed out after 0:00:45.000000",
                                            "OCR: page 2/3 — user chose continue manually",
                                            "OCR: page 3/3 raw lines: [Hose 24.95, TOTAL $1,234.50]"}));

    // Every page was covered, so the entry is written; the page nobody read makes it weak.
    const auto entry = storedEntry();
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->fromWeakEngine);
    EXPECT_TRUE(entry->blocksByPage[1].isEmpty());
}

TEST_F(RunnerFixture, OnePageDialogTitleAndClosedScreenShowsNoDialog)
{
    hangs();
    screen->answers = {false};
    auto task = runWithCache(1);
    ASSERT_TRUE(test::waitUntil([&] { return built.size() == 1; }));
    clock.advance(45s);
    test::waitFor(std::move(task));
    EXPECT_EQ(screen->titles, QStringList({"Couldn't read this receipt"}));

    hangs();
    // Calls the page loop directly, without the cache, so nothing the first run stored can answer
    // for this page.
    auto second = runner.runOcrOverPages(screen, &draft, [] { return true; }, MerchantDetectionSettings::defaults(),
                                         merchants, pages(1), region, {});
    ASSERT_TRUE(test::waitUntil([&] { return built.size() == 2; }));
    screen->mounted = false;
    clock.advance(45s);
    const OcrRunResult result = test::waitFor(std::move(second));
    // Still the one title from the first run: a time-out on a closed screen goes on without
    // asking, and the page has no result.
    EXPECT_EQ(screen->titles.size(), 1);
    EXPECT_EQ(result.pageResults, QList<std::optional<OcrResult>>({std::nullopt}));
}

TEST_F(RunnerFixture, LivenessLostDuringPageTwoStopsWithoutCacheWrite)
{
    answers(firstPage());
    const auto slow = hangs();
    answers(secondPage());
    auto task = runWithCache(3);
    ASSERT_TRUE(test::waitUntil([&] { return built.size() == 2; }));
    alive = false;
    slow->kind = ScriptedEngine::Kind::answer;
    clock.advance(45s);
    const OcrRunResult result = test::waitFor(std::move(task));
    // Page 2 leaves no entry at all, unlike a page continued manually, which gets an empty one.
    // Page 3 gets no engine.
    EXPECT_EQ(result.overlayItemsByPage.size(), 1);
    EXPECT_EQ(result.pageResults.size(), 1);
    EXPECT_EQ(built.size(), 2);
    EXPECT_TRUE(screen->titles.isEmpty());
    // Only one of three pages was covered; a stored entry would later be replayed as if it were
    // the whole receipt.
    EXPECT_EQ(storedEntry(), std::nullopt);
    EXPECT_TRUE(drive.journal.filter("uploadFile").isEmpty());
}

TEST_F(RunnerFixture, RetryChosenAfterTheScreenClosedReadsNoMore)
{
    hangs();
    screen->answers = {true};
    // The screen closes while the question is open, so "retry" arrives too late: no second engine
    // is built and the page stays without a result.
    screen->whileAsking = [this] { screen->mounted = false; };
    auto task = runWithCache(1);
    ASSERT_TRUE(test::waitUntil([&] { return built.size() == 1; }));
    clock.advance(45s);
    const OcrRunResult result = test::waitFor(std::move(task));
    EXPECT_EQ(built.size(), 1);
    EXPECT_EQ(result.pageResults, QList<std::optional<OcrResult>>({std::nullopt}));
}

TEST_F(RunnerFixture, EngineFailureReachesTheCallerAfterDispose)
{
    auto failing = std::make_shared<ScriptedEngine>();
    failing->kind = ScriptedEngine::Kind::fail;
    script.push_back(failing);
    // An engine error is no time-out: no dialog is involved and the exception ends the run, after
    // the engine was disposed.
    EXPECT_THROW(test::waitFor(runWithCache(1)), StateError);
    EXPECT_EQ(failing->disposed, 1);
}

TEST_F(RunnerFixture, UnattendedRunContinuesByItselfAndWritesTheEntry)
{
    hangs();
    answers(secondPage());
    int pauses = 0;
    const QByteArray pdf = test::writeReceiptPdf({{"ONE"}, {"TWO"}}, "DejaVu Sans");
    auto task = runner.runOcrAndCacheBytes(pdf, "cacheFolder", "r1", merchants, "application/pdf", &cache,
                                           [&pauses]() -> QCoro::Task<> {
                                               ++pauses;
                                               co_return;
                                           },
                                           region);
    ASSERT_TRUE(test::waitUntil([&] { return built.size() == 1; }));
    clock.advance(45s);
    test::waitFor(std::move(task));
    // The pause callback runs once for two pages.
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(screen->titles.isEmpty());
    const QStringList lines = ocrLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(0, 2), QStringList({"OCR: page 1/2 timed out after 0:00:45.000000",
                                            "OCR: page 1/2 — auto-continuing manually (unattended run)"}));
    const auto entry = storedEntry();
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->blocksByPage[0].isEmpty());
    // The four words of secondPage(), stored under the second page; the timed-out first page keeps
    // its empty place, so page numbers still match.
    EXPECT_EQ(entry->blocksByPage[1].size(), 4);
    EXPECT_EQ(drive.liveFilesIn("cacheFolder").size(), 1);

    // The inner catch checks the message and throws on, so that the outer macro can still check
    // the type.
    EXPECT_THROW(
        {
            try {
                test::waitFor(runner.runOcrAndCacheBytes("not an image", "cacheFolder", "r2", merchants, "image/jpeg",
                                                         &cache, {}, region));
            } catch (const StateError &e) {
                EXPECT_EQ(e.message(), "Could not read that image.");
                throw;
            }
        },
        StateError);
}

} // namespace pq
