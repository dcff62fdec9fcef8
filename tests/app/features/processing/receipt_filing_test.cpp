// Filing a saved receipt, discarding and leaving through the queue, over the fake cloud.
#include "processing_fixture.h"

#include "features/home/home_providers.h"
#include "features/receipts/entry_form_dialogs.h"
#include "features/receipts/entry_form_view.h"
#include "services/cashbook/cashbook_providers.h"

namespace pq::test {
namespace {

using ProcessingFiling = ProcessingFixture;

// Both file ids point at the given file, so passing the shown file's id makes the row its own,
// while another id such as "elsewhere" makes it some other row's. The other values are fixed, and
// the expected names in the tests are worked out from them.
ReceiptEntry savedEntry(const QString &fileId)
{
    ReceiptEntry e;
    e.rowId = QStringLiteral("row-1");
    e.date = QDateTime(QDate(2025, 3, 3), QTime(0, 0));
    e.merchant = QStringLiteral("Harbour Hardware");
    e.amount = 45.5;
    e.category = QStringLiteral("Supplies");
    e.sourceFileId = fileId;
    e.processedFileId = fileId;
    return e;
}

const QString yearFolderName = QStringLiteral("FY2024-25"); // 3 March 2025 with a July start

// Follows one save through its two steps: onSaveMove() files the document, and onFinish() then
// drops it from the queue and shows the next one.
TEST_F(ProcessingFiling, SavedReceiptIsFiledUnderItsProcessedNameAndLeavesTheQueue)
{
    // The upper-case extension is deliberate: the filed name must keep it as it stands.
    const QString a = addInboxFile("Scan 12.JPG");
    const QString b = addInboxFile("b.jpg");
    ReceiptProcessingController &s = openQueue({a, b});
    ASSERT_TRUE(waitForState("content"));
    // Makes sure that there is an OCR entry to remove, or the check for emptied caches could pass
    // on a cache that never held one.
    test::waitFor(ocrCache->write(a, OcrCacheEntry{}, ocrCacheFolder));
    const FileMoveOutcome outcome = test::waitFor(s.onSaveMove(savedEntry(a)));
    EXPECT_TRUE(outcome.moved);
    EXPECT_EQ(outcome.originalFileName, "Scan 12.JPG");
    // SetUp() does not create the year folder, so finding it here shows that filing made it.
    const QString year = child(processedFolder, yearFolderName);
    EXPECT_TRUE(inFolder(a, year));
    EXPECT_FALSE(inFolder(a, inboxFolder));
    // Date with dashes, merchant, then the amount with two decimals: 45.5 becomes 45.50. The log
    // line below keeps the unpadded 45.5.
    EXPECT_EQ(drive->file(a)->name, "03-03-2025 - Harbour Hardware - 45.50.JPG");
    EXPECT_TRUE(logged("Save: file=" + a + " merchant=\"Harbour Hardware\" amount=45.5"));
    // The count has gone up already, before onFinish() is called.
    EXPECT_EQ(harness->container.read(sessionStatsProvider).processed, 1);
    // Its caches are emptied.
    EXPECT_TRUE(waitUntil([&] { return !test::waitFor(fileCache->read(a)) && !test::waitFor(ocrCache->read(a, ocrCacheFolder)); }));

    test::waitFor(s.onFinish());
    ASSERT_TRUE(waitForState("content"));
    EXPECT_EQ(s.files().size(), 1);
    // The index stays at 0 because the list shrank from two to one: b moved from position 1 into
    // the place of a.
    EXPECT_EQ(s.currentIndex(), 0);
    EXPECT_EQ(s.files()[0].id, b);
    EXPECT_EQ(s.slideDirection(), 1);
    // The form must belong to the new file, or the next save would store b's receipt under a's id.
    EXPECT_EQ(s.draft().sourceFileId, std::optional<QString>(b));
}

// The server carries out the move but its answer is lost. Treating that as a failure would send
// the move again, so the file's real place has to decide.
TEST_F(ProcessingFiling, LostMoveAnswerCountsAsFiledAtOnce)
{
    const QString a = addInboxFile("a.jpg");
    ReceiptProcessingController &s = openQueue({a});
    ASSERT_TRUE(waitForState("content"));
    cloud.server().addFault("PATCH", "/drive/v3/files/" + a, fake::Fault{fake::Fault::Kind::DropAfterApply});
    const FileMoveOutcome outcome = test::waitFor(s.onSaveMove(savedEntry(a)));
    EXPECT_TRUE(outcome.moved);
    EXPECT_TRUE(inFolder(a, child(processedFolder, yearFolderName)));
    // 2 s is the first wait between attempts, so finding it among the clock's pending delays would
    // mean that a retry had been scheduled.
    for (milliseconds delay : clock.pendingDelays())
        EXPECT_NE(delay, 2000ms); // no retry wait was started
}

TEST_F(ProcessingFiling, ThreeFailedMovesWaitTwoAndFourSecondsAndAnswerNotMoved)
{
    const QString a = addInboxFile("a.jpg");
    ReceiptProcessingController &s = openQueue({a});
    ASSERT_TRUE(waitForState("content"));
    // Exactly as many refusals as there are attempts; with two, the third attempt would file the
    // receipt.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + a, fake::Fault{fake::Fault::Kind::Status, 503}, 3);
    std::optional<FileMoveOutcome> outcome;
    // Started without waiting for it, because the move stops at the test clock until the loop
    // below advances it. The lambda has a name since the coroutine reaches its captures through
    // the closure, which must still exist when it resumes.
    auto run = [&]() -> QCoro::Task<> { outcome = co_await s.onSaveMove(savedEntry(a)); };
    auto task = run();
    // The waits between the attempts: 2 s, then 4 s, then the answer without a third wait.
    for (const milliseconds wait : {2000ms, 4000ms}) {
        // Also ends when an outcome arrives, so that an answer given too early fails at the
        // assertion below, with the wait it came before, and not by running out of time.
        ASSERT_TRUE(waitUntil([&] {
            const auto pending = clock.pendingDelays();
            return outcome.has_value() || std::find(pending.begin(), pending.end(), wait) != pending.end();
        }));
        ASSERT_FALSE(outcome) << wait.count();
        clock.advance(wait);
    }
    // The clock is not advanced again, so a third wait would leave the outcome empty and fail
    // here.
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->moved);
    EXPECT_EQ(outcome->originalFileName, "a.jpg");
    ASSERT_TRUE(outcome->error);
    EXPECT_TRUE(inFolder(a, inboxFolder));
    EXPECT_TRUE(logged("Save: file=" + a + " — move to Processed failed after retries: "));

