/*
 * Turns file, folder, sharing and property operations into Drive v3 REST requests and the JSON
 * answers back into Qt values. Small builders compose URLs and bodies without I/O, and send()
 * carries the JSON requests, while raw downloads and the permission delete go straight to
 * sendForBody(). Listings share listPages(), which follows page tokens, and content uploads share
 * uploadMultipart(). The state that changes between calls is the optional read snapshot:
 * readAppProperties() fills it and send() drops a file's entry around each change, so code that
 * alters a file's properties has to go through send().
 */
#include "services/google/google_drive_service.h"

#include "base/endpoint_url.h"
#include "base/error_info.h"
#include "base/exceptions.h"
#include "base/utf8.h"
#include "core/drive_query.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_api_call.h"

#include <QRandomGenerator>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace pq {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The field mask must name nextPageToken. Drive leaves out whatever the mask omits, and
// listPages() would then take the first page for the last.
const QString listFilesFields = QStringLiteral("nextPageToken, files(id,name,mimeType,modifiedTime)");
// Counting needs one entry per file and nothing from it, so only the id is requested.
const QString countFilesFields = QStringLiteral("nextPageToken, files(id)");

// Matches direct children only, not files deeper down, and excludes subfolders so that they are
// neither listed nor counted as files.
QString filesInFolderQuery(const QString &folderId)
{
    return driveQueryLiteral(folderId) + QStringLiteral(" in parents and trashed = false and mimeType != ")
           + driveQueryLiteral(DriveMimeTypes::folder);
}

// Has no trashed condition of its own; fileQuery() and listFolders() each add it.
QString inParents(const QString &folderId)
{
    return driveQueryLiteral(folderId) + QStringLiteral(" in parents");
}

QString hasProperty(const QString &key, const QString &value)
{
    return QStringLiteral("appProperties has { key=") + driveQueryLiteral(key) + QStringLiteral(" and value=")
           + driveQueryLiteral(value) + QStringLiteral(" }");
}

