// The OCR cache over the real Drive client and the fake Drive, through loopback HTTP.
#include "app/services/google_fixture.h"
#include "services/ocr/ocr_cache_service.h"

#include <QDir>
#include <QTemporaryDir>

namespace pq {

namespace {

// One page with the same word as block and line. The schema can be lowered to 1 to make an entry
// that counts as outdated.
OcrCacheEntry driveEntry(const QString &word, int schema = 2)
{
    OcrCacheEntry e;
    e.schemaVersion = schema;
    e.blocksByPage = {{{word, {0.125, 0.25, 0.5, 0.0625}}}};
    e.linesByPage = {{{word, {0.125, 0.25, 0.5, 0.0625}}}};
    e.generatedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 15, 2, 123));
    e.fromWeakEngine = false;
    return e;
}

// Puts a local store in a temporary folder next to the Drive client of the base fixture, so that
// both tiers can be inspected separately.
struct DriveCacheFixture : test::GoogleFixture
{
    QTemporaryDir documents;
    FileOcrResultsCache local{[this] { return std::optional<QString>(documents.path()); }};
    std::unique_ptr<OcrCacheService> cache;
    QString folder;

    void SetUp() override
    {
        GoogleFixture::SetUp();
        // Built here and not as a member initialiser, because it needs driveService, which the
        // base SetUp has to have prepared.
        cache = std::make_unique<OcrCacheService>(*driveService, local);
        folder = drive->addFolder("OCR Cache");
    }
    std::optional<OcrCacheEntry> read(QString id)
    {
        // The folder id is copied before it is moved into the call, so the fixture's own stays
        // usable.
        QString f = folder;
        return test::waitFor(cache->read(std::move(id), std::move(f)));
    }
};

} // namespace

// An outdated local entry does not count as a hit: the read goes on to Drive and its copy then
// overwrites the local one.
TEST_F(DriveCacheFixture, SchemaOneLocalEntryIsReplacedByTheDriveCopy)
{
    QString id = "receipt1", localId = "receipt1";
    test::waitFor(local.write(std::move(localId), driveEntry("OLD", 1)));
    drive->addFile("receipt1.json", folder, "application/json", driveEntry("DRIVE").toJsonBytes());
    EXPECT_EQ(read(id), driveEntry("DRIVE"));
    // The read may return before the local copy is written, hence the waiting.
    EXPECT_TRUE(test::waitUntil([&] {
        QString again = "receipt1";
        return test::waitFor(local.read(std::move(again))) == driveEntry("DRIVE");
    }));
}

TEST_F(DriveCacheFixture, WriteUploadsOnceThenReplacesTheContent)
{
    // Drive allows several files of one name in a folder, so the second write has to find the
    // first file and replace its content.
    for (const char *word : {"FIRST", "SECOND"}) {
        QString id = "receipt2", f = folder;
        EXPECT_TRUE(test::waitFor(cache->write(std::move(id), driveEntry(word), std::move(f))));
    }
    const QStringList ids = drive->idsNamed("receipt2.json");
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(drive->file(ids[0])->mimeType, "application/json");
    EXPECT_EQ(drive->file(ids[0])->parents, QStringList({folder}));
    EXPECT_EQ(drive->file(ids[0])->content, driveEntry("SECOND").toJsonBytes());
}

TEST_F(DriveCacheFixture, ClearAllWithDriveFailingEmptiesTheLocalStoreAndFails)
{
    QString a = "a";
    test::waitFor(local.write(std::move(a), driveEntry("A")));
    drive->addFile("a.json", folder, "application/json", "{}");
    drive->addFile("b.json", folder, "application/json", "{}");
    // Makes the listing of files fail. The fault does not outlast the first clearing: the second
    // one succeeds without any change to the server.
    server().addFault("GET", "/drive/v3/files", {fake::Fault::Kind::Status, 503, "Backend Error"});
    QString f = folder;
    // The folder cannot be listed: the Drive copies stay, so the clearing is a failure.
    EXPECT_ANY_THROW(test::waitFor(cache->clearAll(std::move(f))));
    // The local folder is emptied although Drive failed.
    EXPECT_FALSE(QDir(documents.path() + "/ocr_cache").exists());
    for (const QString &id : drive->childIds(folder, true))
        EXPECT_FALSE(drive->isTrashed(id));

    f = folder;
    // The count is that of the Drive files moved to the trash; a local folder that is already gone
    // does not matter.
    EXPECT_EQ(test::waitFor(cache->clearAll(std::move(f))), 2);
    for (const QString &id : drive->childIds(folder, true))
        EXPECT_TRUE(drive->isTrashed(id));
}

} // namespace pq
