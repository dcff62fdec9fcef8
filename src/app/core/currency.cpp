/*
 * Finds rows of the currency table by symbol or country, with the US Dollar row as the fallback.
 * Results are references into the list that currencies() returns, so that list must stay alive and
 * unchanged.
 */
#include "core/currency.h"

#include <QHash>

namespace pq {

QString Currency::label() const
{
    return name + QStringLiteral(" (") + symbol + QLatin1Char(')');
}

const Currency &usDollar()
{
    static const Currency &row = [] () -> const Currency & {
        for (const auto &currency : currencies()) {
            if (currency.code == QLatin1String("USD"))
                return currency;
        }
        // The table must hold a USD row; reaching this point is undefined behaviour.
        Q_UNREACHABLE();
    }();
    return row;
}

const Currency &bySymbol(const QString &symbol)
{
    for (const auto &currency : currencies()) {
        if (currency.symbol == symbol)
            return currency;
    }
    return usDollar();
}

const Currency &defaultCurrencyForCountry(const std::optional<QString> &countryCode)
{
    static const QHash<QString, const Currency *> byCountry = [] {
        QHash<QString, const Currency *> map;
        for (const auto &[country, code] : countryCurrencyCodes()) {
            for (const auto &currency : currencies()) {
                if (currency.code == code) {
                    // Keeps the address of the table row, not a copy. A country whose code matches
                    // no row gets no entry, so its lookup ends at the US Dollar.
                    map.insert(country, &currency);
                    break;
                }
            }
        }
        return map;
    }();
    if (!countryCode)
        return usDollar();
    const auto found = byCountry.constFind(*countryCode);
    return found == byCountry.constEnd() ? usDollar() : **found;
}

} // namespace pq
