#pragma once
// One asynchronous result awaited by many: the task runs once, detached, and every caller
// co_awaits the same QFuture (the same value or the same failure).
#include "base/run_detached.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>

namespace pq {

namespace detail {
template<typename T>
QCoro::Task<> fulfilPromise(QCoro::Task<T> task, std::shared_ptr<QPromise<T>> promise, std::function<void()> onDone)
{
    std::exception_ptr error;
    std::optional<T> value;
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    // Before the waiters resume, so a caller arriving now starts afresh instead of sharing.
    if (onDone)
        onDone();
    if (error)
        promise->setException(error);
    else
        promise->addResult(std::move(*value));
    promise->finish();
}
} // namespace detail

// Starts task and returns its shared result; onDone runs when it completes either way.
template<typename T>
QFuture<T> shareTask(QCoro::Task<T> task, std::function<void()> onDone = {})
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    runDetached(detail::fulfilPromise(std::move(task), std::move(promise), std::move(onDone)));
    return future;
}

} // namespace pq
