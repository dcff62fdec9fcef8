/*
 * Covers the life of a cache entry: its exact JSON form, the checks made when it is read, and the
 * folder store that keeps one JSON file per key. buildOcrCacheEntry divides each box by the size
 * of its page, so an entry holds fractions, and reconstructCachedOcrResults multiplies them back
 * with the sizes of the pages decoded now. The same number of pages is therefore needed on both
 * sides. Whatever cannot be read as a sound entry counts as missing and raises nothing.
 */
#include "services/ocr/ocr_cache_entry.h"
#include "services/ocr/ocr_results_cache.h"

#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {

namespace {

using nlohmann::json;

// Has a millisecond part, so that losing it in the stored text would show up as a difference.
const QDateTime stamp(QDate(2025, 3, 4), QTime(9, 15, 2, 123));

// Two pages, the second without any text: an empty page keeps its place in both lists, because
// pages are matched by index.
OcrCacheEntry sampleEntry()
{
    OcrCacheEntry entry;
    entry.blocksByPage = {{{"Café", {0.25, 0.5, 0.125, 0.0}}}, {}};
    entry.linesByPage = {{{"Café 4.50", {0.25, 0.5, 1.0, 0.1}}}, {}};
    entry.generatedAt = stamp;
    entry.fromWeakEngine = false;
    return entry;
}

// Only the width and height vary between the pages, as those are what the boxes are divided and
// multiplied by.
DecodedImage page(int width, int height)
{
    return {"ocr", width, height, "display"};
}

} // namespace

TEST(OcrCacheEntry, GoldenJson)
{
    // Compares whole bytes, so member order, unescaped UTF-8, whole numbers written as 1.0 and a
    // time without a zone are all part of the stored form.
    EXPECT_EQ(sampleEntry().toJsonBytes(),
              QByteArray("{\"schemaVersion\":2,\"blocksByPage\":[[{\"text\":\"Café\",\"boundingBox\":{\"left\":0.25,"
                         "\"top\":0.5,\"width\":0.125,\"height\":0.0}}],[]],\"linesByPage\":[[{\"text\":\"Café 4.50\","
                         "\"boundingBox\":{\"left\":0.25,\"top\":0.5,\"width\":1.0,\"height\":0.1}}],[]],"
                         "\"generatedAt\":\"2025-03-04T09:15:02.123\",\"fromWeakEngine\":false}"));
    EXPECT_EQ(OcrCacheEntry::fromJsonBytes(sampleEntry().toJsonBytes()), sampleEntry());
}

// Each bad case alters one member of a sound entry, so a refusal can only come from that member.
TEST(OcrCacheEntry, ReadingValidatesEveryMember)
{
    const json good = json::parse(sampleEntry().toJsonBytes().toStdString());
    auto without = [&](const char *key) {
        json copy = good;
        copy.erase(key);
        return copy;
    };
    // Defaults for the two optional members.
    EXPECT_EQ(OcrCacheEntry::fromJson(without("schemaVersion"))->schemaVersion, 2);
    // The sample stores false, so true here can only be the default: an entry that does not name
    // its engine counts as weak.
    EXPECT_TRUE(OcrCacheEntry::fromJson(without("fromWeakEngine"))->fromWeakEngine);
    // Any ISO-8601 time, integers as numbers.
    json micro = good;
    // Digits beyond milliseconds are dropped: .123456 is read as .123 and equals the stamp.
    micro["generatedAt"] = "2025-03-04T09:15:02.123456";
    micro["blocksByPage"][0][0]["boundingBox"]["left"] = 0;
    ASSERT_TRUE(OcrCacheEntry::fromJson(micro));
    EXPECT_EQ(OcrCacheEntry::fromJson(micro)->generatedAt, stamp);

    struct Bad
    {
        const char *name;
        json entry;
    };
    // Writing through a JSON pointer creates what is not there yet: "/linesByPage/2" appends a
    // third page to the two of the sample, while blocksByPage keeps two.
    auto with = [&](const json::json_pointer &pointer, json value) {
        json copy = good;
        copy[pointer] = std::move(value);
        return copy;
    };
    const QList<Bad> bad = {
        {"no blocksByPage", without("blocksByPage")},
        {"no linesByPage", without("linesByPage")},
        {"no generatedAt", without("generatedAt")},
        {"generatedAt not a time", with("/generatedAt"_json_pointer, "yesterday")},
        {"text a number", with("/blocksByPage/0/0/text"_json_pointer, 5)},
        {"left a string", with("/blocksByPage/0/0/boundingBox/left"_json_pointer, "0.1")},
        {"height missing", [&] { json c = good; c["linesByPage"][0][0]["boundingBox"].erase("height"); return c; }()},
        {"page not an array", with("/blocksByPage/1"_json_pointer, json::object())},
        {"more line pages than word pages", with("/linesByPage/2"_json_pointer, json::array())},
        {"weak flag a string", with("/fromWeakEngine"_json_pointer, "false")},
        {"schema a fraction", with("/schemaVersion"_json_pointer, 2.5)},
        {"not an object", json::array()},
    };
    for (const Bad &b : bad)
        EXPECT_EQ(OcrCacheEntry::fromJson(b.entry), std::nullopt) << b.name;
    // 1e400 is beyond the range of a double, and the entry must be refused rather than carry an
    // infinite coordinate. The members left out here are the two optional ones.
    EXPECT_EQ(OcrCacheEntry::fromJsonBytes("{\"blocksByPage\":[[{\"text\":\"x\",\"boundingBox\":{\"left\":1e400,"
                                           "\"top\":0,\"width\":0,\"height\":0}}]],\"linesByPage\":[[]],"
                                           "\"generatedAt\":\"2025-03-04T09:15:02\"}"),
              std::nullopt);
    EXPECT_EQ(OcrCacheEntry::fromJsonBytes("not json"), std::nullopt);
}

