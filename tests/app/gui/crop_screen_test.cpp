// The crop screen in the real shell: the photo with the proposed crop and its handles; Done
// closes it with the cropped JPEG, Back with nothing.
#include "gui_fixture.h"

#include "app/services/ocr/receipt_images.h"
#include "features/processing/camera_capture.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QPainter>

namespace pq::test {
namespace {

QByteArray receiptPhoto()
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(qRgb(40, 36, 30));
    QPainter painter(&image);
    painter.drawImage(QRect(500, 100, 600, 1000), renderReceiptPage(harbourHardwareLines(), "DejaVu Sans", 30));
    painter.end();
    return encodeImage(image, "JPEG", 90);
}

TEST(CropScreen, DoneClosesWithTheCroppedJpegAndBackWithNothing)
{
    ShellWindow shell;
    shell.state.setSignedOut();
    ASSERT_TRUE(shell.start());
    const ContentBoundsFractions bounds{500.0 / 1600, 100.0 / 1200, 1100.0 / 1600, 1100.0 / 1200};

    QFuture<QVariant> left = openCropScreen(shell.app->appRouter().screenContext(), receiptPhoto(), bounds);
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("cropScreen")));
    shell.settle(200);
    shell.screenshot(QStringLiteral("crop-screen"));
    QQuickItem *frame = shell.find(QStringLiteral("cropFrame"));
    QQuickItem *photo = shell.find(QStringLiteral("cropPhoto"));
    ASSERT_TRUE(frame && photo);
    EXPECT_NEAR(frame->width() / photo->width(), 600.0 / 1600, 0.01);
    shell.click(shell.find(QStringLiteral("backButton")));
    ASSERT_TRUE(waitUntil([&] { return left.isFinished(); }));
    EXPECT_FALSE(left.result().isValid());

    QFuture<QVariant> done = openCropScreen(shell.app->appRouter().screenContext(), receiptPhoto(), bounds);
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("cropDoneButton")));
    shell.click(shell.find(QStringLiteral("cropDoneButton")));
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    const QByteArray bytes = done.result().toByteArray();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    EXPECT_EQ(reader.size(), QSize(600, 1000));
    EXPECT_TRUE(shell.qmlWarnings.isEmpty()) << shell.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace pq::test
