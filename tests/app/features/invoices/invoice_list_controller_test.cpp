/*
 * Runs the invoice list screen's controller without a window and checks it from three sides: the
 * cards and messages it shows, the rows, files and settings left in the fake cloud, and what was
 * logged. A test usually stores records first, opens the screen with a filter, calls an action,
 * answers its dialogs and waits for the outcome. Failures come from faults set on the fake server,
 * which stay until used up or cleared. The providers keep what they have read, so a change made
 * behind an open screen has to be followed by an invalidate before the screen can show it.
 */
#include "features/invoices/invoice_list_controller.h"

#include "features/invoices/clients_screen_controller.h"

#include "app/features/invoices/invoice_fixture.h"
#include "failure_words.h"
#include "features/invoices/invoice_preview_controller.h"
#include "features/invoices/invoices_routes.h"
#include "platform/state/provider_retry.h"
#include "services/cashbook/receipts_repository.h"

#include <QAbstractItemModelTester>

#include <algorithm>

namespace pq::test {
namespace {

using K = InvoiceRecordKind;
using S = InvoiceRecordStatus;

// Holds one screen at a time, built on the context of the inherited harness. The screen therefore
// has to go before the harness does.
struct InvoiceListTest : InvoiceFixture
{
    std::unique_ptr<InvoiceListController> screen;

    // Can be called again within a test for a fresh container and screen. The old screen is
    // dropped first, because assigning the new harness destroys the context it was built on. The
    // wait ends on an error as well as on a list, so a test expecting one of them checks listState
    // itself.
    void open(InvoiceCardFilterModel::Filter filter, std::vector<Override> extra = {})
    {
        screen.reset();
        std::vector<Override> list = overrides(workspace);
        for (Override &o : extra)
            list.push_back(std::move(o));
        harness = std::make_unique<ScreenHarness>(std::move(list), clock);
        screen = std::make_unique<InvoiceListController>(harness->context(), filter);
        ASSERT_TRUE(waitUntil([&] { return screen->listState() != "loading"; }));
    }
    // The screen is released before the base class takes its own state apart, so it is no longer
    // listening while that happens.
    void TearDown() override
    {
        screen.reset();
        InvoiceFixture::TearDown();
    }
    // Keeps the order on screen, so comparing with a list checks the sorting as well as the
    // filter.
    QStringList shownIds() const
    {
        QStringList ids;
        for (const InvoiceCardRow &row : screen->shownCards())
            ids << row.id;
        return ids;
    }
    // Returns a copy of the dialog at the front and leaves it pending: the caller has to answer it
    // by its id, or the next call finds the same one again. Empty if none appears in time.
    std::optional<MessagePresenter::DialogRequest> dialog()
    {
        if (!waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }))
            return std::nullopt;
        return harness->messages.pendingDialogs().front();
    }
    // Looks at the loaded records rather than the cards, so it also works when the new status
    // takes the record out of the current filter. A record not in the list counts as not yet
    // reloaded, and the wait goes on.
    bool reloaded(const QString &id, S status)
    {
        return waitUntil([&] {
            for (const InvoiceRecord &r : screen->loadedRecords())
                if (r.id == id)
                    return r.status == status;
            return false;
        });
    }
};

// Needs no fixture: the card is computed from a record, a currency symbol and a moment passed in,
// so the expected texts hold on any day the test runs.
TEST(InvoiceCards, EachRecordShowsItsTextsBadgeTintAndActions)
{
    // The moment that decides what is overdue. An invoice due on 7 March is already overdue at
    // 09:15 that day, while one due on 8 March is still just sent.
    const QDateTime now(QDate(2025, 3, 7), QTime(9, 15));
    struct Case
    {
        const char *name;
        K kind;
        S status;
        std::optional<QDate> due;
        double total;
        // The trailing underscore tells the expected text from the number above it: 12.5 goes in
        // and "$12.50" is expected.
        QString subtitle, total_, badge, badgeKind, tint;
        bool edit, markPaid, convert, voids, receipt;
    };
    // A quote never counts as overdue here: the one with a due date in January still awaits a
    // response, and its subtitle leaves the date out. Sent invoices are tinted red whether overdue
    // or not. A paid record offers just its receipt, even when it is a quote, and a voided one
    // offers nothing.
    const Case cases[] = {
        {"sent, no due date", K::invoice, S::sent, std::nullopt, 12.5, "Invoice \u00B7 Issued 05/03/2025", "$12.50",
         "Sent", "sent", "red", true, true, false, true, false},
        {"due today", K::invoice, S::sent, QDate(2025, 3, 7), 110, "Invoice \u00B7 Issued 05/03/2025 \u00B7 Due 07/03/2025",
         "$110.00", "Overdue", "overdue", "red", true, true, false, true, false},
        {"due tomorrow", K::invoice, S::sent, QDate(2025, 3, 8), 0, "Invoice \u00B7 Issued 05/03/2025 \u00B7 Due 08/03/2025",
         "$0.00", "Sent", "sent", "red", true, true, false, true, false},
        {"sent quote", K::quote, S::sent, QDate(2025, 1, 1), -3, "Quote \u00B7 Issued 05/03/2025", "$-3.00",
         "Awaiting response", "awaiting", "", true, false, true, true, false},
        {"paid invoice", K::invoice, S::paid, QDate(2025, 1, 1), 5, "Invoice \u00B7 Issued 05/03/2025 \u00B7 Due 01/01/2025",
         "$5.00", "Paid", "paid", "green", false, false, false, false, true},
        {"hand-edited paid quote", K::quote, S::paid, std::nullopt, 5, "Quote \u00B7 Issued 05/03/2025", "$5.00", "Paid",
         "paid", "green", false, false, false, false, true},
        {"voided", K::invoice, S::voided, QDate(2025, 1, 1), 5, "Invoice \u00B7 Issued 05/03/2025 \u00B7 Due 01/01/2025",
         "$5.00", "Voided", "voided", "", false, false, false, false, false},
    };
    for (const Case &c : cases) {
        // The date is the issue date, the 05/03/2025 of the expected subtitles, written day first.
        InvoiceRecord r = InvoiceFixture::record("id", c.kind, "N-1", {2025, 3, 5}, c.status);
        r.total = c.total;
        if (c.due)
            r.dueDate = QDateTime(*c.due, QTime(0, 0));
        const InvoiceCardRow row = invoiceCardRow(r, "$", now);
        EXPECT_EQ(row.title, "N-1 \u2014 Acme") << c.name;
        EXPECT_EQ(row.subtitle, c.subtitle) << c.name;
        EXPECT_EQ(row.total, c.total_) << c.name;
        EXPECT_EQ(row.badgeText, c.badge) << c.name;
        EXPECT_EQ(row.badgeKind, c.badgeKind) << c.name;
        EXPECT_EQ(row.tint, c.tint) << c.name;
        // The five flags are compared as one tuple, so both sides have to list them in the same
        // order.
        EXPECT_EQ(std::tuple(row.showEdit, row.showMarkPaid, row.showConvert, row.showVoid, row.showReceipt),
                  std::tuple(c.edit, c.markPaid, c.convert, c.voids, c.receipt))
            << c.name;
    }
}

