#pragma once
// Work that nobody awaits. A failure is never swallowed: it goes to the uncaught-error hook,
// which logs it as a crash (and may send a report when the user opted in).
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

namespace pq {

// Starts the task and returns; its failure goes to reportUncaughtError.
void runDetached(QCoro::Task<> task);

// The hook for failures that nothing else caught (detached tasks, exceptions escaping event
// handlers). Returns whether the handler considered the error handled.
using UncaughtErrorHandler = std::function<bool(std::exception_ptr)>;
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
bool reportUncaughtError(std::exception_ptr error);

} // namespace pq
