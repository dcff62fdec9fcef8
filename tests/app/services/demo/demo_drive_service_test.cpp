/*
 * Runs the demo drive service through its asynchronous calls, waiting for each result, then checks
 * the outcome through later calls or by looking straight at the stored nodes. By default an
 * unknown id reads as empty, while calls such as a move or a rename make a placeholder node for
 * it; several tests get their files that way instead of uploading them. Strict mode throws for
 * unknown ids instead. The order of steps inside a test matters, because new ids come from a
 * running number and nodes left by one step are seen by the next.
 */
#include "services/demo/demo_drive_service.h"

#include "base/exceptions.h"
#include "core/region_config.h"
#include "manual_clock.h"
#include "services/workspace/app_bootstrap_service.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so numbering starts again at 0 and no nodes carry
// over. That is why tests can write out an id such as demo-folder-0.
struct DemoDriveFixture : ::testing::Test
{
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    // Must stay declared after the clock: members are initialised in declaration order, and this
    // initialiser reads it.
    std::shared_ptr<DemoDriveService> drive = std::make_shared<DemoDriveService>(clock);

    QString upload(QString name, QString parent)
    {
        QByteArray bytes("data");
        QString type = QStringLiteral("image/png");
        return test::waitFor(drive->uploadFile(bytes, name, type, parent));
    }
    // Keeps the order of the listing, so comparing the result checks sorting as well as content.
    QStringList names(const QList<DriveFileSummary> &files)
    {
        QStringList out;
        for (const auto &f : files)
            out.append(f.name);
        return out;
    }
    // An unknown id and a node without parents both give an empty list.
    QStringList parentsOf(const QString &id) { return drive->find(id) ? drive->find(id)->parents : QStringList{}; }
};

} // namespace

// The workspace setup returns 8 ids but makes 10 folders, numbered 0 to 9. The root is passed in
// by id and gets no node of its own.
TEST_F(DemoDriveFixture, FoldersAndUploadsShareOneIdSequence)
{
    QString root = QStringLiteral("onboarding-demo-folder");
    std::shared_ptr<DriveService> base = drive;
    const WorkspaceFolderIds ids = test::waitFor(ensureWorkspaceSubfolders(base, root));
    EXPECT_EQ(ids.size(), 8);
    QStringList folderIds;
    for (const DemoDriveService::Node &node : drive->nodes())
        folderIds.append(node.id);
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected.append(QStringLiteral("demo-folder-%1").arg(i));
    EXPECT_EQ(folderIds, expected);
    // The ten folders used up 0 to 9, so the first file is number 10: the prefix differs but the
    // counter is shared.
    EXPECT_EQ(upload(QStringLiteral("a.png"), *ids.value(QStringLiteral("Receipts To Be Processed"))),
              QStringLiteral("demo-file-10"));

    // A second run finds every folder and creates nothing.
    const WorkspaceFolderIds again = test::waitFor(ensureWorkspaceSubfolders(base, root));
    EXPECT_EQ(again, ids);
    // Ten folders and the one upload.
    EXPECT_EQ(drive->nodes().size(), 11u);
}

TEST_F(DemoDriveFixture, UnknownIdsReadAsNothingAndChangesMakePlaceholders)
{
    QString missing = QStringLiteral("ghost");
    QString folder = QStringLiteral("inbox");
    // Reads leave nothing behind.
    EXPECT_EQ(test::waitFor(drive->getFileName(missing)), QString());
    EXPECT_EQ(test::waitFor(drive->downloadFileBytes(missing)), QByteArray());
    EXPECT_FALSE(test::waitFor(drive->isFolderSharedWithAnyone(missing)));
    EXPECT_EQ(test::waitFor(drive->anyonePermissionRole(missing)), std::nullopt);
    // Has to be checked before fileIsInFolder, which does add a node.
    EXPECT_TRUE(drive->nodes().empty());

    // fileIsInFolder answers false and leaves a placeholder named after its id.
    EXPECT_FALSE(test::waitFor(drive->fileIsInFolder(missing, folder)));
    EXPECT_EQ(test::waitFor(drive->getFileName(missing)), missing);

    // A move of an unknown id files a placeholder into the target, where listings see it.
    QString other = QStringLiteral("phantom");
    test::waitFor(drive->moveFile(other, folder));
    const QList<DriveFileSummary> listed = test::waitFor(drive->listFiles(folder));
    // One entry, although two placeholders exist by now: asking whether "ghost" was in the folder
    // did not file it there.
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0], (DriveFileSummary{other, other, QStringLiteral("application/octet-stream"), std::nullopt}));
    EXPECT_EQ(test::waitFor(drive->countFilesInFolder(folder)), 1);
}

