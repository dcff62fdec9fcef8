// The pre-scan over the real Drive client against the fake cloud, with real JPEG pages, real
// local caches in a temporary folder, a scripted OCR engine and the manual clock for the pauses.
#include "app/features/processing/processing_fixture.h"
#include "features/bulk_ocr/bulk_ocr_run_controller.h"
#include "features/bulk_ocr/bulk_ocr_screen_controller.h"
#include "wait_for.h"

#include <QTemporaryDir>

namespace pq::test {
namespace {

// Adds the run controller and a file-backed speed setting to the processing fixture, which
// supplies the inbox, caches, fake Drive, clock and log.
struct BulkOcrRun : ProcessingFixture
{
    QTemporaryDir speedDir;
    std::unique_ptr<FileOcrRunSpeedStore> speedStore;
    std::shared_ptr<BulkOcrRunController> run;

    // Builds the harness, sets the speed and then lists the inbox, in that order. Files meant for
    // the run must be added before this call, because the listing is taken at its end; a test that
    // adds some later has to call ensureLoaded() again.
    void startWith(OcrRunSpeed speed)
    {
        const QString dir = speedDir.path();
        speedStore = std::make_unique<FileOcrRunSpeedStore>([dir] { return std::optional<QString>(dir); });
        std::vector<Override> list = overrides(workspace);
        // The override captures a bare pointer, so speedStore must live as long as the harness can
        // build the notifier from it.
        OcrRunSpeedStore *store = speedStore.get();
        list.push_back(ocrRunSpeedProvider.overrideWith([store] { return std::make_shared<OcrRunSpeedNotifier>(*store); }));
        harness = std::make_unique<ScreenHarness>(std::move(list), clock);
        run = harness->container.notifier(bulkOcrRunControllerProvider);
        test::waitFor(harness->container.notifier(ocrRunSpeedProvider)->setSpeed(speed));
        test::waitFor(run->ensureLoaded());
    }
    void TearDown() override
    {
        // Lets go of the controller before the base class takes down the rest of the fixture.
        run.reset();
        ProcessingFixture::TearDown();
    }
    const BulkOcrRunState &state() const { return run->state(); }
    // Starts a run without waiting for it.
    void begin(std::function<QCoro::Task<>()> action) { runDetached(action()); }
    // The processed count keeps this from passing before the run has begun. It keeps its value
    // after a run, so waits for a second or third run count the finished lines in the log instead.
    bool finished() { return waitUntil([&] { return !state().running && state().processed > 0; }); }
    bool localEntryFor(const QString &id) { return test::waitFor(localOcr->read(id)).has_value(); }
    // Looks for a file named after the id with .json added. One that is trashed or outside the OCR
    // cache folder does not count as an entry.
    bool driveEntryFor(const QString &id)
    {
        for (const QString &found : drive->idsNamed(id + ".json"))
            if (!drive->isTrashed(found) && drive->file(found)->parents.contains(ocrCacheFolder))
                return true;
        return false;
    }
    bool bytesCachedFor(const QString &id) { return test::waitFor(fileCache->read(id)).has_value(); }
    void moveToProcessed(const QString &id)
    {
        // Copies to move from, so the caller's id and the fixture's folder stay intact.
        QString file = id;
        QString folder = processedFolder;
        test::waitFor(driveService->moveFile(std::move(file), std::move(folder)));
    }
    // A ready-made result with one page holding one word, marked as not coming from the weak
    // engine. Written to the local cache, it makes the run skip the OCR pass for that file.
    static OcrCacheEntry entry()
    {
        OcrCacheEntry e;
        e.blocksByPage = {{OcrTextBlock{"TOTAL", {0.1, 0.1, 0.2, 0.05}}}};
        e.linesByPage = {{OcrTextBlock{"TOTAL", {0.1, 0.1, 0.2, 0.05}}}};
        e.generatedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
        e.fromWeakEngine = false;
        return e;
    }
    // Counts log lines that contain the text, so a prefix is enough to count runs or checkpoints.
    int countLogged(const QString &text) const
    {
        return int(std::count_if(log.lines.begin(), log.lines.end(), [&](const QString &l) { return l.contains(text); }));
    }
};

struct PaceCase
{
    OcrRunSpeed speed;
    // Must be 0 or at least 250, because the test stops 250 ms short of the pause's end before
    // stepping over it.
    int pauseMs;
};

class BulkOcrPace : public BulkOcrRun, public ::testing::WithParamInterface<PaceCase>
{
};

// With the slow speed the clock goes to 3750 ms and the second file must still be unread; 250 ms
// more lets it start. The same happens before the third file, so three files take two pauses and
// the clock ends at 8000 ms. With the fast speed the clock never moves.
TEST_P(BulkOcrPace, PausesAfterEveryFileButTheLast)
{
    const PaceCase c = GetParam();
    addInboxFile("a.jpg");
    addInboxFile("b.jpg");
    addInboxFile("c.jpg");
    startWith(c.speed);
    ASSERT_EQ(state().files.size(), 3);
    begin([this] { return run->start(); });

    for (int file = 1; file <= 2; ++file) {
        ASSERT_TRUE(waitUntil([&] { return state().processed == file; }));
        if (c.pauseMs > 0) {
            // Still pausing just before the pause is over: the next file has not been read.
            clock.advance(milliseconds(c.pauseMs - 250));
            EXPECT_EQ(ocrReads, file);
            EXPECT_EQ(state().processed, file);
            clock.advance(250ms);
        }
        // Waits for the next read to begin before the loop looks at the processed count again.
        ASSERT_TRUE(waitUntil([&] { return ocrReads == file + 1; }));
    }
    // No pause after the last file: the run ends without the clock moving.
    ASSERT_TRUE(finished());
    EXPECT_EQ(state().outcomes.size(), 3);
    EXPECT_EQ(state().totalSucceeded(), 3);
    EXPECT_EQ(clock.monotonic(), milliseconds(2 * c.pauseMs));
    EXPECT_TRUE(logged("Bulk OCR: starting over 3 file(s)"));
    EXPECT_TRUE(logged("Bulk OCR: finished — 3 succeeded, 0 failed, 0 already cached"));
}

// Pairs each speed with the pause expected of it; 0 skips the clock steps in the test.
INSTANTIATE_TEST_SUITE_P(Speeds, BulkOcrPace,
                         ::testing::Values(PaceCase{OcrRunSpeed::slow, 4000}, PaceCase{OcrRunSpeed::medium, 1000},
                                           PaceCase{OcrRunSpeed::fast, 0}));

// The stop comes 1100 ms into a 4000 ms pause, and another 250 ms has to be enough to end the run.
// It therefore ends at 1350 ms and does not sit out the remaining time.
TEST_F(BulkOcrRun, StopDuringAPauseEndsItWithinOneSliceAndStillLogsFinished)
{
    addInboxFile("a.jpg");
    addInboxFile("b.jpg");
    addInboxFile("c.jpg");
    startWith(OcrRunSpeed::slow);
    begin([this] { return run->start(); });
    ASSERT_TRUE(waitUntil([&] { return state().processed == 1; }));
    clock.advance(1100ms);
    run->stop();
    clock.advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return !state().running; }));
    EXPECT_EQ(ocrReads, 1);
    EXPECT_EQ(state().processed, 1);
    EXPECT_FALSE(state().currentFileName.has_value());
    EXPECT_TRUE(logged("Bulk OCR: finished — 1 succeeded, 0 failed, 0 already cached"));
    // The abandoned pause must leave no timer waiting on the clock.
    EXPECT_EQ(clock.pendingCount(), 0);
}

