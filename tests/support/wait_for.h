#pragma once
// Awaits a task from a test with a time limit. QCoro 0.8's waitFor never returns when the
// task throws, so this runs its own event loop and rethrows the task's failure.
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pq::test {

struct WaitTimeout : std::runtime_error
{
    WaitTimeout() : std::runtime_error("task did not finish within the test's time limit") {}
};

// A limit for waits on work whose length follows the machine's load (rendering, encoding):
// the wait lasts until the event, and only the test runner's own timeout ends a hang.
inline constexpr std::chrono::milliseconds untilDone = std::chrono::milliseconds::max();

namespace detail {
template<typename T>
struct WaitState
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

struct Unit
{
};

template<typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<WaitState<T>> state)
{
    try {
        state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

inline QCoro::Task<Unit> toUnit(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return Unit{};
}
} // namespace detail

template<typename T>
T waitFor(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto state = std::make_shared<detail::WaitState<T>>();
    auto runner = detail::runInto(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        if (limit != untilDone)
            QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        throw WaitTimeout();
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(*state->value);
}

inline void waitFor(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    waitFor(detail::toUnit(std::move(task)), limit);
}

// Runs the event loop until predicate() holds or the limit passes; returns the predicate.
template<typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    if (predicate())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate())
            loop.quit();
    });
    poll.start();
    if (limit != untilDone)
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return predicate();
}

} // namespace pq::test
