// One receipt from the inbox to the cashbook with the real local OCR program: the screen loads
// the rendered receipt, tesseract reads it, the form saves the row, and the file is filed.
#include "processing_fixture.h"

#include "features/receipts/entry_form_controller.h"
#include "features/receipts/entry_form_view.h"
#include "services/cashbook/cashbook_providers.h"

namespace pq::test {
namespace {

using ProcessingEndToEnd = ProcessingFixture;
using namespace std::chrono_literals;

QCoro::Task<> saveInto(QCoro::Task<> save, std::shared_ptr<bool> done)
{
    co_await std::move(save);
    *done = true;
}

TEST_F(ProcessingEndToEnd, RenderedReceiptIsReadSavedAndFiled)
{
    realOcr = true;
    const QByteArray png = encodeImage(renderReceiptPage(harbourHardwareLines(), "DejaVu Sans"), "PNG");
    const QString file = addInboxFile("Scan 12.png", png, "image/png");
    ReceiptProcessingController &s = openQueue({file});
    ASSERT_TRUE(waitUntil([&] { return s.contentState() == "content"; }, std::chrono::seconds(120)));
    // Read by the program: the runner filled the draft from what it read.
    EXPECT_EQ(s.draft().merchant.text(), "Harbour Hardware");
    EXPECT_EQ(s.draft().date.text(), "03/03/2025");
    EXPECT_EQ(s.draft().amount.text(), "45.50");
    EXPECT_FALSE(s.overlayItemsByPage().value(0).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return test::waitFor(fileCache->read(file)).has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return test::waitFor(ocrCache->read(file, ocrCacheFolder)).has_value(); }));

    s.draft().category.set(QStringLiteral("Supplies"));
    s.draft().items.setText(QStringLiteral("Copper pipe"));
    ASSERT_NE(s.form(), nullptr);
    EntryFormDialogs *dialogs = qobject_cast<EntryFormView *>(s.formObject())->dialogs();
    auto saved = std::make_shared<bool>(false);
    QCoro::Task<> saving = saveInto(s.form()->save(), saved);
    // Filed: the "Saved" confirmation counts down before the queue moves on.
    ASSERT_TRUE(waitUntil([&] { return dialogs->confirmationOpen(); }, 60s));
    EXPECT_FALSE(*saved);
    clock.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return *saved; }));

    // The row is in its year tab with the receipt's cells.
    std::shared_ptr<ReceiptsRepository> repository = harness->container.read(receiptsRepositoryProvider);
    const QList<ReceiptEntry> rows = test::waitFor(repository->listAllReceipts(
        "FY2024-25", workspace.referenceListsSpreadsheetId, region, workspace.spreadsheetId));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].merchant, "Harbour Hardware");
    EXPECT_EQ(rows[0].date.date(), QDate(2025, 3, 3));
    EXPECT_EQ(rows[0].amount, 45.5);
    EXPECT_EQ(rows[0].category, "Supplies");
    EXPECT_EQ(rows[0].items, QStringList{"Copper pipe"});
    EXPECT_EQ(rows[0].processedFileId, std::optional<QString>(file));

    // The file is in the year folder under its processed name, and its cache entries are gone.
    EXPECT_TRUE(inFolder(file, child(processedFolder, "FY2024-25")));
    EXPECT_EQ(drive->file(file)->name, "03-03-2025 - Harbour Hardware - 45.50.png");
    EXPECT_TRUE(waitUntil([&] {
        return !test::waitFor(fileCache->read(file)) && !test::waitFor(ocrCache->read(file, ocrCacheFolder));
    }));
    // The queue is done: the screen closed with the inbox's count.
    EXPECT_TRUE(waitUntil([&] { return harness->messages.snackText() == "All caught up!"; }));
    EXPECT_EQ(s.contentState(), "finished");
}

} // namespace
} // namespace pq::test
