// The re-edit screen over the fake cloud: the pre-fill, the linked rows, the image and its
// text, the rescan's progress and a failed reading of the text, filing after a save (also into
// another year and after a partial failure), flagging, and deleting a receipt with its linked rows.
#include "app/features/cashbook/cashbook_fixture.h"
#include "base/run_detached.h"
#include "features/receipts/entry_form_dialogs.h"
#include "features/receipts/processed_file_naming.h"
#include "features/reprocess/reprocess_receipt_controller.h"
#include "features/reprocess/rescan_progress.h"
#include "features/receipts/entry_form_view.h"

#include <functional>

namespace pq::test {
namespace {

TEST(ReprocessPrefill, FillsTheDraftFromTheSavedRow)
{
    RegionConfig region;
    region.dateFormatPreference = DateFormatPreference::dayMonthYear;
    ReceiptEntry entry;
    entry.date = QDateTime(QDate(2024, 9, 3), QTime(0, 0));
    entry.merchant = "Harbour Hardware";
    entry.amount = 45.50;
    entry.deductions = {{"Trade discount", 4.50}};
    entry.items = {"Milk", "Bread"};
    entry.notes = "for the shed";
    // Each part between commas becomes one quantity row, split into number and unit.
    entry.quantity = "2 Kilograms, 3 Hours";
    entry.type = ReceiptType::expense;
    entry.category = "Supplies";
    entry.processedFileId = "file-1";
    entry.taxAmount = 4.5;

    ReceiptDraftController draft;
    prefillReprocessDraft(draft, entry, region);
    EXPECT_EQ(draft.merchant.text(), "Harbour Hardware");
    EXPECT_EQ(draft.date.text(), "03/09/2024");
    EXPECT_EQ(draft.amount.text(), "50.00"); // the total before the deduction
    // Each item is followed by a comma and a space, the last one too. With no items the field
    // stays empty, as the second half checks.
    EXPECT_EQ(draft.items.text(), "Milk, Bread, ");
    EXPECT_EQ(draft.notes.text(), "for the shed");
    EXPECT_TRUE(draft.trackQuantity.value());
    ASSERT_EQ(draft.quantityRows().size(), 2u);
    EXPECT_EQ(draft.quantityRows()[0]->quantity.text(), "2");
    EXPECT_EQ(draft.quantityRows()[0]->unit.text(), "Kilograms");
    EXPECT_EQ(draft.quantityRows()[1]->quantity.text(), "3");
    EXPECT_EQ(draft.quantityRows()[1]->unit.text(), "Hours");
    EXPECT_EQ(draft.category.value(), std::optional<QString>("Supplies"));
    EXPECT_EQ(draft.sourceFileId, std::optional<QString>("file-1"));
    EXPECT_EQ(draft.tax.text(), "4.50");
    // The saved tax counts as typed here, so it will not be recalculated. A saved tax that equals
    // the region's default for the figures is treated differently; the tax test further down
    // covers that.
    EXPECT_TRUE(draft.taxManuallyEdited);
    draft.dispose();

    // No items, no quantity, no category, no region yet.
    ReceiptEntry bare;
    bare.amount = 3;
    ReceiptDraftController empty;
    prefillReprocessDraft(empty, bare, std::nullopt);
    EXPECT_EQ(empty.items.text(), "");
    EXPECT_EQ(empty.date.text(), "");
    EXPECT_FALSE(empty.trackQuantity.value());
    // Without a saved quantity, the one empty row that a draft always keeps is still there.
    EXPECT_EQ(empty.quantityRows().size(), 1u);
    EXPECT_EQ(empty.category.value(), std::nullopt);
    empty.dispose();
}

TEST(ReprocessDeletion, TextsByLinkedRows)
{
    RegionConfig region;
    region.currencySymbol = "$";
    auto linked = [](QString category, double amount) {
        ReceiptEntry e;
        e.category = std::move(category);
        e.amount = amount;
        return e;
    };
    const QString closing = "The spreadsheet rows will be removed and the file moved to Rubbish. This can't be undone from here.";
    // The rows are the linked ones only, without the receipt itself. One linked row therefore
    // already means two spreadsheet rows, which is why its closing sentence and done message are
    // in the plural while "entry" stays singular.
    struct Case
    {
        QList<ReceiptEntry> rows;
        QString title;
        QString message;
        QString done;
    } cases[] = {
        {{}, "Delete this receipt?",
         "The spreadsheet row will be removed and the file moved to Rubbish. This can't be undone from here.",
         "The spreadsheet row was removed and the file moved to Rubbish."},
        {{linked("Fuel", 12.5)}, "Delete this receipt and its linked expenses?",
         "This will also delete 1 linked expense entry:\n\u2022 Fuel: $12.50\n\n" + closing,
         "The spreadsheet rows were removed and the file moved to Rubbish."},
        {{linked("Fuel", 12.5), linked("Tools", 3)}, "Delete this receipt and its linked expenses?",
         "This will also delete 2 linked expense entries:\n\u2022 Fuel: $12.50\n\u2022 Tools: $3.00\n\n" + closing,
         "The spreadsheet rows were removed and the file moved to Rubbish."},
    };
    for (const Case &c : cases) {
        const ReprocessDeletionTexts texts = reprocessDeletionTexts(c.rows, region);
        EXPECT_EQ(texts.title, c.title);
        EXPECT_EQ(texts.message, c.message);
        EXPECT_EQ(texts.doneMessage, c.done);
    }
}

// Opens the re-edit controller on a receipt filed in FY2024-25. The receipt and one expense row
// share the group "g1", while "r-other" belongs to neither and must survive whatever a test
// removes. Tests call openOn(), usually wait with waitSettled(), act on the controller, and then
// compare rows, file and dialogs in the fake cloud.
class ReprocessTest : public CashbookFixture
{
protected:
    void SetUp() override
    {
        // Comes first, because the lines below use the drive, the folders and the workspace that
        // the base fixture sets up.
        CashbookFixture::SetUp();
        yearFolder = drive->addFolder("FY2024-25", processedFolder);
        fileId = drive->addFile("03-09-2024 - Harbour Hardware - 45.50.JPG", yearFolder, "image/jpeg", receiptJpeg());
        makeHarness(workspace);
        main = row("r-main", {2024, 9, 3}, "Harbour Hardware", 45.50, "Supplies");
        main.processedFileId = fileId;
        main.linkedReceiptGroupId = "g1";
        linkedRow = row("r-linked", {2024, 9, 3}, "Harbour Hardware", 12.5, "Fuel");
        linkedRow.linkedReceiptGroupId = "g1";
        appendRows({main, linkedRow, row("r-other", {2024, 9, 4}, "Servo", 7, "Fuel")});
    }
    void TearDown() override
    {
        // The controller was built on the harness's context, so it has to go before the base tears
        // the harness down.
        reprocess.reset();
        CashbookFixture::TearDown();
    }
    ReprocessReceiptController &openOn(ReceiptEntry entry, QString label = "FY2024-25")
    {
        // The previous controller is destroyed only after the new one is constructed, and
        // references from an earlier openOn() are dead from then on. A test that replaces the
        // harness resets the controller itself first.
        reprocess = std::make_unique<ReprocessReceiptController>(harness->context(), std::move(entry), std::move(label));
        return *reprocess;
    }
    // Settled means that the linked look-up is over, the form exists and loading has ended. For a
    // file with pages, the overlay of the text reading must be there as well; a file that gave no
    // pages has none to wait for.
    bool waitSettled()
    {
        return waitUntil([&] {
            return !reprocess->loadingLinked() && reprocess->form() && !reprocess->loading()
                   && (!reprocess->hasFile() || !reprocess->overlayItemsByPage().isEmpty() || reprocess->pageCount() == 0);
        });
    }
    // Keeps the order of the sheet, so the expected lists put appended rows last.
    QStringList rowIds(const QString &label)
    {
        QStringList out;
        for (const ReceiptEntry &e : rowsOf(label))
            out << e.rowId;
        return out;
    }
    // The corrected row as the form appends it: a new row id, same file.
    ReceiptEntry saveAs(QDate date)
    {
        ReceiptEntry saved = main;
        saved.rowId = "r-new";
        saved.date = QDateTime(date, QTime(0, 0));
        // The new row leaves group "g1", so it is not among the linked rows that are removed along
        // with the old one.
        saved.linkedReceiptGroupId.reset();
        appendRows({saved});
        return saved;
    }

