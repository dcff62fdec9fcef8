#pragma once
// The backend's document store over its REST protocol, for the documents the app reads and
// writes beside the active workspace: list a collection, get, delete, create with a generated
// id and server timestamps, and merge writes that touch only the fields given. Every request
// carries the signed-in user's ID token; the store lets each user reach only their own
// documents. Paths are lists of segments, each percent-encoded on its own, so an id can never
// reach another document.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace pq {

// One stored document: its id (the last path segment) and its fields in the store's typed
// form ({"name":{"stringValue":"…"}}).
struct StoredDocument
{
    QString id;
    nlohmann::json fields = nlohmann::json::object();

    // A text field; nothing when missing or of another type.
    std::optional<QString> text(const char *field) const;
    // A boolean field; nothing when missing or of another type.
    std::optional<bool> boolean(const char *field) const;
    // A timestamp field; nothing when missing, of another type or unreadable.
    std::optional<QDateTime> timestamp(const char *field) const;
    // True when the field is present and null.
    bool isNull(const char *field) const;
};

// Typed values for writes.
nlohmann::json documentText(const QString &text);
nlohmann::json documentBoolean(bool value);
nlohmann::json documentNull();

class DocumentStoreClient
{
public:
    using IdTokenSource = std::function<QCoro::Task<QString>()>;
    static constexpr milliseconds requestLimit{60000};
    static constexpr int pageSize = 300;

    DocumentStoreClient(QUrl firestoreBase, QString projectId, IdTokenSource idTokens, QNetworkAccessManager &network,
                        Clock &clock);

    // Every document of the collection, in the store's order (all pages).
    QCoro::Task<QList<StoredDocument>> listDocuments(QStringList collectionPath);
    // Nothing when the document does not exist.
    QCoro::Task<std::optional<StoredDocument>> getDocument(QStringList documentPath);
    // Deleting a document that does not exist succeeds.
    QCoro::Task<> deleteDocument(QStringList documentPath);
    // A new document with an id of 20 random letters and digits (as the store's own clients
    // make them), the fields, and serverTimeFields set to the commit's time by the store.
    // Yields the id.
    QCoro::Task<QString> createDocument(QStringList collectionPath, nlohmann::json fields, QStringList serverTimeFields);
    // Writes the given fields into the document (made when missing); its other fields stay.
    QCoro::Task<> mergeFields(QStringList documentPath, nlohmann::json fields);

    // The id createDocument gives a new document.
    static QString newDocumentId();

private:
    QCoro::Task<nlohmann::json> send(QByteArray method, QUrl url, std::optional<nlohmann::ordered_json> body,
                                     bool notFoundIsEmpty);
    QCoro::Task<> commit(nlohmann::ordered_json write);
    QByteArray encodedPath(const QStringList &segments) const;
    QString documentName(const QStringList &segments) const;

    QUrl _base;
    QString _projectId;
    IdTokenSource _idTokens;
    QNetworkAccessManager &_network;
    Clock &_clock;
};

} // namespace pq
