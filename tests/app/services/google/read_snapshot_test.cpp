// The read snapshot over the real Drive and Sheets clients and the fake cloud: an open snapshot
// answers repeated tab- and app-property reads from one request, a write drops what was kept of
// its spreadsheet or file, and nothing is kept without a scope, past the age limit or after a
// failure.
#include "app/services/google_fixture.h"

#include "base/exceptions.h"
#include "services/google/read_snapshot.h"
#include "services/reference_lists/merchant_list_service.h"

namespace pq::test {
namespace {

struct ReadSnapshotTest : GoogleFixture
{
    std::shared_ptr<ReadSnapshot> snapshot;
    QString cashbook;
    QString lists;

    void SetUp() override
    {
        GoogleFixture::SetUp();
        snapshot = std::make_shared<ReadSnapshot>(clock);
        sheetsService->setReadSnapshot(snapshot);
        driveService->setReadSnapshot(snapshot);
        cashbook = sheets->addSpreadsheet(QStringLiteral("Plumquill"), {{QStringLiteral("FY2024-25"), {{"Date"}}}});
        lists = sheets->addSpreadsheet(QStringLiteral("Reference Lists"), {{QStringLiteral("Units"), {{"Unit"}}}});
        drive->setAppProperty(lists, QStringLiteral("pqrpTaxName"), QStringLiteral("GST"));
    }

