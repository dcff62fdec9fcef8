#pragma once
// Shared by the container and provider-kind tests.
#include "base/clock.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <chrono>

namespace pq::test {

// One event-loop turn: the container's queued flush and disposal checks run.
inline void turn()
{
    QCoreApplication::processEvents();
}

inline QCoro::Task<int> valueAfter(Clock *clock, std::chrono::milliseconds delay, int value)
{
    co_await clock->sleep(delay);
    co_return value;
}

} // namespace pq::test
