/*
 * Percent-encodes each pair in list order, duplicate keys included.
 */
#include "base/form_url_encoding.h"

#include <QUrl>

namespace pq {

QByteArray formUrlEncode(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &[key, value] : fields) {
        // Even an empty pair adds "=", so this is false only for the first pair.
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

} // namespace pq
