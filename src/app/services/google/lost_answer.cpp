/*
 * Sorts failures into those that leave a write's outcome open and those worth another try, and
 * settles a failed append by looking for its row instead of sending it again.
 */
#include "services/google/lost_answer.h"

#include "base/exceptions.h"

#include <stdexcept>

namespace pq {

bool writeOutcomeUnknown(const std::exception_ptr &error)
{
    // Comes first so that a lost response counts as unknown whatever exception type carries it.
    if (isLostResponse(error))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &) {
        return false;
    } catch (const std::logic_error &) {
        return false;
    } catch (...) {
        return true;
    }
}

bool transientFailure(const std::exception_ptr &error)
{
    if (isLostResponse(error))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.rateLimited() || e.status() >= 500;
    } catch (...) {
        return false;
    }
}

QCoro::Task<> reconcileLostAppend(std::exception_ptr failure, DiagnosticLog &log, Clock &clock, QString tabTitle,
                                  QString key, AppendedRowLookup lookup)
{
    if (!writeOutcomeUnknown(failure))
        std::rethrow_exception(failure);
    log.log(QStringLiteral("Append: lost response (%1) — checking \"%2\" for RowId %3")
                .arg(errorSummary(failure), tabTitle, key));
    QString label = QStringLiteral("RowId look-up");
    // A look-up that keeps failing throws its own error from here, not the append's. Pauses of 1,
    // 2, 4 and 8 s fill the 15 s limit exactly, so there are at most five reads.
    const std::optional<int> rowNumber =
        co_await readRetryingWithin<std::optional<int>>(log, clock, std::move(label), std::move(lookup));
    if (rowNumber) {
        log.log(QStringLiteral("Append: RowId %1 found at row %2 — append had actually succeeded").arg(key).arg(*rowNumber));
        co_return;
    }
    log.log(QStringLiteral("Append: RowId %1 not found — genuinely failed").arg(key));
    std::rethrow_exception(failure);
}

} // namespace pq
