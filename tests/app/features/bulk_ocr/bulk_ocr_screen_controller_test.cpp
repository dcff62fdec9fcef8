// The pre-scan screen's texts and controls from given run states, and the speed slider.
#include "features/bulk_ocr/bulk_ocr_screen_controller.h"
#include "services/workspace/workspace_providers.h"
#include "manual_clock.h"
#include "screen_harness.h"
#include "wait_for.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq::test {
namespace {

// Builds a listed receipt from its number: 3 gives the id "id3" and the name "r3.jpg".
DriveFileSummary file(int n)
{
    return DriveFileSummary{QStringLiteral("id%1").arg(n), QStringLiteral("r%1.jpg").arg(n), QStringLiteral("image/jpeg"),
                            std::nullopt};
}

// An outcome counts as failed when it carries an error, so the failed case throws and catches a
// real one and the other leaves it empty.
BulkOcrFileOutcome outcome(int n, bool failed)
{
    std::optional<ErrorInfo> error;
    if (failed) {
        try {
            throw StateError(UserWords(u"Could not read that image."));
        } catch (...) {
            // Has to be called inside the catch block, where the exception is still the current
            // one.
            error = ErrorInfo::current();
        }
    }
    return BulkOcrFileOutcome{file(n), error};
}

// One run state with the texts and controls expected for it. Whether a retry is possible is not
// listed, since the test works it out from the state's own failures.
struct TextCase
{
    const char *name;
    BulkOcrRunState state;
    QString status;
    QString result;
    bool canStart;
    QString retryLabel;
    // Left empty when nothing failed; the heading is then not compared.
    QString failureHeading;
};

// The state is put in place of the run controller's, so no run takes place and the texts depend on
// the given numbers alone.
TEST(BulkOcrScreenController, TextsFollowTheRunState)
{
    // Numbers the files from 0, so listed(5) gives r0.jpg to r4.jpg.
    auto listed = [](int n) {
        QList<DriveFileSummary> files;
        for (int i = 0; i < n; ++i)
            files << file(i);
        return files;
    };
    BulkOcrRunState none;
    BulkOcrRunState one;
    one.files = listed(1);
    BulkOcrRunState retrying; // a re-scan of failed files counts against every listed file
    retrying.files = listed(5);
    retrying.running = true;
    retrying.processed = 2;
    retrying.currentFileName = QStringLiteral("r3.jpg");
    BulkOcrRunState mixed;
    mixed.files = listed(6);
    mixed.processed = 6;
    mixed.alreadyCached = 2;
    // Three successes and one failure, with the two cached files having no outcome: 3 + 1 + 2
    // makes the six processed.
    mixed.outcomes = {outcome(0, false), outcome(1, false), outcome(2, true), outcome(3, false)};
    BulkOcrRunState single;
    single.files = listed(1);
    single.processed = 1;
    single.outcomes = {outcome(0, false)};

    // canStart is false only for the empty inbox. It stays true in the running row, so it tells
    // whether there are files and not whether a run is under way.
    const TextCase cases[] = {
        {"empty inbox", none, "0 receipts waiting.", "", false, "Re-Scan Failed Receipts", ""},
        {"one file", one, "1 receipt waiting.", "", true, "Re-Scan Failed Receipts", ""},
        {"running", retrying, "Processing 2 of 5…", "", true, "Re-Scan Failed Receipts", ""},
        {"mixed results", mixed, "6 receipts waiting.",
         "3 receipts pre-scanned successfully, 1 failed, 2 were already scanned.", true, "Re-Scan Failed Receipts (1)",
         "1 receipt couldn't be pre-scanned:"},
        {"one success", single, "1 receipt waiting.", "1 receipt pre-scanned successfully, 0 failed.", true,
         "Re-Scan Failed Receipts", ""},
    };
    ManualClock clock;
    for (const TextCase &c : cases) {
        // The overridden state is fixed when the harness is built, so each case needs its own.
        ScreenHarness harness({bulkOcrRunControllerProvider.overrideWithValue(c.state)}, clock);
        BulkOcrScreenController screen(harness.context());
        EXPECT_EQ(screen.statusText(), c.status) << c.name;
        EXPECT_EQ(screen.resultText(), c.result) << c.name;
        EXPECT_EQ(screen.canStart(), c.canStart) << c.name;
        EXPECT_EQ(screen.retryFailedLabel(), c.retryLabel) << c.name;
        EXPECT_EQ(screen.canRetryFailed(), c.state.totalFailed() > 0) << c.name;
        if (!c.failureHeading.isEmpty()) {
            EXPECT_EQ(screen.failureHeading(), c.failureHeading) << c.name;
        }
    }
    ScreenHarness harness({bulkOcrRunControllerProvider.overrideWithValue(retrying)}, clock);
    BulkOcrScreenController screen(harness.context());
    // Two processed out of five listed files gives 0.4.
    EXPECT_DOUBLE_EQ(screen.progress(), 0.4);
    EXPECT_EQ(screen.readingText(), QStringLiteral("Reading: r3.jpg"));
    EXPECT_TRUE(screen.running());
}

TEST(BulkOcrScreenController, FailureDetailsAreJoinedByADashedLine)
{
    // The middle outcome succeeded and must leave no report, so three outcomes give two.
    const QString details = BulkOcrScreenController::failureDetails({outcome(1, true), outcome(2, false), outcome(3, true)});
    // The separator is a line of 40 dashes with a blank line on either side. Splitting on exactly
    // that checks its form as well as the number of reports.
    const QStringList reports = details.split(QStringLiteral("\n\n") + QString(40, QLatin1Char('-')) + QStringLiteral("\n\n"));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("Context: r1.jpg\nError type: StateError\nError: Could not read that image.\n")));
    EXPECT_TRUE(reports[1].startsWith(QStringLiteral("Context: r3.jpg\n")));
}

// Starts from an empty folder, where the speed is Slow. Position 1.2 is rounded to index 1, which
// is Medium, and that choice has to reach the label, the file and the provider.
TEST(BulkOcrScreenController, SliderSetsAndStoresTheNearestSpeed)
{
    QTemporaryDir dir;
    const QString path = dir.path();
    FileOcrRunSpeedStore store([path] { return std::optional<QString>(path); });
    // The override captures this bare pointer, so the store is declared before the harness and
    // outlives it.
    OcrRunSpeedStore *s = &store;
    ManualClock clock;
    // No workspace: the listing the screen starts when it opens finds nothing.
    ScreenHarness harness({ocrRunSpeedProvider.overrideWith([s] { return std::make_shared<OcrRunSpeedNotifier>(*s); }),
                           workspaceProvider.overrideWithValue(AsyncValue<std::optional<AppWorkspace>>::data(std::nullopt))},
                          clock);
    BulkOcrScreenController screen(harness.context());
    EXPECT_EQ(screen.speedLabel(), QStringLiteral("Slow"));
    screen.setSpeedPosition(1.2);
    EXPECT_EQ(screen.speedIndex(), 1);
    EXPECT_EQ(screen.speedLabel(), QStringLiteral("Medium"));
    QFile written(dir.filePath(QStringLiteral("ocr_run_speed.txt")));
    // Saving may finish after setSpeedPosition() has returned, so the test waits for the file
    // before opening it.
    ASSERT_TRUE(waitUntil([&] { return written.exists(); }));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file holds the bare word, with no line end after it.
    EXPECT_EQ(written.readAll(), QByteArray("medium"));
    EXPECT_EQ(harness.container.read(ocrRunSpeedProvider), OcrRunSpeed::medium);
}

} // namespace
} // namespace pq::test
