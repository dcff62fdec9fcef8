#pragma once
// The hosted backend over its REST protocols: sign-in with a Google credential the OAuth fake
// issued and ID-token refresh (identity toolkit and secure token), the document store with
// owner-only rules (a document under <collection>/<uid>/… is readable and writable only with
// an ID token of that uid), collections listed page by page, the storage bucket holding the
// staged files of receipts sent by e-mail (GET, DELETE; each object readable only by its
// owner), and callable functions whose handlers the tests register. Faults are injected
// through the server (FakeCloud::server().addFault) as for the other fakes.
#include "fake_cloud.h"
#include "fake_google_oauth.h"
#include "fake_tokens.h"

#include <QDateTime>
#include <QHash>
#include <QMap>

#include <functional>

namespace pq::fake {

struct BackendSession
{
    QString uid;
    QString idToken;
    QString refreshToken;
};

// One call of a callable function as the handler sees it.
struct CallableCall
{
    QString name;
    QString uid;  // the caller, from its ID token
    Json data;    // null for {"data":null}
};

// A handler's answer: a result, an error with its canonical status ("INVALID_ARGUMENT", …), or
// an answer sent as it is (a proxy's page, a body that is no JSON).
struct CallableOutcome
{
    Json result;
    QString errorStatus; // empty: success
    QString errorMessage;
    Json errorDetails;   // left out of the body when null
    std::optional<FakeResponse> raw;

    static CallableOutcome ok(Json result) { return {std::move(result), {}, {}, nullptr, std::nullopt}; }
    static CallableOutcome fail(QString status, QString message, Json details = nullptr)
    {
        return {nullptr, std::move(status), std::move(message), std::move(details), std::nullopt};
    }
    static CallableOutcome answer(FakeResponse response) { return {nullptr, {}, {}, nullptr, std::move(response)}; }
};

class FakeBackend : public FakeService
{
public:
    static inline const QString signInPath = QStringLiteral("/v1/accounts:signInWithIdp");
    static inline const QString refreshPath = QStringLiteral("/v1/token");
    static inline const QString functionsPrefix = QStringLiteral("/functions/");
    static inline const QString storagePrefix = QStringLiteral("/v0/b/");

    using CallableHandler = std::function<CallableOutcome(const CallableCall &)>;

    explicit FakeBackend(FakeCloud &cloud);

    std::optional<FakeResponse> handle(const FakeRequest &request) override;

    QString apiKey() const { return _apiKey; }
    QString projectId() const { return _projectId; }

    // The backend's uid of a Google account: stable per Google subject, 28 letters and digits.
    static QString uidFor(const QString &googleSub);

    // --- authentication
    // Answers every sign-in with 400 and this message ("INVALID_IDP_RESPONSE", …); empty: none.
    void setSignInError(QString message) { _signInError = std::move(message); }
    // Answers sign-ins with 200 but without a user (no localId, no tokens).
    void setSignInWithoutUser(bool without) { _signInWithoutUser = without; }
    void setIdTokenLifetime(int seconds) { _idTokenLifetime = seconds; }
    // A session as if the account had signed in (no request made).
    BackendSession createSession(const GoogleAccount &account);
    // A session with a chosen refresh token (the fake-cloud seed).
    BackendSession createSession(const GoogleAccount &account, const QString &refreshToken);
    // The user's refresh tokens stop working (TOKEN_EXPIRED) and the ID tokens are refused.
    void revokeSessions(const QString &uid);
    void expireIdTokens();
    std::optional<QString> uidForIdToken(const QString &idToken) const; // live tokens only
    std::optional<GoogleAccount> user(const QString &uid) const;
    QString lastIdToken() const { return _lastIdToken; }
    QString lastRefreshToken() const { return _lastRefreshToken; }

    // --- document store; paths are relative to …/documents/ ("activeWorkspace/<uid>")
    // The whole document as the REST API returns it (name, fields, createTime, updateTime).
    std::optional<Json> document(const QString &path) const;
    // Stores fields (Firestore-typed values) under path, stamped with the clock's time.
    void putDocument(const QString &path, Json fields);
    QString documentsRoot() const; // projects/<p>/databases/(default)/documents
    void removeDocument(const QString &path) { _documents.remove(path); }
    // The ids of the documents directly in a collection ("inboundReceipts/<uid>/pending"), in
    // id order as the store lists them.
    QStringList documentIds(const QString &collectionPath) const;
    // Collection listings answer at most this many documents a page (the client's pageSize
    // when smaller).
    void setListPageSize(int size) { _listPageSize = size; }

