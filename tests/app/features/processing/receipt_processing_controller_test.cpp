// The processing screen without a window, over the fake cloud: loading through the caches and
// Drive, decoding, the OCR run and rescan, item highlights, and the queue's controls.
#include "processing_fixture.h"

#include "base/exceptions.h"
#include "features/home/home_providers.h"
#include "features/settings/merchant_detection_controller.h"
#include "features/receipts/entry_form_view.h"

#include <QSignalSpy>

namespace pq::test {
namespace {

using ProcessingScreen = ProcessingFixture;

// The queue's first file takes its bytes from the cache and its second from Drive, so one run
// covers both ways of loading. Skip and the drop-down then move between files, and the session's
// counts and the slide direction follow.
TEST_F(ProcessingScreen, QueueLoadsFromCacheOrDriveAndReadsThePage)
{
    const QString a = addInboxFile("a.jpg");
    const QString b = addInboxFile("b.jpg");
    const QString c = addInboxFile("c.jpg");
    test::waitFor(fileCache->write(a, receiptJpeg())); // pre-scanned
    // The requests recorded while the fixture was being filled are dropped here, so the download
    // counts below concern the screen's own loading.
    cloud.server().clearJournal();

    QStringList loadingTexts;
    ReceiptProcessingRequest request;
    for (const QString &id : {a, b, c})
        request.files << summaryOf(id);
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    // Built by hand so that the signal can be connected before the event loop first runs. A
    // connection made after waiting for a state would miss the text changes in between.
    screen = std::make_unique<ReceiptProcessingController>(harness->context(), request);
    QObject::connect(screen.get(), &ReceiptProcessingController::loadingTextChanged, [&] {
        if (!screen->loadingText().isEmpty())
            loadingTexts << screen->loadingText();
    });
    // The constructor has already set its first text before the connection exists, so that text is
    // read by hand. It is the "Loading Page 1" of the expected list; "Reading Page 1" arrives
    // through the signal.
    loadingTexts << screen->loadingText();
    EXPECT_TRUE(screen->showQueue());
    EXPECT_EQ(screen->queueNames(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    // The file on show counts as remaining: 3 at index 0, and 2 after one skip.
    EXPECT_EQ(screen->remaining(), 3);
    ASSERT_TRUE(waitForState("content"));

    EXPECT_EQ(loadingTexts, (QStringList{"Loading Page 1", "Reading Page 1"}));
    EXPECT_EQ(downloadsOf(a), 0); // the cached copy was used
    EXPECT_EQ(ocrReads, 1);
    EXPECT_EQ(screen->draft().merchant.text(), "Harbour Hardware");
    EXPECT_EQ(screen->draft().date.text(), "03/03/2025");
    EXPECT_EQ(screen->draft().amount.text(), "45.50");
    EXPECT_EQ(screen->pageCount(), 1);
    EXPECT_FALSE(screen->overlayItemsByPage().value(0).isEmpty());
    ASSERT_NE(screen->form(), nullptr);
    EXPECT_TRUE(screen->canRescan());

    // Skipping moves on; the next file is downloaded and then kept in the cache.
    screen->skip();
    ASSERT_TRUE(waitForState("content"));
    EXPECT_EQ(screen->currentIndex(), 1);
    EXPECT_EQ(screen->remaining(), 2);
    EXPECT_EQ(downloadsOf(b), 1);
    // The content can show before the cache write has finished, so the cache is polled rather than
    // read once.
    EXPECT_TRUE(waitUntil([&] { return test::waitFor(fileCache->read(b)).has_value(); }));
    EXPECT_EQ(harness->container.read(sessionStatsProvider).skipped, 1);

    // Going back through the drop-down slides the other way.
    screen->selectQueueIndex(0);
    // Checked before waiting, because the direction is set by the selection itself and not by the
    // load that follows. Going from index 1 back to 0 gives -1.
    EXPECT_EQ(screen->slideDirection(), -1);
    ASSERT_TRUE(waitForState("content"));
}

// A request with a bare file id instead of a list of files gives a one-entry queue whose name is
// empty, as the request carried none.
TEST_F(ProcessingScreen, OneFileIsTitledWithoutQueueAndWithoutSkip)
{
    const QString a = addInboxFile("Camera_Scan_070325.jpg");
    ReceiptProcessingRequest request;
    request.fileId = a;
    request.mimeType = "image/jpeg";
    ReceiptProcessingController &s = open(request);
    EXPECT_FALSE(s.showQueue());
    EXPECT_EQ(s.files().value(0).name, "");
    // The event loop has not yet brought the file in at this point, so there are no pages and
    // nothing to rescan.
    EXPECT_FALSE(s.hasPages());
    EXPECT_FALSE(s.canRescan());
    ASSERT_TRUE(waitForState("content"));
    s.skip(); // not offered for one file
    EXPECT_EQ(s.contentState(), "content");
}

// Cached bytes that cannot be decoded count against the copy, not against the file: the screen
// fetches the file from Drive and decodes again. The Rubbish offer is for a file whose Drive
// content fails as well, as in the next test.
TEST_F(ProcessingScreen, BrokenCachedCopyIsDownloadedAgainBeforeTheFileIsCalledUnreadable)
{
    const QString a = addInboxFile("a.jpg");
    test::waitFor(fileCache->write(a, QByteArray("not an image at all")));
    cloud.server().clearJournal();
    openQueue({a});
    ASSERT_TRUE(waitForState("content"));
    EXPECT_EQ(downloadsOf(a), 1);
    EXPECT_EQ(screen->pageCount(), 1);
    EXPECT_TRUE(harness->messages.pendingDialogs().empty()); // no Rubbish offer
    // The fresh download has replaced the broken bytes, so the next opening does not meet them
    // again.
    EXPECT_EQ(test::waitFor(fileCache->read(a)), std::optional<QByteArray>(drive->file(a)->content));
}

TEST_F(ProcessingScreen, UnreadableFileIsOfferedForRubbish)
{
    // The content on Drive is itself undecodable, so no download can help. The second file gives
    // the queue somewhere to go once this one has left.
    const QString a = addInboxFile("a.jpg", "garbage");
    const QString b = addInboxFile("b.jpg");
    openQueue({a, b});
    ASSERT_TRUE(waitForState("unreadable"));
    EXPECT_EQ(screen->decodeError(), "Could not read that image.");
    EXPECT_FALSE(screen->hasPages());
    auto offer = waitForDialog();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->data.value("title").toString(), "Can't read this receipt");
    EXPECT_EQ(offer->data.value("message").toString(),
              "Could not read that image. It may be corrupted or in an unsupported format.\n\n"
              "Move it to Rubbish so it stops showing up in the inbox?");
    answer(*offer, true);
    // Accepting the offer moves the file and goes on to b.jpg without a further step by the user.
    // The queue shrinks from two files to one instead of keeping the moved file as a finished
    // entry.
    ASSERT_TRUE(waitForState("content"));
    EXPECT_TRUE(inFolder(a, rubbishFolder));
    EXPECT_EQ(screen->files().size(), 1);
    EXPECT_EQ(harness->container.read(sessionStatsProvider).deleted, 1);
}

TEST_F(ProcessingScreen, FailedDownloadShowsTheBannerAndRetryLoadsAgain)
{
    const QString a = addInboxFile("a.jpg");
    // The fault is not cleared before Retry is answered, so the second load can pass only because
    // the first one has used the fault up.
    cloud.server().addFault("GET", "/drive/v3/files/" + a, fake::Fault{fake::Fault::Kind::Status, 500});
    openQueue({a});
    ASSERT_TRUE(waitForState("error"));
    EXPECT_TRUE(screen->loadError().present());
    auto retry = waitForDialog();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->kind, MessagePresenter::DialogKind::ErrorRetry);
    EXPECT_EQ(retry->data.value("title").toString(), "Load receipt failed");
    EXPECT_TRUE(logged("Load: threw"));
    answer(*retry, true);
    ASSERT_TRUE(waitForState("content"));
    EXPECT_FALSE(screen->loadError().present());
    EXPECT_EQ(screen->draft().merchant.text(), "Harbour Hardware");
}

// A shared read that failed on one screen is read again by the next screen that needs it: the
// merchant-detection settings refused once (a 401) on their settings screen and once more when
// Input Receipts opens; its Retry asks again and the receipt loads, for both screens.
TEST_F(ProcessingScreen, ASharedReadThatFailedElsewhereIsReadAgainAndRetryLoads)
{
    const QString a = addInboxFile("a.jpg");
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    // Counts the reads of the settings at the server, which tells a new request from a failure
    // handed on by the shared provider.
    const auto settingsReads = [&] { return cloud.server().requestsTo("MerchantDetectionSettings", "GET").size(); };
    const fake::Fault refused{fake::Fault::Kind::Status, 401, QStringLiteral("Request had invalid authentication credentials.")};
    // The fault is set for two requests: the settings screen's read and the first read by the
    // processing screen. The third, made by Retry, succeeds, hence the counts 1, 2 and 3 below.
    cloud.server().addFault("GET", "MerchantDetectionSettings", refused, 2);
    // This controller stays alive to the end of the test and shares the harness's context with the
    // processing screen, so both depend on the same read.
    auto settings = std::make_unique<MerchantDetectionController>(harness->context());
    ASSERT_TRUE(waitUntil([&] { return settings->loadState() == "error"; }));
    ASSERT_EQ(settingsReads(), 1);

    ReceiptProcessingRequest request;
    request.files << summaryOf(a);
    screen = std::make_unique<ReceiptProcessingController>(harness->context(), std::move(request));
    ASSERT_TRUE(waitForState("error"));
    EXPECT_EQ(settingsReads(), 2) << "asked again, not handed the settings screen's failure";
    auto retry = waitForDialog();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->data.value("title").toString(), "Load receipt failed");
    answer(*retry, true);
    ASSERT_TRUE(waitForState("content"));
    EXPECT_EQ(settingsReads(), 3);
    EXPECT_FALSE(screen->loadError().present());
    // Nobody asked the settings screen to load again. It leaves its error state through the read
    // that the other screen's Retry made, and the count of 3 shows it sent none of its own.
    EXPECT_EQ(settings->loadState(), "loaded");
}

TEST_F(ProcessingScreen, RescanKeepsAnEditedMerchantAndRefillsAnUntouchedDate)
{
    const QString a = addInboxFile("a.jpg");
    ReceiptProcessingController &s = openQueue({a});
    ASSERT_TRUE(waitForState("content"));
    // This differs from the recognised "Harbour Hardware", which marks the field as edited by
    // hand, so the rescan must leave it alone. The date below is set to the same text that
    // recognition gives for this receipt.
    s.draft().merchant.setText("Harbour Hardware Pty");
    s.draft().date.setText("03/03/2025");
    QList<bool> dialogShown;
    QObject::connect(&s, &ReceiptProcessingController::rescanDialogShowingChanged,
                     [&] { dialogShown << s.rescanDialogShowing(); });
    QSignalSpy dateCleared(&s, &ReceiptProcessingController::rescanningChanged);
    s.rescan();
    // Two changes are awaited, the dialog opening and closing. Waiting for rescanning to be false
    // could pass before the rescan had begun.
    ASSERT_TRUE(waitUntil([&] { return dialogShown.size() == 2; }));
    EXPECT_EQ(dialogShown, (QList<bool>{true, false}));
    EXPECT_FALSE(s.rescanning());
    // The rescan runs the recognition anew, one read more than the first load's, instead of
    // reusing the earlier result.
    EXPECT_EQ(ocrReads, 2);
    EXPECT_EQ(s.draft().merchant.text(), "Harbour Hardware Pty");
    EXPECT_EQ(s.draft().date.text(), "03/03/2025");
    EXPECT_EQ(harness->messages.snackText(), "Rescan complete.");
    EXPECT_EQ(s.rescanText(), "Reading text…");
}

// A rescan whose recognition fails: the banner names the action and the error, the dialog
// closes, and the draft keeps everything: the hand-edited merchant and also the recognised
// date and amount that the rescan had cleared for the new run.
TEST_F(ProcessingScreen, FailedRescanShowsTheErrorAndLosesNothingOfTheDraft)
{
    const QString a = addInboxFile("a.jpg");
    ReceiptProcessingController &s = openQueue({a});
    ASSERT_TRUE(waitForState("content"));
    // Taken as copies, because the rescan clears these fields of the live draft before the
    // recognition runs.
    const QString date = s.draft().date.text();
    const QString amount = s.draft().amount.text();
    // Without these two checks the comparisons after the failure could pass on empty text against
    // empty text.
    ASSERT_FALSE(date.isEmpty());
    ASSERT_FALSE(amount.isEmpty());
    s.draft().merchant.setText("Harbour Hardware Pty");
    s.draft().items.setText("Copper pipe, ");
    s.draft().notes.setText("For the shed");
    const int boxes = int(s.visibleBoxes().size());
    ASSERT_GT(boxes, 0);

    ocrFailure = "The text recognition program stopped.";
    s.rescan();
    // Both conditions are awaited together, so that the checks below see the screen after the
    // failed run has ended and not midway through it.
    ASSERT_TRUE(waitUntil([&] { return s.hasError() && !s.rescanning(); }));
    EXPECT_FALSE(s.rescanDialogShowing());
    EXPECT_EQ(s.actionErrorLabel(), "Rescan text");
    EXPECT_TRUE(s.error().message().contains("The text recognition program stopped."));
    EXPECT_TRUE(logged("Rescan: failed"));
    EXPECT_NE(harness->messages.snackText(), "Rescan complete.");
    EXPECT_EQ(s.draft().merchant.text(), "Harbour Hardware Pty");
    EXPECT_EQ(s.draft().date.text(), date);
    EXPECT_EQ(s.draft().amount.text(), amount);
    EXPECT_EQ(s.draft().items.text(), "Copper pipe, ");
    EXPECT_EQ(s.draft().notes.text(), "For the shed");
    EXPECT_EQ(s.visibleBoxes().size(), boxes); // the last run's boxes stay
    EXPECT_TRUE(s.canRescan());

    // The next rescan that works clears the banner.
    ocrFailure.clear();
    s.rescan();
    // The failed run did not leave this text behind, as checked above, so seeing it now means that
    // the second rescan has finished.
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == "Rescan complete."; }));
    EXPECT_FALSE(s.hasError());
    EXPECT_EQ(s.draft().merchant.text(), "Harbour Hardware Pty");
    EXPECT_EQ(s.draft().date.text(), date);
}

