// The invoicing screens in the real app over the fake cloud: the hub opened from its home
// tile with stored invoices and quotes, marking one paid (the income row lands in the
// cashbook), the full lists, and the settings, appearance, clients and Clear Spreadsheet screens.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"
#include "fakes/loopback_http_server.h"

#include "features/clear_spreadsheet/clear_spreadsheet_routes.h"
#include "features/invoices/invoice_list_controller.h"
#include "features/invoices/invoices_routes.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/invoices/client_service.h"

#include <QImage>
#include <QTemporaryDir>

namespace pq::test {
namespace {

// Shared steps for the invoicing tests. They drive the real window by object name, so a helper
// finds an item, clicks or types as a user would, then waits for the screen to settle. What was
// stored is checked apart from the screen, through services that read the same fake cloud as the
// app.
class InvoicesGui : public CloudShellFixture
{
protected:
    // Builds a stored document whose amounts agree with each other: 2 hours at 50 give the
    // subtotal of 100, tax of 10 brings the total to 110. Status and due date are left at their
    // defaults, so a test that needs a paid, voided or overdue document sets them on the result
    // before storing it.
    InvoiceRecord record(QString id, InvoiceRecordKind kind, QString number, QDate issued, QString client)
    {
        InvoiceRecord r;
        r.id = std::move(id);
        r.kind = kind;
        r.number = std::move(number);
        r.clientName = std::move(client);
        r.issueDate = QDateTime(issued, QTime(0, 0));
        r.subtotal = 100;
        r.taxAmount = 10;
        r.total = 110;
        r.lineItems = {InvoiceLineItem{QStringLiteral("Fencing"), 2, QStringLiteral("hours"), 50, 10}};
        r.createdAt = QDateTime(issued, QTime(9, 0));
        return r;
    }
    // Cards are named after the record's id, so record "a" is found as "card_a". A null result
    // means that no such card exists at the moment, which the tests use both to wait for a card
    // and to prove one absent.
    QQuickItem *cardOf(const QString &id) { return find(QStringLiteral("card_") + id); }
    QString badgeOf(const QString &id)
    {
        // The badge is searched for inside the card because the cards share the same inner object
        // names. A missing card or badge gives an empty string rather than a crash, so this can be
        // polled while a list is still loading.
        QQuickItem *card = cardOf(id);
        QQuickItem *badge = card ? find(QStringLiteral("badgeText"), card) : nullptr;
        return badge ? textOf(badge) : QString();
    }
    std::optional<MessagePresenter::DialogRequest> dialog()
    {
        // Returns the oldest pending request without answering it, so the dialog stays open until
        // closeMessage or answerDialog deals with it. If none turns up in time the result is
        // empty, which callers must test before reading the title.
        if (!waitUntil([&] { return !messages().pendingDialogs().empty(); }))
            return std::nullopt;
        return messages().pendingDialogs().front();
    }
    // Closes the message on screen with its "OK", as a user does.
    bool closeMessage()
    {
        // Both ends are checked: the button has left the screen and the presenter's queue is
        // empty. Waiting for the button alone could let a following dialog() pick up the request
        // that was just closed.
        if (!shown(QStringLiteral("okButton")))
            return false;
        click(find(QStringLiteral("okButton")));
        return waitForGone(QStringLiteral("okButton")) && waitUntil([&] { return messages().pendingDialogs().empty(); });
    }
    // Answers the question on screen with its own buttons, as a user does, and waits for it to close.
    bool answerDialog(bool value)
    {
        // True presses the confirming button and false the cancelling one, whatever the buttons
        // say. For the delete question, for example, true would be "Delete".
        const QString button = value ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton");
        if (!shown(button))
            return false;
        click(find(button));
        return waitForGone(button) && waitUntil([&] { return messages().pendingDialogs().empty(); });
    }
    void typeInto(const QString &field, const QString &text)
    {
        // The click gives the field focus, so the keys reach it. Text already in the field is not
        // cleared: to replace a value, select it first, as the counter steps do with Ctrl+A.
        clickInForm(field);
        typeText(text);
    }
    // Every text of the state on screen whole, inside the window and readable, at the size the
    // test runs at and at the narrowest window the app allows.
    void expectWholeAtBothWidths(const QString &state) { expectTextsFitAtBothWidths(*this, state); }
    // At the smallest window the app allows, the dialog on screen fits it: its title and these
    // buttons lie inside the window.
    void expectDialogInsideSmallestWindow(const QString &state, const QStringList &buttons)
    {
        // Kept so the window can be put back at the end, since the steps after this check click at
        // positions laid out for the normal size.
        const QSize normal = window->size();
        resize(window->minimumWidth(), window->minimumHeight());
        ASSERT_TRUE(atRest());
        screenshot(QStringLiteral("smallest_") + state);
        // One pixel of slack on each side, so an item at a fractional position on the very edge
        // still counts as inside. In a window 400 wide, horizontal positions from -1 to 401 pass.
        const QRectF inside = QRectF(0, 0, window->width(), window->height()).adjusted(-1, -1, 1, 1);
        // The title is checked along with the buttons: a dialog too tall for the window can push
        // its top out while its buttons stay in view, or the other way round.
        for (const QString &name : QStringList{QStringLiteral("dialogTitle")} + buttons) {
            QQuickItem *item = find(name);
            ASSERT_TRUE(item) << name.toStdString();
            EXPECT_TRUE(inside.contains(sceneRect(item))) << state.toStdString() << ": " << name.toStdString();
        }
        EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
        // The restored size takes effect in the layout with the next frame. Returning before it is
        // drawn would let the caller click where a button was in the small window.
        resize(normal.width(), normal.height());
        ASSERT_TRUE(nextFrameDrawn());
    }
    QList<InvoiceRecord> storedRecords()
    {
        // A separate service reads the spreadsheet anew, so the result is what was written to the
        // cloud and not what a screen happens to hold in memory.
        InvoiceTrackingService tracking(sheetsService, clock, log);
        return pq::test::waitFor(tracking.listRecords(project.spreadsheetId));
    }
};

// Four stored documents separate what the hub shows from what the full lists show: an overdue
// invoice, one not yet due, a quote and a paid invoice. The steps build on each other. The payment
// creates the cashbook row, and that row gives the Clear Spreadsheet screen its year 2025.
TEST_F(InvoicesGui, HubShowsUnpaidInvoicesAndMarksOnePaidIntoTheCashbook)
{
    RegionConfig region;
    region.businessName = QStringLiteral("Ada's Joinery");
    region.taxName = QStringLiteral("GST");
    seedProject(region, {QStringLiteral("Supplies")});
    InvoiceSettings settings;
    settings.businessName = QStringLiteral("Ada's Joinery");
    pq::test::waitFor(driveService->writeInvoiceSettings(project.referenceListsSpreadsheetId, settings));
    InvoiceTrackingService tracking(sheetsService, clock, log);
    // The tab must exist before any record is added to it, and both happen before the app opens,
    // so the hub's first read already finds all four.
    pq::test::waitFor(tracking.ensureTab(project.spreadsheetId));
    // Due on 15 February while the test's today is 7 March, so the badge reads "Overdue". No
    // overdue status is stored: the record differs from the next one only in its dates, its client
    // and its file.
    InvoiceRecord overdue = record("a", InvoiceRecordKind::invoice, "INV-0001", {2025, 2, 1}, "Acme Fencing");
    overdue.dueDate = QDateTime(QDate(2025, 2, 15), QTime(0, 0));
    // The invoice that will be marked paid has a PDF in the folder of invoices waiting to be
    // processed, and its record holds that file's id.
    overdue.processedFileId = drive->addFile("INV-0001.pdf", *project.subfolderId(WorkspaceFolders::invoicesToBeProcessed),
                                             "application/pdf", "%PDF-1.4");
    // Due on 19 March, twelve days after today, so its badge stays "Sent". The client's name holds
    // a tag and an ampersand, which a label that interprets markup would turn into bold text
    // instead of showing them.
    InvoiceRecord fresh = record("b", InvoiceRecordKind::invoice, "INV-0002", {2025, 3, 5}, "<b>Bold</b> & Co");
    fresh.dueDate = QDateTime(QDate(2025, 3, 19), QTime(0, 0));
    InvoiceRecord quote = record("c", InvoiceRecordKind::quote, "Q-0001", {2025, 3, 1}, "Hill Farm");
    // Paid before the test starts and stored straight into the tracking tab. It must stay off the
    // hub, and it has no cashbook row because none was written for it.
    InvoiceRecord paid = record("d", InvoiceRecordKind::invoice, "INV-0000", {2025, 1, 2}, "Old Client");
    paid.status = InvoiceRecordStatus::paid;
    for (const InvoiceRecord &r : {overdue, fresh, quote, paid})
        pq::test::waitFor(tracking.addRecord(project.spreadsheetId, r));

    goHome({}, true);
    resize(1100, 820);
    click(QStringLiteral("invoicesTile"));
    ASSERT_TRUE(shown(QStringLiteral("invoicesScreen")));
    // Both expected cards are awaited before the other two are checked for absence. On a list that
    // has not loaded yet, the absence checks would pass without proving anything.
    ASSERT_TRUE(waitUntil([&] { return cardOf("a") && cardOf("b"); }));
    // The hub leaves out the quote and the invoice already paid; only "a" and "b" are still owed.
    EXPECT_FALSE(cardOf("c"));
    EXPECT_FALSE(cardOf("d"));
    EXPECT_TRUE(find(QStringLiteral("unpaidHeading"))->isVisible());
    EXPECT_EQ(badgeOf("a"), QStringLiteral("Overdue"));
    EXPECT_EQ(badgeOf("b"), QStringLiteral("Sent"));
    // Customer text is shown as it was typed, never as markup.
    EXPECT_EQ(textOf(find(QStringLiteral("cardTitle"), cardOf("b"))), QStringLiteral("INV-0002 \u2014 <b>Bold</b> & Co"));
    EXPECT_EQ(textOf(find(QStringLiteral("cardTotal"), cardOf("a"))), QStringLiteral("$110.00"));
    screenshot(QStringLiteral("invoices_hub"));
    expectWholeAtBothWidths(QStringLiteral("invoices_hub"));

    // Searched for inside card "a", as card "b" has a button of the same name.
    click(find(QStringLiteral("markPaidButton"), cardOf("a")));
    // The payment date on the date picker, today first; an earlier day is picked.
    ASSERT_TRUE(shown(QStringLiteral("datePickerGrid")));
    // The picker starts at the test clock's today, 7 March 2025. The badge expectations above rest
    // on this same date.
    EXPECT_EQ(text(QStringLiteral("datePickerSelection")), QStringLiteral("Fri 7 Mar 2025"));
    // Each day is named by its ISO date. The 5th differs from today and from the issue date of 1
    // February, so the cashbook row can later show which of the three dates was used.
    click(find(QStringLiteral("datePickerDay_2025-03-05")));
    EXPECT_EQ(text(QStringLiteral("datePickerSelection")), QStringLiteral("Wed 5 Mar 2025"));
    screenshot(QStringLiteral("invoices_payment_date"));
    expectWholeAtBothWidths(QStringLiteral("invoices_payment_date"));
    click(QStringLiteral("datePickerOk"));
    // The request is awaited before the popup: the first proves what was asked, and the second
    // that the dialog has opened and can be photographed and clicked.
    auto question = dialog();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data.value("title").toString(), QStringLiteral("Generate a paid receipt?"));
    ASSERT_TRUE(popupOpened(QStringLiteral("confirmDialog")));
    screenshot(QStringLiteral("invoices_receipt_question"));
    ASSERT_TRUE(answerDialog(true));
    // The card leaving the hub is the sign that the payment went through. The longer wait covers
    // the receipt, which the answer above asked for, and the writes to the cloud.
    ASSERT_TRUE(waitUntil([&] { return !cardOf("a"); }, std::chrono::seconds(30)));
    // Said, and the hub goes on showing the invoice still unpaid.
    ASSERT_TRUE(shown(QStringLiteral("snackBarText")));
    EXPECT_TRUE(text(QStringLiteral("snackBarText")).startsWith(QStringLiteral("Invoice INV-0001 marked as paid")));
    ASSERT_TRUE(popupsGone());
    EXPECT_TRUE(cardOf("b") && cardOf("b")->isVisible());
    EXPECT_TRUE(find(QStringLiteral("recordList"))->isVisible());
    screenshot(QStringLiteral("invoices_hub_after_paid"));
    // The app's own repository is read, so the row is looked up the same way as the app does it,
    // with the same region and spreadsheets.
    std::shared_ptr<ReceiptsRepository> repository = container->read(receiptsRepositoryProvider);
    const QList<ReceiptEntry> rows = pq::test::waitFor(repository->listAllReceipts(
        QStringLiteral("2025"), project.referenceListsSpreadsheetId, region, project.spreadsheetId));
    // Exactly one row: the payment wrote one entry, not two, and neither the unpaid invoice nor
    // the one stored as paid added another.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().merchant, QStringLiteral("Acme Fencing"));
    EXPECT_EQ(rows.front().type, ReceiptType::income);
    // The day picked in the dialog, 5 March, and not today's 7 March.
    EXPECT_EQ(rows.front().date.date(), QDate(2025, 3, 5));

