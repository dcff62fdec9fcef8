/*
 * Works out the progress text and bar fill: page 2 of 4 gives 0.5, a count of 0 or 1 no bar.
 */
#include "features/reprocess/rescan_progress.h"

namespace pq {

RescanProgress rescanProgressFor(qsizetype pageCount, std::optional<int> page)
{
    if (pageCount <= 1)
        return {QStringLiteral("Reading text\u2026"), false, 0.0};
    const int current = page.value_or(1);
    return {QStringLiteral("Reading page %1 of %2\u2026").arg(current).arg(pageCount), true,
            double(current) / double(pageCount)};
}

} // namespace pq
