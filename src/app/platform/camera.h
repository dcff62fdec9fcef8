#pragma once
// A camera the viewfinder drives: started and stopped by the screen, its latest preview frame,
// and one photo on request. The platform's runs on Qt Multimedia (camera_photo_source.cpp);
// tests script one.
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>

namespace pq {

class Camera : public QObject
{
    Q_OBJECT

public:
    enum class Status { stopped, starting, ready, failed };

    explicit Camera(QObject *parent = nullptr) : QObject(parent) {}

    virtual void start() = 0;
    virtual void stop() = 0;
    // The photo at the camera's resolution; throws when it cannot be taken.
    virtual QCoro::Task<QImage> capture() = 0;

    Status status() const { return _status; }
    // Why the camera failed, as the platform tells it (may be empty).
    QString errorString() const { return _error; }
    QImage previewFrame() const { return _preview; }

signals:
    void statusChanged();
    void previewFrameChanged();

protected:
    void setStatus(Status status, QString error = {})
    {
        if (_status == status && _error == error)
            return;
        _status = status;
        _error = std::move(error);
        emit statusChanged();
    }
    void setPreviewFrame(QImage frame)
    {
        _preview = std::move(frame);
        emit previewFrameChanged();
    }

private:
    Status _status = Status::stopped;
    QString _error;
    QImage _preview;
};

} // namespace pq
