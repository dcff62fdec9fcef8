// The workspace bootstrap against the fake Drive, Sheets and document store over loopback.
#include "app/services/workspace_fixture.h"

#include "base/exceptions.h"
#include "services/cashbook/invoice_tracking_service.h"
#include "services/reference_lists/category_service.h"

namespace pq::test {
namespace {

namespace F = WorkspaceFolders;

const QString folderType = QString::fromLatin1(fake::FakeDrive::folderMimeType);

// Runs the bootstrap service for one user and compares the workspace it returns with what the fake
// Drive and Sheets then hold. The expect helpers are shared by new, found and repaired projects,
// so all of these have to end in the same layout.
class AppBootstrapServiceTest : public WorkspaceFixture
{
protected:
    // Gives std::nullopt when the user has no project. A failure inside the task comes out here as
    // an exception, which the failure tests rely on.
    std::optional<AppWorkspace> locate() { return test::waitFor(bootstrap->tryLocateExisting(uid)); }

    // A complete project made the way the app makes one.
    AppWorkspace makeProject(const QString &name = QStringLiteral("Books"))
    {
        // The folder is added directly to the fake Drive and the set-up fills it. This does not
        // make the project the active one: tests that need that call storeActiveRoot themselves.
        const QString root = drive->addFolder(name);
        RegionConfig region;
        QMap<QString, double> noPercentages;
        QStringList categories{QStringLiteral("Fuel")};
        return test::waitFor(bootstrap->setUpNewRoot(root, noPercentages, categories, region));
    }

    void expectTree(const AppWorkspace &ws)
    {
        // The ids are looked up again on Drive by name and parent, not taken from the workspace,
        // so a right id under the wrong folder fails too.
        const QString receipts = child(ws.rootFolderId, F::receipts);
        const QString iq = child(ws.rootFolderId, F::invoicesAndQuotes);
        // The names are compared in order. The two container folders, the reference folder and the
        // OCR cache are not among these eight; the OCR cache has its own member.
        EXPECT_EQ(ws.subfolderIds.names(),
                  (QStringList{F::receiptsToBeProcessed, F::processedReceipts, F::quotes, F::invoicesToBeProcessed,
                               F::processedInvoices, F::rubbish, F::customerReceipts, F::invoiceLogos}));
        EXPECT_EQ(ws.subfolderId(F::receiptsToBeProcessed), child(receipts, F::receiptsToBeProcessed));
        EXPECT_EQ(ws.subfolderId(F::processedReceipts), child(receipts, F::processedReceipts));
        EXPECT_EQ(ws.subfolderId(F::quotes), child(iq, F::quotes));
        EXPECT_EQ(ws.subfolderId(F::invoicesToBeProcessed), child(iq, F::invoicesToBeProcessed));
        EXPECT_EQ(ws.subfolderId(F::processedInvoices), child(iq, F::processedInvoices));
        EXPECT_EQ(ws.subfolderId(F::rubbish), child(ws.rootFolderId, F::rubbish));
        EXPECT_EQ(ws.subfolderId(F::customerReceipts), child(iq, F::customerReceipts));
        EXPECT_EQ(ws.subfolderId(F::invoiceLogos), child(iq, F::invoiceLogos));
        EXPECT_EQ(ws.ocrCacheFolderId, child(ws.rootFolderId, F::ocrCache));
        const QString referenceFolder = child(ws.rootFolderId, F::referenceLists);
        // The whole parent list is compared, so a spreadsheet moved here must also have left its
        // former parent.
        EXPECT_EQ(drive->file(ws.referenceListsSpreadsheetId)->parents, QStringList{referenceFolder});
        EXPECT_EQ(drive->file(ws.referenceListsSpreadsheetId)->appProperties.at(QStringLiteral("pqrpReferenceLists")),
                  "true");
        EXPECT_EQ(drive->file(ws.spreadsheetId)->parents, QStringList{ws.rootFolderId});
        EXPECT_EQ(drive->file(ws.spreadsheetId)->appProperties.at(QStringLiteral("pqrpRoot")), "true");
    }

    void expectInvoicesTab(const QString &cashbook)
    {
        // An exact list: a default first tab left over from creating the spreadsheet would fail.
        EXPECT_EQ(sheets->tabTitles(cashbook), QStringList{QStringLiteral("Invoices")});
        const auto rows = sheets->displayedRows(cashbook, QStringLiteral("Invoices"));
        // Stops here on an empty tab, since first() needs at least one row.
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.first(), InvoiceTrackingService::headers());
        // Pins the number of columns, so adding or removing a header shows up here even though the
        // row above would still match.
        EXPECT_EQ(InvoiceTrackingService::headers().size(), 27);
    }