    // The form then flags the file; a flagged name is not flagged twice.
    test::waitFor(s.onFlagForReview(a, outcome->originalFileName));
    EXPECT_EQ(drive->file(a)->name, "⚠ ALREADY SAVED — a.jpg");
    // Passes the name the file has now, flag included; adding the flag without looking would put
    // it there twice.
    test::waitFor(s.onFlagForReview(a, drive->file(a)->name));
    EXPECT_EQ(drive->file(a)->name, "⚠ ALREADY SAVED — a.jpg");
    // Counted in UTF-16 units with the closing space: the sign and a space make 2, ALREADY and a
    // space 8, SAVED and a space 6, the dash and a space 2, together 18. A sign followed by a
    // variation selector would make it 19.
    EXPECT_EQ(alreadySavedFlag.size(), 18);
}

// The two cases differ in what the screen knows. A queued file brings its name from the request,
// while a capture has only an id and a type, so its name must be found later.
TEST_F(ProcessingFiling, ReceiptThatCouldNotBeFiledIsFlaggedUnderTheNameTheScreenKnows)
{
    // The year folder look-up fails: the filing never read the file's name.
    const struct {
        const char *name;
        bool queued; // from the inbox listing, else a camera capture known by id only
    } cases[] = {{"queued file", true}, {"camera capture", false}};
    for (const auto &c : cases) {
        // The flag turns into a digit, which gives "Scan 1.jpg" for the queued file and "Scan
        // 0.jpg" for the capture.
        const QString a = addInboxFile(QStringLiteral("Scan %1.jpg").arg(c.queued));
        ReceiptProcessingController &s =
            c.queued ? openQueue({a}) : open(ReceiptProcessingRequest{a, "image/jpeg", {}, 0});
        ASSERT_TRUE(waitForState("content")) << c.name;
        // Every read fails while the filing runs: a read the screen still has in flight must not
        // take the one fault meant for the look-up.
        cloud.server().addFault("GET", "/drive/v3/files", fake::Fault{fake::Fault::Kind::Status, 500}, 0);
        const FileMoveOutcome outcome = test::waitFor(s.onSaveMove(savedEntry(a)));
        // The failures were added with a count of 0 and last until they are cleared. Flagging
        // reads from the drive as well, so they have to end before it starts.
        cloud.server().clearFaults();
        EXPECT_FALSE(outcome.moved) << c.name;
        // The queued file still reports its name although filing read nothing; the capture reports
        // an empty one.
        EXPECT_EQ(outcome.originalFileName, c.queued ? drive->file(a)->name : QString()) << c.name;
        // For the capture this hands over the empty name, and the flagged name expected below
        // shows that the real one is then looked up.
        const std::optional<ErrorInfo> unflagged = test::waitFor(s.onFlagForReview(a, outcome.originalFileName));
        EXPECT_FALSE(unflagged) << c.name;
        EXPECT_EQ(drive->file(a)->name, QStringLiteral("⚠ ALREADY SAVED — Scan %1.jpg").arg(c.queued)) << c.name;
        EXPECT_TRUE(inFolder(a, inboxFolder)) << c.name;
    }
}

// Three files go through three endings of the same call: applied but unanswered, refused to the
// end, and already moved away. An empty result means that there is nothing to report.
TEST_F(ProcessingFiling, FlagIsRetriedNeverTouchesAFileOutsideTheInboxAndReportsAFinalFailure)
{
    const QString lost = addInboxFile("lost.jpg");
    const QString refused = addInboxFile("refused.jpg");
    const QString filed = addInboxFile("filed.jpg");
    ReceiptProcessingController &s = openQueue({lost, refused, filed});
    ASSERT_TRUE(waitForState("content"));

    // A rename whose answer was lost is not repeated on top of itself.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + lost, fake::Fault{fake::Fault::Kind::DropAfterApply});
    // No error comes back, and the flag must stand in the name just once.
    EXPECT_FALSE(waitPausing(s.onFlagForReview(lost, "lost.jpg")));
    EXPECT_EQ(drive->file(lost)->name, "⚠ ALREADY SAVED — lost.jpg");

    // Three refusals: the error comes back and the name stays.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + refused, fake::Fault{fake::Fault::Kind::Status, 503}, 3);
    // All three attempts are used up, so this time the last error is returned for the form to
    // show.
    const std::optional<ErrorInfo> failure = waitPausing(s.onFlagForReview(refused, "refused.jpg"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(drive->file(refused)->name, "refused.jpg");
    EXPECT_TRUE(logged("Flagging file=" + refused + " for manual review failed: "));

    // A move that landed although every answer said otherwise: the file is filed, not renamed.
    const QString year = test::waitFor(driveService->ensureProcessedSubfolder(yearFolderName, processedFolder));
    // Done through the Drive service and behind the screen's back, so the screen goes on believing
    // that the file is called filed.jpg and lies in the inbox.
    test::waitFor(driveService->moveFile(filed, year, QStringLiteral("03-03-2025 - Harbour Hardware - 45.50.jpg")));
    EXPECT_FALSE(waitPausing(s.onFlagForReview(filed, "filed.jpg")));
    // Flagging by the name passed in would have overwritten the filed name; the file's folder has
    // to be checked first.
    EXPECT_EQ(drive->file(filed)->name, "03-03-2025 - Harbour Hardware - 45.50.jpg");
}

// What happens to the shown file depends on the row it duplicates: its own row means it gets
// filed, another row means it goes to Rubbish. Either move may fail for good, and the file is then
// flagged and stays in the inbox.
TEST_F(ProcessingFiling, DeleteNewRetriesItsMovesAndFlagsTheFileWhenTheyFinallyFail)
{
    const QString once = addInboxFile("once.jpg");
    const QString never = addInboxFile("never.jpg");
    const QString duplicate = addInboxFile("duplicate.jpg");
    const QString next = addInboxFile("next.jpg");
    ReceiptProcessingController &s = openQueue({once, never, duplicate, next});
    ASSERT_TRUE(waitForState("content"));

    // Its own row: one refused move is tried again and the file is filed.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + once, fake::Fault{fake::Fault::Kind::Status, 500});
    // The row's file id is that of the shown file, so throwing the file away would leave the row
    // pointing into Rubbish.
    test::waitFor(s.onDiscarded({savedEntry(once)}));
    // The queue goes from four files to three once the second attempt has worked.
    ASSERT_TRUE(waitUntilPausing([&] { return s.files().size() == 3; }));
    EXPECT_TRUE(inFolder(once, child(processedFolder, yearFolderName)));

    // Its own row, every move refused: flagged, and the user is told.
    ASSERT_TRUE(waitForState("content"));
    cloud.server().addFault("PATCH", "/drive/v3/files/" + never, fake::Fault{fake::Fault::Kind::Status, 500}, 3);
    test::waitFor(s.onDiscarded({savedEntry(never)}));
    // The dialog appears only after the last attempt, so the wait has to carry the test clock
    // through the pauses between them.
    ASSERT_TRUE(waitUntilPausing([&] { return !harness->messages.pendingDialogs().empty(); }));
    std::optional<MessagePresenter::DialogRequest> told = harness->messages.pendingDialogs().front();
    EXPECT_EQ(told->data.value("title").toString(), "Couldn't file this receipt");
    EXPECT_TRUE(told->data.value("message").toString().contains("It stays in the inbox, flagged ⚠ ALREADY SAVED."));
    EXPECT_EQ(drive->file(never)->name, "⚠ ALREADY SAVED — never.jpg");
    EXPECT_TRUE(inFolder(never, inboxFolder));
    answer(*told, true);
    // The flagged file is still in the queue, so the screen has to be moved on by hand: from index
    // 0 to 1, where the duplicate is.
    s.skip();

    // Another row's duplicate that cannot go to Rubbish: flagged as well.
    ASSERT_TRUE(waitUntil([&] { return s.currentIndex() == 1 && s.contentState() == "content"; }));
    // This id belongs to no file in the queue, so the row counts as another receipt's and the
    // shown file is bound for Rubbish.
    ReceiptEntry other = savedEntry(QStringLiteral("elsewhere"));
    cloud.server().addFault("PATCH", "/drive/v3/files/" + duplicate, fake::Fault{fake::Fault::Kind::Status, 500}, 3);
    test::waitFor(s.onDiscarded({other}));
    ASSERT_TRUE(waitUntilPausing([&] { return !harness->messages.pendingDialogs().empty(); }));
    told = harness->messages.pendingDialogs().front();
    EXPECT_EQ(told->data.value("title").toString(), "Couldn't delete this receipt");
    EXPECT_TRUE(told->data.value("message").toString().contains("flagged ⚠ ALREADY SAVED"));
    // The server's own words must not appear in the message, only in the report that goes with the
    // error.
    EXPECT_FALSE(told->data.value("message").toString().contains("Injected failure"));
    EXPECT_TRUE(told->data.value("error").value<ErrorDetail>().report("Delete receipt").contains("Injected failure"));
    EXPECT_EQ(drive->file(duplicate)->name, "⚠ ALREADY SAVED — duplicate.jpg");
    EXPECT_TRUE(inFolder(duplicate, inboxFolder));
    EXPECT_FALSE(inFolder(duplicate, rubbishFolder));
}

// With nowhere to file to, the answer must be "not moved" with an error; an answer of "moved"
// would let the form go on as if the receipt had been put away.
TEST_F(ProcessingFiling, FilingThatCannotRunIsNotReportedAsMoved)
{
    const QString a = addInboxFile("a.jpg");
    // A copy with just the inbox in its folder map. The folder still exists on the drive, but the
    // screen has no id for it.
    AppWorkspace noProcessed = workspace;
    noProcessed.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::receiptsToBeProcessed, inboxFolder}});
    ReceiptProcessingController &s = open(ReceiptProcessingRequest{a, "image/jpeg", {}, 0}, noProcessed);
    ASSERT_TRUE(waitForState("content"));
    const FileMoveOutcome outcome = test::waitFor(s.onSaveMove(savedEntry(a)));
    EXPECT_FALSE(outcome.moved);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->rawText, "The \"Processed Receipts\" folder is missing from your project.");
    EXPECT_TRUE(inFolder(a, inboxFolder));

    // Without a workspace at all, the same.
    ReceiptProcessingController &none = open(ReceiptProcessingRequest{a, "image/jpeg", {}, 0}, {}, false);
    // The second open() has destroyed the first controller, so s must not be used from here on.
    const FileMoveOutcome missing = test::waitFor(none.onSaveMove(savedEntry(a)));
    EXPECT_FALSE(missing.moved);
    EXPECT_TRUE(missing.error);
}