// One inbox holds the four situations a file can be in: bytes and OCR cached, OCR cached only,
// nothing cached, and bytes that are no image. Three runs follow on the same files, so later
// counts build on earlier ones.
TEST_F(BulkOcrRun, MixedInboxGivesCountersOutcomesAndLogLines)
{
    const QString cached = addInboxFile("a-cached.jpg");
    const QString ocrOnly = addInboxFile("b-ocr-only.jpg");
    const QString fresh = addInboxFile("c-fresh.jpg");
    const QString broken = addInboxFile("d-broken.jpg", QByteArray("not an image"));
    // The first file gets both bytes and OCR and can be skipped outright. The second gets OCR
    // only, so its bytes are still downloaded but not read again.
    test::waitFor(fileCache->write(cached, receiptJpeg()));
    test::waitFor(localOcr->write(cached, entry()));
    test::waitFor(localOcr->write(ocrOnly, entry()));
    startWith(OcrRunSpeed::fast);

    begin([this] { return run->start(); });
    ASSERT_TRUE(finished());

    EXPECT_EQ(state().processed, 4);
    EXPECT_EQ(state().alreadyCached, 1);
    ASSERT_EQ(state().outcomes.size(), 3); // the cached file has none
    // Outcomes keep the order of the listing, but the fully cached file leaves no gap, so index 0
    // is the second file.
    EXPECT_EQ(state().outcomes[0].file.id, ocrOnly);
    EXPECT_FALSE(state().outcomes[0].failed());
    EXPECT_EQ(state().outcomes[1].file.id, fresh);
    EXPECT_FALSE(state().outcomes[1].failed());
    EXPECT_EQ(state().outcomes[2].file.id, broken);
    // This file fails before it reaches the OCR engine, which is why it does not show up in
    // ocrReads.
    ASSERT_TRUE(state().outcomes[2].failed());
    EXPECT_EQ(state().outcomes[2].error->rawText, "Could not read that image.");
    EXPECT_FALSE(state().outcomes[2].error->stackTrace.isEmpty());

    EXPECT_EQ(ocrReads, 1); // only the fresh file was read
    EXPECT_EQ(downloadsOf(cached), 0);
    EXPECT_EQ(downloadsOf(ocrOnly), 1);
    // The byte cache may be written after the run has ended, so this is waited for.
    EXPECT_TRUE(waitUntil([&] { return bytesCachedFor(ocrOnly) && bytesCachedFor(fresh); }));
    EXPECT_TRUE(localEntryFor(fresh));
    EXPECT_TRUE(driveEntryFor(fresh));

    EXPECT_TRUE(logged("Bulk OCR: file=" + cached + " already cached (OCR + file), skipping"));
    EXPECT_TRUE(logged("Bulk OCR: file=" + ocrOnly + " OCR already cached, skipped OCR pass"));
    EXPECT_TRUE(logged("Bulk OCR: file=" + fresh + " succeeded (fresh OCR)"));
    EXPECT_TRUE(logged("Bulk OCR: file=" + broken + " \"d-broken.jpg\" failed — StateError: Could not read that image."));
    EXPECT_TRUE(logged("Bulk OCR: finished — 2 succeeded, 1 failed, 1 already cached"));

    // Retry runs only the failed file, and the counts start again from zero.
    begin([this] { return run->retryFailed(); });
    // processed is still above zero from the first run, so the second finished line is what marks
    // the end of this one.
    ASSERT_TRUE(waitUntil([&] { return !state().running && countLogged("Bulk OCR: finished") == 2; }));
    EXPECT_TRUE(logged("Bulk OCR: starting over 1 file(s)"));
    EXPECT_EQ(state().processed, 1);
    EXPECT_EQ(state().alreadyCached, 0);
    ASSERT_EQ(state().outcomes.size(), 1);
    EXPECT_EQ(state().outcomes[0].file.id, broken);
    // The listing stays whole even though the retry went over one file.
    EXPECT_EQ(state().files.size(), 4);

    // A forced re-scan reads every file again, without downloading the bytes it has.
    const int downloadsBefore = downloadsOf(cached) + downloadsOf(ocrOnly) + downloadsOf(fresh);
    begin([this] { return run->forceFullRescan(); });
    ASSERT_TRUE(waitUntil([&] { return !state().running && countLogged("Bulk OCR: finished") == 3; }));
    EXPECT_TRUE(logged("Bulk OCR: starting over 4 file(s) (forced full re-scan)"));
    // One read from the first run plus three from this one: the broken file again stops short of
    // the engine, and so it did in the retry.
    EXPECT_EQ(ocrReads, 4);
    EXPECT_EQ(state().alreadyCached, 0);
    EXPECT_EQ(downloadsOf(cached) + downloadsOf(ocrOnly) + downloadsOf(fresh), downloadsBefore);
    EXPECT_TRUE(logged("Bulk OCR: finished — 3 succeeded, 1 failed, 0 already cached"));
}

