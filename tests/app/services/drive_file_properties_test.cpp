/*
 * Checks how typed settings are turned into the string properties kept on a Drive file, and back
 * again. For region, cashbook conversion, e-mail filter and logbook unit there is a reader that
 * takes a property map and answers nothing when the setting is not there. The first three also
 * have a writer, tested by feeding its output through applied() into the reader. Values are
 * compared exactly, case included, and most unreadable optional values fall back to a default
 * instead of failing the whole setting.
 */
#include "services/drive_file_properties.h"
#include "services/drive_service.h"
#include "services/sheets_service.h"

#include <gtest/gtest.h>

namespace pq {

namespace {
DriveAppProperties props(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    DriveAppProperties map;
    for (const auto &[k, v] : entries)
        map.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return map;
}

// Plays the part of Drive storing a write: an entry without a value leaves no property behind.
// Starting from an empty map, it yields what a later read would see.
DriveAppProperties applied(const DrivePropertyWrite &write)
{
    DriveAppProperties map;
    for (const auto &[k, v] : write) {
        if (v)
            map.insert(k, *v);
    }
    return map;
}
} // namespace

TEST(RegionConfigProperties, RequiresExactDateFormatAndWholeMonth)
{
    // Both keys must be present and valid, or there is no configuration at all. The format's name
    // is case-sensitive, and the month must be a whole number from 1 to 12, so "7.5", "0" and "13"
    // are refused while "12" passes.
    const struct { DriveAppProperties properties; bool configured; } cases[] = {
        {props({{"pqrpDateFormat", "dayMonthYear"}}), false},
        {props({{"pqrpFyStartMonth", "7"}}), false},
        {props({{"pqrpDateFormat", "DayMonthYear"}, {"pqrpFyStartMonth", "7"}}), false},
        {props({{"pqrpDateFormat", "dayMonthYear"}, {"pqrpFyStartMonth", "July"}}), false},
        {props({{"pqrpDateFormat", "dayMonthYear"}, {"pqrpFyStartMonth", "7.5"}}), false},
        {props({{"pqrpDateFormat", "dayMonthYear"}, {"pqrpFyStartMonth", "13"}}), false},
        {props({{"pqrpDateFormat", "dayMonthYear"}, {"pqrpFyStartMonth", "0"}}), false},
        {props({{"pqrpDateFormat", "yearMonthDay"}, {"pqrpFyStartMonth", "12"}}), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(regionConfigFromProperties(c.properties).has_value(), c.configured) << c.properties.keys().join(",").toStdString();
}

TEST(RegionConfigProperties, MissingKeysTakeDefaults)
{
    // These two properties are the least that makes a configuration. All the other fields come
    // from defaults.
    const auto config = regionConfigFromProperties(props({{"pqrpDateFormat", "monthDayYear"}, {"pqrpFyStartMonth", "4"}}));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dateFormatPreference, DateFormatPreference::monthDayYear);
    EXPECT_EQ(config->financialYearStartMonth, 4);
    EXPECT_EQ(config->businessName, "");
    EXPECT_EQ(config->currencySymbol, "$");
    EXPECT_EQ(config->taxName, "");
    EXPECT_TRUE(config->taxInclusive);
    EXPECT_EQ(config->defaultTaxRatePercent, 0.0);
    EXPECT_EQ(config->businessNumberLabel, "");
}

TEST(RegionConfigProperties, TaxFlagAndRateParsing)
{
    // Only the exact text "false" switches tax-inclusive off; "False", "no" and an empty text
    // leave it on. A rate that is no finite number, such as "ten" or "inf", reads as 0 and does
    // not discard the rest.
    const struct { const char *inclusive; const char *rate; bool taxInclusive; double percent; } cases[] = {
        {"false", "15", false, 15}, {"False", "12.5", true, 12.5}, {"no", "ten", true, 0},
        {"", "", true, 0}, {"true", "inf", true, 0},
    };
    for (const auto &c : cases) {
        const auto config = regionConfigFromProperties(props({{"pqrpDateFormat", "dayMonthYear"},
                                                              {"pqrpFyStartMonth", "1"},
                                                              {"pqrpTaxInclusive", c.inclusive},
                                                              {"pqrpTaxRate", c.rate}}));
        ASSERT_TRUE(config);
        EXPECT_EQ(config->taxInclusive, c.taxInclusive) << c.inclusive;
        EXPECT_EQ(config->defaultTaxRatePercent, c.percent) << c.rate;
    }
}

TEST(RegionConfigProperties, WritesAllEightKeysAndRoundTrips)
{
    RegionConfig config;
    // Accents, quotes and a comma show that the name is stored as it stands, without escaping or
    // splitting.
    config.businessName = QStringLiteral("Zoë's, \"Co\"");
    config.dateFormatPreference = DateFormatPreference::yearMonthDay;
    config.financialYearStartMonth = 10;
    config.currencySymbol = QStringLiteral("€");
    config.taxName = QStringLiteral("VAT");
    config.taxInclusive = false;
    config.defaultTaxRatePercent = 15;
    config.businessNumberLabel = QStringLiteral("VAT No.");
    const DrivePropertyWrite write = regionConfigProperties(config);
    ASSERT_EQ(write.size(), 8);
    const DriveAppProperties stored = applied(write);
    // A whole rate is written with a decimal, 15 as "15.0". The reader takes both forms.
    EXPECT_EQ(stored.value("pqrpTaxRate"), "15.0");
    EXPECT_EQ(stored.value("pqrpTaxInclusive"), "false");
    EXPECT_EQ(stored.value("pqrpFyStartMonth"), "10");
    EXPECT_EQ(stored.value("pqrpDateFormat"), "yearMonthDay");
    EXPECT_EQ(regionConfigFromProperties(stored), config);
}

TEST(CashbookConversionSettingsProperties, ShapeIsRequired)
{
    // The shape decides whether settings exist. Other valid keys do not make up for its absence,
    // and neither does a shape in the wrong case.
    EXPECT_FALSE(cashbookConversionSettingsFromProperties(
        props({{"pqcbHyperlink", "false"}, {"pqcbIncludeTax", "false"}, {"pqcbTaxSummaryCols", "net"}})));
    EXPECT_FALSE(cashbookConversionSettingsFromProperties(props({{"pqcbShape", "Separate"}})));
    const auto settings = cashbookConversionSettingsFromProperties(props({{"pqcbShape", "separate"}}));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->merchantItemsShape, MerchantItemsShape::separate);
    EXPECT_TRUE(settings->hyperlinkMerchant);
    EXPECT_TRUE(settings->includeTax);
    EXPECT_TRUE(settings->taxSummaryColumns.isEmpty()); // absent key: empty set
}

TEST(CashbookConversionSettingsProperties, TaxColumnsIgnoreUnknownAndCollapseDuplicates)
{
    // "Total" is not a known column and the second "net" repeats the first, so one column is left.
    // "FALSE" is not the exact "false", so the hyperlink stays on.
    const auto settings = cashbookConversionSettingsFromProperties(
        props({{"pqcbShape", "combined"}, {"pqcbTaxSummaryCols", "net,Total,net"}, {"pqcbHyperlink", "FALSE"}}));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->taxSummaryColumns, QList<TaxSummaryColumn>{TaxSummaryColumn::net});
    EXPECT_TRUE(settings->hyperlinkMerchant);
}

