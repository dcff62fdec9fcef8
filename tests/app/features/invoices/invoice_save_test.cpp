// Saving from the create screen end to end: the real Drive and Sheets clients over the fake
// cloud, the real PDF builder (checked with poppler), the preview answered as a user would.
#include "app/features/invoices/invoice_editor_fixture.h"
#include "failure_words.h"

#include "core/drive_id.h"
#include "core/number_text.h"
#include "services/google/drive_file_properties.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace pq::test {
namespace {

using InvoiceSave = InvoiceEditorFixture;

// One row of the new-document table. The first four fields drive the editor; the rest are what
// Drive and the settings must hold after the save.
struct NewDocumentCase
{
    const char *name;
    bool quote;
    const char *typedNumber; // "" keeps the proposed one
    const char *customer;
    const char *fileName;
    bool inQuotes;
    // Both counters are given in full, so a save that moves the counter of the wrong kind shows
    // up. The fixture's settings start them at 7 for invoices and 3 for quotes.
    int nextInvoice;
    int nextQuote;
};

// Takes a new document through the whole save and then looks at each place it writes to: the PDF
// in its folder, the row in the Invoices tab, the counter in the settings, the client and the
// merchant. The records, clients and merchants pile up over the three cases, so the later ones
// also show that a known customer is not listed twice.
TEST_F(InvoiceSave, NewDocumentsAreStoredNumberedAndRemembered)
{
    // The typed number still moves the counter by one, from 7 to 8 and not to 101, and its padded
    // customer name is expected trimmed in the file name, the row and the lists. The quote leaves
    // the invoice counter at 7 and moves its own from 3 to 4.
    const NewDocumentCase cases[] = {
        {"invoice", false, "", "Acme", "Invoice INV-0007 - Acme.pdf", false, 8, 3},
        {"typed number", false, "INV-0100", "  Acme  ", "Invoice INV-0100 - Acme.pdf", false, 8, 3},
        {"quote", true, "", "Acme", "Quote Q-0003 - Acme.pdf", true, 7, 4},
    };
    for (const NewDocumentCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the counters back to 7 and 3 and the notes back to the fixture's, so that the
        // expected values of a case do not depend on the cases before it.
        storeSettings(settings);
        InvoiceCreateController &editor = open({c.quote ? InvoiceRecordKind::quote : InvoiceRecordKind::invoice, {}, {}});
        EXPECT_EQ(editor.title(), c.quote ? "New Quote" : "New Invoice");
        EXPECT_EQ(editor.saveLabel(), c.quote ? "Preview & save quote" : "Preview & save invoice");
        fillIn(QString::fromUtf8(c.customer));
        // An empty string in the table means that the number the editor proposed is left alone.
        if (*c.typedNumber)
            editor.draft()->setNumber(QString::fromUtf8(c.typedNumber));
        // Edited elsewhere after the screen read the settings: kept by the counter's write.
        InvoiceSettings meanwhile = storedSettings();
        // Written after the editor has loaded. If the save wrote back the settings it read on
        // opening, with the counter raised, this text would be lost; the check on defaultNotes
        // after the save would then fail.
        meanwhile.defaultNotes = QStringLiteral("Edited in settings meanwhile");
        storeSettings(meanwhile);

        saveAnswering(true);
        ASSERT_TRUE(screen && screen->resultShown());
        EXPECT_EQ(screen->resultTitle(), c.quote ? "Quote saved" : "Invoice saved");
        // The comparison with !c.quote tests both directions at once: an invoice's text must begin
        // this way and a quote's must not.
        EXPECT_EQ(screen->resultText().startsWith("Saved to Invoices To Be Processed."), !c.quote);
        EXPECT_TRUE(screen->resultText().contains(c.quote ? "Quotes" : "Invoices screen"));
        EXPECT_FALSE(screen->hasError());

        const QString folder = c.inQuotes ? quotesFolder : invoicesFolder;
        const QString fileId = idOf(folder, QString::fromUtf8(c.fileName));
        // Stops here when the file is missing, since the PDF checks below need its id; the failure
        // prints the names that are in the folder.
        ASSERT_FALSE(fileId.isEmpty()) << namesIn(folder).join(", ").toStdString();
        const QString text = pdfText(fileId);
        EXPECT_TRUE(text.contains("Acme"));
        EXPECT_TRUE(text.contains(c.quote ? "Quote" : "Tax Invoice"));
        EXPECT_EQ(pdfLinks(fileId).isEmpty(), c.quote) << "only an invoice carries the payment link";

        const QList<InvoiceRecord> records = storedRecords();
        ASSERT_FALSE(records.isEmpty());
        // Rows are appended, so the last record is the one this case made; the earlier cases'
        // records stand before it.
        const InvoiceRecord &record = records.back();
        EXPECT_EQ(record.status, InvoiceRecordStatus::sent);
        EXPECT_EQ(record.clientName, "Acme");
        EXPECT_EQ(record.processedFileId, fileId);
        // An invoice has a due date and a quote has none, so the optional must be empty for a
        // quote.
        EXPECT_EQ(record.dueDate.has_value(), !c.quote);
        // The fixture's form comes to 100 before tax, and the 10 % tax makes it 110.
        // EXPECT_DOUBLE_EQ allows for the last bits of the sum.
        EXPECT_DOUBLE_EQ(record.total, 110.0);
        EXPECT_DOUBLE_EQ(record.taxAmount, 10.0);
        EXPECT_EQ(record.clientPostcode, "0800");
        EXPECT_FALSE(record.id.isEmpty());

        const InvoiceSettings after = storedSettings();
        EXPECT_EQ(after.nextInvoiceNumber, c.nextInvoice);
        EXPECT_EQ(after.nextQuoteNumber, c.nextQuote);
        EXPECT_EQ(after.defaultNotes, "Edited in settings meanwhile");
        const QList<Client> clients = storedClients();
        // One client after each of the three saves: the second case's name with spaces around it
        // must match the stored Acme and not add a second row.
        ASSERT_EQ(clients.size(), 1);
        EXPECT_EQ(clients.front().name, "Acme");
        EXPECT_EQ(clients.front().addressLine1, "1 Main St");
        EXPECT_TRUE(sheets->displayedRows(workspace.referenceListsSpreadsheetId, "MerchantList").contains(QStringList{"Acme"}));

        // "Done" closes the dialog, then the editor.
        screen->closeResult();
        // The screen pointer turns null when the editor is destroyed, which happens through the
        // event loop and not inside closeResult(), hence the wait. One page left on the router
        // means that the dialog and the editor are both gone.
        EXPECT_TRUE(waitUntil([&] { return screen.isNull(); }));
        EXPECT_EQ(harness->router.pages().size(), 1u);
    }
}

// Turning the preview down must leave no trace: no file, no row, and the counter still at 7. The
// editor stays open with its values and can be saved again.
TEST_F(InvoiceSave, BackToEditStoresNothing)
{
    InvoiceCreateController &editor = open({});
    fillIn();
    saveAnswering(false);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(editor.saving());
    EXPECT_TRUE(editor.canSave());
    EXPECT_FALSE(editor.hasError());
    EXPECT_FALSE(editor.resultShown());
    EXPECT_TRUE(namesIn(invoicesFolder).isEmpty());
    EXPECT_TRUE(storedRecords().isEmpty());
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 7);
    EXPECT_EQ(editor.draft()->customerName(), "Acme") << "the form keeps its values";
}

// The editor finds out for itself that the lines do not fit, before a preview is made. The check
// is made on the drawn page, so the test asks for far more lines than a page holds and does not
// rely on an exact limit.
TEST_F(InvoiceSave, TooManyLinesForOnePageAreSaidAndNothingIsSaved)
{
    InvoiceCreateController &editor = open({});
    fillIn();
    InvoiceDraftModel *draft = editor.draft();
    // Counts the line that fillIn() already made, so the form ends up with 120 lines in all. Each
    // added line gets a description and a price, so that missing details are not what holds the
    // save back.
    while (draft->lines().size() < 120) {
        draft->addLine();
        draft->lines().back()->setDescription(QStringLiteral("Straw, small square bale"));
        draft->lines().back()->setUnitPriceText(QStringLiteral("9"));
    }
    // Waited for because the result of the page check reaches the editor through the event loop,
    // some time after the last line was changed.
    ASSERT_TRUE(waitUntil([&] { return !editor.canSave(); }));
    EXPECT_TRUE(draft->pageFitProblem().startsWith(QStringLiteral("Too many lines for one page: at most ")));
    // Called although canSave() is false: save() has to refuse by itself and not rely on a
    // disabled button.
    editor.save();
    EXPECT_FALSE(editor.saving());
    EXPECT_TRUE(harness->messages.pendingDialogs().empty());
    // The page below and the editor make two; a preview would be a third.
    EXPECT_EQ(harness->router.pages().size(), 2u) << "no preview";
    EXPECT_TRUE(namesIn(invoicesFolder).isEmpty());
    EXPECT_TRUE(storedRecords().isEmpty());
}

// The form has a line but no customer. Saving then asks for the details in a dialog and goes no
// further, whatever the answer is.
TEST_F(InvoiceSave, MissingDetailsOnlyAsk)
{
    InvoiceCreateController &editor = open({});
    editor.draft()->lines().front()->setDescription(QStringLiteral("Hay"));
    editor.save();
    const auto dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->data.value("title").toString(), "Missing details");
    EXPECT_EQ(dialog->data.value("message").toString(), "Add a customer and at least one line item first.");
    harness->messages.answer(dialog->id, true);
    // Lets the event loop run on after the answer. A save that wrongly went on would need this
    // time to show itself in the checks below.
    processEventsFor(milliseconds(20));
    EXPECT_FALSE(editor.saving());
    EXPECT_EQ(harness->router.pages().size(), 2u) << "no preview";
    EXPECT_TRUE(storedRecords().isEmpty());
}