TEST(OcrCacheEntry, RunResultRoundTripKeepsBoxes)
{
    // The odd sizes make the divisions inexact, and the middle page has a height of 0, which must
    // not be divided by.
    const QList<DecodedImage> pages = {page(907, 1361), page(1234, 0), page(333, 777)};
    OcrRunResult run;
    OcrResult first;
    first.blocks = {{"HARBOUR", {12.3, 45.6, 78.9, 10.1}}, {"4.50", {800.25, 1300.5, 90.75, 20.125}}};
    first.lines = {{"HARBOUR HARDWARE", {12.3, 45.6, 300.7, 11.9}}, {"TOTAL 4.50", {1, 2, 3, 4}}};
    // This text is not stored: the rebuilt fullText is made by joining the lines, as the check
    // further down shows.
    first.fullText = "whatever the engine said";
    OcrResult third;
    third.blocks = {{"x", {1.0 / 3, 2.0 / 7, 5.5, 6.25}}};
    third.lines = third.blocks;
    run.pageResults = {first, std::nullopt, third};

    const OcrCacheEntry entry = buildOcrCacheEntry(true, pages, run, stamp);
    EXPECT_TRUE(entry.fromWeakEngine);
    EXPECT_EQ(entry.blocksByPage[1], QList<OcrTextBlock>()); // continued by hand: two empty arrays
    EXPECT_EQ(entry.linesByPage[1], QList<OcrTextBlock>());

    const auto stored = OcrCacheEntry::fromJsonBytes(entry.toJsonBytes());
    ASSERT_TRUE(stored);
    const auto rebuilt = reconstructCachedOcrResults(*stored, pages);
    ASSERT_TRUE(rebuilt);
    ASSERT_EQ(rebuilt->size(), 3);
    const OcrResult *originals[] = {&first, nullptr, &third};
    // Page 1 has no original to compare with, since its result was std::nullopt.
    for (int p : {0, 2}) {
        const OcrResult &original = *originals[p];
        const OcrResult &back = (*rebuilt)[p];
        ASSERT_EQ(back.blocks.size(), original.blocks.size());
        for (qsizetype i = 0; i < back.blocks.size(); ++i) {
            EXPECT_EQ(back.blocks[i].text, original.blocks[i].text);
            // Dividing by the page size and multiplying again may change the last bits, so the
            // boxes are compared within 1e-9 and not for equality.
            EXPECT_NEAR(back.blocks[i].boundingBox.left, original.blocks[i].boundingBox.left, 1e-9);
            EXPECT_NEAR(back.blocks[i].boundingBox.top, original.blocks[i].boundingBox.top, 1e-9);
            EXPECT_NEAR(back.blocks[i].boundingBox.width, original.blocks[i].boundingBox.width, 1e-9);
            EXPECT_NEAR(back.blocks[i].boundingBox.height, original.blocks[i].boundingBox.height, 1e-9);
        }
    }
    EXPECT_EQ((*rebuilt)[0].fullText, "HARBOUR HARDWARE\nTOTAL 4.50");
    // A page without a result comes back as an empty OcrResult; the entry does not record the
    // difference.
    EXPECT_EQ((*rebuilt)[1], OcrResult{});

    // A page of width 0 stores 0 for left and width.
    run.pageResults = {std::nullopt, first, std::nullopt};
    // The result now sits on the page that is 1234 wide and 0 high: top and height are stored as
    // 0, while left is still 12.3 / 1234.
    const OcrCacheEntry zero = buildOcrCacheEntry(false, pages, run, stamp);
    EXPECT_EQ(zero.blocksByPage[1][0].boundingBox.top, 0.0);
    EXPECT_EQ(zero.blocksByPage[1][0].boundingBox.height, 0.0);
    EXPECT_NEAR(zero.blocksByPage[1][0].boundingBox.left, 12.3 / 1234, 1e-15);

    EXPECT_EQ(reconstructCachedOcrResults(entry, pages.mid(0, 2)), std::nullopt); // three stored, two decoded
    // Differs from the entry that was rebuilt above in its schema number alone, so that number is
    // what gets it refused.
    OcrCacheEntry old = entry;
    old.schemaVersion = 1;
    EXPECT_EQ(reconstructCachedOcrResults(old, pages), std::nullopt);
}

