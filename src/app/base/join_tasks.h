#pragma once
// Awaiting tasks that already run side by side (QCoro tasks start at once): every one is
// awaited, so none is left running unobserved when another fails, then the first failure in
// the tasks' order is rethrown.
#include <QCoro/QCoroTask>

#include <vector>

namespace pq {

QCoro::Task<> joinTasks(std::vector<QCoro::Task<>> running);

} // namespace pq