// The question about the missing number belongs to invoices. The same form is first declined as an
// invoice and then turned into a quote, which must reach its preview without a dialog.
TEST_F(InvoiceSave, AnInvoiceWithoutTheBusinessNumberAsksFirst)
{
    InvoiceSettings blank = settings;
    // Spaces alone count as no number, so the check has to trim before it tests for empty.
    blank.businessNumber = QStringLiteral("  ");
    storeSettings(blank);
    InvoiceCreateController &editor = open({});
    fillIn();
    editor.save();
    const auto dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->data.value("title").toString(), "No ABN set");
    EXPECT_TRUE(dialog->data.value("message").toString().startsWith("Your ABN isn't set in Invoicing settings."));
    // Answering no ends the save: the editor is idle again and no preview page was pushed.
    harness->messages.answer(dialog->id, false);
    processEventsFor(milliseconds(20));
    EXPECT_FALSE(editor.saving());
    EXPECT_EQ(harness->router.pages().size(), 2u);

    // A quote is saved without asking.
    editor.draft()->setKind(true);
    editor.save();
    InvoicePreviewController *preview = waitForPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(harness->messages.pendingDialogs().empty());
    EXPECT_EQ(preview->buttons(), "question");
    EXPECT_EQ(preview->title(), "Preview");
    // Ends the save that is waiting for the preview's answer, so that it does not stay open when
    // the fixture is torn down.
    preview->backToEdit();
}

// The missing folder comes to light after the preview was accepted, as an error in the editor. It
// has to stop the save before the first write, so there is no file, no row, and the quote counter
// stays at 3.
TEST_F(InvoiceSave, AQuoteWithoutItsFolderFailsAfterThePreviewWithNothingStored)
{
    AppWorkspace without = workspace;
    // Replaces the whole folder map with one that knows the invoices folder alone; the rest of the
    // workspace stays as the fixture made it.
    without.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::invoicesToBeProcessed, invoicesFolder}});
    InvoiceCreateController &editor = open({InvoiceRecordKind::quote, {}, {}}, without);
    fillIn();
    saveAnswering(true);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(editor.hasError());
    EXPECT_EQ(editor.error().message(), "Quotes folder not found.");
    EXPECT_FALSE(editor.saving());
    // The progress dialog has to go on the failing path too, or it would cover the error.
    EXPECT_FALSE(editor.generationDialogShown());
    EXPECT_TRUE(namesIn(invoicesFolder).isEmpty());
    EXPECT_TRUE(storedRecords().isEmpty());
    EXPECT_EQ(storedSettings().nextQuoteNumber, 3);
}

// The document is stored and numbered before its customer is remembered: a client list that
// cannot be written is said in the result, in words, and the counter has moved.
TEST_F(InvoiceSave, AClientListThatCannotBeWrittenIsSaidInTheResult)
{
    InvoiceCreateController &editor = open({});
    fillIn();
    // Both ways of writing the list are refused, and ten times over, so that a repeated request
    // within the same save fails as well.
    cloud.server().addFault("POST", "Clients", fake::Fault{fake::Fault::Kind::Status, 500}, 10);
    cloud.server().addFault("PUT", "Clients", fake::Fault{fake::Fault::Kind::Status, 500}, 10);
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
    EXPECT_FALSE(editor.hasError());
    EXPECT_EQ(screen->resultTitle(), "Invoice saved");
    // The whole text is compared, so the status code must not appear in it: the reason is told in
    // words, while the log line checked further down carries the 500.
    EXPECT_EQ(screen->resultText(),
              QString::fromUtf8("Saved to Invoices To Be Processed. It'll show up in your spreadsheet once you mark it "
                                "as paid \u2014 track it from the Invoices screen until then.\n\nAcme couldn't be "
                                "added to your clients. Add it in Clients settings, or the next invoice or quote you "
                                "save for Acme adds it. The service is unavailable right now \u2014 try again later."));
    EXPECT_EQ(storedRecords().size(), 1);
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 8);
    EXPECT_TRUE(storedClients().isEmpty());
    // The merchant list is written on its own. The failing client list must not keep Acme out of
    // it, nor make it appear twice.
    EXPECT_EQ(sheets->displayedRows(workspace.referenceListsSpreadsheetId, "MerchantList").count(QStringList{"Acme"}), 1);
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const QString &line) {
        return line.contains("INV-0007 stored, the customer not saved among the clients") && line.contains("500");
    })) << "the raw failure goes to the log";
    // Lifted before the editor closes and a new one opens, so that the refusals cannot reach the
    // next screen.
    cloud.server().clearFaults();
    screen->closeResult();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    // The next new invoice proposes the next number.
    open({});
    EXPECT_EQ(screen->draft()->number(), "INV-0008");
}

// The customer's lists, each failing alone or both: one paragraph says which, and where the
// customer can be added.
TEST_F(InvoiceSave, EachCustomerListThatCannotBeWrittenIsNamed)
{
    // The advice depends on how many lists failed. With one, the text names the settings screen
    // where the customer can be added; with both, it names none and leaves it to the next save.
    // The ampersand in the second name must come out as typed.
    const struct
    {
        const char *customer;
        bool merchants, clients;
        const char *said;
    } cases[] = {
        {"Acme", true, false,
         "Acme couldn't be added to your merchants. Add it in Merchant and Items settings, or the next invoice or "
         "quote you save for Acme adds it. The service is busy right now \u2014 try again in a few minutes."},
        {"Birch & Co", true, true,
         "Birch & Co couldn't be added to your clients and merchants. The next invoice or quote you save for Birch & "
         "Co adds it. The service is busy right now \u2014 try again in a few minutes."},
    };
    for (const auto &c : cases) {
        // The two cases use different customers, because the first save already puts Acme among
        // the clients and a second Acme would no longer be appended there.
        const QString customer = QString::fromUtf8(c.customer);
        SCOPED_TRACE(c.customer);
        open({});
        fillIn(customer);
        const fake::Fault busy{fake::Fault::Kind::Status, 429};
        // The path fragment holds the end of the quoted tab name and the start of the range, so it
        // hits the tab's own writes and not requests for other tabs. A count of -1 keeps the fault
        // until clearFaults().
        if (c.merchants)
            cloud.server().addFault("POST", "MerchantList'!A", busy, -1);
        if (c.clients)
            cloud.server().addFault("POST", "Clients'!A", busy, -1);
        saveAnswering(true);
        ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
        // The paragraph must close the text, so a second paragraph about the other list would fail
        // the check.
        EXPECT_TRUE(screen->resultText().endsWith(QStringLiteral("\n\n") + QString::fromUtf8(c.said)))
            << screen->resultText().toStdString();
        EXPECT_FALSE(screen->resultText().contains("429"));
        cloud.server().clearFaults();
        const QList<Client> clients = storedClients();
        // The list that was not refused must hold the customer and the refused one must not; the
        // merchant check below does the same with a count, which also catches a double row.
        EXPECT_EQ(std::any_of(clients.begin(), clients.end(), [&](const Client &k) { return k.name == customer; }),
                  !c.clients);
        EXPECT_EQ(sheets->displayedRows(workspace.referenceListsSpreadsheetId, "MerchantList").count(QStringList{customer}),
                  c.merchants ? 0 : 1);
        screen->closeResult();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
    // Both documents were stored despite the failures, and the counter went from 7 to 9, one step
    // for each.
    EXPECT_EQ(storedRecords().size(), 2);
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 9);
}

// After a Save whose client write failed, the next Save of the stored document adds the client
// and updates the document in place: its number is never issued again.
TEST_F(InvoiceSave, TheNextSaveOfTheStoredDocumentAddsTheClientAndIssuesNoNumberAgain)
{
    open({});
    fillIn();
    // The client's row is refused (its tab and heading are made).
    cloud.server().addFault("POST", "Clients'!A1:append", fake::Fault{fake::Fault::Kind::Status, 500}, 10);
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
    EXPECT_TRUE(screen->resultText().contains("Acme couldn't be added to your clients."));
    // The row has to be there, as its id is what opens the document again below.
    ASSERT_EQ(storedRecords().size(), 1);
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 8);
    EXPECT_TRUE(storedClients().isEmpty());
    cloud.server().clearFaults();
    screen->closeResult();
    // The editor must be gone before the document is opened again, so that the second save cannot
    // lean on what the first screen still knew.
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));

    InvoiceCreateRequest request;
    request.recordId = storedRecords().front().id;
    InvoiceCreateController &editor = open(request);
    EXPECT_EQ(editor.draft()->number(), "INV-0007");
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
    EXPECT_EQ(screen->resultTitle(), "Invoice updated");
    EXPECT_EQ(screen->resultText(), "Changes saved and the PDF regenerated.");
    const QList<InvoiceRecord> records = storedRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().number, "INV-0007");
    EXPECT_EQ(namesIn(invoicesFolder), QStringList{"Invoice INV-0007 - Acme.pdf"}) << "the first upload is in the trash";
    // Both uploads have the same name, so the name list alone cannot tell them apart; the row must
    // point to the file that is still in the folder.
    EXPECT_EQ(*records.front().processedFileId, idOf(invoicesFolder, "Invoice INV-0007 - Acme.pdf"));
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 8);
    ASSERT_EQ(storedClients().size(), 1);
    EXPECT_EQ(storedClients().front().name, "Acme");
}

// INV-0007 stored and the counter moved to 8 before the client's row failed; the user then
// opens the document again, types another number and saves.
TEST_F(InvoiceSave, AStoredDocumentSavedUnderAnotherNumberMovesTheCounterNoFurther)
{
    InvoiceCreateController &first = open({});
    ASSERT_EQ(first.draft()->number(), "INV-0007");
    fillIn();
    cloud.server().addFault("POST", "Clients'!A", fake::Fault{fake::Fault::Kind::Status, 500}, 10);
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown());
    cloud.server().clearFaults();
    // The precondition of the test: had the counter not moved yet, the later check for 8 could
    // pass for the wrong reason.
    ASSERT_EQ(storedSettings().nextInvoiceNumber, 8);
    screen->closeResult();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));

    InvoiceCreateRequest request;
    request.recordId = storedRecords().front().id;
    InvoiceCreateController &editor = open(request);
    editor.draft()->setNumber(QStringLiteral("INV-0010"));
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
    const QList<InvoiceRecord> records = storedRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().number, "INV-0010");
    // The name list has to match in full, so the PDF under the old number must be gone from the
    // folder.
    EXPECT_EQ(namesIn(invoicesFolder), QStringList{"Invoice INV-0010 - Acme.pdf"});
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 8) << "moved once, for the one document stored";
    screen->closeResult();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));

    open({});
    // The proposal comes from the counter, so it is INV-0008 and not the number after the typed
    // INV-0010. INV-0007 is free again but lies behind the counter.
    EXPECT_EQ(screen->draft()->number(), "INV-0008");
}