TEST_F(ProcessingFiling, FailedDeleteIsShownAndTheFileStaysInTheQueue)
{
    const QString a = addInboxFile("a.jpg");
    const QString b = addInboxFile("b.jpg");
    ReceiptProcessingController &s = openQueue({a, b});
    ASSERT_TRUE(waitForState("content"));
    // Each of the three moves (2 s and 4 s apart) is refused.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + a, fake::Fault{fake::Fault::Kind::Status, 500, "Backend Error here"}, 3);
    // Returns while the question is still open; the file is not touched until the dialog is
    // answered.
    s.deleteReceipt();
    auto confirm = waitForDialog();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->data.value("title").toString(), "Delete this receipt?");
    EXPECT_EQ(confirm->data.value("message").toString(),
              "The file will be moved to Rubbish and you'll move to the next receipt. This can't be undone from here.");
    answer(*confirm, true);
    // Comparing ids keeps the confirmation just answered from being taken for the failure dialog
    // while the moves are retried.
    ASSERT_TRUE(waitUntilPausing([&] {
        const auto dialogs = harness->messages.pendingDialogs();
        return !dialogs.empty() && dialogs.front().id != confirm->id;
    }));
    auto failure = waitForDialog();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->data.value("title").toString(), "Couldn't delete this receipt");
    // Where the receipt is, then why in the banners' words; the server's text in the report.
    EXPECT_EQ(failure->data.value("message").toString(),
              "The receipt is still in the inbox. The service is unavailable right now \u2014 try again later.");
    EXPECT_TRUE(failure->data.value("error").value<ErrorDetail>().report("Delete receipt").contains("Backend Error here"));
    // The progress text must be cleared after a failure too, or the screen would go on looking
    // busy.
    EXPECT_EQ(s.processingMessage(), "");
    EXPECT_EQ(s.files().size(), 2);
    EXPECT_EQ(s.currentIndex(), 0);
    EXPECT_TRUE(inFolder(a, inboxFolder));
    // Only a delete that succeeded is counted; the same counter reads 1 at the end of the test.
    EXPECT_EQ(harness->container.read(sessionStatsProvider).deleted, 0);
    EXPECT_TRUE(logged("Delete: file=" + a + " — move to Rubbish failed: "));
    // Must be answered before deleting again: waitForDialog() returns the oldest open dialog and
    // would hand out this one in place of the new question.
    answer(*failure, true);

    // Deleting again works and moves on.
    s.deleteReceipt();
    // The three refusals are used up, so this time the first move goes through.
    answer(*waitForDialog(), true);
    ASSERT_TRUE(waitUntil([&] { return s.files().size() == 1; }));
    EXPECT_TRUE(inFolder(a, rubbishFolder));
    EXPECT_EQ(harness->container.read(sessionStatsProvider).deleted, 1);
}