// Chip values of a row of the form's view ({label, value, selected} each).
QStringList processingChipValues(const QVariantList &chips)
{
    // The chips' order is kept, and a chip without a value gives an empty string instead of being
    // left out, so the list has one entry per chip.
    QStringList values;
    for (const QVariant &chip : chips)
        values << chip.toMap().value("value").toString();
    return values;
}

// A rescan that reads other prices and dates hands them to the form already shown: its chips
// and price choices follow, and the form (with what was typed) stays.
TEST_F(ProcessingScreen, RescanHandsItsCandidatesToTheShownForm)
{
    // Set before the queue opens, so the first recognition reads this other text, with 12.00 as
    // its price. Resetting it later lets the rescan read the receipt's own.
    ocrScript = ReceiptTextEngine::otherText();
    const QString a = addInboxFile("a.jpg");
    ReceiptProcessingController &s = openQueue({a});
    ASSERT_TRUE(waitForState("content"));
    EntryFormController *form = s.form();
    ASSERT_NE(form, nullptr);
    auto *view = qobject_cast<EntryFormView *>(s.formObject());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(form->inputs().priceCandidates, QList<double>{12.0});
    const QStringList firstDates = form->inputs().dateCandidates;
    ASSERT_FALSE(firstDates.isEmpty());
    EXPECT_EQ(processingChipValues(view->amountChips()), QStringList{"12.00"});
    s.draft().notes.setText("Typed before the rescan");

    ocrScript.reset(); // the receipt's own text: 45.50 on 03/03/2025
    s.rescan();
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == "Rescan complete."; }));
    // The same object must still be there: a new form would have the new candidates too, but would
    // lose its own state. It also has to hold before the pointers taken earlier are used again.
    ASSERT_EQ(s.form(), form);
    // The candidates are replaced, not added to: 45.5 stands alone, without the 12.0 of the first
    // run.
    EXPECT_EQ(form->inputs().priceCandidates, QList<double>{45.5});
    EXPECT_NE(form->inputs().dateCandidates, firstDates);
    EXPECT_FALSE(form->inputs().dateCandidates.isEmpty());
    EXPECT_TRUE(form->inputs().hasOcrText());
    EXPECT_TRUE(form->inputs().ocrText->contains("HARBOUR HARDWARE"));
    EXPECT_EQ(processingChipValues(view->amountChips()), QStringList{"45.50"});
    EXPECT_TRUE(processingChipValues(view->dateChips()) == form->inputs().dateCandidates);
    EXPECT_EQ(s.draft().notes.text(), "Typed before the rescan");
}

