#pragma once
// The text form of quantities with units, as kept in a receipt's quantity text: "2 Kilograms, 3 Hours".
#include <QList>
#include <QString>
#include <QStringList>

namespace pq {

struct QuantityUnitPair
{
    QString quantity;
    QString unit;
    bool operator==(const QuantityUnitPair &) const = default;
};

// Pairs with a blank quantity or unit are left out; the rest become "quantity unit", joined by ", ".
QString formatQuantityLine(const QList<QuantityUnitPair> &pairs);
// Splits at ","; each non-blank part is cut at its first space (no space: unit "").
QList<QuantityUnitPair> parseQuantityLine(const QString &text);
// The non-blank texts, as given, joined by ", ".
QString joinQuantityLines(const QStringList &texts);

} // namespace pq
