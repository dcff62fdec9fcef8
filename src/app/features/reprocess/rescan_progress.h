#pragma once
// What the rescan's progress dialog shows, on the processing and the re-edit screen alike: a
// receipt of one page gets a spinner with a plain text; one of several pages names the page
// being read and fills a bar to it.
#include <QString>

#include <optional>

namespace pq {

struct RescanProgress
{
    QString text;
    bool showsBar = false;
    // The bar's fill, 0 to 1; 0 without a bar.
    double fraction = 0.0;

    bool operator==(const RescanProgress &) const = default;
};

// page is the 1-based page being read, or nothing before the first page starts (read as 1).
RescanProgress rescanProgressFor(qsizetype pageCount, std::optional<int> page);

} // namespace pq
