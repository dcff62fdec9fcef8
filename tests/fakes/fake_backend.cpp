/*
 * Answers HTTP requests for sign-in, token refresh, a document store, callable functions and a
 * storage bucket out of in-memory maps, with time read from the cloud's clock. handle picks the
 * service by path. Sign-in leaves a user, a refresh-token session and an ID token behind; refresh
 * trades the session for another ID token. The document, storage and function handlers get the
 * caller's uid from the cloud object, and the first two then compare it with the owner: a path's
 * second segment, or the uid stored with an object. Other methods let test code fill, inspect or
 * expire the same maps directly.
 */
#include "fake_backend.h"

#include <QCryptographicHash>
#include <QSet>

namespace pq::fake {

namespace {

// The identity toolkit's and secure token service's error form: the message is the error code.
FakeResponse authError(const QString &message, int status = 400)
{
    // Only the numeric code follows the HTTP status; the status text is the same for each error
    // made here, so the message is what tells one failure from another.
    Json body;
    body["error"]["code"] = status;
    body["error"]["message"] = message.toStdString();
    // Json::array keeps the outer level an array, while the inner list of string-keyed pairs turns
    // into an object, so "errors" holds one object.
    body["error"]["errors"] = Json::array({{{"message", message.toStdString()}, {"domain", "global"}, {"reason", "invalid"}}});
    body["error"]["status"] = "INVALID_ARGUMENT";
    return jsonResponse(status, body);
}

FakeResponse callableError(int httpStatus, const QString &status, const QString &message, const Json &details = nullptr)
{
    Json body;
    body["error"]["status"] = status.toStdString();
    body["error"]["message"] = message.toStdString();
    // The default argument becomes a JSON null, which means "no details": the key is then left out
    // instead of being sent as null.
    if (!details.is_null())
        body["error"]["details"] = details;
    return jsonResponse(httpStatus, body);
}

// The HTTP status a callable error's canonical code travels with.
int httpStatusOf(const QString &status)
{
    static const QHash<QString, int> map = {
        {QStringLiteral("OK"), 200},
        {QStringLiteral("CANCELLED"), 499},
        {QStringLiteral("UNKNOWN"), 500},
        {QStringLiteral("INVALID_ARGUMENT"), 400},
        {QStringLiteral("DEADLINE_EXCEEDED"), 504},
        {QStringLiteral("NOT_FOUND"), 404},
        {QStringLiteral("ALREADY_EXISTS"), 409},
        {QStringLiteral("PERMISSION_DENIED"), 403},
        {QStringLiteral("UNAUTHENTICATED"), 401},
        {QStringLiteral("RESOURCE_EXHAUSTED"), 429},
        {QStringLiteral("FAILED_PRECONDITION"), 400},
        {QStringLiteral("ABORTED"), 409},
        {QStringLiteral("OUT_OF_RANGE"), 400},
        {QStringLiteral("UNIMPLEMENTED"), 501},
        {QStringLiteral("INTERNAL"), 500},
        {QStringLiteral("UNAVAILABLE"), 503},
        {QStringLiteral("DATA_LOSS"), 500},
    };
    // A status name outside the table still gets a reply, as a 500, so a handler can return a
    // made-up code without breaking the lookup.
    return map.value(status, 500);
}

// Returns null for whatever is not a JSON object. With exceptions turned off, malformed text
// parses to a discarded value, which fails is_object just as an array or a number does. An empty
// object {} is not null, so is_null separates "no usable body" from "a body without keys".
Json parseObject(const QByteArray &body)
{
    Json json = Json::parse(body.toStdString(), nullptr, false);
    return json.is_object() ? json : Json();
}

// A typed document-store value: an object with exactly one known kind.
bool isValue(const Json &value)
{
    static const QSet<QString> scalars = {
        QStringLiteral("nullValue"),      QStringLiteral("booleanValue"),   QStringLiteral("integerValue"),
        QStringLiteral("doubleValue"),    QStringLiteral("timestampValue"), QStringLiteral("stringValue"),
        QStringLiteral("bytesValue"),     QStringLiteral("referenceValue"), QStringLiteral("geoPointValue"),
    };
    // A value names its kind by its single key, so {"stringValue": "a", "integerValue": "1"} is
    // refused, and so is {}.
    if (!value.is_object() || value.size() != 1)
        return false;
    const QString kind = QString::fromStdString(value.begin().key());
    const Json &inner = value.begin().value();
    // For the scalar kinds the key alone decides; the payload's own type is not looked at.
    if (scalars.contains(kind))
        return true;
    if (kind == QLatin1String("mapValue")) {
        if (!inner.is_object())
            return false;
        // {"mapValue": {}} is a valid empty map: a missing "fields" is accepted, but one that is
        // present must be an object.
        if (!inner.contains("fields"))
            return true;
        if (!inner["fields"].is_object())
            return false;
        // Nested values go through the same check, so one bad value at any depth rejects the whole
        // map.
        for (const auto &[_, v] : inner["fields"].items())
            if (!isValue(v))
                return false;
        return true;
    }
    if (kind == QLatin1String("arrayValue")) {
        if (!inner.is_object())
            return false;
        // As with maps, {"arrayValue": {}} stands for an empty array.
        if (!inner.contains("values"))
            return true;
        if (!inner["values"].is_array())
            return false;
        for (const auto &v : inner["values"])
            if (!isValue(v))
                return false;
        return true;
    }
    return false;
}

// Checks a document's top-level fields, which are plain names mapped to typed values. An empty
// object passes, since a document may have no fields.
bool areFields(const Json &fields)
{
    if (!fields.is_object())
        return false;
    for (const auto &[_, v] : fields.items())
        if (!isValue(v))
            return false;
    return true;
}

// Documents live at <collection>/<id>(/<collection>/<id>)*; the first id is the owner's uid.
bool isDocumentPath(const QString &path)
{
    // Collection and id alternate, so a document has an even number of segments:
    // "inboundReceipts/u1/pending/r1" has four and passes, "inboundReceipts/u1/pending" has three
    // and does not. The split keeps empty segments, so the loop below can catch a doubled or
    // trailing slash.
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() < 2 || segments.size() % 2 != 0)
        return false;
    for (const QString &s : segments)
        if (s.isEmpty())
            return false;
    return true;
}

// The odd-length counterpart of isDocumentPath. An empty path splits into one empty segment, which
// passes the count and is stopped by the loop.
bool isCollectionPath(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() % 2 != 1)
        return false;
    for (const QString &s : segments)
        if (s.isEmpty())
            return false;
    return true;
}

