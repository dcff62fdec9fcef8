#pragma once
// The one escaper of values put into Drive query literals ('…'). Every value inserted into a
// query (names, ids, labels, markers) goes through it, so no value can end the literal early.
#include <QString>

namespace pq {

// Backslash first (so the escapes added next are not doubled), then the single quote.
QString escapeDriveQueryValue(const QString &value);
// The value escaped and wrapped in single quotes: 'it\'s'.
QString driveQueryLiteral(const QString &value);

} // namespace pq
