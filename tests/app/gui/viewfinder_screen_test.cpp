// The camera's viewfinder in the real shell over a scripted camera, in a 360 px wide window:
// starting, the live preview drawn, Capture closing with the JPEG, and a failed camera with
// Cancel closing with nothing.
#include "gui_fixture.h"

#include "app/services/ocr/receipt_images.h"
#include "fakes/scripted_camera.h"
#include "features/capture/viewfinder_controller.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace pq::test {
namespace {

// A 1280 × 720 frame: a white receipt in the middle of a dark table.
QImage viewfinderFrame()
{
    // RGB32 has no alpha, so the brightness read back later depends on the colours painted here
    // and not on what lies behind the frame.
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(qRgb(40, 36, 30));
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The receipt is centred: (1280 - 400) / 2 = 440 and (720 - 600) / 2 = 60. It covers x 440 to
    // 839 and y 60 to 659, which the brightness samples in the capture test rely on.
    painter.drawImage(QRect(440, 60, 400, 600), renderReceiptPage(harbourHardwareLines(), "DejaVu Sans", 40));
    // Painting ends before the image is returned, so no painter is still active on it when the
    // caller gets it.
    painter.end();
    return frame;
}

// The point is in pixels of the screenshot, not in window units; the result is a grey level from 0
// to 255.
int viewfinderBrightness(const QImage &shot, QPointF at)
{
    return qGray(shot.pixel(at.toPoint()));
}

// The signed-out shell at 360 px with the viewfinder opened over a scripted camera.
class ViewfinderScreen : public ::testing::Test
{
protected:
    ShellWindow shell;
    std::shared_ptr<fake::ScriptedCamera> camera = std::make_shared<fake::ScriptedCamera>();
    // Finishes when the viewfinder closes and carries its result: the JPEG bytes after Capture, an
    // invalid QVariant after Cancel.
    QFuture<QVariant> closed;

    // Uses ASSERT, which leaves just this helper on failure, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void open()
    {
        shell.state.setSignedOut();
        ASSERT_TRUE(shell.start());
        // Narrowed before the viewfinder opens, so its first layout is already made for 360 px.
        shell.resize(360, 640);
        closed = openViewfinderScreen(shell.app->appRouter().screenContext(), camera);
    }
    // Once the screen has slid in, every text fits.
    void expectTextsFitOnceSlidIn()
    {
        const QStringList found = shell.textsOutOfBounds();
        EXPECT_TRUE(found.isEmpty()) << found.join(", ").toStdString();
    }
};

TEST_F(ViewfinderScreen, StartingThenThePreviewAndCaptureClosesWithTheJpeg)
{
    ASSERT_NO_FATAL_FAILURE(open());

    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("viewfinderStatus")));
    EXPECT_EQ(shell.text(QStringLiteral("viewfinderStatus")), QStringLiteral("Starting camera…"));
    // The camera has not reported ready yet, so there is nothing to capture and no frame to
    // preview.
    EXPECT_FALSE(shell.find(QStringLiteral("captureButton"))->isEnabled());
    EXPECT_FALSE(shell.find(QStringLiteral("viewfinderPreview"))->isVisible());
    expectTextsFitOnceSlidIn();
    shell.screenshot(QStringLiteral("viewfinder-starting"));

    camera->becomeReady(viewfinderFrame());
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("viewfinderPreview")));
    ASSERT_TRUE(waitUntil([&] { return shell.find(QStringLiteral("captureButton"))->isEnabled(); }));
    EXPECT_FALSE(shell.find(QStringLiteral("viewfinderStatus"))->isVisible());
    QQuickItem *preview = shell.find(QStringLiteral("viewfinderPreview"));
    // The frame keeps its proportions, and is drawn: the receipt bright, the table dark.
    EXPECT_NEAR(preview->width() / preview->height(), 1280.0 / 720, 0.01);
    // An item can be visible before its picture is painted, so a fresh frame is awaited before the
    // screenshot is sampled.
    ASSERT_TRUE(shell.nextFrameDrawn());
    const QImage shot = shell.screenshot(QStringLiteral("viewfinder-ready"));
    const QRectF box = sceneRect(preview);
    // Screenshots may have more pixels than the window has units on a high-density display. With a
    // 360 wide window and a 720 wide shot the scale is 2.
    const double scale = shot.width() / double(shell.window->width());
    // Takes fractions of the preview, so the samples hold at whatever size the preview is laid
    // out.
    const auto at = [&](double fx, double fy) {
        return QPointF((box.left() + fx * box.width()) * scale, (box.top() + fy * box.height()) * scale);
    };
    // In the frame this is x 0.55 * 1280 = 704 and y 0.85 * 720 = 612, inside the receipt near its
    // lower edge.
    EXPECT_GT(viewfinderBrightness(shot, at(0.55, 0.85)), 200);
    // This is x 128, y 360, on the table left of the receipt. Its colour (40, 36, 30) has a grey
    // level of 36, well under 70.
    EXPECT_LT(viewfinderBrightness(shot, at(0.1, 0.5)), 70);
    expectTextsFitOnceSlidIn();

    // The photo has to be in place before the click that asks for it.
    camera->photo = viewfinderFrame();
    shell.click(QStringLiteral("captureButton"));
    ASSERT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    QBuffer buffer;
    buffer.setData(closed.result().toByteArray());
    // Naming the format makes the reader treat the bytes as JPEG; anything else gives an invalid
    // size and fails the comparison. The size also shows that the photo was not scaled down to the
    // preview.
    QImageReader reader(&buffer, "jpeg");
    EXPECT_EQ(reader.size(), QSize(1280, 720));
    ASSERT_TRUE(shell.waitForGone(QStringLiteral("viewfinderScreen")));
    EXPECT_TRUE(shell.qmlWarnings.isEmpty()) << shell.warnings();
}

TEST_F(ViewfinderScreen, AFailedCameraIsToldAndCancelClosesWithNothing)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("viewfinderStatus")));

    camera->fail(QStringLiteral("The camera is in use by another application"));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("viewfinderFailed")));
    // The camera's reason is set into a sentence, with the full stop added by the screen.
    EXPECT_EQ(shell.text(QStringLiteral("viewfinderFailed")),
              QStringLiteral("The camera did not start: The camera is in use by another application."));
    // Passes when the button is absent as well as when it is hidden; the first half keeps a null
    // item from being dereferenced.
    EXPECT_FALSE(shell.find(QStringLiteral("captureButton")) && shell.find(QStringLiteral("captureButton"))->isVisible());
    EXPECT_FALSE(shell.find(QStringLiteral("viewfinderStatus"))->isVisible());
    expectTextsFitOnceSlidIn();
    shell.screenshot(QStringLiteral("viewfinder-failed"));

    shell.click(QStringLiteral("viewfinderCancelButton"));
    ASSERT_TRUE(waitUntil([&] { return closed.isFinished(); }));
    EXPECT_FALSE(closed.result().isValid());
    // Waited for separately, because the camera may be stopped only after the result has been
    // delivered.
    ASSERT_TRUE(waitUntil([&] { return camera->stops > 0; }));
    EXPECT_TRUE(shell.qmlWarnings.isEmpty()) << shell.warnings();
}

} // namespace
} // namespace pq::test