bool isOwnedBy(const QString &path, const QString &uid)
{
    // Section 1 is the second segment, "u1" in "inboundReceipts/u1/pending/r1". A path with one
    // segment yields an empty string here, so a top-level collection does not match a non-empty
    // uid.
    return path.section(QLatin1Char('/'), 1, 1) == uid;
}

} // namespace

// Keeps a reference to the cloud, which must outlive this object. The handler registered below
// captures this, so the backend must also stay at its address while the handler can be called.
FakeBackend::FakeBackend(FakeCloud &cloud) : _cloud(cloud)
{
    setFunction(QStringLiteral("getInboundReceiptAddress"), [this](const CallableCall &call) {
        auto it = _inboundTokens.find(call.uid);
        if (it == _inboundTokens.end()) {
            // The token is derived from the uid, not drawn at random, so a user gets the same
            // eight hex digits in each run. It is stored on the first call and reused afterwards.
            const QByteArray hash = QCryptographicHash::hash("inbound:" + call.uid.toUtf8(), QCryptographicHash::Sha256);
            it = _inboundTokens.insert(call.uid, QStringLiteral("receipts-") + QString::fromLatin1(hash.toHex().left(8)));
        }
        Json result;
        result["token"] = it->toStdString();
        return CallableOutcome::ok(result);
    });
}

// Looks without creating: a uid with no stored token gives nullopt, and the
// getInboundReceiptAddress callable is what stores one.
std::optional<QString> FakeBackend::inboundAddressToken(const QString &uid) const
{
    const auto it = _inboundTokens.constFind(uid);
    if (it == _inboundTokens.cend())
        return std::nullopt;
    return *it;
}

QDateTime FakeBackend::now() const
{
    return _cloud.clock().now();
}

QString FakeBackend::uidFor(const QString &googleSub)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The same account id gives the same uid each time, which is how signInWithIdp recognises a
    // returning user. 28 of the digest's 32 bytes are used, one per character.
    const QByteArray hash = QCryptographicHash::hash("uid:" + googleSub.toUtf8(), QCryptographicHash::Sha256);
    QString uid;
    for (int i = 0; i < 28; ++i)
        uid += QLatin1Char(alphabet[quint8(hash[i]) % 62]);
    return uid;
}

QString FakeBackend::documentsRoot() const
{
    return QStringLiteral("projects/%1/databases/(default)/documents").arg(_projectId);
}

std::optional<FakeResponse> FakeBackend::handle(const FakeRequest &request)
{
    // nullopt at the end means the path belongs to none of these services, so the caller can try
    // elsewhere. Once a prefix matches, the service answers itself, with an error if need be.
    // storage gets no stripped path because it works on the undecoded one.
    if (request.path == signInPath)
        return signInWithIdp(request);
    if (request.path == refreshPath)
        return refreshIdToken(request);
    static const QString projects = QStringLiteral("/v1/projects/");
    if (request.path.startsWith(projects))
        return documents(request, request.path.mid(projects.size()));
    if (request.path.startsWith(functionsPrefix))
        return callFunction(request, request.path.mid(functionsPrefix.size()));
    if (request.path.startsWith(storagePrefix))
        return storage(request);
    return std::nullopt;
}