    QString yearFolder;
    QString fileId;
    ReceiptEntry main;
    ReceiptEntry linkedRow;
    std::unique_ptr<ReprocessReceiptController> reprocess;
};

TEST_F(ReprocessTest, OpensWithLinkedRowsTheImageAndKeepsTheSavedValues)
{
    ReprocessReceiptController &screen = openOn(main);
    // Nothing has processed events since the constructor, so the look-up is still pending and this
    // state can be seen.
    EXPECT_TRUE(screen.loadingLinked());
    EXPECT_EQ(screen.form(), nullptr); // the form waits for the linked rows
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(screen.linkedExpenses().size(), 1);
    EXPECT_EQ(screen.linkedExpenses()[0].rowId, "r-linked");
    EXPECT_EQ(screen.pageCount(), 1);
    EXPECT_TRUE(screen.canRescan());
    // The text was read, but the saved merchant and amount stay.
    EXPECT_EQ(screen.draft().merchant.text(), "Harbour Hardware");
    EXPECT_EQ(screen.draft().amount.text(), "45.50");
    // Showing the image and reading its text share a single download.
    EXPECT_EQ(downloadsOf(fileId), 1);
}

// Without linked rows the form is made at once, before the file is read: the candidates of
// that reading, and of each rescan, reach the form's chips. The re-edit hands no text to the
// form (no assistant, no text matching).
TEST_F(ReprocessTest, TheReadCandidatesReachTheFormMadeBeforeThem)
{
    ReceiptEntry single = main;
    single.linkedReceiptGroupId.reset();
    ReprocessReceiptController &screen = openOn(single);
    // The same pointer is used to the end of the test: the candidates must reach this form, not a
    // new one made after the reading.
    EntryFormController *form = screen.form();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->inputs().priceCandidates.isEmpty());
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(screen.form(), form);
    EXPECT_EQ(form->inputs().priceCandidates, QList<double>{45.5});
    EXPECT_FALSE(form->inputs().dateCandidates.isEmpty());
    EXPECT_FALSE(form->inputs().ocrText.has_value());
    auto *view = qobject_cast<EntryFormView *>(screen.formObject());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->amountChips().size(), 1);
    EXPECT_EQ(view->amountChips()[0].toMap().value("value").toString(), "45.50");
    EXPECT_FALSE(view->assistantVisible());