// Parents go from [a] to [a, b], then [processed], then [processed, b], then [rubbish]. The file
// is given a second parent before each of the two final moves, so that replacing just one parent
// would show up as a failure.
TEST_F(DemoDriveFixture, MovesLeaveExactlyOneParent)
{
    const QString file = upload(QStringLiteral("r.png"), QStringLiteral("a"));
    QString id = file;
    QString b = QStringLiteral("b");
    test::waitFor(drive->moveNewFileToFolder(id, b)); // now [a, b]
    ASSERT_EQ(parentsOf(file), (QStringList{"a", "b"}));

    QString target = QStringLiteral("processed");
    std::optional<QString> rename = QStringLiteral("2026-03-01 r.png");
    test::waitFor(drive->moveFile(id, target, rename));
    EXPECT_EQ(parentsOf(file), QStringList{"processed"});
    EXPECT_EQ(drive->find(file)->name, QStringLiteral("2026-03-01 r.png"));

    test::waitFor(drive->moveNewFileToFolder(id, b));
    QString rubbish = QStringLiteral("rubbish");
    test::waitFor(drive->moveFileToRubbish(id, rubbish));
    EXPECT_EQ(parentsOf(file), QStringList{"rubbish"});
    // Moving to rubbish keeps the name given by the earlier move.
    EXPECT_EQ(drive->find(file)->name, QStringLiteral("2026-03-01 r.png"));
}

// An ordinary parent is kept when a folder is added, as the previous test shows, but "root" is
// replaced. A node with no parents simply gains the folder.
TEST_F(DemoDriveFixture, MoveNewFileToFolderDropsRootAndMakesASpreadsheet)
{
    QString folder = QStringLiteral("folder");
    const QString atTop = upload(QStringLiteral("new"), QStringLiteral("root"));
    QString placeholder = QStringLiteral("unparented");
    QString name = QStringLiteral("unparented");
    // Renaming an unknown id creates it without filing it anywhere, which gives the case with no
    // parents.
    test::waitFor(drive->renameFile(placeholder, name));
    ASSERT_EQ(parentsOf(placeholder), QStringList());
    for (QString id : {atTop, placeholder}) {
        test::waitFor(drive->moveNewFileToFolder(id, folder));
        EXPECT_EQ(parentsOf(id), QStringList{"folder"}) << id.toStdString();
        // The first file was uploaded as image/png, so its type is overwritten by the move.
        EXPECT_EQ(drive->find(id)->mimeType, DriveMimeTypes::spreadsheet);
    }
}

TEST_F(DemoDriveFixture, TrashForgetsTheNodeWithItsTagsAndSettings)
{
    QString sheet = QStringLiteral("lists");
    QString folder = QStringLiteral("project");
    test::waitFor(drive->moveNewFileToFolder(sheet, folder));
    // The tag comes before the preferences, which are dropped when no spreadsheet carries it.
    test::waitFor(drive->tagAsReferenceListsSpreadsheet(sheet));
    QStringList types{"pdf"};
    QString keywords = QStringLiteral("invoice");
    test::waitFor(drive->writeEmailFilterPreferences(types, keywords));
    // Proves the preferences were stored; otherwise finding none after the trashing would prove
    // nothing.
    ASSERT_TRUE(test::waitFor(drive->findEmailFilterPreferences()));

    test::waitFor(drive->trashFile(sheet));
    EXPECT_EQ(test::waitFor(drive->getFileName(sheet)), QString());
    EXPECT_EQ(test::waitFor(drive->downloadFileBytes(sheet)), QByteArray());
    std::optional<QString> anywhere;
    EXPECT_EQ(test::waitFor(drive->findReferenceListsSpreadsheet(anywhere)), std::nullopt);
    EXPECT_EQ(test::waitFor(drive->findEmailFilterPreferences()), std::nullopt);

    // Used again, the id starts a fresh placeholder without the old tags.
    QString again = QStringLiteral("again");
    test::waitFor(drive->renameFile(sheet, again));
    EXPECT_EQ(test::waitFor(drive->readAppProperties(sheet)), DriveAppProperties());
    QString missing = QStringLiteral("never-there");
    test::waitFor(drive->trashFile(missing)); // nothing to do, no failure
}

