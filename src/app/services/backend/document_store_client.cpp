/*
 * Reads and writes documents by turning segment lists into REST requests and the store's typed
 * JSON into StoredDocument. Public methods check the shape of the path first, then go through
 * send, which adds the token, maps failures to exceptions and returns a JSON object, or null for a
 * tolerated 404. Creates and merges build a write and pass it to commit, while reads and deletes
 * address the document or collection by URL. No documents are cached, so each call asks the store
 * again.
 */
#include "services/backend/document_store_client.h"

#include "base/bounded_json.h"
#include "base/endpoint_url.h"
#include "base/exceptions.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_api_call.h"

#include <QRandomGenerator>

namespace pq {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Looks up the inner value of a typed field: with {"name":{"stringValue":"x"}}, field "name" and
// kind "stringValue" lead to "x", while kind "booleanValue" gives nullptr. The pointer refers into
// fields, so it is valid only while that JSON is unchanged.
const json *typedValue(const json &fields, const char *field, const char *kind)
{
    if (!fields.is_object())
        return nullptr;
    const auto value = fields.find(field);
    if (value == fields.end() || !value->is_object())
        return nullptr;
    const auto inner = value->find(kind);
    return inner == value->end() ? nullptr : &*inner;
}

// For example, users/u1 has two segments and passes as a document, while users or users/u1/items
// passes as a collection. The segments "." and ".." are refused because percent-encoding leaves
// dots as they are and URL handling could resolve them to another path.
void requireSegments(const QStringList &segments, bool document)
{
    // Collections have an odd number of segments, documents an even one; none is empty.
    const bool shapeOk = !segments.isEmpty() && (segments.size() % 2 == 0) == document;
    bool filled = true;
    for (const QString &s : segments)
        filled = filled && !s.isEmpty() && s != QLatin1String(".") && s != QLatin1String("..");
    if (!shapeOk || !filled)
        throw ProgrammingError(QStringLiteral("Not a document store path: ") + segments.join(QLatin1Char('/')));
}

} // namespace