TEST_F(InvoiceListTest, EachScreenFiltersAndShowsNewestFirstByCreationTime)
{
    // Sheet order, numbers and issue dates all disagree with creation order.
    InvoiceRecord a = record("a", K::invoice, "INV-0009", {2025, 1, 1});
    // Creation order, newest first, is b (3 February), c (2 February), a (1 February), then d, e
    // and f, which all keep 09:00 on 1 January from record(). Among invoices that gives b, a, d,
    // f: d and f tie and come out in the order they were stored.
    a.createdAt = QDateTime(QDate(2025, 2, 1), QTime(8, 0));
    InvoiceRecord b = record("b", K::invoice, "INV-0001", {2025, 2, 1});
    b.createdAt = QDateTime(QDate(2025, 2, 3), QTime(8, 0));
    InvoiceRecord c = record("c", K::quote, "Q-0001", {2024, 1, 1});
    c.createdAt = QDateTime(QDate(2025, 2, 2), QTime(8, 0));
    InvoiceRecord d = record("d", K::invoice, "INV-0002", {2025, 1, 1}, S::paid);
    InvoiceRecord e = record("e", K::quote, "Q-0002", {2025, 1, 1}, S::voided);
    InvoiceRecord f = record("f", K::invoice, "INV-0003", {2025, 1, 1}, S::voided);
    for (const InvoiceRecord &r : {a, b, c, d, e, f})
        store(r);
    // Changed before the screen is opened and not written to the spreadsheet again. The euro total
    // checked below shows that the cards take their symbol from the region and not from a fixed
    // dollar sign.
    region.currencySymbol = QStringLiteral("\u20AC");
    struct Case
    {
        InvoiceCardFilterModel::Filter filter;
        QStringList ids;
        QString title;
    };
    // The unpaid filter leaves out the paid d and the voided f as well as the quotes. The other
    // two filters go by kind alone, so voided and paid records stay in them.
    const Case cases[] = {
        {InvoiceCardFilterModel::Filter::unpaidInvoices, {"b", "a"}, "Invoices and Quotes"},
        {InvoiceCardFilterModel::Filter::quotes, {"c", "e"}, "Quotes"},
        {InvoiceCardFilterModel::Filter::invoices, {"b", "a", "d", "f"}, "Invoices"},
    };
    for (const Case &c : cases) {
        open(c.filter);
        // Checks the filtered model's consistency and aborts on a violation. Declared inside the
        // loop, it is gone before the next open() destroys the model it watches.
        QAbstractItemModelTester tester(screen->records(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(screen->listState(), "list");
        EXPECT_EQ(shownIds(), c.ids) << c.title.toStdString();
        EXPECT_EQ(screen->title(), c.title);
        EXPECT_TRUE(screen->emptyMessage().isEmpty());
        EXPECT_EQ(screen->showHeading(), c.filter == InvoiceCardFilterModel::Filter::unpaidInvoices);
        EXPECT_EQ(screen->shownCards().front().total, "\u20AC110.00");
    }
}

TEST_F(InvoiceListTest, EmptyListsSayWhatIsMissing)
{
    // Nothing is stored yet, so the message is the one for having no records at all, not the one
    // for a filter that matches none.
    open(InvoiceCardFilterModel::Filter::unpaidInvoices);
    EXPECT_EQ(screen->emptyMessage(), InvoiceListController::noRecordsMessage);
    EXPECT_FALSE(screen->showHeading());
    // Only paid invoices and quotes: the hub shows nothing below its buttons.
    store(record("d", K::invoice, "INV-0002", {2025, 1, 1}, S::paid));
    store(record("q", K::quote, "Q-0002", {2025, 1, 1}));
    // The two records were written past the screen, which still holds its empty list; this makes
    // it read again.
    harness->container.invalidate(invoiceRecordsProvider);
    ASSERT_TRUE(waitUntil([&] { return screen->loadedRecords().size() == 2; }));
    // With two records loaded but none unpaid, the hub's message is empty. Its heading stays
    // hidden too, since there is no card for it to stand over.
    EXPECT_EQ(screen->emptyMessage(), "");
    EXPECT_FALSE(screen->showHeading());
    EXPECT_TRUE(shownIds().isEmpty());

    open(InvoiceCardFilterModel::Filter::quotes);
    EXPECT_EQ(shownIds(), QStringList{"q"});
    const QString quoteId = QStringLiteral("q");
    // The paid invoice is still stored, so the message that follows depends on the quotes having
    // run out, not on the sheet being empty.
    test::waitFor(tracking->deleteRecord(workspace.spreadsheetId, quoteId));
    harness->container.invalidate(invoiceRecordsProvider);
    ASSERT_TRUE(waitUntil([&] { return screen->emptyMessage() == "No quotes yet."; }));

    // A tab that cannot be read.
    cloud.server().addFault("GET", "/values/", fake::Fault{fake::Fault::Kind::Status, 403}, 50);
    // The fault lasts for up to 50 reads, so a repeated read during the check is refused as well.
    // open() still returns, because an error ends its wait.
    open(InvoiceCardFilterModel::Filter::invoices);
    EXPECT_EQ(screen->listState(), "error");
    EXPECT_TRUE(screen->loadError().startsWith("Failed to load: ")) << screen->loadError().toStdString();
}

// A refused read is said after each screen's own prefix in the banners' words, the raw text
// stays in the report, and Retry reads again: the hub, the clients and a saved document's PDF.
TEST_F(InvoiceListTest, ARefusedLoadSaysWhyAndRetryReadsAgain)
{
    // The returned copy holds the PDF's file id, which the third case needs to refuse that one
    // file while the list itself stays readable.
    const InvoiceRecord stored = store(record("a", K::invoice, "INV-0009", {2025, 1, 1}),
                                       drive->addFolder(QStringLiteral("Invoices")));
    open(InvoiceCardFilterModel::Filter::unpaidInvoices);
    ASSERT_EQ(screen->listState(), "list");
    // The status alone doesn't settle the words: a 403 with the reason storageQuotaExceeded is
    // told as a full Drive, not as a missing permission.
    const struct
    {
        const char *what;
        QString path;
        int status;
        const char *reason;
        const char *line;
    } cases[] = {
        {"hub", "/values/", 401, "", "Failed to load: Your sign-in has expired \u2014 sign out and sign in again."},
        {"clients", "/values/", 403, "storageQuotaExceeded",
         "Could not load clients: Your Google Drive storage is full \u2014 free up space in Drive or add storage, "
         "then try again."},
        {"pdf", "/drive/v3/files/" + *stored.processedFileId, 503, "",
         "Could not load PDF: The service is unavailable right now \u2014 try again later."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString what = QString::fromLatin1(c.what);
        fake::Fault refused{fake::Fault::Kind::Status, c.status, QStringLiteral("Refused here")};
        refused.reason = QString::fromLatin1(c.reason);
        cloud.server().addFault("GET", c.path, refused, 50);
        // Both providers are made to read again in each round. Without this a screen could be
        // given the value loaded before the fault was set, and no error would show.
        harness->container.invalidate(invoiceRecordsProvider);
        harness->container.invalidate(clientsProvider);
        // Each branch fills these four with its own screen's calls, so the checks after the
        // branches are written once. The lambdas hold references to the two pointers below, which
        // is why those are declared out here and not inside a branch.
        std::function<QString()> line;
        std::function<ErrorDetail()> detail;
        std::function<void()> retry;
        std::function<bool()> loaded;
        std::unique_ptr<ClientsScreenController> clients;
        std::unique_ptr<InvoicePreviewController> preview;
        if (what == "hub") {
            ASSERT_TRUE(waitUntil([&] { return screen->listState() == "error"; }));
            line = [&] { return screen->loadError(); };
            detail = [&] { return screen->loadErrorDetail(); };
            retry = [&] { screen->retryLoad(); };
            loaded = [&] { return screen->listState() == "list"; };
        } else if (what == "clients") {
            clients = std::make_unique<ClientsScreenController>(harness->context());
            ASSERT_TRUE(waitUntil([&] { return clients->listState() == "error"; }));
            line = [&] { return clients->loadError(); };
            detail = [&] { return clients->loadErrorDetail(); };
            retry = [&] { clients->retryLoad(); };
            loaded = [&] { return clients->listState() == "list"; };
        } else {
            // Opened by record id, so it needs the list to load as well as the file. The fault's
            // path names just the PDF, and the error is therefore about the download.
            preview = std::make_unique<InvoicePreviewController>(harness->context(), stored.id);
            ASSERT_TRUE(waitUntil([&] { return preview->bodyState() == "error"; }));
            line = [&] { return preview->bodyMessage(); };
            detail = [&] { return preview->bodyErrorDetail(); };
            retry = [&] { preview->retryLoad(); };
            // The stored bytes are a mere "%PDF-1.4 old", so drawn pages can't be counted on.
            // Either state shows that the body has left its load error, which is all that Retry is
            // tested for.
            loaded = [&] { return preview->bodyState() == "pages" || preview->bodyState() == "failed"; };
        }
        // The line shown has the friendly words, while the server's own "Refused here" must appear
        // in the report behind it.
        EXPECT_EQ(line(), QString::fromUtf8(c.line));
        EXPECT_TRUE(detail().report(what).contains("Refused here"));
        // Cleared before retrying, or the retry would meet what is left of the 50 refusals.
        cloud.server().clearFaults();
        retry();
        EXPECT_TRUE(waitUntil(loaded));
    }
}

// Under the app's retry rule, on the manual clock: a refusal that asking again cannot mend is said
// at once (the clock never moves), while a busy service is asked again after the backoff.
TEST_F(InvoiceListTest, ARefusalIsSaidAtOnceAndABusyServiceIsAskedAgain)
{
    store(record("a", K::invoice, "INV-0001", {2025, 1, 1}));
    // A 403 falls on both sides, so the reason decides: "forbidden" is final, while
    // "userRateLimitExceeded" is treated like a 429 and asked again.
    const struct
    {
        int status;
        const char *reason;
        bool atOnce;
    } cases[] = {
        {403, "forbidden", true},
        {403, "accessNotConfigured", true},
        {403, "SERVICE_DISABLED", true},
        {403, "insufficientPermissions", true},
        {429, "", false},
        {403, "userRateLimitExceeded", false},
        {503, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.reason);
        // The last round's screen and harness go before the new fault is set. A read of theirs
        // could otherwise use up the single refusal meant for this round.
        screen.reset();
        harness.reset();
        cloud.server().clearFaults();
        fake::Fault refused{fake::Fault::Kind::Status, c.status, QStringLiteral("Refused here")};
        refused.reason = QString::fromLatin1(c.reason);
        // A final refusal stays until cleared, so a second request would fail too. A busy one is
        // refused once, which lets the first repeat succeed.
        cloud.server().addFault("GET", "/values/", refused, c.atOnce ? -1 : 1);
        const milliseconds start = clock.monotonic();
        // Built here and not through open(), which would wait for the screen to leave "loading":
        // in the busy cases that can't happen until the clock is moved below. It also passes the
        // app's retry rule to the harness.
        harness = std::make_unique<ScreenHarness>(overrides(workspace), clock, false, providerRetry);
        screen = std::make_unique<InvoiceListController>(harness->context(), InvoiceCardFilterModel::Filter::invoices);
        if (c.atOnce) {
            ASSERT_TRUE(waitUntil([&] { return screen->listState() == "error"; }));
            // Nothing moved the clock and nothing is waiting on it, so the error came from the
            // first answer and no repeat is planned.
            EXPECT_EQ(clock.monotonic(), start);
            EXPECT_TRUE(clock.pendingDelays().empty());
        } else {
            // The backoff timer has to be registered before the clock moves. Advancing earlier
            // would count the 200 ms before the timer existed, and it would then never fire.
            ASSERT_TRUE(waitUntil([&] {
                const auto pending = clock.pendingDelays();
                return std::find(pending.begin(), pending.end(), milliseconds(200)) != pending.end();
            }));
            // While a repeat is pending the user sees loading, not an error that would go away by
            // itself.
            EXPECT_EQ(screen->listState(), "loading");
            clock.advance(milliseconds(200));
            ASSERT_TRUE(waitUntil([&] { return screen->listState() == "list"; }));
        }
    }
}

TEST_F(InvoiceListTest, NewAsksForBusinessDetailsFirst)
{
    // The quotes filter matters further down: New on this screen has to ask for a quote, which the
    // expected "?kind=quote" checks.
    open(InvoiceCardFilterModel::Filter::quotes);
    QStringList opened;
    // Both targets are replaced by routes that note the location and build no page, so the test
    // can tell where New leads without those screens being opened.
    for (const QString &path : {routes::invoiceSettingsScreen, InvoiceListController::createPath})
        harness->router.addRoute({path, path, QUrl(), [&opened](const QString &location) {
                                      opened << location;
                                      return nullptr;
                                  }});
    screen->createNew();
    auto shown = dialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->data.value("title").toString(), "Missing business details");
    EXPECT_EQ(shown->data.value("message").toString(), "Add your business details first.");
    // Nothing may open until the dialog is answered.
    EXPECT_TRUE(opened.isEmpty());
    harness->messages.answer(shown->id, true);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{routes::invoiceSettingsScreen});

    storeSettings(businessSettings());
    // The container still holds the answer from before the details were stored; without a new
    // read, New would ask for them again.
    harness->container.invalidate(invoiceSettingsProvider);
    screen->createNew();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.back(), InvoiceListController::createPath + "?kind=quote");
    // With details stored, New goes straight to the editor and asks nothing.
    EXPECT_TRUE(harness->messages.pendingDialogs().empty());

    // Settings that cannot be read lead to the settings screen too, saying why.
    drive->setAppProperty(workspace.referenceListsSpreadsheetId, "pqivJson0", "{not json");
    harness->container.invalidate(invoiceSettingsProvider);
    screen->createNew();
    shown = dialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->data.value("title").toString(), "Invoicing settings unreadable");
    EXPECT_EQ(shown->data.value("message").toString(),
              "The stored invoicing details couldn't be read (The stored invoice settings could not be read: they are "
              "not valid JSON.). Open Invoicing settings and save them again.");
    harness->messages.answer(shown->id, true);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 3; }));
    EXPECT_EQ(opened.back(), routes::invoiceSettingsScreen);

    // A read that failed tells nothing about what is stored: no way to the settings screen,
    // whose Save would write over them.
    storeSettings(businessSettings());
    // Readable settings were put back just above, so the refusal of the read is the one thing that
    // can cause the dialog. It stays in force until cleared.
    cloud.server().addFault("GET", "/drive/v3/files/" + workspace.referenceListsSpreadsheetId,
                            fake::Fault{fake::Fault::Kind::Status, 403, QStringLiteral("Refused here")}, -1);
    harness->container.invalidate(invoiceSettingsProvider);
    screen->createNew();
    shown = dialog();
    ASSERT_TRUE(shown);
    expectFailureDialog(*shown, "Invoicing settings not loaded",
                        "Your invoicing details couldn't be loaded: Your account isn't allowed to do this.",
                        "Refused here");
    harness->messages.answer(shown->id, true);
    // Proving that nothing opens needs some time to pass: this lets a queued navigation run before
    // the count is checked to be still 3.
    processEventsFor(milliseconds(50));
    EXPECT_EQ(opened.size(), 3);
    cloud.server().clearFaults();
}

