#pragma once
// One IPP exchange over a QNetworkReply, followed phase by phase on the clock.
#include "base/clock.h"

#include <QNetworkReply>
#include <QObject>

#include <optional>

namespace pq {

// Follows one exchange through its phases, each with its own limit on the clock, and says
// done once: when the reply finished, the reply grew past the cap, or a limit ran out.
class IppExchange final : public QObject
{
    Q_OBJECT
public:
    static constexpr milliseconds connectLimit{5000};
    static constexpr milliseconds replyHeadLimit{30000};
    static constexpr milliseconds replyBodyLimit{30000};
    static constexpr qsizetype maxReplyBytes = 1024 * 1024;

    enum class Phase { Connecting, Sending, AwaitingHead, Reading, Done };

    IppExchange(QNetworkReply *reply, Clock &clock) : _reply(reply), _clock(clock)
    {
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (_phase > Phase::Sending)
                return;
            if (total > 0 && sent >= total) {
                delivered = true;
                enter(Phase::AwaitingHead, replyHeadLimit);
            } else if (sent > 0) {
                enter(Phase::Sending, replyHeadLimit); // progress: the idle limit counts anew
            }
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (_phase < Phase::Reading && _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                enter(Phase::Reading, replyBodyLimit);
        });
        connect(reply, &QIODevice::readyRead, this, [this] { take(); });
        connect(reply, &QNetworkReply::finished, this, [this] {
            take();
            finish();
        });
        enter(Phase::Connecting, connectLimit);
    }
    ~IppExchange() override
    {
        if (_timer)
            _timer->cancel();
    }

    bool isDone() const { return _phase == Phase::Done; }

    bool delivered = false;
    std::optional<Phase> timedOutIn;
    QByteArray body;

signals:
    void done();

private:
    void enter(Phase phase, milliseconds limit)
    {
        _phase = phase;
        if (_timer)
            _timer->cancel();
        _timer = _clock.schedule(limit, [this, phase] {
            timedOutIn = phase;
            finish();
        });
    }
    void take()
    {
        if (_phase == Phase::Done)
            return;
        const QByteArray chunk = _reply->readAll();
        body.append(chunk.left(maxReplyBytes - body.size()));
        if (body.size() >= maxReplyBytes)
            finish();
    }
    void finish()
    {
        if (_phase == Phase::Done)
            return;
        _phase = Phase::Done;
        if (_timer)
            _timer->cancel();
        emit done();
    }

    QNetworkReply *_reply;
    Clock &_clock;
    Phase _phase = Phase::Connecting;
    ScheduledCallHandle _timer;
};

} // namespace pq
