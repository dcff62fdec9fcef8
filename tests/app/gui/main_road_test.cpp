// The main road in the real app over the fake cloud: a signed-in user with a project and one
// photographed receipt in the inbox presses "Input Receipts", the real tesseract reads the
// receipt, the user completes the form by typing and clicking, saves, and is back home with
// the receipt counted as processed, its row in the year tab and its file in the year folder.
#include "cloud_shell_fixture.h"

#include "app/services/ocr/receipt_images.h"
#include "features/processing/receipt_processing_controller.h"
#include "services/cashbook/cashbook_providers.h"

namespace pq::test {
namespace {

class MainRoadGui : public CloudShellFixture
{
protected:
    QString chipValue(const QString &label)
    {
        QQuickItem *chip = find(QStringLiteral("chip_") + label);
        QQuickItem *value = chip ? find(QStringLiteral("chipValue"), chip) : nullptr;
        return value && value->isVisible() ? textOf(value) : QString();
    }
    bool chipShows(const QString &label, const QString &value)
    {
        return waitUntil([&] { return chipValue(label) == value; }, std::chrono::seconds(20));
    }
    // Clicks into the field and types with real key events.
    void typeInto(const QString &field, const QString &text)
    {
        clickInForm(field + QStringLiteral("Input"));
        ASSERT_TRUE(waitUntil([&] { return find(field + QStringLiteral("Input"))->hasActiveFocus(); })) << field.toStdString();
        typeText(text);
    }
};

TEST_F(MainRoadGui, RenderedReceiptIsReadCompletedSavedAndCountedAtHome)
{
    RegionConfig region;
    region.businessName = QStringLiteral("Ada's Joinery");
    region.financialYearStartMonth = 7;
    seedProject(region, {QStringLiteral("Supplies"), QStringLiteral("Fuel")});
    const QByteArray png = encodeImage(renderReceiptPage(harbourHardwareLines(), "DejaVu Sans"), "PNG");
    const QString file = drive->addFile(QStringLiteral("Scan 12.png"), inbox, QStringLiteral("image/png"), png);

    // The cloud reader is not there (the fake backend has no such function): the app falls
    // back to the local program.
    goHome({backendFunctionsOverride()}, true);
    resize(1100, 820);
    ASSERT_TRUE(chipShows(QStringLiteral("Remaining Receipts"), QStringLiteral("1")));
    ASSERT_TRUE(chipShows(QStringLiteral("Processed Receipts"), QStringLiteral("0")));
    screenshot(QStringLiteral("main_road_1_home"));

    click(QStringLiteral("inputReceiptsButton"));
    ASSERT_TRUE(shown(QStringLiteral("receiptProcessingScreen")));
    auto *screen = current<ReceiptProcessingController>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->contentState() == QLatin1String("content"); }, std::chrono::seconds(120)))
        << screen->contentState().toStdString();
    // What tesseract read is in the form: the date and the total. The merchant is not in the
    // new project's merchant list yet, so it is left for the user.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("amountFieldInput")) == QLatin1String("45.50"); }))
        << text(QStringLiteral("amountFieldInput")).toStdString();
    EXPECT_EQ(text(QStringLiteral("dateFieldInput")), QStringLiteral("03/03/2025"));
    EXPECT_EQ(text(QStringLiteral("merchantFieldInput")), QString());
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const QString &line) {
        return line.startsWith(QLatin1String("OCR: primary engine failed"));
    }));
    screenshot(QStringLiteral("main_road_2_read"));

    // The user adds what the form lacks.
    typeInto(QStringLiteral("merchantField"), QStringLiteral("Harbour Hardware"));
    typeInto(QStringLiteral("itemsField"), QStringLiteral("Garden hose"));
    clickInForm(QStringLiteral("categoryChip:Supplies"));
    ASSERT_TRUE(waitUntil([&] { return screen->draft().category.value() == QLatin1String("Supplies"); }));
    screenshot(QStringLiteral("main_road_3_completed"));

    clickInForm(QStringLiteral("saveReceiptButton"));
    // Filed: the "Saved" confirmation, closed with Continue before its countdown ends.
    ASSERT_TRUE(shown(QStringLiteral("continueButton"), std::chrono::seconds(60)));
    screenshot(QStringLiteral("main_road_4_saved"));
    click(QStringLiteral("continueButton"));

    // The queue is done: the screen closes and home reads its counts again.
    ASSERT_TRUE(waitUntil([&] { return router().location() == QLatin1String("/"); }, std::chrono::seconds(60)))
        << router().location().toStdString();
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
    EXPECT_TRUE(chipShows(QStringLiteral("Processed Receipts"), QStringLiteral("1")));
    EXPECT_TRUE(chipShows(QStringLiteral("Remaining Receipts"), QStringLiteral("0")));
    EXPECT_EQ(messages().snackText(), QStringLiteral("All caught up!"));
    // The notice floats over the bottom of home without covering its last tile.
    {
        QQuickItem *bar = find(QStringLiteral("snackBar"));
        ASSERT_TRUE(bar && waitUntil([&] { return bar->opacity() == 1.0; }));
        ASSERT_TRUE(nextFrameDrawn());
        QQuickItem *signOut = find(QStringLiteral("signOutTile"));
        ASSERT_NE(signOut, nullptr);
        const QRectF tile = signOut->mapRectToScene(QRectF(0, 0, signOut->width(), signOut->height()));
        const QRectF notice = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        EXPECT_LE(tile.bottom(), notice.top()) << tile.bottom() << " " << notice.top();
        EXPECT_GE(tile.top(), 0.0);
    }
    screenshot(QStringLiteral("main_road_5_home_after"));

    // The row is in its year tab, and the file in the year folder under its processed name.
    std::shared_ptr<ReceiptsRepository> repository = container->read(receiptsRepositoryProvider);
    const QList<ReceiptEntry> rows = pq::test::waitFor(repository->listAllReceipts(
        QStringLiteral("FY2024-25"), project.referenceListsSpreadsheetId, region, project.spreadsheetId));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].merchant, QStringLiteral("Harbour Hardware"));
    EXPECT_EQ(rows[0].date.date(), QDate(2025, 3, 3));
    EXPECT_EQ(rows[0].amount, 45.5);
    EXPECT_EQ(rows[0].category, QStringLiteral("Supplies"));
    EXPECT_EQ(rows[0].items, QStringList{QStringLiteral("Garden hose")});
    EXPECT_EQ(rows[0].processedFileId, std::optional<QString>(file));
    const QString processed = project.subfolderId(WorkspaceFolders::processedReceipts).value_or(QString());
    EXPECT_TRUE(drive->file(file)->parents.contains(child(processed, QStringLiteral("FY2024-25"))));
    EXPECT_EQ(drive->file(file)->name, QStringLiteral("03-03-2025 - Harbour Hardware - 45.50.png"));
    EXPECT_TRUE(drive->childIds(inbox).isEmpty());
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