    // --- storage bucket; object paths as the backend names them ("a/b/c.pdf")
    QString storageBucket() const { return _bucket; }
    void putStorageObject(const QString &path, const QByteArray &bytes, const QString &ownerUid,
                          const QString &contentType = QStringLiteral("application/octet-stream"));
    std::optional<QByteArray> storageObject(const QString &path) const;
    // The status a successful DELETE answers with (204 as the real service, or 200).
    void setStorageDeleteStatus(int status) { _storageDeleteStatus = status; }
    // A receipt as the mail intake stages it: the object and the pending document
    // inboundReceipts/<uid>/pending/<id>; an empty fromEmail leaves the field out.
    void stageInboundReceipt(const QString &uid, const QString &id, const QString &storagePath, const QString &filename,
                             const QString &mimeType, const QByteArray &bytes, const QString &fromEmail = {});

    // --- callable functions
    void setFunction(const QString &name, CallableHandler handler) { _functions.insert(name, std::move(handler)); }
    void removeFunction(const QString &name) { _functions.remove(name); }
    // Answers {"data":…} instead of {"result":…}, as older servers did.
    void setAnswerWithDataKey(bool data) { _answerWithDataKey = data; }
    QList<CallableCall> callsTo(const QString &name) const;

    // --- the inbound-receipt address: getInboundReceiptAddress is served by the fake itself
    // (a test may replace it with setFunction). The first call of a user issues a token, later
    // calls answer the same one.
    std::optional<QString> inboundAddressToken(const QString &uid) const;
    void setInboundAddressToken(const QString &uid, const QString &token) { _inboundTokens.insert(uid, token); }

private:
    struct Session
    {
        QString uid;
        bool revoked = false;
    };
    struct IdGrant
    {
        QString uid;
        QDateTime expiry;
    };
    struct StoredDocument
    {
        Json fields;
        QDateTime createTime;
        QDateTime updateTime;
    };
    struct Write;

    FakeResponse signInWithIdp(const FakeRequest &request);
    FakeResponse refreshIdToken(const FakeRequest &request);
    FakeResponse documents(const FakeRequest &request, const QString &rest);
    FakeResponse commit(const FakeRequest &request, const QString &uid);
    FakeResponse applyCommit(const FakeRequest &request, const QString &uid);
    FakeResponse listCollection(const FakeRequest &request, const QString &path);
    FakeResponse storage(const FakeRequest &request);
    FakeResponse callFunction(const FakeRequest &request, const QString &name);
    std::optional<FakeResponse> checkKey(const FakeRequest &request) const;
    QString issueIdToken(const QString &uid);
    Json documentJson(const QString &path, const StoredDocument &doc) const;
    QDateTime now() const;

    FakeCloud &_cloud;
    QString _apiKey = QStringLiteral("fake-api-key");
    QString _projectId = QStringLiteral("fake-project");
    QString _signInError;
    bool _signInWithoutUser = false;
    int _idTokenLifetime = 3600;
    bool _answerWithDataKey = false;

    QHash<QString, GoogleAccount> _users; // by uid
    QHash<QString, Session> _sessions;    // by refresh token
    QHash<QString, IdGrant> _idTokens;
    QString _lastIdToken;
    QString _lastRefreshToken;
    QMap<QString, StoredDocument> _documents;
    QHash<QString, CallableHandler> _functions;
    QList<CallableCall> _calls;
    QHash<QString, QString> _inboundTokens; // by uid
    int _listPageSize = 300;
    struct StorageObject
    {
        QByteArray bytes;
        QString ownerUid;
        QString contentType;
    };
    QString _bucket = QStringLiteral("fake-project.appspot.com");
    QMap<QString, StorageObject> _objects;
    int _storageDeleteStatus = 204;
};

} // namespace pq::fake