    // The progress popup fades out over the hub; its dimmer takes clicks until it has gone.
    ASSERT_TRUE(popupsGone());
    click(QStringLiteral("allInvoicesButton"));
    // Waits on the badge, not merely on the card. The full list shows paid invoices too, so card
    // "a" is back here, now with its new status.
    ASSERT_TRUE(waitUntil([&] { return badgeOf("a") == QStringLiteral("Paid"); }));
    // The receipt question was answered with yes, so the paid card offers its receipt.
    EXPECT_TRUE(find(QStringLiteral("receiptButton"), cardOf("a"))->isVisible());
    // The first card keeps clear of the app bar.
    {
        QQuickItem *list = find(QStringLiteral("recordList"));
        // Card "b" is expected at the top of the full list; it has the latest issue date of the
        // three invoices, 5 March.
        QQuickItem *first = cardOf("b");
        ASSERT_TRUE(list && first);
        // The card's top-left corner is expressed in the list's own coordinates, so the value is
        // its distance from the list's upper edge. At 12 or more the card is clear; at 0 it would
        // touch the bar.
        EXPECT_GE(first->mapToItem(list, QPointF(0, 0)).y(), 12.0);
    }
    screenshot(QStringLiteral("invoices_all"));
    expectWholeAtBothWidths(QStringLiteral("invoices_all"));
    // Back to the hub, which holds the button for the quotes.
    router().pop();
    click(QStringLiteral("quotesButton"));
    ASSERT_TRUE(waitUntil([&] { return cardOf("c") && cardOf("c")->isVisible(); }));
    screenshot(QStringLiteral("invoices_quotes"));
    expectWholeAtBothWidths(QStringLiteral("invoices_quotes"));
    // The void question is answered with no, because the same quote is needed for the delete
    // question that follows.
    click(find(QStringLiteral("voidButton"), cardOf("c")));
    question = dialog();
    ASSERT_TRUE(question);
    settle();
    screenshot(QStringLiteral("invoices_void_question"));
    ASSERT_TRUE(answerDialog(false));
    // Deleting asks with "Delete" filled in the theme's error colour.
    click(find(QStringLiteral("deleteButton"), cardOf("c")));
    ASSERT_TRUE(popupOpened(QStringLiteral("confirmDeleteDialog")));
    {
        // The colour is read from the surface drawn inside the button, since that is the item
        // whose fill the user sees.
        QQuickItem *surface = find(QStringLiteral("liftSurface"), find(QStringLiteral("confirmButton")));
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->property("color").value<QColor>(), QColor(0xBA, 0x1A, 0x1A));
    }
    settle();
    screenshot(QStringLiteral("invoices_delete_question"));
    ASSERT_TRUE(answerDialog(false));
    // Both questions were declined, so the quote must still be listed.
    EXPECT_TRUE(cardOf("c"));
    router().pop();

