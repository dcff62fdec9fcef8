// The viewfinder over a scripted camera: starting, the live preview, Capture closing with the
// JPEG, Cancel closing with nothing, a camera that fails, a capture that fails, and the screen
// closed while the camera starts or a capture runs.
#include "features/capture/camera_capture.h"
#include "features/capture/viewfinder_controller.h"
#include "fakes/scripted_camera.h"
#include "screen_harness.h"
#include "wait_for.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

namespace pq::test {
namespace {

// An evenly coloured image. Tests give frames and photos different sizes or colours to tell which
// of them came through.
QImage viewfinderTestImage(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Opens the viewfinder directly on a router over a scripted camera. The test holds the camera too,
// so it can make it act after the screen has gone.
struct Viewfinder : ::testing::Test
{
    ScreenHarness harness{{}};
    std::shared_ptr<fake::ScriptedCamera> camera = std::make_shared<fake::ScriptedCamera>();
    QFuture<QVariant> closed;
    // Turns null when the controller is destroyed, which is how closedAndStopped() sees that it
    // has gone.
    QPointer<ViewfinderController> screen;

    void SetUp() override
    {
        // A home page without a controller lies under the viewfinder, so the router holds one page
        // before opening, two while it is shown, and one again after closing.
        harness.router.addRoute({QStringLiteral("/"), QStringLiteral("home"), QUrl(), [](const QString &) { return nullptr; }});
        harness.router.start(QStringLiteral("/"));
    }
    void open()
    {
        closed = openViewfinderScreen(harness.context(), camera);
        // The viewfinder is the page just pushed, so it is the last one; the cast gives null if
        // another kind of controller is there.
        screen = qobject_cast<ViewfinderController *>(harness.router.pages().back()->controller());
        ASSERT_TRUE(screen);
    }
    // The screen closed, its controller gone and the camera stopped.
    bool closedAndStopped()
    {
        // Polled with the event loop running, as the three need not happen in the same step.
        return waitUntil([&] { return closed.isFinished() && !screen && camera->stops > 0; });
    }
};

TEST_F(Viewfinder, StartsThenShowsThePreviewAndCaptureClosesWithTheJpeg)
{
    open();
    EXPECT_EQ(camera->starts, 1);
    EXPECT_EQ(screen->phase(), "starting");
    EXPECT_EQ(screen->statusText(), "Starting camera…");
    EXPECT_FALSE(screen->canCapture());
    EXPECT_FALSE(screen->hasPreview());
    screen->capture(); // not ready yet: nothing happens
    EXPECT_EQ(camera->captures, 0);

    camera->becomeReady(viewfinderTestImage(640, 480, qRgb(200, 30, 30)));
    EXPECT_EQ(screen->phase(), "ready");
    EXPECT_TRUE(screen->canCapture());
    EXPECT_TRUE(screen->statusText().isEmpty());
    EXPECT_EQ(screen->previewWidth(), 640);
    // Turned from landscape to portrait, so the width going from 640 to 480 shows that the preview
    // follows the latest frame.
    camera->showFrame(viewfinderTestImage(480, 640, qRgb(30, 200, 30)));
    EXPECT_EQ(screen->previewWidth(), 480);
    EXPECT_EQ(screen->preview().pixel(10, 10), qRgb(30, 200, 30));

    // Neither preview had this size, so the size check at the end proves that the photo was
    // delivered and not a frame.
    camera->photo = viewfinderTestImage(1600, 1200, qRgb(250, 250, 240));
    screen->capture();
    // Fatal, because QFuture::result() would block on a future that has not finished.
    ASSERT_TRUE(closedAndStopped());
    EXPECT_EQ(camera->captures, 1);
    const QByteArray bytes = closed.result().toByteArray();
    // FF D8 is the marker that starts every JPEG.
    ASSERT_TRUE(bytes.startsWith("\xFF\xD8")) << "not a JPEG";
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    EXPECT_EQ(reader.size(), QSize(1600, 1200));
}

TEST_F(Viewfinder, CancelClosesWithNothingAndALateCameraIsNotHeard)
{
    open();
    screen->cancel();
    ASSERT_TRUE(closedAndStopped());
    // An invalid QVariant is the answer for no photo; a finished capture answers with the bytes.
    EXPECT_FALSE(closed.result().isValid());
    // The camera answers after the screen has gone: nobody listens any more.
    camera->becomeReady(viewfinderTestImage(64, 48, qRgb(1, 2, 3)));
    camera->fail(QStringLiteral("Gone"));
    EXPECT_EQ(camera->captures, 0);
}

TEST_F(Viewfinder, AFailedCameraIsShownAndCancelStillAnswersNothing)
{
    struct Case
    {
        bool readyFirst;
        QString why;
        QString shown;
    };
    // The words depend on when the camera failed and whether it said why: before it was ready it
    // "did not start", afterwards it "stopped working", and without a reason the colon and what
    // follows it are left out.
    const Case cases[] = {
        {false, QStringLiteral("Device or resource busy"), QStringLiteral("The camera did not start: Device or resource busy.")},
        {false, QString(), QStringLiteral("The camera did not start.")},
        {true, QStringLiteral("Camera unplugged"), QStringLiteral("The camera stopped working: Camera unplugged.")},
    };
    for (const Case &c : cases) {
        // A new camera per case starts its counters at zero; with the old one, stops > 0 would
        // already hold from the case before.
        camera = std::make_shared<fake::ScriptedCamera>();
        open();
        if (c.readyFirst)
            camera->becomeReady(viewfinderTestImage(64, 48, qRgb(1, 2, 3)));
        camera->fail(c.why);
        EXPECT_EQ(screen->phase(), "failed");
        EXPECT_EQ(screen->errorText(), c.shown);
        EXPECT_FALSE(screen->canCapture());
        screen->capture();
        EXPECT_EQ(camera->captures, 0);
        screen->cancel();
        ASSERT_TRUE(closedAndStopped());
        EXPECT_FALSE(closed.result().isValid());
    }
}

TEST_F(Viewfinder, AFailedCaptureIsShownAndTheNextOneWorks)
{
    open();
    camera->becomeReady(viewfinderTestImage(64, 48, qRgb(1, 2, 3)));
    camera->captureError = QStringLiteral("The sensor timed out");
    screen->capture();
    // capture() leaves "ready" at once, so this waits for the return from "capturing". A failed
    // shot goes back to "ready", unlike a failed camera, which ends in "failed".
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == "ready"; }));
    EXPECT_EQ(screen->errorText(), "Could not take the photo: The sensor timed out");
    EXPECT_TRUE(screen->canCapture());
    EXPECT_FALSE(closed.isFinished());

