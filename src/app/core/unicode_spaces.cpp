/*
 * Replaces characters one for one in a copy, so length and positions stay the same.
 */
#include "core/unicode_spaces.h"

namespace pq {

QString normalizeUnicodeSpaces(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c != u' ' && c.category() == QChar::Separator_Space)
            c = u' ';
    }
    return out;
}

} // namespace pq
