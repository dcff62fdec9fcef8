#include "core/error_report.h"

#include <QStringList>

namespace pq {

QString describeDevice()
{
    return QStringLiteral("Linux");
}

QString truncateStackTrace(const QString &stack)
{
    constexpr int limit = 25;
    const QStringList pieces = stack.split(QLatin1Char('\n'));
    if (pieces.size() <= limit)
        return stack;
    return pieces.mid(0, limit).join(QLatin1Char('\n')) + QStringLiteral("\n… (")
           + QString::number(pieces.size() - limit) + QStringLiteral(" more lines truncated)");
}

QString buildErrorReport(const QString &context, const ErrorInfo &error, const QString &stackTrace)
{
    QString out;
    out += QStringLiteral("Context: ") + context + QLatin1Char('\n');
    out += QStringLiteral("Error type: ") + error.typeName + QLatin1Char('\n');
    out += QStringLiteral("Error: ") + error.rawText + QLatin1Char('\n');
    out += QLatin1Char('\n');
    out += QStringLiteral("Device: ") + describeDevice() + QLatin1Char('\n');
    out += QLatin1Char('\n');
    out += QStringLiteral("Stack trace:\n");
    out += truncateStackTrace(stackTrace) + QLatin1Char('\n');
    return out;
}

QString buildErrorReport(const QString &context, const ErrorInfo &error)
{
    return buildErrorReport(context, error, error.stackTrace);
}

} // namespace pq
