/*
 * Runs the camera behind a screen that shows a preview, takes a photo and closes with its JPEG
 * bytes. Camera status changes and capture outcomes both move one phase value through setPhase,
 * and the screen's texts and capture button follow from it. A failed shot returns the screen to
 * ready, while a camera failure is final. ViewfinderHost::open pushes the screen, waits until it
 * is closed and tells a photo from a cancel by the type of the result.
 */
#include "features/capture/viewfinder_controller.h"

#include "base/exceptions.h"
#include "services/app_environment.h"
#include "services/diagnostics/diagnostic_log.h"
#include "ui/error_detail.h"
#include "platform/photo_source.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageWriter>

namespace pq {

const QString ViewfinderController::startingText = QStringLiteral("Starting camera…");
const QString ViewfinderController::capturingText = QStringLiteral("Taking photo…");

namespace {

// A capture's outcome: the JPEG, or why there is none (told on the screen, which stays).
struct ViewfinderShot
{
    std::optional<QByteArray> jpeg;
    std::optional<ErrorInfo> error;
};

// The camera is taken by value, so the coroutine frame keeps it alive across the await even if the
// screen closes meanwhile. Either jpeg or error is set on return: an exception from the capture or
// from encodeJpeg leaves jpeg empty.
QCoro::Task<ViewfinderShot> takeViewfinderShot(std::shared_ptr<Camera> camera)
{
    ViewfinderShot shot;
    try {
        const QImage image = co_await camera->capture();
        shot.jpeg = ViewfinderController::encodeJpeg(image);
    } catch (...) {
        shot.error = ErrorInfo::current();
    }
    co_return shot;
}

} // namespace

ViewfinderController::ViewfinderController(const ScreenContext &context, std::shared_ptr<Camera> camera, QObject *parent)
    : ScreenController(context, parent), _camera(std::move(camera))
{
    // Connected before start(), so a status reported from within that call is heard. Both
    // connections have this as receiver, which lets the destructor cut them with one disconnect.
    connect(_camera.get(), &Camera::statusChanged, this, &ViewfinderController::onCameraStatus);
    connect(_camera.get(), &Camera::previewFrameChanged, this, [this] {
        _preview = _camera->previewFrame();
        emit previewChanged();
    });
    _preview = _camera->previewFrame();
    _camera->start();
    // Picks up a status that the camera had already reached and may not signal again.
    onCameraStatus();
}

ViewfinderController::~ViewfinderController()
{
    // Stopping reports a new status: this screen must not hear it half destroyed.
    _camera->disconnect(this);
    _camera->stop();
}

QString ViewfinderController::phase() const
{
    switch (_phase) {
    case Phase::starting:
        return QStringLiteral("starting");
    case Phase::ready:
        return QStringLiteral("ready");
    case Phase::capturing:
        return QStringLiteral("capturing");
    case Phase::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString ViewfinderController::statusText() const
{
    if (_phase == Phase::starting)
        return startingText;
    if (_phase == Phase::capturing)
        return capturingText;
    return {};
}

void ViewfinderController::onCameraStatus()
{
    const QString why = _camera->errorString();
    switch (_camera->status()) {
    case Camera::Status::failed:
        // The first failure's text stays when another follows. The wording depends on the phase
        // before the change, which the argument still sees because it is evaluated before setPhase
        // runs.
        if (_phase != Phase::failed)
            setPhase(Phase::failed, QString(_phase == Phase::starting ? QStringLiteral("The camera did not start")
                                                                       : QStringLiteral("The camera stopped working"))
                                        + (why.isEmpty() ? QString() : QStringLiteral(": ") + why) + QLatin1Char('.'));
        break;
    case Camera::Status::ready:
        // Ready counts only when starting: during a capture it would allow a second shot, and
        // after a failure it would wipe the error.
        if (_phase == Phase::starting)
            setPhase(Phase::ready, {});
        break;
    case Camera::Status::starting:
    case Camera::Status::stopped:
        break;
    }
}

void ViewfinderController::setPhase(Phase phase, QString errorText)
{
    // A new text in the same phase must still emit, since errorText is announced by the same
    // signal.
    if (_phase == phase && _errorText == errorText)
        return;
    _phase = phase;
    _errorText = std::move(errorText);
    emit phaseChanged();
}

void ViewfinderController::capture()
{
    if (_phase != Phase::ready)
        return;
    // Clears the error of the last try and makes the check above turn away a second press.
    setPhase(Phase::capturing, {});
    std::shared_ptr<Camera> camera = _camera;
    ActionWork<ViewfinderShot> work = [camera]() { return takeViewfinderShot(camera); };
    runAction<ViewfinderShot>(
        std::move(work),
        [this](ViewfinderShot shot) {
            // A finished photo is delivered even if the camera failed after taking it.
            if (shot.jpeg) {
                router().popPage(this, QVariant(*shot.jpeg));
                return;
            }
            if (_phase != Phase::capturing)
                return; // the camera failed meanwhile: its failure is shown
            if (ProviderContainer *c = container())
                logFailureSummary(*c->read(appEnvironmentProvider)->log, QStringLiteral("Camera capture: taking the photo failed — "), shot.error->error);
            setPhase(Phase::ready, failureLine(QStringLiteral("Could not take the photo: "), *shot.error));
        },
        ActionOptions::quiet());
}

void ViewfinderController::cancel()
{
    router().popPage(this);
}

QByteArray ViewfinderController::encodeJpeg(const QImage &image)
{
    if (image.isNull())
        throw StateError(UserWords(u"The camera delivered an empty photo."));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(PhotoSource::jpegQuality);
    if (!writer.write(image))
        throw StateError(UserWords(u"Could not save the photo."), writer.errorString());
    return bytes;
}

QFuture<QVariant> openViewfinderScreen(const ScreenContext &context, std::shared_ptr<Camera> camera)
{
    auto *controller = new ViewfinderController(context, std::move(camera));
    return context.router.push(QStringLiteral("ViewfinderScreen"),
                               screenComponent(QStringLiteral("features/capture/ViewfinderScreen.qml")), controller);
}

QCoro::Task<std::optional<QByteArray>> ViewfinderHost::open(std::shared_ptr<Camera> camera)
{
    // The function is empty before attach() and after detach(); the exception reaches the caller
    // when it awaits the task.
    if (!_screens)
        throw StateError(UserWords(u"The camera cannot be shown here."));
    QFuture<QVariant> closed = openViewfinderScreen(_screens(), std::move(camera));
    const QVariant result = co_await closed;
    // cancel() pops without a value, so its result does not hold a QByteArray and reads as no
    // photo.
    if (result.typeId() != QMetaType::QByteArray)
        co_return std::nullopt;
    co_return result.toByteArray();
}

} // namespace pq
