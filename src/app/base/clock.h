#pragma once
// Every wait of the app (retries, time limits, pauses, animations' hand-over) goes through a
// Clock, so tests drive time with a manual clock and never sleep for real.
#include <QDateTime>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace pq {

using std::chrono::milliseconds;

// A scheduled call; cancel() before it fires drops it. Safe to call more than once.
class ScheduledCall
{
public:
    virtual ~ScheduledCall() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};
using ScheduledCallHandle = std::shared_ptr<ScheduledCall>;

class Clock
{
public:
    virtual ~Clock() = default;

    // Wall-clock local time (log stamps, file names).
    virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary origin (expiries, stopwatches).
    virtual milliseconds monotonic() const = 0;
    // Runs callback on the event loop's thread after delay, unless cancelled first.
    virtual ScheduledCallHandle schedule(milliseconds delay, std::function<void()> callback) = 0;

    // co_await clock.sleep(200ms): resumes the coroutine when the delay has passed.
    class SleepAwaiter
    {
    public:
        SleepAwaiter(Clock &clock, milliseconds delay) : _clock(clock), _delay(delay) {}
        // QCoro 0.8's await_transform copies the awaiter before suspending; a copy carries
        // no scheduled call, so that is harmless.
        SleepAwaiter(const SleepAwaiter &other) : _clock(other._clock), _delay(other._delay) {}
        SleepAwaiter &operator=(const SleepAwaiter &) = delete;
        // A coroutine destroyed while asleep must never be resumed by its timer.
        ~SleepAwaiter()
        {
            if (_call)
                _call->cancel();
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            _call = _clock.schedule(_delay, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}

    private:
        Clock &_clock;
        milliseconds _delay;
        ScheduledCallHandle _call;
    };
    SleepAwaiter sleep(milliseconds delay) { return SleepAwaiter(*this, delay); }
};

// The real clock: QDateTime and QTimer (precise timers; coarse ones fire up to 5 % early).
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    milliseconds monotonic() const override;
    ScheduledCallHandle schedule(milliseconds delay, std::function<void()> callback) override;
};

// The process-wide real clock; services take a Clock& so tests can pass a manual one.
Clock &systemClock();

} // namespace pq
