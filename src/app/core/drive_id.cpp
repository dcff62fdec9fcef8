#include "core/drive_id.h"

namespace pq {

bool isValidDriveId(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                        || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace pq

namespace pq {

QString driveFileWebLink(const QString &fileId)
{
    static const QString host = QStringLiteral("drive.google.com");
    return QStringLiteral("https://") + host + QStringLiteral("/file/d/") + fileId + QStringLiteral("/view");
}

} // namespace pq
