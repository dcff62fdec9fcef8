#pragma once
// Writes whose answer never came back: the change may have landed. An append is never sent
// twice; the row it meant to write is looked up by its key instead (a receipt's row id, an
// invoice record's id, a client's name). Look-ups are retried on transient failures (lost
// answers, rate limits, 5xx) with growing pauses within lostAnswerLookupTimeLimit.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "base/clock.h"
#include "base/error_info.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace pq {

// The pauses of a look-up between attempts: the first pause, doubled each time, while the
// pauses together stay within the limit.
inline constexpr milliseconds lostAnswerFirstRetryDelay{1000};
inline constexpr milliseconds lostAnswerLookupTimeLimit{15000};

// A write whose outcome is unknown: it failed without an answer carrying an HTTP status.
bool writeOutcomeUnknown(const std::exception_ptr &error);
// A failure another try may clear: a lost answer, a rate limit, or the server failing.
bool transientFailure(const std::exception_ptr &error);

// Runs a read; after a transient failure it pauses and reads again, with growing pauses, until
// the next pause would pass the time limit; then the last failure is the result. read is a
// plain callable that starts the read afresh on each call.
template<typename T, typename Read>
QCoro::Task<T> readRetryingWithin(DiagnosticLog &log, Clock &clock, QString label, Read read)
{
    milliseconds waited{0};
    milliseconds pause = lostAnswerFirstRetryDelay;
    for (;;) {
        std::exception_ptr failure;
        try {
            T value = co_await read();
            co_return value;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!transientFailure(failure) || waited + pause > lostAnswerLookupTimeLimit)
            std::rethrow_exception(failure);
        log.log(QStringLiteral("%1: %2 — trying again in %3 s")
                    .arg(label, errorSummary(failure))
                    .arg(pause.count() / 1000.0));
        co_await clock.sleep(pause);
        waited += pause;
        pause *= 2;
    }
}

// The sheet row number holding the key, none when no row does.
using AppendedRowLookup = std::function<QCoro::Task<std::optional<int>>()>;

// After an append to tabTitle failed: when its outcome is unknown, the key is looked up (with
// readRetryingWithin); found, the append had landed and this completes. Otherwise, and for a
// failure with a known outcome, the failure is rethrown.
QCoro::Task<> reconcileLostAppend(std::exception_ptr failure, DiagnosticLog &log, Clock &clock, QString tabTitle,
                                  QString key, AppendedRowLookup lookup);

} // namespace pq
