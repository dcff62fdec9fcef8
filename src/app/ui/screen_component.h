#pragma once
// Where a screen's QML file lives in the app's QML module (qrc:/Plumquill/<path in src/app>).
#include <QString>
#include <QUrl>

namespace pq {

inline QUrl screenComponent(const QString &pathInModule)
{
    return QUrl(QStringLiteral("qrc:/Plumquill/") + pathInModule);
}

} // namespace pq