    // Changed before the rescan starts, so that the second reading finds 12.00 instead of 45.50
    // and the new candidates can be told from the old.
    ocrScript = ReceiptTextEngine::otherText();
    screen.rescan();
    ASSERT_TRUE(waitUntil([&] { return form->inputs().priceCandidates == QList<double>{12.0}; }));
    // The candidates may arrive before the rescan is over. Waiting for its end means that a wrong
    // overwrite of the draft would have happened by the time the fields are checked.
    ASSERT_TRUE(waitUntil([&] { return !screen.rescanning(); }));
    ASSERT_EQ(view->amountChips().size(), 1);
    EXPECT_EQ(view->amountChips()[0].toMap().value("value").toString(), "12.00");
    // The saved values stay: a rescan fills only empty fields.
    EXPECT_EQ(screen.draft().merchant.text(), "Harbour Hardware");
    EXPECT_EQ(screen.draft().amount.text(), "45.50");
}

// A stored tax the default gives for the stored figures follows a corrected amount (or split, or
// an income's linked expense line) into the row, as a new receipt's does; a typed one (0.00 on a
// tax-free purchase) stays.
TEST_F(ReprocessTest, AStoredDefaultTaxFollowsACorrectionAndATypedOneStays)
{
    // Set before the harness is built again, so that the new one starts with this rate. With 10
    // percent included in the price the tax is one eleventh: 45.50 gives 4.14 and 54.50 gives
    // 4.95.
    region.defaultTaxRatePercent = 10;
    region.taxInclusive = true;
    makeHarness(workspace);
    const auto amount = [](ReprocessReceiptController &screen, EntryFormController &, const char *text) {
        screen.draft().amount.setText(QString::fromUtf8(text));
    };
    const auto split = [](ReprocessReceiptController &, EntryFormController &form, const char *text) {
        form.categorySplits().front()->prices.front()->custom.setText(QString::fromUtf8(text));
        form.splitChanged();
    };
    const auto expenseLine = [](ReprocessReceiptController &, EntryFormController &form, const char *text) {
        form.expenseLines().front()->prices.front()->custom.setText(QString::fromUtf8(text));
        form.expenseLineChanged();
    };
    // Each correction brings the row to 54.50, by its own route: the amount directly, 59.00 less
    // the 4.50 deduction, or a split of 39.00 beside the untouched 15.50. The expected tax is
    // therefore 4.95 where it follows and 0.00 where it was typed.
    const struct
    {
        const char *name;
        double storedTax;
        QList<DeductionLine> deductions;
        QList<CategorySplit> splits; // of 45.50 in all
        std::function<void(ReprocessReceiptController &, EntryFormController &, const char *)> correct;
        const char *to;
        bool typed;
        QString tax;
        // Then the stored tax, splits and correction are of an income's linked expense.
        bool linkedExpense = false;
    } cases[] = {
        {"the default, amount corrected", 4.14, {}, {}, amount, "54.50", false, "4.95"},
        {"typed, amount corrected", 0, {}, {}, amount, "54.50", true, "0.00"},
        {"the default after a deduction, amount corrected", 4.14, {{"", 4.50}}, {}, amount, "59.00", false, "4.95"},
        {"the default of the splits, a split corrected", 4.14, {}, {{"Supplies", 30}, {"Fuel", 15.50}}, split, "39.00",
         false, "4.95"},
        {"typed on splits, a split corrected", 0, {}, {{"Supplies", 30}, {"Fuel", 15.50}}, split, "39.00", true, "0.00"},
        {"the default of a linked expense, its line corrected", 4.14, {}, {}, expenseLine, "54.50", false, "4.95", true},
        {"typed on a linked expense, its line corrected", 0, {}, {}, expenseLine, "54.50", true, "0.00", true},
    };
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case its own merchant, row id, date and file, because the rows of earlier
        // cases stay in the sheet and could be taken for duplicates.
        ++made;
        const QString merchant = "Tap Town " + QString::number(made);
        ReceiptEntry stored = row("r-tax-" + QString::number(made), {2024, 9, 10 + made}, merchant, 45.50,
                                  c.splits.isEmpty() ? "Supplies" : "");
        stored.items = {"Tap washer"};
        stored.taxAmount = c.storedTax;
        stored.deductions = c.deductions;
        stored.categorySplits = c.splits;
        // A file of its own: a row already filed from the same file would be a duplicate.
        stored.processedFileId = drive->addFile(merchant + ".JPG", yearFolder, "image/jpeg", receiptJpeg());
        ReceiptEntry checked = stored; // the row whose tax is corrected
        // The copy was made above with the expense type and the tax under test. Here the opened
        // row becomes the income with no tax of its own, and the copy becomes the expense linked
        // to it through the shared group id.
        if (c.linkedExpense) {
            stored.type = ReceiptType::income;
            stored.category = "Sales";
            stored.quantity = "3 taps";
            stored.taxAmount = 0;
            stored.linkedReceiptGroupId = "g-tax-" + QString::number(made);
            checked.rowId += "-expense";
            checked.linkedReceiptGroupId = stored.linkedReceiptGroupId;
            appendRows({stored, checked});
        } else {
            appendRows({stored});
        }

        ReprocessReceiptController &screen = openOn(stored);
        ASSERT_TRUE(waitSettled());
        EntryFormController &form = *screen.form();
        const auto tax = [&] { return c.linkedExpense ? form.expenseTax().text() : screen.draft().tax.text(); };
        // This flag decides the rest. A stored tax equal to the default opens as not edited and is
        // recalculated after a correction; 0.00 is not the default for 45.50, so it opens as typed
        // and stays.
        EXPECT_EQ(c.linkedExpense ? form.expenseTaxManuallyEdited() : screen.draft().taxManuallyEdited, c.typed);
        EXPECT_EQ(tax(), formatMoney(c.storedTax)) << "opened as stored";
        c.correct(screen, form, c.to);
        EXPECT_EQ(tax(), c.tax);

        EntryFormDialogs *dialogs = qobject_cast<EntryFormView *>(screen.formObject())->dialogs();
        // Run detached because save() is still going while the confirmation is open. Awaiting it
        // here would block before the clock can be advanced.
        runDetached(form.save());
        ASSERT_TRUE(waitUntil([&] { return dialogs->confirmationOpen(); }));
        const QList<ReceiptEntry> rows = rowsOf("FY2024-25");
        // The income and its linked expense share a merchant, so the type is needed to pick the
        // row under test.
        const auto saved = std::find_if(rows.begin(), rows.end(), [&](const ReceiptEntry &e) {
            return e.merchant == merchant && e.type == checked.type;
        });
        ASSERT_NE(saved, rows.end());
        EXPECT_NE(saved->rowId, checked.rowId) << "the corrected row replaced the stored one";
        EXPECT_EQ(formatMoney(saved->amount), "54.50");
        EXPECT_EQ(formatMoney(saved->taxAmount), c.tax);
        // Ten seconds on the clock let the confirmation run out, so the save finishes before its
        // controller is destroyed.
        clock.advance(10s);
        ASSERT_TRUE(waitUntil([&] { return !form.saving(); }));
        reprocess.reset();
    }
}