// Missing and unparsable times both give nullopt, so one odd entry does not fail a listing;
// listFiles() then sorts it as the epoch. A text such as 2024-03-01T10:15:30.123Z keeps its
// milliseconds.
std::optional<QDateTime> parseModifiedTime(const json &file)
{
    const QString text = jsonText(file, "modifiedTime");
    if (text.isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// Returns a reference into the page, so the page must outlive the loop over it; listPages() keeps
// it in a named local for that. A missing or non-array member reads as an empty page.
const json &filesOf(const json &page)
{
    // Static because the function returns a reference to it.
    static const json empty = json::array();
    const auto it = page.find("files");
    return it != page.end() && it->is_array() ? *it : empty;
}

// A missing key, a value that is no array and an empty array all give an empty list, so callers
// cannot tell them apart. Items that are not strings are skipped, since get<std::string>() would
// throw on them.
QStringList textList(const json &object, const char *key)
{
    QStringList list;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return list;
    for (const auto &item : *it) {
        if (item.is_string())
            list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

// Members that the request's field mask left out simply stay empty, which lets
// fetchAppProperties() use this on an answer holding nothing but appProperties. The id is not
// checked here; findFirstFile() and findFiles() do that themselves.
DriveFile driveFileFrom(const json &file)
{
    DriveFile result;
    result.id = jsonText(file, "id");
    result.name = jsonText(file, "name");
    result.parents = textList(file, "parents");
    const auto it = file.find("appProperties");
    if (it != file.end() && it->is_object()) {
        for (const auto &[key, value] : it->items()) {
            if (value.is_string())
                result.appProperties.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        }
    }
    return result;
}

// Used after requests that create something: a successful answer without an id is of no use to the
// caller, so it becomes a StateError instead of an empty id that would later address the whole
// files collection.
QString requireId(const json &answer, const char *what)
{
    const QString id = jsonText(answer, "id");
    if (id.isEmpty())
        throw StateError(UserWords(u"Google Drive did not return the id of the %1.").arg(QLatin1String(what)));
    return id;
}

// A boundary that occurs in neither part.
QByteArray newBoundary(const QByteArray &metadata, const QByteArray &content)
{
    // A boundary found inside the content would end that part early and cut the file. Each 64-bit
    // number takes at most 13 digits in base 36, so the result has at most 29 characters, within
    // the 70 that MIME allows, and needs no quoting in the header.
    for (;;) {
        QByteArray boundary = "pq_" + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
                              + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        if (!metadata.contains(boundary) && !content.contains(boundary))
            return boundary;
    }
}

} // namespace

// The base goes through requireAllowedEndpoint() before it is stored, and both URL builders start
// from the stored value. The client and the log are held by reference, so they must outlive this
// object and any of its coroutines still running.
GoogleDriveService::GoogleDriveService(AuthenticatedHttpClient &http, QUrl apiBase, DiagnosticLog &log)
    : _http(http), _apiBase(requireAllowedEndpoint(apiBase, "Drive API")), _log(log)
{
}

// An empty id addresses the collection, for listing and creating. The id is encoded here but the
// suffix is appended as it stands, so a caller that puts an id into the suffix must encode it
// first. Id abc with suffix /permissions gives /drive/v3/files/abc/permissions.
QUrl GoogleDriveService::filesUrl(const QString &fileId, const QByteArray &suffix, const QueryItems &query) const
{
    QByteArray path = "/drive/v3/files";
    if (!fileId.isEmpty())
        path += '/' + percentEncodeComponent(fileId);
    path += suffix;
    return googleApiUrl(_apiBase, path, query);
}

// Without an id the upload creates a file; with one it replaces that file's content. The
// uploadType has to agree with the two-part body that uploadMultipart() builds.
QUrl GoogleDriveService::uploadUrl(const QString &fileId) const
{
    QByteArray path = "/upload/drive/v3/files";
    if (!fileId.isEmpty())
        path += '/' + percentEncodeComponent(fileId);
    return googleApiUrl(_apiBase, path, {{QStringLiteral("uploadType"), QStringLiteral("multipart")}});
}

// Optional parameters are left out rather than sent empty: the first page has no token, and an
// unsorted query has no orderBy. The other parameters come from the same query for each page, so a
// token is sent back with the query that produced it.
HttpRequest GoogleDriveService::listRequest(const ListQuery &query, const QString &pageToken) const
{
    QueryItems items{{QStringLiteral("q"), query.q},
                     {QStringLiteral("spaces"), QStringLiteral("drive")},
                     {QStringLiteral("fields"), query.fields},
                     {QStringLiteral("pageSize"), QString::number(query.pageSize)}};
    if (!query.orderBy.isEmpty())
        items.append({QStringLiteral("orderBy"), query.orderBy});
    if (!pageToken.isEmpty())
        items.append({QStringLiteral("pageToken"), pageToken});
    return getRequest(filesUrl({}, {}, items));
}

// Without supportsAllDrives Drive treats a file on a shared drive as not found, so callers that
// may meet such files must pass true.
HttpRequest GoogleDriveService::getFileRequest(const QString &fileId, const QString &fields, bool supportsAllDrives) const
{
    QueryItems query{{QStringLiteral("fields"), fields}};
    if (supportsAllDrives)
        query.append({QStringLiteral("supportsAllDrives"), QStringLiteral("true")});
    return getRequest(filesUrl(fileId, {}, query));
}

// A PATCH changes only the fields present in the metadata. Parent changes do not belong there:
// Drive takes them as the addParents and removeParents query parameters.
HttpRequest GoogleDriveService::updateRequest(const QString &fileId, const ordered_json &metadata,
                                              const QueryItems &query) const
{
    return jsonRequest("PATCH", filesUrl(fileId, {}, query), metadata);
}

HttpRequest GoogleDriveService::propertiesRequest(const QString &fileId, const DrivePropertyWrite &properties) const
{
    // Only the listed keys are sent, so writers of other keys on the same file are untouched;
    // a key sent as null is removed.
    ordered_json map = ordered_json::object();
    // An absent value becomes null, while an empty string is still sent as a value. For example, a
    // set to 1 and b without a value give {"appProperties":{"a":"1","b":null}}, which sets a and
    // removes b.
    for (const auto &[key, value] : properties)
        map[utf8(key)] = value ? ordered_json(utf8(*value)) : ordered_json(nullptr);
    return updateRequest(fileId, ordered_json{{"appProperties", map}}, {});
}

HttpRequest GoogleDriveService::permissionsRequest(const QString &fileId, const QString &fields) const
{
    return getRequest(filesUrl(fileId, "/permissions", {{QStringLiteral("fields"), fields}}));
}

namespace {

// Adapts a property read to the JSON form the snapshot keeps; readAppProperties() converts it
// back. The task is taken by value so that it lives in this coroutine's frame: the lambda that
// passes it in returns before the read has finished.
QCoro::Task<json> propertiesAsJson(QCoro::Task<DriveAppProperties> read)
{
    const DriveAppProperties properties = co_await std::move(read);
    json out = json::object();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        out[it.key().toStdString()] = it.value().toStdString();
    co_return out;
}

// The file a request changes: every request but a GET, to /files/<id>.
std::optional<QString> changedFile(const HttpRequest &request)
{
    // Reads change nothing, so they must not drop what the snapshot holds.
    if (request.method == "GET")
        return std::nullopt;
    const QString path = request.url.path();
    static const QString marker = QStringLiteral("/files/");
    // The slash at the end of the marker matters: creating a file posts to /drive/v3/files, which
    // names no existing file and gives nullopt. Upload paths contain the same marker, so replacing
    // content counts as a change too.
    const qsizetype at = path.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + marker.size();
    qsizetype end = start;
    // Stops at the next slash, so /drive/v3/files/abc/permissions/7 gives abc. QUrl::path()
    // returns decoded text by default, which lets the id match the plain one readAppProperties()
    // builds its key from.
    while (end < path.size() && path.at(end) != u'/')
        ++end;
    return path.mid(start, end - start);
}

// Shared by send() and readAppProperties(): if the two built their keys differently, a change
// would leave the old properties in the snapshot.
QString propertiesKey(const QString &fileId)
{
    return QStringLiteral("props:") + fileId;
}

} // namespace

QCoro::Task<json> GoogleDriveService::send(HttpRequest request)
{
    // Worked out before the request is moved into the client call, after which its URL can no
    // longer be relied on.
    const std::optional<QString> changed = changedFile(request);
    if (!changed || !_snapshot)
        co_return co_await sendForJson(_http, std::move(request));
    // Dropped before the change and again once it is answered (or failed): a read that ran
    // meanwhile may hold the old properties.
    std::shared_ptr<ReadSnapshot> snapshot = _snapshot;
    // The local pointer keeps the snapshot alive over the wait and makes both forget() calls reach
    // the same object, even if setReadSnapshot() replaces the member meanwhile.
    const QString key = propertiesKey(*changed);
    snapshot->forget(key);
    std::exception_ptr failure;
    json answer;
    try {
        answer = co_await sendForJson(_http, std::move(request));
    } catch (...) {
        // Kept for later so that the second forget() runs on this path as well. A request whose
        // response was lost may still have changed the file.
        failure = std::current_exception();
    }
    snapshot->forget(key);
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

// ---- Listing ----

QCoro::Task<json> GoogleDriveService::listPages(ListQuery query, int wanted)
{
    // Entries are copied in here because each page is destroyed at the end of its round.
    json files = json::array();
    QString pageToken;
    QSet<QString> seenTokens;
    for (int pages = 1;; ++pages) {
        HttpRequest request = listRequest(query, pageToken);
        const json page = co_await send(std::move(request));
        for (const auto &file : filesOf(page)) {
            files.push_back(file);
            // Can stop in the middle of a page: with 200 wanted and pages of 150, it returns after
            // 50 entries of the second one. Entries are counted as they arrive, before callers
            // drop incomplete ones, so the final list may be shorter than wanted.
            if (wanted > 0 && int(files.size()) >= wanted)
                co_return files;
        }
        // Pages may be empty or short before the end: only a missing token ends the listing.
        pageToken = jsonText(page, "nextPageToken");
        if (pageToken.isEmpty())
            co_return files;
        // A token that comes back would lead through the same pages again, adding their files
        // twice and never ending.
        if (seenTokens.contains(pageToken))
            throw HttpClientException(QStringLiteral("Google Drive sent the same page token twice while listing files."));
        // Checked only when another page is due, so a listing of exactly maxListPages pages
        // succeeds. At 1000 files a page that allows a million files.
        if (pages >= maxListPages)
            throw HttpClientException(
                QStringLiteral("Google Drive listed more than %1 pages of files without an end.").arg(maxListPages));
        seenTokens.insert(pageToken);
    }
}

// Joins the given conditions with "and"; trashed files are excluded in every case. The two
// branches differ in the order of the conditions, not in what they match. With nothing set, the
// query matches everything not trashed, folders included, so callers narrow it themselves.
GoogleDriveService::ListQuery GoogleDriveService::fileQuery(const DriveFileQuery &query, int pageSize)
{
    QStringList conditions;
    if (query.mimeType) {
        conditions << QStringLiteral("mimeType = ") + driveQueryLiteral(*query.mimeType)
                   << QStringLiteral("trashed = false");
        if (query.parentId)
            conditions << inParents(*query.parentId);
    } else {
        if (query.parentId)
            conditions << inParents(*query.parentId);
        conditions << QStringLiteral("trashed = false");
    }
    if (query.name)
        conditions << QStringLiteral("name = ") + driveQueryLiteral(*query.name);
    if (query.appProperty)
        conditions << hasProperty(query.appProperty->first, query.appProperty->second);
    // Without wholeFile only ids are requested, and the name, parents and properties of the
    // resulting DriveFile stay empty. An empty orderBy is left out of the request, which leaves
    // the order to Drive.
    return ListQuery{conditions.join(QStringLiteral(" and ")),
                     query.wholeFile ? QStringLiteral("nextPageToken, files(id,name,parents,appProperties)")
                                     : QStringLiteral("nextPageToken, files(id)"),
                     pageSize, query.oldestFirst ? QStringLiteral("createdTime") : QString()};
}

// Asks for a single entry and returns nullopt if there is none or it has no id. When several files
// may match, oldestFirst makes the choice definite: the one created first.
QCoro::Task<std::optional<DriveFile>> GoogleDriveService::findFirstFile(DriveFileQuery query)
{
    ListQuery list = fileQuery(query, 1);
    const json files = co_await listPages(std::move(list), 1);
    if (files.empty() || jsonText(files.front(), "id").isEmpty())
        co_return std::nullopt;
    co_return driveFileFrom(files.front());
}

// Passing 0 reads the listing to its end. Entries without an id are dropped, since no later
// request could address them.
QCoro::Task<QList<DriveFile>> GoogleDriveService::findFiles(DriveFileQuery query)
{
    ListQuery list = fileQuery(query, listPageSize);
    const json files = co_await listPages(std::move(list), 0);
    QList<DriveFile> found;
    for (const auto &file : files) {
        if (!jsonText(file, "id").isEmpty())
            found.append(driveFileFrom(file));
    }
    co_return found;
}

QCoro::Task<QList<DriveFileSummary>> GoogleDriveService::listFiles(QString folderId, DriveFileSort sortBy,
                                                                   bool descending)
{
    // No orderBy is sent, because the whole list is sorted here once its last page has arrived.
    ListQuery query{filesInFolderQuery(folderId), listFilesFields};
    const json files = co_await listPages(std::move(query), 0);
    QList<DriveFileSummary> result;
    for (const auto &file : files) {
        DriveFileSummary summary{jsonText(file, "id"), jsonText(file, "name"), jsonText(file, "mimeType"),
                                 parseModifiedTime(file)};
        // An entry lacking its id, name or type is left out; a missing time is tolerated.
        if (summary.id.isEmpty() || summary.name.isEmpty() || summary.mimeType.isEmpty())
            continue;
        result.append(std::move(summary));
    }
    // Stands in for a missing time, so such files come last in the default newest-first order and
    // first in the ascending one.
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    auto ascending = [sortBy, &epoch](const DriveFileSummary &a, const DriveFileSummary &b) {
        // Compares by character code, so Z sorts before a.
        if (sortBy == DriveFileSort::name)
            return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
        return a.modifiedTime.value_or(epoch) < b.modifiedTime.value_or(epoch);
    };
    // Swapping the arguments, rather than reversing the sorted list, keeps files that compare
    // equal in the order Drive listed them. Negating the comparison instead would make equal items
    // each precede the other, which std::stable_sort() does not permit.
    if (descending)
        std::stable_sort(result.begin(), result.end(), [&](const auto &a, const auto &b) { return ascending(b, a); });
    else
        std::stable_sort(result.begin(), result.end(), ascending);
    co_return result;
}

QCoro::Task<QList<DriveFileSummary>> GoogleDriveService::listFolders(QString folderId)
{
    // Drive does the sorting by name, which has to happen on its side: the read stops at the
    // limit, and a local sort could only order whichever folders came first.
    ListQuery query{inParents(folderId) + QStringLiteral(" and trashed = false and mimeType = ")
                        + driveQueryLiteral(DriveMimeTypes::folder),
                    QStringLiteral("nextPageToken, files(id,name,mimeType,modifiedTime)"), folderListPageSize,
                    QStringLiteral("name")};
    // At most 200 subfolders, read past empty and partial pages.
    const json folders = co_await listPages(std::move(query), folderListPageSize);
    QList<DriveFileSummary> result;
    for (const auto &file : folders) {
        DriveFileSummary summary{jsonText(file, "id"), jsonText(file, "name"), jsonText(file, "mimeType"),
                                 parseModifiedTime(file)};
        if (summary.id.isEmpty() || summary.name.isEmpty())
            continue;
        // The query matches folders only, so a missing type can be filled in, whereas listFiles()
        // has to drop such an entry.
        if (summary.mimeType.isEmpty())
            summary.mimeType = DriveMimeTypes::folder;
        result.append(std::move(summary));
    }
    co_return result;
}

// Drive offers no count, so each page is read and its entries are counted: 2500 files take at
// least three requests. Entries that listFiles() would skip as incomplete are counted here.
QCoro::Task<int> GoogleDriveService::countFilesInFolder(QString folderId)
{
    ListQuery query{filesInFolderQuery(folderId), countFilesFields};
    const json files = co_await listPages(std::move(query), 0);
    co_return int(files.size());
}

// ---- Upload, content and download ----

QCoro::Task<json> GoogleDriveService::uploadMultipart(QByteArray method, QUrl url, QByteArray metadataJson,
                                                      QByteArray bytes, QString mimeType)
{
    const QByteArray boundary = newBoundary(metadataJson, bytes);
    QByteArray body;
    // The extra 256 bytes leave room for the boundary lines and part headers, so that a large file
    // is normally not copied again by a growing buffer. A longer type name only costs a
    // reallocation.
    body.reserve(bytes.size() + metadataJson.size() + 256);
    // The metadata part has to come first; Drive reads the second part as the content. The blank
    // line ends the part's headers.
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    body += metadataJson;
    // The line break before a boundary belongs to the boundary, so it adds nothing to the part
    // before it. That is how the stored file keeps its exact bytes.
    body += "\r\n--" + boundary + "\r\nContent-Type: " + mimeType.toUtf8() + "\r\n\r\n";
    body += bytes;
    // The two dashes after the boundary mark the end of the whole body.
    body += "\r\n--" + boundary + "--\r\n";

    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    request.hasBody = true;
    request.setHeader("Content-Type", "multipart/related; boundary=" + boundary);
    co_return co_await send(std::move(request));
}

// Not a coroutine itself: it hands its arguments on and returns the inner task. Since that path
// adds a marker even when no properties are given, plain uploads are also looked up after a lost
// response.
QCoro::Task<QString> GoogleDriveService::uploadFile(QByteArray bytes, QString fileName, QString mimeType,
                                                    QString parentFolderId)
{
    DriveAppProperties none;
    return uploadFileWithProperties(std::move(bytes), std::move(fileName), std::move(mimeType),
                                    std::move(parentFolderId), std::move(none));
}

QCoro::Task<QString> GoogleDriveService::uploadFileWithProperties(QByteArray bytes, QString fileName,
                                                                  QString mimeType, QString parentFolderId,
                                                                  DriveAppProperties properties)
{
    // A caller that gives the marker can look for this upload itself later, after this call
    // has failed every way.
    const QString marker = properties.value(QString(DriveKeys::uploadMarker), QUuid::createUuid().toString(QUuid::WithoutBraces));
    ordered_json appProperties = ordered_json::object();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        appProperties[utf8(it.key())] = utf8(it.value());
    // Set after the loop so that the marker is present even when the caller gave none. If one was
    // given, the same value is written again.
    appProperties[utf8(DriveKeys::uploadMarker)] = utf8(marker);
    const ordered_json metadata{{"name", utf8(fileName)},
                                {"parents", ordered_json::array({utf8(parentFolderId)})},
                                {"appProperties", std::move(appProperties)}};
    // Carries the error out of the handler, because C++ does not allow co_await inside a catch
    // block and the lookup below needs it.
    std::exception_ptr lost;
    try {
        QByteArray method = "POST";
        QUrl url = uploadUrl({});
        QByteArray metadataJson = jsonBody(metadata);
        const json answer = co_await uploadMultipart(std::move(method), std::move(url), std::move(metadataJson),
                                                     std::move(bytes), std::move(mimeType));
        co_return requireId(answer, "uploaded file");
    } catch (...) {
        // Only a lost response leaves the outcome unknown; an answer with a status did not store.
        if (!isLostResponse(std::current_exception()))
            throw;
        lost = std::current_exception();
    }

    // From here the upload can only be looked up, not repeated, because the bytes were moved into
    // the first attempt. The folder id is still intact: the metadata took its own copy.
    _log.log(QStringLiteral("Upload: lost response (%1) — checking Drive for marker %2").arg(errorSummary(lost), marker));
    DriveFileQuery query;
    query.parentId = std::move(parentFolderId);
    // Searching by marker rather than by name avoids taking an older file of the same name for
    // this upload.
    query.appProperty = std::pair<QString, QString>(QString(DriveKeys::uploadMarker), marker);
    const std::optional<DriveFile> stored = co_await findFirstFile(std::move(query));
    // Returning the stored id as a success keeps the caller from uploading the same content a
    // second time.
    if (stored) {
        _log.log(QStringLiteral("Upload: marker %1 found as file %2 — upload had actually succeeded").arg(marker, stored->id));
        co_return stored->id;
    }
    _log.log(QStringLiteral("Upload: marker %1 not found — genuinely failed").arg(marker));
    // The caller gets the original transport error. If the lookup itself throws, that error
    // reaches the caller instead.
    std::rethrow_exception(lost);
}

// The empty metadata object leaves name, folder and properties as they are, but the part must
// still be present in a multipart body. The content is always labelled as JSON, so this is for
// files of that type. A lost response is passed on to the caller without a check.
QCoro::Task<> GoogleDriveService::updateFileBytes(QByteArray bytes, QString fileId)
{
    QByteArray method = "PATCH";
    QUrl url = uploadUrl(fileId);
    QByteArray metadataJson = "{}";
    QString mimeType = DriveMimeTypes::json;
    co_await uploadMultipart(std::move(method), std::move(url), std::move(metadataJson), std::move(bytes),
                             std::move(mimeType));
}

QCoro::Task<QByteArray> GoogleDriveService::downloadFileBytes(QString fileId)
{
    // The transport reads the body chunk by chunk and fails after 20 s without a new chunk,
    // aborting the transfer; partial bytes are never returned.
    HttpRequest request = getRequest(filesUrl(fileId, {},
                                              {{QStringLiteral("alt"), QStringLiteral("media")},
                                               {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}}));
    // Uses sendForBody() because the alt=media answer is the file's content, not JSON. As a read,
    // it has no snapshot entry to drop.
    co_return co_await sendForBody(_http, std::move(request));
}

// For native spreadsheets, which have no stored bytes that downloadFileBytes() could fetch; Drive
// converts them on request.
QCoro::Task<QByteArray> GoogleDriveService::exportSheetAsXlsx(QString spreadsheetId)
{
    HttpRequest request = getRequest(filesUrl(spreadsheetId, "/export", {{QStringLiteral("mimeType"), DriveMimeTypes::xlsx}}));
    co_return co_await sendForBody(_http, std::move(request));
}

// An answer without a name gives an empty string, not an error.
QCoro::Task<QString> GoogleDriveService::getFileName(QString fileId)
{
    HttpRequest request = getFileRequest(fileId, QStringLiteral("name"), true);
    const json file = co_await send(std::move(request));
    co_return jsonText(file, "name");
}

// Looks at direct parents only, so a file in a subfolder gives false, as does an answer that lists
// no parents.
QCoro::Task<bool> GoogleDriveService::fileIsInFolder(QString fileId, QString folderId)
{
    HttpRequest request = getFileRequest(fileId, QStringLiteral("parents"), true);
    const json file = co_await send(std::move(request));
    co_return textList(file, "parents").contains(folderId);
}

// ---- Moving, renaming and trashing ----

QCoro::Task<> GoogleDriveService::reparentFile(QString fileId, QString targetFolderId,
                                              std::optional<QString> renameTo, bool supportsAllDrives)
{
    HttpRequest read = getFileRequest(fileId, QStringLiteral("parents"), supportsAllDrives);
    const json file = co_await send(std::move(read));
    // Removing every other parent makes the file leave each folder it was in. A file already in
    // the target keeps that parent: adding and removing the same one in a request is no move,
    // and with nothing to rename no request is sent at all.
    QStringList parents = textList(file, "parents");
    // Takes the target out of the list, so what remains is exactly what has to be removed. With
    // parents A and T and target T, only removeParents=A is sent; with T alone and a new name,
    // only the name changes; with A alone, T is added and A removed.
    const bool alreadyThere = parents.removeAll(targetFolderId) > 0;
    if (alreadyThere && parents.isEmpty() && !renameTo)
        co_return;
    QueryItems query;
    if (!alreadyThere)
        query.append({QStringLiteral("addParents"), targetFolderId});
    if (!parents.isEmpty())
        query.append({QStringLiteral("removeParents"), parents.join(QLatin1Char(','))});
    if (supportsAllDrives)
        query.append({QStringLiteral("supportsAllDrives"), QStringLiteral("true")});
    // Without a new name the body is an empty object, and the move rests on the query parameters
    // alone.
    const ordered_json metadata = renameTo ? ordered_json{{"name", utf8(*renameTo)}} : ordered_json::object();
    HttpRequest update = updateRequest(fileId, metadata, query);
    co_await send(std::move(update));
}

QCoro::Task<> GoogleDriveService::moveFileBetween(QString fileId, QString fromFolderId, QString targetFolderId,
                                                  std::optional<QString> renameTo, bool sharedDrives)
{
    // With no known source folder the parents have to be read first, and the file then leaves all
    // of them. With a known one, a single request is enough and other parents stay as they are.
    if (fromFolderId.isEmpty()) {
        co_await reparentFile(std::move(fileId), std::move(targetFolderId), std::move(renameTo), sharedDrives);
        co_return;
    }
    QueryItems query{{QStringLiteral("addParents"), targetFolderId}, {QStringLiteral("removeParents"), fromFolderId}};
    if (sharedDrives)
        query.append({QStringLiteral("supportsAllDrives"), QStringLiteral("true")});
    const ordered_json metadata = renameTo ? ordered_json{{"name", utf8(*renameTo)}} : ordered_json::object();
    HttpRequest update = updateRequest(fileId, metadata, query);
    co_await send(std::move(update));
}

// Sends no read first, so it suits only files that still sit at the top level, since that is the
// one parent it removes.
QCoro::Task<> GoogleDriveService::moveNewFileToFolder(QString fileId, QString folderId)
{
    // New spreadsheets are created at the top of My Drive.
    HttpRequest request = updateRequest(fileId, ordered_json::object(),
                                        {{QStringLiteral("addParents"), folderId},
                                         {QStringLiteral("removeParents"), driveRootId}});
    co_await send(std::move(request));
}

QCoro::Task<> GoogleDriveService::renameFile(QString fileId, QString newName)
{
    HttpRequest request = updateRequest(fileId, ordered_json{{"name", utf8(newName)}}, {});
    co_await send(std::move(request));
}

// Moves the file to the trash, from which it can be restored. Listings and searches here ask for
// trashed = false, so they no longer return it.
QCoro::Task<> GoogleDriveService::trashFile(QString fileId)
{
    HttpRequest request = updateRequest(fileId, ordered_json{{"trashed", true}}, {});
    co_await send(std::move(request));
}

// Sends metadata only, with no content. Unlike an upload it adds no marker, so after a lost
// response a caller can find the file only through properties it supplied itself.
QCoro::Task<QString> GoogleDriveService::createFileWithProperties(QString name, QString mimeType,
                                                                  QString parentFolderId, DriveAppProperties properties)
{
    ordered_json appProperties = ordered_json::object();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        appProperties[utf8(it.key())] = utf8(it.value());
    const ordered_json metadata{{"mimeType", utf8(mimeType)},
                                {"name", utf8(name)},
                                {"parents", ordered_json::array({utf8(parentFolderId)})},
                                {"appProperties", std::move(appProperties)}};
    HttpRequest request = jsonRequest("POST", filesUrl({}, {}, {{QStringLiteral("fields"), QStringLiteral("id")}}), metadata);
    const json answer = co_await send(std::move(request));
    co_return requireId(answer, "new file");
}

// ---- Folders ----

QCoro::Task<QString> GoogleDriveService::createFolder(QString name, QString parentId)
{
    // Drive allows several folders with the same name in one parent, so each call creates another
    // one. Callers that want to reuse a folder must search for it first.
    const ordered_json metadata{{"mimeType", utf8(DriveMimeTypes::folder)},
                                {"name", utf8(name)},
                                {"parents", ordered_json::array({utf8(parentId)})}};
    HttpRequest request = jsonRequest("POST", filesUrl({}, {}, {{QStringLiteral("fields"), QStringLiteral("id")}}), metadata);
    const json answer = co_await send(std::move(request));
    co_return requireId(answer, "new folder");
}

// ---- Sharing ----

QCoro::Task<> GoogleDriveService::shareFolderWithAnyone(QString folderId)
{
    // An existing link permission with another role (a writer link made elsewhere) is turned
    // into a reader one; adding a second would leave the writer link working.
    QString listedId = folderId;
    // The mask needs all three fields: the type finds the link permission, the role decides
    // whether it must change, and the id addresses the update.
    QString fields = QStringLiteral("permissions(id,type,role)");
    const QList<json> permissions = co_await listPermissions(std::move(listedId), std::move(fields));
    for (const json &permission : permissions) {
        const QString id = jsonText(permission, "id");
        if (jsonText(permission, "type") != QLatin1String("anyone") || id.isEmpty())
            continue;
        // Already shared as wanted, so nothing is written and repeated calls have no further
        // effect.
        if (jsonText(permission, "role") == QLatin1String("reader"))
            co_return;
        HttpRequest update = jsonRequest("PATCH", filesUrl(folderId, "/permissions/" + percentEncodeComponent(id), {}),
                                         ordered_json{{"role", "reader"}});
        co_await send(std::move(update));
        co_return;
    }
    // Reached only when no usable link permission was listed. With allowFileDiscovery false the
    // folder opens through its link but does not turn up in searches.
    HttpRequest request = jsonRequest("POST", filesUrl(folderId, "/permissions", {}),
                                      ordered_json{{"type", "anyone"}, {"role", "reader"}, {"allowFileDiscovery", false}});
    co_await send(std::move(request));
}

// The mask must wrap its fields as permissions(...), because that member is what gets read. If it
// is missing or no array, the list is empty, which callers take as not shared.
QCoro::Task<QList<json>> GoogleDriveService::listPermissions(QString fileId, QString fields)
{
    // The first page only.
    HttpRequest request = permissionsRequest(fileId, fields);
    const json answer = co_await send(std::move(request));
    QList<json> permissions;
    const auto it = answer.find("permissions");
    if (it != answer.end() && it->is_array()) {
        for (const auto &permission : *it)
            permissions.append(permission);
    }
    co_return permissions;
}

QCoro::Task<> GoogleDriveService::unshareFolderFromAnyone(QString folderId)
{
    QString listedId = folderId;
    QString fields = QStringLiteral("permissions(id,type)");
    const QList<json> permissions = co_await listPermissions(std::move(listedId), std::move(fields));
    for (const json &permission : permissions) {
        const QString id = jsonText(permission, "id");
        // An entry without an id cannot be addressed, so it is passed over. If nothing matches, no
        // request is sent and the call succeeds.
        if (jsonText(permission, "type") == QLatin1String("anyone") && !id.isEmpty()) {
            HttpRequest request;
            request.method = "DELETE";
            request.url = filesUrl(folderId, "/permissions/" + percentEncodeComponent(id), {});
            // A successful delete has no JSON body to parse, hence sendForBody(). This goes around
            // the snapshot handling in send(), which is harmless because the snapshot entries made
            // here hold app properties, not permissions.
            co_await sendForBody(_http, std::move(request));
            co_return;
        }
    }
}

// nullopt stands for two cases: there is no link permission, or there is one whose role is
// missing. Use isFolderSharedWithAnyone() where only the sharing itself matters.
QCoro::Task<std::optional<QString>> GoogleDriveService::anyonePermissionRole(QString fileId)
{
    QString fields = QStringLiteral("permissions(type,role)");
    const QList<json> permissions = co_await listPermissions(std::move(fileId), std::move(fields));
    for (const json &permission : permissions) {
        if (jsonText(permission, "type") == QLatin1String("anyone")) {
            const auto role = permission.find("role");
            if (role == permission.end() || !role->is_string())
                co_return std::nullopt;
            co_return QString::fromStdString(role->get<std::string>());
        }
    }
    co_return std::nullopt;
}

// Counts a link permission of any role, so true does not mean read-only.
QCoro::Task<bool> GoogleDriveService::isFolderSharedWithAnyone(QString folderId)
{
    QString fields = QStringLiteral("permissions(type)");
    const QList<json> permissions = co_await listPermissions(std::move(folderId), std::move(fields));
    co_return std::any_of(permissions.begin(), permissions.end(),
                          [](const json &p) { return jsonText(p, "type") == QLatin1String("anyone"); });
}

// ---- File properties ----

QCoro::Task<DriveAppProperties> GoogleDriveService::readAppProperties(QString fileId)
{
    // Without an open snapshot each call reads from Drive, so the caller gets current values.
    if (!_snapshot || !_snapshot->isOpen())
        co_return co_await fetchAppProperties(std::move(fileId));
    std::shared_ptr<ReadSnapshot> snapshot = _snapshot;
    const QString key = propertiesKey(fileId);
    // Captures the id by value, since the snapshot decides when to run it. The lambda only returns
    // a task and is no coroutine itself, so the running read does not depend on the lambda's
    // captures: fetchAppProperties() holds its own copy of the id.
    std::function<QCoro::Task<json>()> fetch = [this, fileId]() -> QCoro::Task<json> {
        return propertiesAsJson(fetchAppProperties(fileId));
    };
    const json kept = co_await snapshot->read(key, std::move(fetch));
    DriveAppProperties properties;
    // The values can be read as strings without a check because propertiesAsJson() writes nothing
    // else.
    for (auto it = kept.begin(); it != kept.end(); ++it)
        properties.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    co_return properties;
}

// Reads past the snapshot. A file without app properties gives an empty map, and values that are
// not strings are left out by driveFileFrom().
QCoro::Task<DriveAppProperties> GoogleDriveService::fetchAppProperties(QString fileId)
{
    HttpRequest request = getFileRequest(fileId, QStringLiteral("appProperties"), false);
    const json file = co_await send(std::move(request));
    co_return driveFileFrom(file).appProperties;
}

// Going through send() drops the snapshot's entry, so the next readAppProperties() sees the new
// values. Keys not listed keep their values on Drive.
QCoro::Task<> GoogleDriveService::writeAppProperties(QString fileId, DrivePropertyWrite properties)
{
    HttpRequest request = propertiesRequest(fileId, properties);
    co_await send(std::move(request));
}

} // namespace pq