TEST_F(InvoiceListTest, MarkAsPaidAsksForADateAndAReceiptThenShowsThePaidCard)
{
    storeSettings(businessSettings());
    // Issued in 2023, a year for which the cashbook has no tab at the start. Income found there at
    // the end must have come from this payment.
    store(record("i", K::invoice, "INV-0004", {2023, 5, 2}), invoicesFolder);
    open(InvoiceCardFilterModel::Filter::invoices);

    // Cancelling the date changes nothing.
    screen->markAsPaid("i");
    ASSERT_TRUE(waitUntil([&] { return screen->askingPaymentDate(); }));
    // The date picker starts at today by the test's clock, not at the issue date.
    EXPECT_EQ(screen->paymentDateStart(), clock.now().date());
    screen->cancelPaymentDate();
    EXPECT_FALSE(screen->askingPaymentDate());

    screen->markAsPaid("i");
    ASSERT_TRUE(waitUntil([&] { return screen->askingPaymentDate(); }));
    // A date this early is refused: the question stays open with an error, so the next answer
    // needs no second markAsPaid.
    screen->answerPaymentDate(QDate(1999, 12, 31));
    EXPECT_TRUE(screen->askingPaymentDate());
    EXPECT_FALSE(screen->paymentDateError().isEmpty());
    screen->answerPaymentDate(QDate(2023, 6, 1));
    auto question = dialog();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data.value("title").toString(), "Generate a paid receipt?");
    EXPECT_EQ(question->data.value("confirmLabel").toString(), "Generate receipt");
    // Declining concerns the receipt alone. The payment date has been given, and the invoice is
    // marked as paid all the same.
    harness->messages.answer(question->id, false);
    ASSERT_TRUE(reloaded("i", S::paid));
    EXPECT_EQ(harness->messages.snackText(),
              "Invoice INV-0004 marked as paid \u2014 its income is in your cashbook.");
    const InvoiceCardRow card = screen->shownCards().front();
    EXPECT_EQ(card.badgeText, "Paid");
    EXPECT_TRUE(card.showReceipt);
    std::shared_ptr<ReceiptsRepository> repository = harness->container.read(receiptsRepositoryProvider);
    const QString year = QStringLiteral("2023");
    // The region's year starts in January, so a payment on 1 June 2023 belongs to "2023". Exactly
    // one entry shows that the income was added, and added once.
    EXPECT_EQ(test::waitFor(repository->listAllReceipts(year, workspace.referenceListsSpreadsheetId, region,
                                                  workspace.spreadsheetId))
                  .size(),
              1);
}