// A file Drive refuses is listed on the screen in the banners' words; the server's text is in
// the copied details only.
TEST_F(BulkOcrRun, ARefusedFileIsListedInWordsWithItsReport)
{
    const QString refused = addInboxFile("a-refused.jpg");
    addInboxFile("b-fine.jpg");
    // The fault is tied to this file's path, so the other file still goes through and the run
    // reaches two processed.
    cloud.server().addFault("GET", "/files/" + refused, fake::Fault{fake::Fault::Kind::Status, 503, "Backend Error here"}, -1);
    startWith(OcrRunSpeed::fast);
    begin([this] { return run->start(); });
    ASSERT_TRUE(waitUntil([&] { return !state().running && state().processed == 2; }));
    BulkOcrScreenController screen(harness->context());
    EXPECT_EQ(screen.failureLines(),
              QStringList{QString::fromUtf8("a-refused.jpg \u2014 The service is unavailable right now \u2014 try again later.")});
    EXPECT_TRUE(BulkOcrScreenController::failureDetails(state().outcomes).contains("Backend Error here"));
}

// The local text reader failing (its language data missing) is listed in words: no path, no
// program output; the copied details hold what the program said.
TEST_F(BulkOcrRun, AFailingTextReaderIsListedInWordsWithItsOutputInTheReport)
{
    // An empty folder stands where the language data should be. It and realOcr are set before
    // startWith(), which builds the overrides.
    QTemporaryDir noLanguages;
    realOcr = true;
    tessdataDir = noLanguages.path();
    addInboxFile("harbour.jpg");
    startWith(OcrRunSpeed::fast);
    begin([this] { return run->start(); });
    // The text reader really runs here, so the wait gets a longer limit.
    ASSERT_TRUE(waitUntil([&] { return !state().running && state().processed == 1; }, 60s));
    BulkOcrScreenController screen(harness->context());
    EXPECT_EQ(screen.failureLines(),
              QStringList{QString::fromUtf8("harbour.jpg \u2014 The text reader on this computer could not read the receipt.")});
    const QString details = BulkOcrScreenController::failureDetails(state().outcomes);
    EXPECT_TRUE(details.contains("eng.traineddata")) << details.toStdString();
    EXPECT_TRUE(details.contains(noLanguages.path())) << details.toStdString();
}