    void expectSeeds(const QString &referenceLists, const QStringList &categories)
    {
        // Tab order counts, and an extra tab fails the check.
        EXPECT_EQ(sheets->tabTitles(referenceLists),
                  (QStringList{QStringLiteral("MerchantList"), QStringLiteral("Categories"), QStringLiteral("Units")}));
        EXPECT_EQ(sheets->displayedRows(referenceLists, QStringLiteral("MerchantList")),
                  (QList<QStringList>{{QStringLiteral("Merchant Name")}}));
        // Row order counts too: the categories follow the header in the order they were given.
        QList<QStringList> categoryRows{{QStringLiteral("Category Name")}};
        for (const QString &c : categories)
            categoryRows.append({c});
        EXPECT_EQ(sheets->displayedRows(referenceLists, QStringLiteral("Categories")), categoryRows);
        QList<QStringList> units{{QStringLiteral("Unit"), QStringLiteral("Use Count")}};
        // Seed units start with a count of 0, as none has been used yet.
        for (const QString &u : AppBootstrapService::seedUnits())
            units.append({u, QStringLiteral("0")});
        EXPECT_EQ(sheets->displayedRows(referenceLists, QStringLiteral("Units")), units);
    }
};

TEST_F(AppBootstrapServiceTest, NewUserHasNoWorkspaceAfterTheTaggedLookUpsAndNoWrites)
{
    // The user has neither an active project stored nor any tagged spreadsheet.
    EXPECT_EQ(locate(), std::nullopt);
    // The tagged cashbook and Reference Lists, looked up while the active project is read.
    EXPECT_EQ(driveRequests(), 2);
    EXPECT_TRUE(writes().isEmpty());
}

// A returning user's complete project: the tagged spreadsheets beside the active-project read,
// then one listing of the project folder, then the two container folders' listings beside the
// seed check. Nothing is looked up folder by folder, and nothing is written.
TEST_F(AppBootstrapServiceTest, CompleteProjectIsReadFromListingsWithoutWrites)
{
    const AppWorkspace made = makeProject();
    // A new service carries over nothing remembered from the set-up, so the request counts are
    // those of a fresh start.
    bootstrap = makeBootstrap();
    storeActiveRoot(made.rootFolderId);
    // Cleared after the set-up, whose own writes would otherwise be counted.
    cloud.server().clearJournal();
    EXPECT_EQ(locate(), made);
    EXPECT_TRUE(writes().isEmpty());
    // 2 tagged look-ups + 1 listing of the project folder + 2 listings of the container folders =
    // 5.
    EXPECT_EQ(driveRequests(), 5);
    QStringList sheetsReads;
    for (const fake::FakeRequest &r : journal()) {
        if (r.path.startsWith(QLatin1String("/v4/")))
            sheetsReads << r.path;
    }
    // A single batch read covers the seed check; a separate read for a tab would add a second path
    // to the list.
    EXPECT_EQ(sheetsReads, QStringList{QStringLiteral("/v4/spreadsheets/") + made.referenceListsSpreadsheetId
                                       + QStringLiteral("/values:batchGet")});
}

TEST_F(AppBootstrapServiceTest, NewProjectHasWholeTreeSeedsAndInvoicesTab)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    RegionConfig region;
    // The region set here has to come back equal from Drive at the end of the test.
    region.businessName = QStringLiteral("Ada's Apiary");
    region.financialYearStartMonth = 7;
    QMap<QString, double> noPercentages;
    // Names the spreadsheet would read as a formula, a number, a date or a quoted text stay as typed.
    const QStringList categories{QStringLiteral("  Fuel  "), QStringLiteral("   "), QStringLiteral("Feed"),
                                 QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("+44 20"),
                                 QStringLiteral("007"), QStringLiteral("1/2"), QStringLiteral("'quoted")};
    const AppWorkspace ws = test::waitFor(bootstrap->setUpNewRoot(root, noPercentages, categories, region));

