// Figures the user formats in the spreadsheet (a column set to currency, as people format
// money) are read as the numbers they hold by every reader of a tab: the invoices, the logbook
// and the reference lists.
#include "app/services/workspace_fixture.h"

#include "services/cashbook/invoice_tracking_service.h"
#include "services/logbook/logbook_tracking_service.h"
#include "services/reference_lists/category_business_percent_service.h"

#include <functional>

namespace pq::test {
namespace {

const QString currencyFormat = QStringLiteral("\"$\"#,##0.00");

class FiguresInFormatsTest : public WorkspaceFixture
{
protected:
    QString book;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        book = sheets->addSpreadsheet(QStringLiteral("Plumquill"));
    }
};

TEST_F(FiguresInFormatsTest, EveryReaderTakesACurrencyFormattedFigureAsItsNumber)
{
    InvoiceTrackingService invoices(sheetsService, clock, log);
    LogbookTrackingService logbook(sheetsService, clock, log, [] { return std::optional<QString>(); });
    CategoryBusinessPercentService percentages(*sheetsService);

    InvoiceRecord invoice;
    invoice.id = QStringLiteral("inv-1");
    invoice.number = QStringLiteral("INV-0001");
    invoice.clientName = QStringLiteral("Acme");
    invoice.issueDate = QDate(2025, 3, 1).startOfDay();
    invoice.subtotal = 1234.5;
    invoice.taxAmount = 123.45;
    invoice.total = 1357.95;
    invoice.templateId = QStringLiteral("classic");
    invoice.createdAt = QDateTime::fromMSecsSinceEpoch(1740000000000);

    LogbookTrip trip;
    trip.id = QStringLiteral("trip-1");
    trip.date = QDate(2025, 2, 3).startOfDay();
    trip.startOdometer = 12345.6;
    trip.endOdometer = 12400.1;
    trip.tripType = TripType::business;
    trip.description = QStringLiteral("Site visit");
    trip.createdAt = QDateTime::fromMSecsSinceEpoch(1740000000000);

    const struct
    {
        const char *reader;
        std::function<QCoro::Task<>()> write;
        QString tab;
        QString columns; // the figures' columns, formatted as currency by the user
        QString shown;   // a figure as the user sees it then
        std::function<QCoro::Task<QList<double>>()> read;
        QList<double> figures;
    } cases[] = {
        {"invoices", [&] { return invoices.addRecord(book, invoice); }, InvoiceTrackingService::tabTitle,
         QStringLiteral("K:N"), QStringLiteral("$1,357.95"),
         [&]() -> QCoro::Task<QList<double>> {
             const QList<InvoiceRecord> records = co_await invoices.listRecords(book);
             if (records.size() != 1 || records[0].issueDate.date() != QDate(2025, 3, 1))
                 co_return QList<double>();
             co_return QList<double>{records[0].subtotal, records[0].taxAmount, records[0].total};
         },
         {1234.5, 123.45, 1357.95}},
        {"logbook", [&] { return logbook.addTrip(book, trip); }, LogbookTrip::tabTitle, QStringLiteral("B:D"),
         QStringLiteral("$12,400.10"),
         [&]() -> QCoro::Task<QList<double>> {
             const QList<LogbookTrip> trips = co_await logbook.listTrips(book);
             if (trips.size() != 1 || trips[0].unreadable || trips[0].date.date() != QDate(2025, 2, 3))
                 co_return QList<double>();
             co_return QList<double>{trips[0].startOdometer, trips[0].endOdometer};
         },
         {12345.6, 12400.1}},
        {"business percentages",
         [&] {
             QString category = QStringLiteral("Fuel");
             std::optional<double> percent = 62.5;
             return percentages.setBusinessPercentage(book, std::move(category), std::move(percent));
         },
         CategoryBusinessPercentService::tabTitle, QStringLiteral("B:B"), QStringLiteral("$62.50"),
         [&]() -> QCoro::Task<QList<double>> {
             const QMap<QString, double> read = co_await percentages.listBusinessPercentages(book);
             co_return read.values();
         },
         {62.5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reader);
        test::waitFor(c.write());
        sheets->setNumberFormat(book, c.tab, c.columns, currencyFormat);
        bool shown = false;
        for (const QStringList &row : sheets->displayedRows(book, c.tab))
            shown = shown || row.contains(c.shown);
        EXPECT_TRUE(shown) << c.shown.toStdString();
        EXPECT_EQ(test::waitFor(c.read()), c.figures);
    }
}

} // namespace
} // namespace pq::test
