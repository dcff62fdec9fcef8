/*
 * Checks the text form, equality and folder lookup of a workspace's set of ids.
 */
#include "core/app_workspace.h"

#include <gtest/gtest.h>

namespace pq {

TEST(AppWorkspace, TextFormListsFoldersInTreeOrderAndEqualityComparesEntries)
{
    AppWorkspace a{QStringLiteral("root"), QStringLiteral("book"), QStringLiteral("refs"),
                   WorkspaceFolderIds({{WorkspaceFolders::receiptsToBeProcessed, QStringLiteral("in")},
                                       {WorkspaceFolders::rubbish, QStringLiteral("bin")}}),
                   QStringLiteral("ocr")};
    EXPECT_EQ(a.toString(), QStringLiteral("AppWorkspace(rootFolderId: root, spreadsheetId: book, "
                                           "referenceListsSpreadsheetId: refs, subfolderIds: {Receipts To Be "
                                           "Processed: in, Rubbish: bin}, ocrCacheFolderId: ocr)"));
    AppWorkspace b = a;
    EXPECT_EQ(a, b);
    // Inserting under a key already present replaces its id, and only in the copy, so the two
    // differ by that single entry.
    b.subfolderIds.insert(WorkspaceFolders::rubbish, QStringLiteral("bin2"));
    EXPECT_NE(a, b);
    EXPECT_EQ(b.subfolderId(WorkspaceFolders::rubbish), QStringLiteral("bin2"));
    // A folder without an id gives no value rather than an empty string.
    EXPECT_EQ(b.subfolderId(WorkspaceFolders::quotes), std::nullopt);
}

} // namespace pq
