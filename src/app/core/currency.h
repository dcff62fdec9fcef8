#pragma once
// The built-in table of world currencies the pickers choose from, and the first suggestion
// for the computer's country. The workspace itself keeps only the chosen symbol.
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace pq {

struct Currency
{
    QString code;   // ISO 4217, three capital letters
    QString name;   // English name
    QString symbol; // what the region configuration stores when this currency is chosen

    static Currency make(const char16_t *code, const char16_t *name, const char16_t *symbol)
    {
        return Currency{QString::fromUtf16(code), QString::fromUtf16(name), QString::fromUtf16(symbol)};
    }

    bool operator==(const Currency &) const = default;

    // "Australian Dollar (A$)": the text of a picker entry.
    QString label() const;
};

// The 150 currencies in picker order; no two share a symbol.
const QList<Currency> &currencies();
// The 195 countries (ISO 3166 alpha-2) with the code of their currency, grouped by currency.
const QList<std::pair<QString, QString>> &countryCurrencyCodes();

// The US Dollar row.
const Currency &usDollar();
// The first row whose symbol equals the text exactly; the US Dollar row when none does.
const Currency &bySymbol(const QString &symbol);
// The currency of a country code as given (upper case expected); the US Dollar row for an
// absent or unknown code.
const Currency &defaultCurrencyForCountry(const std::optional<QString> &countryCode);

} // namespace pq
