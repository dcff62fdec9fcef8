/*
 * Fetches and deletes single objects in a storage bucket, one HTTP request per call. Both
 * operations first await an ID token, then build the address with objectUrl, and hand the answer's
 * status back to the caller. A download checks the status and the announced length before it reads
 * the body, while a delete needs nothing but the status.
 */
#include "services/backend/storage_client.h"

#include "base/endpoint_url.h"
#include "base/exceptions.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_api_call.h"

namespace pq {

StorageClient::StorageClient(QUrl storageBase, QString bucket, IdTokenSource idTokens, QNetworkAccessManager &network,
                             Clock &clock)
    : _base(requireAllowedEndpoint(storageBase, "The storage endpoint")), _bucket(std::move(bucket)),
      _idTokens(std::move(idTokens)), _network(network), _clock(clock)
{
}

QUrl StorageClient::objectUrl(const QString &objectPath, bool forDownload) const
{
    // An object path "a/b.pdf" becomes the single segment "a%2Fb.pdf".
    const QByteArray path = "/v0/b/" + percentEncodeComponent(_bucket) + "/o/" + percentEncodeComponent(objectPath);
    // Without alt=media the same address answers with the object's metadata instead of its bytes.
    if (forDownload)
        return googleApiUrl(_base, path, {{QStringLiteral("alt"), QStringLiteral("media")}});
    return googleApiUrl(_base, path);
}

QCoro::Task<StorageClient::Download> StorageClient::download(QString objectPath, qint64 maxBytes)
{
    const QString idToken = co_await _idTokens();
    HttpRequest request = getRequest(objectUrl(objectPath, true));
    request.setHeader("Authorization", "Bearer " + idToken.toUtf8());
    HttpResponse response = co_await sendHttpRequest(_network, _clock, std::move(request), requestLimit);
    Download result;
    result.status = response.status();
    if (result.status != 200)
        co_return result;
    bool announced = false;
    // A missing or unreadable length leaves announced false, so only the size check after the read
    // can then catch a body that is too large.
    const qint64 length = response.header("Content-Length").toLongLong(&announced);
    if (announced && length > maxBytes) {
        result.tooLarge = true;
        co_return result;
    }
    QByteArray bytes = co_await response.readAtMost(maxBytes);
    // A body of exactly maxBytes is kept; a longer one is dropped and reported through tooLarge.
    if (bytes.size() > maxBytes) {
        result.tooLarge = true;
        co_return result;
    }
    result.bytes = std::move(bytes);
    co_return result;
}

QCoro::Task<int> StorageClient::remove(QString objectPath)
{
    const QString idToken = co_await _idTokens();
    HttpRequest request = getRequest(objectUrl(objectPath, false));
    request.method = "DELETE";
    request.setHeader("Authorization", "Bearer " + idToken.toUtf8());
    const HttpResult result = co_await fetchHttp(_network, _clock, std::move(request), requestLimit);
    co_return result.status;
}

} // namespace pq