// Fifty files of one byte each fail as images, which keeps the run quick and the numbers plain: 25
// failed at the first checkpoint, 50 at the second. The last file gets a checkpoint too, since 50
// is a multiple of 25.
TEST_F(BulkOcrRun, CheckpointsAfterEveryTwentyFifthFile)
{
    for (int i = 0; i < 50; ++i)
        addInboxFile(QStringLiteral("r%1.jpg").arg(i, 2, 10, QLatin1Char('0')), QByteArray("x"));
    startWith(OcrRunSpeed::fast);
    begin([this] { return run->start(); });
    ASSERT_TRUE(waitUntil([&] { return !state().running && state().processed == 50; }, 60s));
    EXPECT_TRUE(logged("Bulk OCR: checkpoint — 25/50 processed (0 succeeded, 25 failed, 0 already cached)"));
    EXPECT_TRUE(logged("Bulk OCR: checkpoint — 50/50 processed (0 succeeded, 50 failed, 0 already cached)"));
    EXPECT_EQ(countLogged("Bulk OCR: checkpoint"), 2);
}

TEST_F(BulkOcrRun, FileFiledDuringTheRunGetsNoCacheEntry)
{
    const QString first = addInboxFile("a.jpg");
    const QString second = addInboxFile("b.jpg");
    const QString third = addInboxFile("c.jpg");
    startWith(OcrRunSpeed::slow);
    // The first file is filed while its page is being read.
    ocrGate = std::make_shared<QPromise<void>>();
    ocrGate->start();
    begin([this] { return run->start(); });
    // The read has begun and is held at the gate, so the move that follows falls in the middle of
    // it.
    ASSERT_TRUE(waitUntil([&] { return ocrReads == 1; }));
    moveToProcessed(first);
    // Empties the member as it finishes the gate, so reads of later files find no gate to wait at.
    std::exchange(ocrGate, nullptr)->finish();
    ASSERT_TRUE(waitUntil([&] { return state().processed == 1; }));
    // The third is filed during the pause after the first.
    moveToProcessed(third);
    clock.advance(4000ms);
    ASSERT_TRUE(waitUntil([&] { return state().processed == 2; }));
    // Passes the pause after the second file; the third is then found to have left the inbox.
    clock.advance(4000ms);
    ASSERT_TRUE(finished());

    EXPECT_FALSE(localEntryFor(first));
    EXPECT_FALSE(driveEntryFor(first));
    EXPECT_FALSE(bytesCachedFor(first));
    EXPECT_TRUE(logged("Bulk OCR: file=" + first + " left the inbox while it was read, cache dropped"));
    EXPECT_TRUE(localEntryFor(second));
    EXPECT_FALSE(localEntryFor(third));
    EXPECT_FALSE(driveEntryFor(third));
    // The third file is dropped before its download, whereas the first was read in full and had
    // its cache entries withheld or removed afterwards.
    EXPECT_EQ(downloadsOf(third), 0);
    EXPECT_TRUE(logged("Bulk OCR: file=" + third + " left the inbox since the listing, skipping"));
    // A skipped file still counts as processed, so the count reaches the length of the listing.
    EXPECT_EQ(state().processed, 3);
}

