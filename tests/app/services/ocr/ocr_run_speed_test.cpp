/*
 * Checks the stored pause setting of an OCR run, from the text file up to the controller that
 * tells listeners about changes. The store gives std::nullopt without a file and slow for a name
 * it does not know; the controller settles on slow when nothing is stored.
 */
#include "services/ocr/ocr_run_speed.h"

#include "wait_for.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {

namespace {
// put() writes the file directly, past the store, so that contents the store would not write
// itself can be tried.
struct SpeedFixture : ::testing::Test
{
    QTemporaryDir documents;
    FileOcrRunSpeedStore store{[this] { return std::optional<QString>(documents.path()); }};
    void put(const QByteArray &bytes)
    {
        QFile f(documents.path() + "/ocr_run_speed.txt");
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
};
} // namespace

TEST_F(SpeedFixture, ReadsTheStoredNameExactly)
{
    EXPECT_EQ(test::waitFor(store.read()), std::nullopt);
    // Surrounding white space is ignored but case is not: "  fast " is fast, while "Medium" is
    // unknown and gives slow.
    const QList<std::pair<QByteArray, OcrRunSpeed>> cases = {
        {"medium\n", OcrRunSpeed::medium}, {"  fast ", OcrRunSpeed::fast}, {"slow", OcrRunSpeed::slow},
        {"Medium", OcrRunSpeed::slow},     {"turbo", OcrRunSpeed::slow},   {"", OcrRunSpeed::slow},
    };
    for (const auto &[bytes, expected] : cases) {
        put(bytes);
        EXPECT_EQ(test::waitFor(store.read()), expected) << bytes.toStdString();
    }
    EXPECT_EQ(toString(OcrRunSpeed::medium), "OcrRunSpeed.medium");
    EXPECT_EQ(ocrRunSpeedPause(OcrRunSpeed::slow), std::chrono::seconds(4));
    EXPECT_EQ(ocrRunSpeedPause(OcrRunSpeed::medium), std::chrono::seconds(1));
    EXPECT_EQ(ocrRunSpeedPause(OcrRunSpeed::fast), std::chrono::seconds(0));
}

TEST_F(SpeedFixture, ControllerStartsSlowThenTakesTheStoredValueAndWritesChanges)
{
    put("medium");
    OcrRunSpeedController controller(store);
    EXPECT_EQ(controller.speed(), OcrRunSpeed::medium); // the file read completes without suspending
    QList<OcrRunSpeed> heard;
    // Added after the stored value was taken over, so the listener hears only the change to fast.
    controller.addListener([&](OcrRunSpeed s) { heard.append(s); });
    test::waitFor(controller.setSpeed(OcrRunSpeed::fast));
    EXPECT_EQ(heard, QList<OcrRunSpeed>({OcrRunSpeed::fast}));
    EXPECT_EQ(controller.speed(), OcrRunSpeed::fast);
    QFile f(documents.path() + "/ocr_run_speed.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bare name is written, without a line break.
    EXPECT_EQ(f.readAll(), "fast");

    // A store without a folder to read from leaves the controller at slow.
    FileOcrRunSpeedStore missing{[] { return std::optional<QString>(); }};
    OcrRunSpeedController fallback(missing);
    EXPECT_EQ(fallback.speed(), OcrRunSpeed::slow);
}

} // namespace pq
