#pragma once
// The one builder of A1 ranges: every range names its tab as a quoted title (single quotes
// inside doubled), then "!" and the cell part unchanged: 'Bob''s Tab'!A2:L.
#include <QString>

namespace pq {

QString quotedTabTitle(const QString &tabTitle);
QString a1Range(const QString &tabTitle, const QString &cellPart);

} // namespace pq