TEST_F(InvoiceListTest, ConvertVoidAndDeleteReportFailuresAndRefreshTheList)
{
    storeSettings(businessSettings());
    // The copy is kept as the row's old content, which updateRecord is given below along with the
    // changed one.
    const InvoiceRecord quote = store(record("q", K::quote, "Q-0003", {2025, 2, 1}), quotesFolder);
    store(record("v", K::invoice, "INV-0002", {2025, 2, 1}), invoicesFolder);
    // The quote isn't among this filter's cards, but it is loaded, and convertToInvoice finds it
    // by id. Once converted it appears here.
    open(InvoiceCardFilterModel::Filter::invoices);
    ASSERT_TRUE(waitUntil([&] { return screen->loadedRecords().size() == 2; }));

    // Changed elsewhere since the list was read: the convert is refused and says so.
    InvoiceRecord changed = quote;
    // The open screen still holds the record without this note, and that difference is what makes
    // the convert be refused.
    changed.notes = QStringLiteral("edited");
    test::waitFor(tracking->updateRecord(workspace.spreadsheetId, changed, quote));
    screen->convertToInvoice("q");
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText().startsWith("Could not convert this to an invoice: "); }));
    EXPECT_EQ(storedById("q")->kind, K::quote);

    // After a new read the screen holds the edited row, so the same convert can now go through.
    harness->container.invalidate(invoiceRecordsProvider);
    ASSERT_TRUE(waitUntil([&] {
        const auto r = screen->loadedRecords();
        return !r.isEmpty() && r.front().notes == "edited";
    }));
    screen->convertToInvoice("q");
    ASSERT_TRUE(waitUntil([&] { return shownIds().contains("q"); }));
    // The invoice took number 7, so 8 is stored. The refused attempt before it used no number.
    EXPECT_EQ(storedSettings()->nextInvoiceNumber, 8);

    screen->voidRecord("v");
    auto question = dialog();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data.value("title").toString(), "Void this invoice?");
    harness->messages.answer(question->id, true);
    ASSERT_TRUE(reloaded("v", S::voided));

    // Set without a count and never cleared here, it is used up by the first delete, and the
    // second one goes through.
    cloud.server().addFault("POST", ":batchUpdate", fake::Fault{fake::Fault::Kind::Status, 500});
    screen->deleteRecord("v");
    question = dialog();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data.value("title").toString(), "Delete this invoice?");
    harness->messages.answer(question->id, true);
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText().startsWith("Could not delete this: "); }));
    // A refused delete leaves the row in place, which is what allows it to be tried again.
    EXPECT_TRUE(storedById("v"));
    screen->deleteRecord("v");
    question = dialog();
    ASSERT_TRUE(question);
    harness->messages.answer(question->id, true);
    ASSERT_TRUE(waitUntil([&] { return !shownIds().contains("v"); }));
    // Deleting puts the invoice's PDF in Rubbish under its old name. The converted quote's PDF
    // isn't there, so the list has one entry.
    EXPECT_EQ(namesIn(rubbishFolder), QStringList{"INV-0002.pdf"});
}

