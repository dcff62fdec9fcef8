#pragma once
// A clock that moves only when the test says so. advance() fires every call that falls due,
// in due order, running the event loop between them so resumed coroutines can schedule more.
#include "base/clock.h"

#include <QDateTime>

#include <map>

namespace pq::test {

class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 3, 7), QTime(9, 15, 2, 417)));

    QDateTime now() const override;
    milliseconds monotonic() const override { return _elapsed; }
    ScheduledCallHandle schedule(milliseconds delay, std::function<void()> callback) override;

    // Moves time forward by delta, firing due calls in order (ties in scheduling order).
    void advance(milliseconds delta);
    // Moves to the next scheduled call and fires it; false when nothing is scheduled.
    bool advanceToNext();
    // Delays of the pending calls, relative to now, in due order.
    std::vector<milliseconds> pendingDelays() const;
    int pendingCount() const { return int(pendingDelays().size()); }

private:
    struct Entry;
    QDateTime _start;
    milliseconds _elapsed{0};
    quint64 _sequence = 0;
    std::multimap<std::pair<milliseconds, quint64>, std::shared_ptr<Entry>> _queue;
};

// Runs the event loop for a moment so queued events (network, deferred flushes) are handled.
void processEventsFor(milliseconds duration);

} // namespace pq::test