// Covers the two cases in which discarding files the document and does not throw it away: a row
// that points at this very file, and a file that already carries the flag.
TEST_F(ProcessingFiling, DeleteNewOnAFileItsRowAlreadyRefersToFilesIt)
{
    // The stored row points at this very inbox file (saved earlier, never filed).
    const QString a = addInboxFile("IMG_1.jpg");
    const QString b = addInboxFile("b.jpg");
    ReceiptProcessingController &s = openQueue({a, b});
    ASSERT_TRUE(waitForState("content"));
    test::waitFor(s.onDiscarded({savedEntry(a)}));
    ASSERT_TRUE(waitUntil([&] { return s.files().size() == 1; }));
    EXPECT_TRUE(inFolder(a, child(processedFolder, yearFolderName)));
    EXPECT_EQ(drive->file(a)->name, "03-03-2025 - Harbour Hardware - 45.50.jpg");
    // Being in the year folder is not enough on its own, since a Drive file could be listed under
    // both parents.
    EXPECT_FALSE(inFolder(a, rubbishFolder));

    // A flagged file whose duplicate is another row's: filed under that row's name as well.
    const QString flagged = summaryOf(b).id;
    // Renamed straight on the fake drive. The screen already open keeps the old name, which is why
    // a new queue is opened below to pick up the flagged one.
    drive->setName(flagged, "⚠ ALREADY SAVED — b.jpg");
    ASSERT_TRUE(waitForState("content"));
    ReceiptEntry other = savedEntry(QStringLiteral("elsewhere"));
    // A merchant of its own makes the filed name show whose row was used: Metro Fuel, not Harbour
    // Hardware.
    other.merchant = "Metro Fuel";
    ReceiptProcessingController &again = openQueue({flagged});
    ASSERT_TRUE(waitForState("content"));
    test::waitFor(again.onDiscarded({other}));
    // An unflagged file with another row's duplicate would go to Rubbish. The flag says that this
    // one was saved before, so it is filed, and the flag is gone from its name.
    ASSERT_TRUE(waitUntil([&] { return drive->file(flagged)->name == "03-03-2025 - Metro Fuel - 45.50.jpg"; }));
    EXPECT_TRUE(inFolder(flagged, child(processedFolder, yearFolderName)));
}

