/*
 * Checks the currency and country tables against two outside sources, a golden JSON copy and the
 * system's ISO code lists, and then the lookups built on them. The file helpers return an empty
 * value when a file cannot be opened, so each test that uses them asserts on that first. Otherwise
 * a missing file would look like wrong table data.
 */
#include "core/currency.h"

#include <QFile>
#include <QSet>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace pq {

namespace {
// The ISO code lists of Debian's iso-codes package.
QSet<QString> isoCodes(const char *file, const char *table, const char *key)
{
    QFile f(QStringLiteral("/usr/share/iso-codes/json/") + QLatin1String(file));
    // The caller tells a missing package by the empty set. A file that opens but does not parse,
    // or lacks the table or key, throws instead.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const auto json = nlohmann::json::parse(f.readAll().toStdString());
    QSet<QString> codes;
    for (const auto &row : json.at(table))
        codes.insert(QString::fromStdString(row.at(key).get<std::string>()));
    return codes;
}

nlohmann::json goldenTables()
{
    QFile f(QStringLiteral(PLUMQUILL_TEST_FIXTURES_DIR "/currency/currency_tables.json"));
    // The empty braces give a JSON null, which fails the is_object check in the test.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return nlohmann::json::parse(f.readAll().toStdString());
}

QString text(const nlohmann::json &value)
{
    return QString::fromStdString(value.get<std::string>());
}
} // namespace

// Every row, in order: the symbol is what the region configuration stores, and the country
// table decides the first suggestion, so a single changed character matters.
TEST(Currency, TablesEqualTheGoldenCopyRowForRow)
{
    const nlohmann::json golden = goldenTables();
    ASSERT_TRUE(golden.is_object()) << "golden copy missing";
    const auto &rows = golden.at("currencies");
    // The sizes must match before the loop starts, because it uses the index of our table to read
    // the golden rows.
    ASSERT_EQ(qsizetype(rows.size()), currencies().size());
    for (qsizetype i = 0; i < currencies().size(); ++i) {
        const Currency expected{text(rows[i].at("code")), text(rows[i].at("name")), text(rows[i].at("symbol"))};
        EXPECT_EQ(currencies()[i], expected) << "row " << i << ": " << currencies()[i].label().toStdString()
                                             << " instead of " << expected.label().toStdString();
    }
    const auto &countries = golden.at("countries");
    ASSERT_EQ(qsizetype(countries.size()), countryCurrencyCodes().size());
    for (qsizetype i = 0; i < countryCurrencyCodes().size(); ++i) {
        const std::pair<QString, QString> expected{text(countries[i].at("country")), text(countries[i].at("currency"))};
        EXPECT_EQ(countryCurrencyCodes()[i], expected)
            << "row " << i << ": " << countryCurrencyCodes()[i].first.toStdString() << " -> "
            << countryCurrencyCodes()[i].second.toStdString();
    }
}

TEST(Currency, TablesHaveTheirSizesAndUniqueKeys)
{
    EXPECT_EQ(currencies().size(), 150);
    EXPECT_EQ(countryCurrencyCodes().size(), 195);
    // Sets drop duplicates, so a set as large as its table proves that the keys are unique.
    // Symbols need this as much as codes do, since bySymbol finds a currency by symbol alone.
    QSet<QString> codes, symbols, countries;
    for (const auto &c : currencies()) {
        codes.insert(c.code);
        symbols.insert(c.symbol);
    }
    for (const auto &[country, code] : countryCurrencyCodes()) {
        countries.insert(country);
        EXPECT_TRUE(codes.contains(code)) << code.toStdString();
    }
    EXPECT_EQ(codes.size(), 150);
    EXPECT_EQ(symbols.size(), 150);
    EXPECT_EQ(countries.size(), 195);
    QSet<QString> mapped;
    for (const auto &pair : countryCurrencyCodes())
        mapped.insert(pair.second);
    // These six currencies are in the table but no country maps to them. That leaves 150 - 6 = 144
    // codes shared by the 195 countries.
    EXPECT_EQ(codes - mapped, (QSet<QString>{"AWG", "BMD", "FKP", "GIP", "SHP", "XPF"}));
}

TEST(Currency, CodesAgreeWithTheIsoLists)
{
    const auto iso4217 = isoCodes("iso_4217.json", "4217", "alpha_3");
    const auto iso3166 = isoCodes("iso_3166-1.json", "3166-1", "alpha_2");
    ASSERT_FALSE(iso4217.isEmpty()) << "iso-codes is not installed";
    ASSERT_FALSE(iso3166.isEmpty()) << "iso-codes is not installed";
    // The check runs one way: each code in our tables must be in the ISO list, but ISO codes
    // absent from our tables are no failure.
    for (const auto &c : currencies()) {
        EXPECT_TRUE(iso4217.contains(c.code)) << c.code.toStdString();
        EXPECT_EQ(c.code.size(), 3);
    }
    for (const auto &[country, code] : countryCurrencyCodes())
        EXPECT_TRUE(iso3166.contains(country)) << country.toStdString();
}

TEST(Currency, LabelsAndLookups)
{
    EXPECT_EQ(currencies().front().label(), QStringLiteral("Afghan Afghani (؋)"));
    EXPECT_EQ(bySymbol("A$").label(), "Australian Dollar (A$)");
    EXPECT_EQ(bySymbol("€").code, "EUR");
    // The symbol must match exactly. A currency code, an empty text and a dollar sign with a
    // trailing blank all fall back to USD.
    for (const char *symbol : {"AUD", "", "$ "})
        EXPECT_EQ(bySymbol(QString::fromUtf8(symbol)), (Currency{"USD", "US Dollar", "$"})) << symbol;

    // Country codes are matched with their case, so "au" falls back to USD, as do an unknown code
    // and no country at all.
    const struct { std::optional<QString> country; const char *code; } cases[] = {
        {QStringLiteral("IE"), "EUR"}, {QStringLiteral("ZW"), "USD"}, {QStringLiteral("KI"), "AUD"},
        {QStringLiteral("au"), "USD"}, {std::nullopt, "USD"},        {QStringLiteral("XX"), "USD"},
        {QStringLiteral("GB"), "GBP"}, {QStringLiteral("CI"), "XOF"}, {QStringLiteral("LI"), "CHF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(defaultCurrencyForCountry(c.country).code, c.code) << c.country.value_or("none").toStdString();
}

} // namespace pq