    // The year the payment made can be cleared: its two-tick confirmation.
    router().pushRoute(routes::clearSpreadsheet);
    ASSERT_TRUE(shown(QStringLiteral("year_2025")));
    click(QStringLiteral("year_2025"));
    // The button's wording follows the selection. Waiting for this text shows that the click on
    // the year has registered before anything is measured or clicked.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("clearButton")) == QLatin1String("Delete this financial year"); }));
    // Each destination's round indicator sits before its two lines, not over them.
    for (const QString &name : {QStringLiteral("destination_rubbish"), QStringLiteral("destination_inbox")}) {
        QQuickItem *option = find(name);
        ASSERT_NE(option, nullptr);
        // Both parts are read through the control's properties, the way Qt Quick Controls exposes
        // them, so the check does not depend on object names inside the option.
        auto *indicator = option->property("indicator").value<QQuickItem *>();
        auto *content = option->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(indicator && content);
        // Both edges are measured in the option's coordinates. If the indicator starts at 8 and is
        // 24 wide, its right edge is at 32, and each text line must then start at 32 or further
        // right.
        const double indicatorRight = indicator->mapToItem(option, QPointF(indicator->width(), 0)).x();
        for (QQuickItem *line : content->childItems())
            if (line->inherits("QQuickText"))
                EXPECT_LE(indicatorRight, line->mapToItem(option, QPointF(0, 0)).x()) << name.toStdString();
    }
    screenshot(QStringLiteral("clear_spreadsheet_years"));
    expectWholeAtBothWidths(QStringLiteral("clear_spreadsheet_years"));
    click(QStringLiteral("clearButton"));
    ASSERT_TRUE(popupOpened(QStringLiteral("clearConfirmDialog")));
    settle();
    screenshot(QStringLiteral("clear_spreadsheet_confirm"));
    expectWholeAtBothWidths(QStringLiteral("clear_spreadsheet_confirm"));
    expectDialogInsideSmallestWindow(QStringLiteral("clear_spreadsheet_confirm"),
                                     {QStringLiteral("confirmCancel"), QStringLiteral("confirmDelete")});
    // The test stops at the confirmation and cancels, so it covers how the dialog looks and
    // closes, not the deletion.
    click(QStringLiteral("confirmCancel"));
    ASSERT_TRUE(popupClosed(QStringLiteral("clearConfirmDialog")));
    // QML warnings gathered during the test fail it here, such as a broken binding on a screen
    // that otherwise looked right.
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The hub's records refused with a 401: said at once after the screen's own prefix (no half
// minute of retries first), with Retry and the full report; Retry reads them again.
TEST_F(InvoicesGui, ARefusedHubSaysWhyAtOnceAndRetryReadsAgain)
{
    RegionConfig region;
    region.businessName = QStringLiteral("Ada's Joinery");
    seedProject(region, {QStringLiteral("Supplies")});
    InvoiceTrackingService tracking(sheetsService, clock, log);
    // The empty tab is made beforehand so that the read after Retry has something valid to find:
    // no records, and therefore the list's message instead of an error.
    pq::test::waitFor(tracking.ensureTab(project.spreadsheetId));
    goHome({}, true);
    resize(1100, 820);
    // Set only after the home screen is up, so that starting the app is not disturbed. From here
    // on, reads of the Invoices tab are answered with 401.
    cloud.server().addFault("GET", QStringLiteral("Invoices"), fake::Fault{fake::Fault::Kind::Status, 401}, -1);
    click(QStringLiteral("invoicesTile"));
    ASSERT_TRUE(shown(QStringLiteral("invoicesScreen")));
    ASSERT_TRUE(shown(QStringLiteral("loadError")));
    EXPECT_EQ(text(QStringLiteral("loadError")),
              QString::fromUtf8("Failed to load: Your sign-in has expired \u2014 sign out and sign in again."));
    // Retry is asserted because the test goes on to click it; the button for copying the report
    // only has to be there.
    ASSERT_TRUE(shown(QStringLiteral("retryLoadButton")));
    EXPECT_TRUE(shown(QStringLiteral("copyDetailsButton")));
    ASSERT_TRUE(atRest());
    screenshot(QStringLiteral("invoices_hub_refused"));
    expectWholeAtBothWidths(QStringLiteral("invoices_hub_refused"));

    // The fault goes first. With it still in place, Retry would be refused in the same way and the
    // error would stay.
    cloud.server().clearFaults();
    click(QStringLiteral("retryLoadButton"));
    // The message of an empty list proves that the second read succeeded, since a refused read
    // shows the load error in its place.
    ASSERT_TRUE(shown(QStringLiteral("listMessage")));
    // The error item still exists after a good load and is merely hidden, so its visibility is
    // checked, not its absence.
    EXPECT_FALSE(find(QStringLiteral("loadError"))->isVisible());
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// One session walks through the screens in the order a new business would meet them. No invoice
// settings are stored, and that is what makes "New" ask for details. Later steps rely on earlier
// ones: the routes pushed near the end expect the settings and appearance screens to have been
// popped.
TEST_F(InvoicesGui, SettingsAppearanceClientsAndClearSpreadsheetScreens)
{
    RegionConfig region;
    region.businessName = QStringLiteral("Ada's Joinery");
    region.taxName = QStringLiteral("GST");
    // Set here for a check much further down: the client dialog must label its number field with
    // the region's word, not a fixed one.
    region.businessNumberLabel = QStringLiteral("ABN");
    seedProject(region, {QStringLiteral("Supplies")});
    goHome({}, true);
    resize(1100, 820);

    // "New" without business details asks for them and opens the settings.
    click(QStringLiteral("invoicesTile"));
    ASSERT_TRUE(shown(QStringLiteral("invoicesScreen")));
    ASSERT_TRUE(shown(QStringLiteral("listMessage")));
    screenshot(QStringLiteral("invoices_hub_empty"));
    expectWholeAtBothWidths(QStringLiteral("invoices_hub_empty"));
    click(QStringLiteral("newButton"));
    auto asked = dialog();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->data.value("title").toString(), QStringLiteral("Missing business details"));
    // The message must be closed first; the settings screen is expected only after its "OK".
    ASSERT_TRUE(closeMessage());
    ASSERT_TRUE(shown(QStringLiteral("invoiceSettingsScreen")));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("field_businessName")) && find(QStringLiteral("field_businessNumber")); }));
    screenshot(QStringLiteral("invoice_settings"));
    expectWholeAtBothWidths(QStringLiteral("invoice_settings"));
    // The stored counter is replaced, not added to: a click leaves the caret inside it.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("field_nextInvoiceNumber"))->isEnabled(); }));
    // The field is clicked only once it is enabled, and keys are sent only once it has the focus.
    // Keys go to the window, which hands them to the focused item, so sending them earlier would
    // lose them or type them elsewhere.
    clickInForm(QStringLiteral("field_nextInvoiceNumber"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("field_nextInvoiceNumber"))->hasActiveFocus(); }));
    // Selects the whole number so the next key replaces it. With 1 in the field and the caret
    // beside it, typing 0 would give 10 or 01, and the refusal of a plain 0 would not be tested.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("0"));
    ASSERT_EQ(text(QStringLiteral("field_nextInvoiceNumber")), QStringLiteral("0"));
    // Zero can be typed but not saved: the refusal comes with Save, as a message at the field
    // itself.
    clickInForm(QStringLiteral("saveButton"));
    ASSERT_TRUE(shown(QStringLiteral("fieldError_nextInvoiceNumber")));
    reveal(find(QStringLiteral("fieldError_nextInvoiceNumber")));
    // The neighbouring counter stays level with the refused one.
    EXPECT_EQ(find(QStringLiteral("field_nextInvoiceNumber"))->mapToScene(QPointF(0, 0)).y(),
              find(QStringLiteral("field_nextQuoteNumber"))->mapToScene(QPointF(0, 0)).y());
    screenshot(QStringLiteral("invoice_settings_refused"));
    expectWholeAtBothWidths(QStringLiteral("invoice_settings_refused"));

    // A sample opens on the preview of saved documents: "Close" and "Print", nothing to share.
    clickInForm(QStringLiteral("preview_receipt"));
    // The sample document is produced on request, hence the longer waits, first for the preview
    // screen and then for its first page.
    ASSERT_TRUE(shown(QStringLiteral("invoicePreviewScreen"), std::chrono::seconds(30)));
    ASSERT_TRUE(shown(QStringLiteral("page0"), std::chrono::seconds(30)));
    EXPECT_EQ(text(QStringLiteral("primaryButton")), QStringLiteral("Print"));
    EXPECT_EQ(text(QStringLiteral("closeButton")), QStringLiteral("Close"));
    screenshot(QStringLiteral("invoice_settings_sample_preview"));
    click(QStringLiteral("closeButton"));
    ASSERT_TRUE(waitForGone(QStringLiteral("invoicePreviewScreen")));
    // Closing a sample returns to the settings it was opened from, not to the hub.
    ASSERT_TRUE(shown(QStringLiteral("invoiceSettingsScreen")));

    // "Add logo" opens its file dialog in the user's Pictures folder; the logo kept there,
    // clicked, is taken with "Open".
    {
        // The folder and the setting last until the end of this block, which is reached only after
        // the button says "Change logo". The setting is declared second and so is destroyed first,
        // while the folder it names still exists.
        QTemporaryDir pictures;
        const QString logo = pictures.filePath(QStringLiteral("logo.png"));
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::darkBlue);
        // The format follows the file's suffix, so this writes a real PNG that the app can decode
        // as a logo.
        ASSERT_TRUE(image.save(logo));
        const UserFolderSetting setting("XDG_PICTURES_DIR", pictures.path());
        // The dialog is looked up as a plain QObject below the screen, because a file dialog is
        // not a visual item and find() returns only those.
        QObject *logoDialog = find(QStringLiteral("invoiceSettingsScreen"))->findChild<QObject *>(QStringLiteral("logoDialog"));
        openFileDialog(QStringLiteral("logoButton"), logoDialog, pictures.path());
        screenshot(QStringLiteral("invoice_settings_logo_dialog"));
        takeTheOnlyFile(logoDialog, logo, false);
        // The changed label is the sign that the picked file was read and accepted; until then the
        // temporary folder has to stay.
        ASSERT_TRUE(showsText(QStringLiteral("logoButton"), QStringLiteral("Change logo"), std::chrono::seconds(30)));
    }

    clickInForm(QStringLiteral("customizeAppearance"));
    ASSERT_TRUE(shown(QStringLiteral("invoiceAppearanceScreen")));
    ASSERT_TRUE(shown(QStringLiteral("previewImage"), std::chrono::seconds(30)));
    // The rendered sample page is decoded and drawn, not an empty sheet.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *image = find(QStringLiteral("previewImage"));
        // Status 1 is Image.Ready in QML. The painted width is checked as well, because an image
        // can be ready and still be drawn at next to no size.
        return image->property("status").toInt() == 1 && image->property("paintedWidth").toDouble() > 100;
    }, std::chrono::seconds(30)));
    screenshot(QStringLiteral("invoice_appearance"));
    expectWholeAtBothWidths(QStringLiteral("invoice_appearance"));
    // One pop leaves the appearance screen, the second leaves the settings, so the clients screen
    // opens over the hub.
    router().pop();
    router().pop();

    router().pushRoute(routes::manageClients);
    ASSERT_TRUE(shown(QStringLiteral("clientsScreen")));
    click(QStringLiteral("addClientButton"));
    ASSERT_TRUE(popupOpened(QStringLiteral("clientDialog")));
    EXPECT_EQ(text(QStringLiteral("businessNumberLabel")), QStringLiteral("ABN"));
    settle();
    screenshot(QStringLiteral("clients_dialog"));
    expectWholeAtBothWidths(QStringLiteral("clients_dialog"));
    expectDialogInsideSmallestWindow(QStringLiteral("clients_dialog"),
                                     {QStringLiteral("clientCancel"), QStringLiteral("clientSave")});
    // Only the name is filled in, which makes this the client without address details that the
    // layout check below needs.
    click(QStringLiteral("clientField_name"));
    typeText(QStringLiteral("Acme"));
    click(QStringLiteral("clientSave"));
    ASSERT_TRUE(shown(QStringLiteral("client_Acme"), std::chrono::seconds(20)));
    // A client without address details keeps its two actions together at the row's end.
    {
        QQuickItem *row = find(QStringLiteral("client_Acme"));
        QQuickItem *edit = find(QStringLiteral("editClient"), row);
        QQuickItem *remove = find(QStringLiteral("deleteClient"), row);
        ASSERT_TRUE(edit && remove);
        // Both buttons are converted to the row's coordinates, so they can be compared with each
        // other and with the row's width.
        const QRectF editBox = edit->mapRectToItem(row, QRectF(0, 0, edit->width(), edit->height()));
        const QRectF removeBox = remove->mapRectToItem(row, QRectF(0, 0, remove->width(), remove->height()));
        // Delete must end within 24 of the row's right edge, and the gap between the buttons may
        // be at most 12. In a row 800 wide, Delete ends at 776 or later; if Edit ends at 730,
        // Delete starts no later than 742.
        EXPECT_GE(removeBox.right(), row->width() - 24);
        EXPECT_LE(removeBox.left() - editBox.right(), 12);
    }
    screenshot(QStringLiteral("clients"));
    expectWholeAtBothWidths(QStringLiteral("clients"));
    router().pop();

    router().pushRoute(routes::clearSpreadsheet);
    ASSERT_TRUE(shown(QStringLiteral("clearSpreadsheetScreen")));
    // Either outcome is accepted: a message when there is nothing to list, or the control for
    // selecting all. The test only needs the loading to be over before it takes the picture.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("listMessage")) || find(QStringLiteral("selectAll")); }));
    settle();
    screenshot(QStringLiteral("clear_spreadsheet"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// Invoicing details stored by an older version with payment details too long for any invoice's
// page: the screen, reached from the settings hub, still loads them and says at that field to
// shorten it, and a sample's refusal shows whole in view below Save, not cut off by the screen's
// bottom edge.
TEST_F(InvoicesGui, DetailsThatLeaveNoRoomLoadAndASampleSaysSoWholeBelowSave)
{
    RegionConfig region;
    region.businessName = QStringLiteral("Ada's Joinery");
    region.taxName = QStringLiteral("GST");
    region.businessNumberLabel = QStringLiteral("ABN");
    seedProject(region, {QStringLiteral("Supplies")});
    InvoiceSettings settings;
    settings.businessName = QStringLiteral("Ada's Joinery");
    settings.templateId = QStringLiteral("bold");
    // One hundred short lines, "1" to "100". It is the number of lines that fills the page, not
    // their length.
    QStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines << QString::number(i);
    settings.paymentInstructions = lines.join(u'\n');
    // Written straight to the cloud because the screen would not allow it: with details like these
    // its Save button is disabled, as checked below.
    pq::test::waitFor(driveService->writeInvoiceSettings(project.referenceListsSpreadsheetId, settings));
    goHome({}, true);
    resize(1100, 820);

    click(QStringLiteral("settingsTile"));
    ASSERT_TRUE(shown(QStringLiteral("card_invoicing")));
    clickInForm(QStringLiteral("card_invoicing"));
    ASSERT_TRUE(shown(QStringLiteral("invoiceSettingsScreen")));
    // The business name appearing shows that the stored details have reached the form. Before
    // that, a missing field error would say nothing.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("field_businessName")) == QStringLiteral("Ada's Joinery"); }));
    EXPECT_TRUE(shown(QStringLiteral("fieldError_paymentDetails")));
    EXPECT_TRUE(text(QStringLiteral("fieldError_paymentDetails")).contains(QStringLiteral("doesn't fit on its page")))
        << text(QStringLiteral("fieldError_paymentDetails")).toStdString();
    // While the payment details do not fit, the form cannot be saved, although it has loaded
    // everything else.
    EXPECT_FALSE(find(QStringLiteral("saveButton"))->isEnabled());
    reveal(find(QStringLiteral("fieldError_paymentDetails")));
    screenshot(QStringLiteral("invoice_settings_details_no_room"));

    // A sample can still be requested while Save is disabled. It is then refused with a banner
    // instead of opening the preview.
    clickInForm(QStringLiteral("preview_invoice"));
    ASSERT_TRUE(shown(QStringLiteral("errorBannerMessage"), std::chrono::seconds(30)));
    EXPECT_TRUE(text(QStringLiteral("errorBannerMessage")).startsWith(QStringLiteral("Too many lines for one page")))
        << text(QStringLiteral("errorBannerMessage")).toStdString();
    // The form may still be scrolling to the banner, so its position is measured only after
    // movement has ended. Nothing is revealed by the test in between, as that would hide a banner
    // left partly out of view.
    ASSERT_TRUE(atRest());
    screenshot(QStringLiteral("invoice_settings_sample_refused"));
    // Whole inside the scrolled form's visible part, as the user left it after the click.
    QQuickItem *message = find(QStringLiteral("errorBannerMessage"));
    // Climbs from the banner to the scrolling area that holds it. The class is matched by name
    // because it is private to Qt Quick; if no ancestor matches, the loop ends at null and the
    // assertion below stops the test.
    QQuickItem *scroll = message->parentItem();
    while (scroll && !scroll->inherits("QQuickFlickable"))
        scroll = scroll->parentItem();
    ASSERT_NE(scroll, nullptr);
    // A scrolling area's own rectangle is its visible window, while its content moves within it.
    // Lying inside this rectangle therefore means being on screen, with one pixel of slack for
    // rounding.
    const QRectF view = sceneRect(scroll).adjusted(-1, -1, 1, 1);
    for (const QString &name : {QStringLiteral("errorBannerMessage"), QStringLiteral("copyDetailsButton")})
        EXPECT_TRUE(view.contains(sceneRect(find(name)))) << name.toStdString();
    // Comes after the position checks because it changes the window's width, which lays the form
    // out again and moves the banner.
    expectWholeAtBothWidths(QStringLiteral("invoice_settings_sample_refused"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// A Save refused at a field scrolled out of view (a next number too large) brings that field into
// view with its message, as the user reaches the screen from Settings.
TEST_F(InvoicesGui, ASaveRefusedAtAFieldOutOfViewBringsTheFieldIntoView)
{
    RegionConfig region;
    region.businessName = QStringLiteral("Ada's Joinery");
    region.taxName = QStringLiteral("GST");
    seedProject(region, {QStringLiteral("Supplies")});
    InvoiceSettings settings;
    settings.businessName = QStringLiteral("Ada's Joinery");
    pq::test::waitFor(driveService->writeInvoiceSettings(project.referenceListsSpreadsheetId, settings));
    goHome({}, true);
    resize(1100, 820);

    click(QStringLiteral("settingsTile"));
    ASSERT_TRUE(shown(QStringLiteral("card_invoicing")));
    clickInForm(QStringLiteral("card_invoicing"));
    ASSERT_TRUE(shown(QStringLiteral("invoiceSettingsScreen")));
    // Typing has to wait for the stored settings; a load that finished later could overwrite the
    // number typed.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("field_businessName")) == QStringLiteral("Ada's Joinery"); }));
    clickInForm(QStringLiteral("field_nextInvoiceNumber"));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    // Eleven digits, well above the largest number accepted, 999999999. The assertion below shows
    // that the field takes them all, so the refusal comes from Save and not from the typing.
    typeText(QStringLiteral("99999999999"));
    ASSERT_EQ(text(QStringLiteral("field_nextInvoiceNumber")), QStringLiteral("99999999999"));

    QQuickItem *field = find(QStringLiteral("field_nextInvoiceNumber"));
    // The scrolling area is found from the field upwards, and the checks below ask what lies
    // inside its visible part.
    QQuickItem *scroll = field->parentItem();
    while (scroll && !scroll->inherits("QQuickFlickable"))
        scroll = scroll->parentItem();
    ASSERT_NE(scroll, nullptr);
    // Looks the item up afresh on each call, since the error message may not exist until Save is
    // refused. A missing or hidden item counts as out of view, as does one that is only partly
    // inside.
    const auto inView = [&](const QString &name) {
        QQuickItem *item = find(name);
        return item && item->isVisible()
               && sceneRect(scroll).adjusted(-1, -1, 1, 1).contains(sceneRect(item));
    };
    // Scrolls down to Save, which takes the counter out of view. That is the situation under test.
    reveal(find(QStringLiteral("saveButton")));
    ASSERT_TRUE(inView(QStringLiteral("saveButton")));
    // Guards the test itself: if the window were tall enough to show both, the field would be in
    // view from the start and the check after Save would pass without any scrolling.
    ASSERT_FALSE(inView(QStringLiteral("field_nextInvoiceNumber"))) << "the window shows the counter and Save together";
    click(QStringLiteral("saveButton"));
    // Polled, because both the message and the scrolling follow the click with some delay. The
    // message and the field must both end up whole in view.
    ASSERT_TRUE(waitUntil([&] { return inView(QStringLiteral("fieldError_nextInvoiceNumber")); }));
    EXPECT_TRUE(inView(QStringLiteral("field_nextInvoiceNumber")));
    EXPECT_EQ(text(QStringLiteral("fieldError_nextInvoiceNumber")), QStringLiteral("Use a number below 1000000000."));
    ASSERT_TRUE(atRest());
    screenshot(QStringLiteral("invoice_settings_save_refused_at_counter"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The full lists holding a document of every status, and the editor opened on a saved invoice and
// opened new twice over: each laid out with its texts and fields clear of one another (a field
// drawn over the next row, a badge over a card's title) at the window's size and the narrowest.
TEST_F(InvoicesGui, ListsOfEveryStatusAndTheEditorInEachOpeningLayOutClearOfThemselves)
{
    RegionConfig region;
    region.businessName = QStringLiteral("Ada's Joinery");
    region.taxName = QStringLiteral("GST");
    region.defaultTaxRatePercent = 10;
    seedProject(region, {QStringLiteral("Supplies")});
    InvoiceSettings settings;
    settings.businessName = QStringLiteral("Ada's Joinery");
    pq::test::waitFor(driveService->writeInvoiceSettings(project.referenceListsSpreadsheetId, settings));
    InvoiceTrackingService tracking(sheetsService, clock, log);
    pq::test::waitFor(tracking.ensureTab(project.spreadsheetId));
    // All seven documents share one client, so the cards are told apart by their ids: "i-" for
    // invoices and "q-" for quotes.
    const QString client = QStringLiteral("Harbour Cafe Pty Ltd");
    // This invoice and the overdue one both keep the default status. Seen from 7 March, a due date
    // of 19 March leaves this one sent, and 15 February makes the other overdue.
    InvoiceRecord sent = record("i-sent", InvoiceRecordKind::invoice, "INV-0004", {2025, 3, 5}, client);
    sent.dueDate = QDateTime(QDate(2025, 3, 19), QTime(0, 0));
    // The address is there for the editor step further down, which waits for this street to appear
    // as proof that the saved record has filled the form.
    sent.clientAddressLine1 = QStringLiteral("12 Wharf St");
    sent.clientCity = QStringLiteral("Hobart");
    sent.clientState = QStringLiteral("TAS");
    InvoiceRecord overdue = record("i-overdue", InvoiceRecordKind::invoice, "INV-0003", {2025, 2, 1}, client);
    overdue.dueDate = QDateTime(QDate(2025, 2, 15), QTime(0, 0));
    InvoiceRecord paid = record("i-paid", InvoiceRecordKind::invoice, "INV-0002", {2025, 1, 6}, client);
    paid.status = InvoiceRecordStatus::paid;
    InvoiceRecord voided = record("i-voided", InvoiceRecordKind::invoice, "INV-0001", {2025, 1, 2}, client);
    voided.status = InvoiceRecordStatus::voided;
    InvoiceRecord awaiting = record("q-sent", InvoiceRecordKind::quote, "Q-0001", {2025, 3, 1}, client);
    InvoiceRecord accepted = record("q-paid", InvoiceRecordKind::quote, "Q-0002", {2025, 2, 3}, client);
    // Quotes use the same status values as invoices: an accepted quote is stored as paid, a
    // withdrawn one as voided.
    accepted.status = InvoiceRecordStatus::paid;
    InvoiceRecord withdrawn = record("q-voided", InvoiceRecordKind::quote, "Q-0003", {2025, 2, 2}, client);
    withdrawn.status = InvoiceRecordStatus::voided;
    for (const InvoiceRecord &r : {sent, overdue, paid, voided, awaiting, accepted, withdrawn})
        pq::test::waitFor(tracking.addRecord(project.spreadsheetId, r));

    goHome({}, true);
    resize(1100, 820);
    click(QStringLiteral("invoicesTile"));
    ASSERT_TRUE(shown(QStringLiteral("invoicesScreen")));
    click(QStringLiteral("quotesButton"));
    // All three quotes must be on screen before the layout is checked, or a card that arrives late
    // would never be measured.
    ASSERT_TRUE(waitUntil([&] { return cardOf("q-sent") && cardOf("q-paid") && cardOf("q-voided"); }, std::chrono::seconds(30)));
    // The same default status reads differently by kind: "Sent" on an invoice, "Awaiting response"
    // on a quote.
    EXPECT_EQ(badgeOf("q-sent"), QStringLiteral("Awaiting response"));
    expectWholeAtBothWidths(QStringLiteral("invoices_quotes_every_status"));
    router().pop();
    ASSERT_TRUE(shown(QStringLiteral("invoicesScreen")));
    click(QStringLiteral("allInvoicesButton"));
    ASSERT_TRUE(waitUntil([&] { return cardOf("i-sent") && cardOf("i-overdue") && cardOf("i-paid") && cardOf("i-voided"); },
                          std::chrono::seconds(30)));
    expectWholeAtBothWidths(QStringLiteral("invoices_all_every_status"));

    // A saved invoice opened for editing, its fields filled from the record.
    click(find(QStringLiteral("editButton"), cardOf("i-sent")));
    ASSERT_TRUE(shown(QStringLiteral("invoiceCreateScreen")));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("addressLine1Input")) == QLatin1String("12 Wharf St"); },
                          std::chrono::seconds(30)));
    expectWholeAtBothWidths(QStringLiteral("invoice_edit"));
    // Searched for inside the editor, because the screens underneath can have a back button of the
    // same name.
    click(find(QStringLiteral("backButton"), find(QStringLiteral("invoiceCreateScreen"))));
    ASSERT_TRUE(waitForGone(QStringLiteral("invoiceCreateScreen")));

    // "New" twice in one session.
    for (const char *opening : {"invoice_new_first", "invoice_new_second"}) {
        // Adds the opening's name to failures inside the loop, so a fault that shows only the
        // second time can be told from one that shows both times.
        SCOPED_TRACE(opening);
        // The editor was opened from the full list, so going back returns there, and "New" is
        // pressed on that screen both times.
        ASSERT_TRUE(shown(QStringLiteral("invoiceListScreen")));
        click(QStringLiteral("newButton"));
        ASSERT_TRUE(shown(QStringLiteral("invoiceCreateScreen")));
        // Only the prefix is compared, as the number is not what this test is about. Its arrival
        // shows that the new form is ready to be measured.
        ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("numberInput")).startsWith(QLatin1String("INV-")); },
                              std::chrono::seconds(30)));
        expectWholeAtBothWidths(QLatin1String(opening));
        click(find(QStringLiteral("backButton"), find(QStringLiteral("invoiceCreateScreen"))));
        ASSERT_TRUE(waitForGone(QStringLiteral("invoiceCreateScreen")));
    }
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// One invoice from the editor to the cashbook: typed and saved through the progress and result
// dialogs, shown on the hub, marked paid there, and its income row in the cashbook view.
TEST_F(InvoicesGui, CreatedInvoiceMarkedPaidShowsItsIncomeInTheCashbook)
{
    RegionConfig region;
    region.businessName = QStringLiteral("Ada's Joinery");
    region.taxName = QStringLiteral("GST");
    region.defaultTaxRatePercent = 10;
    // Tax is added on top of the price: 200 at 10 percent gives 20 of tax and a total of 220. With
    // tax-inclusive prices the total would stay at 200.
    region.taxInclusive = false;
    seedProject(region, {QStringLiteral("Supplies")});
    InvoiceSettings settings;
    settings.businessName = QStringLiteral("Ada's Joinery");
    // The next number is 12, and it is padded to four digits, so the editor must offer "INV-0012".
    settings.nextInvoiceNumber = 12;
    pq::test::waitFor(driveService->writeInvoiceSettings(project.referenceListsSpreadsheetId, settings));
    goHome({}, true);
    resize(1100, 900);

    click(QStringLiteral("invoicesTile"));
    ASSERT_TRUE(shown(QStringLiteral("invoicesScreen")));
    ASSERT_TRUE(shown(QStringLiteral("listMessage")));
    click(QStringLiteral("newButton"));
    ASSERT_TRUE(shown(QStringLiteral("invoiceCreateScreen")));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("numberInput")) == QLatin1String("INV-0012"); },
                          std::chrono::seconds(30)));
    typeInto(QStringLiteral("customerNameInput"), QStringLiteral("Acme Fencing"));
    typeInto(QStringLiteral("lineDescription0Input"), QStringLiteral("Gate repair"));
    typeInto(QStringLiteral("lineUnitPrice0Input"), QStringLiteral("200"));
    // No quantity is typed, so the line counts as one: 200 plus 20 of tax. The total is awaited
    // before saving, so that the amounts have been worked out by then.
    ASSERT_TRUE(showsText(QStringLiteral("totalRowValue"), QStringLiteral("$220.00")));

    // The upload answers slowly, so the progress dialog is seen before the result.
    cloud.server().addFault("POST", "/upload/drive", fake::Fault{fake::Fault::Kind::DelayHeaders, 200, {}, 1500});
    // Save leads to the preview first. The upload, with its progress and result dialogs, starts
    // from the preview's main button.
    clickInForm(QStringLiteral("saveButton"));
    ASSERT_TRUE(shown(QStringLiteral("invoicePreviewScreen"), std::chrono::seconds(60)));
    ASSERT_TRUE(shown(QStringLiteral("page0"), std::chrono::seconds(60)));
    click(QStringLiteral("primaryButton"));
    // The progress step has to be seen before the result. This works because the first upload
    // request is held back; with an instant answer the dialog could be gone before it was looked
    // for.
    ASSERT_TRUE(shown(QStringLiteral("stepLabel1"), std::chrono::seconds(30)));
    ASSERT_TRUE(shown(QStringLiteral("resultText"), std::chrono::seconds(60)));
    EXPECT_TRUE(text(QStringLiteral("resultText")).startsWith(QStringLiteral("Saved to Invoices To Be Processed.")));
    click(QStringLiteral("resultDone"));
    ASSERT_TRUE(waitForGone(QStringLiteral("invoiceCreateScreen")));

    // Back on the hub, the new invoice is among the unpaid ones.
    ASSERT_TRUE(shown(QStringLiteral("invoicesScreen")));
    // The app chose this record's id itself, so it is read from the spreadsheet to learn the name
    // of the card. The size is asserted before the first entry is used.
    const QList<InvoiceRecord> records = storedRecords();
    ASSERT_EQ(records.size(), 1);
    const QString id = records.front().id;
    ASSERT_TRUE(waitUntil([&] { return cardOf(id) && cardOf(id)->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_EQ(textOf(find(QStringLiteral("cardTitle"), cardOf(id))), QStringLiteral("INV-0012 \u2014 Acme Fencing"));
    EXPECT_EQ(textOf(find(QStringLiteral("cardTotal"), cardOf(id))), QStringLiteral("$220.00"));
    screenshot(QStringLiteral("invoices_hub_created"));

    // Paid today, without a receipt PDF.
    click(find(QStringLiteral("markPaidButton"), cardOf(id)));
    ASSERT_TRUE(shown(QStringLiteral("datePickerGrid")));
    click(QStringLiteral("datePickerOk"));
    ASSERT_TRUE(dialog());
    // No receipt this time, the other answer from the first test. The payment must go through all
    // the same.
    ASSERT_TRUE(answerDialog(false));
    ASSERT_TRUE(waitUntil([&] { return !cardOf(id); }, std::chrono::seconds(30)));
    // The stored status is polled, since a card that has left the screen does not prove the write.
    // value(0) gives a default record for an empty list, so an early read is just another try and
    // not a crash.
    ASSERT_TRUE(waitUntil([&] { return storedRecords().value(0).status == InvoiceRecordStatus::paid; }));

    ASSERT_TRUE(popupsGone());
    click(QStringLiteral("backButton"));
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
    click(QStringLiteral("cashbookTile"));
    ASSERT_TRUE(shown(QStringLiteral("cashbookViewScreen")));
    // The payment is dated today, 7 March, so the income belongs under March.
    ASSERT_TRUE(shown(QStringLiteral("tab_March"), std::chrono::seconds(30)));
    click(QStringLiteral("tab_March"));
    ASSERT_TRUE(shown(QStringLiteral("monthIncomeTable")));
    // The rows are read anew on each call, so the wait below sees the table fill once the cashbook
    // has loaded.
    const auto incomeRows = [&] { return find(QStringLiteral("monthIncomeTable"))->property("rows").toList(); };
    ASSERT_TRUE(waitUntil([&] { return incomeRows().size() == 1; }));
    // Paid today: the customer with the invoiced items, the total and its tax.
    const QStringList row = incomeRows().front().toStringList();
    // Dates are written day first: 07/03/2025 is 7 March. The remaining values trace back to the
    // editor: the customer with the line's description, the total of 220 and its tax of 20.
    EXPECT_EQ(row.value(0), QStringLiteral("07/03/2025"));
    EXPECT_EQ(row.value(1), QStringLiteral("Acme Fencing - Gate repair"));
    EXPECT_EQ(row.value(2), QStringLiteral("$220.00"));
    EXPECT_EQ(row.value(4), QStringLiteral("$20.00"));
    screenshot(QStringLiteral("invoices_paid_in_cashbook"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// A saved client picked with a click from the name's suggestions, and the saved invoice printed
// over the network as a new user would: the print screen opens over the hub, never over the
// saved form, so its number cannot be issued a second time.
TEST_F(InvoicesGui, ASuggestedClientIsClickedAndTheSavedInvoicePrintsOverWifiFromTheHub)
{
    RegionConfig region;
    region.businessName = QStringLiteral("Ada's Joinery");
    region.taxName = QStringLiteral("GST");
    region.defaultTaxRatePercent = 10;
    seedProject(region, {QStringLiteral("Supplies")});
    InvoiceSettings settings;
    settings.businessName = QStringLiteral("Ada's Joinery");
    pq::test::waitFor(driveService->writeInvoiceSettings(project.referenceListsSpreadsheetId, settings));
    Client saved;
    saved.name = QStringLiteral("Acme Fencing");
    saved.addressLine1 = QStringLiteral("4 Post Rd");
    ClientService clients(sheetsService, clock, log);
    // The client is stored before the app starts, in the spreadsheet of reference lists, so the
    // editor has someone to suggest.
    pq::test::waitFor(clients.saveClient(project.referenceListsSpreadsheetId, saved));
    goHome({}, true);
    resize(1100, 900);

    click(QStringLiteral("invoicesTile"));
    ASSERT_TRUE(shown(QStringLiteral("invoicesScreen")));
    click(QStringLiteral("newButton"));
    ASSERT_TRUE(shown(QStringLiteral("invoiceCreateScreen")));
    // No next number is set in the stored settings, so numbering starts at 1. The check at the end
    // expects it to have moved on by exactly one.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("numberInput")) == QLatin1String("INV-0001"); },
                          std::chrono::seconds(30)));
    // Three letters in lower case are enough to find "Acme Fencing": part of the name matches, and
    // case is ignored.
    typeInto(QStringLiteral("customerNameInput"), QStringLiteral("acm"));
    ASSERT_TRUE(shown(QStringLiteral("suggestion0"), std::chrono::seconds(20)));
    screenshot(QStringLiteral("invoice_create_suggestions"));
    click(QStringLiteral("suggestion0"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("customerNameInput")) == QLatin1String("Acme Fencing"); }));
    // Picking the suggestion fills the address as well as the name; only three letters of the name
    // were typed.
    EXPECT_EQ(text(QStringLiteral("addressLine1Input")), QStringLiteral("4 Post Rd"));
    // The suggestions must be gone before the line fields are used, since an open list could lie
    // over them and take the clicks.
    EXPECT_TRUE(waitForGone(QStringLiteral("suggestions")));
    typeInto(QStringLiteral("lineDescription0Input"), QStringLiteral("Gate repair"));
    typeInto(QStringLiteral("lineUnitPrice0Input"), QStringLiteral("200"));
    clickInForm(QStringLiteral("saveButton"));
    ASSERT_TRUE(shown(QStringLiteral("page0"), std::chrono::seconds(60)));
    click(QStringLiteral("primaryButton"));
    ASSERT_TRUE(shown(QStringLiteral("resultText"), std::chrono::seconds(60)));

    // Print is chosen in the result dialog instead of Done, so the app itself has to close both
    // the dialog and the editor.
    click(QStringLiteral("resultPrint"));
    ASSERT_TRUE(shown(QStringLiteral("print_wifi")));
    click(QStringLiteral("print_wifi"));
    ASSERT_TRUE(shown(QStringLiteral("wifiPrintScreen"), std::chrono::seconds(20)));
    ASSERT_TRUE(waitForGone(QStringLiteral("resultText")));
    ASSERT_TRUE(popupsGone());
    settle();
    screenshot(QStringLiteral("invoice_saved_wifi_print"));

    click(find(QStringLiteral("backButton"), find(QStringLiteral("wifiPrintScreen"))));
    // One step back from printing lands on the hub. If the editor were still underneath, the user
    // would be returned to a form whose invoice had already been issued.
    ASSERT_TRUE(shown(QStringLiteral("invoicesScreen")));
    EXPECT_TRUE(waitForGone(QStringLiteral("invoiceCreateScreen")));
    EXPECT_TRUE(waitForGone(QStringLiteral("wifiPrintScreen")));
    const QList<InvoiceRecord> records = storedRecords();
    // One record only: printing did not save the invoice again.
    ASSERT_EQ(records.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return cardOf(records.front().id) && cardOf(records.front().id)->isVisible(); },
                          std::chrono::seconds(30)));
    // Read back from the cloud to see what the next invoice would get. INV-0001 was issued once,
    // so the stored counter must have gone from 1 to 2 and no further.
    const std::optional<InvoiceSettings> stored = pq::test::waitFor(
        driveService->findInvoiceSettings(project.spreadsheetId, project.referenceListsSpreadsheetId));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->nextInvoiceNumber, 2);
    screenshot(QStringLiteral("invoices_hub_after_wifi_print"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
