#pragma once
#include "core/number_text.h"
// The regional and tax settings of one workspace: date order, financial-year start, currency
// symbol, tax name and rate, business name and number label.
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace pq {

enum class DateFormatPreference { dayMonthYear, monthDayYear, yearMonthDay };

// Stored by name: "dayMonthYear", "monthDayYear", "yearMonthDay".
QString dateFormatPreferenceName(DateFormatPreference preference);
// Exact, case-sensitive match of a name; nothing otherwise.
std::optional<DateFormatPreference> dateFormatPreferenceFromName(const QString &name);

struct RegionConfig;

// The fields a copy replaces; unset ones keep the original's value.
struct RegionConfigChanges
{
    std::optional<QString> businessName;
    std::optional<DateFormatPreference> dateFormatPreference;
    std::optional<int> financialYearStartMonth;
    std::optional<QString> currencySymbol;
    std::optional<QString> taxName;
    std::optional<bool> taxInclusive;
    std::optional<double> defaultTaxRatePercent;
    std::optional<QString> businessNumberLabel;
    std::optional<QString> replacedTaxName;
};

struct RegionConfig
{
    QString businessName;
    DateFormatPreference dateFormatPreference = DateFormatPreference::dayMonthYear;
    int financialYearStartMonth = 1; // 1 means the calendar year
    QString currencySymbol = QStringLiteral("$");
    QString taxName;                 // "" means no tax and no tax column
    bool taxInclusive = true;
    double defaultTaxRatePercent = 0.0;
    QString businessNumberLabel;
    // The tax name the current one replaced ("" when it never changed): year tabs made before
    // the change may still head their tax column with it, and tax tracking turned off leaves
    // every tab's column under it.
    QString replacedTaxName;

    bool operator==(const RegionConfig &) const = default;

    RegionConfig copyWith(const RegionConfigChanges &changes) const;

    // {"businessName", "dateFormatPreference", "financialYearStartMonth", "currencySymbol",
    //  "taxName", "taxInclusive", "defaultTaxRatePercent", "businessNumberLabel"} in that order,
    // then "replacedTaxName" only when it is not empty.
    nlohmann::ordered_json toJson() const;
    // Fails (nlohmann::json::exception or std::invalid_argument) on a missing key or a bad value;
    // "replacedTaxName" may be missing.
    static RegionConfig fromJson(const nlohmann::json &json);
    // "RegionConfig(businessName: …, dateFormatPreference: DateFormatPreference.dayMonthYear, …)",
    // with ", replacedTaxName: …" before the parenthesis only when there is one.
    QString toString() const;
};

size_t qHash(const RegionConfig &config, size_t seed = 0);

} // namespace pq
