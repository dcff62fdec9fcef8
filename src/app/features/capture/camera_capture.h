#pragma once
// A receipt photographed with the camera: the photo, a proposed crop from its content, the crop
// screen, and the upload into the inbox as "Camera_Scan_<date>_<n>.jpg" under the "Uploading
// receipt..." dialog. Leaving at any step where the user can leave uploads nothing.
#include "base/exceptions.h"
#include "features/capture/content_bounds.h"
#include "features/capture/viewfinder_controller.h"
#include "platform/photo_source.h"
#include "platform/state/state.h"
#include "services/google/drive_service.h"
#include "ui/screen_controller.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace pq {

class MessagePresenter;

// Where the camera's viewfinder is shown; the app's router attaches itself.
inline const Provider<std::shared_ptr<ViewfinderHost>> viewfinderHostProvider{
    "viewfinderHostProvider", {}, [](Ref &) { return std::make_shared<ViewfinderHost>(); }};

inline const Provider<std::shared_ptr<PhotoSource>> photoSourceProvider{
    "photoSourceProvider", {&viewfinderHostProvider}, [](Ref &ref) {
        std::shared_ptr<ViewfinderHost> host = ref.read(viewfinderHostProvider);
        return buildPlatformPhotoSource([host](std::shared_ptr<Camera> camera) { return host->open(std::move(camera)); });
    }};

// "<base>_<n>.jpg" where n is one more than the highest number already used after "<base>_"
// in the inbox, so a name still waiting there is never used again.
QString cameraScanFileName(const QString &base, const QList<DriveFileSummary> &inbox);

// What the capture needs of the screen that started it.
class CaptureHost
{
public:
    virtual ~CaptureHost() = default;
    virtual bool isMounted() const = 0;
    // Shows the crop screen; the cropped JPEG, or nothing when it was left without cropping.
    virtual QCoro::Task<std::optional<QByteArray>> crop(QByteArray photo, std::optional<ContentBoundsFractions> bounds) = 0;
    // Opens or closes the "Uploading receipt..." dialog (no tap outside or back closes it).
    virtual void setUploading(bool open) = 0;
    // The photo reached the inbox.
    virtual void uploaded() {}
};

// The Drive id of the uploaded photo; nothing when the user cancelled, the caller has gone, or
// there is no workspace or inbox. The camera's, the workspace's and the upload's failures are
// passed on (the dialog closed first).
QCoro::Task<std::optional<QString>> captureAndUploadReceipt(std::shared_ptr<CaptureHost> host,
                                                            QPointer<ProviderContainer> container);

// The home screen's camera path: captures and uploads, then asks whether to process the photo
// now (open is given its id and waits for the processing screen to close) or leave it queued.
// A failed capture is told in the "Upload failed" dialog.
using OpenCapturedFile = std::function<QFuture<QVariant>(QString fileId)>;
QCoro::Task<> runCameraIntake(std::shared_ptr<CaptureHost> host, QPointer<ProviderContainer> container,
                              MessagePresenter *messages, OpenCapturedFile open);

// The crop screen: the photo with a crop rectangle (the proposed bounds, else a rectangle inset
// from the edges) that the user drags; Done crops, encodes and closes with the bytes.
class CropController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QImage image READ image CONSTANT)
    Q_PROPERTY(bool hasImage READ hasImage CONSTANT)
    Q_PROPERTY(int imageWidth READ imageWidth CONSTANT)
    Q_PROPERTY(int imageHeight READ imageHeight CONSTANT)
    // The crop as fractions of the image: x, y, width, height.
    Q_PROPERTY(QRectF cropRect READ cropRect NOTIFY cropRectChanged)
    Q_PROPERTY(bool cropping READ cropping NOTIFY croppingChanged)

public:
    static const QString croppingText;
    static const QString failedTitle;
    static const UserWords failedText;

    CropController(const ScreenContext &context, QByteArray imageBytes, std::optional<ContentBoundsFractions> initialBounds,
                   QObject *parent = nullptr);

    QImage image() const { return _image; }
    bool hasImage() const { return !_image.isNull(); }
    int imageWidth() const { return _image.width(); }
    int imageHeight() const { return _image.height(); }
    QRectF cropRect() const { return _crop; }
    bool cropping() const { return _cropping; }

    // Moves one edge or corner to a point given in fractions of the image; edges: any of
    // "left", "top", "right", "bottom" joined (e.g. "left|top").
    Q_INVOKABLE void dragHandle(const QString &edges, double x, double y);
    Q_INVOKABLE void done();

    // The cropped photo as JPEG; throws when the image cannot be cropped.
    static QByteArray cropJpeg(const QImage &image, const QRectF &fractions);

signals:
    void cropRectChanged();
    void croppingChanged();

private:
    QImage _image;
    QRectF _crop;
    bool _cropping = false;
};

// Pushes the crop screen; answers the cropped bytes (a QByteArray), or nothing when left.
QFuture<QVariant> openCropScreen(const ScreenContext &context, QByteArray photo,
                                 std::optional<ContentBoundsFractions> bounds);
// The same, waited for: the cropped bytes, or nothing when the screen was left without them.
QCoro::Task<std::optional<QByteArray>> cropOnCropScreen(ScreenContext context, QByteArray photo,
                                                        std::optional<ContentBoundsFractions> bounds);

} // namespace pq