TEST_F(InvoiceListTest, AConvertWhoseCounterWasNotSavedSaysSoReloadsAndKeepsTheNextNumberFree)
{
    storeSettings(businessSettings());
    store(record("q", K::quote, "Q-0003", {2025, 2, 1}), quotesFolder);
    store(record("q2", K::quote, "Q-0004", {2025, 2, 2}), quotesFolder);
    open(InvoiceCardFilterModel::Filter::quotes);
    ASSERT_TRUE(waitUntil([&] { return screen->loadedRecords().size() == 2; }));

    // The invoice settings are kept on this file, so refusing its updates fails the saving of the
    // counter, while the record and the PDF are written as usual.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + workspace.referenceListsSpreadsheetId,
                            fake::Fault{fake::Fault::Kind::Status, 403}, -1);
    screen->convertToInvoice("q");
    ASSERT_TRUE(waitUntil([&] {
        return harness->messages.snackText()
               == "Converted to invoice INV-0007, but the next invoice number couldn't be saved: Your account isn't "
                  "allowed to do this.";
    })) << harness->messages.snackText().toStdString();
    EXPECT_EQ(log.count("Convert to invoice: INV-0007 stored, the invoice counter not saved \u2014 "), 1);
    cloud.server().clearFaults();
    EXPECT_EQ(storedById("q")->kind, K::invoice);
    EXPECT_EQ(storedById("q")->number, "INV-0007");
    // The counter still says 7 although INV-0007 is taken. The next conversion has to cope with
    // that.
    EXPECT_EQ(storedSettings()->nextInvoiceNumber, 7);
    // The list shows what is stored: the converted record left the quotes.
    ASSERT_TRUE(waitUntil([&] { return !shownIds().contains("q"); }));

    // The stored 7 belongs to an existing invoice, so the number moves on to 8, and 9 is saved as
    // the next one. The counter is put right by this conversion, without a step of its own.
    screen->convertToInvoice("q2");
    ASSERT_TRUE(waitUntil([&] { return !shownIds().contains("q2"); }));
    EXPECT_EQ(storedById("q2")->number, "INV-0008");
    EXPECT_EQ(storedSettings()->nextInvoiceNumber, 9);
}

