#include "core/region_config.h"

#include "core/number_text.h"

#include <QHashFunctions>
#include <QRegularExpression>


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
    return {};
}

std::optional<DateFormatPreference> dateFormatPreferenceFromName(const QString &name)
{
    for (auto value : {DateFormatPreference::dayMonthYear, DateFormatPreference::monthDayYear,
                       DateFormatPreference::yearMonthDay}) {
        if (dateFormatPreferenceName(value) == name)
            return value;
    }
    return std::nullopt;
}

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
    return copy;
}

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
    return json;
}

QString RegionConfig::toString() const
{
    return QStringLiteral("RegionConfig(businessName: %1, dateFormatPreference: DateFormatPreference.%2, "
                          "financialYearStartMonth: %3, currencySymbol: %4, taxName: %5, taxInclusive: %6, "
                          "defaultTaxRatePercent: %7, businessNumberLabel: %8)")
        .arg(businessName, dateFormatPreferenceName(dateFormatPreference),
             QString::number(financialYearStartMonth), currencySymbol, taxName,
             taxInclusive ? QStringLiteral("true") : QStringLiteral("false"),
             shortestDecimal(defaultTaxRatePercent), businessNumberLabel);
}

size_t qHash(const RegionConfig &config, size_t seed)
{
    return qHashMulti(seed, config.businessName, int(config.dateFormatPreference),
                      config.financialYearStartMonth, config.currencySymbol, config.taxName,
                      config.taxInclusive, config.defaultTaxRatePercent, config.businessNumberLabel);
}

QMap<QString, QString> regionConfigToProperties(const RegionConfig &config)
{
    QMap<QString, QString> properties;
    properties.insert(region_keys::businessName, config.businessName);
    properties.insert(region_keys::dateFormat, dateFormatPreferenceName(config.dateFormatPreference));
    properties.insert(region_keys::fyStartMonth, QString::number(config.financialYearStartMonth));
    properties.insert(region_keys::currency, config.currencySymbol);
    properties.insert(region_keys::taxName, config.taxName);
    properties.insert(region_keys::taxInclusive,
                      config.taxInclusive ? QStringLiteral("true") : QStringLiteral("false"));
    properties.insert(region_keys::taxRate, shortestDecimal(config.defaultTaxRatePercent));
    properties.insert(region_keys::businessNumberLabel, config.businessNumberLabel);
    return properties;
}

namespace {

// A whole number as decimal digits with an optional sign (no blanks, no fraction).
std::optional<int> parseWholeNumber(const QString &text)
{
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?\\d+")));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<RegionConfig> regionConfigFromProperties(const QMap<QString, QString> &properties)
{
    const auto format = properties.constFind(region_keys::dateFormat);
    const auto month = properties.constFind(region_keys::fyStartMonth);
    if (format == properties.constEnd() || month == properties.constEnd())
        return std::nullopt;
    const auto preference = dateFormatPreferenceFromName(*format);
    const auto startMonth = parseWholeNumber(*month);
    if (!preference || !startMonth)
        return std::nullopt;

    RegionConfig config;
    config.businessName = properties.value(region_keys::businessName);
    config.dateFormatPreference = *preference;
    config.financialYearStartMonth = *startMonth;
    config.currencySymbol = properties.value(region_keys::currency, QStringLiteral("$"));
    config.taxName = properties.value(region_keys::taxName);
    config.taxInclusive = properties.value(region_keys::taxInclusive) != QLatin1String("false");
    config.defaultTaxRatePercent =
        parseDecimalStrict(properties.value(region_keys::taxRate)).value_or(0.0);
    config.businessNumberLabel = properties.value(region_keys::businessNumberLabel);
    return config;
}

} // namespace pq