namespace {
// A new temporary folder for each test. The store asks for its base folder through a callback and
// keeps its files in "ocr_cache" below it.
struct LocalStoreFixture : ::testing::Test
{
    QTemporaryDir documents;
    FileOcrResultsCache store{[this] { return std::optional<QString>(documents.path()); }};
    QString folder() const { return documents.path() + "/ocr_cache"; }
};
} // namespace

TEST_F(LocalStoreFixture, WritesReadsAndTreatsBadFilesAsMissing)
{
    test::waitFor(store.write("file_1", sampleEntry()));
    EXPECT_EQ(test::waitFor(store.read("file_1")), sampleEntry());
    // Recognised text is private: other users of the machine may neither read the file nor enter
    // the folder.
    EXPECT_EQ(QFile(folder() + "/file_1.json").permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QFile(folder()).permissions() & (QFileDevice::ExeGroup | QFileDevice::ExeOther), 0);

    QFile broken(folder() + "/broken.json");
    broken.open(QIODevice::WriteOnly);
    // The closing brace is left out, as in a file whose writing was cut short.
    broken.write("{\"blocksByPage\":[]");
    broken.close();
    EXPECT_EQ(test::waitFor(store.read("broken")), std::nullopt);
    // As a plain path this key would lead to the file written above, so the missing result shows
    // that the key was refused, not that the file was absent.
    EXPECT_EQ(test::waitFor(store.read("../ocr_cache/file_1")), std::nullopt); // not a Drive id
    test::waitFor(store.remove("file_1"));
    EXPECT_EQ(test::waitFor(store.read("file_1")), std::nullopt);
}

TEST_F(LocalStoreFixture, AFileNestedFarDeeperThanAnEntryIsTreatedAsMissing)
{
    // A sound entry with one more member 50,000 characters deep: the file is refused as it is
    // parsed, before anything walks the nesting.
    test::waitFor(store.write("file_1", sampleEntry()));
    QByteArray bytes = sampleEntry().toJsonBytes();
    // Takes off the closing brace so that one more member can be added before it is put back.
    bytes.chop(1);
    bytes += ",\"note\":" + QByteArray(25000, '[') + QByteArray(25000, ']') + "}";
    // A plain parse accepts the text, so the refusal below is due to the depth and not to a syntax
    // error.
    ASSERT_TRUE(json::parse(bytes.toStdString(), nullptr, false).is_object());
    QFile deep(folder() + "/deep.json");
    ASSERT_TRUE(deep.open(QIODevice::WriteOnly));
    deep.write(bytes);
    deep.close();
    EXPECT_EQ(test::waitFor(store.read("deep")), std::nullopt);
    EXPECT_EQ(OcrCacheEntry::fromJsonBytes(bytes), std::nullopt);
}

TEST_F(LocalStoreFixture, ThousandAndFirstFileTrimsTheOldest)
{
    // The store creates its folder on writing, and nothing has been written yet.
    QDir().mkpath(folder());
    const QByteArray bytes = sampleEntry().toJsonBytes();
    // A day back, so that even f999 is older than the entry written below.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 1000; ++i) {
        QFile f(folder() + QStringLiteral("/f%1.json").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // Flushed before the time is set, or the buffered bytes written on closing would move the
        // modification time to now.
        f.flush();
        // f7 is the oldest, whatever the order of the names.
        f.setFileTime(base.addSecs(i == 7 ? -100 : i), QFileDevice::FileModificationTime);
    }
    QFile other(folder() + "/notes.txt"); // not an entry: never counted, never trimmed
    other.open(QIODevice::WriteOnly);
    other.close();
    // A folder whose name looks like an entry must be neither counted nor removed.
    QDir(folder()).mkdir("sub.json");

    // Makes 1001 entries, so one has to go: f7 at base - 100 s. The next oldest, f0 at base + 0 s,
    // must survive.
    test::waitFor(store.write("newest", sampleEntry()));
    EXPECT_FALSE(QFile::exists(folder() + "/f7.json"));
    EXPECT_TRUE(QFile::exists(folder() + "/f0.json"));
    EXPECT_TRUE(QFile::exists(folder() + "/newest.json"));
    EXPECT_TRUE(QFile::exists(folder() + "/notes.txt"));
    EXPECT_TRUE(QFileInfo(folder() + "/sub.json").isDir());
    EXPECT_EQ(QDir(folder()).entryList({"*.json"}, QDir::Files).size(), 1000);
}

TEST_F(LocalStoreFixture, ClearAllRemovesTheFolderAndStartsAgain)
{
    test::waitFor(store.write("a", sampleEntry()));
    test::waitFor(store.clearAll());
    // The folder itself goes, so reading must cope without it and the next write has to create it
    // again.
    EXPECT_FALSE(QDir(folder()).exists());
    EXPECT_EQ(test::waitFor(store.read("a")), std::nullopt);
    test::waitFor(store.write("b", sampleEntry()));
    EXPECT_TRUE(QFile::exists(folder() + "/b.json"));
}

} // namespace pq
