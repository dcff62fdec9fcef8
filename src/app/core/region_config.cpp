/*
 * Converts a RegionConfig to JSON and back, to a one-line text and to a hash, and makes altered
 * copies of it. The date order travels as a name: toJson() and toString() write it through
 * dateFormatPreferenceName(), and fromJson() looks it up again with the reverse function. A config
 * written by toJson() and read by fromJson() keeps its fields, including an empty replacedTaxName,
 * which is simply left out. A new field has to be added to each of these functions by hand, as
 * none of them lists the members automatically.
 */
#include "core/region_config.h"

#include "core/number_text.h"

#include <QHashFunctions>
#include <stdexcept>


namespace pq {

QString dateFormatPreferenceName(DateFormatPreference preference)
{
    switch (preference) {
    case DateFormatPreference::dayMonthYear:
        return QStringLiteral("dayMonthYear");
    case DateFormatPreference::monthDayYear:
        return QStringLiteral("monthDayYear");
    case DateFormatPreference::yearMonthDay:
        return QStringLiteral("yearMonthDay");
    }
    // Reached only by a value outside the three enumerators, such as a cast integer; the name is
    // then a null string.
    return {};
}

// Compares against the names the forward function gives, so the spelling lives in one place. A new
// enumerator must join this list too, or toJson() would write a name that fromJson() rejects.
std::optional<DateFormatPreference> dateFormatPreferenceFromName(const QString &name)
{
    for (auto value : {DateFormatPreference::dayMonthYear, DateFormatPreference::monthDayYear,
                       DateFormatPreference::yearMonthDay}) {
        if (dateFormatPreferenceName(value) == name)
            return value;
    }
    return std::nullopt;
}

// A set optional wins even when it holds "", 0 or false, so a text is cleared by passing an empty
// string, not by leaving it unset.
RegionConfig RegionConfig::copyWith(const RegionConfigChanges &changes) const
{
    RegionConfig copy = *this;
    if (changes.businessName)
        copy.businessName = *changes.businessName;
    if (changes.dateFormatPreference)
        copy.dateFormatPreference = *changes.dateFormatPreference;
    if (changes.financialYearStartMonth)
        copy.financialYearStartMonth = *changes.financialYearStartMonth;
    if (changes.currencySymbol)
        copy.currencySymbol = *changes.currencySymbol;
    if (changes.taxName)
        copy.taxName = *changes.taxName;
    if (changes.taxInclusive)
        copy.taxInclusive = *changes.taxInclusive;
    if (changes.defaultTaxRatePercent)
        copy.defaultTaxRatePercent = *changes.defaultTaxRatePercent;
    if (changes.businessNumberLabel)
        copy.businessNumberLabel = *changes.businessNumberLabel;
    if (changes.replacedTaxName)
        copy.replacedTaxName = *changes.replacedTaxName;
    return copy;
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
nlohmann::ordered_json RegionConfig::toJson() const
{
    nlohmann::ordered_json json;
    json["businessName"] = businessName.toStdString();
    json["dateFormatPreference"] = dateFormatPreferenceName(dateFormatPreference).toStdString();
    json["financialYearStartMonth"] = financialYearStartMonth;
    json["currencySymbol"] = currencySymbol.toStdString();
    json["taxName"] = taxName.toStdString();
    json["taxInclusive"] = taxInclusive;
    json["defaultTaxRatePercent"] = defaultTaxRatePercent;
    json["businessNumberLabel"] = businessNumberLabel.toStdString();
    if (!replacedTaxName.isEmpty())
        json["replacedTaxName"] = replacedTaxName.toStdString();
    return json;
}

RegionConfig RegionConfig::fromJson(const nlohmann::json &json)
{
    // at() throws on a missing key and get() on a value that is not a string, so neither falls
    // back to a default.
    auto text = [&](const char *key) { return QString::fromStdString(json.at(key).get<std::string>()); };
    RegionConfig config;
    config.businessName = text("businessName");
    const auto preference = dateFormatPreferenceFromName(text("dateFormatPreference"));
    if (!preference)
        throw std::invalid_argument("unknown dateFormatPreference");
    config.dateFormatPreference = *preference;
    config.financialYearStartMonth = json.at("financialYearStartMonth").get<int>();
    config.currencySymbol = text("currencySymbol");
    config.taxName = text("taxName");
    config.taxInclusive = json.at("taxInclusive").get<bool>();
    // Accepts a whole number as well, so 10 and 10.0 read the same.
    config.defaultTaxRatePercent = json.at("defaultTaxRatePercent").get<double>();
    config.businessNumberLabel = text("businessNumberLabel");
    // Without the key the field keeps its empty default, matching what toJson() leaves out.
    if (json.contains("replacedTaxName"))
        config.replacedTaxName = text("replacedTaxName");
    return config;
}

QString RegionConfig::toString() const
{
    const QString replaced =
        replacedTaxName.isEmpty() ? QString() : QStringLiteral(", replacedTaxName: ") + replacedTaxName;
    // The texts go through one arg() call, which fills the places in a single pass, so a business
    // name containing "%2" is not expanded. The last place follows %8 directly because the
    // replaced part brings its own comma.
    return QStringLiteral("RegionConfig(businessName: %1, dateFormatPreference: DateFormatPreference.%2, "
                          "financialYearStartMonth: %3, currencySymbol: %4, taxName: %5, taxInclusive: %6, "
                          "defaultTaxRatePercent: %7, businessNumberLabel: %8%9)")
        .arg(businessName, dateFormatPreferenceName(dateFormatPreference),
             QString::number(financialYearStartMonth), currencySymbol, taxName,
             taxInclusive ? QStringLiteral("true") : QStringLiteral("false"),
             shortestDecimal(defaultTaxRatePercent), businessNumberLabel, replaced);
}

// Mixes the same fields that operator== compares, so equal configs get equal hashes.
size_t qHash(const RegionConfig &config, size_t seed)
{
    return qHashMulti(seed, config.businessName, int(config.dateFormatPreference),
                      config.financialYearStartMonth, config.currencySymbol, config.taxName,
                      config.taxInclusive, config.defaultTaxRatePercent, config.businessNumberLabel,
                      config.replacedTaxName);
}

} // namespace pq