// The stored counter stays at 7 through both failures while the numbers in the tab grow. The
// proposal is the first number from the counter on that no record has: after INV-0007 is stored it
// is INV-0008, and after that one INV-0009.
TEST_F(InvoiceSave, ACounterThatCouldNotBeReadOrWrittenNeverProposesAUsedNumber)
{
    struct Case
    {
        const char *name;
        QByteArray method; // of the failing request on the settings' file
        const char *saved;
        const char *proposedNext;
    };
    // The cases build on each other and must stay in this order: the second one starts from the
    // INV-0007 that the first one stored, with the counter still at 7.
    const Case cases[] = {
        {"counter read fails", "GET", "INV-0007", "INV-0008"},
        {"counter write fails", "PATCH", "INV-0008", "INV-0009"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceCreateController &editor = open({});
        EXPECT_EQ(editor.draft()->number(), c.saved);
        fillIn();
        // Added after the editor has opened, since the settings are kept on this Drive file and a
        // refused read would stop the editor at once. The fault then strikes when the save reads
        // the counter or writes it.
        cloud.server().addFault(c.method, "/drive/v3/files/" + workspace.referenceListsSpreadsheetId,
                                fake::Fault{fake::Fault::Kind::Status, 403}, -1);
        saveAnswering(true);
        // The document is stored: the save says so, and that the counter is not.
        ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
        EXPECT_FALSE(screen->hasError());
        EXPECT_TRUE(screen->resultText().contains("\n\nThe next invoice number couldn't be saved in Invoicing settings"))
            << screen->resultText().toStdString();
        cloud.server().clearFaults();
        EXPECT_EQ(storedRecords().back().number, c.saved);
        // Reading the settings needs the faults lifted first; the stored number then shows that
        // the save did not move it by another way.
        EXPECT_EQ(storedSettings().nextInvoiceNumber, 7) << "the counter stayed behind";
        open({});
        EXPECT_EQ(screen->draft()->number(), c.proposedNext);
    }
    // The next save takes the counter past the numbers in use.
    fillIn();
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown());
    EXPECT_EQ(storedRecords().back().number, "INV-0009");
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 10);
}

// A write whose answer is lost, on each write of a new invoice's save in turn. The save either
// settles it at once or fails; one more Save then finishes the job. A customer's list that
// cannot be settled is said in the result instead. Either way every record is stored once and
// the counter moves once.
struct LostAnswerCase
{
    const char *name;
    // One disturbed request. The method and the path fragment choose it, and the fault says what
    // happens to it.
    struct At
    {
        QByteArray method;
        const char *path; // "{refs}" stands for the Reference Lists spreadsheet id
        // With a lost answer the request is carried out and the reply dropped, so the client
        // cannot tell it from a request that did not arrive. With a refusal nothing is carried
        // out.
        fake::Fault fault;
        // The look-up after a lost write: refused from that write on (the editor's own reads of
        // the tab before it go through), until the next Save.
        std::optional<std::pair<QByteArray, QString>> after = std::nullopt;
    };
    std::vector<At> faults;
    // False when the save can settle the lost write by itself; true when its look-up is refused
    // too, which leaves the save unsure and makes it fail.
    bool failsOnce; // the first save fails, a second one finishes
    // The list the result says the customer could not be added to; none: nothing is said.
    const char *listSaid = nullptr;
};

// GoogleTest finds this by the type's namespace and uses it to print a parameter; without it a
// failure would show the bytes of the struct.
void PrintTo(const LostAnswerCase &c, std::ostream *os) { *os << c.name; }

// Joins the editor fixture with the parameter, so that TEST_P gets the same fake cloud and helpers
// as the other tests here.
struct InvoiceLostAnswer : InvoiceEditorFixture, testing::WithParamInterface<LostAnswerCase>
{
};

const fake::Fault dropAfterApply{fake::Fault::Kind::DropAfterApply};
const fake::Fault refused{fake::Fault::Kind::Status, 403};

// After one save, or two where the first fails, the outcome must be the same for each lost write:
// one PDF, one row, one client, one merchant, and the counter at 8. A save that blindly repeats a
// lost append would leave two rows here; one that forgets its upload would leave two files.
TEST_P(InvoiceLostAnswer, EveryRecordIsStoredOnceAndTheCounterMovesOnce)
{
    const LostAnswerCase &c = GetParam();
    InvoiceCreateController &editor = open({});
    fillIn();
    for (const LostAnswerCase::At &at : c.faults) {
        // The spreadsheet's id is known when the test runs and not when the table is written, so
        // the placeholder is filled in here.
        const QString path = QString::fromUtf8(at.path).replace("{refs}", workspace.referenceListsSpreadsheetId);
        // A fault tied to an earlier write lasts until clearFaults(), so repeated look-ups fail as
        // well. A plain one strikes once, and a second attempt at the same request gets through.
        cloud.server().addFault(fake::FaultMatch{at.method, path, {}, at.after}, at.fault, at.after ? -1 : 1);
    }
    saveAnswering(true);
    ASSERT_TRUE(screen);
    EXPECT_EQ(editor.hasError(), c.failsOnce) << (editor.hasError() ? editor.error().message().toStdString() : "");
    // The second save must meet a working cloud, and the checks below read the same sheets and
    // files.
    cloud.server().clearFaults();
    if (editor.hasError()) {
        // After the failure the editor still treats the document as a new one, even where its row
        // has landed unseen. The second save goes on from the same screen and has to find that row
        // by itself.
        EXPECT_EQ(editor.title(), "New Invoice");
        saveAnswering(true);
    }
    ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
    EXPECT_EQ(screen->resultTitle(), "Invoice saved");
    // With a list expected, the text must name that list. With none, the general phrase must be
    // absent, so a message about either list would fail the check. One comparison below covers
    // both.
    const QString said = c.listSaid ? QStringLiteral("\n\nAcme couldn't be added to your ") + QString::fromUtf8(c.listSaid)
                                    : QStringLiteral("couldn't be added");
    EXPECT_EQ(screen->resultText().contains(said), c.listSaid != nullptr) << screen->resultText().toStdString();

    EXPECT_EQ(namesIn(invoicesFolder), QStringList{"Invoice INV-0007 - Acme.pdf"});
    const QList<InvoiceRecord> records = storedRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().number, "INV-0007");
    EXPECT_EQ(records.front().processedFileId, idOf(invoicesFolder, "Invoice INV-0007 - Acme.pdf"));
    const QList<Client> clients = storedClients();
    // One client even in the cases whose result says that Acme could not be added: the write did
    // land, and just its answer was lost. The merchant count below holds for the same reason.
    ASSERT_EQ(clients.size(), 1);
    EXPECT_EQ(clients.front().name, "Acme");
    EXPECT_EQ(sheets->displayedRows(workspace.referenceListsSpreadsheetId, "MerchantList").count(QStringList{"Acme"}), 1);
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 8);
    EXPECT_EQ(storedSettings().nextQuoteNumber, 3);
}

// The table goes through the writes of a save: upload, row, counter, merchant, client. The upload,
// the row and the client also come with their look-up refused. For the first two this fails the
// save, as the document itself is in doubt; for the client it turns into a paragraph of the
// result.
INSTANTIATE_TEST_SUITE_P(
    EachWrite, InvoiceLostAnswer,
    testing::Values(
        LostAnswerCase{"upload", {{"POST", "/upload/drive/v3/files", dropAfterApply}}, false},
        LostAnswerCase{"upload and its look-up",
                       {{"POST", "/upload/drive/v3/files", dropAfterApply},
                        {"GET", "/drive/v3/files", refused, std::pair{QByteArray("POST"), QString("/upload/drive/v3/files")}}},
                       true},
        LostAnswerCase{"invoices row", {{"POST", "Invoices'!A1:append", dropAfterApply}}, false},
        LostAnswerCase{"invoices row and its look-up",
                       {{"POST", "Invoices'!A1:append", dropAfterApply},
                        {"GET", "Invoices'!A2", refused, std::pair{QByteArray("POST"), QString("Invoices'!A1:append")}}},
                       true},
        // Read back at once: the counter moved.
        LostAnswerCase{"counter", {{"PATCH", "/drive/v3/files/{refs}", dropAfterApply}}, false},
        // The customer's lists: the document is stored, and the result says which list the
        // customer may be missing from (the lost write may have landed, as it did here).
        LostAnswerCase{"merchant row", {{"POST", "MerchantList'!A", dropAfterApply}}, false, "merchants."},
        LostAnswerCase{"client row", {{"POST", "Clients'!A", dropAfterApply}}, false},
        LostAnswerCase{"client row and its look-up",
                       {{"POST", "Clients'!A", dropAfterApply},
                        {"GET", "Clients'!A2", refused, std::pair{QByteArray("POST"), QString("Clients'!A")}}},
                       false, "clients."}),
    [](const testing::TestParamInfo<LostAnswerCase> &info) {
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so the rest
        // is replaced: "invoices row" becomes invoices_row. Two names that differ in nothing but
        // such characters would clash.
        std::string name = info.param.name;
        // The cast matters: isalnum() is undefined for a negative value, which a plain char can
        // hold.
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// The first Save's row lands unseen; the user makes the document a quote before saving again.
TEST_F(InvoiceSave, AKindSwitchedAfterALostAppendMovesTheCounterOfTheKindSaved)
{
    InvoiceCreateController &editor = open({});
    fillIn();
    cloud.server().addFault("POST", "Invoices'!A1:append", dropAfterApply);
    // Refuses the look-up after the append for as long as the fault stands. The reads made when
    // the editor opened came before the append and are not touched.
    cloud.server().addFault(fake::FaultMatch{"GET", "Invoices'!A2", {}, std::pair{QByteArray("POST"), QString("Invoices'!A1:append")}},
                            refused, -1);
    saveAnswering(true);
    ASSERT_TRUE(screen && editor.hasError());
    cloud.server().clearFaults();
    editor.draft()->setKind(true);
    // Switching the kind replaces the proposed number with one from the quote counter.
    ASSERT_EQ(editor.draft()->number(), "Q-0003");
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
    EXPECT_EQ(screen->resultTitle(), "Quote saved");

    const QList<InvoiceRecord> records = storedRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().kind, InvoiceRecordKind::quote);
    EXPECT_EQ(records.front().number, "Q-0003");
    // The upload of the failed save lay in the invoices folder under the invoice's name, and it
    // has to be gone once the quote is stored.
    EXPECT_TRUE(namesIn(invoicesFolder).isEmpty()) << namesIn(invoicesFolder).join(", ").toStdString();
    EXPECT_EQ(namesIn(quotesFolder), QStringList{"Quote Q-0003 - Acme.pdf"});
    EXPECT_EQ(records.front().processedFileId, idOf(quotesFolder, "Quote Q-0003 - Acme.pdf"));
    // No invoice was stored in the end, so the invoice counter stays at 7 and the next invoice can
    // still be INV-0007.
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 7);
    EXPECT_EQ(storedSettings().nextQuoteNumber, 4);
}

