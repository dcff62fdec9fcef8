/*
 * Keeps one document per user in Firestore through its REST interface. An operation first checks
 * the user id, then awaits an ID token, builds the request with it and sends it under the shared
 * time limit. Reading and recording throw on a refused request, while write and clear turn the
 * same failures into log lines. A missing document is an ordinary answer to a read or a delete,
 * not an error.
 */
#include "services/workspace/active_workspace_store.h"

#include "base/bounded_json.h"
#include "core/drive_id.h"
#include "base/endpoint_url.h"
#include "base/error_info.h"
#include "base/exceptions.h"
#include "core/user_id.h"
#include "services/google/authenticated_http_client.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/google_api_call.h"

#include <nlohmann/json.hpp>

namespace pq {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

const QString collection = QStringLiteral("activeWorkspace");

// Called before a token is fetched, because the id is joined into the document's name and URL as
// it stands.
void requireUid(const QString &uid)
{
    if (!isValidUserId(uid))
        throw StateError(UserWords(u"The signed-in user's id is not valid."));
}

HttpRequest authorised(HttpRequest request, const QString &idToken)
{
    request.setHeader("Authorization", "Bearer " + idToken.toUtf8());
    return request;
}

} // namespace

// The network manager, clock and log are held by reference, so they must outlive the store and its
// running requests.
FirestoreActiveWorkspaceStore::FirestoreActiveWorkspaceStore(QUrl firestoreBase, QString projectId,
                                                             IdTokenSource idToken, QNetworkAccessManager &network,
                                                             Clock &clock, DiagnosticLog &log)
    : _base(requireAllowedEndpoint(firestoreBase, "The document store")), _projectId(std::move(projectId)),
      _idToken(std::move(idToken)), _network(network), _clock(clock), _log(log)
{
}

// The resource name that goes into a request body, so unlike the URL it carries the project id
// without percent-encoding.
QString FirestoreActiveWorkspaceStore::documentName(const QString &uid) const
{
    return QStringLiteral("projects/%1/databases/(default)/documents/%2/%3").arg(_projectId, collection, uid);
}

// The suffix follows "documents" directly: "/activeWorkspace/u1" addresses one document, ":commit"
// the method that applies a list of writes.
QUrl FirestoreActiveWorkspaceStore::documentsUrl(const QString &suffix) const
{
    QByteArray path = "/v1/projects/" + QUrl::toPercentEncoding(_projectId) + "/databases/(default)/documents";
    path += suffix.toUtf8();
    return googleApiUrl(_base, path);
}

QCoro::Task<std::optional<QString>> FirestoreActiveWorkspaceStore::read(QString uid)
{
    requireUid(uid);
    const QString idToken = co_await _idToken();
    HttpRequest request = authorised(getRequest(documentsUrl(QLatin1Char('/') + collection + QLatin1Char('/') + uid)),
                                     idToken);
    const HttpResult result = co_await fetchHttp(_network, _clock, std::move(request), requestLimit);
    // Tested before the general status check, which would turn a user without a document into a
    // failure.
    if (result.status == 404)
        co_return std::nullopt;
    if (result.status < 200 || result.status >= 300)
        throw ApiException(result.status, googleErrorMessage(result.body), QStringLiteral("Active workspace read"));
    const json document = parseBoundedJson(result.body);
    if (document.is_discarded() || !document.is_object())
        throw HttpClientException(QStringLiteral("The document store answered with a body that is not JSON."));
    const auto fields = document.find("fields");
    if (fields == document.end() || !fields->is_object())
        co_return std::nullopt;
    // Firestore wraps a value in its type, so the id "abc" arrives as {"fields": {"rootFolderId":
    // {"stringValue": "abc"}}}. A layer that is absent or of another type means no project.
    const auto root = fields->find("rootFolderId");
    if (root == fields->end() || !root->is_object())
        co_return std::nullopt;
    const auto text = root->find("stringValue");
    if (text == root->end() || !text->is_string())
        co_return std::nullopt;
    const QString id = QString::fromStdString(text->get<std::string>());
    if (!isValidDriveId(id)) {
        _log.log(QStringLiteral("ActiveWorkspace: stored folder id is not a Drive id; ignored"));
        co_return std::nullopt;
    }
    co_return id;
}

QCoro::Task<> FirestoreActiveWorkspaceStore::record(QString uid, QString rootFolderId)
{
    requireUid(uid);
    const QString idToken = co_await _idToken();
    // A commit is used because the server's time can only be set through a transform. The update
    // has no field mask, so it replaces the whole document.
    ordered_json update;
    update["name"] = documentName(uid).toStdString();
    update["fields"]["rootFolderId"]["stringValue"] = rootFolderId.toStdString();
    ordered_json transform;
    transform["fieldPath"] = "updatedAt";
    transform["setToServerValue"] = "REQUEST_TIME";
    ordered_json write;
    write["update"] = std::move(update);
    write["updateTransforms"] = ordered_json::array({std::move(transform)});
    ordered_json body;
    body["writes"] = ordered_json::array({std::move(write)});
    HttpRequest request = authorised(jsonRequest("POST", documentsUrl(QStringLiteral(":commit")), body), idToken);
    const HttpResult result = co_await fetchHttp(_network, _clock, std::move(request), requestLimit);
    if (result.status < 200 || result.status >= 300)
        throw ApiException(result.status, googleErrorMessage(result.body), QStringLiteral("Active workspace write"));
}

QCoro::Task<> FirestoreActiveWorkspaceStore::write(QString uid, QString rootFolderId)
{
    try {
        // Awaited inside the try, so an invalid uid, a failed token and a refused request all end
        // in the log.
        co_await record(std::move(uid), std::move(rootFolderId));
    } catch (const std::exception &) {
        _log.log(QStringLiteral("ActiveWorkspace: write failed — ") + ErrorInfo::from(std::current_exception()).rawText);
    }
}

QCoro::Task<> FirestoreActiveWorkspaceStore::clear(QString uid)
{
    try {
        requireUid(uid);
        const QString idToken = co_await _idToken();
        HttpRequest request;
        request.method = "DELETE";
        request.url = documentsUrl(QLatin1Char('/') + collection + QLatin1Char('/') + uid);
        request = authorised(std::move(request), idToken);
        const HttpResult result = co_await fetchHttp(_network, _clock, std::move(request), requestLimit);
        // 404 counts as success: the document is already gone, which is what the caller wants.
        if ((result.status < 200 || result.status >= 300) && result.status != 404)
            throw ApiException(result.status, googleErrorMessage(result.body), QStringLiteral("Active workspace clear"));
    } catch (const std::exception &) {
        _log.log(QStringLiteral("ActiveWorkspace: clear failed — ") + ErrorInfo::from(std::current_exception()).rawText);
    }
}

} // namespace pq
