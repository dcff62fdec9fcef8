/*
 * Answers Drive v3 file requests from an in-memory store of files, folders and permissions.
 * handle() matches the path, lets the authoriser or the bearer check refuse, and picks a handler
 * by method and path segments; the handler looks up the file, checks the input, changes the store
 * and answers with JSON cut down by a field mask. The store is a pair that must stay in step:
 * _files maps ids to files, and _order keeps the order in which they were added. Time is
 * simulated: stamp() moves the clock on by a second, so repeated runs give the same times. The
 * setters write to the same store directly, past the checks that requests go through.
 */
#include "fake_drive.h"

#include "drive_query.h"
#include "field_mask.h"
#include "google_request.h"

#include <QCryptographicHash>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace pq::fake {

using json = nlohmann::ordered_json;

namespace {

const QByteArray drivePrefix = "/drive/v3/files";
// A request under this prefix may carry media. handle() turns the match into the upload flag that
// the create and update handlers pass on.
const QByteArray uploadPrefix = "/upload/drive/v3/files";

// Files of these types have no bytes to serve: fileJson() gives them no size, getFile() refuses
// alt=media, and exportFile() accepts only them.
bool isGoogleNative(const QString &mimeType)
{
    return mimeType.startsWith(QLatin1String("application/vnd.google-apps."));
}

FakeResponse badRequest(const QString &message)
{
    return FakeResponse::googleError(400, message);
}

// The fallback stands in only for an absent parameter; an empty "fields" goes to the parser as it
// is. An empty result means the selection did not parse, which callers answer with
// invalidFields().
std::optional<FieldMask> maskOf(const FakeRequest &request, const QString &fallback)
{
    const auto given = queryParam(request, QStringLiteral("fields"));
    return FieldMask::parse(given ? *given : fallback);
}

FakeResponse invalidFields(const FakeRequest &request)
{
    return badRequest(QStringLiteral("Invalid field selection %1").arg(queryParam(request, QStringLiteral("fields")).value_or(QString())));
}

struct MimePart
{
    // A header that appears twice in a part keeps its last value, as insert() replaces the earlier
    // one.
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

// Finds name=value among the pieces between semicolons, so multipart/related; boundary="abc" gives
// abc. The name must be passed in lower case, as only the header's side is lowered. Empty when
// there is no such parameter.
QByteArray headerParameter(const QByteArray &header, const QByteArray &name)
{
    for (QByteArray piece : header.split(';')) {
        piece = piece.trimmed();
        // Lowering applies to the comparison alone. The value is cut from the untouched piece,
        // because boundaries are case-sensitive.
        if (piece.toLower().startsWith(name + '=')) {
            QByteArray value = piece.mid(name.size() + 1).trimmed();
            // The size check keeps a lone quote mark from counting as both the opening and the
            // closing one.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// multipart/related as RFC 2046 frames it: delimiters are CRLF "--" boundary, the last one
// followed by "--". Binary-safe; nothing when the framing is broken.
std::optional<QList<MimePart>> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    // The first delimiter may open the body with no CRLF before it. Otherwise whatever precedes it
    // is a preamble and is skipped.
    qsizetype pos = body.startsWith(delimiter) ? 0 : body.indexOf("\r\n" + delimiter);
    if (pos < 0)
        return std::nullopt;
    // Leaves pos just past the first delimiter. For boundary abc the delimiter is 5 bytes: a body
    // starting with it gives 5, one with a 10-byte preamble gives 10 + 2 + 5 = 17.
    pos = body.startsWith(delimiter) ? delimiter.size() : pos + 2 + delimiter.size();
    QList<MimePart> parts;
    // At the top of each round pos stands right after a delimiter. Two dashes there end the body
    // and anything after them is ignored, a CRLF opens another part, and anything else is broken
    // framing.
    for (;;) {
        if (body.mid(pos, 2) == "--")
            return parts;
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        // The CRLF before a delimiter belongs to the delimiter and not to the part, so media that
        // ends in a newline of its own keeps it.
        const qsizetype end = body.indexOf("\r\n" + delimiter, pos);
        if (end < 0)
            return std::nullopt;
        const QByteArray raw = body.mid(pos, end - pos);
        MimePart part;
        // A part that opens with a CRLF has no headers at all; otherwise the first blank line ends
        // them.
        qsizetype headerEnd = raw.startsWith("\r\n") ? 0 : raw.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off. Lines without a name before the colon are dropped.
        for (const QByteArray &line : raw.left(headerEnd).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const int colon = trimmed.indexOf(':');
            if (colon > 0)
                part.headers.insert(trimmed.left(colon).trimmed().toLower(), trimmed.mid(colon + 1).trimmed());
        }
        // Skips the separator: 2 bytes when there were no headers, 4 otherwise. For "A: b", a
        // blank line and "xy", headerEnd is 4 and the body starts at 8.
        part.body = raw.mid(headerEnd + (headerEnd == 0 ? 2 : 4));
        const QByteArray encoding = part.headers.value("content-transfer-encoding").toLower();
        if (encoding == "base64") {
            // Base64 in MIME is usually wrapped over lines. The white space has to go first, since
            // decoding is strict and would stop at it.
            auto decoded = QByteArray::fromBase64Encoding(part.body.simplified().replace(' ', ""),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return std::nullopt;
            part.body = *decoded;
        } else if (!encoding.isEmpty() && encoding != "binary" && encoding != "8bit" && encoding != "7bit") {
            // The three encodings let through above leave the bytes as they are. Any other would
            // need decoding, so the whole body is refused rather than stored in encoded form.
            return std::nullopt;
        }
        parts.append(part);
        // end points at the CRLF, hence the 2 on top of the delimiter's own length.
        pos = end + 2 + delimiter.size();
    }
}

// What a create or update carries: the file's metadata and, for an upload, its media.
struct RequestContent
{
    // Stays an empty object for a media-only upload, so the handlers can ask for members without
    // first checking what kind of request it was.
    json metadata = json::object();
    std::optional<QByteArray> media; // set for an upload, even when empty
    QByteArray mediaType;            // the media part's own type, when it names one
};

// Reads a multipart upload (metadata part, then media part), a media-only upload, or (not an
// upload) a JSON metadata body. A request the service would refuse gives its 400 answer.
std::optional<FakeResponse> readRequestContent(const FakeRequest &request, bool upload, RequestContent &content)
{
    // The result is a refusal, so an empty one means success and only then is content filled in.
    // This branch leaves media unset, which is how the handlers tell "no content sent" from "empty
    // content sent".
    if (!upload) {
        const auto body = jsonBody(request);
        if (!body || !body->is_object())
            return badRequest(QStringLiteral("Invalid JSON payload received."));
        content.metadata = *body;
        return std::nullopt;
    }
    // A missing uploadType becomes an empty string and ends in the 400 of the last branch.
    const QString uploadType = queryParam(request, QStringLiteral("uploadType")).value_or(QString());
    if (uploadType == QLatin1String("multipart")) {
        const auto parts = parseMultipart(request.header("content-type"), request.body);
        // Exactly two parts are needed, as their position alone decides which is metadata and
        // which is media.
        if (!request.header("content-type").toLower().startsWith("multipart/related") || !parts || parts->size() != 2)
            return badRequest(QStringLiteral("Malformed multipart body."));
        // With exceptions switched off, bad JSON comes back as a discarded value, which is tested
        // next.
        auto parsed = json::parse(parts->at(0).body.toStdString(), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return badRequest(QStringLiteral("Invalid JSON payload received in the metadata part."));
        content.metadata = parsed;
        content.media = parts->at(1).body;
        // Empty when the media part names no type; createFile() then falls back to a general
        // binary type.
        content.mediaType = parts->at(1).headers.value("content-type");
    } else if (uploadType == QLatin1String("media")) {
        // The whole body is the media. With no metadata, a create yields a file called "Untitled"
        // and an update replaces the content alone.
        content.media = request.body;
        content.mediaType = request.header("content-type");
    } else {
        return badRequest(QStringLiteral("Invalid Value: uploadType"));
    }
    return std::nullopt;
}

// The service's limits on custom properties: 124 bytes of UTF-8 for key and value together,
// 30 app properties and 30 public ones per file.
std::optional<QString> propertyLimitBroken(const std::map<QString, QString> &properties, const char *member)
{
    // Bytes count, not characters: a 4-letter key with 60 times "é" makes 4 + 120 = 124 and
    // passes, while one more "é" makes 126 and is refused.
    for (const auto &[key, value] : properties)
        if (key.toUtf8().size() + value.toUtf8().size() > 124)
            return QStringLiteral("The property %1 exceeds the maximum size of 124 bytes for a key and its value.").arg(key);
    if (properties.size() > 30)
        return QStringLiteral("A file may have at most 30 %1.").arg(QLatin1String(member));
    return std::nullopt;
}

// Ties a page token to its listing. The newline keeps the two texts apart, so "ab" with "c"
// differs from "a" with "bc". The result is 12 hex digits and so cannot contain the "|" that
// separates token fields. The page size is left out and may change between pages.
QString pageFingerprint(const QString &q, const QString &orderBy)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((q + u'\n' + orderBy).toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

} // namespace

// The clock starts at a fixed moment, so the times a run produces depend only on the calls made.
FakeDrive::FakeDrive()
    : _rootId(QStringLiteral("0AFakeMyDriveRoot")),
      _now(QDateTime(QDate(2025, 1, 6), QTime(9, 0, 0), Qt::UTC))
{
    DriveFile root;
    root.id = _rootId;
    root.name = QStringLiteral("My Drive");
    root.mimeType = QString::fromLatin1(folderMimeType);
    root.createdTime = _now;
    root.modifiedTime = _now;
    // The root goes into _files but not into _order. Lookups by id find it, while listFiles(),
    // childIds() and idsNamed(), which walk _order, do not return it. It has no parents, so
    // climbing from folder to folder ends here.
    _files.insert(_rootId, root);
}

// Returns the current time and then moves the clock: the first call gives 09:00:00, the second
// 09:00:01. Two stamped changes therefore never share a time, and sorting by modifiedTime follows
// the order in which they were made.
QDateTime FakeDrive::stamp()
{
    const QDateTime t = _now;
    _now = _now.addSecs(1);
    return t;
}

QString FakeDrive::rfc3339(const QDateTime &time)
{
    // The Z in the pattern is plain text, so the time must be converted to UTC first. The start of
    // the clock reads 2025-01-06T09:00:00.000Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// The counter is padded to six digits: a _nextId of 7 gives 1Fk000007_x-Q.
QString FakeDrive::newId()
{
    // Shaped like Drive ids (letters, digits, '-' and '_'), distinct and stable for a run.
    return QStringLiteral("1Fk%1_%2").arg(_nextId++, 6, 10, QLatin1Char('0')).arg(QStringLiteral("x-Q"));
}

QString FakeDrive::addFolder(const QString &name, const QString &parent)
{
    return addFile(name, parent, QString::fromLatin1(folderMimeType));
}

// Fills in a DriveFile and leaves the id, the times, the owner and the resolving of the parent to
// the overload below.
QString FakeDrive::addFile(const QString &name, const QString &parent, const QString &mimeType,
                           const QByteArray &content, std::map<QString, QString> appProperties)
{
    DriveFile f;
    f.name = name;
    f.mimeType = mimeType;
    f.parents = {parent};
    f.content = content;
    f.appProperties = std::move(appProperties);
    return addFile(std::move(f));
}

// Files other than the root enter the store here, those from createFile() included, which keeps
// _files and _order in step. An id set by the caller must be new: _files would replace the old
// entry while _order would hold the id twice. Parents are not checked for existence here;
// createFile() does that beforehand.
QString FakeDrive::addFile(DriveFile f)
{
    if (f.id.isEmpty())
        f.id = newId();
    if (f.parents.isEmpty())
        f.parents = {_rootId};
    // childIds() and deleteFile() compare parent ids as plain strings, so they are stored in the
    // form resolveId() gives.
    for (QString &p : f.parents)
        p = resolveId(p);
    // Taken even when the caller set both times, so each added file moves the clock by one second.
    const QDateTime t = stamp();
    if (!f.createdTime.isValid())
        f.createdTime = t;
    if (!f.modifiedTime)
        f.modifiedTime = t;
    // A file given no permissions gets an owner, the one kind of permission that a DELETE request
    // refuses to remove.
    if (f.permissions.isEmpty())
        f.permissions.append({QStringLiteral("10000000000000000001"), QStringLiteral("user"), QStringLiteral("owner")});
    _order.append(f.id);
    _files.insert(f.id, f);
    return f.id;
}

// Passing no time removes the stored one: fileJson() then omits modifiedTime, and sorting treats
// the file as dating from 1970.
void FakeDrive::setModifiedTime(const QString &id, std::optional<QDateTime> time)
{
    if (DriveFile *f = mutableFile(id))
        f->modifiedTime = time ? std::optional<QDateTime>(time->toUTC()) : std::nullopt;
}

// No value removes the key. The write skips the size limits that requests must meet and leaves
// modifiedTime and the clock alone. An unknown id is ignored.
void FakeDrive::setAppProperty(const QString &id, const QString &key, std::optional<QString> value)
{
    if (DriveFile *f = mutableFile(id)) {
        if (value)
            f->appProperties[key] = *value;
        else
            f->appProperties.erase(key);
    }
}

// Sets the file's own flag only. What lies inside a trashed folder keeps its flag and counts as
// trashed through isTrashed().
void FakeDrive::setTrashed(const QString &id, bool trashed)
{
    if (DriveFile *f = mutableFile(id))
        f->trashed = trashed;
}

// Unlike a rename by request, this does not stamp modifiedTime; call touch() as well when the
// change should show there.
void FakeDrive::setName(const QString &id, const QString &name)
{
    if (DriveFile *f = mutableFile(id))
        f->name = name;
}

// Returns an empty id when the file is unknown. Type and role are stored unchecked. The number
// comes from the counter that POST requests use too, so the two cannot hand out the same id.
QString FakeDrive::addPermission(const QString &fileId, const QString &type, const QString &role)
{
    DriveFile *f = mutableFile(fileId);
    if (!f)
        return {};
    const QString id = QStringLiteral("perm%1").arg(_nextPermission++);
    f->permissions.append({id, type, role});
    return id;
}

void FakeDrive::touch(const QString &id)
{
    if (DriveFile *f = mutableFile(id))
        f->modifiedTime = stamp();
}

// The pointer leads into _files, so do not keep it across a call that adds or deletes files. Null
// when the id is unknown.
const DriveFile *FakeDrive::file(const QString &id) const
{
    const auto it = _files.constFind(resolveId(id));
    return it == _files.constEnd() ? nullptr : &*it;
}

DriveFile *FakeDrive::mutableFile(const QString &id)
{
    const auto it = _files.find(resolveId(id));
    return it == _files.end() ? nullptr : &*it;
}

bool FakeDrive::isTrashed(const QString &id) const
{
    // A file is in the bin when it was trashed itself or when every folder holding it is.
    QSet<QString> seen;
    // A std::function, because a lambda held in auto could not call itself by name.
    std::function<bool(const QString &)> trashed = [&](const QString &fid) -> bool {
        const DriveFile *f = file(fid);
        // A parent that is gone, or one already on the path being climbed, counts as not trashed.
        // The second case also ends the recursion when folders contain each other.
        if (!f || seen.contains(fid))
            return false;
        if (f->trashed)
            return true;
        // Must come before all_of(), which is true for an empty list and would put a file without
        // parents in the bin.
        if (f->parents.isEmpty())
            return false;
        seen.insert(fid);
        const bool all = std::all_of(f->parents.begin(), f->parents.end(), trashed);
        // seen holds only the current path. Say a file lies in A and B, both lie in D, and D lies
        // in a trashed folder: if D stayed in seen after the climb through A, the climb through B
        // would stop at it and wrongly report the file as not trashed.
        seen.remove(fid);
        return all;
    };
    return trashed(resolveId(id));
}

// Direct children only, in the order they were added. deleteFile() asks for the trashed ones too,
// as they go with their folder.
QStringList FakeDrive::childIds(const QString &folderId, bool includeTrashed) const
{
    const QString folder = resolveId(folderId);
    QStringList out;
    for (const QString &id : _order) {
        // In a const method Qt's operator[] returns a copy, which the reference keeps alive for
        // the round.
        const DriveFile &f = _files[id];
        if (f.parents.contains(folder) && (includeTrashed || !isTrashed(id)))
            out.append(id);
    }
    return out;
}

// Names need not be unique, so this returns a list. The match is exact in case, and trashed files
// are included.
QStringList FakeDrive::idsNamed(const QString &name) const
{
    QStringList out;
    for (const QString &id : _order)
        if (_files[id].name == name)
            out.append(id);
    return out;
}

// Builds the full resource, and callers cut it down with their mask. Parents, property maps,
// modifiedTime and size are left out when there is nothing to show, rather than sent as null or
// empty.
json FakeDrive::fileJson(const DriveFile &f) const
{
    json j;
    j["kind"] = "drive#file";
    j["id"] = f.id.toStdString();
    j["name"] = f.name.toStdString();
    j["mimeType"] = f.mimeType.toStdString();
    if (!f.parents.isEmpty()) {
        j["parents"] = json::array();
        for (const QString &p : f.parents)
            j["parents"].push_back(p.toStdString());
    }
    j["starred"] = f.starred;
    // "trashed" takes the parent folders into account, while "explicitlyTrashed" is the file's own
    // flag. A file inside a trashed folder shows true and false.
    j["trashed"] = isTrashed(f.id);
    j["explicitlyTrashed"] = f.trashed;
    if (!f.appProperties.empty())
        for (const auto &[k, v] : f.appProperties)
            j["appProperties"][k.toStdString()] = v.toStdString();
    if (!f.properties.empty())
        for (const auto &[k, v] : f.properties)
            j["properties"][k.toStdString()] = v.toStdString();
    j["createdTime"] = rfc3339(f.createdTime).toStdString();
    if (f.modifiedTime)
        j["modifiedTime"] = rfc3339(*f.modifiedTime).toStdString();
    // Sent as a string, as Drive's JSON does with 64-bit numbers.
    if (!isGoogleNative(f.mimeType))
        j["size"] = std::to_string(f.content.size());
    const QString link = f.mimeType == QLatin1String(spreadsheetMimeType)
                             ? QStringLiteral("https://docs.google.com/spreadsheets/d/%1/edit").arg(f.id)
                         : f.mimeType == QLatin1String(folderMimeType)
                             ? QStringLiteral("https://drive.google.com/drive/folders/%1").arg(f.id)
                             : QStringLiteral("https://drive.google.com/file/d/%1/view").arg(f.id);
    j["webViewLink"] = link.toStdString();
    return j;
}

FakeResponse FakeDrive::notFound(const QString &id)
{
    return FakeResponse::googleError(404, QStringLiteral("File not found: %1.").arg(id));
}

// An empty result means the path lies outside both prefixes and nothing was done. Once the path
// matches there is always an answer, at the least the 404 at the end.
std::optional<FakeResponse> FakeDrive::handle(const FakeRequest &request)
{
    const bool upload = request.rawPath.startsWith(uploadPrefix);
    const auto segments = pathSegmentsAfter(request, upload ? uploadPrefix : drivePrefix);
    if (!segments)
        return std::nullopt;
    // A custom authoriser replaces the bearer check instead of adding to it. Either runs before
    // the store is touched, so a refused request changes nothing.
    if (auto refused = _authoriser ? _authoriser(request) : requireBearer(request))
        return refused;

    const QByteArray &m = request.method;
    if (segments->isEmpty()) {
        if (m == "GET" && !upload)
            return listFiles(request);
        if (m == "POST")
            return createFile(request, upload);
    } else {
        const QString id = segments->at(0);
        if (segments->size() == 1) {
            if (m == "GET" && !upload)
                return getFile(request, id);
            if (m == "PATCH")
                return updateFile(request, id, upload);
            if (m == "DELETE" && !upload)
                return deleteFile(id);
        } else if (!upload && segments->at(1) == QLatin1String("export") && segments->size() == 2 && m == "GET") {
            return exportFile(request, id);
        } else if (!upload && segments->at(1) == QLatin1String("permissions")) {
            // Passes on what follows "permissions": an empty list addresses the collection, one
            // entry a single permission.
            return permissions(request, id, segments->mid(2));
        }
    }
    return FakeResponse::googleError(404, QStringLiteral("Not Found"));
}

// Checks most parameters first, then filters, sorts and cuts out a page. The match list is built
// anew for each request, so a file added or deleted between two pages shifts the offsets that a
// token refers to.
FakeResponse FakeDrive::listFiles(const FakeRequest &request)
{
    const QString q = queryParam(request, QStringLiteral("q")).value_or(QString());
    const QString orderBy = queryParam(request, QStringLiteral("orderBy")).value_or(QString());
    const auto spaces = queryParam(request, QStringLiteral("spaces"));
    if (spaces && *spaces != QLatin1String("drive"))
        return badRequest(QStringLiteral("Invalid Value: spaces"));

    int pageSize = defaultPageSize;
    if (const auto given = queryParam(request, QStringLiteral("pageSize"))) {
        bool ok = false;
        pageSize = given->toInt(&ok);
        // Sizes out of range are refused, not clamped.
        if (!ok || pageSize < 1 || pageSize > maxPageSize)
            return badRequest(QStringLiteral("Invalid Value: pageSize"));
    }

    DriveQuery query;
    try {
        // Ids inside the query are resolved like stored parents, so that both sides compare equal.
        query = DriveQuery::parse(q, [this](const QString &id) { return resolveId(id); });
    } catch (const DriveQueryError &) {
        return badRequest(QStringLiteral("Invalid Value"));
    }
    // Listing the children of a folder that does not exist (any more) is a 404, not an empty list.
    for (const QString &parent : query.parentIds())
        if (!file(parent))
            return notFound(parent);

    struct SortKey
    {
        QString field;
        bool descending = false;
    };
    QList<SortKey> keys;
    // "folder,modifiedTime desc" gives two keys: folder ascending, then modifiedTime descending. A
    // piece of blanks only yields an empty field, which the list of known names refuses.
    for (const QString &piece : orderBy.split(u',', Qt::SkipEmptyParts)) {
        const QStringList words = piece.simplified().split(u' ');
        SortKey key{words.value(0)};
        if (words.size() > 2 || (words.size() == 2 && words[1] != QLatin1String("desc") && words[1] != QLatin1String("asc")))
            return badRequest(QStringLiteral("Invalid Value: orderBy"));
        key.descending = words.size() == 2 && words[1] == QLatin1String("desc");
        static const QStringList known{QStringLiteral("name"), QStringLiteral("modifiedTime"),
                                       QStringLiteral("createdTime"), QStringLiteral("folder"),
                                       QStringLiteral("name_natural")};
        if (!known.contains(key.field))
            return badRequest(QStringLiteral("Invalid Value: orderBy"));
        keys.append(key);
    }

    auto mask = maskOf(request, QStringLiteral("kind,nextPageToken,incompleteSearch,files(kind,id,name,mimeType)"));
    if (!mask)
        return invalidFields(request);

    // Pointers into _files; they hold because nothing in this method adds or removes a file.
    QList<const DriveFile *> matches;
    for (const QString &id : _order) {
        // This method is not const, so operator[] gives a reference into the store, which the
        // pointers need. It would also insert a blank file for an unknown id, so every id in
        // _order must have its entry in _files.
        const DriveFile &f = _files[id];
        DriveQueryFile view;
        view.name = f.name;
        view.mimeType = f.mimeType;
        view.parents = f.parents;
        // Uses the derived state, so a query on trashed also sees files that are in the bin only
        // through their folder.
        view.trashed = isTrashed(id);
        view.starred = f.starred;
        view.appProperties = &f.appProperties;
        view.properties = &f.properties;
        view.modifiedTime = f.modifiedTime;
        view.createdTime = f.createdTime;
        if (query.matches(view))
            matches.append(&f);
    }
    if (!keys.isEmpty()) {
        // The sort is stable: files equal under all keys stay in the order they were added, which
        // keeps the pages of one listing consistent from request to request.
        std::stable_sort(matches.begin(), matches.end(), [&keys](const DriveFile *a, const DriveFile *b) {
            for (const SortKey &key : keys) {
                int c = 0;
                if (key.field == QLatin1String("name") || key.field == QLatin1String("name_natural"))
                    c = QString::compare(a->name, b->name, Qt::CaseInsensitive);
                else if (key.field == QLatin1String("modifiedTime")) {
                    // A file without a modified time counts as the oldest: first when ascending,
                    // last when descending.
                    const QDateTime ta = a->modifiedTime.value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
                    const QDateTime tb = b->modifiedTime.value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
                    c = ta < tb ? -1 : tb < ta ? 1 : 0;
                } else if (key.field == QLatin1String("createdTime"))
                    c = a->createdTime < b->createdTime ? -1 : b->createdTime < a->createdTime ? 1 : 0;
                else if (key.field == QLatin1String("folder")) {
                    const bool fa = a->mimeType == QLatin1String(folderMimeType);
                    const bool fb = b->mimeType == QLatin1String(folderMimeType);
                    // Folders come first in ascending order.
                    c = fa == fb ? 0 : fa ? -1 : 1;
                }
                if (key.descending)
                    c = -c;
                // The first key that tells the two apart decides. Equal files fall through to
                // false, as the sort requires of its comparison.
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
    }

    // Page tokens carry the offset, the empty pages already answered at that offset and a
    // fingerprint of the query, as a token is only valid for the listing that issued it.
    const QString fingerprint = pageFingerprint(q, orderBy);
    qsizetype offset = 0;
    qsizetype emptiesAnswered = 0;
    if (const auto token = queryParam(request, QStringLiteral("pageToken"))) {
        // Decoded, a token reads offset|empties|fingerprint, for instance 20|1| and 12 hex digits.
        // value() gives an empty string for a missing field, whose conversion fails, so a short
        // token ends in the 400 below.
        const QStringList parts = QString::fromUtf8(QByteArray::fromBase64(token->toLatin1(), QByteArray::Base64UrlEncoding)).split(u'|');
        bool ok = false;
        bool emptiesOk = false;
        offset = parts.value(0).toLongLong(&ok);
        emptiesAnswered = parts.value(1).toLongLong(&emptiesOk);
        // An offset equal to the number of matches is valid: with empty pages switched on, a token
        // is issued for that position too. The size test comes first and so guards parts[2].
        if (parts.size() != 3 || !ok || !emptiesOk || offset < 0 || offset > matches.size() || parts[2] != fingerprint)
            return badRequest(QStringLiteral("Invalid Value: pageToken"));
    }
    const auto tokenFor = [&fingerprint](qsizetype at, qsizetype empties) {
        return QString(QString::number(at) + u'|' + QString::number(empties) + u'|' + fingerprint)
            .toUtf8()
            .toBase64(QByteArray::Base64UrlEncoding)
            .toStdString();
    };

    json answer;
    answer["kind"] = "drive#fileList";
    qsizetype end = offset;
    // Each offset is answered with _emptyPages empty pages before its files. With 2 empty pages, 5
    // files and a page size of 3, the tokens run 0|1, 0|2, 3|0, 3|1, 3|2, 5|0, 5|1, 5|2. The ninth
    // answer is empty too and has no token, which ends the listing.
    if (emptiesAnswered < _emptyPages) {
        answer["nextPageToken"] = tokenFor(offset, emptiesAnswered + 1);
    } else {
        // _filesPerPage can only lower the requested size; zero or less means no cap.
        const int perPage = _filesPerPage > 0 ? std::min(pageSize, _filesPerPage) : pageSize;
        end = std::min<qsizetype>(matches.size(), offset + perPage);
        // With empty pages to come, even the last files are followed by a token.
        if (end < matches.size() || (_emptyPages > 0 && offset < matches.size()))
            answer["nextPageToken"] = tokenFor(end, 0);
    }
    // Overrides the token chosen above with one that does not depend on the offset. With 5 files
    // and a page size of 2, each answer points to offset 2, so a client that follows the tokens
    // never reaches an end.
    if (_repeatPageToken)
        answer["nextPageToken"] = tokenFor(std::min<qsizetype>(matches.size(), pageSize), 0);
    answer["incompleteSearch"] = false;
    answer["files"] = json::array();
    // On an empty page end still equals offset, so the loop does not run and "files" stays an
    // empty array.
    for (qsizetype i = offset; i < end; ++i)
        answer["files"].push_back(fileJson(*matches[i]));
    return jsonResponse(200, mask->apply(answer));
}

// Nothing in the store changes before addFile() near the end, so a refused create uses up neither
// an id nor a second of the clock.
FakeResponse FakeDrive::createFile(const FakeRequest &request, bool upload)
{
    RequestContent content;
    if (auto refused = readRequestContent(request, upload, content))
        return *refused;
    json metadata = std::move(content.metadata);
    const bool hasMedia = content.media.has_value();
    const QByteArray media = content.media.value_or(QByteArray());
    const QByteArray &mediaType = content.mediaType;

    auto mask = maskOf(request, QStringLiteral("kind,id,name,mimeType"));
    if (!mask)
        return invalidFields(request);

    DriveFile f;
    // A missing name, or one that is not a string, falls back to "Untitled"; updateFile() refuses
    // the latter.
    f.name = metadata.contains("name") && metadata["name"].is_string()
                 ? QString::fromStdString(metadata["name"].get<std::string>())
                 : QStringLiteral("Untitled");
    // The metadata's type wins, then the media's type without its parameters ("text/csv;
    // charset=utf-8" gives "text/csv"), then the general binary type.
    if (metadata.contains("mimeType") && metadata["mimeType"].is_string())
        f.mimeType = QString::fromStdString(metadata["mimeType"].get<std::string>());
    else if (hasMedia && !mediaType.isEmpty())
        f.mimeType = QString::fromLatin1(mediaType.split(';').value(0).trimmed());
    else
        f.mimeType = QStringLiteral("application/octet-stream");
    // Without parents, or with an empty array, the list stays empty and addFile() puts the file in
    // the root.
    if (metadata.contains("parents")) {
        if (!metadata["parents"].is_array())
            return badRequest(QStringLiteral("Invalid value for parents."));
        for (const auto &p : metadata["parents"]) {
            if (!p.is_string())
                return badRequest(QStringLiteral("Invalid value for parents."));
            const QString id = QString::fromStdString(p.get<std::string>());
            const DriveFile *parent = file(id);
            if (!parent)
                return notFound(id);
            if (parent->mimeType != QLatin1String(folderMimeType))
                return badRequest(QStringLiteral("The specified parent is not a folder."));
            f.parents.append(parent->id);
        }
    }
    for (const char *member : {"appProperties", "properties"}) {
        if (!metadata.contains(member))
            continue;
        if (!metadata[member].is_object())
            return badRequest(QStringLiteral("Invalid value for %1.").arg(QLatin1String(member)));
        auto &target = std::string(member) == "appProperties" ? f.appProperties : f.properties;
        for (auto it = metadata[member].begin(); it != metadata[member].end(); ++it) {
            // Null means "remove" in a property write. A new file has nothing to remove, so the
            // key is skipped.
            if (it.value().is_null())
                continue;
            if (!it.value().is_string())
                return badRequest(QStringLiteral("Invalid value for %1.").arg(QLatin1String(member)));
            target[QString::fromStdString(it.key())] = QString::fromStdString(it.value().get<std::string>());
        }
    }
    if (auto broken = propertyLimitBroken(f.appProperties, "appProperties"))
        return badRequest(*broken);
    if (auto broken = propertyLimitBroken(f.properties, "properties"))
        return badRequest(*broken);
    // An upload with an empty media part still passes, so a Google-type file can be created
    // through the upload path as long as it brings no bytes.
    if (hasMedia && isGoogleNative(f.mimeType) && !media.isEmpty())
        return badRequest(QStringLiteral("Content cannot be uploaded into a Google Docs Editors file of this type."));
    f.content = media;
    const QString id = addFile(std::move(f));
    // Reads the file back by id: f has been moved from, and addFile() has filled in the id,
    // parents and times.
    return jsonResponse(200, mask->apply(fileJson(_files[id])));
}

FakeResponse FakeDrive::getFile(const FakeRequest &request, const QString &id)
{
    const DriveFile *f = file(id);
    if (!f)
        return notFound(id);
    // Answered before the mask is read, so "fields" plays no part in a download.
    if (queryParam(request, QStringLiteral("alt")).value_or(QString()) == QLatin1String("media")) {
        if (isGoogleNative(f->mimeType))
            return FakeResponse::googleError(
                403, QStringLiteral("Only files with binary content can be downloaded. Use Export with Docs Editors files."));
        FakeResponse r;
        r.contentType = f->mimeType.toLatin1();
        r.body = f->content;
        return r;
    }
    auto mask = maskOf(request, QStringLiteral("kind,id,name,mimeType"));
    if (!mask)
        return invalidFields(request);
    return jsonResponse(200, mask->apply(fileJson(*f)));
}

FakeResponse FakeDrive::updateFile(const FakeRequest &request, const QString &id, bool upload)
{
    // Stays valid to the end, as an update neither adds nor removes entries in _files.
    DriveFile *existing = mutableFile(id);
    if (!existing)
        return notFound(id);
    // Compares the stored id and not the one in the path, which may be another form that
    // resolveId() accepts.
    if (existing->id == _rootId)
        return FakeResponse::googleError(403, QStringLiteral("The user does not have sufficient permissions for this file."));

    RequestContent content;
    if (auto refused = readRequestContent(request, upload, content))
        return *refused;
    // Stricter than createFile(): even empty media is refused for a Google-type file.
    if (upload && isGoogleNative(existing->mimeType))
        return badRequest(QStringLiteral("Content cannot be uploaded into a Google Docs Editors file of this type."));
    json metadata = std::move(content.metadata);
    const std::optional<QByteArray> &media = content.media;
    auto mask = maskOf(request, QStringLiteral("kind,id,name,mimeType"));
    if (!mask)
        return invalidFields(request);

    // Validate everything before changing anything: a rejected update leaves the file as it was.
    if (metadata.contains("parents"))
        return FakeResponse::googleError(
            403, QStringLiteral("The parents field is not directly writable in update requests. Use the addParents and "
                                "removeParents parameters instead."));
    if (metadata.contains("name") && !metadata["name"].is_string())
        return badRequest(QStringLiteral("Invalid value for name."));
    if (metadata.contains("trashed") && !metadata["trashed"].is_boolean())
        return badRequest(QStringLiteral("Invalid value for trashed."));
    for (const char *member : {"appProperties", "properties"}) {
        if (!metadata.contains(member))
            continue;
        if (!metadata[member].is_object())
            return badRequest(QStringLiteral("Invalid value for %1.").arg(QLatin1String(member)));
        for (const auto &v : metadata[member])
            if (!v.is_null() && !v.is_string())
                return badRequest(QStringLiteral("Invalid value for %1.").arg(QLatin1String(member)));
    }
    QStringList add;
    for (const QString &p : queryParam(request, QStringLiteral("addParents")).value_or(QString()).split(u',', Qt::SkipEmptyParts)) {
        const DriveFile *parent = file(p.trimmed());
        if (!parent)
            return notFound(p.trimmed());
        if (parent->mimeType != QLatin1String(folderMimeType))
            return badRequest(QStringLiteral("The specified parent is not a folder."));
        add.append(parent->id);
    }
    QStringList remove;
    // Not looked up: an id that is no parent of the file simply removes nothing.
    for (const QString &p : queryParam(request, QStringLiteral("removeParents")).value_or(QString()).split(u',', Qt::SkipEmptyParts))
        remove.append(resolveId(p.trimmed()));

    // Property writes merge into the current maps: only the listed keys change, null removes.
    std::map<QString, QString> appProperties = existing->appProperties;
    std::map<QString, QString> properties = existing->properties;
    for (const char *member : {"appProperties", "properties"}) {
        if (!metadata.contains(member))
            continue;
        auto &target = std::string(member) == "appProperties" ? appProperties : properties;
        for (auto it = metadata[member].begin(); it != metadata[member].end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (it.value().is_null())
                target.erase(key);
            else
                target[key] = QString::fromStdString(it.value().get<std::string>());
        }
        // The limit applies to the merged map. A file with 29 keys that gets 2 more would have 31
        // and is refused, but if the same request also sets one old key to null it has 30 and
        // passes.
        if (auto broken = propertyLimitBroken(target, member))
            return badRequest(*broken);
    }

    DriveFile &f = *existing;
    // Only a name or new media counts as a modification. Trashing, starring, property writes and
    // moves leave modifiedTime and the clock as they were.
    bool changed = false;
    if (metadata.contains("name")) {
        f.name = QString::fromStdString(metadata["name"].get<std::string>());
        changed = true;
    }
    if (metadata.contains("trashed"))
        f.trashed = metadata["trashed"].get<bool>();
    if (metadata.contains("starred") && metadata["starred"].is_boolean())
        f.starred = metadata["starred"].get<bool>();
    f.appProperties = std::move(appProperties);
    f.properties = std::move(properties);
    // Removal comes before adding, so a folder named in both lists ends up as a parent.
    for (const QString &p : remove)
        f.parents.removeAll(p);
    for (const QString &p : add)
        if (!f.parents.contains(p))
            f.parents.append(p);
    // Tests whether media was sent, not whether it has bytes: an empty upload clears the content.
    if (media) {
        f.content = *media;
        changed = true;
    }
    if (changed)
        f.modifiedTime = stamp();
    return jsonResponse(200, mask->apply(fileJson(f)));
}

// Removes files for good, without going through the bin. The root is answered with 404 like an
// unknown id.
FakeResponse FakeDrive::deleteFile(const QString &id)
{
    const DriveFile *f = file(id);
    if (!f || f->id == _rootId)
        return notFound(id);
    // Deleting a folder deletes what lies only inside it.
    QStringList doomed{f->id};
    // doomed serves as the work list and grows while it is walked: with A holding B and B holding
    // C it goes from A to A, B to A, B, C. The size must be read anew each round.
    for (int i = 0; i < doomed.size(); ++i)
        for (const QString &child : childIds(doomed[i], true)) {
            const DriveFile &c = _files[child];
            // A child with a parent outside the list survives for now. If that parent is added
            // later, the child is checked again when the parent's turn comes, so the order of the
            // children does not matter.
            const bool elsewhere = std::any_of(c.parents.begin(), c.parents.end(),
                                               [&](const QString &p) { return !doomed.contains(p); });
            if (!elsewhere && !doomed.contains(child))
                doomed.append(child);
        }
    // Removing from both containers keeps them in step. From here on f no longer points to a file;
    // only the ids in doomed may be used.
    for (const QString &d : doomed) {
        _files.remove(d);
        _order.removeAll(d);
    }
    // Takes the deleted folders out of the survivors' parent lists. Each survivor still has
    // another parent, or it would have been in doomed itself.
    for (DriveFile &other : _files)
        for (const QString &d : doomed)
            other.parents.removeAll(d);
    FakeResponse r;
    r.status = 204;
    r.contentType = "text/plain";
    return r;
}

FakeResponse FakeDrive::exportFile(const FakeRequest &request, const QString &id)
{
    const DriveFile *f = file(id);
    if (!f)
        return notFound(id);
    const auto mimeType = queryParam(request, QStringLiteral("mimeType"));
    if (!mimeType || mimeType->isEmpty())
        return badRequest(QStringLiteral("Required parameter: mimeType"));
    if (!isGoogleNative(f->mimeType))
        return FakeResponse::googleError(403, QStringLiteral("Export only supports Docs Editors files."));
    // With no exporter set, every conversion is answered as unsupported, the same as when the
    // exporter returns nothing.
    const auto bytes = _exporter ? _exporter(*f, *mimeType) : std::nullopt;
    if (!bytes)
        return badRequest(QStringLiteral("The requested conversion is not supported."));
    FakeResponse r;
    r.contentType = mimeType->toLatin1();
    r.body = *bytes;
    return r;
}

// Here rest is the path after "permissions". Empty, it allows GET and POST on the list; with one
// id, it allows PATCH and DELETE on that permission. Other combinations get the closing 404, and
// an unknown file is refused before any of them.
FakeResponse FakeDrive::permissions(const FakeRequest &request, const QString &id, const QStringList &rest)
{
    DriveFile *f = mutableFile(id);
    if (!f)
        return notFound(id);
    auto permissionJson = [](const DrivePermission &p) {
        json j;
        j["kind"] = "drive#permission";
        j["id"] = p.id.toStdString();
        j["type"] = p.type.toStdString();
        j["role"] = p.role.toStdString();
        if (p.type == QLatin1String("anyone"))
            j["allowFileDiscovery"] = false;
        return j;
    };
    const QByteArray &m = request.method;
    if (rest.isEmpty() && m == "GET") {
        auto mask = maskOf(request, QStringLiteral("kind,permissions(kind,id,type,role)"));
        if (!mask)
            return invalidFields(request);
        json answer;
        answer["kind"] = "drive#permissionList";
        answer["permissions"] = json::array();
        for (const auto &p : f->permissions)
            answer["permissions"].push_back(permissionJson(p));
        return jsonResponse(200, mask->apply(answer));
    }
    if (rest.isEmpty() && m == "POST") {
        const auto body = jsonBody(request);
        if (!body || !body->is_object())
            return badRequest(QStringLiteral("Invalid JSON payload received."));
        // A missing type or role becomes an empty string, which the lists below refuse.
        const QString type = QString::fromStdString(body->value("type", std::string()));
        const QString role = QString::fromStdString(body->value("role", std::string()));
        static const QStringList types{QStringLiteral("user"), QStringLiteral("group"), QStringLiteral("domain"),
                                       QStringLiteral("anyone")};
        static const QStringList roles{QStringLiteral("owner"),     QStringLiteral("organizer"),
                                       QStringLiteral("fileOrganizer"), QStringLiteral("writer"),
                                       QStringLiteral("commenter"), QStringLiteral("reader")};
        if (!types.contains(type))
            return badRequest(QStringLiteral("Invalid Value: type"));
        if (!roles.contains(role))
            return badRequest(QStringLiteral("Invalid Value: role"));
        // Only the presence of the address is checked; it is not stored.
        if ((type == QLatin1String("user") || type == QLatin1String("group")) && !body->contains("emailAddress"))
            return badRequest(QStringLiteral("The permission type field is required an email address."));
        // Parsed before the list is changed, so a bad field selection leaves no permission behind.
        auto mask = maskOf(request, QStringLiteral("kind,id,type,role"));
        if (!mask)
            return invalidFields(request);
        // One link permission per file: sharing again changes the role of the existing one.
        if (type == QLatin1String("anyone")) {
            // Matches by type and not by id, so a link permission made through addPermission(),
            // which has a numbered id, is found as well.
            for (auto &p : f->permissions)
                if (p.type == type) {
                    p.role = role;
                    return jsonResponse(200, mask->apply(permissionJson(p)));
                }
            // The id is fixed and can repeat between files, which is harmless because permissions
            // are looked up within one file.
            f->permissions.append({QStringLiteral("anyoneWithLink"), type, role});
        } else {
            f->permissions.append({QStringLiteral("perm%1").arg(_nextPermission++), type, role});
        }
        // The new permission is the last one on both branches; a changed link permission has
        // already been answered above.
        return jsonResponse(200, mask->apply(permissionJson(f->permissions.last())));
    }
    if (rest.size() == 1 && m == "PATCH") {
        const auto body = jsonBody(request);
        if (!body || !body->is_object())
            return badRequest(QStringLiteral("Invalid JSON payload received."));
        auto mask = maskOf(request, QStringLiteral("kind,id,type,role"));
        if (!mask)
            return invalidFields(request);
        for (auto &p : f->permissions)
            if (p.id == rest[0]) {
                // Only the role can change. A body without it changes nothing and gets the
                // permission as it stands.
                if (body->contains("role"))
                    p.role = QString::fromStdString(body->value("role", std::string()));
                return jsonResponse(200, mask->apply(permissionJson(p)));
            }
        return FakeResponse::googleError(404, QStringLiteral("Permission not found: %1.").arg(rest[0]));
    }
    if (rest.size() == 1 && m == "DELETE") {
        for (int i = 0; i < f->permissions.size(); ++i)
            if (f->permissions[i].id == rest[0]) {
                // Goes by the role of the entry found, so it holds for an owner under any id.
                if (f->permissions[i].role == QLatin1String("owner"))
                    return FakeResponse::googleError(403, QStringLiteral("The owner of a file cannot be removed."));
                // Returning straight after the removal matters: the later entries have moved down
                // by one, and the loop's index would skip the next.
                f->permissions.removeAt(i);
                FakeResponse r;
                r.status = 204;
                r.contentType = "text/plain";
                return r;
            }
        return FakeResponse::googleError(404, QStringLiteral("Permission not found: %1.").arg(rest[0]));
    }
    return FakeResponse::googleError(404, QStringLiteral("Not Found"));
}

} // namespace pq::fake