    expectTree(ws);
    expectInvoicesTab(ws.spreadsheetId);
    // Eight names went in and seven come out: "  Fuel  " is trimmed and the blank one dropped. The
    // rest must appear exactly as typed.
    expectSeeds(ws.referenceListsSpreadsheetId,
                {QStringLiteral("Fuel"), QStringLiteral("Feed"), QStringLiteral("=HYPERLINK(\"x\")"),
                 QStringLiteral("+44 20"), QStringLiteral("007"), QStringLiteral("1/2"), QStringLiteral("'quoted")});
    const QStringList listed = test::waitFor(CategoryService(*sheetsService).listCategories(ws.referenceListsSpreadsheetId));
    // As a formula the cell would display "x". Finding the full text and no "x" shows that it was
    // stored as text.
    EXPECT_TRUE(listed.contains(QStringLiteral("=HYPERLINK(\"x\")")));
    EXPECT_FALSE(listed.contains(QStringLiteral("x")));
    // With no percentages given, the seeding step is not called and no tab is made for it.
    EXPECT_TRUE(seededPercentages.isEmpty());
    EXPECT_FALSE(sheets->tabTitles(ws.referenceListsSpreadsheetId).contains(QStringLiteral("Business %")));
    const auto stored = test::waitFor(driveService->findRegionConfig(ws.spreadsheetId, ws.referenceListsSpreadsheetId));
    EXPECT_EQ(stored, region);
}

// A configuration Drive would refuse to store stops the set-up before it makes anything.
TEST_F(AppBootstrapServiceTest, NewProjectWithATaxNameTooLongToStoreMakesNothing)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    RegionConfig region;
    region.taxName = QString(114, u'T');
    QMap<QString, double> noPercentages;
    QStringList categories{QStringLiteral("Fuel")};
    // Taken after the project folder was added, so a difference can come only from the set-up.
    // Comparing every id catches a folder or spreadsheet made before the exception.
    const QStringList before = drive->allIds();
    EXPECT_THROW(test::waitFor(bootstrap->setUpNewRoot(root, noPercentages, categories, region)), StateError);
    EXPECT_EQ(drive->allIds(), before);
}

TEST_F(AppBootstrapServiceTest, NewProjectSeedsBusinessPercentagesOnTheReferenceLists)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    QMap<QString, double> percentages{{QStringLiteral("Fuel"), 50.0}};
    QStringList categories{QStringLiteral("Fuel")};
    RegionConfig region;
    const AppWorkspace ws = test::waitFor(bootstrap->setUpNewRoot(root, percentages, categories, region));
    // One call with the whole map, not one per category; it must name the Reference Lists and not
    // the cashbook.
    ASSERT_EQ(seededPercentages.size(), 1);
    EXPECT_EQ(seededPercentages[0].first, ws.referenceListsSpreadsheetId);
    EXPECT_EQ(seededPercentages[0].second, percentages);
}

TEST_F(AppBootstrapServiceTest, EmptyActiveFolderGetsWholeWorkspaceAndSecondResolutionWritesNothing)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    // The folder exists but is empty, so locating it has to build the project instead of just
    // finding it.
    storeActiveRoot(root);
    const auto first = locate();
    ASSERT_TRUE(first);
    expectTree(*first);
    expectInvoicesTab(first->spreadsheetId);
    // Here nobody has chosen categories, so the tab gets its header and no rows, while the units
    // are seeded as usual.
    expectSeeds(first->referenceListsSpreadsheetId, {});

    // A fresh service (no remembered cashbook) finds everything by name and tag.
    bootstrap = makeBootstrap();
    cloud.server().clearJournal();
    const auto second = locate();
    EXPECT_EQ(second, first);
    // The streamed text names the first write on failure; value(0) gives a default entry if there
    // is none.
    EXPECT_TRUE(writes().isEmpty()) << writes().value(0).method.toStdString() << " "
                                    << writes().value(0).path.toStdString();
}