TEST_F(InvoiceListTest, ASecondTapWhileAConversionRunsDoesNothing)
{
    storeSettings(businessSettings());
    store(record("q", K::quote, "Q-0003", {2025, 2, 1}), quotesFolder);
    open(InvoiceCardFilterModel::Filter::quotes);
    ASSERT_TRUE(waitUntil([&] { return screen->loadedRecords().size() == 1; }));

    // The serial changes when a snack is shown, so comparing it later tells whether anything was
    // said, even if the text were the same.
    const int serial = harness->messages.snackSerial();
    screen->convertToInvoice("q");
    // Checked before any event is processed: the screen has to be busy by the time the call
    // returns, or a fast second tap would get through.
    EXPECT_TRUE(screen->busy()) << "the Convert button is off";
    screen->convertToInvoice("q");
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, std::chrono::seconds(60)));
    // A conversion that succeeds says nothing, so a snack here would come from the second tap. One
    // PDF and a counter of 8, not 9, show that just one conversion ran.
    EXPECT_EQ(harness->messages.snackSerial(), serial) << harness->messages.snackText().toStdString();
    EXPECT_EQ(storedById("q")->number, "INV-0007");
    EXPECT_EQ(namesIn(invoicesFolder), QStringList{"Invoice INV-0007 - Acme.pdf"});
    EXPECT_EQ(storedSettings()->nextInvoiceNumber, 8);
}

// Whatever a conversion's outcome, the list and the numbers proposed next are read again.
TEST_F(InvoiceListTest, AConversionRefreshesTheListsAndTheCounterWhateverItsOutcome)
{
    // Three ways to fail: an error from the server, a change that is applied but whose answer is
    // lost, and a plain refusal.
    const fake::Fault failing{fake::Fault::Kind::Status, 500};
    const fake::Fault lost{fake::Fault::Kind::DropAfterApply};
    const fake::Fault refused{fake::Fault::Kind::Status, 403};
    // The first conversion is complete apart from clearing away the old quote's PDF, so it is
    // reported as a success and the counter moves. In the second the row has changed but the app
    // can't confirm it, so it reports a failure and leaves the counter alone.
    const struct
    {
        const char *name;
        std::vector<std::tuple<fake::FaultMatch, fake::Fault, int>> faults;
        bool reportsFailure;
        bool counterMoves;
    } cases[] = {
        {"only the trash of the quote's PDF fails",
         {{fake::FaultMatch{"PATCH", "/drive/v3/files/", "\"trashed\"", std::nullopt}, failing, -1}},
         false,
         true},
        {"the row update lands unseen, its read-back refused",
         {{fake::FaultMatch{"PUT", "Invoices'!A", {}, std::nullopt}, lost, 1},
          // The update's own check and the read-back after it.
          {fake::FaultMatch{"GET", "Invoices'!A2", {}, std::pair{QByteArray("PUT"), QString("Invoices'!A")}}, refused, 2}},
         true,
         false},
    };
    storeSettings(businessSettings());
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows from the earlier round stay in the sheet, so each round needs an id and a quote
        // number of its own.
        const QString id = QStringLiteral("q%1").arg(++n);
        store(record(id, K::quote, QStringLiteral("Q-000%1").arg(n), {2025, 2, 1}), quotesFolder);
        open(InvoiceCardFilterModel::Filter::quotes);
        ASSERT_TRUE(waitUntil([&] { return shownIds().contains(id); }));
        // Read in each round, as the first one moves it: from 7 to 8 there, while the second round
        // starts at 8 and stays there.
        const int counterBefore = storedSettings()->nextInvoiceNumber;

        for (const auto &[match, fault, times] : c.faults)
            cloud.server().addFault(match, fault, times);
        const int serial = harness->messages.snackSerial();
        screen->convertToInvoice(id);
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }, std::chrono::seconds(60)));
        // Cleared before the test's own reads below, which would otherwise run into the same
        // faults.
        cloud.server().clearFaults();
        // A failure counts when a new snack appeared and it has the convert prefix; the serial
        // rules out text left from before.
        EXPECT_EQ(harness->messages.snackSerial() != serial
                      && harness->messages.snackText().startsWith("Could not convert this to an invoice: "),
                  c.reportsFailure)
            << harness->messages.snackText().toStdString();
        // Holds in both rounds: even the conversion reported as failed has changed the row. The
        // list therefore has to be read again after a failure too.
        EXPECT_EQ(storedById(id)->kind, K::invoice);
        // The card leaves the quotes, and the counter read is what is stored.
        EXPECT_TRUE(waitUntil([&] { return screen->listState() == "list" && !shownIds().contains(id); }));
        // Read from the container the screen uses, not from Drive, because the point is that the
        // cached settings were refreshed. A read still loading is waited out, so an older value
        // isn't taken for the new one.
        EXPECT_TRUE(waitUntil([&] {
            const AsyncValue<std::optional<InvoiceSettings>> seen = harness->container.read(invoiceSettingsProvider);
            return !seen.isLoading() && seen.hasValue() && *seen.value()
                && (*seen.value())->nextInvoiceNumber == counterBefore + (c.counterMoves ? 1 : 0);
        }));
    }
    // Just the first round leaves this line; the lost update of the second round is a different
    // failure.
    EXPECT_EQ(log.count("Convert to invoice: INV-0007 stored, trashing a PDF its row does not hold failed"), 1);
}