TEST_F(DemoDriveFixture, ListingsSortFoldersByCharacterCodeAndFilesNewestFirst)
{
    QString parent = QStringLiteral("p");
    for (QString name : {QStringLiteral("zeta"), QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Beta")})
        test::waitFor(drive->createFolder(name, parent));
    // Capitals come before small letters: B is 66, Z 90, a 97 and z 122.
    EXPECT_EQ(names(test::waitFor(drive->listFolders(parent))), (QStringList{"Beta", "Zeta", "alpha", "zeta"}));
    // A folder's bytes are nothing.
    QString folderId = QStringLiteral("demo-folder-0");
    EXPECT_EQ(test::waitFor(drive->downloadFileBytes(folderId)), QByteArray());

    upload(QStringLiteral("b-old"), parent);
    // Sets the two uploads apart in time, so newest first has a definite answer.
    clock->advance(1s);
    upload(QStringLiteral("a-new"), parent);
    QString placeholder = QStringLiteral("c-placeholder");
    test::waitFor(drive->moveFile(placeholder, parent));
    // The placeholder was made last yet sorts as the oldest, so it does not count as modified at
    // the current clock time.
    EXPECT_EQ(names(test::waitFor(drive->listFiles(parent))), (QStringList{"a-new", "b-old", "c-placeholder"}));
    EXPECT_EQ(names(test::waitFor(drive->listFiles(parent, DriveFileSort::modifiedTime, false))),
              (QStringList{"c-placeholder", "b-old", "a-new"}));
    // Ascending names give a, b, c while ascending times gave c, b, a, so the two sort keys cannot
    // be mistaken for each other.
    EXPECT_EQ(names(test::waitFor(drive->listFiles(parent, DriveFileSort::name, false))),
              (QStringList{"a-new", "b-old", "c-placeholder"}));
    // Folders are not files.
    EXPECT_EQ(test::waitFor(drive->countFilesInFolder(parent)), 3);
}

TEST_F(DemoDriveFixture, RegionConfigIsCopiedForwardOnlyWhenThereIsOne)
{
    QString cashbook = QStringLiteral("cashbook");
    QString lists = QStringLiteral("lists");
    std::optional<QString> listsId = lists;

    EXPECT_EQ(test::waitFor(drive->findRegionConfig(cashbook, listsId)), std::nullopt);
    // The failed lookup wrote nothing to the lists file.
    EXPECT_EQ(test::waitFor(drive->readAppProperties(lists)), DriveAppProperties());

    RegionConfig config;
    config.currencySymbol = QStringLiteral("€");
    config.financialYearStartMonth = 7;
    test::waitFor(drive->writeRegionConfig(cashbook, config));
    EXPECT_EQ(test::waitFor(drive->findRegionConfig(cashbook, listsId)), config);
    // The config was written to the cashbook alone, so the lookup just above must have copied it
    // to the lists file.
    EXPECT_EQ(regionConfigFromProperties(test::waitFor(drive->readAppProperties(lists))), config);
}

TEST_F(DemoDriveFixture, EmailPreferencesNeedAReferenceListsSpreadsheetAndSharingToggles)
{
    QStringList types{"pdf", "jpg"};
    QString keywords = QStringLiteral("receipt");
    test::waitFor(drive->writeEmailFilterPreferences(types, keywords));
    // With no tagged spreadsheet to hold them, the preferences are dropped without an error or a
    // new node.
    EXPECT_TRUE(drive->nodes().empty());
    EXPECT_EQ(test::waitFor(drive->findEmailFilterPreferences()), std::nullopt);

    QString folder = QStringLiteral("shared");
    QString top = QStringLiteral("root");
    test::waitFor(drive->createFolder(folder, top));
    // The first id handed out here, since the dropped write used no number.
    QString id = QStringLiteral("demo-folder-0");
    EXPECT_FALSE(test::waitFor(drive->isFolderSharedWithAnyone(id)));
    test::waitFor(drive->shareFolderWithAnyone(id));
    EXPECT_TRUE(test::waitFor(drive->isFolderSharedWithAnyone(id)));
    EXPECT_EQ(test::waitFor(drive->anyonePermissionRole(id)), QStringLiteral("reader"));
    test::waitFor(drive->unshareFolderFromAnyone(id));
    EXPECT_FALSE(test::waitFor(drive->isFolderSharedWithAnyone(id)));
}

TEST_F(DemoDriveFixture, ExportFailsAndChangesNothing)
{
    QString id = QStringLiteral("sheet");
    QString folder = QStringLiteral("f");
    // Makes the id known first, so there is a node to compare and the failure is not about a
    // missing file.
    test::waitFor(drive->moveNewFileToFolder(id, folder));
    // Plain auto takes a copy, so later changes in the service could not alter it.
    const auto before = drive->nodes();
    EXPECT_THROW(test::waitFor(drive->exportSheetAsXlsx(id)), StateError);
    EXPECT_EQ(drive->nodes(), before);
}

TEST_F(DemoDriveFixture, StrictModeRefusesUnknownIds)
{
    auto strict = std::make_shared<DemoDriveService>(clock, DemoDriveService::Mode::strict);
    QString missing = QStringLiteral("ghost");
    QString folder = QStringLiteral("f");
    EXPECT_THROW(test::waitFor(strict->getFileName(missing)), ApiException);
    EXPECT_THROW(test::waitFor(strict->moveFile(missing, folder)), ApiException);
    QByteArray bytes("x");
    EXPECT_THROW(test::waitFor(strict->updateFileBytes(bytes, missing)), ApiException);
    EXPECT_THROW(test::waitFor(strict->tagAsAppRoot(missing)), ApiException);
    // The refused changes left no placeholders.
    EXPECT_TRUE(strict->nodes().empty());
    // Made by the service, an id is known.
    QString name = QStringLiteral("f.png");
    QString type = QStringLiteral("image/png");
    // The parent "f" was never created, yet the upload is accepted even in strict mode.
    const QString id = test::waitFor(strict->uploadFile(bytes, name, type, folder));
    EXPECT_EQ(test::waitFor(strict->getFileName(id)), name);
}

} // namespace pq
