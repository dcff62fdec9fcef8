// The Invoices tab of the cashbook: added with its 27 headers when missing, never touched when present.
#include "app/services/workspace_fixture.h"

#include "services/cashbook/invoice_tracking_service.h"

namespace pq::test {
namespace {

class InvoiceTrackingServiceTest : public WorkspaceFixture
{
};

TEST_F(InvoiceTrackingServiceTest, EnsureTabAddsTheHeaderOnceAndLeavesAnExistingTabAlone)
{
    InvoiceTrackingService invoices(sheetsService);
    const QString book = sheets->addSpreadsheet(QStringLiteral("Plumquill"), {{QStringLiteral("FY 2024-25"), {{"Date"}}}});
    test::waitFor(invoices.ensureTab(book));
    EXPECT_EQ(sheets->tabTitles(book), (QStringList{QStringLiteral("FY 2024-25"), QStringLiteral("Invoices")}));
    const QStringList header = sheets->displayedRows(book, QStringLiteral("Invoices")).value(0);
    EXPECT_EQ(header.size(), 27);
    EXPECT_EQ(header.first(), QStringLiteral("InvoiceId"));
    EXPECT_EQ(header.at(22), QStringLiteral("ClientAddressLine1"));
    EXPECT_EQ(header.last(), QStringLiteral("ClientPostcode"));

    const QString other = sheets->addSpreadsheet(QStringLiteral("Old"), {{QStringLiteral("Invoices"), {{"Custom"}}}});
    cloud.server().clearJournal();
    test::waitFor(invoices.ensureTab(other));
    EXPECT_EQ(sheets->displayedRows(other, QStringLiteral("Invoices")), (QList<QStringList>{{"Custom"}}));
    EXPECT_TRUE(writes().isEmpty());
}

} // namespace
} // namespace pq::test
