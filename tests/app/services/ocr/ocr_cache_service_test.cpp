/*
 * Exercises the two tiers of the OCR cache, a folder on this device and a Drive folder, with an
 * in-memory Drive in place of the network. A read takes a local entry of the current schema first,
 * then a Drive copy, which it also stores locally. Writing, removing and clearing act on both
 * tiers. When Drive fails, a read finds nothing, a write returns false, a removal stays silent,
 * and clearing throws if the folder cannot be listed; the local part is done all the same.
 */
#include "services/ocr/ocr_cache_service.h"

#include "manual_clock.h"
#include "memory_drive.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {

namespace {

// Entries compare equal when all members match, so a distinct word is enough to tell which tier an
// answer came from.
OcrCacheEntry entry(const QString &word, int schema = 2, bool weak = false)
{
    OcrCacheEntry e;
    e.schemaVersion = schema;
    e.blocksByPage = {{{word, {0.1, 0.2, 0.3, 0.4}}}};
    e.linesByPage = {{{word, {0.1, 0.2, 0.3, 0.4}}}};
    e.generatedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 15, 2, 123));
    e.fromWeakEngine = weak;
    return e;
}

// The cache is built from the drive and the local store, so it must be declared after both.
struct CacheServiceFixture : ::testing::Test
{
    QTemporaryDir documents;
    FileOcrResultsCache local{[this] { return std::optional<QString>(documents.path()); }};
    test::MemoryDrive drive;
    OcrCacheService cache{drive, local};
    const QString folder = "ocrFolder";

    // Looks into the local tier directly, past the service, which would otherwise turn to Drive.
    std::optional<OcrCacheEntry> localEntry(const QString &id) { return test::waitFor(local.read(id)); }
};

} // namespace

TEST_F(CacheServiceFixture, LocalEntryOfTheCurrentSchemaNeedsNoDrive)
{
    test::waitFor(local.write("r1", entry("LOCAL")));
    EXPECT_EQ(test::waitFor(cache.read("r1", folder)), entry("LOCAL"));
    // An empty journal shows that Drive was not even asked whether it has a newer copy.
    EXPECT_TRUE(drive.journal.isEmpty());
}

TEST_F(CacheServiceFixture, OldLocalEntryIsReplacedByTheDriveCopy)
{
    test::waitFor(local.write("r1", entry("OLD", 1)));
    drive.put("r1.json", folder, entry("DRIVE").toJsonBytes());
    EXPECT_EQ(test::waitFor(cache.read("r1", folder)), entry("DRIVE"));
    // The answer may arrive before the local copy is written, so this waits for it.
    EXPECT_TRUE(test::waitUntil([&] { return localEntry("r1") == entry("DRIVE"); }));

    // A Drive copy of another schema is ignored and not copied.
    drive.put("r2.json", folder, entry("V1", 1).toJsonBytes());
    EXPECT_EQ(test::waitFor(cache.read("r2", folder)), std::nullopt);
    // Gives a copy started by mistake time to land before its absence is checked.
    test::processEventsFor(std::chrono::milliseconds(10));
    EXPECT_EQ(localEntry("r2"), std::nullopt);

    // Unreadable local and Drive copies, a missing copy and a failing Drive are all "no entry".
    QFile bad(documents.path() + "/ocr_cache/r3.json");
    // The folder already exists thanks to the write of r1; QFile would not create it.
    bad.open(QIODevice::WriteOnly);
    bad.write("{broken");
    bad.close();
    // Valid JSON of the right schema, but without the required members.
    drive.put("r3.json", folder, "{\"schemaVersion\":2}");
    EXPECT_EQ(test::waitFor(cache.read("r3", folder)), std::nullopt);
    EXPECT_EQ(test::waitFor(cache.read("missing", folder)), std::nullopt);
    // The key r1x has no local entry, so the read has to reach the failing Drive.
    drive.failEverything = true;
    EXPECT_EQ(test::waitFor(cache.read("r1x", folder)), std::nullopt);
}

TEST_F(CacheServiceFixture, WriteStoresBothTiersAndReplacesTheDriveFile)
{
    EXPECT_TRUE(test::waitFor(cache.write("r1", entry("FIRST"), folder)));
    EXPECT_TRUE(test::waitFor(cache.write("r1", entry("SECOND"), folder)));
    const auto files = drive.liveFilesIn(folder);
    // One file after two writes: the second replaced the content instead of adding a file of the
    // same name.
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].name, "r1.json");
    EXPECT_EQ(files[0].mimeType, "application/json");
    EXPECT_EQ(files[0].bytes, entry("SECOND").toJsonBytes());
    EXPECT_TRUE(test::waitUntil([&] { return localEntry("r1") == entry("SECOND"); }));

    drive.failEverything = true;
    // False reports that the Drive copy was not made; the local entry is kept and can still be
    // read offline.
    EXPECT_FALSE(test::waitFor(cache.write("r2", entry("OFFLINE"), folder)));
    EXPECT_TRUE(test::waitUntil([&] { return localEntry("r2") == entry("OFFLINE"); }));
}

TEST_F(CacheServiceFixture, DeleteRemovesBothTiers)
{
    test::waitFor(cache.write("r1", entry("X"), folder));
    test::waitFor(cache.remove("r1", folder));
    // Checked without waiting: once remove has finished, the local entry is gone.
    EXPECT_EQ(localEntry("r1"), std::nullopt);
    EXPECT_TRUE(drive.liveFilesIn(folder).isEmpty());

    test::waitFor(local.write("r2", entry("Y")));
    drive.failEverything = true;
    test::waitFor(cache.remove("r2", folder)); // never raises
    EXPECT_EQ(localEntry("r2"), std::nullopt);
}

TEST_F(CacheServiceFixture, ClearAllCountsMovedFilesAndEmptiesLocallyWhenDriveFails)
{
    test::waitFor(local.write("a", entry("A")));
    drive.put("a.json", folder, "{}");
    const QString stuck = drive.put("b.json", folder, "{}");
    drive.put("c.json", folder, "{}");
    drive.put("elsewhere.json", "otherFolder", "{}");
    drive.failTrashOf.insert(stuck);
    // Of the three files in the folder, a and c are moved and b fails: it is left out of the count
    // and does not stop the others.
    EXPECT_EQ(test::waitFor(cache.clearAll(folder)), 2);
    EXPECT_EQ(drive.liveFilesIn(folder).size(), 1);
    EXPECT_EQ(drive.liveFilesIn("otherFolder").size(), 1);
    EXPECT_FALSE(QDir(documents.path() + "/ocr_cache").exists());

    // Creates the local folder again, so that its absence at the end is the work of the second
    // clearing.
    test::waitFor(local.write("b", entry("B")));
    // A folder that cannot be listed fails the clearing, after this device's copy went.
    drive.failEverything = true;
    EXPECT_ANY_THROW(test::waitFor(cache.clearAll(folder)));
    EXPECT_FALSE(QDir(documents.path() + "/ocr_cache").exists());
}

} // namespace pq
