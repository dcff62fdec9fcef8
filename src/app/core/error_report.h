#pragma once
// The plain-text report of one caught error that screens put on the clipboard.
#include "base/error_info.h"

#include <QString>

namespace pq {

// "Linux" on this desktop build.
QString describeDevice();

// Keeps the first 25 line-feed pieces of a stack and notes how many were cut.
QString truncateStackTrace(const QString &stack);

QString buildErrorReport(const QString &context, const ErrorInfo &error);
QString buildErrorReport(const QString &context, const ErrorInfo &error, const QString &stackTrace);

} // namespace pq
