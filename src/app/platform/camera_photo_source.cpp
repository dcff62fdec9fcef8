// The camera through Qt Multimedia. The only source that sees Qt Multimedia's headers.
#include "platform/photo_source.h"

#include "base/exceptions.h"

#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QCoro/QCoroSignal>
#include <QImage>
#include <QImageCapture>
#include <QImageWriter>
#include <QMediaCaptureSession>
#include <QMediaDevices>

namespace pq {

namespace {

using namespace std::chrono_literals;

QCameraDevice preferredCamera()
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice &device : inputs)
        if (device.position() == QCameraDevice::BackFace)
            return device;
    return inputs.isEmpty() ? QCameraDevice() : QMediaDevices::defaultVideoInput();
}

QByteArray encodeJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(PhotoSource::jpegQuality);
    if (!writer.write(image))
        throw StateError(QStringLiteral("Could not save the photo: ") + writer.errorString());
    return bytes;
}

class CameraPhotoSource final : public PhotoSource
{
public:
    bool hasCamera() const override { return cameraAvailable(); }

    QCoro::Task<std::optional<QByteArray>> takePhoto() override
    {
        const QCameraDevice device = preferredCamera();
        if (device.isNull())
            throw StateError(QStringLiteral("No camera was found."));
        QMediaCaptureSession session;
        QCamera camera(device);
        QImageCapture capture;
        session.setCamera(&camera);
        session.setImageCapture(&capture);
        camera.start();
        if (!capture.isReadyForCapture()) {
            // The camera's own start-up time, not an app wait: real time is what it takes.
            const auto ready = co_await qCoro(&capture, &QImageCapture::readyForCaptureChanged, 10s);
            if (!ready || !*ready) {
                const QString why = camera.errorString();
                throw StateError(QStringLiteral("The camera did not start") + (why.isEmpty() ? QString() : QStringLiteral(": ") + why)
                                 + QLatin1Char('.'));
            }
        }
        if (capture.capture() < 0)
            throw StateError(QStringLiteral("Could not take the photo: ") + capture.errorString());
        const auto shot = co_await qCoro(&capture, &QImageCapture::imageCaptured, 10s);
        camera.stop();
        if (!shot)
            throw StateError(QStringLiteral("The camera did not deliver a photo."));
        co_return encodeJpeg(std::get<1>(*shot));
    }
};

} // namespace

bool cameraAvailable()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

std::shared_ptr<PhotoSource> makeCameraPhotoSource()
{
    return std::make_shared<CameraPhotoSource>();
}

} // namespace pq
