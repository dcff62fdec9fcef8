/*
 * Converts between lists of quantity and unit pairs and a single line of text, and merges several
 * such lines into one. Writer and reader depend on the same two separators: a comma between pairs
 * and a space inside a pair.
 */
#include "core/quantity_formatting.h"

namespace pq {

QString formatQuantityLine(const QList<QuantityUnitPair> &pairs)
{
    QStringList parts;
    for (const auto &pair : pairs) {
        const QString quantity = pair.quantity.trimmed();
        const QString unit = pair.unit.trimmed();
        if (!quantity.isEmpty() && !unit.isEmpty())
            parts << quantity + QLatin1Char(' ') + unit;
    }
    return parts.join(QStringLiteral(", "));
}

QList<QuantityUnitPair> parseQuantityLine(const QString &text)
{
    QList<QuantityUnitPair> pairs;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return pairs;
    for (const QString &raw : trimmed.split(QLatin1Char(','))) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        // Only the first space cuts, so "2 Square Metres" becomes quantity "2" and unit "Square
        // Metres".
        const int space = part.indexOf(QLatin1Char(' '));
        if (space < 0)
            pairs.append({part, QString()});
        else
            pairs.append({part.left(space), part.mid(space + 1)});
    }
    return pairs;
}

QString joinQuantityLines(const QStringList &texts)
{
    QStringList kept;
    for (const QString &t : texts)
        if (!t.trimmed().isEmpty())
            kept << t;
    return kept.join(QStringLiteral(", "));
}

} // namespace pq