    int propertyReads(const QString &spreadsheetId)
    {
        return int(requests("GET", QStringLiteral("/v4/spreadsheets/") + spreadsheetId).size());
    }
    int appPropertyReads(const QString &fileId)
    {
        return int(requests("GET", QStringLiteral("/drive/v3/files/") + fileId).size());
    }
    // The three tab look-ups of one spreadsheet, each checked against the fake's state.
    void lookUpTabs(const QString &spreadsheetId)
    {
        QString id = spreadsheetId;
        const SheetTabIds ids = pq::test::waitFor(sheetsService->getTabIds(id));
        id = spreadsheetId;
        const QList<SheetTab> order = pq::test::waitFor(sheetsService->getTabOrder(id));
        id = spreadsheetId;
        const QMap<QString, int> columns = pq::test::waitFor(sheetsService->getTabColumnCounts(id));
        const QStringList titles = sheets->tabTitles(spreadsheetId);
        EXPECT_EQ(ids.size(), titles.size());
        EXPECT_EQ(order.size(), titles.size());
        for (const QString &title : titles) {
            EXPECT_EQ(ids.value(title), *sheets->sheetId(spreadsheetId, title)) << title.toStdString();
            EXPECT_EQ(columns.value(title), sheets->tab(spreadsheetId, title)->columnCount) << title.toStdString();
        }
    }
    QString taxName()
    {
        QString id = lists;
        return pq::test::waitFor(driveService->readAppProperties(id)).value(QStringLiteral("pqrpTaxName"));
    }
};

TEST_F(ReadSnapshotTest, OpenSnapshotReadsTabAndAppPropertiesOnceUntilAWrite)
{
    const std::shared_ptr<void> scope = snapshot->open();
    lookUpTabs(cashbook);
    lookUpTabs(cashbook);
    EXPECT_EQ(propertyReads(cashbook), 1);
    EXPECT_EQ(taxName(), QStringLiteral("GST"));
    EXPECT_EQ(taxName(), QStringLiteral("GST"));
    EXPECT_EQ(appPropertyReads(lists), 1);

    // A write to the other spreadsheet keeps what was read of this one.
    QString id = lists;
    QString units = QStringLiteral("Units");
    SheetRow kg{QStringLiteral("kg")};
    pq::test::waitFor(sheetsService->appendRow(kg, id, units));
    lookUpTabs(cashbook);
    EXPECT_EQ(propertyReads(cashbook), 1);

    // A new tab is seen at once after the write that made it, from that write's answer.
    id = cashbook;
    QString tab = QStringLiteral("FY2025-26");
    SheetTabIds none;
    QStringList noHeaders;
    pq::test::waitFor(sheetsService->ensureTab(none, noHeaders, id, tab));
    lookUpTabs(cashbook);
    EXPECT_EQ(propertyReads(cashbook), 1);
    id = cashbook;
    EXPECT_TRUE(pq::test::waitFor(sheetsService->getTabIds(id)).contains(QStringLiteral("FY2025-26")));

    // Another write to the spreadsheet while a tab is made: the answer may predate it, so the
    // tabs are read again.
    QCoro::Task<> making = sheetsService->ensureTab(none, noHeaders, cashbook, QStringLiteral("FY2026-27"));
    QCoro::Task<> moving = sheetsService->setTabIndices({{*sheets->sheetId(cashbook, tab), 0}}, cashbook);
    pq::test::waitFor(std::move(making));
    pq::test::waitFor(std::move(moving));
    lookUpTabs(cashbook);
    EXPECT_EQ(propertyReads(cashbook), 2);

    // Writing cells adds, moves or renames no tab: what was read of the tabs stays.
    id = cashbook;
    SheetRow cells{QStringLiteral("x")};
    pq::test::waitFor(sheetsService->appendRow(cells, id, tab));
    lookUpTabs(cashbook);
    EXPECT_EQ(propertyReads(cashbook), 2);

    // Changed properties are read again.
    id = lists;
    DrivePropertyWrite vat{{QStringLiteral("pqrpTaxName"), QStringLiteral("VAT")}};
    pq::test::waitFor(driveService->writeAppProperties(id, vat));
    EXPECT_EQ(taxName(), QStringLiteral("VAT"));
    EXPECT_EQ(appPropertyReads(lists), 2);
}

TEST_F(ReadSnapshotTest, NothingIsKeptWithoutAScopeAfterItsAgeOrAfterAFailure)
{
    // Without a scope every read goes to the server.
    lookUpTabs(cashbook);
    taxName();
    taxName();
    EXPECT_EQ(propertyReads(cashbook), 3);
    EXPECT_EQ(appPropertyReads(lists), 2);

    // Closing the last scope drops everything.
    std::shared_ptr<void> scope = snapshot->open();
    {
        const std::shared_ptr<void> inner = snapshot->open();
        taxName();
    }
    taxName();
    EXPECT_EQ(appPropertyReads(lists), 3);
    scope.reset();
    scope = snapshot->open();
    taxName();
    EXPECT_EQ(appPropertyReads(lists), 4);

    // Older than the age limit: read again.
    clock.advance(ReadSnapshot::maxAge + milliseconds(1));
    taxName();
    EXPECT_EQ(appPropertyReads(lists), 5);

    // A failed read is not kept.
    fake::Fault refused;
    refused.status = 400;
    server().addFault("GET", QStringLiteral("/v4/spreadsheets/") + lists, refused);
    QString id = lists;
    EXPECT_THROW(pq::test::waitFor(sheetsService->getTabIds(id)), ApiException);
    id = lists;
    EXPECT_TRUE(pq::test::waitFor(sheetsService->getTabIds(id)).contains(QStringLiteral("Units")));
    EXPECT_EQ(propertyReads(lists), 2);
}

// The merchant list's two steps of a save share one read of the tab while the snapshot is
// open; a merchant added by the first step is read again by the second.
TEST_F(ReadSnapshotTest, MerchantStepsOfOneSaveReadTheTabOnce)
{
    const QString merchants = sheets->addSpreadsheet(
        QStringLiteral("Lists"), {{QStringLiteral("MerchantList"), {{"Merchant Name"}, {"Acme", "Glue", "Nails"}}}});
    MerchantService service(*sheetsService, snapshot);
    const auto tabReads = [&] {
        int n = 0;
        for (const fake::FakeRequest &r : server().journal())
            n += r.method == "GET" && r.path.contains(merchants + QStringLiteral("/values/")) && r.path.contains(QStringLiteral("MerchantList"));
        return n;
    };
    const auto save = [&](const QString &merchant, const QStringList &items) {
        const std::shared_ptr<void> scope = snapshot->open();
        QString id = merchants;
        QString name = merchant;
        pq::test::waitFor(service.addMerchantIfNew(id, name));
        id = merchants;
        name = merchant;
        QStringList list = items;
        pq::test::waitFor(service.addItemsForMerchant(id, name, list));
    };

    save(QStringLiteral("Acme"), {QStringLiteral("Nails")});
    EXPECT_EQ(tabReads(), 1);
    save(QStringLiteral("Bolt Co"), {QStringLiteral("Bolts")});
    EXPECT_EQ(tabReads(), 3);
    EXPECT_EQ(sheets->displayedRows(merchants, QStringLiteral("MerchantList")),
              (QList<QStringList>{{"Merchant Name"}, {"Acme", "Glue", "Nails"}, {"Bolt Co", "Bolts"}}));
}

} // namespace
} // namespace pq::test