// The rescan dialog goes by the page count: one page keeps the spinner's plain text from start
// to end; two pages name page 1 (also before the first page starts) over a half-filled bar,
// then page 2 over a full one.
TEST_F(ReprocessTest, RescanProgressFollowsThePageCount)
{
    const QString pdfId = drive->addFile("21-01-2025 - Greenleaf Grocer - 18.15.pdf", yearFolder, "application/pdf",
                                         writeReceiptPdf(greenleafPdfPages(), "DejaVu Sans"));
    struct Case
    {
        QString file;
        int pages;
        QStringList shown;
    } cases[] = {
        {fileId, 1, {"Reading text\u2026 no bar"}},
        {pdfId, 2, {"Reading page 1 of 2\u2026 bar 0.5", "Reading page 2 of 2\u2026 bar 1"}},
    };
    QStringList seen;
    for (const Case &c : cases) {
        ReceiptEntry entry = main;
        entry.linkedReceiptGroupId.reset();
        entry.processedFileId = c.file;
        ReprocessReceiptController &screen = openOn(entry);
        ASSERT_TRUE(waitSettled());
        ASSERT_EQ(screen.pageCount(), c.pages);
        seen.clear();
        // Every state the dialog shows while it is open, each change once.
        QObject::connect(&screen, &ReprocessReceiptController::rescanChanged, &screen, [&] {
            if (!screen.rescanDialogShowing())
                return;
            const QString now = screen.rescanText()
                                + (screen.rescanShowsBar() ? " bar " + QString::number(screen.rescanProgress())
                                                           : QString(" no bar"));
            // The signal can fire without a change in what is shown, so a state equal to the last
            // one is not recorded again.
            if (seen.isEmpty() || seen.last() != now)
                seen << now;
        });
        // The message text is the same in both cases, so the end of this rescan is recognized by
        // the serial number having moved on.
        const int snacks = harness->messages.snackSerial();
        screen.rescan();
        ASSERT_TRUE(waitUntil([&] { return harness->messages.snackSerial() > snacks; }));
        EXPECT_EQ(harness->messages.snackText(), "Rescan complete.");
        EXPECT_FALSE(screen.rescanDialogShowing());
        EXPECT_EQ(seen, c.shown) << c.pages << " pages";
    }
}

