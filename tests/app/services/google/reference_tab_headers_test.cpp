/*
 * Runs the services that keep their lists in spreadsheet tabs against tabs whose header row is
 * absent or doubled. Each test builds its services first, then a table of cases whose lambdas
 * capture them by reference, and loops over the table with a new spreadsheet per case in the fake
 * Sheets. The first test compares the displayed rows after one repair. The second holds the header
 * reads of two repairs on the fake server until both are under way, then lets them race. The third
 * puts two headers above one data row and checks what each service reads.
 */
#include "app/services/google_fixture.h"

#include "core/client.h"
#include "core/logbook_trip.h"
#include "services/cashbook/invoice_tracking_service.h"
#include "services/invoices/client_service.h"
#include "services/logbook/logbook_tracking_service.h"
#include "services/reference_lists/category_business_percent_service.h"
#include "services/reference_lists/item_category_defaults_service.h"
#include "services/reference_lists/merchant_defaults_service.h"
#include "services/reference_lists/merchant_detection_settings_service.h"
#include "services/reference_lists/unit_service.h"

namespace pq {

namespace {

// Lends the fixture's Sheets client to services that take a shared_ptr. The pointer is good only
// while sheetsService lives; the services are locals of the test bodies, so they are gone before
// the fixture's members are destroyed.
struct ReferenceTabHeaders : test::GoogleFixture
{
    // The services share the fixture's client; they must not delete it.
    std::shared_ptr<SheetsService> shared() { return std::shared_ptr<SheetsService>(sheetsService.get(), [](auto *) {}); }
};

} // namespace

// Each list tab made lazily by its service, found without its header and with a saved row
// where the header belongs: the header is put back above that row, which is kept.
TEST_F(ReferenceTabHeaders, EveryListTabFoundHeadlessGetsItsHeaderAndKeepsItsRows)
{
    // One tab together with the call that makes its service find the tab and repair it.
    struct Case
    {
        QString tab;
        QStringList header;
        // Counted from 1: headerRow - 1 empty rows go above the header, so none when it is 1.
        int headerRow;
        // Takes the spreadsheet id and returns a task without a value, which lets services with
        // different methods share one table.
        std::function<QCoro::Task<>(QString)> ensure;
        // The saved rows found where the header belongs.
        QList<QStringList> rows{{"Alpha", "Tools"}, {"Beta", "Food"}};
    };
    MerchantDefaultsService merchants(*sheetsService);
    MerchantDetectionSettingsService detection(*sheetsService);
    ClientService clients(shared(), clock, log);
    InvoiceTrackingService invoices(shared(), clock, log);
    LogbookTrackingService logbook(shared(), clock, log, [] { return std::optional<QString>(); });
    // The detection settings are driven through load, so that lambda is itself a coroutine that
    // awaits the result and drops it. A coroutine lambda reaches its captures through the closure,
    // which therefore has to outlive the task: it is stored in this list, and the loop waits for
    // each task before going on.
    const QList<Case> cases{
        {MerchantDefaultsService::tabTitle,
         {"Merchant", "Default Category", "Default Items", "Consistency Count", "Field Phrase Rules",
          "Gemini Rejection Rules"},
         1,
         [&](QString id) { return merchants.ensureTab(std::move(id)); }},
        {ClientService::tabTitle, Client::headers(), 1, [&](QString id) { return clients.ensureTab(std::move(id)); }},
        {InvoiceTrackingService::tabTitle, InvoiceTrackingService::headers(), 1,
         [&](QString id) { return invoices.ensureTab(std::move(id)); }},
        {LogbookTrip::tabTitle, LogbookTrip::headers(), LogbookTrip::headerRow,
         [&](QString id) { return logbook.ensureTab(std::move(id)); }},
        // A header with an unnamed column: the blank cell under it is no sign of the header.
        {MerchantDetectionSettingsService::tabTitle,
         {"Stopword", "", "Setting", "Value"},
         1,
         [&](QString id) -> QCoro::Task<> { co_await detection.load(std::move(id)); },
         {{"TOTAL", "", "Require whole merchant name match", "FALSE"}, {"SUBTOTAL", "", "Minimum word length", "2"}}},
    };
    for (const Case &c : cases) {
        // The checks are the same lines for each case, so the tab's title is what tells a failure
        // apart.
        SCOPED_TRACE(c.tab.toStdString());
        // A list built from a number holds that many empty rows. With headerRow 1 the saved rows
        // begin in row 1; a headerRow of 3 would put two blank rows first and Alpha in row 3,
        // again just where the header belongs.
        const QList<QStringList> held = QList<QStringList>(c.headerRow - 1) + c.rows;
        // The books share a title, but each case works by the id returned for its own book, so one
        // repair cannot touch the rows of another case.
        const QString book = sheets->addSpreadsheet(QStringLiteral("Book"), {{c.tab, held}});
        test::waitFor(c.ensure(book));

        // The header must be inserted and not written over a row: two saved rows under headerRow 1
        // become three rows, with Alpha moved from row 1 to row 2.
        const QList<QStringList> expected = QList<QStringList>(c.headerRow - 1) + QList<QStringList>{c.header} + c.rows;
        EXPECT_EQ(sheets->displayedRows(book, c.tab), expected);
    }
}

// Two windows (or devices) open the same headless tab at once: both read it without its header
// before either repairs it. One header is left, and the saved rows read back as they were.
TEST_F(ReferenceTabHeaders, TwoRepairsOfOneHeadlessTabAtOnceLeaveOneHeader)
{
    // The second window has its own Sheets client and its own services, so the two sides meet only
    // at the transport and the spreadsheet on the fake server. A repair on one side has to cope
    // with the other through what it reads from the sheet.
    GoogleSheetsService otherSheets(*http, cloud.config().sheetsApiBase);
    // Points at a local object, hence the deleter that does nothing; it is declared after
    // otherSheets and so is destroyed before it.
    const std::shared_ptr<SheetsService> other(&otherSheets, [](auto *) {});
    MerchantDefaultsService merchants(*sheetsService), otherMerchants(otherSheets);
    ClientService clients(shared(), clock, log), otherClients(other, clock, log);
    InvoiceTrackingService invoices(shared(), clock, log), otherInvoices(other, clock, log);
    LogbookTrackingService logbook(shared(), clock, log, [] { return std::optional<QString>(); });
    LogbookTrackingService otherLogbook(other, clock, log, [] { return std::optional<QString>(); });

    // A tab with the same repair call for both windows, and a way to read the rows back through
    // the first window's service.
    struct Case
    {
        QString tab;
        QStringList header;
        int headerRow;
        QList<QStringList> rows;
        // The same method on each window's service; the two tasks are started one after the other
        // and then overlap.
        std::function<QCoro::Task<>(QString)> ensure, otherEnsure;
        // What the service reads back: the names or ids of the rows.
        std::function<QStringList(QString)> read;
    };
    // The first cell is what read collects later, as a merchant, a client name or a record id. The
    // rows are shorter than the headers, and the later cells stay unset.
    const QList<QStringList> named{{"Alpha", "Tools"}, {"Beta", "Food"}};
    // The logbook has rows of its own because its id is in the eighth cell: Alpha and Beta stand
    // there, so that all four cases can expect the same two texts.
    const QList<Case> cases{
        {MerchantDefaultsService::tabTitle,
         {"Merchant", "Default Category", "Default Items", "Consistency Count", "Field Phrase Rules",
          "Gemini Rejection Rules"},
         1,
         named,
         [&](QString id) { return merchants.ensureTab(std::move(id)); },
         [&](QString id) { return otherMerchants.ensureTab(std::move(id)); },
         [&](QString id) {
             QStringList found;
             // The header's own first text is looked up as well: if a header row were taken for a
             // merchant, "Merchant" would be found and the result would no longer be Alpha and
             // Beta.
             for (const QString name : {"Merchant", "Alpha", "Beta"})
                 if (test::waitFor(merchants.getDefaults(id, name)))
                     found << name;
             return found;
         }},
        {ClientService::tabTitle, Client::headers(), 1, named,
         [&](QString id) { return clients.ensureTab(std::move(id)); },
         [&](QString id) { return otherClients.ensureTab(std::move(id)); },
         [&](QString id) {
             QStringList found;
             for (const Client &client : test::waitFor(clients.listClients(id)))
                 found << client.name;
             return found;
         }},
        {InvoiceTrackingService::tabTitle, InvoiceTrackingService::headers(), 1, named,
         [&](QString id) { return invoices.ensureTab(std::move(id)); },
         [&](QString id) { return otherInvoices.ensureTab(std::move(id)); },
         [&](QString id) {
             QStringList found;
             for (const InvoiceRecord &record : test::waitFor(invoices.listRecords(id)))
                 found << record.id;
             return found;
         }},
        {LogbookTrip::tabTitle, LogbookTrip::headers(), LogbookTrip::headerRow,
         {{"2025-03-04", "100", "130", "30", "business", "Visit", "", "Alpha"},
          {"2025-03-05", "130", "140", "10", "personal", "Shop", "", "Beta"}},
         [&](QString id) { return logbook.ensureTab(std::move(id)); },
         [&](QString id) { return otherLogbook.ensureTab(std::move(id)); },
         [&](QString id) {
             QStringList found;
             for (const LogbookTrip &trip : test::waitFor(logbook.listTrips(id)))
                 found << trip.id;
             return found;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab.toStdString());
        const QString book = sheets->addSpreadsheet(QStringLiteral("Book"), {{c.tab, QList<QStringList>(c.headerRow - 1) + c.rows}});
        // Both reads of the header row are answered only once both were made.
        cloud.server().addFault("GET", QStringLiteral("/values/"), fake::Fault{fake::Fault::Kind::Held}, 2);
        // Neither task is awaited yet. Each runs as far as its header read, which the fault holds;
        // the count of 2 covers one read per window, so later reads are answered normally.
        QCoro::Task<> first = c.ensure(book);
        QCoro::Task<> second = c.otherEnsure(book);
        // Without this wait the release could come before the second read was made, and the second
        // repair might then see a header already in place, which is not the race meant here.
        ASSERT_TRUE(test::waitUntil([&] { return cloud.server().heldCount() == 2; }));
        cloud.server().releaseHeld();
        test::waitFor(std::move(first));
        test::waitFor(std::move(second));

        // Blank rows are dropped before comparing, so the check covers the content and order of
        // the filled rows and not where blank ones ended up. A second header or a lost row still
        // shows.
        QList<QStringList> filled;
        for (const QStringList &row : sheets->displayedRows(book, c.tab))
            if (!row.join(QString()).isEmpty())
                filled << row;
        EXPECT_EQ(filled, QList<QStringList>{c.header} + c.rows);
        // Read after both repairs have ended: a surplus header taken as data would add an entry,
        // an overwritten row would remove one.
        EXPECT_EQ(c.read(book), (QStringList{"Alpha", "Beta"}));
    }
}

// A tab that holds its header twice (two repairs at once, or a header pasted by hand): no list
// service reads the copy as data, whatever its texts would make of it (a unit "Unit", an item
// "item", a stop word "STOPWORD").
TEST_F(ReferenceTabHeaders, ARowRepeatingTheHeaderIsNoData)
{
    ClientService clients(shared(), clock, log);
    InvoiceTrackingService invoices(shared(), clock, log);
    LogbookTrackingService logbook(shared(), clock, log, [] { return std::optional<QString>(); });
    MerchantDefaultsService merchants(*sheetsService);
    UnitsService units(*sheetsService);
    ItemCategoryDefaultsService itemDefaults(*sheetsService);
    MerchantDetectionSettingsService detection(*sheetsService);
    CategoryBusinessPercentService percentages(*sheetsService);

    // A tab with two headers and one data row, so a correct read gives exactly one entry.
    struct Case
    {
        QString tab;
        QStringList header;
        int headerRow;
        QStringList row; // the one data row, below the two headers
        // What the service reads as data: names, ids or keys.
        std::function<QStringList(QString)> read;
        // The entry as the service returns it, which can differ from the cell: the item "Apple"
        // comes back under the key "apple".
        QStringList expected;
    };
    // Services that return a map are compared by its keys. Each row has text in the cell that is
    // read back, so an empty result means that the data row was skipped along with the copied
    // header.
    const QList<Case> cases{
        {ClientService::tabTitle, Client::headers(), 1, {"Alpha"},
         [&](QString id) {
             QStringList read;
             for (const Client &client : test::waitFor(clients.listClients(id)))
                 read << client.name;
             return read;
         },
         {"Alpha"}},
        {InvoiceTrackingService::tabTitle, InvoiceTrackingService::headers(), 1, {"inv-1"},
         [&](QString id) {
             QStringList read;
             for (const InvoiceRecord &record : test::waitFor(invoices.listRecords(id)))
                 read << record.id;
             return read;
         },
         {"inv-1"}},
        {MerchantDefaultsService::tabTitle,
         {"Merchant", "Default Category", "Default Items", "Consistency Count", "Field Phrase Rules",
          "Gemini Rejection Rules"},
         1,
         {"Alpha"},
         [&](QString id) {
             QStringList read;
             // Merchants are looked up by name and not listed, so the header's text has to be
             // asked for to show that the copy is not a merchant.
             for (const QString name : {"Merchant", "Alpha"})
                 if (test::waitFor(merchants.getDefaults(id, name)))
                     read << name;
             return read;
         },
         {"Alpha"}},
        {LogbookTrip::tabTitle, LogbookTrip::headers(), LogbookTrip::headerRow,
         {"2025-03-04", "100.0", "130.0", "30.0", "business", "Visit", "1741046400000", "t1"},
         [&](QString id) {
             QStringList read;
             for (const LogbookTrip &trip : test::waitFor(logbook.listTrips(id)))
                 read << trip.id;
             return read;
         },
         {"t1"}},
        {UnitsService::tabTitle, {"Unit", "Use Count"}, 1, {"Kg", "3"},
         [&](QString id) { return test::waitFor(units.listUnits(id)); }, {"Kg"}},
        {ItemCategoryDefaultsService::tabTitle, {"Item", "Category", "Count"}, 1, {"Apple", "Food", "2"},
         [&](QString id) { return QStringList(test::waitFor(itemDefaults.getAllDefaults(id)).keys()); }, {"apple"}},
        {MerchantDetectionSettingsService::tabTitle, {"Stopword", "", "Setting", "Value"}, 1,
         {"TOTAL", "", "Require whole merchant name match", "true"},
         [&](QString id) { return test::waitFor(detection.load(id)).stopwords; }, {"TOTAL"}},
        {CategoryBusinessPercentService::tabTitle, {"Category", "Business %"}, 1, {"Fuel", "50"},
         [&](QString id) { return QStringList(test::waitFor(percentages.listBusinessPercentages(id)).keys()); },
         {"Fuel"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab.toStdString());
        // The copy stands where data normally starts. With headerRow 1 the header is row 1, the
        // copy row 2 and the data row 3, so skipping a fixed number of rows would not be enough.
        const QList<QStringList> held =
            QList<QStringList>(c.headerRow - 1) + QList<QStringList>{c.header, c.header, c.row};
        const QString book = sheets->addSpreadsheet(QStringLiteral("Book"), {{c.tab, held}});
        EXPECT_EQ(c.read(book), c.expected);
    }
}

} // namespace pq