// Returns the refusal to send, or nullopt when the request may go on. The method is tested first,
// so a GET with a wrong key gets 405, not the key error.
std::optional<FakeResponse> FakeBackend::checkKey(const FakeRequest &request) const
{
    if (request.method != "POST")
        return authError(QStringLiteral("The method takes POST."), 405);
    if (request.queryValue(QStringLiteral("key")) != _apiKey)
        return authError(QStringLiteral("API key not valid. Please pass a valid API key."));
    return std::nullopt;
}

// ---------------------------------------------------------------- authentication

QString FakeBackend::issueIdToken(const QString &uid)
{
    // An unknown uid yields a default account here, so callers store the user before asking for a
    // token.
    const GoogleAccount account = _users.value(uid);
    const QDateTime issued = now();
    Json claims;
    claims["iss"] = QStringLiteral("https://securetoken.google.com/%1").arg(_projectId).toStdString();
    claims["aud"] = _projectId.toStdString();
    claims["auth_time"] = issued.toSecsSinceEpoch();
    claims["user_id"] = uid.toStdString();
    claims["sub"] = uid.toStdString();
    claims["iat"] = issued.toSecsSinceEpoch();
    claims["exp"] = issued.addSecs(_idTokenLifetime).toSecsSinceEpoch();
    claims["email"] = account.email.toStdString();
    claims["email_verified"] = true;
    claims["name"] = account.name.toStdString();
    // The random id keeps two tokens apart when one user gets both within the same second; with
    // equal claims the later one would overwrite the earlier in _idTokens.
    claims["jti"] = randomToken({}, 16).toStdString();
    const QString token = unsignedJwt(claims);
    // uidForIdToken judges a token by this record and not by its "exp" claim, which is what lets
    // expireIdTokens and revokeSessions end a token early.
    _idTokens.insert(token, IdGrant{uid, issued.addSecs(_idTokenLifetime)});
    _lastIdToken = token;
    return token;
}

BackendSession FakeBackend::createSession(const GoogleAccount &account)
{
    // A new random refresh token per call means that repeated sign-ins of one account give
    // separate sessions.
    return createSession(account, randomToken(QStringLiteral("AMf-vB"), 120));
}

BackendSession FakeBackend::createSession(const GoogleAccount &account, const QString &refreshToken)
{
    const QString uid = uidFor(account.sub);
    // The user must be stored before issueIdToken runs, as it reads the email and name from
    // _users. A returning user's record is replaced with the account given.
    _users.insert(uid, account);
    // Passing a refresh token that already exists replaces its session, which also clears a
    // revoked mark.
    _sessions.insert(refreshToken, Session{uid, false});
    _lastRefreshToken = refreshToken;
    return BackendSession{uid, issueIdToken(uid), refreshToken};
}

FakeResponse FakeBackend::signInWithIdp(const FakeRequest &request)
{
    if (auto refusal = checkKey(request))
        return *refusal;
    // A forced error comes after the key check but before the body is read, so it applies whatever
    // the body holds.
    if (!_signInError.isEmpty())
        return authError(_signInError);
    const Json body = parseObject(request.body);
    if (body.is_null())
        return authError(QStringLiteral("Invalid JSON payload received."));
    if (!body.contains("requestUri") || !body["requestUri"].is_string() || body["requestUri"].get<std::string>().empty())
        return authError(QStringLiteral("MISSING_REQUEST_URI"));
    if (!body.contains("postBody") || !body["postBody"].is_string())
        return authError(QStringLiteral("MISSING_OR_INVALID_NONCE"));
    // postBody is a string inside the JSON that is itself form-encoded, so it needs a second
    // parse.
    const QUrlQuery post = formFields(QByteArray::fromStdString(body["postBody"].get<std::string>()));
    if (formValue(post, QStringLiteral("providerId")) != QLatin1String("google.com"))
        return authError(QStringLiteral("INVALID_PROVIDER_ID"));

    // The Google credential must be one the OAuth fake issued and still live.
    const QString idToken = formValue(post, QStringLiteral("id_token"));
    const QString accessToken = formValue(post, QStringLiteral("access_token"));
    // Either Google token is enough to identify the account, and the two are checked in turn.
    // Having neither is caught after both checks.
    std::optional<GoogleAccount> account;
    if (!idToken.isEmpty()) {
        account = _cloud.oauth().idTokenAccount(idToken);
        if (!account)
            return authError(QStringLiteral("INVALID_IDP_RESPONSE"));
    }
    if (!accessToken.isEmpty()) {
        const auto info = _cloud.oauth().accessToken(accessToken);
        // When both tokens are sent they must belong to the same account; the ID token of one user
        // with the access token of another is refused.
        if (!info || (account && info->account.sub != account->sub))
            return authError(QStringLiteral("INVALID_IDP_RESPONSE"));
        account = info->account;
    }
    if (!account)
        return authError(QStringLiteral("INVALID_IDP_RESPONSE"));

    Json answer;
    answer["kind"] = "identitytoolkit#VerifyAssertionResponse";
    answer["federatedId"] = ("https://accounts.google.com/" + account->sub).toStdString();
    answer["providerId"] = "google.com";
    // Stops with a 200 that names the Google identity but has no localId or tokens. No user or
    // session is created on this path.
    if (_signInWithoutUser)
        return jsonResponse(200, answer);

    // Must be asked before createSession, which adds the user and would make everyone look known.
    const bool isNew = !_users.contains(uidFor(account->sub));
    const BackendSession session = createSession(*account);
    answer["localId"] = session.uid.toStdString();
    answer["email"] = account->email.toStdString();
    answer["emailVerified"] = true;
    answer["displayName"] = account->name.toStdString();
    answer["fullName"] = account->name.toStdString();
    answer["idToken"] = session.idToken.toStdString();
    answer["refreshToken"] = session.refreshToken.toStdString();
    // The lifetime is sent as a decimal string, not as a JSON number.
    answer["expiresIn"] = QString::number(_idTokenLifetime).toStdString();
    if (!idToken.isEmpty())
        answer["oauthIdToken"] = idToken.toStdString();
    if (!accessToken.isEmpty())
        answer["oauthAccessToken"] = accessToken.toStdString();
    // The key is present only for a first sign-in; a returning user's answer omits it instead of
    // saying false.
    if (isNew)
        answer["isNewUser"] = true;
    return jsonResponse(200, answer);
}

