#include "core/region_config.h"

#include <gtest/gtest.h>

namespace pq {

namespace {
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

TEST(RegionConfig, PropertiesRoundTripWithRateDecimalPoint)
{
    auto config = australian();
    config.defaultTaxRatePercent = 15;
    const auto properties = regionConfigToProperties(config);
    EXPECT_EQ(properties.value("pqrpTaxRate"), "15.0");
    EXPECT_EQ(properties.value("pqrpFyStartMonth"), "7");
    EXPECT_EQ(properties.value("pqrpTaxInclusive"), "true");
    EXPECT_EQ(properties.size(), 8);
    EXPECT_EQ(regionConfigFromProperties(properties), config);
}

TEST(RegionConfig, PropertiesParseRules)
{
    const QMap<QString, QString> minimal{{"pqrpDateFormat", "monthDayYear"}, {"pqrpFyStartMonth", "4"}};
    const auto parsed = regionConfigFromProperties(minimal);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->currencySymbol, "$");
    EXPECT_EQ(parsed->businessName, "");
    EXPECT_TRUE(parsed->taxInclusive);
    EXPECT_EQ(parsed->defaultTaxRatePercent, 0.0);
    EXPECT_EQ(parsed->financialYearStartMonth, 4);

    auto withOthers = minimal;
    withOthers["pqrpTaxInclusive"] = "FALSE";
    withOthers["pqrpTaxRate"] = "abc";
    EXPECT_TRUE(regionConfigFromProperties(withOthers)->taxInclusive);
    EXPECT_EQ(regionConfigFromProperties(withOthers)->defaultTaxRatePercent, 0.0);
    withOthers["pqrpTaxInclusive"] = "false";
    withOthers["pqrpTaxRate"] = "12.5";
    EXPECT_FALSE(regionConfigFromProperties(withOthers)->taxInclusive);
    EXPECT_EQ(regionConfigFromProperties(withOthers)->defaultTaxRatePercent, 12.5);

    EXPECT_FALSE(regionConfigFromProperties({{"pqrpDateFormat", "dayMonthYear"}}));
    EXPECT_FALSE(regionConfigFromProperties({{"pqrpDateFormat", "DayMonthYear"}, {"pqrpFyStartMonth", "1"}}));
    EXPECT_FALSE(regionConfigFromProperties({{"pqrpDateFormat", "dayMonthYear"}, {"pqrpFyStartMonth", "7.0"}}));
    // The start month is taken as parsed, without a range check.
    EXPECT_EQ(regionConfigFromProperties({{"pqrpDateFormat", "dayMonthYear"}, {"pqrpFyStartMonth", "13"}})
                  ->financialYearStartMonth,
              13);
}

} // namespace pq
