#include "core/cell_text.h"

namespace pq {

bool startsLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@';
}

QString textCell(const QString &text)
{
    // Every non-empty text is prefixed, not only formula-like ones: the spreadsheet's parsing of
    // user input also changes plain texts ("007" → 7, "1/2" → a date, "TRUE" → a boolean, a
    // leading apostrophe is eaten), and a text must read back as it was written.
    if (text.isEmpty())
        return text;
    return QLatin1Char('\'') + text;
}

} // namespace pq
