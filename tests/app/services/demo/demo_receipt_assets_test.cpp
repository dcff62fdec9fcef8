/*
 * Checks the demo receipts from three sides: the list of samples, the image and JSON fixture
 * served for each one, and the parser that reads such a fixture. A DemoReceiptAssets built for a
 * date hands out image and fixture bytes by asset path, and DemoOcrData::loadFor goes from an
 * image path to parsed data through that same object. The two are then held against each other,
 * first by looking for ink under every fixture box, then by running Tesseract on a few images. The
 * remaining tests feed the parser short JSON texts and check how a fixture's path follows from its
 * image's path.
 */
#include "services/demo/demo_receipt_assets.h"

#include "base/exceptions.h"
#include "build_settings.h"
#include "manual_clock.h"
#include "services/demo/demo_ocr_data.h"
#include "services/ocr/tesseract_cli_ocr_service.h"
#include "wait_for.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {

namespace {

using json = nlohmann::json;

// Text that is not JSON at all would fail in json::parse with the library's own exception, so
// inputs meant to raise StateError have to be well-formed JSON of the wrong shape.
DemoOcrData parsed(const char *text)
{
    return DemoOcrData::fromJson(json::parse(text));
}

// The darkest pixel inside a box: printed text is black on the white paper.
int darkestIn(const QImage &image, const DemoOcrBox &box)
{
    // Starting from white means a box too small to cover a pixel returns 255 and fails the ink
    // check instead of passing it.
    int darkest = 255;
    // Edges are cut down to whole pixels and the far edge is left out: top 10.6 with height 5
    // scans rows 10 to 14.
    for (int y = int(box.top); y < int(box.top + box.height); ++y) {
        for (int x = int(box.left); x < int(box.left + box.width); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    return darkest;
}

} // namespace

TEST(DemoSamples, NineExpensesThenEightIncomesWithTheirImages)
{
    const QList<SampleReceipt> &samples = sampleReceipts();
    // Stops the test on a wrong count, because the checks below index samples 8 and 9 directly.
    ASSERT_EQ(samples.size(), 17);
    QStringList images;
    for (int i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].type, i < 9 ? DemoReceiptType::expense : DemoReceiptType::income) << i;
        // A category belongs to expenses alone; an income must leave it unset.
        EXPECT_EQ(samples[i].category.has_value(), i < 9) << i;
        if (samples[i].category)
            EXPECT_TRUE(demoCategories().contains(*samples[i].category)) << i;
        images.append(samples[i].assetPath);
    }
    // Pins both sides of the border between expenses and incomes. Image numbers do not follow list
    // order here: the last expense uses image 17 and the first income image 09.
    EXPECT_EQ(samples[8].assetPath, QStringLiteral("assets/demo_receipts/receipt_17.png"));
    EXPECT_EQ(samples[9].assetPath, QStringLiteral("assets/demo_receipts/receipt_09.png"));
    images.sort();
    images.removeDuplicates();
    // Seventeen paths left after dropping duplicates means that no two samples share an image.
    EXPECT_EQ(images.size(), 17);
    EXPECT_EQ(demoCategories().size(), 8);
    EXPECT_EQ(demoCategories().last(), QStringLiteral("Other"));
    EXPECT_EQ(demoReceiptTypeText(DemoReceiptType::income), QStringLiteral("DemoReceiptType.income"));
}

