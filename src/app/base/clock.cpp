/*
 * Real time from Qt: schedule() starts a one-shot timer that deletes itself, and the handle it
 * returns only watches that timer, so dropping the handle does not cancel the call.
 */
#include "base/clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace pq {

namespace {

class TimerCall final : public ScheduledCall
{
public:
    explicit TimerCall(QTimer *timer) : _timer(timer) {}
    ~TimerCall() override = default;
    void cancel() override
    {
        // The pointer is null once the timer is deleted, so a late or repeated cancel() does
        // nothing.
        if (_timer) {
            _timer->stop();
            _timer->deleteLater();
        }
    }
    bool isActive() const override { return _timer && _timer->isActive(); }

private:
    QPointer<QTimer> _timer;
};

} // namespace

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

milliseconds SystemClock::monotonic() const
{
    // The origin is the first call, which returns about 0.
    static QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return milliseconds(origin.elapsed());
}

ScheduledCallHandle SystemClock::schedule(milliseconds delay, std::function<void()> callback)
{
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, callback = std::move(callback)] {
        // Deletion waits for the event loop, so the lambda and its callback outlive this call.
        timer->deleteLater();
        callback();
    });
    timer->start(std::max<qint64>(0, delay.count()));
    return std::make_shared<TimerCall>(timer);
}

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace pq