// The page was decoded but reading its text failed: the pane shows the banner alone, not the
// page under it, and Retry loads the whole receipt again.
TEST_F(ReprocessTest, TextFailureAfterTheDecodeShowsTheBannerNotThePage)
{
    ReceiptEntry single = main;
    single.linkedReceiptGroupId.reset();
    ocrFailure = "The text recognition program stopped.";
    ReprocessReceiptController &screen = openOn(single);
    auto retry = waitForDialog();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->kind, MessagePresenter::DialogKind::ErrorRetry);
    EXPECT_EQ(retry->data["contextLabel"].toString(), "Load receipt");
    EXPECT_FALSE(screen.loading());
    // The page did decode, so the count is 1; the error state of the pane has to win over it.
    EXPECT_EQ(screen.pageCount(), 1);
    EXPECT_TRUE(screen.loadError().message().contains("The text recognition program stopped."));
    EXPECT_EQ(screen.imagePaneState(), "error");
    EXPECT_TRUE(logged("Reprocess: image load failed for file=" + fileId));

    // Cleared before the answer, because answering Retry starts the new load.
    ocrFailure.clear();
    answer(*retry, true);
    ASSERT_TRUE(waitUntil([&] { return !screen.overlayItemsByPage().isEmpty(); }));
    EXPECT_EQ(screen.imagePaneState(), "content");
    EXPECT_FALSE(screen.loadError().present());
    // Retry fetches the file a second time instead of reusing the page already decoded.
    EXPECT_EQ(downloadsOf(fileId), 2);
}

TEST_F(ReprocessTest, FailedLinkedLookUpStillOpensTheForm)
{
    cloud.server().addFault("GET", "values", fake::Fault{.status = 403}, -1);
    ReprocessReceiptController &screen = openOn(main);
    ASSERT_TRUE(waitUntil([&] { return !screen.loadingLinked(); }));
    // A failed look-up is treated as having no linked rows: the form still opens, and the failure
    // goes to the log.
    EXPECT_NE(screen.form(), nullptr);
    EXPECT_TRUE(screen.linkedExpenses().isEmpty());
    EXPECT_TRUE(logged("Reprocess: linked-expenses lookup failed"));
    cloud.server().clearFaults();
}

// A file that cannot be fetched shows its error with "Load receipt", and Retry loads it again;
// a file that is not an image says so instead of showing a page.
TEST_F(ReprocessTest, ImageLoadFailureRetriesAndUnreadableFileSaysSo)
{
    ReceiptEntry single = main;
    single.linkedReceiptGroupId.reset();
    cloud.server().addFault("GET", "/drive/v3/files/" + fileId, fake::Fault{.status = 403, .message = "No access"});
    ReprocessReceiptController &screen = openOn(single);
    auto retry = waitForDialog();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->data["title"].toString(), "Load receipt failed");
    EXPECT_TRUE(screen.loadError().present());
    EXPECT_FALSE(screen.loading());
    // Here the fetch itself failed, so there is no page, unlike a failure in reading the text,
    // which leaves the count at 1.
    EXPECT_EQ(screen.pageCount(), 0);
    EXPECT_TRUE(logged("Reprocess: image load failed for file=" + fileId));
    // The fault is not cleared first, so it must apply to the first fetch only and let this one
    // through.
    answer(*retry, true);
    ASSERT_TRUE(waitUntil([&] { return screen.pageCount() == 1 && !screen.loading(); }));
    EXPECT_FALSE(screen.loadError().present());
    EXPECT_TRUE(screen.decodeError().isEmpty());

    ReceiptEntry broken = single;
    broken.processedFileId = drive->addFile("03-09-2024 - Broken - 1.00.JPG", yearFolder, "image/jpeg", "not an image");
    // Ends the use of the first controller; the reference named screen must not be touched after
    // this.
    reprocess.reset();
    ReprocessReceiptController &other = openOn(broken);
    ASSERT_TRUE(waitUntil([&] { return !other.loading(); }));
    EXPECT_EQ(other.pageCount(), 0);
    EXPECT_EQ(other.imageMessage(), "Couldn't read the receipt file.");
    EXPECT_FALSE(other.canRescan());
    // Unreadable content is no load error: the file arrived, so the pane gives a message instead
    // of offering Retry.
    EXPECT_FALSE(other.loadError().present());
}

TEST_F(ReprocessTest, ReDatingIntoAnotherYearFilesTheFileThereAndRemovesTheOldRows)
{
    ReprocessReceiptController &screen = openOn(main);
    ASSERT_TRUE(waitSettled());
    // The corrected row is already in the sheet when the move begins. The move then only has to
    // place the file and take out the old rows.
    const ReceiptEntry saved = saveAs({2025, 8, 1});
    EXPECT_EQ(rowIds("FY2025-26"), QStringList({"r-new"}));

    const FileMoveOutcome outcome = test::waitFor(screen.onSaveMove(saved));
    EXPECT_TRUE(outcome.moved);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.fileId, fileId);
    // The name before the move renamed it, as the expected new name below is derived from it.
    EXPECT_EQ(outcome.originalFileName, "03-09-2024 - Harbour Hardware - 45.50.JPG");
    const QString newYear = child(processedFolder, "FY2025-26");
    EXPECT_TRUE(inFolder(fileId, newYear));
    EXPECT_FALSE(inFolder(fileId, yearFolder));
    EXPECT_EQ(drive->file(fileId)->name, processedFileName(saved, outcome.originalFileName, false));
    // The old receipt and its linked expense are both gone; the unrelated row stays.
    EXPECT_EQ(rowIds("FY2024-25"), QStringList({"r-other"}));
}

