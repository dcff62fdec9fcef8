/*
 * Supplies a photo as bytes, from a file when PLUMQUILL_PHOTO_FILE is set and otherwise from the
 * camera.
 */
#include "platform/photo_source.h"

#include "base/exceptions.h"

#include <QFile>

namespace pq {

QCoro::Task<std::optional<QByteArray>> FilePhotoSource::takePhoto()
{
    if (_path.isEmpty())
        co_return std::nullopt;
    QFile file(_path);
    // Unlike an empty path, which means cancelled, a named file that cannot be opened is an error.
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(UserWords(u"Could not read the photo."), file.errorString());
    co_return file.readAll();
}

std::shared_ptr<PhotoSource> makeCameraPhotoSource(OpenViewfinder openViewfinder); // camera_photo_source.cpp

std::shared_ptr<PhotoSource> buildPlatformPhotoSource(OpenViewfinder openViewfinder)
{
    const QString stand_in = qEnvironmentVariable("PLUMQUILL_PHOTO_FILE");
    if (!stand_in.isEmpty())
        return std::make_shared<FilePhotoSource>(stand_in);
    return makeCameraPhotoSource(std::move(openViewfinder));
}

} // namespace pq
