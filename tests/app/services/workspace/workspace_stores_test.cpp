// The active-workspace document over the fake document store, and the used-folders file.
#include "app/services/workspace_fixture.h"

#include "base/exceptions.h"
#include "file_mode.h"

#include <QFile>

namespace pq::test {
namespace {

class ActiveWorkspaceStoreTest : public WorkspaceFixture
{
};

TEST_F(ActiveWorkspaceStoreTest, WritesReadsAndClearsTheUsersDocument)
{
    EXPECT_EQ(test::waitFor(activeStore->read(uid)), std::nullopt);
    test::waitFor(activeStore->write(uid, QStringLiteral("folder_A-1")));
    // Looks at the document behind the store's back: a write and a read that agreed on a wrong
    // field name would pass the read check below but fail here.
    const auto doc = cloud.backend().document(QStringLiteral("activeWorkspace/") + uid);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["fields"]["rootFolderId"]["stringValue"], "folder_A-1");
    EXPECT_TRUE((*doc)["fields"]["updatedAt"].contains("timestampValue"));
    EXPECT_EQ(test::waitFor(activeStore->read(uid)), QStringLiteral("folder_A-1"));
    test::waitFor(activeStore->clear(uid));
    EXPECT_EQ(test::waitFor(activeStore->read(uid)), std::nullopt);
}

TEST_F(ActiveWorkspaceStoreTest, FieldThatIsNotADriveIdReadsAsNoProject)
{
    // A null value stands for a document that exists but has no rootFolderId, which must read like
    // the two malformed ones: as nullopt, not as an error.
    const struct { const char *name; nlohmann::json value; } cases[] = {
        {"number", {{"integerValue", "42"}}},
        {"path-like text", {{"stringValue", "../other"}}},
        {"missing", nullptr},
    };
    for (const auto &c : cases) {
        nlohmann::json fields = nlohmann::json::object();
        if (!c.value.is_null())
            fields["rootFolderId"] = c.value;
        cloud.backend().putDocument(QStringLiteral("activeWorkspace/") + uid, fields);
        EXPECT_EQ(test::waitFor(activeStore->read(uid)), std::nullopt) << c.name;
    }
}

TEST_F(ActiveWorkspaceStoreTest, FailedReadThrowsButWritesAndClearsNeverDo)
{
    fake::Fault fault;
    fault.status = 500;
    // Three faults, one for each of the three store calls below; the log counts of 1 show that
    // write and clear each met a failure.
    cloud.server().addFault("", QStringLiteral("/documents"), fault, 3);
    EXPECT_THROW(test::waitFor(activeStore->read(uid)), ApiException);
    EXPECT_NO_THROW(test::waitFor(activeStore->write(uid, QStringLiteral("f1"))));
    EXPECT_NO_THROW(test::waitFor(activeStore->clear(uid)));
    EXPECT_EQ(log.count(QStringLiteral("ActiveWorkspace: write failed")), 1);
    EXPECT_EQ(log.count(QStringLiteral("ActiveWorkspace: clear failed")), 1);
}

TEST_F(ActiveWorkspaceStoreTest, AnotherUsersDocumentIsRefusedAndInvalidUidsSendNothing)
{
    // The ID token belongs to uid; the store refuses the other user's document.
    EXPECT_THROW(test::waitFor(activeStore->read(QStringLiteral("someoneElse"))), ApiException);
    cloud.server().clearJournal();
    for (const QString &bad : {QString(), QStringLiteral("a/b"), QStringLiteral("../x"), QString(129, u'a')}) {
        EXPECT_THROW(test::waitFor(activeStore->read(bad)), StateError);
        // Unlike read, write does not throw on a bad uid; only the empty journal shows that it
        // gave up before sending.
        test::waitFor(activeStore->write(bad, QStringLiteral("f1")));
    }
    EXPECT_TRUE(cloud.server().journal().isEmpty());
}

class UsedWorkspaceFoldersStoreTest : public WorkspaceFixture
{
protected:
    // Dereferences without a check, so it works only for a uid that filePath accepts, such as the
    // fixture's.
    QString path() { return *usedStore->filePath(uid); }
};

TEST_F(UsedWorkspaceFoldersStoreTest, ReadingWithoutAFileCreatesNothing)
{
    EXPECT_TRUE(test::waitFor(usedStore->read(uid)).isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(QFileInfo(path()).fileName(), QStringLiteral("used_workspace_folders_") + uid + QStringLiteral(".txt"));
}

TEST_F(UsedWorkspaceFoldersStoreTest, ReadsTrimmedNonEmptyLinesAndAddsOnce)
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Trimming gives a1 from the padded line and b2 without its carriage return; the empty line
    // and the one of spaces drop out.
    file.write("  a1  \n\n   \nb2\r\n");
    file.close();
    EXPECT_EQ(test::waitFor(usedStore->read(uid)), (QStringList{QStringLiteral("a1"), QStringLiteral("b2")}));
    test::waitFor(usedStore->add(uid, QStringLiteral("c3")));
    test::waitFor(usedStore->add(uid, QStringLiteral("a1")));
    test::waitFor(usedStore->add(uid, QStringLiteral("c3")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes show two things: the untidy lines were rewritten as one trimmed id each, and
    // adding a1 and c3 again left no duplicate.
    EXPECT_EQ(file.readAll(), QByteArray("a1\nb2\nc3\n"));
}

TEST_F(UsedWorkspaceFoldersStoreTest, InvalidUidsNeverNameAFile)
{
    EXPECT_EQ(usedStore->filePath(QStringLiteral("../escape")), std::nullopt);
    test::waitFor(usedStore->add(QStringLiteral("../escape"), QStringLiteral("f1")));
    EXPECT_TRUE(test::waitFor(usedStore->read(QStringLiteral("../escape"))).isEmpty());
    EXPECT_TRUE(QDir(documents.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(UsedWorkspaceFoldersStoreTest, TheListAndItsFolderAreTheUsersOnly)
{
    // With this mask, default creation would give 0755 for the folder and 0644 for the file, so
    // 0700 and 0600 can only come from the store itself.
    const test::UmaskScope usual(022);
    // Not created yet, so the mode checked below is the one the store gives it; the temporary
    // folder itself exists beforehand with its own mode.
    const QString folder = documents.path() + "/app-data";
    FileUsedWorkspaceFoldersStore store([folder] { return std::optional<QString>(folder); }, log);
    test::waitFor(store.add(uid, QStringLiteral("f1")));
    EXPECT_EQ(test::fileMode(folder), 0700);
    EXPECT_EQ(test::fileMode(*store.filePath(uid)), 0600);
    EXPECT_EQ(test::waitFor(store.read(uid)), QStringList{QStringLiteral("f1")});
}

} // namespace
} // namespace pq::test