TEST_F(ReprocessTest, RetryAfterAFailureBehindTheMainRowFinishesTheRemoval)
{
    ReprocessReceiptController &screen = openOn(main);
    ASSERT_TRUE(waitSettled());
    // The date stays the same, so the new row lands in the same tab as the old ones and the file
    // has no reason to be renamed or moved.
    const ReceiptEntry saved = saveAs({2024, 9, 3});
    const QString sameName = drive->file(fileId)->name;

    // The main row's delete lands; the linked row's is refused.
    int deletes = 0;
    // The fault is added while the second batch update is being received, so the first delete
    // succeeds and the second is refused. The counter rises only for batch updates, because the
    // conditions before it are checked first.
    auto connection = QObject::connect(&cloud.server(), &fake::LoopbackHttpServer::requestReceived, &cloud.server(),
                                       [&](const fake::FakeRequest &request) {
                                           if (request.method == "POST" && request.path.endsWith(":batchUpdate")
                                               && ++deletes == 2)
                                               cloud.server().addFault("POST", ":batchUpdate", fake::Fault{.status = 400});
                                       });
    const FileMoveOutcome failed = test::waitFor(screen.onSaveMove(saved));
    // The handler captures a local counter and would also count the deletes of the retry below.
    QObject::disconnect(connection);
    EXPECT_FALSE(failed.moved);
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(logged("Reprocess: file placement/old-row removal failed"));
    // Half done: the main row is gone, the linked row is left and the new row is there. The retry
    // has to start from this state.
    EXPECT_EQ(rowIds("FY2024-25"), QStringList({"r-linked", "r-other", "r-new"}));

    // The main row is gone already: the retry counts it as removed and goes on.
    const FileMoveOutcome retried = test::waitFor(screen.onRetryMove(saved, fileId));
    EXPECT_TRUE(retried.moved) << (retried.error ? retried.error->rawText.toStdString() : "");
    EXPECT_EQ(rowIds("FY2024-25"), QStringList({"r-other", "r-new"}));
    // Nothing the name depends on changed: same name, same folder.
    EXPECT_EQ(drive->file(fileId)->name, sameName);
    EXPECT_TRUE(inFolder(fileId, yearFolder));
}

// The re-edited receipt's file has a second, leftover row. A save retried after its duplicate
// check failed asks about that row, as a check that read it would have, instead of closing as
// if another window had saved the receipt.
TEST_F(ReprocessTest, ARetryAfterAFailedCheckAsksAboutALeftoverRowOfTheFile)
{
    const QString file = drive->addFile("20-09-2024 - Tap Town - 30.00.JPG", yearFolder, "image/jpeg", receiptJpeg());
    ReceiptEntry edited = row("r-edited", {2024, 9, 20}, "Tap Town", 30, "Supplies");
    edited.items = {"Tap washer"};
    edited.sourceFileId = file;
    edited.processedFileId = file;
    ReceiptEntry leftover = edited;
    // Identical to the edited row except for its id, so both rows point to the same file.
    leftover.rowId = "r-leftover";
    appendRows({edited, leftover});
    ReprocessReceiptController &screen = openOn(edited);
    ASSERT_TRUE(waitSettled());
    EntryFormController &form = *screen.form();
    EntryFormDialogs *dialogs = qobject_cast<EntryFormView *>(screen.formObject())->dialogs();
    // A new amount lets the saved row be told from the two stored at 30.00.
    screen.draft().amount.setText("32.00");

    // The duplicate check's read fails; Retry.
    cloud.server().addFault("GET", "FY2024-25", fake::Fault{});
    runDetached(form.save());
    const auto failed = waitForDialog();
    ASSERT_TRUE(failed);
    ASSERT_EQ(failed->kind, MessagePresenter::DialogKind::ErrorRetry);
    answer(*failed, true);

    // Stops at either kind of dialog. If the wrong one opens, the next assertion fails at once and
    // prints its title instead of running into a time-out.
    ASSERT_TRUE(waitUntil([&] { return screen.duplicateDialog() || !harness->messages.pendingDialogs().empty(); }));
    ASSERT_TRUE(screen.duplicateDialog()) << pendingDialog()->data.value("title").toString().toStdString();
    screen.duplicateDialog()->answer(DuplicateComparison::DeleteExistingAndSave);
    ASSERT_TRUE(waitUntil([&] { return dialogs->confirmationOpen(); }));
    QStringList rows;
    for (const ReceiptEntry &e : rowsOf("FY2024-25")) {
        if (e.sourceFileId == file)
            rows << e.rowId + ' ' + formatMoney(e.amount);
    }
    ASSERT_EQ(rows.size(), 1);
    // The rows written by the fixture have ids starting with "r-". The one left must have a new
    // id, so both the edited row and the leftover were replaced.
    EXPECT_FALSE(rows.front().startsWith("r-")) << rows.front().toStdString();
    EXPECT_TRUE(rows.front().endsWith(" 32.00")) << rows.front().toStdString();
    clock.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return !form.saving(); }));
}