FakeResponse FakeBackend::refreshIdToken(const FakeRequest &request)
{
    if (auto refusal = checkKey(request))
        return *refusal;
    QString grantType;
    QString refreshToken;
    // Both encodings are taken. The prefix match lets a content type with a charset parameter
    // count as JSON; anything else is read as a form.
    if (request.header("content-type").toLower().startsWith("application/json")) {
        const Json body = parseObject(request.body);
        grantType = QString::fromStdString(body.value("grant_type", std::string()));
        refreshToken = QString::fromStdString(body.value("refresh_token", std::string()));
    } else {
        const QUrlQuery form = formFields(request.body);
        grantType = formValue(form, QStringLiteral("grant_type"));
        refreshToken = formValue(form, QStringLiteral("refresh_token"));
    }
    if (grantType != QLatin1String("refresh_token"))
        return authError(QStringLiteral("INVALID_GRANT_TYPE"));
    if (refreshToken.isEmpty())
        return authError(QStringLiteral("MISSING_REFRESH_TOKEN"));
    const auto it = _sessions.constFind(refreshToken);
    if (it == _sessions.cend())
        return authError(QStringLiteral("INVALID_REFRESH_TOKEN"));
    // Revoked sessions stay in the table, so a revoked token answers TOKEN_EXPIRED while one never
    // issued answers INVALID_REFRESH_TOKEN.
    if (it->revoked)
        return authError(QStringLiteral("TOKEN_EXPIRED"));

    const QString uid = it->uid;
    const QString idToken = issueIdToken(uid);
    Json answer;
    // The same new ID token is sent as access_token and id_token. The refresh token goes back
    // unchanged, so it can be used again.
    answer["access_token"] = idToken.toStdString();
    answer["expires_in"] = QString::number(_idTokenLifetime).toStdString();
    answer["token_type"] = "Bearer";
    answer["refresh_token"] = refreshToken.toStdString();
    answer["id_token"] = idToken.toStdString();
    answer["user_id"] = uid.toStdString();
    answer["project_id"] = "123456789012";
    return jsonResponse(200, answer);
}

void FakeBackend::revokeSessions(const QString &uid)
{
    // Sessions are marked and not removed, because refreshIdToken tells revoked from unknown by
    // finding the entry. ID tokens need no such distinction and are erased.
    for (auto &session : _sessions)
        if (session.uid == uid)
            session.revoked = true;
    // erase returns the following iterator; advancing the erased one would be invalid, hence no
    // increment in the loop header.
    for (auto it = _idTokens.begin(); it != _idTokens.end();)
        it = it->uid == uid ? _idTokens.erase(it) : std::next(it);
}

void FakeBackend::expireIdTokens()
{
    // The minimum leaves tokens that ran out earlier with their own expiry. Sessions are
    // untouched, so a refresh still yields a working ID token.
    const QDateTime t = now();
    for (auto &grant : _idTokens)
        grant.expiry = std::min(grant.expiry, t);
}

std::optional<QString> FakeBackend::uidForIdToken(const QString &idToken) const
{
    const auto it = _idTokens.constFind(idToken);
    // The expiry instant itself counts as expired. expireIdTokens depends on this: it sets the
    // expiry to now, and the token must fail even if the clock does not move.
    if (it == _idTokens.cend() || it->expiry <= now())
        return std::nullopt;
    return it->uid;
}

std::optional<GoogleAccount> FakeBackend::user(const QString &uid) const
{
    const auto it = _users.constFind(uid);
    if (it == _users.cend())
        return std::nullopt;
    return *it;
}

// ---------------------------------------------------------------- document store