TEST_F(ProcessingFiling, AFailedDeleteNewLeavesTheFormPointingAtTheShownFile)
{
    // Two scans of one receipt: the first is saved, the second meets it as a duplicate.
    const QString a = addInboxFile("a.jpg");
    const QString b = addInboxFile("b.jpg");
    ReceiptProcessingController &s = openQueue({a, b});
    // Fills in and saves the form on show. Without an answer no duplicate is expected; with one,
    // the comparison dialog must appear and is given that answer.
    auto saveShown = [&](std::optional<DuplicateComparison::Answer> duplicate) {
        // Waiting for the overlay items as well holds the typing back until the page's read has
        // arrived.
        EXPECT_TRUE(waitUntil([&] { return s.form() && s.contentState() == "content" && !s.overlayItemsByPage().isEmpty(); }));
        s.draft().merchant.setText(QStringLiteral("Harbour Hardware"));
        s.draft().date.setText(QStringLiteral("03/03/2025"));
        s.draft().amount.setText(QStringLiteral("45.50"));
        s.draft().category.set(QStringLiteral("Supplies"));
        s.draft().items.setText(QStringLiteral("Copper pipe"));
        // Fetched before the save starts, so that the wait below watches the dialogs of the form
        // being saved.
        EntryFormDialogs *dialogs = qobject_cast<EntryFormView *>(s.formObject())->dialogs();
        // Cannot be awaited here: the save itself waits for the dialogs that the following lines
        // answer.
        runDetached(s.form()->save());
        if (duplicate) {
            EXPECT_TRUE(waitUntil([&] { return s.duplicateDialog() != nullptr; }));
            s.duplicateDialog()->answer(*duplicate);
            // Delete New stores no row, so there is no confirmation to wait for.
            if (*duplicate == DuplicateComparison::DeleteNew)
                return;
        }
        EXPECT_TRUE(waitUntil([&] { return dialogs->confirmationOpen(); }));
        // Nobody closes the confirmation; moving the clock on by 10 s is what lets the queue go to
        // the next file.
        clock.advance(10s);
    };
    ASSERT_TRUE(waitForState("content"));
    saveShown(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return s.files().size() == 1 && s.contentState() == "content"; }));

    // Each of the three moves to Rubbish is refused.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + b, fake::Fault{fake::Fault::Kind::Status, 500}, 3);
    // The same merchant, date and amount as the row just stored, so the duplicate question comes
    // up for b.
    saveShown(DuplicateComparison::DeleteNew);
    ASSERT_TRUE(waitUntilPausing([&] { return !harness->messages.pendingDialogs().empty(); }));
    auto failure = waitForDialog();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->data.value("title").toString(), "Couldn't delete this receipt");
    answer(*failure, true);
    EXPECT_EQ(s.files().size(), 1);
    // After the failure b is still shown, and the form must still carry its id; without it the
    // next save would store a row that does not lead to this file.
    EXPECT_EQ(s.draft().sourceFileId, std::optional<QString>(b));

    // Filled in again and saved, the row refers to the file it was entered from.
    saveShown(DuplicateComparison::SaveNewAnyway);
    // b was the last file in the queue, so saving it ends the screen.
    ASSERT_TRUE(waitUntil([&] { return s.contentState() == "finished"; }));
    std::shared_ptr<ReceiptsRepository> repository = harness->container.read(receiptsRepositoryProvider);
    // Read back through the repository, so the check is on the stored rows and not on what the
    // form held.
    const QList<ReceiptEntry> rows = test::waitFor(repository->listAllReceipts(
        yearFolderName, workspace.referenceListsSpreadsheetId, region, workspace.spreadsheetId));
    ASSERT_EQ(rows.size(), 2);
    // The second row is the one saved last. Both ids must be b's, although the row it resembles
    // belongs to a.
    EXPECT_EQ(rows[1].sourceFileId, std::optional<QString>(b));
    EXPECT_EQ(rows[1].processedFileId, std::optional<QString>(b));
    EXPECT_TRUE(inFolder(b, child(processedFolder, yearFolderName)));
}

