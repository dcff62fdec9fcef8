// The pre-scan screen in the real shell over the real provider graph and the fake cloud, opened
// from the home screen's tile: the waiting count, a run that goes on when the screen is left
// (the home tile shows it), the results, the failure card and its copy-all action.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "app/features/processing/processing_fixture.h"
#include "features/bulk_ocr/bulk_ocr_run_controller.h"
#include "features/bulk_ocr/bulk_ocr_screen_controller.h"

#include <QTemporaryDir>

namespace pq::test {
namespace {

class BulkOcrScreenTest : public CloudShellFixture
{
protected:
    void SetUp() override
    {
        CloudShellFixture::SetUp();
        const QString dir = speedDir.path();
        speedStore = std::make_unique<FileOcrRunSpeedStore>([dir] { return std::optional<QString>(dir); });
    }
    void goHomeFast()
    {
        RegionConfig region;
        region.businessName = QStringLiteral("Ada's Joinery");
        seedProject(region);
        OcrRunSpeedStore *store = speedStore.get();
        int *reads = &ocrReads;
        std::shared_ptr<QPromise<void>> *gate = &ocrGate;
        goHome({ocrRunSpeedProvider.overrideWith([store] { return std::make_shared<OcrRunSpeedNotifier>(*store); }),
                ocrEngineBuilderProvider.overrideWithValue(OcrEngineBuilder([reads, gate]() -> std::shared_ptr<OcrService> {
                    return std::make_shared<ReceiptTextEngine>(reads, gate);
                }))});
        resize(900, 900);
        pq::test::waitFor(container->notifier(ocrRunSpeedProvider)->setSpeed(OcrRunSpeed::fast));
    }
    QStringList failureLines()
    {
        QStringList lines;
        for (QQuickItem *item : findAll(QStringLiteral("failureLine")))
            lines << textOf(item);
        return lines;
    }
    // The screen as it is, then at the narrowest window the app allows, keeps every text whole,
    // inside the window and readable.
    void expectWholeAtBothWidths(const QString &name) { expectTextsFitAtBothWidths(*this, name); }

    QTemporaryDir speedDir;
    std::unique_ptr<FileOcrRunSpeedStore> speedStore;
    int ocrReads = 0;
    std::shared_ptr<QPromise<void>> ocrGate;
};

TEST_F(BulkOcrScreenTest, RunFromTheTileKeepsGoingWhenLeftAndShowsResultsAndFailures)
{
    goHomeFast();
    drive->addFile(QStringLiteral("a-good.jpg"), inbox, QStringLiteral("image/jpeg"), ProcessingFixture::receiptJpeg());
    click(QStringLiteral("preScanTile"));
    ASSERT_TRUE(shown(QStringLiteral("bulkOcrScreen")));
    ASSERT_TRUE(showsText(QStringLiteral("statusText"), QStringLiteral("1 receipt waiting.")));
    EXPECT_EQ(text(QStringLiteral("retryFailedButton")), QStringLiteral("Re-Scan Failed Receipts"));
    EXPECT_FALSE(find(QStringLiteral("retryFailedButton"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("startButton"))->isEnabled());
    expectWholeAtBothWidths(QStringLiteral("bulk-ocr-waiting"));
    router().pop();
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));

    // Two more files that cannot be read; the screen lists again when it opens.
    drive->addFile(QStringLiteral("b-broken.jpg"), inbox, QStringLiteral("image/jpeg"), "x");
    drive->addFile(QStringLiteral("c-broken.jpg"), inbox, QStringLiteral("image/jpeg"), "x");
    click(QStringLiteral("preScanTile"));
    ASSERT_TRUE(showsText(QStringLiteral("statusText"), QStringLiteral("3 receipts waiting.")));

    // The first page is held while the screen is left: the run goes on and the tile shows it.
    ocrGate = std::make_shared<QPromise<void>>();
    ocrGate->start();
    click(QStringLiteral("startButton"));
    ASSERT_TRUE(waitUntil([&] { return ocrReads == 1; }));
    ASSERT_TRUE(showsText(QStringLiteral("statusText"), QStringLiteral("Processing 0 of 3…")));
    EXPECT_EQ(text(QStringLiteral("readingText")), QStringLiteral("Reading: a-good.jpg"));
    EXPECT_TRUE(find(QStringLiteral("stopButton"))->isVisible());
    expectWholeAtBothWidths(QStringLiteral("bulk-ocr-running"));
    router().pop();
    ASSERT_TRUE(showsText(QStringLiteral("preScanTileTitle"),
                          QStringLiteral("Pre-Scan Text On Receipts For Faster Loading 0/3…")));

    // Opened again while the run goes on, the screen shows it (no new listing) to its end.
    click(QStringLiteral("preScanTile"));
    ASSERT_TRUE(showsText(QStringLiteral("statusText"), QStringLiteral("Processing 0 of 3…")));
    std::exchange(ocrGate, nullptr)->finish();
    ASSERT_TRUE(showsText(QStringLiteral("resultText"), QStringLiteral("1 receipt pre-scanned successfully, 2 failed.")));
    ASSERT_TRUE(shown(QStringLiteral("failureCard")));
    EXPECT_EQ(text(QStringLiteral("failureHeading")), QStringLiteral("2 receipts couldn't be pre-scanned:"));
    EXPECT_EQ(failureLines(), (QStringList{QStringLiteral("b-broken.jpg — Could not read that image."),
                                           QStringLiteral("c-broken.jpg — Could not read that image.")}));
    EXPECT_EQ(text(QStringLiteral("retryFailedButton")), QStringLiteral("Re-Scan Failed Receipts (2)"));
    expectWholeAtBothWidths(QStringLiteral("bulk-ocr-failures"));

    click(QStringLiteral("copyFailuresButton"));
    ASSERT_TRUE(waitUntil([&] { return !clipboard.text().isEmpty(); }));
    const QString copied = clipboard.text();
    const QString separator = QStringLiteral("\n\n") + QString(40, QLatin1Char('-')) + QStringLiteral("\n\n");
    ASSERT_EQ(copied.count(separator), 1);
    const QStringList reports = copied.split(separator);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("Context: b-broken.jpg\n")));
    EXPECT_TRUE(reports[1].startsWith(QStringLiteral("Context: c-broken.jpg\n")));
    EXPECT_TRUE(reports[1].contains(QStringLiteral("Error: Could not read that image.")));
    EXPECT_EQ(messages().snackText(), BulkOcrScreenController::copiedMessage);
    router().pop();
    ASSERT_TRUE(showsText(QStringLiteral("preScanTileTitle"), QStringLiteral("Pre-Scan Text On Receipts For Faster Loading")));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
