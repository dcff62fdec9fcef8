/*
 * Writes a duration as hours, minutes, seconds and six-digit microseconds: 90500 ms gives
 * "0:01:30.500000", and hours are neither padded nor wrapped at 24.
 */
#include "services/ocr/ocr_time_limit.h"

#include <QString>

namespace pq {

QString formatDurationForLog(milliseconds duration)
{
    const qint64 micros = duration.count() * 1000;
    const qint64 totalSeconds = micros / 1000000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(totalSeconds / 3600)
        .arg((totalSeconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace pq
