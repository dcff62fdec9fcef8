// The camera through Qt Multimedia. The only source that sees Qt Multimedia's headers.
#include "platform/photo_source.h"

#include "base/exceptions.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPromise>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace pq {

namespace {

using namespace std::chrono_literals;

// Prefers the first camera on the back of the device, then the system's default one. The answer is
// a null device when there is no camera, which takePhoto() tests for.
QCameraDevice preferredCamera()
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice &device : inputs)
        if (device.position() == QCameraDevice::BackFace)
            return device;
    return inputs.isEmpty() ? QCameraDevice() : QMediaDevices::defaultVideoInput();
}

// One camera device with its preview (a video sink whose frames become images) and its still
// capture, for as long as one viewfinder shows it.
class MultimediaCamera final : public Camera
{
public:
    explicit MultimediaCamera(const QCameraDevice &device) : _camera(device)
    {
        _session.setCamera(&_camera);
        _session.setImageCapture(&_capture);
        _session.setVideoSink(&_sink);
        connect(&_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            QImage image = frame.toImage();
            // A frame that cannot be converted gives a null image; skipping it keeps the last good
            // preview.
            if (!image.isNull())
                setPreviewFrame(std::move(image));
        });
        // Readiness counts only while starting, so a late signal cannot turn a failed or stopped
        // camera into a ready one. Changes in readiness around a photo leave the status alone too.
        connect(&_capture, &QImageCapture::readyForCaptureChanged, this, [this](bool ready) {
            if (ready && status() == Status::starting)
                setStatus(Status::ready);
        });
        connect(&_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &why) {
            if (error != QCamera::NoError)
                setStatus(Status::failed, why);
        });
    }
    ~MultimediaCamera() override { _camera.stop(); }

    void start() override
    {
        if (status() == Status::starting || status() == Status::ready)
            return;
        // Set before the device starts, because the readiness handler ignores signals in any other
        // status.
        setStatus(Status::starting);
        _camera.start();
        // The capture may be ready already, and then no change signal would come to report it.
        if (status() == Status::starting && _capture.isReadyForCapture())
            setStatus(Status::ready);
    }
    void stop() override
    {
        _camera.stop();
        // A failure outlives the stop, so its reason stays readable; start() can still try again
        // from it.
        if (status() != Status::failed)
            setStatus(Status::stopped);
    }

    // Turns the signal-based capture into an awaitable one: a picture, an error or the timeout
    // settles a single promise, and the coroutine resumes with the image or the thrown StateError.
    QCoro::Task<QImage> capture() override
    {
        auto promise = std::make_shared<QPromise<QImage>>();
        promise->start();
        QFuture<QImage> shot = promise->future();
        // Lives as long as this wait: its connections and its timer go with it.
        QObject waiting;
        auto finish = [promise](std::optional<QImage> image, const UserWords &words, const QString &why) {
            // The first outcome wins: a timer that fires after an error, for example, must not
            // finish the promise again.
            if (promise->future().isFinished())
                return;
            if (image)
                promise->addResult(*image);
            else
                promise->setException(std::make_exception_ptr(StateError(words, why)));
            promise->finish();
        };
        const int id = _capture.capture();
        // A negative id means the request was not accepted, so there is no photo to wait for.
        if (id < 0)
            throw StateError(UserWords(u"Could not take the photo."), _capture.errorString());
        connect(&_capture, &QImageCapture::imageCaptured, &waiting, [finish, id](int taken, const QImage &image) {
            // Signals carry the id of their request, so a late answer to an earlier photo that
            // timed out is not taken for this one.
            if (taken == id)
                finish(image, u"", {});
        });
        connect(&_capture, &QImageCapture::errorOccurred, &waiting,
                [finish, id](int failed, QImageCapture::Error, const QString &why) {
                    if (failed == id)
                        finish(std::nullopt, u"Could not take the photo.", why);
                });
        QTimer::singleShot(10s, &waiting, [finish] { finish(std::nullopt, u"The camera did not deliver a photo.", {}); });
        QImage image = co_await shot;
        co_return image;
    }

private:
    // Declared first and so destroyed last, after the parts attached to it.
    QMediaCaptureSession _session;
    QCamera _camera;
    QImageCapture _capture;
    QVideoSink _sink;
};

class CameraPhotoSource final : public PhotoSource
{
public:
    explicit CameraPhotoSource(OpenViewfinder openViewfinder) : _openViewfinder(std::move(openViewfinder)) {}

    bool hasCamera() const override { return cameraAvailable(); }

    // Device and viewfinder are checked before a camera object is made. The viewfinder's answer,
    // photo bytes or none, is passed on unchanged.
    QCoro::Task<std::optional<QByteArray>> takePhoto() override
    {
        const QCameraDevice device = preferredCamera();
        if (device.isNull())
            throw StateError(UserWords(u"No camera was found."));
        if (!_openViewfinder)
            throw StateError(UserWords(u"The camera cannot be shown here."));
        std::shared_ptr<Camera> camera = std::make_shared<MultimediaCamera>(device);
        std::optional<QByteArray> photo = co_await _openViewfinder(std::move(camera));
        co_return photo;
    }

private:
    OpenViewfinder _openViewfinder;
};

} // namespace

bool cameraAvailable()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

std::shared_ptr<PhotoSource> makeCameraPhotoSource(OpenViewfinder openViewfinder)
{
    return std::make_shared<CameraPhotoSource>(std::move(openViewfinder));
}

} // namespace pq