TEST_F(ReprocessTest, FilingRefusesWhatItCannotAddress)
{
    // No workspace: nothing moves, nothing is removed.
    harness.reset();
    // Built without a workspace, so the controller has no folders or spreadsheet to address.
    makeHarness(std::nullopt);
    ReprocessReceiptController *screen = &openOn(main);
    FileMoveOutcome outcome = test::waitFor(screen->onSaveMove(main));
    EXPECT_FALSE(outcome.moved);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->rawText, "Workspace not resolved.");
    EXPECT_EQ(outcome.originalFileName, "");

    // A tab title that is not a financial-year label is never used as a range.
    reprocess.reset();
    harness.reset();
    makeHarness(workspace);
    ReceiptEntry noFile = main;
    noFile.processedFileId.reset();
    noFile.linkedReceiptGroupId.reset();
    // The quote and the "!A1:Z9" would change the meaning of a sheet range if the label were
    // pasted into one. The move has to refuse it before sending a request.
    screen = &openOn(noFile, "Invoices'!A1:Z9");
    // Drops the requests made while opening, so the check below covers the move alone.
    cloud.server().clearJournal();
    outcome = test::waitFor(screen->onSaveMove(noFile));
    EXPECT_FALSE(outcome.moved);
    EXPECT_TRUE(cloud.server().requestsTo(":batchUpdate").isEmpty());
    EXPECT_TRUE(rowIds("FY2024-25").contains("r-main"));
}

// A receipt saved without a file, or a project that lacks "Processed Receipts" or "Rubbish":
// the rows are still replaced or removed, and the file (if any) stays where it is.
TEST_F(ReprocessTest, WithoutAFileOrItsFolderTheRowsAreStillHandled)
{
    // Counts the PATCH requests for the file; zero means that it was neither renamed nor moved.
    const auto fileRequests = [&] { return cloud.server().requestsTo("/files/" + fileId, "PATCH").size(); };
    // Returns a copy of the workspace without the named subfolder and leaves the original intact,
    // so each part can leave out a different one.
    const auto without = [&](const QString &folder) {
        AppWorkspace lacking = workspace;
        QList<std::pair<QString, QString>> kept;
        for (const auto &entry : workspace.subfolderIds.entries())
            if (entry.first != folder)
                kept << entry;
        lacking.subfolderIds = WorkspaceFolderIds(kept);
        return lacking;
    };

    // Saved without a file: the old rows go, Drive is not asked anything.
    ReceiptEntry noFile = main;
    noFile.processedFileId.reset();
    ReprocessReceiptController *screen = &openOn(noFile);
    ASSERT_TRUE(waitSettled());
    ReceiptEntry saved = saveAs({2024, 9, 5});
    saved.processedFileId.reset();
    // Opening the screen and adding the row made requests of their own; from here on only those of
    // the filing count.
    cloud.server().clearJournal();
    FileMoveOutcome outcome = test::waitFor(screen->onSaveMove(saved));
    EXPECT_TRUE(outcome.moved) << (outcome.error ? outcome.error->rawText.toStdString() : "");
    EXPECT_EQ(outcome.originalFileName, "");
    // The linked row goes as well, because the receipt still carries its group id although it has
    // no file.
    EXPECT_EQ(rowIds("FY2024-25"), QStringList({"r-other", "r-new"}));
    EXPECT_EQ(fileRequests(), 0);

    // No "Processed Receipts": the re-dated receipt's rows are replaced, its file stays put.
    const QString name = drive->file(fileId)->name;
    reprocess.reset();
    makeHarness(without(WorkspaceFolders::processedReceipts));
    // The first part removed this row, so it is put back before the screen opens on it.
    appendRows({main});
    screen = &openOn(main);
    ASSERT_TRUE(waitSettled());
    ReceiptEntry redated = main;
    redated.rowId = "r-redated";
    redated.date = QDateTime(QDate(2025, 8, 1), QTime(0, 0));
    appendRows({redated});
    cloud.server().clearJournal();
    outcome = test::waitFor(screen->onSaveMove(redated));
    EXPECT_TRUE(outcome.moved) << (outcome.error ? outcome.error->rawText.toStdString() : "");
    EXPECT_FALSE(rowIds("FY2024-25").contains("r-main"));
    EXPECT_EQ(rowIds("FY2025-26"), QStringList({"r-redated"}));
    EXPECT_TRUE(inFolder(fileId, yearFolder));
    EXPECT_EQ(drive->file(fileId)->name, name);
    EXPECT_EQ(fileRequests(), 0);

    // No "Rubbish": deleting removes the rows and leaves the file where it is.
    reprocess.reset();
    makeHarness(without(WorkspaceFolders::rubbish));
    // Carries on with the row that the previous part left in FY2025-26, hence the other label
    // below.
    ReceiptEntry single = redated;
    screen = &openOn(single, "FY2025-26");
    ASSERT_TRUE(waitSettled());
    screen->deleteReceipt();
    auto question = waitForDialog();
    ASSERT_TRUE(question);
    answer(*question, true);
    // The answered question may still be listed for a moment, so this waits for a dialog with a
    // different id.
    ASSERT_TRUE(waitUntil([&] { return pendingDialog() && pendingDialog()->id != question->id; }));
    EXPECT_EQ(pendingDialog()->data["title"].toString(), "Receipt deleted");
    EXPECT_TRUE(rowIds("FY2025-26").isEmpty());
    EXPECT_TRUE(inFolder(fileId, yearFolder));
}

