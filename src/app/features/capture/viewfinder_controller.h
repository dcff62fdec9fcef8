#pragma once
// The camera's viewfinder: the live preview while the user frames the receipt, Capture to take
// the photo (JPEG at quality 90) and Cancel (or Back) to leave with nothing.
#include "platform/camera.h"
#include "ui/screen_controller.h"

#include <QFuture>
#include <QImage>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace pq {

class ViewfinderController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "starting", "ready", "capturing" or "failed".
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY phaseChanged)
    // The camera's failure, or why the last capture failed (the preview stays for another try).
    Q_PROPERTY(QString errorText READ errorText NOTIFY phaseChanged)
    Q_PROPERTY(bool canCapture READ canCapture NOTIFY phaseChanged)
    Q_PROPERTY(QImage preview READ preview NOTIFY previewChanged)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
    Q_PROPERTY(int previewWidth READ previewWidth NOTIFY previewChanged)
    Q_PROPERTY(int previewHeight READ previewHeight NOTIFY previewChanged)

public:
    static const QString startingText;
    static const QString capturingText;

    // Starts the camera; stops it when the screen goes.
    ViewfinderController(const ScreenContext &context, std::shared_ptr<Camera> camera, QObject *parent = nullptr);
    ~ViewfinderController() override;

    QString phase() const;
    QString statusText() const;
    QString errorText() const { return _errorText; }
    bool canCapture() const { return _phase == Phase::ready; }
    QImage preview() const { return _preview; }
    bool hasPreview() const { return !_preview.isNull(); }
    int previewWidth() const { return _preview.width(); }
    int previewHeight() const { return _preview.height(); }

    // Takes the photo and closes the screen with its JPEG bytes.
    Q_INVOKABLE void capture();
    // Closes the screen with nothing.
    Q_INVOKABLE void cancel();

    static QByteArray encodeJpeg(const QImage &image);

signals:
    void phaseChanged();
    void previewChanged();

private:
    enum class Phase { starting, ready, capturing, failed };
    void onCameraStatus();
    void setPhase(Phase phase, QString errorText);

    std::shared_ptr<Camera> _camera;
    Phase _phase = Phase::starting;
    QString _errorText;
    QImage _preview;
};

// Pushes the viewfinder over camera; answers the photo's JPEG bytes (a QByteArray), or nothing
// when it was left.
QFuture<QVariant> openViewfinderScreen(const ScreenContext &context, std::shared_ptr<Camera> camera);

// Where the platform's photo source shows its viewfinder: the app's screens, once the app's
// router exists (attached by the router, detached when it goes).
class ViewfinderHost
{
public:
    void attach(std::function<ScreenContext()> screens) { _screens = std::move(screens); }
    void detach() { _screens = nullptr; }
    // The photo, or nothing when the user left; throws when there is no screen to show it on.
    QCoro::Task<std::optional<QByteArray>> open(std::shared_ptr<Camera> camera);

private:
    std::function<ScreenContext()> _screens;
};

} // namespace pq
