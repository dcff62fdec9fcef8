#include "core/distance_unit.h"

#include <QStringList>

namespace pq {

QString distanceUnitName(DistanceUnit unit)
{
    return unit == DistanceUnit::miles ? QStringLiteral("miles") : QStringLiteral("kilometres");
}

DistanceUnit distanceUnitFromName(const QString &name)
{
    return name == QLatin1String("miles") ? DistanceUnit::miles : DistanceUnit::kilometres;
}

QString distanceUnitShortLabel(DistanceUnit unit)
{
    return unit == DistanceUnit::miles ? QStringLiteral("mi") : QStringLiteral("km");
}

QString distanceUnitLabel(DistanceUnit unit)
{
    return unit == DistanceUnit::miles ? QStringLiteral("Miles") : QStringLiteral("Kilometres");
}

DistanceUnit defaultDistanceUnitForCountry(const QString &countryCode)
{
    static const QStringList milesCountries{QStringLiteral("US"), QStringLiteral("GB"), QStringLiteral("LR"),
                                            QStringLiteral("MM")};
    return milesCountries.contains(countryCode) ? DistanceUnit::miles : DistanceUnit::kilometres;
}

} // namespace pq