TEST_F(ReprocessTest, FlagsAnIncompleteReprocessOnce)
{
    ReprocessReceiptController &screen = openOn(main);
    ASSERT_TRUE(waitSettled());
    const QString name = drive->file(fileId)->name;
    const QString none;
    // If either the file id or the name is empty, nothing is flagged; both orders are tried.
    test::waitFor(screen.onFlagForReview(none, name));
    test::waitFor(screen.onFlagForReview(fileId, none));
    EXPECT_EQ(drive->file(fileId)->name, name);
    test::waitFor(screen.onFlagForReview(fileId, name));
    const QString flagged = reprocessIncompleteFlag + name;
    EXPECT_EQ(drive->file(fileId)->name, flagged);
    // A name that already starts with the flag is left alone, so a repeated call does not add a
    // second one.
    test::waitFor(screen.onFlagForReview(fileId, flagged));
    EXPECT_EQ(drive->file(fileId)->name, flagged);
}

TEST_F(ReprocessTest, DeletesTheReceiptWithItsLinkedRowsAndSendsTheFileToRubbish)
{
    ReprocessReceiptController &screen = openOn(main);
    ASSERT_TRUE(waitSettled());
    screen.deleteReceipt();
    auto question = waitForDialog();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->kind, MessagePresenter::DialogKind::ConfirmDelete);
    EXPECT_EQ(question->data["title"].toString(), "Delete this receipt and its linked expenses?");
    EXPECT_TRUE(question->data["message"].toString().startsWith("This will also delete 1 linked expense entry:\n"
                                                                "\u2022 Fuel: $12.50\n\n"));
    answer(*question, true);
    ASSERT_TRUE(waitUntil([&] { return pendingDialog() && pendingDialog()->id != question->id; }));
    // Still set after the rows are gone, while the closing message is open. After a failure it is
    // false again, as the next test checks.
    EXPECT_TRUE(screen.deleting());
    EXPECT_EQ(pendingDialog()->data["title"].toString(), "Receipt deleted");
    EXPECT_EQ(pendingDialog()->data["message"].toString(),
              "The spreadsheet rows were removed and the file moved to Rubbish.");
    // The linked expense went with the receipt, though the screen was opened on the main row only.
    EXPECT_EQ(rowIds("FY2024-25"), QStringList({"r-other"}));
    EXPECT_TRUE(inFolder(fileId, rubbishFolder));
}

TEST_F(ReprocessTest, CancelledOrFailedDeletionKeepsTheScreen)
{
    ReceiptEntry single = main;
    single.linkedReceiptGroupId.reset();
    ReprocessReceiptController &screen = openOn(single);
    ASSERT_TRUE(waitSettled());
    screen.deleteReceipt();
    auto question = waitForDialog();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data["title"].toString(), "Delete this receipt?");
    answer(*question, false);
    // Answering no must not lead to another dialog, and the row must still be in the sheet
    // afterwards.
    ASSERT_TRUE(waitUntil([&] { return harness->messages.pendingDialogs().empty(); }));
    EXPECT_TRUE(rowIds("FY2024-25").contains("r-main"));

    cloud.server().addFault("POST", ":batchUpdate", fake::Fault{.status = 400, .message = "Protected range"});
    screen.deleteReceipt();
    question = waitForDialog();
    ASSERT_TRUE(question);
    answer(*question, true);
    ASSERT_TRUE(waitUntil([&] { return pendingDialog() && pendingDialog()->id != question->id; }));
    EXPECT_EQ(pendingDialog()->data["title"].toString(), "Delete failed");
    // The server's text is in the report only.
    EXPECT_EQ(pendingDialog()->data["message"].toString(), "Delete failed: Something went wrong.");
    EXPECT_TRUE(pendingDialog()->data["error"].value<ErrorDetail>().report("Delete receipt").contains("Protected range"));
    // Cleared after the failure, so the screen is usable again and the deletion can be repeated.
    EXPECT_FALSE(screen.deleting());
    EXPECT_TRUE(logged("Reprocess: delete failed for row=r-main"));
    EXPECT_TRUE(inFolder(fileId, yearFolder));
}

TEST_F(ReprocessTest, TextZoomStepsAndLimits)
{
    ReprocessReceiptController &screen = openOn(main);
    ASSERT_TRUE(waitSettled());
    // One below the limit and then exactly on it: the zoom buttons show from a width of 600.
    screen.setWindowWidth(599);
    EXPECT_FALSE(screen.showTextZoom());
    screen.setWindowWidth(600);
    EXPECT_TRUE(screen.showTextZoom());
    for (int i = 0; i < 4; ++i)
        screen.zoomTextOut();
    EXPECT_EQ(screen.textZoomText(), "80%");
    // Four steps already reached 80%; a fifth has to leave it there.
    screen.zoomTextOut();
    EXPECT_DOUBLE_EQ(screen.textZoom(), 0.8);
    for (int i = 0; i < 16; ++i)
        screen.zoomTextIn();
    EXPECT_EQ(screen.textZoomText(), "160%");
    // Allows only a few units in the last place, so the repeated steps must not pile up rounding
    // errors.
    EXPECT_DOUBLE_EQ(screen.textZoom(), 1.6);
}

} // namespace
} // namespace pq::test
