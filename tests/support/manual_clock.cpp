#include "manual_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace pq::test {

struct ManualClock::Entry final : ScheduledCall
{
    std::function<void()> callback;
    bool active = true;
    void cancel() override { active = false; }
    bool isActive() const override { return active; }
};

ManualClock::ManualClock(QDateTime start) : _start(std::move(start)) {}

QDateTime ManualClock::now() const
{
    return _start.addMSecs(_elapsed.count());
}

ScheduledCallHandle ManualClock::schedule(milliseconds delay, std::function<void()> callback)
{
    auto entry = std::make_shared<Entry>();
    entry->callback = std::move(callback);
    _queue.emplace(std::make_pair(_elapsed + std::max(delay, milliseconds(0)), _sequence++), entry);
    return entry;
}

void ManualClock::advance(milliseconds delta)
{
    const milliseconds target = _elapsed + delta;
    QCoreApplication::processEvents();
    for (;;) {
        while (!_queue.empty() && !_queue.begin()->second->active)
            _queue.erase(_queue.begin());
        if (_queue.empty() || _queue.begin()->first.first > target)
            break;
        auto node = _queue.extract(_queue.begin());
        _elapsed = node.key().first;
        node.mapped()->active = false;
        node.mapped()->callback();
        QCoreApplication::processEvents();
    }
    _elapsed = target;
    QCoreApplication::processEvents();
}

bool ManualClock::advanceToNext()
{
    while (!_queue.empty() && !_queue.begin()->second->active)
        _queue.erase(_queue.begin());
    if (_queue.empty())
        return false;
    advance(_queue.begin()->first.first - _elapsed);
    return true;
}

std::vector<milliseconds> ManualClock::pendingDelays() const
{
    std::vector<milliseconds> out;
    for (const auto &[key, entry] : _queue)
        if (entry->active)
            out.push_back(key.first - _elapsed);
    return out;
}

void processEventsFor(milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < duration.count());
}

} // namespace pq::test
