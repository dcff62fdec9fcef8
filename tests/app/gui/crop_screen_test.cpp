// The crop screen in the real shell: the photo at its own proportions with the proposed crop
// and its handles; Done closes it with the cropped JPEG, Back with nothing. And the camera
// entry of the home screen over the fake cloud when the upload fails.
#include "cloud_shell_fixture.h"

#include "app/services/ocr/receipt_images.h"
#include "features/capture/camera_capture.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

namespace pq::test {
namespace {

// A 1600 × 1200 photo of a receipt on a dark table, the receipt at its own proportions.
struct CropScreenPhoto
{
    QRect receipt;
    QByteArray jpeg;
};

CropScreenPhoto cropScreenPhoto()
{
    const QImage page = renderReceiptPage(harbourHardwareLines(), "DejaVu Sans", 60);
    const int height = 1000;
    const int width = int(std::lround(double(height) * page.width() / page.height()));
    CropScreenPhoto photo{QRect((1600 - width) / 2, 100, width, height), {}};
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(qRgb(40, 36, 30));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(photo.receipt, page);
    painter.end();
    photo.jpeg = encodeImage(image, "JPEG", 90);
    return photo;
}

TEST(CropScreen, DoneClosesWithTheCroppedJpegAndBackWithNothing)
{
    ShellWindow shell;
    shell.state.setSignedOut();
    ASSERT_TRUE(shell.start());
    const CropScreenPhoto photo = cropScreenPhoto();
    const QRect r = photo.receipt;
    const ContentBoundsFractions bounds{r.left() / 1600.0, r.top() / 1200.0, (r.left() + r.width()) / 1600.0,
                                        (r.top() + r.height()) / 1200.0};

    QFuture<QVariant> left = openCropScreen(shell.app->appRouter().screenContext(), photo.jpeg, bounds);
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("cropScreen")));
    shell.settle(200);
    shell.screenshot(QStringLiteral("crop-screen"));
    QQuickItem *frame = shell.find(QStringLiteral("cropFrame"));
    QQuickItem *shown = shell.find(QStringLiteral("cropPhoto"));
    ASSERT_TRUE(frame && shown);
    // The photo keeps its proportions on the screen, and so does the receipt in the frame.
    EXPECT_NEAR(shown->width() / shown->height(), 1600.0 / 1200, 0.01);
    EXPECT_NEAR(frame->width() / frame->height(), double(r.width()) / r.height(), 0.01);
    EXPECT_NEAR(frame->width() / shown->width(), r.width() / 1600.0, 0.01);
    EXPECT_TRUE(shell.textsOutOfBounds().isEmpty()) << shell.textsOutOfBounds().join(u'\n').toStdString();
    // At the narrowest window the app allows, the photo still fits the window at its own
    // proportions and the screen's texts and buttons stay whole.
    ASSERT_GE(shell.window->minimumWidth(), 300);
    shell.resize(shell.window->minimumWidth(), 640);
    ASSERT_TRUE(shell.nextFrameDrawn());
    shell.screenshot(QStringLiteral("narrow_crop-screen"));
    EXPECT_TRUE(shell.textsOutOfBounds().isEmpty()) << shell.textsOutOfBounds().join(u'\n').toStdString();
    EXPECT_NEAR(shown->width() / shown->height(), 1600.0 / 1200, 0.01);
    EXPECT_LE(sceneRect(shown).right(), shell.window->width() + 0.5);
    EXPECT_GE(sceneRect(shown).left(), -0.5);
    for (const char *button : {"backButton", "cropDoneButton"}) {
        QQuickItem *item = shell.find(QLatin1String(button));
        ASSERT_NE(item, nullptr) << button;
        EXPECT_TRUE(QRectF(0, 0, shell.window->width(), shell.window->height()).contains(sceneRect(item))) << button;
    }
    shell.click(shell.find(QStringLiteral("backButton")));
    ASSERT_TRUE(waitUntil([&] { return left.isFinished(); }));
    EXPECT_FALSE(left.result().isValid());

    QFuture<QVariant> done = openCropScreen(shell.app->appRouter().screenContext(), photo.jpeg, bounds);
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("cropDoneButton")));
    shell.click(shell.find(QStringLiteral("cropDoneButton")));
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    const QByteArray bytes = done.result().toByteArray();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    EXPECT_NEAR(reader.size().width(), r.width(), 1);
    EXPECT_NEAR(reader.size().height(), r.height(), 1);
    EXPECT_TRUE(shell.qmlWarnings.isEmpty()) << shell.warnings();
}

class CameraUploadGui : public CloudShellFixture
{
protected:
    QTemporaryDir photoDir;
};

// Drive refuses the photo: the user is told why, the upload dialog is gone, home is usable, and
// nothing was stored in the inbox.
TEST_F(CameraUploadGui, RefusedUploadIsToldAndLeavesTheInboxAsItWas)
{
    seedProject();
    const QString path = photoDir.filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cropScreenPhoto().jpeg);
    file.close();
    goHome({photoSourceProvider.overrideWithValue(std::shared_ptr<PhotoSource>(std::make_shared<FilePhotoSource>(path)))},
           true);
    resize(1000, 800);
    fake::Fault full{.status = 403, .message = QStringLiteral("The user's Drive storage quota has been exceeded.")};
    full.reason = QStringLiteral("storageQuotaExceeded");
    cloud.server().addFault("POST", QStringLiteral("/upload/drive/v3/files"), full);

    click(QStringLiteral("takePhotoButton"));
    ASSERT_TRUE(shown(QStringLiteral("cropScreen")));
    click(QStringLiteral("cropDoneButton"));
    ASSERT_TRUE(shown(QStringLiteral("messageDialog")));
    EXPECT_EQ(text(QStringLiteral("dialogTitle")), QStringLiteral("Upload failed"));
    // In the banners' words; Drive's own text is in the report to copy.
    EXPECT_EQ(text(QStringLiteral("dialogMessage")),
              QString::fromUtf8("Could not upload that photo: Your Google Drive storage is full \u2014 free up space in "
                                "Drive or add storage, then try again."));
    EXPECT_TRUE(shown(QStringLiteral("copyDetailsButton")));
    EXPECT_FALSE(find(QStringLiteral("uploadingPhotoDialog")) && find(QStringLiteral("uploadingPhotoDialog"))->isVisible());
    EXPECT_EQ(router().location(), QStringLiteral("/"));
    screenshot(QStringLiteral("camera-upload-failed"));
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(u'\n').toStdString();
    resize(window->minimumWidth(), 640);
    ASSERT_TRUE(nextFrameDrawn());
    screenshot(QStringLiteral("narrow_camera-upload-failed"));
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(u'\n').toStdString();

    click(QStringLiteral("okButton"));
    ASSERT_TRUE(waitForGone(QStringLiteral("messageDialog")));
    EXPECT_TRUE(drive->childIds(inbox).isEmpty());
    EXPECT_TRUE(find(QStringLiteral("inputReceiptsButton"))->isEnabled());
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