TEST_F(AppBootstrapServiceTest, LegacyLayoutIsMovedIntoPlaceKeepingIds)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    const QString receipts = drive->addFolder(F::receipts, root);
    const QString iq = drive->addFolder(F::invoicesAndQuotes, root);
    // Old places: this folder and the quotes sit directly in the project folder and have to move
    // down, rubbish sits under receipts and has to move up, and the invoice receipts folder is in
    // the right place under its old name.
    const QString inbox = drive->addFolder(F::receiptsToBeProcessed, root);
    // A file inside shows that the folder itself was moved: its id and its content must both
    // survive.
    const QString inboxFile = drive->addFile(QStringLiteral("r1.jpg"), inbox, QStringLiteral("image/jpeg"), "x");
    const QString quotes = drive->addFolder(F::quotes, root);
    const QString rubbish = drive->addFolder(F::rubbish, receipts);
    const QString invoiceReceipts = drive->addFolder(F::legacyInvoiceReceipts, iq);
    storeActiveRoot(root);

    const auto ws = locate();
    ASSERT_TRUE(ws);
    expectTree(*ws);
    EXPECT_EQ(ws->subfolderId(F::receiptsToBeProcessed), inbox);
    // The only parent left is the new one; a folder merely added to a second parent would fail.
    EXPECT_EQ(drive->file(inbox)->parents, QStringList{receipts});
    EXPECT_EQ(drive->childIds(inbox), QStringList{inboxFile});
    EXPECT_EQ(ws->subfolderId(F::quotes), quotes);
    EXPECT_EQ(drive->file(quotes)->parents, QStringList{iq});
    EXPECT_EQ(ws->subfolderId(F::rubbish), rubbish);
    EXPECT_EQ(drive->file(rubbish)->parents, QStringList{root});
    EXPECT_EQ(ws->subfolderId(F::customerReceipts), invoiceReceipts);
    // Renamed in place, with the same id as before.
    EXPECT_EQ(drive->file(invoiceReceipts)->name, F::customerReceipts);
    // Creating a second inbox beside the old one would split the user's receipts between two
    // folders.
    EXPECT_EQ(foldersCreated(F::receiptsToBeProcessed), 0);
}

TEST_F(AppBootstrapServiceTest, UntaggedSpreadsheetInProjectBecomesTheCashbook)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    // Neither its title nor a tag marks it as the cashbook; lying in the project folder is enough.
    const QString sheet = sheets->addSpreadsheet(QStringLiteral("My accounts"), {}, root);
    storeActiveRoot(root);
    const auto ws = locate();
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->spreadsheetId, sheet);
    // Adopting it also tags it, so the tagged look-up can find it from then on.
    EXPECT_EQ(drive->file(sheet)->appProperties.at(QStringLiteral("pqrpRoot")), "true");
    EXPECT_EQ(drive->idsNamed(AppBootstrapService::cashbookTitle).size(), 0);
}

TEST_F(AppBootstrapServiceTest, MissingActiveFolderAdoptsAnotherTaggedProject)
{
    const AppWorkspace other = makeProject(QStringLiteral("Other"));
    bootstrap = makeBootstrap();
    // An id that no folder on Drive has. The other project can then be found just by the tags on
    // its spreadsheets.
    storeActiveRoot(QStringLiteral("deletedFolder123"));
    const auto ws = locate();
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->rootFolderId, other.rootFolderId);
    EXPECT_EQ(ws->spreadsheetId, other.spreadsheetId);
    // The adopted project is stored as the active one, so the next start does not go through the
    // missing folder again.
    EXPECT_EQ(storedActiveRoot(), other.rootFolderId);
}

TEST_F(AppBootstrapServiceTest, MissingActiveFolderWithoutAnyProjectRaisesWithTheFolderId)
{
    // Same missing folder as in the test before, but with no tagged project to fall back on.
    storeActiveRoot(QStringLiteral("deletedFolder123"));
    try {
        // The result is dropped on purpose: reaching the next line at all is the failure.
        locate();
        FAIL() << "expected WorkspaceFolderMissingException";
    } catch (const WorkspaceFolderMissingException &e) {
        EXPECT_EQ(e.folderId(), QStringLiteral("deletedFolder123"));
        EXPECT_EQ(e.message(), QStringLiteral("Your project folder could not be found in Google Drive. It may have "
                                              "been deleted, or this could be a temporary connection problem."));
    }
    // The stored id is kept, because the folder may be back once a temporary problem has passed.
    EXPECT_EQ(storedActiveRoot(), QStringLiteral("deletedFolder123"));
}

TEST_F(AppBootstrapServiceTest, FailedActiveReadFailsWithoutAdoptingAnotherProject)
{
    const AppWorkspace other = makeProject(QStringLiteral("Other"));
    bootstrap = makeBootstrap();
    cloud.server().clearJournal();
    fake::Fault fault;
    // A failed read differs from an empty answer: it does not say that there is no active project.
    // Adopting the tagged project now could replace the user's real choice.
    fault.status = 503;
    cloud.server().addFault("GET", QStringLiteral("/documents/activeWorkspace/"), fault);
    EXPECT_THROW(locate(), ApiException);
    // Neither the store nor Drive may change on this path, though a tagged project was there to be
    // adopted.
    EXPECT_EQ(storedActiveRoot(), std::nullopt);
    EXPECT_TRUE(writes().isEmpty());
    // The retry that follows finds the adopted project the normal way.
    EXPECT_EQ(locate()->rootFolderId, other.rootFolderId);
}