TEST_F(BulkOcrRun, EmptyInboxOrARunUnderWayStartsNothing)
{
    startWith(OcrRunSpeed::fast);
    EXPECT_TRUE(state().files.isEmpty());
    test::waitFor(run->start());
    EXPECT_FALSE(logged("Bulk OCR: starting"));

    addInboxFile("a.jpg");
    addInboxFile("b.jpg");
    // With no run under way this lists the inbox again and picks up the two new files.
    test::waitFor(run->ensureLoaded());
    ASSERT_EQ(state().files.size(), 2);
    EXPECT_EQ(state().files[0].name, "a.jpg");
    ocrGate = std::make_shared<QPromise<void>>();
    ocrGate->start();
    begin([this] { return run->start(); });
    ASSERT_TRUE(waitUntil([&] { return ocrReads == 1; }));
    // The first run is still held at the gate, so this call can only return by starting nothing.
    test::waitFor(run->start());
    test::waitFor(run->ensureLoaded()); // no listing while running
    EXPECT_EQ(countLogged("Bulk OCR: starting"), 1);
    EXPECT_TRUE(state().running);
    std::exchange(ocrGate, nullptr)->finish();
    ASSERT_TRUE(finished());
    EXPECT_EQ(state().processed, 2);
}

} // namespace
} // namespace pq::test
