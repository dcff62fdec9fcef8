// The in-memory services and the Google clients over the fake cloud, run through the same
// steps: callers must not be able to tell them apart.
#include "app/services/google_fixture.h"
#include "base/exceptions.h"
#include "core/cell_text.h"
#include "services/demo/demo_drive_service.h"
#include "services/demo/demo_sheets_service.h"

namespace pq {

namespace {

// Keeps the order of the input, so comparing the result with a list also checks the tabs' order.
QStringList titlesOf(const QList<SheetTab> &tabs)
{
    QStringList out;
    for (const SheetTab &t : tabs)
        out.append(t.title);
    return out;
}

QStringList namesOf(const QList<DriveFileSummary> &files)
{
    QStringList out;
    for (const DriveFileSummary &f : files)
        out.append(f.name);
    return out;
}

// A new cashbook with a year tab placed first and two receipts appended under its header.
void cashbookRoundTrip(DriveService &drive, SheetsService &sheets)
{
    QString parent = QString(driveRootId);
    QString projectName = QStringLiteral("Project");
    const QString project = test::waitFor(drive.createFolder(projectName, parent));

    QStringList tabs{"Invoices"};
    QString title = QStringLiteral("Plumquill");
    const QString book = test::waitFor(sheets.createSpreadsheet(tabs, title));
    QString id = book;
    QString folder = project;
    // The lookup below searches one folder for a tagged file, so it needs both the move and the
    // tag.
    test::waitFor(drive.moveNewFileToFolder(id, folder));
    test::waitFor(drive.tagAsAppRoot(id));
    const std::optional<DriveFile> tagged = test::waitFor(drive.findTaggedAppRootSpreadsheetInFolder(folder));
    // Leaves only this function on failure, so the caller still goes on to its next steps.
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->id, book);
    // Exactly one parent: the move takes the file out of where it was created and does not just
    // add a second folder.
    EXPECT_EQ(tagged->parents, QStringList{project});

    QString year = QStringLiteral("FY2025-26");
    QStringList headers{"Date", "Merchant", "Amount"};
    SheetTabIds known = test::waitFor(sheets.getTabIds(id));
    // The year is absent from the known ids, which is what makes ensureTab create it with its
    // headers.
    test::waitFor(sheets.ensureTab(known, headers, id, year));
    // Read again because the earlier map lacks the new tab; value would then answer 0 for it,
    // which is not its id.
    known = test::waitFor(sheets.getTabIds(id));
    // Each pair is a sheet id and the position wanted for it. The year tab was added after
    // Invoices and moves in front of it.
    QList<std::pair<int, int>> order{{known.value(year), 0}};
    test::waitFor(sheets.setTabIndices(order, id));
    EXPECT_EQ(titlesOf(test::waitFor(sheets.getTabOrder(id))), (QStringList{"FY2025-26", "Invoices"}));

    // A merchant name that begins with an equals sign could be taken for a formula; wrapped by
    // textCell, it must read back as the same text.
    SheetRows receipts{SheetRow{textCell(QStringLiteral("1/7/2025")), textCell(QStringLiteral("=Hay & Feed")), 12.5},
                       SheetRow{textCell(QStringLiteral("2/7/2025")), textCell(QStringLiteral("Fuel Stop")), 40}};
    test::waitFor(sheets.appendRows(receipts, id, year));
    QString range = QStringLiteral("A2:C");
    const SheetRows read = test::waitFor(sheets.getRows(range, id, year));
    // Numbers come back as the text a sheet displays, so 12.5 and 40 are compared as strings, with
    // no decimals added to 40.
    EXPECT_EQ(read, (SheetRows{SheetRow{QStringLiteral("1/7/2025"), QStringLiteral("=Hay & Feed"), QStringLiteral("12.5")},
                               SheetRow{QStringLiteral("2/7/2025"), QStringLiteral("Fuel Stop"), QStringLiteral("40")}}));

    QList<SheetRangeRequest> requests{{range, year}, {range, QStringLiteral("Missing")}};
    // One missing tab fails the whole batch although the first request is good. The check also
    // accepts types derived from AppException, so each implementation may throw its own.
    EXPECT_THROW(test::waitFor(sheets.batchGetRows(requests, id)), AppException);
}

// An upload filed from the inbox to a processed folder, then to the rubbish.
void fileMovesAcrossFolders(DriveService &drive)
{
    QString parent = QString(driveRootId);
    QString inboxName = QStringLiteral("Inbox");
    QString doneName = QStringLiteral("Done");
    const QString inbox = test::waitFor(drive.createFolder(inboxName, parent));
    const QString done = test::waitFor(drive.createFolder(doneName, parent));
    // The folder already exists under this parent, so its id must be returned and no second folder
    // of that name made.
    QString existing = test::waitFor(drive.ensureNamedFolder(doneName, parent));
    EXPECT_EQ(existing, done);

    QByteArray bytes("%PDF-1.4");
    QString name = QStringLiteral("receipt.pdf");
    QString type = QString(DriveMimeTypes::pdf);
    const QString file = test::waitFor(drive.uploadFile(bytes, name, type, inbox));
    QString id = file;
    QString in = inbox;
    EXPECT_EQ(namesOf(test::waitFor(drive.listFiles(in))), QStringList{"receipt.pdf"});
    QString to = done;
    std::optional<QString> rename = QStringLiteral("2025-07-01 receipt.pdf");
    // One call both moves and renames; the file keeps its id, which the checks below go on using.
    test::waitFor(drive.moveFile(id, to, rename));
    EXPECT_FALSE(test::waitFor(drive.fileIsInFolder(id, in)));
    EXPECT_TRUE(test::waitFor(drive.fileIsInFolder(id, to)));
    EXPECT_EQ(test::waitFor(drive.getFileName(id)), QStringLiteral("2025-07-01 receipt.pdf"));
    EXPECT_EQ(test::waitFor(drive.downloadFileBytes(id)), bytes);
    EXPECT_EQ(test::waitFor(drive.countFilesInFolder(in)), 0);
    // Searching by the new name in the new folder must lead back to the id given at upload.
    std::optional<QString> found = test::waitFor(drive.findFileIdByName(*rename, to));
    EXPECT_EQ(found, file);
}

} // namespace

// Strict mode makes the sheets service raise errors for a missing tab or spreadsheet where its
// default mode would forgive them. Both step lists share one drive and use different folder names
// under the root.
TEST(DemoServicesSharedBehaviour, InMemory)
{
    auto clock = std::make_shared<test::ManualClock>();
    DemoDriveService drive(clock, DemoDriveService::Mode::strict);
    DemoSheetsService sheets(DemoSheetsService::Mode::strict);
    cashbookRoundTrip(drive, sheets);
    fileMovesAcrossFolders(drive);
}

using DemoServicesSharedBehaviourCloud = test::GoogleFixture;

// The alias gives the shared Google fixture a suite name of its own, and both clients come from
// that fixture.
TEST_F(DemoServicesSharedBehaviourCloud, GoogleClientsOverTheFakeCloud)
{
    cashbookRoundTrip(*driveService, *sheetsService);
    fileMovesAcrossFolders(*driveService);
}

} // namespace pq
