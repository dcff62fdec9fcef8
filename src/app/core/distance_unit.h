#pragma once
// The vehicle logbook's distance unit, stored by name.
#include <QString>

namespace pq {

enum class DistanceUnit { kilometres, miles };

// "kilometres" / "miles".
QString distanceUnitName(DistanceUnit unit);
// Exactly "miles" is miles; any other text (the empty text included) is kilometres.
DistanceUnit distanceUnitFromName(const QString &name);
// "km" / "mi".
QString distanceUnitShortLabel(DistanceUnit unit);
// "Kilometres" / "Miles", as the unit prompt shows them.
QString distanceUnitLabel(DistanceUnit unit);
// Miles for "US", "GB", "LR" and "MM" (exact, upper case); kilometres for every other code.
DistanceUnit defaultDistanceUnitForCountry(const QString &countryCode);

} // namespace pq