TEST_F(ProcessingFiling, ClosingMessageSaysWhatIsLeftInTheInbox)
{
    // None, one, several and unknown each have their own text; an unknown count must not be shown
    // as zero.
    EXPECT_EQ(ReceiptProcessingController::closingMessage(0), "All caught up!");
    EXPECT_EQ(ReceiptProcessingController::closingMessage(1),
              "1 receipt still in the inbox — reopen Input Receipts to review it.");
    EXPECT_EQ(ReceiptProcessingController::closingMessage(3),
              "3 receipts still in the inbox — reopen Input Receipts to review them.");
    EXPECT_EQ(ReceiptProcessingController::closingMessage(std::nullopt),
              "Done for now — reopen Input Receipts to see what's left in the inbox.");
    // True stands for the last file in the queue, after which the screen returns to Home and not
    // to a next receipt.
    EXPECT_EQ(ReceiptProcessingController::deleteQuestion(true),
              "The file will be moved to Rubbish and you'll go back to Home. This can't be undone from here.");

    // Skipping the last file closes with the count, the skipped file included.
    const QString a = addInboxFile("a.jpg");
    const QString b = addInboxFile("b.jpg");
    ReceiptProcessingController &s = openQueue({a, b});
    ASSERT_TRUE(waitForState("content"));
    s.skip();
    ASSERT_TRUE(waitForState("content"));
    s.skip();
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText().contains("inbox"); }));
    // Skipping moves nothing, so both files are still in the inbox and the count is 2, although
    // the queue has come to its end.
    EXPECT_EQ(harness->messages.snackText(), "2 receipts still in the inbox — reopen Input Receipts to review them.");
    EXPECT_EQ(s.contentState(), "finished");

    // An inbox that cannot be counted gives the neutral text, not "All caught up!".
    ReceiptProcessingController &one = openQueue({a});
    ASSERT_TRUE(waitForState("content"));
    // Added only once the screen shows its content, so that opening it is not disturbed and the
    // inbox count is what fails.
    cloud.server().addFault("GET", "/drive/v3/files", fake::Fault{fake::Fault::Kind::Status, 500}, 5);
    test::waitFor(one.onFinish());
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText().startsWith("Done for now"); }));
}

} // namespace
} // namespace pq::test