std::optional<QString> StoredDocument::text(const char *field) const
{
    const json *value = typedValue(fields, field, "stringValue");
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> StoredDocument::boolean(const char *field) const
{
    const json *value = typedValue(fields, field, "booleanValue");
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<QDateTime> StoredDocument::timestamp(const char *field) const
{
    const json *value = typedValue(fields, field, "timestampValue");
    if (!value || !value->is_string())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(QString::fromStdString(value->get<std::string>()), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

bool StoredDocument::isNull(const char *field) const
{
    // The stored value is itself JSON null, so the test is whether the pointer was found, not what
    // it points to.
    return typedValue(fields, field, "nullValue") != nullptr;
}

json documentText(const QString &text)
{
    return json{{"stringValue", text.toStdString()}};
}

json documentBoolean(bool value)
{
    return json{{"booleanValue", value}};
}

json documentNull()
{
    return json{{"nullValue", nullptr}};
}

DocumentStoreClient::DocumentStoreClient(QUrl firestoreBase, QString projectId, IdTokenSource idTokens,
                                         QNetworkAccessManager &network, Clock &clock)
    : _base(requireAllowedEndpoint(firestoreBase, "The document store")), _projectId(std::move(projectId)),
      _idTokens(std::move(idTokens)), _network(network), _clock(clock)
{
}

QString DocumentStoreClient::newDocumentId()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    // The alphabet has 26 + 26 + 10 = 62 characters; bounded(62) gives 0 to 61, which never
    // reaches the terminating zero. The system generator makes ids hard to predict and clashes
    // unlikely.
    for (int i = 0; i < 20; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]);
    return id;
}

// An empty list yields the documents root, which commit uses to build its URL.
QByteArray DocumentStoreClient::encodedPath(const QStringList &segments) const
{
    QByteArray path = "/v1/projects/" + percentEncodeComponent(_projectId) + "/databases/(default)/documents";
    for (const QString &segment : segments)
        path += '/' + percentEncodeComponent(segment);
    return path;
}

// The name travels inside the JSON body, not in a URL, so its segments are joined without
// percent-encoding. The two-argument arg fills both places in one pass, so a "%2" within the
// project id is not replaced.
QString DocumentStoreClient::documentName(const QStringList &segments) const
{
    return QStringLiteral("projects/%1/databases/(default)/documents/%2").arg(_projectId, segments.join(QLatin1Char('/')));
}

// The result has two distinct empty forms: null means a 404 that the caller chose to accept, and
// an empty object means success without a body. getDocument relies on the difference.
QCoro::Task<json> DocumentStoreClient::send(QByteArray method, QUrl url, std::optional<ordered_json> body,
                                            bool notFoundIsEmpty)
{
    const QString idToken = co_await _idTokens();
    HttpRequest request = body ? jsonRequest(std::move(method), std::move(url), *body) : getRequest(std::move(url));
    // getRequest is used for every request without a body, so the real method, such as DELETE, has
    // to be set afterwards.
    if (!body)
        request.method = std::move(method);
    request.setHeader("Authorization", "Bearer " + idToken.toUtf8());
    const HttpResult result = co_await fetchHttp(_network, _clock, std::move(request), requestLimit);
    if (result.status == 404 && notFoundIsEmpty)
        co_return json();
    if (result.status < 200 || result.status >= 300)
        throw ApiException(result.status, googleErrorMessage(result.body), QStringLiteral("Document store"));
    // A blank success body is read as {} so that it passes the object check below and is not taken
    // for a missing document.
    const json answer = result.body.trimmed().isEmpty() ? json::object() : parseBoundedJson(result.body);
    if (!answer.is_object())
        throw HttpClientException(QStringLiteral("The document store answered with a body that is not JSON."));
    co_return answer;
}

QCoro::Task<QList<StoredDocument>> DocumentStoreClient::listDocuments(QStringList collectionPath)
{
    requireSegments(collectionPath, false);
    QList<StoredDocument> documents;
    QString pageToken;
    // A server that keeps handing out page tokens must not keep the caller forever.
    for (int page = 0; page < 1000; ++page) {
        QueryItems query{{QStringLiteral("pageSize"), QString::number(pageSize)}};
        if (!pageToken.isEmpty())
            query.append({QStringLiteral("pageToken"), pageToken});
        QUrl url = googleApiUrl(_base, encodedPath(collectionPath), query);
        QByteArray method = "GET";
        std::optional<ordered_json> none;
        const json answer = co_await send(std::move(method), std::move(url), std::move(none), true);
        if (answer.is_object() && answer.contains("documents") && answer["documents"].is_array()) {
            for (const json &document : answer["documents"]) {
                const QString name = jsonText(document, "name");
                StoredDocument stored;
                // The name is the full resource path; for one ending in /users/u1/items/abc the id
                // is abc. An entry without a name gets an empty id and is skipped below.
                stored.id = name.section(QLatin1Char('/'), -1);
                if (document.contains("fields") && document["fields"].is_object())
                    stored.fields = document["fields"];
                if (!stored.id.isEmpty())
                    documents.append(std::move(stored));
            }
        }
        // The next round sends this token back to continue the listing; an answer without one is
        // the last page.
        pageToken = jsonText(answer, "nextPageToken");
        if (pageToken.isEmpty())
            co_return documents;
    }
    throw HttpClientException(QStringLiteral("The document store kept answering with more pages."));
}

QCoro::Task<std::optional<StoredDocument>> DocumentStoreClient::getDocument(QStringList documentPath)
{
    requireSegments(documentPath, true);
    QUrl url = googleApiUrl(_base, encodedPath(documentPath));
    QByteArray method = "GET";
    std::optional<ordered_json> none;
    const json answer = co_await send(std::move(method), std::move(url), std::move(none), true);
    // Null can only come from the accepted 404, since send rejects other answers that are not
    // objects. A document without fields still comes back, with an empty fields object.
    if (answer.is_null())
        co_return std::nullopt;
    StoredDocument stored;
    stored.id = documentPath.last();
    if (answer.contains("fields") && answer["fields"].is_object())
        stored.fields = answer["fields"];
    co_return stored;
}

QCoro::Task<> DocumentStoreClient::deleteDocument(QStringList documentPath)
{
    requireSegments(documentPath, true);
    QUrl url = googleApiUrl(_base, encodedPath(documentPath));
    QByteArray method = "DELETE";
    std::optional<ordered_json> none;
    // The answer is ignored; passing true is what makes deleting a missing document succeed.
    co_await send(std::move(method), std::move(url), std::move(none), true);
}

QCoro::Task<> DocumentStoreClient::commit(ordered_json write)
{
    ordered_json body;
    body["writes"] = ordered_json::array({std::move(write)});
    // The suffix is added after encoding because its colon must stay literal. Unlike the reads, a
    // commit passes false below, so a 404 is thrown as an ApiException.
    QUrl url = googleApiUrl(_base, encodedPath({}) + ":commit");
    QByteArray method = "POST";
    std::optional<ordered_json> sent = std::move(body);
    co_await send(std::move(method), std::move(url), std::move(sent), false);
}

QCoro::Task<QString> DocumentStoreClient::createDocument(QStringList collectionPath, json fields,
                                                         QStringList serverTimeFields)
{
    requireSegments(collectionPath, false);
    const QString id = newDocumentId();
    QStringList path = collectionPath;
    // Adding the id to the odd-length collection path makes it an even-length document path.
    path.append(id);
    ordered_json update;
    update["name"] = documentName(path).toStdString();
    update["fields"] = ordered_json(fields);
    ordered_json write;
    write["update"] = std::move(update);
    ordered_json transforms = ordered_json::array();
    for (const QString &field : serverTimeFields)
        transforms.push_back({{"fieldPath", field.toStdString()}, {"setToServerValue", "REQUEST_TIME"}});
    // The store sets these fields itself at commit time, so they need not be in fields; with none
    // requested, the key is left out.
    if (!transforms.empty())
        write["updateTransforms"] = std::move(transforms);
    // A clash with an existing id fails instead of overwriting another document.
    write["currentDocument"] = {{"exists", false}};
    co_await commit(std::move(write));
    co_return id;
}

QCoro::Task<> DocumentStoreClient::mergeFields(QStringList documentPath, json fields)
{
    requireSegments(documentPath, true);
    ordered_json update;
    update["name"] = documentName(documentPath).toStdString();
    update["fields"] = ordered_json(fields);
    // The mask limits the write to the keys given: fields a and b produce ["a","b"], and the
    // document's other fields stay. Without a mask the update would replace the whole document.
    // There is no exists condition, so a missing document is created.
    ordered_json mask = ordered_json::array();
    for (const auto &[key, _] : fields.items())
        mask.push_back(key);
    ordered_json write;
    write["update"] = std::move(update);
    write["updateMask"] = {{"fieldPaths", std::move(mask)}};
    co_await commit(std::move(write));
}

} // namespace pq
