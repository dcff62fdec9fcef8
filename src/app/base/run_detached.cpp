#include "base/run_detached.h"

#include <QDebug>

namespace pq {

namespace {

UncaughtErrorHandler &handlerSlot()
{
    static UncaughtErrorHandler handler;
    return handler;
}

QCoro::Task<> runGuarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}

} // namespace

void runDetached(QCoro::Task<> task)
{
    // The guard task owns the work; QCoro keeps an unawaited task's frame alive until it ends.
    [[maybe_unused]] auto guard = runGuarded(std::move(task));
}

void setUncaughtErrorHandler(UncaughtErrorHandler handler)
{
    handlerSlot() = std::move(handler);
}

bool reportUncaughtError(std::exception_ptr error)
{
    if (auto &handler = handlerSlot())
        return handler(error);
    qWarning("Uncaught error with no handler installed");
    return false;
}

} // namespace pq
