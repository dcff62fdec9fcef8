#include "app/services/google_fixture.h"

#include "core/client.h"
#include "core/logbook_trip.h"
#include "services/cashbook/invoice_tracking_service.h"
#include "services/invoices/client_service.h"
#include "services/logbook/logbook_tracking_service.h"
#include "services/reference_lists/merchant_defaults_service.h"
#include "services/reference_lists/merchant_detection_settings_service.h"

namespace pq {

namespace {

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
    struct Case
    {
        QString tab;
        QStringList header;
        int headerRow;
        std::function<QCoro::Task<>(QString)> ensure;
        // The saved rows found where the header belongs.
        QList<QStringList> rows{{"Alpha", "Tools"}, {"Beta", "Food"}};
    };
    MerchantDefaultsService merchants(*sheetsService);
    MerchantDetectionSettingsService detection(*sheetsService);
    ClientService clients(shared(), clock, log);
    InvoiceTrackingService invoices(shared(), clock, log);
    LogbookTrackingService logbook(shared(), clock, log, [] { return std::optional<QString>(); });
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
        SCOPED_TRACE(c.tab.toStdString());
        const QList<QStringList> held = QList<QStringList>(c.headerRow - 1) + c.rows;
        const QString book = sheets->addSpreadsheet(QStringLiteral("Book"), {{c.tab, held}});
        test::waitFor(c.ensure(book));

        const QList<QStringList> expected = QList<QStringList>(c.headerRow - 1) + QList<QStringList>{c.header} + c.rows;
        EXPECT_EQ(sheets->displayedRows(book, c.tab), expected);
    }
}

// Two windows (or devices) open the same headless tab at once: both read it without its header
// before either repairs it. One header is left, and the saved rows read back as they were.
TEST_F(ReferenceTabHeaders, TwoRepairsOfOneHeadlessTabAtOnceLeaveOneHeader)
{
    GoogleSheetsService otherSheets(*http, cloud.config().sheetsApiBase);
    const std::shared_ptr<SheetsService> other(&otherSheets, [](auto *) {});
    MerchantDefaultsService merchants(*sheetsService), otherMerchants(otherSheets);
    ClientService clients(shared(), clock, log), otherClients(other, clock, log);
    InvoiceTrackingService invoices(shared(), clock, log), otherInvoices(other, clock, log);
    LogbookTrackingService logbook(shared(), clock, log, [] { return std::optional<QString>(); });
    LogbookTrackingService otherLogbook(other, clock, log, [] { return std::optional<QString>(); });

    struct Case
    {
        QString tab;
        QStringList header;
        int headerRow;
        QList<QStringList> rows;
        std::function<QCoro::Task<>(QString)> ensure, otherEnsure;
        // What the service reads back: the names or ids of the rows.
        std::function<QStringList(QString)> read;
    };
    const QList<QStringList> named{{"Alpha", "Tools"}, {"Beta", "Food"}};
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
        QCoro::Task<> first = c.ensure(book);
        QCoro::Task<> second = c.otherEnsure(book);
        ASSERT_TRUE(test::waitUntil([&] { return cloud.server().heldCount() == 2; }));
        cloud.server().releaseHeld();
        test::waitFor(std::move(first));
        test::waitFor(std::move(second));

        QList<QStringList> filled;
        for (const QStringList &row : sheets->displayedRows(book, c.tab))
            if (!row.join(QString()).isEmpty())
                filled << row;
        EXPECT_EQ(filled, QList<QStringList>{c.header} + c.rows);
        EXPECT_EQ(c.read(book), (QStringList{"Alpha", "Beta"}));
    }
}

// A tab that already holds the header twice: the copy is not read as data.
TEST_F(ReferenceTabHeaders, ARowRepeatingTheHeaderIsNoData)
{
    ClientService clients(shared(), clock, log);
    InvoiceTrackingService invoices(shared(), clock, log);
    LogbookTrackingService logbook(shared(), clock, log, [] { return std::optional<QString>(); });
    MerchantDefaultsService merchants(*sheetsService);
    const QStringList merchantHeader{"Merchant",          "Default Category",  "Default Items",
                                     "Consistency Count", "Field Phrase Rules", "Gemini Rejection Rules"};

    const QString book = sheets->addSpreadsheet(
        QStringLiteral("Book"),
        {{ClientService::tabTitle, {Client::headers(), Client::headers(), {"Alpha"}}},
         {InvoiceTrackingService::tabTitle, {InvoiceTrackingService::headers(), InvoiceTrackingService::headers(), {"inv-1"}}},
         {MerchantDefaultsService::tabTitle, {merchantHeader, merchantHeader, {"Alpha"}}},
         {LogbookTrip::tabTitle,
          QList<QStringList>(LogbookTrip::headerRow - 1)
              + QList<QStringList>{LogbookTrip::headers(), LogbookTrip::headers(),
                                   {"2025-03-04", "100.0", "130.0", "30.0", "business", "Visit", "1741046400000", "t1"}}}});
    QStringList read;
    for (const Client &client : test::waitFor(clients.listClients(book)))
        read << client.name;
    for (const InvoiceRecord &record : test::waitFor(invoices.listRecords(book)))
        read << record.id;
    for (const LogbookTrip &trip : test::waitFor(logbook.listTrips(book)))
        read << trip.id;
    for (const QString name : {"Merchant", "Alpha"})
        if (test::waitFor(merchants.getDefaults(book, name)))
            read << name;
    EXPECT_EQ(read, (QStringList{"Alpha", "inv-1", "t1", "Alpha"}));
}

} // namespace pq
