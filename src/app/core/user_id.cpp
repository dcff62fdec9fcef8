/*
 * Checks the length, then compares each UTF-16 unit with ASCII ranges, so accented letters and
 * non-Latin digits fail.
 */
#include "core/user_id.h"

namespace pq {

bool isValidUserId(const QString &uid)
{
    if (uid.isEmpty() || uid.size() > 128)
        return false;
    for (const QChar c : uid) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        if (!ok)
            return false;
    }
    return true;
}

} // namespace pq