TEST_F(ProcessingScreen, ItemNamesAndSuggestionsAreHighlightedOnTheirLine)
{
    const QString a = addInboxFile("a.jpg");
    // Returns before the page has been recognised, which is what lets the next call meet a screen
    // with no lines to match. That call is logged and dropped.
    ReceiptProcessingController &s = openQueue({a});
    // Before any recognition: nothing to match against.
    s.handleItemSuggestions({{"Pipe", "COPPER PIPE"}});
    EXPECT_TRUE(logged("Item highlight: 1 item(s) found, but no raw OCR lines are available yet to match against — skipping"));
    ASSERT_TRUE(waitForState("content"));

    // The blank name is passed over, and "Glue" matches no line, so one highlight is left of three
    // names. The outer index of the result is the page, counted from 0.
    s.handleItemsChanged({"Copper pipe", " ", "Glue"});
    ASSERT_EQ(s.highlightItemsByPage().size(), 1);
    ASSERT_EQ(s.highlightItemsByPage()[0].size(), 1);
    EXPECT_EQ(s.highlightItemsByPage()[0][0].value, "Copper pipe");
    EXPECT_EQ(s.highlightItemsByPage()[0][0].kind, OcrCandidateKind::item);
    // The score is the share of the label's words found in the line, whatever their case. Both
    // "Copper" and "pipe" occur, giving 1.00, and the extra "15MM" does not lower it.
    EXPECT_TRUE(logged("Item highlight: \"Copper pipe\" (existing item, own label as search text) — matched page 1 "
                             "line \"15MM COPPER PIPE\" (score 1.00)"));
    EXPECT_TRUE(logged("Item highlight: \"Glue\" (existing item, own label as search text) — best match scored "
                             "0.00 (need 0.50) against \"<nothing>\" — not highlighted"));
    // The same name in another case is not matched again; hidden until the switch is on.
    s.handleItemsChanged({"COPPER PIPE"});
    EXPECT_EQ(s.highlightItemsByPage()[0].size(), 1);
    // Counted with the highlights switched off, so the switch must add exactly the one highlight
    // found so far.
    const int withoutHighlights = int(s.visibleBoxes().size());
    s.toggleHighlights();
    EXPECT_EQ(s.visibleBoxes().size(), withoutHighlights + 1);
    EXPECT_EQ(s.highlightTooltip(), "Hide item highlights (beta)");

    s.handleItemSuggestions({{"Pipe fitting", ""}, {"Total line", "TOTAL 45"}});
    EXPECT_TRUE(logged("Item highlight: \"Pipe fitting\" — no source text quoted, nothing to match against the image"));
    // The match scores 1/2 = 0.50, which just meets the needed 0.50, so the limit itself counts as
    // a match. "Pipe fitting" adds nothing, and the earlier highlight stays: 1 + 1 = 2.
    EXPECT_EQ(s.highlightItemsByPage()[0].size(), 2); // "TOTAL 45" overlaps "TOTAL 45.50" by one of two words
}

