#pragma once
// Objects of the backend's storage bucket over its REST interface: download and delete, each
// with the signed-in user's ID token as bearer. An object path travels as one URL segment
// (every "/" inside it percent-encoded), so a path can never step outside the bucket. The
// token goes only to the configured host: redirects are followed within that origin only.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace pq {

class StorageClient
{
public:
    using IdTokenSource = std::function<QCoro::Task<QString>()>;
    static constexpr milliseconds requestLimit{60000};

    struct Download
    {
        int status = 0;
        QByteArray bytes; // the object's content when status is 200, else empty
        bool tooLarge = false; // status 200 but the content is over maxBytes (not kept)
    };

    // storageBase: https://firebasestorage.googleapis.com (loopback in tests).
    StorageClient(QUrl storageBase, QString bucket, IdTokenSource idTokens, QNetworkAccessManager &network,
                  Clock &clock);

    // <base>/v0/b/<bucket>/o/<object path as one segment>[?alt=media]
    QUrl objectUrl(const QString &objectPath, bool forDownload) const;

    // The object's content. The status is the caller's to judge; only a transport failure
    // throws. A body over maxBytes (announced or received) is not read on: tooLarge is set.
    QCoro::Task<Download> download(QString objectPath, qint64 maxBytes);
    // The answer's status (200, 204, 404, …); transport failures throw.
    QCoro::Task<int> remove(QString objectPath);

private:
    QUrl _base;
    QString _bucket;
    IdTokenSource _idTokens;
    QNetworkAccessManager &_network;
    Clock &_clock;
};

} // namespace pq