// A number typed far ahead must not drag the counter along: storing INV-0100 moves it from 7 to 8,
// and INV-0008 is proposed next. The typed number counts again when the counter reaches it.
TEST_F(InvoiceSave, ATypedNumberMovesNoLaterProposal)
{
    open({});
    fillIn();
    screen->draft()->setNumber(QStringLiteral("INV-0100"));
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown());
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 8);
    open({});
    EXPECT_EQ(screen->draft()->number(), "INV-0008");

    // The counter lowered in settings is what proposes; only numbers in the tab are skipped.
    InvoiceSettings lowered = storedSettings();
    // 99 is free, so it is proposed although the higher INV-0100 exists. With the counter at 100
    // the number is taken, and the proposal steps on to INV-0101.
    lowered.nextInvoiceNumber = 99;
    storeSettings(lowered);
    open({});
    EXPECT_EQ(screen->draft()->number(), "INV-0099");
    lowered.nextInvoiceNumber = 100;
    storeSettings(lowered);
    open({});
    EXPECT_EQ(screen->draft()->number(), "INV-0101");
}

// A logo that cannot be fetched does not stop the save. The document is made without it, the
// result ends with a hint, and the log names the file once.
TEST_F(InvoiceSave, AMissingLogoIsLeftOutAndSaid)
{
    InvoiceSettings withLogo = settings;
    // An id that no file in the fake Drive has, so its download fails.
    withLogo.logoFileId = QStringLiteral("goneLogo123");
    storeSettings(withLogo);
    open({});
    fillIn();
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown());
    EXPECT_TRUE(screen->resultText().endsWith(
        "Your logo couldn't be found in Drive, so this one was generated without it \u2014 check Invoicing settings."));
    EXPECT_EQ(log.count("CreateInvoiceScreen: logo download failed for fileId=goneLogo123, generating without it"), 1);
}

// Checks the text read back from the PDF and the font it is drawn with. Text alone would not show
// whether the font travels with the file; without it, another machine might not display the
// characters.
TEST_F(InvoiceSave, KoreanTextIsPrintedInAnEmbeddedFont)
{
    open({});
    fillIn(QStringLiteral("김민준"));
    InvoiceDraftModel *draft = screen->draft();
    draft->setAddressLine1(QStringLiteral("서울특별시 강남구"));
    draft->lines().front()->setDescription(QStringLiteral("설계 한국어"));
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown());
    const QString fileId = storedRecords().back().processedFileId.value_or(QString());
    const QString text = pdfText(fileId);
    for (const QString &typed : {QStringLiteral("김민준"), QStringLiteral("서울특별시 강남구"), QStringLiteral("설계 한국어")})
        EXPECT_TRUE(text.contains(typed)) << typed.toStdString() << "\n" << text.toStdString();
    const QStringList fonts = pdfFonts(fileId);
    // The font is recognised by its family name in the listing; the listing itself is printed when
    // no line has it.
    const auto korean = std::find_if(fonts.begin(), fonts.end(), [](const QString &line) { return line.contains("Nanum"); });
    ASSERT_NE(korean, fonts.end()) << fonts.join(u'\n').toStdString();
    // pdffonts ends its lines with: embedded, subset, unicode map, and the two numbers of the
    // object id. The embedded column is thus the fifth from the end. Counting from the start would
    // not work, because the type, such as CID TrueType, can contain a space.
    const QStringList columns = korean->simplified().split(u' ');
    ASSERT_GE(columns.size(), 6);
    EXPECT_EQ(columns[columns.size() - 5], "yes") << "embedded";
    // The size stands in for a subset check: the PDF has to stay under 204800 bytes, which a full
    // Korean font would exceed.
    EXPECT_LT(drive->file(fileId)->content.size(), 200 * 1024) << "only the glyphs used are embedded (the writer names no subset tag)";
}

// The editor names the characters before a preview is made and is ready to save again once they
// are replaced. The character U+13000 lies outside the basic plane and takes two units in a
// QString, so a check that went unit by unit would not name it properly.
TEST_F(InvoiceSave, CharactersNoFontCanPrintAreNamedAndSavingWaits)
{
    InvoiceCreateController &editor = open({});
    fillIn(QString::fromUtf8("Acme \U00013000"));
    InvoiceDraftModel *draft = editor.draft();
    draft->lines().front()->setDescription(QString::fromUtf8("Survey \u2C00\U00013000"));
    ASSERT_TRUE(waitUntil([&] { return !editor.canSave(); }));
    // U+13000 stands in both the customer's name and the description but is named once, and it
    // comes first because the customer's name does.
    EXPECT_EQ(draft->pageFitProblem(),
              QString::fromUtf8("No font can print these characters: \U00013000 \u2C00. Replace or remove them before saving."));
    editor.save();
    EXPECT_FALSE(editor.saving());
    EXPECT_EQ(harness->router.pages().size(), 2u) << "no preview";

    // Both fields have to be cleared of such characters, since either one alone would keep the
    // message.
    draft->setCustomerName(QStringLiteral("Acme"));
    draft->lines().front()->setDescription(QStringLiteral("Survey"));
    EXPECT_TRUE(waitUntil([&] { return editor.canSave(); }));
    EXPECT_EQ(draft->pageFitProblem(), "");
}

// The room for lines depends on the height of the header, and that depends on the logo. If the
// editor measured without the logo, it would allow more lines than the saved page can take, and
// the save would fail after the preview.
TEST_F(InvoiceSave, TheEditorChecksThePageWithTheStoredLogoSoTheSaveAgrees)
{
    // A wide logo leaves the business's long name and address a narrow column: a taller header.
    QImage wide(1200, 100, QImage::Format_RGB32);
    wide.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer must be open for writing before the image is saved into it; the bytes end up in
    // png, which has to outlive the buffer.
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "PNG");
    InvoiceSettings withLogo = settings;
    withLogo.businessName = QStringLiteral("Harbour Plumbing, Gasfitting, Drainage and Roofing Services");
    withLogo.addressLine1 = QStringLiteral("Unit 14, The Marina Business Park");
    withLogo.addressLine2 = QStringLiteral("1284 Stuart Highway, Berrimah Industrial Estate");
    withLogo.city = QStringLiteral("Darwin");
    withLogo.state = QStringLiteral("Northern Territory");
    withLogo.postcode = QStringLiteral("0828");
    withLogo.email = QStringLiteral("accounts.receivable@harbourplumbing.example.com");
    // Put into the fake Drive as a real file, so that both the editor's check and the save can
    // download it. The settings must be stored before the editor opens, as it reads them then.
    withLogo.logoFileId = drive->addFile(QStringLiteral("logo.png"), workspace.rootFolderId, "image/png", png);
    storeSettings(withLogo);

    InvoiceCreateController &editor = open({});
    fillIn();
    InvoiceDraftModel *draft = editor.draft();
    // 40 lines, the one from fillIn() included, are meant to be too many under this tall header;
    // the wait that follows checks that they are.
    while (draft->lines().size() < 40) {
        draft->addLine();
        draft->lines().back()->setDescription(QStringLiteral("Copper elbow 15 mm, fitted"));
        draft->lines().back()->setUnitPriceText(QStringLiteral("12.40"));
    }
    ASSERT_TRUE(waitUntil([&] { return !draft->pageFitProblem().isEmpty(); })) << "40 lines do not fit under this header";
    static const QRegularExpression most(QStringLiteral("^Too many lines for one page: at most (\\d+) lines fit"));
    const QRegularExpressionMatch match = most.match(draft->pageFitProblem());
    ASSERT_TRUE(match.hasMatch()) << draft->pageFitProblem().toStdString();
    // The limit is taken from the editor's own message and not written down here, so the test
    // holds when the layout or the fonts shift the number a little.
    const int fits = match.captured(1).toInt();
    // Guards the loop below: unless the limit is under 40, no line would be removed.
    ASSERT_LT(fits, 40);

    // As many lines as the editor says fit: the save draws them all on the page.
    while (draft->lines().size() > fits)
        draft->removeLine(int(draft->lines().size()) - 1);
    // Exactly the stated number of lines must be accepted; one less would hide an error of one in
    // the limit.
    ASSERT_TRUE(waitUntil([&] { return editor.canSave(); }));
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown()) << (screen ? screen->error().report("Invoice").toStdString() : std::string());
    // The record holds the full number of lines, so the save neither failed on the page nor
    // dropped a line to make them fit.
    EXPECT_EQ(storedRecords().back().lineItems.size(), fits);
}

// ---- Editing a saved record ----

struct InvoiceEdit : InvoiceEditorFixture
{
    // The record as it reads back from the sheet after SetUp(), not as it was built there.
    InvoiceRecord stored;
    // Drive id of the PDF the stored record points to, which a successful edit has to replace and
    // trash.
    QString oldPdf;

    // Puts one finished invoice into the tab, with fields the editor does not show as input: a
    // paid status, a payment date and a linked row. An edit has to carry them over. Its number, 5,
    // lies below the counter at 7, so new invoices do not run into it.
    void SetUp() override
    {
        // Comes first, because the Drive, the folder ids and the sheets service used below are
        // made there.
        InvoiceEditorFixture::SetUp();
        oldPdf = drive->addFile(QStringLiteral("Invoice INV-0005 - Acme.pdf"), invoicesFolder, "application/pdf", "%PDF-old");
        stored.id = QStringLiteral("4a1f-rec");
        stored.number = QStringLiteral("INV-0005");
        stored.status = InvoiceRecordStatus::paid;
        stored.clientName = QStringLiteral("Acme");
        stored.issueDate = QDateTime(QDate(2025, 1, 10), QTime(0, 0));
        stored.dueDate = QDateTime(QDate(2025, 1, 24), QTime(0, 0));
        stored.paymentDate = QDateTime(QDate(2025, 1, 20), QTime(0, 0));
        stored.linkedRowId = QStringLiteral("row-9");
        stored.subtotal = 100;
        stored.taxAmount = 10;
        stored.total = 110;
        stored.lineItems = {{QStringLiteral("Hay bales"), 2, QString(), 50, 10}};
        stored.templateId = QStringLiteral("classic");
        stored.processedFileId = oldPdf;
        stored.createdAt = QDateTime(QDate(2025, 1, 10), QTime(8, 0));
        InvoiceTrackingService tracking(sheetsService, clock, log);
        test::waitFor(tracking.addRecord(workspace.spreadsheetId, stored));
        // Read back, so that later comparisons use dates and ids in the form the sheet gives them
        // and do not fail on what the round trip changes.
        stored = storedRecords().front();
    }
};