// Each card action the server refuses says why in the banners' words after the action's own
// prefix; the server's answer goes to the log, and a dialog keeps it for "Copy full details".
TEST_F(InvoiceListTest, RefusedActionsSayWhyInWordsAndLogTheServersAnswer)
{
    storeSettings(businessSettings());
    store(record("q", K::quote, "Q-0003", {2025, 2, 1}), quotesFolder);
    store(record("i", K::invoice, "INV-0004", {2023, 5, 2}), invoicesFolder);
    store(record("p", K::invoice, "INV-0005", {2025, 2, 1}, S::paid), invoicesFolder);
    // The quote and the paid invoice have no card in this filter, yet their actions work, since
    // records are looked up by id among all that are loaded. Hence the wait for three.
    open(InvoiceCardFilterModel::Filter::unpaidInvoices);
    ASSERT_TRUE(waitUntil([&] { return screen->loadedRecords().size() == 3; }));
    const fake::Fault refused{fake::Fault::Kind::Status, 403, QStringLiteral("Refused here")};
    const QString words = QStringLiteral("Your account isn't allowed to do this.");

    struct Case
    {
        const char *name;
        fake::FaultMatch refusedRequest;
        std::function<void()> act;
        QString snack; // or the failure dialog's line
        // Empty when the failure is told in a snack, and then the log line is checked as well.
        // With a title, the failure is expected in a dialog and its report is checked instead.
        QString dialogTitle;
        QString logged;
    };
    // The refused requests leave the rows as they were, so invoice "i" can serve for marking,
    // voiding and deleting in turn. Each case refuses the request that its action depends on.
    const Case cases[] = {
        {"convert", {"PUT", "Invoices'!A"}, [&] { screen->convertToInvoice("q"); },
         "Could not convert this to an invoice: " + words, {}, "Invoices: converting Q-0003 failed"},
        {"mark as paid", {"PUT", "Invoices'!A"},
         [&] {
             // The action has two questions to get through before it sends anything: the payment
             // date, then the receipt, which is declined to keep the case to the row's change.
             screen->markAsPaid("i");
             ASSERT_TRUE(waitUntil([&] { return screen->askingPaymentDate(); }));
             screen->answerPaymentDate(QDate(2023, 6, 1));
             auto question = dialog();
             ASSERT_TRUE(question);
             harness->messages.answer(question->id, false);
         },
         "Could not mark this as paid: " + words, {}, "Invoices: marking INV-0004 as paid failed"},
        {"void", {"PUT", "Invoices'!A"},
         [&] {
             screen->voidRecord("i");
             auto question = dialog();
             ASSERT_TRUE(question);
             harness->messages.answer(question->id, true);
         },
         "Could not void this: " + words, {}, "Invoices: voiding INV-0004 failed"},
        {"delete", {"POST", ":batchUpdate"},
         [&] {
             screen->deleteRecord("i");
             auto question = dialog();
             ASSERT_TRUE(question);
             harness->messages.answer(question->id, true);
         },
         "Could not delete this: " + words, {}, "Invoices: deleting INV-0004 failed"},
        {"paid receipt", {"POST", "/upload/drive/v3/files"}, [&] { screen->createCustomerReceipt("p"); },
         "Could not generate the receipt: " + words, "Receipt failed", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cloud.server().addFault(c.refusedRequest, refused, -1);
        // Taken before the action, because the words of an earlier case would still be in
        // snackText.
        const int serial = harness->messages.snackSerial();
        c.act();
        if (c.dialogTitle.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return harness->messages.snackSerial() != serial; }, std::chrono::seconds(30)));
            EXPECT_EQ(harness->messages.snackText(), c.snack);
            // The separator is part of the prefix, so the line has to name the action and the
            // document exactly, with the server's answer after it.
            const QString logged = c.logged + QStringLiteral(" \u2014 ");
            EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const QString &line) {
                return line.startsWith(logged) && line.contains(QStringLiteral("Refused here"));
            })) << "the server's answer is in the log: " << log.lines.join('\n').toStdString();
        } else {
            auto shown = dialog();
            ASSERT_TRUE(shown);
            expectFailureDialog(*shown, c.dialogTitle, c.snack, "Refused here");
            harness->messages.answer(shown->id, true);
        }
        cloud.server().clearFaults();
        // The next case starts once the screen is idle, since a busy screen ignores a new action,
        // and once no dialog is left that dialog() could mistake for the next one.
        ASSERT_TRUE(waitUntil([&] { return !screen->busy() && harness->messages.pendingDialogs().empty(); }));
    }
}