    // A camera that delivers an empty photo is a failed capture too.
    camera->captureError.reset();
    screen->capture();
    // No photo has been scripted yet, so this second shot comes back empty. The capture count is
    // awaited as well, to be sure that it is the second shot that ended.
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == "ready" && camera->captures == 2; }));
    EXPECT_EQ(screen->errorText(), "Could not take the photo: The camera delivered an empty photo.");

    camera->photo = viewfinderTestImage(320, 240, qRgb(9, 9, 9));
    screen->capture();
    ASSERT_TRUE(closedAndStopped());
    EXPECT_FALSE(closed.result().toByteArray().isEmpty());
}

TEST_F(Viewfinder, ClosedWhileCapturingAnswersNothingAndTheLateShotIsDropped)
{
    open();
    camera->becomeReady(viewfinderTestImage(64, 48, qRgb(1, 2, 3)));
    camera->photo = viewfinderTestImage(320, 240, qRgb(9, 9, 9));
    // Keeps the shot pending until releaseCapture(), which leaves time to close the screen in
    // between.
    camera->holdCapture = true;
    screen->capture();
    EXPECT_EQ(screen->phase(), "capturing");
    EXPECT_EQ(screen->statusText(), "Taking photo…");
    EXPECT_FALSE(screen->canCapture());
    screen->capture(); // one at a time
    // The second capture() call must not have reached the camera, so the count stops at 1.
    ASSERT_TRUE(waitUntil([&] { return camera->captures == 1; }));
    screen->cancel();
    ASSERT_TRUE(closedAndStopped());
    // Puts another page on top of home. If the late photo still closed a page, this one would go
    // and the count at the end would be 1 instead of 2.
    harness.router.push(QStringLiteral("other"), QUrl(), new QObject);
    camera->releaseCapture();
    ASSERT_TRUE(waitUntil([&] { return camera->delivered == 1; }));
    // Lets whatever the delivery queued run before the checks, which would otherwise pass too
    // early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(closed.result().isValid());
    // The late photo closed no other screen.
    EXPECT_EQ(harness.router.pages().size(), 2u);
}

TEST_F(Viewfinder, TheHostShowsTheViewfinderOnceAttached)
{
    ViewfinderHost host;
    const std::shared_ptr<Camera> base = camera;
    // Before attach() the host has no context to show a screen in, so open() fails instead of
    // waiting for a photo that cannot come.
    EXPECT_THROW(test::waitFor(host.open(base)), StateError);

    // Handed over as a function, so the host can ask for the context when it needs one.
    host.attach([this] { return harness.context(); });
    camera->photo = viewfinderTestImage(320, 240, qRgb(9, 9, 9));
    bool answered = false;
    std::optional<QByteArray> photo;
    // Used for both rounds. The coroutine works through this lambda's captures, so the lambda has
    // to outlive each detached run.
    auto take = [&]() -> QCoro::Task<> {
        photo = co_await host.open(base);
        answered = true;
    };
    runDetached(take());
    ASSERT_TRUE(waitUntil([&] { return harness.router.pages().size() == 2; }));
    auto *shown = qobject_cast<ViewfinderController *>(harness.router.pages().back()->controller());
    ASSERT_TRUE(shown);
    camera->becomeReady(viewfinderTestImage(64, 48, qRgb(1, 2, 3)));
    shown->capture();
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_TRUE(photo.has_value());
    EXPECT_TRUE(photo->startsWith("\xFF\xD8"));

    // Reset, or the wait below would be satisfied by the first round's answer. The first photo is
    // left in place, so the last check shows that it was replaced by nothing.
    answered = false;
    runDetached(take());
    ASSERT_TRUE(waitUntil([&] { return harness.router.pages().size() == 2; }));
    // Closes the page from the router rather than through cancel(); the waiting open() must still
    // be answered.
    harness.router.pop();
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(photo.has_value());
}

} // namespace
} // namespace pq::test