Json FakeBackend::documentJson(const QString &path, const StoredDocument &doc) const
{
    Json out;
    // Documents are stored under their relative path; the project and database prefix is added
    // only on the way out, and applyCommit strips it on the way in.
    out["name"] = (documentsRoot() + QLatin1Char('/') + path).toStdString();
    out["fields"] = doc.fields;
    out["createTime"] = rfc3339(doc.createTime).toStdString();
    out["updateTime"] = rfc3339(doc.updateTime).toStdString();
    return out;
}

std::optional<Json> FakeBackend::document(const QString &path) const
{
    const auto it = _documents.constFind(path);
    if (it == _documents.cend())
        return std::nullopt;
    return documentJson(path, *it);
}

void FakeBackend::putDocument(const QString &path, Json fields)
{
    // Replaces all the fields of an existing document but keeps its createTime; a new one gets the
    // same time for both. Neither path nor field values are checked here, unlike in a commit.
    const QDateTime t = now();
    auto it = _documents.find(path);
    if (it == _documents.end())
        _documents.insert(path, StoredDocument{std::move(fields), t, t});
    else {
        it->fields = std::move(fields);
        it->updateTime = t;
    }
}

FakeResponse FakeBackend::documents(const FakeRequest &request, const QString &rest)
{
    // rest: <project>/databases/<database>/documents[/<path>|:commit]
    const QStringList parts = rest.split(QLatin1Char('/'));
    // For "p/databases/(default)/documents/a/b" the parts 0 to 3 are the fixed head and the
    // document path starts at part 4.
    if (parts.size() < 4 || parts[1] != QLatin1String("databases"))
        return FakeResponse::googleError(404, QStringLiteral("Not found."));
    if (parts[0] != _projectId)
        return FakeResponse::googleError(404, QStringLiteral("Project '%1' does not exist.").arg(parts[0]));
    if (parts[2] != QLatin1String("(default)"))
        return FakeResponse::googleError(404, QStringLiteral("The database %1 does not exist.").arg(parts[2]));

    // The rules deny a request without a user; a token that is not valid is refused earlier.
    const QString bearer = bearerToken(request);
    const std::optional<QString> uid = _cloud.backendUid(request);
    // Kept as a lambda so that a wrong project or database is reported before a missing user. No
    // token gives 403, a token without a user gives 401. A nullopt result also proves that uid
    // holds a value, so *uid may be read only after this check.
    auto refusal = [&]() -> std::optional<FakeResponse> {
        if (bearer.isEmpty())
            return FakeResponse::googleError(403, QStringLiteral("Missing or insufficient permissions."));
        if (!uid)
            return FakeResponse::googleError(401, QStringLiteral("Request had invalid authentication credentials. "
                                                                 "Expected OAuth 2 access token, login cookie or "
                                                                 "other valid authentication credential."));
        return std::nullopt;
    };

    // The ":commit" suffix belongs to the last segment, so a commit has exactly four parts and no
    // document path.
    if (parts.size() == 4 && parts[3] == QLatin1String("documents:commit")) {
        if (request.method != "POST")
            return FakeResponse::googleError(400, QStringLiteral("Commit takes POST."));
        if (auto r = refusal())
            return *r;
        return commit(request, *uid);
    }
    if (parts[3] != QLatin1String("documents"))
        return FakeResponse::googleError(404, QStringLiteral("Not found."));
    const QString path = parts.mid(4).join(QLatin1Char('/'));
    if (auto r = refusal())
        return *r;
    // The segment count tells a listing from a single document: odd is a collection, even a
    // document. Methods other than GET on a collection path fall through to the invalid path
    // answer.
    if (request.method == "GET" && isCollectionPath(path)) {
        if (!isOwnedBy(path, *uid))
            return FakeResponse::googleError(403, QStringLiteral("Missing or insufficient permissions."));
        return listCollection(request, path);
    }
    if (!isDocumentPath(path))
        return FakeResponse::googleError(400, QStringLiteral("Invalid document path: %1").arg(path));
    if (!isOwnedBy(path, *uid))
        return FakeResponse::googleError(403, QStringLiteral("Missing or insufficient permissions."));

    if (request.method == "GET") {
        const auto doc = document(path);
        if (!doc)
            return FakeResponse::googleError(
                404, QStringLiteral("Document \"%1/%2\" not found.").arg(documentsRoot(), path));
        return jsonResponse(200, *doc);
    }
    if (request.method == "DELETE") {
        // Deleting a missing document succeeds, as the real store's does.
        _documents.remove(path);
        return jsonResponse(200, Json::object());
    }
    return FakeResponse::googleError(400, QStringLiteral("The fake document store serves GET, DELETE and :commit."));
}

QStringList FakeBackend::documentIds(const QString &collectionPath) const
{
    // The trailing slash keeps "a/u1/pend" from matching "a/u1/pending/r1". What follows the
    // prefix must have no further slash, so "r1" is listed while "r1/notes/n1", from a nested
    // collection, is not.
    const QString prefix = collectionPath + QLatin1Char('/');
    QStringList ids;
    for (auto it = _documents.cbegin(); it != _documents.cend(); ++it)
        if (it.key().startsWith(prefix) && !it.key().mid(prefix.size()).contains(QLatin1Char('/')))
            ids.append(it.key().mid(prefix.size()));
    return ids;
}