// Drive refusing every file update: an action whose row change landed is said as done, with a
// line for the PDF that could not follow; the PDF goes where the change says once Drive answers
// again, at the next read of the list (here: the list opened again).
TEST_F(InvoiceListTest, AnActionWhosePdfCannotMoveIsSaidAsDoneAndThePdfFollowsLater)
{
    const QString unavailable = QStringLiteral("The service is unavailable right now \u2014 try again later.");
    using Filter = InvoiceCardFilterModel::Filter;
    struct Case
    {
        const char *name;
        K kind;
        Filter screenShown;
        std::function<void(const QString &id)> act;
        QString snack;
        std::optional<S> storedStatus; // none: the row is gone
        QString pdfEndsIn;
    };
    // Confirms a delete or a void. After a payment date the pending question is about the receipt,
    // so the same yes asks for one to be made.
    const auto answerYes = [&] {
        auto question = dialog();
        ASSERT_TRUE(question);
        harness->messages.answer(question->id, true);
    };
    // The numbers in the expected texts follow from the position: the cases take 1 to 4 in order,
    // giving INV-0001, Q-0002, INV-0003 and INV-0004. A case put in between shifts those after it.
    const Case cases[] = {
        {"delete an invoice", K::invoice, Filter::unpaidInvoices,
         [&](const QString &id) {
             screen->deleteRecord(id);
             answerYes();
         },
         "Deleted invoice INV-0001, but its PDF couldn't be moved to Rubbish yet: " + unavailable, std::nullopt,
         rubbishFolder},
        {"delete a quote", K::quote, Filter::quotes,
         [&](const QString &id) {
             screen->deleteRecord(id);
             answerYes();
         },
         "Deleted quote Q-0002, but its PDF couldn't be moved to Rubbish yet: " + unavailable, std::nullopt,
         rubbishFolder},
        {"void an invoice", K::invoice, Filter::unpaidInvoices,
         [&](const QString &id) {
             screen->voidRecord(id);
             answerYes();
         },
         "Voided invoice INV-0003, but its PDF couldn't be moved to Processed Invoices yet: " + unavailable, S::voided,
         processedInvoicesFolder},
        {"mark an invoice paid with its receipt", K::invoice, Filter::unpaidInvoices,
         [&](const QString &id) {
             screen->markAsPaid(id);
             ASSERT_TRUE(waitUntil([&] { return screen->askingPaymentDate(); }));
             screen->answerPaymentDate(QDate(2023, 6, 1));
             answerYes();
         },
         "Invoice INV-0004 marked as paid \u2014 its income is in your cashbook. Its PDF couldn't be moved to "
         "Processed Invoices yet: " + unavailable,
         S::paid, processedInvoicesFolder},
    };
    storeSettings(businessSettings());
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("r%1").arg(++n);
        const QString number = (c.kind == K::quote ? QStringLiteral("Q-000%1") : QStringLiteral("INV-000%1")).arg(n);
        // The folder where the PDF starts, and where it has to stay for as long as Drive refuses
        // to move it.
        const QString born = c.kind == K::quote ? quotesFolder : invoicesFolder;
        // Kept because a delete removes the row, and the PDF's id with it; the checks on the file
        // need that id afterwards.
        const InvoiceRecord r = store(record(id, c.kind, number, {2025, 2, 1}), born);
        open(c.screenShown);
        // Empty once the row has gone from the list, which is how the two delete cases end.
        const auto loaded = [&]() -> std::optional<InvoiceRecord> {
            for (const InvoiceRecord &shown : screen->loadedRecords())
                if (shown.id == id)
                    return shown;
            return std::nullopt;
        };
        ASSERT_TRUE(waitUntil([&] { return loaded().has_value(); }));

        // Refuses changes to existing Drive files. Writes to the sheet and uploads of new files
        // use other requests, so the row changes and the receipt can still be stored.
        cloud.server().addFault(fake::FaultMatch{"PATCH", "/drive/v3/files/"},
                                fake::Fault{fake::Fault::Kind::Status, 503}, -1);
        const int serial = harness->messages.snackSerial();
        c.act(id);
        ASSERT_TRUE(waitUntil([&] { return harness->messages.snackSerial() != serial; }, std::chrono::seconds(30)));
        EXPECT_EQ(harness->messages.snackText(), c.snack);
        // The snack may come before the work behind it has ended, so the stored row is read once
        // the screen is idle and shows no progress.
        ASSERT_TRUE(waitUntil([&] { return !screen->busy() && screen->progressText().isEmpty(); }));
        const std::optional<InvoiceRecord> row = storedById(id);
        EXPECT_EQ(row.has_value(), c.storedStatus.has_value());
        if (row && c.storedStatus)
            EXPECT_EQ(row->status, *c.storedStatus);
        // The list shows what is stored; the PDF stays while Drive refuses, also at a read meanwhile.
        ASSERT_TRUE(waitUntil([&] { return !loaded() || loaded()->status != S::sent; }));
        EXPECT_TRUE(drive->childIds(born).contains(*r.processedFileId));

        // Drive answers again; the screen is left and opened again.
        cloud.server().clearFaults();
        // Only the screen is replaced; the harness and its container stay, as when a user leaves
        // the page and comes back. Events run in between, so that work queued by closing is done
        // before the new screen starts.
        screen.reset();
        QCoreApplication::processEvents();
        screen = std::make_unique<InvoiceListController>(harness->context(), c.screenShown);
        // No action is called here: opening the list is enough to send the PDF where the earlier
        // change wanted it.
        ASSERT_TRUE(waitUntil([&] { return drive->childIds(c.pdfEndsIn).contains(*r.processedFileId); }))
            << namesIn(born).join(", ").toStdString();
        EXPECT_FALSE(drive->childIds(born).contains(*r.processedFileId));
        // Rubbish is an ordinary folder of the workspace, so a deleted invoice's PDF is moved
        // there and not put in Drive's own trash.
        EXPECT_FALSE(drive->isTrashed(*r.processedFileId));
        // The receipt is a new file and was stored while the invoice's PDF couldn't move, so
        // exactly one is expected, with no second one made on reopening.
        if (c.storedStatus == S::paid)
            EXPECT_EQ(namesIn(customerReceiptsFolder), QStringList{"Receipt " + number + " - Acme.pdf"});
    }
}

TEST_F(InvoiceListTest, ACustomerReceiptOpensOnThePreviewThatSharesIt)
{
    storeSettings(businessSettings());
    // Stored as paid from the start: the receipt is asked for later, from the card, and not as
    // part of marking the invoice as paid.
    store(record("p", K::invoice, "INV-0004", {2025, 2, 1}, S::paid), invoicesFolder);
    open(InvoiceCardFilterModel::Filter::invoices);
    ASSERT_TRUE(waitUntil([&] { return screen->shownCards().size() == 1; }));

    screen->createCustomerReceipt("p");
    InvoicePreviewController *preview = nullptr;
    // The page is pushed before its content is ready, so the wait asks for both: a preview on top
    // and its pages drawn.
    ASSERT_TRUE(waitUntil([&] {
        const auto &pages = harness->router.pages();
        preview = pages.empty() ? nullptr : qobject_cast<InvoicePreviewController *>(pages.back()->controller());
        return preview && preview->bodyState() == "pages";
    }, std::chrono::seconds(30)));
    EXPECT_EQ(preview->title(), "Receipt INV-0004");
    // A receipt opened this way is already stored, so the preview offers sharing and no choice
    // about saving or editing.
    EXPECT_EQ(preview->buttons(), "share");
    EXPECT_EQ(screen->progressText(), "");
    EXPECT_EQ(namesIn(customerReceiptsFolder), QStringList{"Receipt INV-0004 - Acme.pdf"});
    // The file is found through the id on the stored record, which shows that the receipt was
    // linked to its invoice as well as uploaded.
    EXPECT_TRUE(pdfText(drive->file(*storedById("p")->receiptFileId)->content).contains("INV-0004"));

    preview->share();
    // Sharing first opens the choice of how to deliver, and an answer closes it again.
    EXPECT_TRUE(preview->sheets()->deliveryOpen());
    preview->sheets()->chooseDelivery(QString());
    EXPECT_FALSE(preview->sheets()->deliveryOpen());
}

} // namespace
} // namespace pq::test
