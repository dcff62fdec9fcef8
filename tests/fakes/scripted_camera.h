#pragma once
// A camera the test drives: it starts only when told (ready with a first frame, or failed), shows
// the frames it is given, and answers a capture with the photo set, an error, or only when
// released.
#include "platform/camera.h"

#include "base/exceptions.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <memory>
#include <optional>

namespace pq::fake {

class ScriptedCamera final : public Camera
{
public:
    int starts = 0;
    int stops = 0;
    int captures = 0;
    int delivered = 0; // captures that have answered
    // What the next capture answers: this photo, or this error.
    QImage photo;
    std::optional<QString> captureError;
    // While held, a capture waits until releaseCapture().
    bool holdCapture = false;

    void start() override
    {
        ++starts;
        setStatus(Status::starting);
    }
    void stop() override
    {
        ++stops;
        if (status() != Status::failed)
            setStatus(Status::stopped);
    }
    QCoro::Task<QImage> capture() override
    {
        ++captures;
        if (holdCapture) {
            _release = std::make_shared<QPromise<void>>();
            _release->start();
            QFuture<void> released = _release->future();
            co_await released;
        }
        ++delivered;
        if (captureError)
            throw StateError(UserWords(u"%1").arg(*captureError));
        co_return photo;
    }

    void becomeReady(QImage firstFrame)
    {
        setPreviewFrame(std::move(firstFrame));
        setStatus(Status::ready);
    }
    void showFrame(QImage frame) { setPreviewFrame(std::move(frame)); }
    void fail(QString why) { setStatus(Status::failed, std::move(why)); }
    void releaseCapture()
    {
        holdCapture = false;
        if (_release)
            _release->finish();
    }

private:
    std::shared_ptr<QPromise<void>> _release;
};

} // namespace pq::fake
