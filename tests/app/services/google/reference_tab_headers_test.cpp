#include "app/services/google_fixture.h"

#include "core/client.h"
#include "core/logbook_trip.h"
#include "services/cashbook/invoice_tracking_service.h"
#include "services/invoices/client_service.h"
#include "services/logbook/logbook_tracking_service.h"
#include "services/reference_lists/merchant_defaults_service.h"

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
    };
    MerchantDefaultsService merchants(*sheetsService);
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab.toStdString());
        QList<QStringList> held(c.headerRow - 1);
        held << QStringList{"Alpha", "Tools"} << QStringList{"Beta", "Food"};
        const QString book = sheets->addSpreadsheet(QStringLiteral("Book"), {{c.tab, held}});
        test::waitFor(c.ensure(book));

        QList<QStringList> expected(c.headerRow - 1);
        expected << c.header << QStringList{"Alpha", "Tools"} << QStringList{"Beta", "Food"};
        EXPECT_EQ(sheets->displayedRows(book, c.tab), expected);
    }
}

} // namespace pq