FakeResponse FakeBackend::listCollection(const FakeRequest &request, const QString &path)
{
    int pageSize = _listPageSize;
    bool ok = false;
    const int asked = request.queryValue(QStringLiteral("pageSize")).toInt(&ok);
    // The request can lower the page size but not raise it above _listPageSize; a missing,
    // non-numeric or non-positive value is ignored.
    if (ok && asked > 0)
        pageSize = std::min(pageSize, asked);
    const QStringList ids = documentIds(path);
    int start = 0;
    const QString token = request.queryValue(QStringLiteral("pageToken"));
    // A page token is an index into the id list. With five ids and a page size of 2 the pages
    // start at 0, 2 and 4, and the last has no token. As it is only a position, adding or removing
    // documents between pages shifts what the next one shows.
    if (!token.isEmpty()) {
        start = token.toInt(&ok);
        if (!ok || start < 0 || start > ids.size())
            return FakeResponse::googleError(400, QStringLiteral("Invalid page token."));
    }
    Json documents = Json::array();
    const int end = std::min<int>(ids.size(), start + pageSize);
    for (int i = start; i < end; ++i) {
        const QString docPath = path + QLatin1Char('/') + ids[i];
        documents.push_back(documentJson(docPath, _documents.value(docPath)));
    }
    Json answer = Json::object();
    // An empty page leaves the "documents" key out, so a client must cope with a bare {}.
    if (!documents.empty())
        answer["documents"] = documents;
    if (end < ids.size())
        answer["nextPageToken"] = QString::number(end).toStdString();
    return jsonResponse(200, answer);
}

// ---------------------------------------------------------------- storage bucket

void FakeBackend::putStorageObject(const QString &path, const QByteArray &bytes, const QString &ownerUid,
                                   const QString &contentType)
{
    // An object already at this path is replaced, owner and content type included.
    _objects.insert(path, StorageObject{bytes, ownerUid, contentType});
}

std::optional<QByteArray> FakeBackend::storageObject(const QString &path) const
{
    const auto it = _objects.constFind(path);
    if (it == _objects.cend())
        return std::nullopt;
    return it->bytes;
}

void FakeBackend::stageInboundReceipt(const QString &uid, const QString &id, const QString &storagePath,
                                      const QString &filename, const QString &mimeType, const QByteArray &bytes,
                                      const QString &fromEmail)
{
    // Stores the file first and then the pending document that points to it. The uid is both the
    // object's owner and the second segment of the document path, so that user passes the
    // ownership checks for both.
    putStorageObject(storagePath, bytes, uid, mimeType);
    Json fields;
    fields["storagePath"]["stringValue"] = storagePath.toStdString();
    fields["filename"]["stringValue"] = filename.toStdString();
    fields["mimeType"]["stringValue"] = mimeType.toStdString();
    // An unknown sender is expressed by leaving the field out, not by an empty string.
    if (!fromEmail.isEmpty())
        fields["fromEmail"]["stringValue"] = fromEmail.toStdString();
    putDocument(QStringLiteral("inboundReceipts/%1/pending/%2").arg(uid, id), fields);
}

FakeResponse FakeBackend::storage(const FakeRequest &request)
{
    // /v0/b/<bucket>/o/<object>: the object is one segment; a "/" sent unencoded is a path
    // separator, which the real service answers with 404.
    auto storageError = [](int status, const QString &message) {
        Json body;
        body["error"]["code"] = status;
        body["error"]["message"] = message.toStdString();
        return jsonResponse(status, body);
    };
    // The raw path is needed because decoding would turn "%2F" into a separator. From
    // "<bucket>/o/a%2Fb.pdf" the bucket ends at the first slash, "/o/" follows, and the rest
    // decodes to the object "a/b.pdf".
    const QByteArray raw = request.rawPath.mid(storagePrefix.size());
    const qsizetype slash = raw.indexOf('/');
    if (slash < 0 || QUrl::fromPercentEncoding(raw.left(slash)) != _bucket || raw.mid(slash, 3) != "/o/")
        return storageError(404, QStringLiteral("Not Found."));
    const QByteArray encodedObject = raw.mid(slash + 3);
    if (encodedObject.isEmpty() || encodedObject.contains('/'))
        return storageError(404, QStringLiteral("Not Found."));
    const QString object = QUrl::fromPercentEncoding(encodedObject);

    const QString bearer = bearerToken(request);
    const std::optional<QString> uid = _cloud.backendUid(request);
    if (bearer.isEmpty() || !uid)
        return storageError(401, QStringLiteral("Permission denied. Could not perform this operation"));
    const auto it = _objects.constFind(object);
    // Ownership is checked ahead of the method. A missing object has no owner to compare, so it
    // passes here and gets its 404 below.
    if (it != _objects.cend() && it->ownerUid != *uid)
        return storageError(403, QStringLiteral("Permission denied. Could not perform this operation"));

    if (request.method == "GET") {
        if (it == _objects.cend())
            return storageError(404, QStringLiteral("Not Found."));
        // alt=media returns the bytes under their stored content type; without it the answer is
        // JSON metadata, with the size as a string.
        if (request.queryValue(QStringLiteral("alt")) == QLatin1String("media")) {
            FakeResponse response;
            response.status = 200;
            response.contentType = it->contentType.toUtf8();
            response.body = it->bytes;
            return response;
        }
        Json metadata;
        metadata["name"] = object.toStdString();
        metadata["bucket"] = _bucket.toStdString();
        metadata["contentType"] = it->contentType.toStdString();
        metadata["size"] = QString::number(it->bytes.size()).toStdString();
        return jsonResponse(200, metadata);
    }
    if (request.method == "DELETE") {
        if (it == _objects.cend())
            return storageError(404, QStringLiteral("Not Found."));
        _objects.remove(object);
        FakeResponse response;
        // The status is configurable, but the object has been removed by now whichever one is
        // sent. A 204 goes out with an empty body, other statuses with an empty JSON object.
        response.status = _storageDeleteStatus;
        response.body = _storageDeleteStatus == 204 ? QByteArray() : QByteArray("{}");
        return response;
    }
    return storageError(405, QStringLiteral("Method not allowed."));
}