TEST(DemoSamples, EverySampleRendersWithAFixtureThatSitsOnItsWords)
{
    const QDate today(2026, 2, 10);
    DemoReceiptAssets assets(today);
    for (const SampleReceipt &sample : sampleReceipts()) {
        SCOPED_TRACE(sample.assetPath.toStdString());
        const QImage image = QImage::fromData(assets.read(sample.assetPath), "PNG");
        ASSERT_FALSE(image.isNull());
        // Loads the fixture through the same assets object that drew the image, so both come from
        // the same date.
        const DemoOcrData data = test::waitFor(DemoOcrData::loadFor(sample.assetPath, assets));
        EXPECT_EQ(data.imageWidth, image.width());
        EXPECT_EQ(data.imageHeight, image.height());
        // Dated in the assets' month, in the form the demo form accepts.
        EXPECT_EQ(data.dateText, QStringLiteral("%1/2/2026").arg(sample.day));
        // The fixture keeps the price as text with two decimals, so a price of 9.9 has to appear
        // as 9.90.
        EXPECT_EQ(data.knownPrice(), QString::number(sample.price, 'f', 2));
        // Both boxes are optional in the parsed data and are dereferenced on the next line, hence
        // the assert.
        ASSERT_TRUE(data.merchantBox && data.dateBox);
        QList<DemoOcrBox> boxes{*data.merchantBox, *data.dateBox};
        for (const DemoOcrPriceCandidate &c : data.priceCandidates)
            boxes.append(c.box);
        for (const DemoOcrBox &box : boxes) {
            // A box may touch the image's edge but not cross it; darkestIn reads pixels by these
            // coordinates.
            EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.left + box.width <= image.width()
                        && box.top + box.height <= image.height());
            // Blank paper is near 255, so one pixel under 80 shows that something was printed
            // inside the box. The check proves ink, not that it is the right word.
            EXPECT_LT(darkestIn(image, box), 80) << "no ink in a box";
        }
    }
    // Number 18 is one past the last sample image. read throws directly from the call, so there is
    // no result to wait for.
    EXPECT_THROW(assets.read(QStringLiteral("assets/demo_receipts/receipt_18.png")), StateError);
}

TEST(DemoSamples, TesseractReadsTheKnownTotalOnTheImages)
{
    DemoReceiptAssets assets(QDate(2026, 11, 30));
    QTemporaryDir temp;
    test::ManualClock clock;
    // Three samples of different layouts: a fuel receipt, a long item list, an invoice.
    for (int index : {0, 7, 16}) {
        const SampleReceipt &sample = sampleReceipts().at(index);
        SCOPED_TRACE(sample.assetPath.toStdString());
        // The temporary directory is declared outside the loop, so it outlives every engine that
        // is given its path.
        TesseractCliOcrService engine(clock, QString::fromUtf8(build::tesseractProgram),
                                      QString::fromUtf8(build::tessdataDir), temp.path());
        QByteArray image = assets.read(sample.assetPath);
        // Recognition runs an external program, so it gets a limit of a minute of its own.
        const OcrResult result = test::waitFor(engine.recognizeText(image), std::chrono::seconds(60));
        const DemoOcrData data = test::waitFor(DemoOcrData::loadFor(sample.assetPath, assets));
        const QString total = *data.knownPrice();
        // Needs a candidate marked known in the fixture, since the result of the search is
        // dereferenced at once. Its box is what the recognised word is compared with.
        const DemoOcrPriceCandidate known = *std::find_if(data.priceCandidates.cbegin(), data.priceCandidates.cend(),
                                                          [](const auto &c) { return c.known; });
        bool found = false;
        for (const OcrTextBlock &word : result.blocks) {
            // A substring match lets a word such as $78.10 count for the total 78.10 when the
            // currency sign is read as part of it.
            if (!word.text.contains(total))
                continue;
            // The word tesseract found lies where the fixture puts the total.
            const OcrBoundingBox &b = word.boundingBox;
            // Comparing centres leaves room for the two boxes to differ in size, as one comes from
            // recognition and the other from the fixture.
            const double centreX = b.left + b.width / 2;
            const double centreY = b.top + b.height / 2;
            // One match in the right place is enough. The same amount may also be printed
            // elsewhere, for example as an item price, and that does not fail the test.
            found = found
                    || (centreX > known.box.left && centreX < known.box.left + known.box.width
                        && centreY > known.box.top && centreY < known.box.top + known.box.height);
        }
        EXPECT_TRUE(found) << result.fullText.toStdString();
    }
}

