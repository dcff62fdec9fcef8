/*
 * Awaits the tasks one by one and holds back a failure until the loop ends.
 */
#include "base/join_tasks.h"

#include <exception>

namespace pq {

QCoro::Task<> joinTasks(std::vector<QCoro::Task<>> running)
{
    std::exception_ptr firstFailure;
    for (auto &task : running) {
        try {
            co_await std::move(task);
        } catch (...) {
            // Later failures are dropped; an empty list completes without throwing.
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

} // namespace pq
