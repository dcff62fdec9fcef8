/*
 * Checks the file-backed snapshot cache, which keeps one JSON object on disk with a member per
 * spreadsheet id. The tests reach it from two sides: through read and write, which wait for the
 * cache's tasks, and past it with fileBytes and writeFile, which look at the exact bytes or plant
 * broken ones. Whatever the file holds, a read is expected to give a snapshot or nothing, never an
 * error. The last test covers the JSON parsing by itself, with no file involved.
 */
#include "services/reference_lists/reference_lists_cache.h"

#include "file_mode.h"
#include "qt_printers.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {

using nlohmann::ordered_json;

class ReferenceListsCacheTest : public ::testing::Test
{
protected:
    // The next members are built from this one in declaration order, so keep the order. The nested
    // directory does not exist yet, which leaves it to the cache to create it.
    QTemporaryDir temp;
    QString directory = temp.path() + "/documents/nested";
    QString path = directory + "/reference_lists_cache.json";
    FileReferenceListsCache cache{[this] { return std::optional<QString>(directory); }};
    const ReferenceListsSnapshot first{{"Aldi", "Coles"}, {"Fuel", "Tools"}, {"bags", "kg"}};
    // The empty category list checks that an empty list comes back as empty and not as a missing
    // member.
    const ReferenceListsSnapshot second{{"Bunnings"}, {}, {"Hours"}};

    QByteArray fileBytes() const
    {
        QFile file(path);
        // The marker keeps a file that cannot be opened apart from an empty one, which gives "".
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void writeFile(const QByteArray &bytes)
    {
        // A test may plant bytes before the cache has made the directory. Truncating lets each
        // planted content start from nothing.
        QDir().mkpath(directory);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    std::optional<ReferenceListsSnapshot> read(QString id) { return test::waitFor(cache.read(std::move(id))); }
    void write(QString id, ReferenceListsSnapshot snapshot)
    {
        test::waitFor(cache.write(std::move(id), std::move(snapshot)));
    }
};

TEST_F(ReferenceListsCacheTest, WithNoFileReadCreatesAnEmptyOneAndWriteStoresOneMember)
{
    EXPECT_EQ(read("sheet-1"), std::nullopt);
    EXPECT_EQ(fileBytes(), "");
    write("sheet-1", first);
    // Compared as bytes, so the order of the keys and the absence of spaces count as well.
    EXPECT_EQ(fileBytes(), R"({"sheet-1":{"merchants":["Aldi","Coles"],"categories":["Fuel","Tools"],"units":["bags","kg"]}})");
    EXPECT_EQ(read("sheet-1"), first);
}

TEST_F(ReferenceListsCacheTest, SnapshotsOfTwoSpreadsheetsLiveSideBySide)
{
    write("sheet-1", first);
    write("sheet-2", second);
    EXPECT_EQ(read("sheet-1"), first);
    EXPECT_EQ(read("sheet-2"), second);
    write("sheet-1", second);
    EXPECT_EQ(read("sheet-1"), second);
    EXPECT_EQ(read("sheet-2"), second);
    EXPECT_EQ(read("sheet-3"), std::nullopt);
}

TEST_F(ReferenceListsCacheTest, UnreadableFilesReadAsEmptyAndAreReplacedByTheNextWrite)
{
    // A valid array, broken JSON, blank space and a valid string: none of them is an object with
    // members.
    for (const QByteArray bytes : {QByteArray("[1,2,3]"), QByteArray("{not json"), QByteArray("  \n"),
                                   QByteArray("\"text\"")}) {
        SCOPED_TRACE(bytes.toStdString());
        writeFile(bytes);
        EXPECT_EQ(read("sheet-1"), std::nullopt);
        write("sheet-2", second);
        EXPECT_EQ(read("sheet-2"), second);
        // One member, "sheet-2": nothing of the unreadable content is carried over into the new
        // file.
        EXPECT_EQ(ordered_json::parse(fileBytes().toStdString()).size(), 1u);
    }
}

TEST_F(ReferenceListsCacheTest, ABadMemberReadsAsNothingWhileOthersStillRead)
{
    // "bad" has a number among its units and "partial" has no units at all. Either makes the whole
    // member unusable, with no partial snapshot.
    writeFile(R"({"bad":{"merchants":[],"categories":[],"units":["kg",3]},)"
              R"("partial":{"merchants":[],"categories":[]},)"
              R"("good":{"merchants":["Aldi"],"categories":["Fuel"],"units":[]}})");
    EXPECT_EQ(read("bad"), std::nullopt);
    EXPECT_EQ(read("partial"), std::nullopt);
    EXPECT_EQ(read("good"), (ReferenceListsSnapshot{{"Aldi"}, {"Fuel"}, {}}));
    // Writing into a file with bad members must keep the good ones, so the write may not start
    // from an empty object here.
    write("new", second);
    EXPECT_EQ(read("good"), (ReferenceListsSnapshot{{"Aldi"}, {"Fuel"}, {}}));
    EXPECT_EQ(read("new"), second);
}

TEST_F(ReferenceListsCacheTest, NeverFailsWhenTheFileCannotBeWritten)
{
    // A directory where the file should be: reads give nothing, writes are dropped.
    QDir().mkpath(path);
    write("sheet-1", first);
    EXPECT_EQ(read("sheet-1"), std::nullopt);

    // No directory at all: the write must still complete without throwing.
    FileReferenceListsCache nowhere{[] { return std::optional<QString>(); }};
    test::waitFor(nowhere.write("sheet-1", first));
    EXPECT_EQ(test::waitFor(nowhere.read("sheet-1")), std::nullopt);
}

TEST_F(ReferenceListsCacheTest, TheFileIsTheUsersOnly)
{
    // With this umask a plainly created file would get 0644, so 0600 has to come from the cache
    // itself and not from the environment.
    const test::UmaskScope usual(022);
    EXPECT_EQ(read("sheet-1"), std::nullopt); // creates the empty file
    EXPECT_EQ(test::fileMode(path), 0600);
    write("sheet-1", first);
    EXPECT_EQ(test::fileMode(path), 0600);
    // Widens the mode from 0600 to 0644 by hand; the next write has to narrow it again, not just
    // keep what it finds.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    write("sheet-2", second);
    EXPECT_EQ(test::fileMode(path), 0600);
}

TEST(ReferenceListsSnapshotTest, TryFromJsonAcceptsOnlyThreeTextArrays)
{
    struct Case
    {
        const char *json;
        bool valid;
    };
    // Unknown extra members are accepted. A missing list, a text in place of a list, a null inside
    // a list and a top-level array are refused.
    for (const Case &c : {Case{R"({"merchants":[],"categories":[],"units":[]})", true},
                          Case{R"({"merchants":[],"categories":[],"units":[],"extra":1})", true},
                          Case{R"({"merchants":[],"categories":[]})", false},
                          Case{R"({"merchants":"Aldi","categories":[],"units":[]})", false},
                          Case{R"({"merchants":[null],"categories":[],"units":[]})", false},
                          Case{R"([[],[],[]])", false}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ReferenceListsSnapshot::tryFromJson(ordered_json::parse(c.json)).has_value(), c.valid);
    }
}

} // namespace pq