TEST(DemoOcrFixture, ReadsOptionalPartsAndRefusesWrongKinds)
{
    // The smallest fixture that parses: both sizes and a candidate list, which may be empty. The
    // fractional height shows that sizes are not rounded to whole pixels.
    const DemoOcrData noDate = parsed(R"({"imageWidth": 600, "imageHeight": 900.5, "priceCandidates": []})");
    EXPECT_EQ(noDate.imageWidth, 600.0);
    EXPECT_EQ(noDate.imageHeight, 900.5);
    EXPECT_FALSE(noDate.dateBox || noDate.dateText || noDate.merchantBox);
    EXPECT_TRUE(noDate.priceCandidates.isEmpty());

    // Two candidates share the value 78.10, so their flags and boxes tell them apart. A missing
    // known and a null one both count as false.
    const DemoOcrData full = parsed(R"({"imageWidth": 1, "imageHeight": 1,
        "merchantBox": {"left": 1, "top": 2, "width": 3, "height": 4},
        "dateBox": {"left": 5, "top": 6, "width": 7, "height": 8},
        "priceCandidates": [{"value": "9.90", "left": 1, "top": 1, "width": 1, "height": 1},
                            {"value": "78.10", "left": 2.5, "top": 2, "width": 2, "height": 2, "known": null},
                            {"value": "78.10", "left": 3, "top": 3, "width": 3, "height": 3, "known": true}]})");
    EXPECT_EQ(full.merchantBox, (DemoOcrBox{1, 2, 3, 4}));
    EXPECT_EQ(full.dateBox, (DemoOcrBox{5, 6, 7, 8}));
    EXPECT_EQ(full.dateText, std::nullopt); // a date box without text
    ASSERT_EQ(full.priceCandidates.size(), 3);
    EXPECT_FALSE(full.priceCandidates[0].known);
    EXPECT_FALSE(full.priceCandidates[1].known);
    EXPECT_EQ(full.priceCandidates[1].box.left, 2.5);
    EXPECT_EQ(full.priceCandidates[2].box, (DemoOcrBox{3, 3, 3, 3}));
    // Gives the text of the candidate marked known, not of the first one in the list, which is
    // 9.90.
    EXPECT_EQ(full.knownPrice(), QStringLiteral("78.10"));

    // Each text is valid JSON with one thing wrong, such as a required key left out, a number
    // where text is expected or the reverse, or a list in place of an object. A new parser rule
    // can be covered by adding one entry.
    const char *broken[] = {
        R"({"imageHeight": 1, "priceCandidates": []})",
        R"({"imageWidth": "600", "imageHeight": 1, "priceCandidates": []})",
        R"({"imageWidth": 1, "imageHeight": 1})",
        R"({"imageWidth": 1, "imageHeight": 1, "priceCandidates": {}})",
        R"({"imageWidth": 1, "imageHeight": 1, "priceCandidates": [{"value": 9.9, "left": 1, "top": 1, "width": 1, "height": 1}]})",
        R"({"imageWidth": 1, "imageHeight": 1, "priceCandidates": [{"value": "9.90", "left": 1, "top": 1, "width": 1}]})",
        R"({"imageWidth": 1, "imageHeight": 1, "priceCandidates": [{"value": "9.90", "left": 1, "top": 1, "width": 1, "height": 1, "known": "yes"}]})",
        R"({"imageWidth": 1, "imageHeight": 1, "priceCandidates": [], "dateBox": {"left": 1, "top": 1, "width": 1, "height": 1, "text": 15}})",
        R"({"imageWidth": 1, "imageHeight": 1, "priceCandidates": [], "merchantBox": [1, 2, 3, 4]})",
        R"([1, 2])",
    };
    for (const char *text : broken)
        EXPECT_THROW(parsed(text), StateError) << text;
}

TEST(DemoOcrFixture, FixtureSitsBesideItsImage)
{
    EXPECT_EQ(DemoOcrData::fixturePathFor(QStringLiteral("assets/demo_receipts/receipt_05.png")),
              QStringLiteral("assets/demo_receipts/receipt_05.json"));
    // Only a .png at the very end is swapped for .json; a path with another ending comes back
    // unchanged.
    EXPECT_EQ(DemoOcrData::fixturePathFor(QStringLiteral("a.png.jpg")), QStringLiteral("a.png.jpg"));
    DemoReceiptAssets assets(QDate(2026, 3, 1));
    QString path = QStringLiteral("assets/demo_receipts/receipt_05.png");
    const DemoOcrData data = test::waitFor(DemoOcrData::loadFor(path, assets));
    // Parsing the fixture file by hand must give the same data as loadFor, which shows that
    // loadFor reads the neighbouring JSON file and changes nothing in it.
    EXPECT_EQ(data, DemoOcrData::fromJson(json::parse(assets.read(QStringLiteral("assets/demo_receipts/receipt_05.json")).toStdString())));
    path = QStringLiteral("assets/demo_receipts/missing.png");
    EXPECT_THROW(test::waitFor(DemoOcrData::loadFor(path, assets)), StateError);
}

} // namespace pq