// An edit changes the notes and the PDF, and the rest of the row has to survive: id, paid status,
// creation and payment dates, linked row. The new PDF is a new file, so the old one must be
// trashed and the new one must not be.
TEST_F(InvoiceEdit, KeepsTheRecordsIdentityAndTrashesTheOldPdf)
{
    InvoiceCreateController &editor = open({InvoiceRecordKind::invoice, {}, stored.id});
    EXPECT_EQ(editor.title(), "Edit Invoice");
    EXPECT_EQ(editor.saveLabel(), "Preview & save changes");
    EXPECT_EQ(editor.draft()->number(), "INV-0005");
    editor.draft()->setNotes(QStringLiteral("Thanks again"));
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown());
    EXPECT_EQ(screen->resultTitle(), "Invoice updated");
    EXPECT_EQ(screen->resultText(), "Changes saved and the PDF regenerated.");

    const QList<InvoiceRecord> records = storedRecords();
    ASSERT_EQ(records.size(), 1);
    const InvoiceRecord &after = records.front();
    EXPECT_EQ(after.id, stored.id);
    EXPECT_EQ(after.status, InvoiceRecordStatus::paid);
    EXPECT_EQ(after.createdAt, stored.createdAt);
    EXPECT_EQ(after.paymentDate, stored.paymentDate);
    EXPECT_EQ(after.linkedRowId, stored.linkedRowId);
    EXPECT_EQ(after.notes, "Thanks again");
    // Without this check, a save that kept the old file id would be told apart from a good one by
    // the trash checks alone.
    EXPECT_NE(after.processedFileId, oldPdf);
    EXPECT_TRUE(drive->isTrashed(oldPdf));
    EXPECT_FALSE(drive->isTrashed(*after.processedFileId));
    EXPECT_EQ(storedSettings().nextInvoiceNumber, 7) << "an edit changes no counter";
    EXPECT_EQ(storedSettings().nextQuoteNumber, 3);
}

// The row is changed between the editor's read and its write. The save has to notice this, leave
// the other change in place and take back its own upload. The old PDF stays, since the row still
// points to it.
TEST_F(InvoiceEdit, AChangeMadeElsewhereShowsTheBannerAndKeepsTheOldPdf)
{
    InvoiceCreateController &editor = open({InvoiceRecordKind::invoice, {}, stored.id});
    editor.draft()->setNotes(QStringLiteral("Mine"));
    // Another device edits the row's notes (column O) after the screen read it.
    sheets->setCells(workspace.spreadsheetId, QStringLiteral("Invoices"), QStringLiteral("O2"), {{"Theirs"}});
    saveAnswering(true);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(editor.hasError());
    EXPECT_TRUE(editor.error().message().contains("changed elsewhere")) << editor.error().message().toStdString();
    EXPECT_FALSE(editor.saving());
    EXPECT_FALSE(drive->isTrashed(oldPdf));
    EXPECT_EQ(namesIn(invoicesFolder), QStringList{"Invoice INV-0005 - Acme.pdf"}) << "the refused save's upload is trashed";
    // The refused upload had the same name as the old file, so the id is what proves that the
    // right one of the two was left.
    EXPECT_EQ(idOf(invoicesFolder, "Invoice INV-0005 - Acme.pdf"), oldPdf);
    EXPECT_EQ(storedRecords().front().notes, "Theirs");
    // The client is written after the row, so a refused row must leave the client list empty.
    EXPECT_TRUE(storedClients().isEmpty()) << "no client written";
}