// One screen goes through the whole test, so text size, image zoom, chosen layout and width carry
// over from step to step, and the order of the steps matters.
TEST_F(ProcessingScreen, ControlsKeepTheirLimits)
{
    const QString a = addInboxFile("a.jpg");
    ReceiptProcessingController &s = openQueue({a});
    ASSERT_TRUE(waitForState("content"));
    QStringList texts;
    // Steps are five points from 100%, so the twelfth press, at index 11, reaches 100 + 12 × 5 =
    // 160%. The last two presses change nothing.
    for (int i = 0; i < 14; ++i) {
        s.zoomTextIn();
        texts << s.textZoomText();
    }
    EXPECT_EQ(texts.first(), "105%");
    EXPECT_EQ(texts.mid(11), (QStringList{"160%", "160%", "160%"}));
    // From 160% down to 80% takes 16 steps; the other four press against the lower limit.
    for (int i = 0; i < 20; ++i)
        s.zoomTextOut();
    EXPECT_EQ(s.textZoomText(), "80%");

    // The text size now stands at 80%, yet there is nothing to reset: the image's zoom is kept
    // apart from it.
    EXPECT_FALSE(s.canResetZoom());
    s.zoomIn();
    EXPECT_EQ(s.zoomText(), "125%");
    EXPECT_TRUE(s.canResetZoom());
    for (int i = 0; i < 10; ++i)
        s.zoomIn();
    EXPECT_FALSE(s.canZoomIn());
    s.resetZoom();
    // A single step down from the reset zoom already reaches the lower limit.
    s.zoomOut();
    EXPECT_FALSE(s.canZoomOut());

    s.setWindowWidth(599);
    EXPECT_FALSE(s.sideBySide());
    EXPECT_FALSE(s.showTextZoom());
    // A chosen layout holds at widths whose own layout is the other one, and for later files.
    s.toggleLayout();
    EXPECT_TRUE(s.sideBySide());
    EXPECT_EQ(s.layoutToggleTooltip(), "Switch to full receipt (scroll)");
    // A narrower window would stack the parts by itself, but the choice made at 599 still holds.
    s.setWindowWidth(400);
    EXPECT_TRUE(s.sideBySide());
    s.setWindowWidth(1200);
    s.toggleLayout();
    EXPECT_FALSE(s.sideBySide());
    // Resized once more after the toggle, since a change of width is what could bring the wide
    // window's own layout back.
    s.setWindowWidth(1300);
    EXPECT_FALSE(s.sideBySide());
    EXPECT_EQ(s.layoutToggleTooltip(), "Switch to side by side");

    // A tap on the merchant's line box fills the merchant; while peeking taps do nothing.
    s.draft().merchant.clear();
    s.setPeeking(true);
    // The same tap is made twice, so peeking is the one thing that differs between the two
    // results.
    s.tapAt(20, 20, 1, 1);
    EXPECT_EQ(s.draft().merchant.text(), "");
    s.setPeeking(false);
    s.tapAt(20, 20, 1, 1);
    EXPECT_EQ(s.draft().merchant.text(), "Harbour Hardware");
}

// Each page of a PDF keeps its own turn through page changes.
TEST_F(ProcessingScreen, RotationBelongsToThePage)
{
    // Both pages carry the same lines, so nothing but the turn count sets them apart in this test.
    const QString pdf = addInboxFile("two pages.pdf", writeReceiptPdf({harbourHardwareLines(), harbourHardwareLines()},
                                                                       "DejaVu Sans"),
                                     "application/pdf");
    ReceiptProcessingController &s = openQueue({pdf});
    ASSERT_TRUE(waitForState("content"));
    ASSERT_EQ(s.pageCount(), 2);
    s.nextPage();
    EXPECT_EQ(s.pageIndex(), 1);
    s.rotateRight();
    EXPECT_EQ(s.quarterTurns(), 1);
    // Turns wrap within 0 to 3: from 1 the two left turns give 0 and then 3, not -1.
    s.rotateLeft();
    s.rotateLeft();
    EXPECT_EQ(s.quarterTurns(), 3);
    s.previousPage();
    EXPECT_EQ(s.quarterTurns(), 0); // page 1 unturned
    s.nextPage();
    EXPECT_EQ(s.quarterTurns(), 3);
}

} // namespace
} // namespace pq::test
