/*
 * Exercises the on-disk receipt cache against a real temporary folder: eviction by size,
 * rewriting, misses, and ids that would lead outside the folder. The fixture supplies the
 * documents path through a callback and can backdate files, which makes the eviction order
 * independent of how fast the test runs. Cache calls are asynchronous, so each one is waited for
 * before the folder is inspected.
 */
#include "services/ocr/receipt_file_cache.h"

#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {

namespace {
struct FileCacheFixture : ::testing::Test
{
    QTemporaryDir documents;
    QString folder() const { return documents.path() + "/receipt_file_cache"; }
    // The callback captures the fixture, so a cache made here must not outlive the test. A small
    // budget lets a few bytes trigger eviction.
    ReceiptFileCache cache(qint64 budget = ReceiptFileCache::budgetBytes)
    {
        return ReceiptFileCache([this] { return std::optional<QString>(documents.path()); }, budget);
    }
    // Opening with ReadWrite keeps the content, which the size sums rely on, and setFileTime needs
    // an open file. A mistyped id would create an empty file instead of failing.
    void age(const QString &id, int secondsAgo)
    {
        QFile file(folder() + "/" + id);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
    }
    // Sorted by name, so the result shows which files remain and says nothing about their age.
    QStringList cached() const
    {
        auto names = QDir(folder()).entryList(QDir::Files);
        names.sort();
        return names;
    }
};
} // namespace

TEST_F(FileCacheFixture, BudgetRemovesOldestWrittenFirstAndKeepsTheNewFile)
{
    EXPECT_EQ(ReceiptFileCache::budgetBytes, 250LL * 1024 * 1024);
    auto c = cache(100);
    for (const char *id : {"a", "b", "c"})
        test::waitFor(c.write(id, QByteArray(30, 'x')));
    age("a", 30);
    age("b", 50); // oldest by modification time, whatever the order of writing
    age("c", 10);
    test::waitFor(c.write("d", QByteArray(30, 'y'))); // 120 bytes: over by 20
    // Removing b brings the total from 120 to 90, within 100, so a stays although it is also older
    // than d.
    EXPECT_EQ(cached(), QStringList({"a", "c", "d"}));
    EXPECT_EQ(test::waitFor(c.read("d")), QByteArray(30, 'y'));
}

TEST_F(FileCacheFixture, FileOverTheBudgetGoesAfterEveryOlderFile)
{
    auto c = cache(100);
    test::waitFor(c.write("old", QByteArray(10, 'x')));
    age("old", 60);
    // The total is 160. Dropping old leaves 150, still over 100, so the file just written goes
    // too, and the write itself still completes.
    test::waitFor(c.write("huge", QByteArray(150, 'x')));
    EXPECT_TRUE(cached().isEmpty());
    EXPECT_EQ(test::waitFor(c.read("huge")), std::nullopt);
}

TEST_F(FileCacheFixture, RewriteReplacesContentAndMakesTheFileNewest)
{
    // The two files take 60 of 65 bytes. Rewriting a keeps the total at 60, since its content is
    // replaced. Adding c makes 70, and removing b, by then the oldest, leaves 40.
    auto c = cache(65);
    test::waitFor(c.write("a", QByteArray(30, '1')));
    test::waitFor(c.write("b", QByteArray(30, '2')));
    age("a", 20);
    age("b", 10);
    test::waitFor(c.write("a", QByteArray(30, '3'))); // a is now the newest
    test::waitFor(c.write("c", QByteArray(10, '4')));
    EXPECT_EQ(cached(), QStringList({"a", "c"}));
    EXPECT_EQ(test::waitFor(c.read("a")), QByteArray(30, '3'));
    // Receipts are private: neither the group nor others may read the file.
    EXPECT_EQ(QFile(folder() + "/a").permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(FileCacheFixture, MissesCreateTheFolderAndUnsafeIdsNeverTouchFiles)
{
    auto c = cache();
    EXPECT_EQ(test::waitFor(c.read("never")), std::nullopt);
    EXPECT_TRUE(QDir(folder()).exists());
    EXPECT_EQ(QFile(folder()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    QFile outside(documents.path() + "/secret");
    outside.open(QIODevice::WriteOnly);
    outside.write("keep");
    outside.close();
    // This id would resolve to the file created above, one level over the cache folder. Write,
    // remove and read all finish without an error, and the read reports a miss.
    test::waitFor(c.write("../secret", "overwritten"));
    test::waitFor(c.remove("../secret"));
    EXPECT_EQ(test::waitFor(c.read("../secret")), std::nullopt);
    outside.open(QIODevice::ReadOnly);
    EXPECT_EQ(outside.readAll(), "keep");

    test::waitFor(c.write("id_1-X", "bytes"));
    test::waitFor(c.remove("id_1-X"));
    EXPECT_EQ(test::waitFor(c.read("id_1-X")), std::nullopt);
}

TEST_F(FileCacheFixture, BudgetLeavesSubfoldersAndLinksAlone)
{
    auto c = cache(10);
    // No cache call has run yet, so mkpath creates the cache folder together with the subfolder.
    QDir(folder()).mkpath("sub");
    QFile inner(folder() + "/sub/inner");
    inner.open(QIODevice::WriteOnly);
    inner.write(QByteArray(100, 'x'));
    inner.close();
    QFile target(documents.path() + "/target");
    target.open(QIODevice::WriteOnly);
    target.write(QByteArray(100, 'x'));
    target.close();
    QFile::link(target.fileName(), folder() + "/link");
    // At 20 bytes against a budget of 10 this forces eviction. Only the cache's own file may go,
    // even though the subfolder and the link target hold more.
    test::waitFor(c.write("a", QByteArray(20, 'x')));
    EXPECT_TRUE(QFile::exists(folder() + "/sub/inner"));
    EXPECT_TRUE(QFileInfo(folder() + "/link").isSymLink());
    EXPECT_TRUE(QFile::exists(target.fileName()));
    EXPECT_FALSE(QFile::exists(folder() + "/a"));
}

} // namespace pq
