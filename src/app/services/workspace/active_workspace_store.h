#pragma once
// Which project folder each user works in, kept in the backend's document store as
// "activeWorkspace/<uid>" {rootFolderId, updatedAt}, so the same project opens on every device.
#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace pq {

class DiagnosticLog;

class ActiveWorkspaceStore
{
public:
    virtual ~ActiveWorkspaceStore() = default;

    // The user's project folder id; nothing when the document or its field is missing, or the
    // field is not a Drive id. A read that fails (network, refusal, invalid uid) throws: a
    // failure must not be taken for "no project", or a caller would adopt and store another.
    virtual QCoro::Task<std::optional<QString>> read(QString uid) = 0;
    // Replaces the document with the id and the server's time. Failures are logged, not thrown.
    virtual QCoro::Task<> write(QString uid, QString rootFolderId) = 0;
    // write, failing like read: for a caller that must not report a project as active when
    // another one would be resolved.
    virtual QCoro::Task<> record(QString uid, QString rootFolderId) = 0;
    // Deletes the document. Failures are logged, not thrown.
    virtual QCoro::Task<> clear(QString uid) = 0;
};

// The document store over its REST protocol, authorised with the backend's ID token of the
// signed-in user (the store lets each user reach only their own document).
class FirestoreActiveWorkspaceStore final : public ActiveWorkspaceStore
{
public:
    using IdTokenSource = std::function<QCoro::Task<QString>()>;
    static constexpr milliseconds requestLimit{60000};

    FirestoreActiveWorkspaceStore(QUrl firestoreBase, QString projectId, IdTokenSource idToken,
                                  QNetworkAccessManager &network, Clock &clock, DiagnosticLog &log);

    QCoro::Task<std::optional<QString>> read(QString uid) override;
    QCoro::Task<> write(QString uid, QString rootFolderId) override;
    QCoro::Task<> record(QString uid, QString rootFolderId) override;
    QCoro::Task<> clear(QString uid) override;

private:
    QString documentName(const QString &uid) const;
    QUrl documentsUrl(const QString &suffix) const;

    QUrl _base;
    QString _projectId;
    IdTokenSource _idToken;
    QNetworkAccessManager &_network;
    Clock &_clock;
    DiagnosticLog &_log;
};

} // namespace pq