TEST_F(AppBootstrapServiceTest, ConcurrentResolutionsCreateEachFolderOnce)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    storeActiveRoot(root);
    // Both tasks are started before either is waited for, so they overlap. Waiting for the first
    // here would let the second find a finished project and prove nothing.
    auto a = bootstrap->tryLocateExisting(uid);
    auto b = bootstrap->tryLocateExisting(uid);
    const auto first = test::waitFor(std::move(a));
    const auto second = test::waitFor(std::move(b));
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // Twelve names: the eight subfolders, their two containers, the reference folder and the OCR
    // cache. A second creation of any would mean the two runs did not share their work.
    for (const QString &name : {F::receipts, F::invoicesAndQuotes, F::receiptsToBeProcessed, F::processedReceipts,
                                F::quotes, F::invoicesToBeProcessed, F::processedInvoices, F::rubbish,
                                F::customerReceipts, F::invoiceLogos, F::referenceLists, F::ocrCache})
        EXPECT_EQ(foldersCreated(name), 1) << name.toStdString();
    EXPECT_EQ(drive->idsNamed(AppBootstrapService::cashbookTitle).size(), 1);
    EXPECT_EQ(drive->idsNamed(AppBootstrapService::referenceListsTitle).size(), 2); // the folder and the spreadsheet
}

TEST_F(AppBootstrapServiceTest, ReferenceListsMissingASeedTabOrHeaderGetsItWritten)
{
    const AppWorkspace ws = makeProject();
    const QString refs = ws.referenceListsSpreadsheetId;
    // Units gone entirely, the MerchantList header cleared.
    const int unitsSheet = *sheets->sheetId(refs, QStringLiteral("Units"));
    test::waitFor(sheetsService->deleteTab(unitsSheet, refs));
    test::waitFor(sheetsService->clearFromRow(1, 1, refs, QStringLiteral("MerchantList")));
    bootstrap = makeBootstrap();
    storeActiveRoot(ws.rootFolderId);
    const auto located = locate();
    ASSERT_TRUE(located);
    EXPECT_EQ(located->referenceListsSpreadsheetId, refs);
    // "Fuel" is still listed, so the repair leaves the intact Categories tab alone. Units comes
    // back as the last tab with its seeds at 0.
    expectSeeds(refs, {QStringLiteral("Fuel")});
}

TEST_F(AppBootstrapServiceTest, SpreadsheetsLeftByAnInterruptedSetUpAreAdoptedNotDuplicated)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    // Created at the top of My Drive, then the set-up stopped before moving them.
    const QString cashbook = sheets->addSpreadsheet(AppBootstrapService::cashbookTitle);
    // The tabs are there but have no header rows, as after a stop between creating and filling
    // them. No parent and no tag is given, so the title is what identifies both spreadsheets.
    const QString refs = sheets->addSpreadsheet(AppBootstrapService::referenceListsTitle,
                                                {{QStringLiteral("MerchantList"), {}},
                                                 {QStringLiteral("Categories"), {}},
                                                 {QStringLiteral("Units"), {}}});
    storeActiveRoot(root);
    const auto ws = locate();
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->spreadsheetId, cashbook);
    EXPECT_EQ(ws->referenceListsSpreadsheetId, refs);
    // Checks that both were moved to their folders and tagged, beside the folders being made.
    expectTree(*ws);
    expectInvoicesTab(cashbook);
    expectSeeds(refs, {});
    // A leftover that was not recognised would show up here as a second cashbook.
    EXPECT_EQ(drive->idsNamed(AppBootstrapService::cashbookTitle).size(), 1);
}

TEST_F(AppBootstrapServiceTest, UsedFoldersAndActiveRootPassThroughToTheStores)
{
    // Asked before anything is recorded, so the true answer below can come only from
    // recordUsedFolder.
    EXPECT_FALSE(test::waitFor(bootstrap->wasFolderUsedBefore(uid, QStringLiteral("folderA"))));
    test::waitFor(bootstrap->recordUsedFolder(uid, QStringLiteral("folderA")));
    EXPECT_TRUE(test::waitFor(bootstrap->wasFolderUsedBefore(uid, QStringLiteral("folderA"))));
    test::waitFor(bootstrap->setActiveRoot(uid, QStringLiteral("folderA")));
    EXPECT_EQ(storedActiveRoot(), QStringLiteral("folderA"));
    test::waitFor(bootstrap->forgetActiveRoot(uid));
    // After forgetting, the store reads as no active project, the same state as for a new user,
    // not as an empty id.
    EXPECT_EQ(storedActiveRoot(), std::nullopt);
}

} // namespace
} // namespace pq::test
