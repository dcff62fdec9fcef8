#pragma once
// Taking one receipt photo: the camera through Qt Multimedia (the rear camera preferred, framed
// by the user in a viewfinder, JPEG at quality 90), or a file standing in for it (tests, and
// machines without a camera where PLUMQUILL_PHOTO_FILE names a picture to use).
#include "platform/camera.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class PhotoSource
{
public:
    static constexpr int jpegQuality = 90;

    virtual ~PhotoSource() = default;
    // Whether a photo can be taken at all; without one the capture is not offered.
    virtual bool hasCamera() const = 0;
    // The photo's bytes, or nothing when the user cancelled. Throws when the camera fails.
    virtual QCoro::Task<std::optional<QByteArray>> takePhoto() = 0;
};

// Serves the bytes of a file as the photo; no file (an empty path) is a cancelled camera.
class FilePhotoSource final : public PhotoSource
{
public:
    explicit FilePhotoSource(QString path) : _path(std::move(path)) {}
    bool hasCamera() const override { return true; }
    QCoro::Task<std::optional<QByteArray>> takePhoto() override;
    void setPath(QString path) { _path = std::move(path); }

private:
    QString _path;
};

// Whether Qt lists any video input.
bool cameraAvailable();

// Shows the viewfinder over a started-on-demand camera: the photo's JPEG bytes, or nothing when
// the user left without taking one.
using OpenViewfinder = std::function<QCoro::Task<std::optional<QByteArray>>(std::shared_ptr<Camera>)>;

// The camera when Qt lists one, shown in the viewfinder openViewfinder opens (or the file named
// by PLUMQUILL_PHOTO_FILE when set).
std::shared_ptr<PhotoSource> buildPlatformPhotoSource(OpenViewfinder openViewfinder);

} // namespace pq