// One write of a commit after checking, carried from applyCommit's first loop to its second.
struct FakeBackend::Write
{
    QString path;
    bool isDelete = false;
    Json fields;
    // Unset means that the fields replace the whole document. A mask that is set but empty is
    // different: it changes no fields.
    std::optional<QStringList> mask;
    QStringList serverTimeFields;
    // The write's precondition; unset means that the document may or may not exist.
    std::optional<bool> mustExist;
};

FakeResponse FakeBackend::commit(const FakeRequest &request, const QString &uid)
{
    try {
        // A field of the wrong type, such as a number in fieldPaths, makes the JSON library throw.
        // The typed reads of the request happen in applyCommit's first loop, before the store is
        // touched, so the 400 leaves nothing half written.
        return applyCommit(request, uid);
    } catch (const nlohmann::json::exception &e) {
        return FakeResponse::googleError(400, QStringLiteral("Invalid JSON payload: %1").arg(QString::fromUtf8(e.what())));
    }
}

FakeResponse FakeBackend::applyCommit(const FakeRequest &request, const QString &uid)
{
    const Json body = parseObject(request.body);
    if (body.is_null() || !body.contains("writes") || !body["writes"].is_array())
        return FakeResponse::googleError(400, QStringLiteral("Invalid JSON payload: expected writes."));
    const QString prefix = documentsRoot() + QLatin1Char('/');

    // Every write is checked before any is applied: a commit lands whole or not at all.
    QList<Write> writes;
    for (const Json &w : body["writes"]) {
        Write write;
        QString name;
        if (w.contains("update")) {
            const Json &update = w["update"];
            if (!update.is_object() || !update.value("name", Json()).is_string())
                return FakeResponse::googleError(400, QStringLiteral("A write's update needs a name."));
            name = QString::fromStdString(update["name"].get<std::string>());
            // An update without "fields" counts as one with no fields; without a mask as well, it
            // empties the document.
            write.fields = update.contains("fields") ? update["fields"] : Json::object();
            if (!areFields(write.fields))
                return FakeResponse::googleError(400, QStringLiteral("Invalid value in the fields of %1.").arg(name));
        } else if (w.contains("delete") && w["delete"].is_string()) {
            name = QString::fromStdString(w["delete"].get<std::string>());
            write.isDelete = true;
        } else {
            return FakeResponse::googleError(400, QStringLiteral("A write needs update or delete."));
        }
        // The full resource name must start with this project's own root, and what remains must be
        // a document path, since that remainder becomes the storage key.
        if (!name.startsWith(prefix) || !isDocumentPath(name.mid(prefix.size())))
            return FakeResponse::googleError(400, QStringLiteral("Invalid document name: %1").arg(name));
        write.path = name.mid(prefix.size());
        if (!isOwnedBy(write.path, uid))
            return FakeResponse::googleError(403, QStringLiteral("Missing or insufficient permissions."));

        if (w.contains("updateMask")) {
            QStringList mask;
            for (const Json &p : w["updateMask"].value("fieldPaths", Json::array()))
                mask.append(QString::fromStdString(p.get<std::string>()));
            // Set even when the list is empty, to keep "mask without paths" apart from "no mask".
            // Each path is later used whole as one top-level field name.
            write.mask = mask;
        }
        for (const Json &t : w.value("updateTransforms", Json::array())) {
            // The only transform accepted is the server's time on a named field, and a delete may
            // not carry any.
            if (write.isDelete || t.value("setToServerValue", std::string()) != "REQUEST_TIME"
                || !t.value("fieldPath", Json()).is_string())
                return FakeResponse::googleError(400, QStringLiteral("Only REQUEST_TIME transforms are supported."));
            write.serverTimeFields.append(QString::fromStdString(t["fieldPath"].get<std::string>()));
        }
        if (w.contains("currentDocument") && w["currentDocument"].contains("exists"))
            write.mustExist = w["currentDocument"]["exists"].get<bool>();
        // exists: true on an absent document answers 404 and exists: false on a present one 409.
        // Either way the entire commit is refused, as nothing has been applied yet.
        if (write.mustExist && *write.mustExist != _documents.contains(write.path))
            return FakeResponse::googleError(*write.mustExist ? 404 : 409,
                                             *write.mustExist ? QStringLiteral("No document to update: %1").arg(name)
                                                              : QStringLiteral("Document already exists: %1").arg(name),
                                             *write.mustExist ? QStringLiteral("NOT_FOUND")
                                                              : QStringLiteral("ALREADY_EXISTS"));
        writes.append(std::move(write));
    }

    // Read once, so all writes of the commit share one time, and a timestamp set by the server
    // equals the document's updateTime.
    const QDateTime commitTime = now();
    const std::string stamp = rfc3339(commitTime).toStdString();
    Json results = Json::array();
    for (Write &write : writes) {
        Json result;
        result["updateTime"] = stamp;
        if (write.isDelete) {
            // Deleting an absent document is not an error unless a precondition asked for it to
            // exist. The result entry is still added, keeping results in step with the writes.
            _documents.remove(write.path);
            results.push_back(result);
            continue;
        }
        // A missing document is created empty first, so masked and whole updates can both work on
        // an existing entry.
        auto it = _documents.find(write.path);
        if (it == _documents.end())
            it = _documents.insert(write.path, StoredDocument{Json::object(), commitTime, commitTime});
        if (write.mask) {
            // The mask decides what changes: with fields {a, c} and mask [a, b], a is set, b is
            // removed because it has no new value, and c is ignored. Stored fields outside the
            // mask stay.
            for (const QString &field : *write.mask) {
                const std::string key = field.toStdString();
                if (write.fields.contains(key))
                    it->fields[key] = write.fields[key];
                else
                    it->fields.erase(key);
            }
        } else {
            it->fields = write.fields;
        }
        Json transformResults = Json::array();
        // Applied after the fields, so the server's time wins over a value sent for the same name.
        // The results follow the order of the transforms.
        for (const QString &field : write.serverTimeFields) {
            it->fields[field.toStdString()] = {{"timestampValue", stamp}};
            transformResults.push_back({{"timestampValue", stamp}});
        }
        it->updateTime = commitTime;
        if (!transformResults.empty())
            result["transformResults"] = transformResults;
        results.push_back(result);
    }
    Json answer;
    answer["writeResults"] = results;
    answer["commitTime"] = stamp;
    return jsonResponse(200, answer);
}