TEST(CashbookConversionSettingsProperties, RoundTripsAndDefaults)
{
    const CashbookConversionSettings defaults;
    EXPECT_EQ(defaults.merchantItemsShape, MerchantItemsShape::combined);
    // A fresh object has all four columns, but an absent key reads as none. The writer therefore
    // has to write the key for the defaults to survive.
    EXPECT_EQ(defaults.taxSummaryColumns.size(), 4);
    const DriveAppProperties stored = applied(cashbookConversionSettingsProperties(defaults));
    EXPECT_EQ(stored.value("pqcbTaxSummaryCols"), "totalSales,collected,paid,net");
    EXPECT_EQ(cashbookConversionSettingsFromProperties(stored), defaults);

    CashbookConversionSettings custom;
    custom.merchantItemsShape = MerchantItemsShape::separate;
    custom.hyperlinkMerchant = false;
    custom.includeTax = false;
    custom.taxSummaryColumns = {TaxSummaryColumn::paid, TaxSummaryColumn::totalSales};
    const DriveAppProperties customStored = applied(cashbookConversionSettingsProperties(custom));
    // Columns keep the order they were given in and are not sorted into the order of the defaults.
    EXPECT_EQ(customStored.value("pqcbTaxSummaryCols"), "paid,totalSales");
    EXPECT_EQ(cashbookConversionSettingsFromProperties(customStored), custom);

    // An empty choice is written as an empty text and reads back as empty, not as the four default
    // columns.
    custom.taxSummaryColumns.clear();
    EXPECT_EQ(applied(cashbookConversionSettingsProperties(custom)).value("pqcbTaxSummaryCols"), "");
    EXPECT_EQ(cashbookConversionSettingsFromProperties(applied(cashbookConversionSettingsProperties(custom))), custom);
}

TEST(EmailFilterPreferencesProperties, PresenceAndSplitting)
{
    // A property of another kind on the same file does not count as stored filter preferences.
    EXPECT_FALSE(emailFilterPreferencesFromProperties(props({{"pqrpRoot", "true"}})));
    const auto emptyTypes = emailFilterPreferencesFromProperties(props({{"pqefFileTypes", ""}, {"pqefKeywords", "Tax"}}));
    ASSERT_TRUE(emptyTypes);
    EXPECT_TRUE(emptyTypes->fileTypes.isEmpty());
    EXPECT_EQ(emptyTypes->keywords, "Tax");

    // The file types alone are enough for preferences to exist. The repeated "png" is dropped and
    // the first one keeps its place.
    const auto onlyTypes = emailFilterPreferencesFromProperties(props({{"pqefFileTypes", "png,pdf, heic,png"}}));
    ASSERT_TRUE(onlyTypes);
    EXPECT_EQ(onlyTypes->fileTypes, (QStringList{"png", "pdf", " heic"})); // stored order, not trimmed
    EXPECT_EQ(onlyTypes->keywords, "");

    const QStringList types{"pdf", "jpg"};
    // Keywords are one free text: the spaces and commas must come back untouched.
    const QString keywords = QStringLiteral(" Tax, Receipt ,Invoice");
    EXPECT_EQ(emailFilterPreferencesFromProperties(applied(emailFilterPreferencesProperties(types, keywords))),
              (EmailFilterPreferences{types, keywords}));
}

TEST(LogbookDistanceUnitProperties, AbsentIsNothing)
{
    // An absent key means no unit was chosen, which callers can tell from a stored one. A stored
    // but unknown unit is read as kilometres.
    EXPECT_FALSE(logbookDistanceUnitFromProperties(props({})));
    EXPECT_EQ(logbookDistanceUnitFromProperties(props({{"pqrpLogbookUnit", "miles"}})), DistanceUnit::miles);
    EXPECT_EQ(logbookDistanceUnitFromProperties(props({{"pqrpLogbookUnit", "furlongs"}})), DistanceUnit::kilometres);
}

} // namespace pq
