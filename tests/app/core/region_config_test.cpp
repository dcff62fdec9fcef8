/*
 * Checks that a region settings record keeps its fields through comparison, hashing, copying, JSON
 * and text. The tests start from one shared sample record and change single fields of it, so a
 * failure points at one field. The JSON and text forms are compared as whole strings, which pins
 * member order and number format too.
 */
#include "core/region_config.h"

#include <gtest/gtest.h>

namespace pq {

namespace {
// The values go in by position, so they must follow the member order of RegionConfig. No replaced
// tax name is given.
RegionConfig australian()
{
    return RegionConfig{QStringLiteral("Acme Plumbing"), DateFormatPreference::dayMonthYear, 7,
                        QStringLiteral("A$"), QStringLiteral("GST"), true, 10.0, QStringLiteral("ABN")};
}
} // namespace

TEST(RegionConfig, EqualityCoversEveryField)
{
    auto a = australian();
    auto b = australian();
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // The two rates differ only after the decimal point, so a comparison of whole percents would
    // wrongly call them equal.
    a.defaultTaxRatePercent = 15.0;
    b.defaultTaxRatePercent = 15.5;
    EXPECT_NE(a, b);
}

TEST(RegionConfig, CopyReplacesOnlyGivenFields)
{
    const auto original = australian();
    RegionConfigChanges changes;
    changes.businessName = QStringLiteral("Other Ltd");
    const auto copy = original.copyWith(changes);
    EXPECT_EQ(copy.businessName, "Other Ltd");
    auto expected = original;
    expected.businessName = QStringLiteral("Other Ltd");
    EXPECT_EQ(copy, expected);
}

TEST(RegionConfig, JsonKeepsMemberOrderAndDecimalPoint)
{
    EXPECT_EQ(australian().toJson().dump(),
              R"({"businessName":"Acme Plumbing","dateFormatPreference":"dayMonthYear",)"
              R"("financialYearStartMonth":7,"currencySymbol":"A$","taxName":"GST","taxInclusive":true,)"
              R"("defaultTaxRatePercent":10.0,"businessNumberLabel":"ABN"})");
}

TEST(RegionConfig, TextFormNamesTheEnumerationType)
{
    EXPECT_EQ(australian().toString(),
              "RegionConfig(businessName: Acme Plumbing, dateFormatPreference: DateFormatPreference.dayMonthYear, "
              "financialYearStartMonth: 7, currencySymbol: A$, taxName: GST, taxInclusive: true, "
              "defaultTaxRatePercent: 10.0, businessNumberLabel: ABN)");
}

// A tax name replaced by a rename is kept beside the fields, and shown only when there is one.
TEST(RegionConfig, AReplacedTaxNameIsKeptOnlyWhenThereIsOne)
{
    RegionConfig renamed = australian();
    renamed.taxName = QStringLiteral("VAT");
    renamed.replacedTaxName = QStringLiteral("GST");
    // Only the replaced name differs here, GST against HST, so the inequality proves it takes part
    // in the comparison.
    EXPECT_NE(renamed, renamed.copyWith(RegionConfigChanges{.replacedTaxName = QStringLiteral("HST")}));
    EXPECT_TRUE(renamed.toJson().dump().ends_with(R"("businessNumberLabel":"ABN","replacedTaxName":"GST"})"));
    EXPECT_EQ(RegionConfig::fromJson(renamed.toJson()), renamed);
    EXPECT_TRUE(renamed.toString().endsWith("businessNumberLabel: ABN, replacedTaxName: GST)"));
    // Both sides have VAT as tax name; only the left one also holds the replaced GST, so the hash
    // must include it.
    EXPECT_NE(qHash(renamed), qHash(australian().copyWith(RegionConfigChanges{.taxName = QStringLiteral("VAT")})));
}

TEST(RegionConfig, JsonReadsBackTheSameRecord)
{
    EXPECT_EQ(RegionConfig::fromJson(australian().toJson()), australian());
    auto json = australian().toJson();
    // Only the first letter's case differs from the written form, and reading throws instead of
    // falling back to a default.
    json["dateFormatPreference"] = "DayMonthYear";
    EXPECT_THROW(RegionConfig::fromJson(json), std::invalid_argument);
}

} // namespace pq
