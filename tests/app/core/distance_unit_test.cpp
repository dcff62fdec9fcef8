/*
 * Checks that distance units survive being stored by name and that a country code picks the right
 * default, with kilometres as the answer for anything not matched exactly, including other
 * spellings, lower-case codes and empty text.
 */
#include "core/distance_unit.h"

#include <gtest/gtest.h>

namespace pq {

TEST(DistanceUnit, OnlyExactMilesReadsAsMiles)
{
    EXPECT_EQ(distanceUnitFromName(QStringLiteral("miles")), DistanceUnit::miles);
    for (const char *other : {"kilometres", "Miles", "mi", "", " miles"})
        EXPECT_EQ(distanceUnitFromName(QString::fromUtf8(other)), DistanceUnit::kilometres) << other;
    // Written names must read back as the same unit, or a saved choice would change on loading.
    for (auto unit : {DistanceUnit::kilometres, DistanceUnit::miles})
        EXPECT_EQ(distanceUnitFromName(distanceUnitName(unit)), unit);
}

TEST(DistanceUnit, DefaultsToMilesOnlyForFourCountries)
{
    for (const char *code : {"US", "GB", "LR", "MM"})
        EXPECT_EQ(defaultDistanceUnitForCountry(QString::fromUtf8(code)), DistanceUnit::miles) << code;
    for (const char *code : {"us", "AU", "DE", ""})
        EXPECT_EQ(defaultDistanceUnitForCountry(QString::fromUtf8(code)), DistanceUnit::kilometres) << code;
}

} // namespace pq
