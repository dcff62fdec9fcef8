#include "core/drive_query.h"

namespace pq {

QString escapeDriveQueryValue(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return escaped;
}

QString driveQueryLiteral(const QString &value)
{
    return QLatin1Char('\'') + escapeDriveQueryValue(value) + QLatin1Char('\'');
}

} // namespace pq