// Two devices store one document at once: this save's row write lands, then the other device
// opens the document and stores it before this save's answer comes back. This save's sweep
// leaves the PDF the row now holds; the file this save replaced and its own upload go.
TEST_F(InvoiceEdit, ASweepLeavesThePdfAnotherDeviceStoredMeanwhile)
{
    InvoiceCreateController &mine = open({InvoiceRecordKind::invoice, {}, stored.id});
    mine.draft()->setNotes(QStringLiteral("Mine"));
    // The held request is carried out and its answer kept back until releaseHeld(); the check on
    // minePdf below relies on the row having changed already.
    cloud.server().addFault("PUT", "Invoices'!A", fake::Fault{fake::Fault::Kind::Held});
    mine.save();
    InvoicePreviewController *preview = waitForPreview();
    // The preview is answered by hand here, because saveAnswering() waits for the save to end and
    // this one cannot end while its answer is held.
    ASSERT_NE(preview, nullptr);
    preview->looksGood();
    ASSERT_TRUE(waitUntil([&] { return cloud.server().heldCount() == 1; }, std::chrono::seconds(60)));
    const std::optional<QString> minePdf = storedRecords().front().processedFileId;
    // Proves that the row already points to the new upload while the save is still waiting.
    ASSERT_TRUE(minePdf && *minePdf != oldPdf);

    // The other device: an editor of its own, on the row as this save left it.
    std::unique_ptr<ScreenHarness> myHarness = std::move(harness);
    const QPointer<InvoiceCreateController> myScreen = screen;
    open({InvoiceRecordKind::invoice, {}, stored.id});
    EXPECT_EQ(screen->draft()->notes(), "Mine");
    screen->draft()->setNotes(QStringLiteral("Theirs"));
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown()) << (screen ? screen->error().report("Invoice").toStdString() : "");
    const std::optional<QString> theirPdf = storedRecords().front().processedFileId;
    // The second editor may still have loads running over the clients it shares with the first, so
    // they are let finish before the harness is put aside.
    ASSERT_TRUE(waitUntil([&] { return editorLoadsSettled(); }, std::chrono::seconds(30)));
    // Held in a local until the test ends, so that the second editor is not destroyed while the
    // first one finishes.
    const std::unique_ptr<ScreenHarness> theirHarness = std::move(harness);
    harness = std::move(myHarness);
    // Has to follow the harness, so that the checks below ask the first editor again and not the
    // second.
    screen = myScreen;

    cloud.server().releaseHeld();
    // Also ends when the editor is gone or has stopped saving without a result; the assertion
    // after it then fails at once with the error text and does not wait out the minute.
    ASSERT_TRUE(waitUntil([&] { return !screen || screen->resultShown() || !screen->saving(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(screen && screen->resultShown()) << (screen ? screen->error().report("Invoice").toStdString() : "");

    const QList<InvoiceRecord> records = storedRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().notes, "Theirs");
    // The row belongs to the second save. A sweep that kept the file it had uploaded itself would
    // trash this one and leave the row pointing into the trash.
    ASSERT_EQ(records.front().processedFileId, theirPdf);
    ASSERT_TRUE(theirPdf && drive->file(*theirPdf));
    EXPECT_FALSE(drive->isTrashed(*theirPdf)) << "the file the row holds";
    EXPECT_TRUE(pdfText(*theirPdf).contains("Theirs")) << pdfText(*theirPdf).toStdString();
    EXPECT_TRUE(drive->isTrashed(*minePdf));
    EXPECT_TRUE(drive->isTrashed(oldPdf));
    EXPECT_EQ(namesIn(invoicesFolder), QStringList{"Invoice INV-0005 - Acme.pdf"});
}

// A sweep that cannot read the row trashes nothing that could be the row's: the next stored
// write of the document takes what it left.
TEST_F(InvoiceEdit, ASweepThatCannotReadTheRowLeavesThePdfsToTheNextStoredWrite)
{
    // Marks the old PDF as belonging to this document, which SetUp() does not do. By the second
    // save the row has long stopped naming this file, and still it is expected to be swept.
    drive->setAppProperty(oldPdf, QString(DriveKeys::documentPdfOf), stored.id);
    InvoiceCreateController &editor = open({InvoiceRecordKind::invoice, {}, stored.id});
    editor.draft()->setNotes(QStringLiteral("Thanks again"));
    // Fails a read of the rows once the row's own write has gone through. The editor's first load
    // comes before that write and is not hit, so the save itself succeeds and the sweep alone is
    // left blind.
    cloud.server().addFault(fake::FaultMatch{"GET", "Invoices'!A2", {}, std::pair<QByteArray, QString>{"PUT", "Invoices'!A"}},
                            fake::Fault{fake::Fault::Kind::Status, 503});
    saveAnswering(true);
    cloud.server().clearFaults();
    ASSERT_TRUE(screen && screen->resultShown()) << (screen ? screen->error().report("Invoice").toStdString() : "");
    const std::optional<QString> firstPdf = storedRecords().front().processedFileId;
    ASSERT_TRUE(firstPdf && *firstPdf != oldPdf);
    EXPECT_FALSE(drive->isTrashed(*firstPdf));
    // The row no longer names this file, but the sweep could not confirm that, so leaving it is
    // the cautious choice.
    EXPECT_FALSE(drive->isTrashed(oldPdf));

    screen->closeResult();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    open({InvoiceRecordKind::invoice, {}, stored.id});
    screen->draft()->setNotes(QStringLiteral("Thanks once more"));
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown());
    const std::optional<QString> held = storedRecords().front().processedFileId;
    ASSERT_TRUE(held);
    EXPECT_FALSE(drive->isTrashed(*held));
    EXPECT_TRUE(pdfText(*held).contains("Thanks once more"));
    // The second save replaces the file of the first and also clears what that one had to leave,
    // so one PDF remains in the folder.
    EXPECT_TRUE(drive->isTrashed(*firstPdf));
    EXPECT_TRUE(drive->isTrashed(oldPdf));
    EXPECT_EQ(namesIn(invoicesFolder), QStringList{"Invoice INV-0005 - Acme.pdf"});
}

// The client's row refused twice, then written: each retry updates what the one before stored,
// so none is taken for a change made elsewhere, and one PDF is left in the folder.
// The client write fails on two Saves in turn, each from the document opened again: each ends
// in its result, saying so; the next Save adds the client, and each document is stored once.
TEST_F(InvoiceEdit, SavesWhoseClientWriteFailsSayItAndTheNextUpdatesWhatTheLastStored)
{
    // The new invoice runs first and ends by adding Acme to the clients. In the second case Acme
    // is therefore already listed, and it is the PUT fault that strikes instead of the POST.
    const struct
    {
        const char *name;
        bool opensRecord;
        const char *number;
        const char *firstTitle;
    } cases[] = {
        {"new invoice", false, "INV-0007", "Invoice saved"},
        {"edited invoice", true, "INV-0005", "Invoice updated"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceCreateRequest request;
        if (c.opensRecord)
            request.recordId = stored.id;
        open(request);
        if (!c.opensRecord)
            fillIn();
        screen->draft()->setNotes(QStringLiteral("Thanks again"));
        // Closes the result and opens the stored document from its row. The row is found by
        // number, since the id of the new invoice was given by the save and is not known here.
        auto reopenStored = [&] {
            screen->closeResult();
            ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
            InvoiceCreateRequest again;
            for (const InvoiceRecord &r : storedRecords())
                if (r.number == c.number)
                    again.recordId = r.id;
            ASSERT_TRUE(again.recordId);
            open(again);
            EXPECT_EQ(screen->draft()->notes(), "Thanks again");
        };
        // Two failing rounds: the first gives the title of a new or an edited document, the second
        // is an edit in both cases.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Appended for a new client, updated in place for one already listed.
            cloud.server().addFault("POST", "Clients'!A", fake::Fault{fake::Fault::Kind::Status, 403});
            cloud.server().addFault("PUT", "Clients'!A", fake::Fault{fake::Fault::Kind::Status, 403});
            saveAnswering(true);
            ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
            EXPECT_EQ(screen->resultTitle(), attempt == 0 ? c.firstTitle : "Invoice updated");
            EXPECT_TRUE(screen->resultText().endsWith(
                QString::fromUtf8("\n\nAcme couldn't be added to your clients. Add it in Clients settings, or the next "
                                  "invoice or quote you save for Acme adds it. Your account isn't allowed to do this.")))
                << screen->resultText().toStdString();
            // Lifts the fault that was not used too. Left in place, it would strike in the third
            // save, which has to go through.
            cloud.server().clearFaults();
            reopenStored();
            // An ASSERT inside the lambda returns from the lambda alone, so the test has to look
            // for its failure here and stop by itself.
            if (HasFatalFailure())
                return;
        }
        saveAnswering(true);
        ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
        EXPECT_EQ(screen->resultTitle(), "Invoice updated");
        EXPECT_EQ(screen->resultText(), "Changes saved and the PDF regenerated.");

        const QString fileName = QStringLiteral("Invoice ") + c.number + QStringLiteral(" - Acme.pdf");
        EXPECT_EQ(namesIn(invoicesFolder).count(fileName), 1) << namesIn(invoicesFolder).join(", ").toStdString();
        const QList<InvoiceRecord> records = storedRecords();
        // The opened INV-0005 and the INV-0007 the first case made, each once.
        EXPECT_EQ(records.size(), 2);
        const auto made = std::find_if(records.begin(), records.end(), [&](const InvoiceRecord &r) {
            return r.number == c.number;
        });
        ASSERT_NE(made, records.end());
        EXPECT_EQ(made->notes, "Thanks again");
        EXPECT_EQ(made->processedFileId, idOf(invoicesFolder, fileName));
        // The new invoice moved the counter from 7 to 8 on its first save. The two saves after it
        // and the three of the second case are edits and leave it there.
        EXPECT_EQ(storedSettings().nextInvoiceNumber, 8);
        EXPECT_EQ(storedClients().size(), 1);
        screen->closeResult();
        EXPECT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

// An id with no row in the tab ends in a state of its own, missing, and not in an error, and the
// empty form cannot be saved.
TEST_F(InvoiceEdit, ARecordThatIsGoneSaysSo)
{
    InvoiceCreateRequest request;
    request.recordId = QStringLiteral("no-such-record");
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    // Made as a local over the fixture's harness, so it is destroyed before the harness whose
    // context it uses.
    InvoiceCreateController editor(harness->context(), request);
    // Waits for the end of loading and not for the expected state, so a wrong state is reported by
    // the check below.
    ASSERT_TRUE(waitUntil([&] { return editor.contentState() != "loading"; }, std::chrono::seconds(30)));
    EXPECT_EQ(editor.contentState(), "missing");
    EXPECT_EQ(editor.contentMessage(), "This document is no longer in your Invoices tab.");
    EXPECT_FALSE(editor.canSave());
}

// The records or the settings refused: each line says why in words after the editor's prefix,
// keeps the server's answer for "Copy full details", and Retry reads again.
TEST_F(InvoiceEdit, RefusedReadsSayWhyKeepTheDetailsAndRetry)
{
    // The third value is the text of the server's answer, which expectSaidInWords() looks for in
    // the failure.
    fake::Fault refused{fake::Fault::Kind::Status, 403, QStringLiteral("Refused here")};
    cloud.server().addFault("GET", "Invoices'!", refused, -1);
    InvoiceCreateRequest request;
    request.recordId = QStringLiteral("no-such-record");
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    InvoiceCreateController editor(harness->context(), request);
    ASSERT_TRUE(waitUntil([&] { return editor.contentState() == "error"; }, std::chrono::seconds(30)));
    expectSaidInWords(editor.contentFailure(), "Couldn't load this document: Your account isn't allowed to do this.",
                      "Refused here");
    EXPECT_EQ(editor.contentMessage(), editor.contentFailure().text());
    EXPECT_FALSE(editor.canSave());
    cloud.server().clearFaults();
    // Counted after the refused load, so that the comparison below shows that Retry went to the
    // server again and did not answer from memory.
    const qsizetype reads = cloud.server().requestsTo("Invoices'!", "GET").size();
    editor.retryLoad();
    // The record does not exist, so a read that now succeeds ends in missing; leaving the error
    // state this way shows that the new answer was used.
    ASSERT_TRUE(waitUntil([&] { return editor.contentState() == "missing"; }, std::chrono::seconds(30)));
    EXPECT_GT(cloud.server().requestsTo("Invoices'!", "GET").size(), reads);
    EXPECT_FALSE(editor.contentFailure().present());
    // The editor is a local and some of its other loads may still be running over the fixture's
    // clients, so they are waited for before it goes.
    EXPECT_TRUE(waitUntil([&] { return editorLoadsSettled(); }, std::chrono::seconds(30)));
}

// The settings are kept on the Reference Lists file in Drive, so refusing the reads of that file
// breaks them alone of what this test looks at. Saving stays off until they could be read, and
// Retry brings them in without a new editor.
TEST_F(InvoiceSave, RefusedSettingsSayWhyKeepTheDetailsAndRetry)
{
    fake::Fault refused{fake::Fault::Kind::Status, 403, QStringLiteral("Refused here")};
    cloud.server().addFault("GET", "/drive/v3/files/" + workspace.referenceListsSpreadsheetId, refused, -1);
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    InvoiceCreateController editor(harness->context(), {});
    ASSERT_TRUE(waitUntil([&] { return editor.settingsBroken(); }, std::chrono::seconds(30)));
    expectSaidInWords(editor.settingsFailure(),
                      "Your invoicing settings couldn't be read: Your account isn't allowed to do this.", "Refused here");
    EXPECT_FALSE(editor.canSave());
    cloud.server().clearFaults();
    editor.retrySettings();
    ASSERT_TRUE(waitUntil([&] { return !editor.settingsBroken(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([&] { return editorLoadsSettled(); }, std::chrono::seconds(30)));
}

// Whether prices include tax must come back from the stored document and not from the region's
// default, or the totals would shift on a plain reopening. The second save changes the notes
// alone.
TEST_F(InvoiceSave, ReopeningAndSavingUnchangedKeepsTheTotals)
{
    // With tax in the price, 100 × 10 / 110 is 9.09, which leaves 90.91. For the fine price, 7 ×
    // 0.145 = 1.015 is rounded to 1.02 and its tax to 0.10, which makes 1.12; a price cut to 0.15
    // or 0.14 on the way would give 1.05 or 0.98 instead.
    const struct
    {
        const char *name;
        bool inclusive;
        bool regionDefault;
        const char *quantity;
        const char *unitPrice;
        const char *subtotal;
        const char *tax;
        const char *total;
    } cases[] = {
        {"prices include tax", true, false, "2", "50", "90.91", "9.09", "100.00"},
        {"prices exclude tax where the region includes it", false, true, "2", "50", "100.00", "10.00", "110.00"},
        {"a unit price finer than cents", false, false, "7", "0.145", "1.02", "0.10", "1.12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before open(), so that the editor starts with this default. The second case has a
        // default opposite to the document's own choice.
        region.taxInclusive = c.regionDefault;
        open({});
        fillIn();
        screen->draft()->lines().front()->setQuantityText(QString::fromLatin1(c.quantity));
        screen->draft()->lines().front()->setUnitPriceText(QString::fromLatin1(c.unitPrice));
        screen->draft()->setPricesIncludeTax(c.inclusive);
        saveAnswering(true);
        ASSERT_TRUE(screen && screen->resultShown());
        // Copied, because the list it comes from is a temporary.
        const InvoiceRecord made = storedRecords().back();
        ASSERT_EQ(formatMoney(made.total), c.total);

        open({InvoiceRecordKind::invoice, {}, made.id});
        EXPECT_EQ(screen->draft()->pricesIncludeTax(), c.inclusive);
        EXPECT_EQ(screen->draft()->totalText(), c.total);
        screen->draft()->setNotes(QStringLiteral("Paid by transfer, thank you"));
        saveAnswering(true);
        ASSERT_TRUE(screen && screen->resultShown());

        const QList<InvoiceRecord> records = storedRecords();
        const auto after = std::find_if(records.begin(), records.end(), [&](const InvoiceRecord &r) { return r.id == made.id; });
        ASSERT_NE(after, records.end());
        EXPECT_EQ(after->notes, "Paid by transfer, thank you");
        EXPECT_EQ(formatMoney(after->subtotal), c.subtotal);
        EXPECT_EQ(formatMoney(after->taxAmount), c.tax);
        EXPECT_EQ(formatMoney(after->total), c.total);
        const QString text = pdfText(*after->processedFileId);
        for (const char *amount : {c.subtotal, c.tax, c.total})
            EXPECT_TRUE(text.contains(QStringLiteral("$") + QString::fromLatin1(amount))) << amount << "\n" << text.toStdString();
        // The payment link ends in the amount to pay, so the part after the last slash must equal
        // the total. value(0) gives an empty string when the PDF has no link, and the check then
        // fails without a crash.
        EXPECT_EQ(pdfLinks(*after->processedFileId).value(0).section(u'/', -1), c.total);
    }
}

// Whole cents of a money text ("$4.40", "-$1.00", "4.40").
qint64 centsOf(QString text)
{
    text.remove(u'$');
    // Rounded and not cut off, because a decimal times 100 can land just below the whole number:
    // 0.29 × 100 is 28.999999999999996 as a double, which would become 28.
    return std::llround(parseDecimalStrict(text).value_or(-1e9) * 100);
}

// The figures of a saved document as its PDF prints them (pdftotext -layout): each line's
// amount, by its description, and the totals by their labels (0 when not printed).
struct PrintedFigures
{
    // One entry per line, in the order of the lines passed in, also for a line whose row was not
    // found.
    QList<qint64> lineAmounts;
    qint64 subtotal = 0, discount = 0, tax = 0, total = 0;
};

// Looks for the lines by their descriptions and for the totals by their labels in the laid-out
// text. It relies on pdftotext's -layout, which keeps a printed row on one text row.
PrintedFigures printedFigures(const QString &layoutText, const QList<InvoiceLineItem> &lines)
{
    PrintedFigures printed;
    const QStringList rows = layoutText.split(u'\n');
    static const QRegularExpression money(QStringLiteral(R"(-?\$[0-9]+\.[0-9]{2})"));
    for (const InvoiceLineItem &line : lines) {
        // Takes the first row that contains the description, so a description must not be part of
        // an earlier row, as Item 1 is of Item 10.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const QString &r) { return r.contains(line.description); });
        QString last;
        // Runs through the amounts of the row and keeps the last one: the unit price comes before
        // the line's amount. A row that was not found is searched as an empty string and leaves
        // last empty.
        for (auto it = money.globalMatch(row == rows.end() ? QString() : *row); it.hasNext();)
            last = it.next().captured(0);
        printed.lineAmounts << centsOf(last);
    }
    const auto after = [&](const QString &label) -> qint64 {
        // The label must follow a space, a line break or the start of the text, and the amount
        // must follow the label with nothing but white space between.
        const QRegularExpression labelled(QStringLiteral(R"((?:^|\s))") + label + QStringLiteral(R"(\s+(-?\$[0-9]+\.[0-9]{2}))"));
        const QRegularExpressionMatch m = labelled.match(layoutText);
        // The sign is dropped, so a discount printed with a minus compares with the positive
        // amount in the record.
        return m.hasMatch() ? std::abs(centsOf(m.captured(1))) : 0;
    };
    printed.subtotal = after(QStringLiteral("Subtotal"));
    printed.discount = after(QStringLiteral("Discount"));
    printed.tax = after(QStringLiteral("GST"));
    printed.total = after(QStringLiteral("Total"));
    return printed;
}

// Two rules are checked for the row and for the printed page: subtotal − discount + tax equals the
// total to the cent, and the line amounts add up to the subtotal. Then the document is opened and
// saved untouched, and its figures must come out as they were issued.
TEST_F(InvoiceSave, FiguresAddUpAndADocumentReopensAndSavesUnchangedAsIssued)
{
    // Amounts that fall on half a cent: 4.995, 0.335, 0.335 and 1.015 add up to exactly 6.68, but
    // rounded up one by one they make 6.70. A page that prints rounded lines over a subtotal
    // rounded once would not add up.
    const QList<std::pair<const char *, const char *>> halfCents{{"1.5", "3.33"}, {"1", "0.335"}, {"1", "0.335"}, {"7", "0.145"}};
    // With tax in the price, 50 holds 4.545…, rounded to 4.55, so two such lines make 9.10, while
    // 100 taken at once holds 9.09.
    const QList<std::pair<const char *, const char *>> halves{{"1", "50"}, {"1", "50"}, {"1", "0.335"}};
    const struct
    {
        const char *name;
        bool inclusive;
        const char *discount;
        QList<std::pair<const char *, const char *>> lines;
    } cases[] = {
        {"tax on top", false, "", halfCents},
        {"tax on top, a discount", false, "1", halfCents},
        {"tax in the prices", true, "", halves},
        {"tax in the prices, a discount", true, "10", halves},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open({});
        fillIn();
        InvoiceDraftModel *draft = screen->draft();
        draft->setPricesIncludeTax(c.inclusive);
        for (qsizetype i = 0; i < c.lines.size(); ++i) {
            // fillIn() has already made the first line, which is filled anew here; a further line
            // is added for the entries after it.
            if (i > 0)
                draft->addLine();
            InvoiceLineDraft *line = draft->lines().back();
            line->setDescription(QStringLiteral("Item %1").arg(i + 1));
            line->setQuantityText(QString::fromLatin1(c.lines[i].first));
            line->setUnitPriceText(QString::fromLatin1(c.lines[i].second));
        }
        draft->setDiscountText(QString::fromLatin1(c.discount));
        saveAnswering(true);
        ASSERT_TRUE(screen && screen->resultShown());
        const InvoiceRecord made = storedRecords().back();

        open({InvoiceRecordKind::invoice, {}, made.id});
        EXPECT_EQ(screen->draft()->taxRateText(), "10") << "the rate it was made with";
        EXPECT_EQ(screen->draft()->pricesIncludeTax(), c.inclusive);
        EXPECT_EQ(screen->draft()->totalText(), formatMoney(made.total));
        // Nothing was touched since opening. Unlike in the test before, not even the notes change,
        // so the stored figures have to survive a pure round trip.
        saveAnswering(true);
        ASSERT_TRUE(screen && screen->resultShown());
        const QList<InvoiceRecord> records = storedRecords();
        const auto after = std::find_if(records.begin(), records.end(), [&](const InvoiceRecord &r) { return r.id == made.id; });
        ASSERT_NE(after, records.end());

        // Both saves go through the same checks. The first pass compares the record with itself,
        // which is trivial, but the sums and the printed page below it are not.
        for (const InvoiceRecord *record : {&made, &*after}) {
            SCOPED_TRACE(record == &made ? "issued" : "saved again unchanged");
            EXPECT_EQ(formatMoney(record->subtotal), formatMoney(made.subtotal));
            EXPECT_EQ(formatMoney(record->discountAmount), formatMoney(made.discountAmount));
            EXPECT_EQ(formatMoney(record->taxAmount), formatMoney(made.taxAmount));
            EXPECT_EQ(formatMoney(record->total), formatMoney(made.total));
            const qint64 subtotal = centsOf(formatMoney(record->subtotal));
            const qint64 discount = centsOf(formatMoney(record->discountAmount));
            const qint64 tax = centsOf(formatMoney(record->taxAmount));
            const qint64 total = centsOf(formatMoney(record->total));
            // Checked in whole cents, where the sum is exact; in doubles it could miss by the last
            // bit.
            EXPECT_EQ(subtotal - discount + tax, total) << "the row";
            // Guards the case itself: a discount that was lost on the way would still let the sums
            // add up.
            EXPECT_EQ(discount > 0, QString::fromLatin1(c.discount) != "");

            // The PDF of the first save has been replaced by now, but the fake Drive still hands
            // out its content by id.
            const QString layout = pdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout")},
                                           drive->file(*record->processedFileId)->content);
            const PrintedFigures printed = printedFigures(layout, record->lineItems);
            qint64 lineTaxes = 0;
            for (const InvoiceLineItem &line : record->lineItems)
                lineTaxes += centsOf(formatMoney(line.taxAmount));
            qint64 lines = 0;
            for (const qint64 amount : printed.lineAmounts)
                lines += amount;
            // With tax on top, the printed line amounts make the subtotal. With tax in the prices
            // they contain it, so the lines' taxes are added to the subtotal: a line of 100.00
            // stands against 90.91 + 9.09. The discount comes after the lines and plays no part
            // here.
            EXPECT_EQ(lines, printed.subtotal + (c.inclusive ? lineTaxes : 0)) << layout.toStdString();
            EXPECT_EQ(printed.subtotal - printed.discount + printed.tax, printed.total) << layout.toStdString();
            EXPECT_EQ((QList<qint64>{printed.subtotal, printed.discount, printed.tax, printed.total}),
                      (QList<qint64>{subtotal, discount, tax, total}));
            EXPECT_EQ(pdfLinks(*record->processedFileId).value(0).section(u'/', -1), formatMoney(record->total));
        }
    }
}

// Walks one open editor through inputs beyond the limit. Each has to be named as the reason, show
// no total and keep save() from starting; afterwards ordinary values must bring the editor back.
TEST_F(InvoiceSave, AmountsBeyondTheLargestAreRefusedInTheEditorAndNothingIsWritten)
{
    // 1 followed by 200 zeros still fits a double, but its square does not and would become
    // infinity. The case with both fields tests that the quantity is refused before such a product
    // counts.
    const QString huge = QStringLiteral("1") + QString(200, u'0');
    // Some inputs pass one by one and fail together: 2000000 × 1000000 is 2 × 10^12, and
    // 999999999999 is within the limit until 10 % tax makes it 1099999999998.90. The check
    // therefore has to look at products and totals and not just at what was typed.
    const struct
    {
        const char *name;
        QString quantity, unitPrice, discount;
        const char *problem;
        QString rate = QStringLiteral("10");
    } cases[] = {
        {"a quantity", huge, QStringLiteral("1"), {}, "Line 1: the quantity is above 999999999999.99, the most a document takes."},
        {"a unit price", QStringLiteral("2"), huge, {}, "Line 1: the unit price is above 999999999999.99, the most a document takes."},
        {"both", huge, huge, {}, "Line 1: the quantity is above 999999999999.99, the most a document takes."},
        {"their product", QStringLiteral("2000000"), QStringLiteral("1000000"), {},
         "Line 1: the amount is above 999999999999.99, the most a document takes."},
        {"a discount", QStringLiteral("2"), QStringLiteral("50"), huge,
         "The discount is above 999999999999.99, the most a document takes."},
        {"the total with its tax", QStringLiteral("1"), QStringLiteral("999999999999"), {},
         "The total is above 999999999999.99, the most a document takes."},
        {"the tax rate", QStringLiteral("2"), QStringLiteral("50"), {},
         "The GST rate is above 999999999999.99, the most a document takes.", QString(300, u'9')},
    };
    open({});
    fillIn();
    InvoiceDraftModel *draft = screen->draft();
    InvoiceLineDraft *line = draft->lines().front();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All four inputs are set in each round, so nothing refused in one case is carried over
        // into the next.
        line->setQuantityText(c.quantity);
        line->setUnitPriceText(c.unitPrice);
        draft->setDiscountText(c.discount);
        draft->setTaxRateText(c.rate);
        EXPECT_EQ(draft->amountProblem(), c.problem);
        EXPECT_EQ(draft->totalShown(), QString::fromUtf8("\u2014")) << "no total is made from a refused number";
        EXPECT_FALSE(screen->canSave());
        screen->save();
        EXPECT_FALSE(screen->saving());
    }
    // Back to 2 × 50 with 10 % tax: the message clears and the total is $110.00 again, so a
    // refused number leaves no lasting mark on the draft.
    line->setQuantityText(QStringLiteral("2"));
    line->setUnitPriceText(QStringLiteral("50"));
    draft->setDiscountText(QString());
    draft->setTaxRateText(QStringLiteral("10"));
    EXPECT_EQ(draft->amountProblem(), "");
    EXPECT_EQ(draft->totalShown(), "$110.00");
    EXPECT_TRUE(screen->canSave());
    // Asked at the very end, so it covers the save() calls of all the cases.
    EXPECT_TRUE(storedRecords().isEmpty());
    EXPECT_TRUE(namesIn(invoicesFolder).isEmpty());
}

// Invoice settings an older version stored near or past the room the Reference Lists
// spreadsheet leaves them, on it or still on the cashbook. Whatever becomes of the counter, a
// document whose row and PDF are stored is saved; a counter that cannot be stored is said in the
// result, and the next document still gets a number no document has.
struct OlderSettingsCase
{
    const char *name;
    bool onCashbook;
    // With 0 the settings fill the room exactly, so one more byte needs one more chunk.
    int chunksPastRoom; // the stored settings take the room and this many chunks more
    int counter;
    bool fileFull; // the Reference Lists spreadsheet holds every other setting's keys
    // Equal to counter where the write is refused, and one more where it goes through.
    int storedCounter; // after the save
    const char *firstNumber;
    // Where the counter could not be stored, this still has to be a new number: with the counter
    // left at 999 and INV-0999 in the tab, it is INV-1000.
    const char *nextNumber;
    bool counterSaid; // the result says the counter could not be saved
};

void PrintTo(const OlderSettingsCase &c, std::ostream *os) { *os << c.name; }

struct InvoiceSaveOlderSettings : InvoiceEditorFixture, testing::WithParamInterface<OlderSettingsCase>
{
    // The settings in exactly `chunks` chunks: the receipt heading, never drawn on an invoice,
    // takes the slack.
    static InvoiceSettings filling(InvoiceSettings s, int chunks)
    {
        // The heading is emptied first, so that base measures the rest of the settings; the
        // padding then brings the JSON to exactly chunks × invoiceSettingsChunkBytes. The letter r
        // takes one byte in UTF-8 and needs no escape in JSON, so characters and bytes agree. The
        // rest must not be larger than the target, or the padding length would be negative.
        s.receiptHeading.clear();
        const int base = int(s.toJsonText().toUtf8().size());
        s.receiptHeading = QString(chunks * invoiceSettingsChunkBytes - base, u'r');
        return s;
    }
    // Writes the chunks straight to the file's properties and so goes round the size check that a
    // save of the settings makes.
    void storeAsAnOlderVersionDid(const QString &fileId, const InvoiceSettings &s)
    {
        for (const auto &[key, value] : invoiceSettingsProperties(s))
            drive->setAppProperty(fileId, key, value);
    }
    // Passing no value removes a property. The loop covers the highest number of chunks there can
    // be, so no chunk of a longer text stays behind and mixes with a shorter one.
    void clearSettings(const QString &fileId)
    {
        for (int i = 0; i < invoiceSettingsMaxChunks; ++i)
            drive->setAppProperty(fileId, invoiceSettingsChunkKey(i), std::nullopt);
    }
};

// Settings at or past their room must not cost the user a document. Whether the counter can be
// written or not, the row, the PDF and the client are stored, and a second document gets the next
// free number.
TEST_P(InvoiceSaveOlderSettings, AStoredDocumentIsSavedAndTheNextNumberIsNew)
{
    const OlderSettingsCase &c = GetParam();
    const QString refs = workspace.referenceListsSpreadsheetId;
    if (c.fileFull) {
        // Adds the region, conversion, mail filter and marker properties, so that together with
        // the settings' chunks the file is at Drive's limit; the assertion below checks that it is
        // met exactly.
        DrivePropertyWrite others = regionConfigProperties(region);
        others += cashbookConversionSettingsProperties(CashbookConversionSettings());
        others += emailFilterPreferencesProperties({QStringLiteral("pdf")}, QStringLiteral("invoice"));
        others.append({QString(DriveKeys::referenceLists), QStringLiteral("true")});
        for (const auto &[key, value] : others)
            drive->setAppProperty(refs, key, value);
    }
    InvoiceSettings older = settings;
    // Set before filling(), because the digits of the counter count towards the size: 999 becoming
    // 1000 after the save is one byte more.
    older.nextInvoiceNumber = c.counter;
    older = filling(older, invoiceSettingsChunkRoom() + c.chunksPastRoom);
    // The fixture keeps its own settings on this file. They have to go first, or they would be
    // found there in place of the ones stored on the cashbook.
    clearSettings(refs);
    storeAsAnOlderVersionDid(c.onCashbook ? workspace.spreadsheetId : refs, older);
    if (c.fileFull)
        ASSERT_EQ(drive->file(refs)->appProperties.size(), size_t(driveMaxAppProperties));

    InvoiceCreateController &editor = open({});
    EXPECT_EQ(editor.draft()->number(), c.firstNumber);
    fillIn();
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
    EXPECT_EQ(screen->resultTitle(), "Invoice saved");
    EXPECT_TRUE(screen->resultText().startsWith("Saved to Invoices To Be Processed."));
    const QString said = QStringLiteral("\n\nThe next invoice number couldn't be saved in Invoicing settings; new invoices "
                                        "are still numbered past the ones already saved. The invoice settings can't be "
                                        "saved: with the workspace's other settings they need 31 file properties, more "
                                        "than the 30 Google Drive allows. Shorten the longest invoicing details (default "
                                        "notes, payment details, address) in Invoicing settings and try again.");
    // Compared with a flag, so the two cases whose counter is stored must not show the message.
    EXPECT_EQ(screen->resultText().endsWith(said), c.counterSaid) << screen->resultText().toStdString();
    ASSERT_EQ(storedRecords().size(), 1);
    EXPECT_EQ(storedRecords().front().number, c.firstNumber);
    ASSERT_EQ(storedClients().size(), 1) << "the steps after the counter ran";
    const InvoiceSettings stored = storedSettings();
    EXPECT_EQ(stored.nextInvoiceNumber, c.storedCounter);
    // The padding has to come back unchanged, which shows that the settings were neither cut nor
    // partly written, also in the case where they moved to another file.
    EXPECT_EQ(stored.receiptHeading, older.receiptHeading) << "nothing else of the settings changed";
    EXPECT_LE(drive->file(refs)->appProperties.size(), size_t(driveMaxAppProperties));
    screen->closeResult();
    EXPECT_TRUE(waitUntil([&] { return screen.isNull(); }));

    // The next document is proposed a number no document has, and saved under it.
    open({});
    EXPECT_EQ(screen->draft()->number(), c.nextNumber);
    fillIn();
    saveAnswering(true);
    ASSERT_TRUE(screen && screen->resultShown()) << (screen && screen->hasError() ? screen->error().message().toStdString() : "");
    QStringList numbers;
    for (const InvoiceRecord &record : storedRecords())
        numbers << record.number;
    // The whole list is compared in order: two documents, two numbers, and none given twice.
    EXPECT_EQ(numbers, (QStringList{c.firstNumber, c.nextNumber}));
}

// These names go to GoogleTest as they stand, without the replacing done for the lost-answer
// cases, so they must consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Stored, InvoiceSaveOlderSettings,
    testing::Values(
        // Too large to move when read: the counter's write moves them at their size.
        OlderSettingsCase{"OnTheCashbookTooLargeToMove", true, 1, 7, false, 8, "INV-0007", "INV-0008", false},
        // At the room, the counter gaining a digit would take one chunk more: refused, and said.
        OlderSettingsCase{"AtTheRoomWithTheCounterGainingADigit", false, 0, 999, false, 999, "INV-0999", "INV-1000", true},
        // Past the room on a file Drive allows nothing more: the counter keeps their size.
        OlderSettingsCase{"PastTheRoomOnAFullFile", false, 1, 7, true, 8, "INV-0007", "INV-0008", false}),
    [](const testing::TestParamInfo<OlderSettingsCase> &info) { return std::string(info.param.name); });

// Settings that cannot be parsed must not be taken for missing ones. With defaults in their place
// the editor would propose a number from a fresh counter, so it shows the problem, proposes no
// number and does not save.
TEST_F(InvoiceSave, CorruptStoredSettingsAreShownAndSavingWaits)
{
    // Overwrites the first chunk with JSON that breaks off after a key, so that the text as a
    // whole no longer parses.
    drive->setAppProperty(workspace.referenceListsSpreadsheetId, QStringLiteral("pqivJson0"), QStringLiteral("{\"businessName\":"));
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    InvoiceCreateController editor(harness->context(), {});
    ASSERT_TRUE(waitUntil([&] { return editor.settingsBroken(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(editor.settingsProblem().startsWith("Your invoicing settings couldn't be read: "));
    EXPECT_FALSE(editor.canSave());
    EXPECT_EQ(editor.draft()->number(), "") << "no number proposed from the defaults";
    // Called despite canSave() being false; the check after the wait shows that it started
    // nothing, even once the other loads were done.
    editor.save();
    // Its other loads run over this fixture's clients: the test ends once they have.
    EXPECT_TRUE(waitUntil([&] { return editorLoadsSettled(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(editor.saving());
}

} // namespace
} // namespace pq::test
