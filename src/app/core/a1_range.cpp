/*
 * Builds range text by joining strings; the cell part is not checked.
 */
#include "core/a1_range.h"

namespace pq {

QString quotedTabTitle(const QString &tabTitle)
{
    QString doubled = tabTitle;
    // Undoubled, a quote in the title would end the quoted name early.
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QString a1Range(const QString &tabTitle, const QString &cellPart)
{
    return quotedTabTitle(tabTitle) + QLatin1Char('!') + cellPart;
}

} // namespace pq