// ---------------------------------------------------------------- callable functions

QList<CallableCall> FakeBackend::callsTo(const QString &name) const
{
    // Returns copies in the order the calls came in. Requests refused before reaching a handler
    // are not among them.
    QList<CallableCall> out;
    for (const auto &call : _calls)
        if (call.name == name)
            out.append(call);
    return out;
}

FakeResponse FakeBackend::callFunction(const FakeRequest &request, const QString &name)
{
    const auto handler = _functions.constFind(name);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || handler == _functions.cend())
        return callableError(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Function %1 does not exist.").arg(name));
    if (request.method != "POST")
        return callableError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Request has invalid method."));
    if (!request.header("content-type").toLower().startsWith("application/json"))
        return callableError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Bad Request"));
    const Json body = parseObject(request.body);
    // "data" must be present but may hold null, so a function without arguments still has to send
    // the key.
    if (body.is_null() || !body.contains("data"))
        return callableError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Bad Request"));
    const std::optional<QString> uid = _cloud.backendUid(request);
    if (!uid)
        return callableError(401, QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated"));

    CallableCall call{name, *uid, body["data"]};
    // Recorded before the handler runs, so a call whose handler reports an error is still listed
    // by callsTo.
    _calls.append(call);
    // Copy the handler: it may replace itself (or others) while it runs.
    const CallableHandler run = handler.value();
    const CallableOutcome outcome = run(call);
    // A raw response is sent as it is and takes precedence over an error status or result in the
    // same outcome.
    if (outcome.raw)
        return *outcome.raw;
    if (!outcome.errorStatus.isEmpty())
        return callableError(httpStatusOf(outcome.errorStatus), outcome.errorStatus, outcome.errorMessage,
                             outcome.errorDetails);
    Json answer;
    // The result goes under one of two keys, so a client can be tested against both answer forms.
    answer[_answerWithDataKey ? "data" : "result"] = outcome.result;
    return jsonResponse(200, answer);
}

} // namespace pq::fake
