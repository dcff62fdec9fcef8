#pragma once
// Receipts sent by e-mail. The backend receives mail at the user's personal forwarding address
// and stages each receipt attachment in its storage bucket with one pending document per file;
// this service moves staged receipts into the workspace's inbox folder, records each one in an
// import history, manages the address through the backend's callable functions, and offers the
// pending count, the mail provider's forwarding-confirmation link, the history and the home
// screen's nudge flag as live values.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "base/clock.h"
#include "platform/state/event_stream.h"
#include "services/ocr/backend_function_caller.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;
class DocumentStoreClient;
class DriveService;
class StorageClient;

struct InboundReceiptAddress
{
    QString token; // the local part: lower-case letters, digits and hyphens
    QString domain;

    QString email() const { return token + QLatin1Char('@') + domain; }
    bool operator==(const InboundReceiptAddress &) const = default;
};

// One staged receipt, from its pending document.
struct PendingInboundReceipt
{
    QString id;
    QString storagePath;
    QString filename;
    QString mimeType;
    std::optional<QString> fromEmail;
    bool operator==(const PendingInboundReceipt &) const = default;
};

// One entry of the import history.
struct ImportedInboundReceipt
{
    QString filename;
    std::optional<QString> fromEmail;
    QDateTime importedAt; // local time
    // Why the attachment was turned away instead of filed (wrong type, too large); none when filed.
    std::optional<QString> notFiled;
    bool operator==(const ImportedInboundReceipt &) const = default;
};

class InboundReceiptService
{
public:
    static inline const QString getAddressFunction = QStringLiteral("getInboundReceiptAddress");
    static inline const QString setAddressFunction = QStringLiteral("setInboundReceiptAddress");
    static inline const QString checkAddressFunction = QStringLiteral("checkInboundReceiptAddressAvailable");
    // The live values are read again this often while a screen watches them.
    static constexpr milliseconds pollInterval{10000};
    // The largest attachment filed, as for files imported from the computer.
    static constexpr qint64 maxReceiptBytes = 50 * 1024 * 1024;

    InboundReceiptService(std::shared_ptr<BackendFunctionCaller> functions, std::shared_ptr<DocumentStoreClient> documents,
                          std::shared_ptr<StorageClient> storage, QString inboundMailDomain, Clock &clock,
                          DiagnosticLog &log);
    ~InboundReceiptService();

    // Moves every staged receipt of the user into the inbox folder, one after another, and
    // yields how many this pickup filed. A receipt that fails is logged and stays staged for
    // the next pickup; only a failed listing of the pending documents fails the whole pickup.
    // An attachment the inbox cannot take (type, size) is never filed: its staged copy is
    // deleted and the history records it with the reason.
    // One pickup runs at a time: a call while one runs for the same user and inbox gets that
    // run's result.
    QCoro::Task<int> importPending(std::shared_ptr<DriveService> drive, QString inboxFolderId, QString uid);

    // Live values (polled while subscribed, see polled_stream.h).
    EventStream<int> pendingCount(QString uid);
    EventStream<std::optional<QString>> pendingConfirmationLink(QString uid);
    // Newest first; a history document lacking its file name or time is an error.
    EventStream<QList<ImportedInboundReceipt>> importedLog(QString uid);
    EventStream<bool> emailReceiptsNudgeDismissed(QString uid);

    QCoro::Task<> dismissPendingConfirmation(QString uid);
    QCoro::Task<> dismissEmailReceiptsNudge(QString uid);

    // The user's address; the backend issues one when the user has none. The call's failures
    // reach the caller unchanged; a reply without a well-formed token is a StateError.
    QCoro::Task<InboundReceiptAddress> getOrCreateAddress();
    // Asks for the token; yields the address now in force. A failure is a StateError in words
    // the user can act on (readableFunctionError); its technical side is logged. The other two
    // calls log their failures and pass them on unchanged.
    QCoro::Task<InboundReceiptAddress> setAddress(QString token);
    QCoro::Task<bool> checkAvailability(QString token);

    QString inboundMailDomain() const { return _domain; }

private:
    struct Shared;
    QCoro::Task<int> runPickup(std::shared_ptr<DriveService> drive, QString inboxFolderId, QString uid);
    QCoro::Task<QList<PendingInboundReceipt>> listPending(QString uid);
    // true: counted as filed by this pickup.
    QCoro::Task<bool> importOne(std::shared_ptr<DriveService> drive, QString inboxFolderId, QString uid,
                                PendingInboundReceipt receipt);
    QCoro::Task<> logImported(QString uid, PendingInboundReceipt receipt, QString filename,
                              std::optional<QString> notFiled);
    QCoro::Task<> turnAway(QString uid, PendingInboundReceipt receipt, QString filename, QString reason);
    void changed();
    void logAddressFailure(const QString &function, const std::exception_ptr &failure);

    std::shared_ptr<BackendFunctionCaller> _functions;
    std::shared_ptr<DocumentStoreClient> _documents;
    std::shared_ptr<StorageClient> _storage;
    QString _domain;
    Clock &_clock;
    DiagnosticLog &_log;
    std::shared_ptr<Shared> _shared;
};

// A token as the backend issues it: non-empty, lower-case letters, digits and hyphens only.
bool isWellFormedAddressToken(const QString &token);

// The Drive name of an e-mailed attachment: control characters and path separators dropped,
// trimmed, at most 255 UTF-8 bytes (cut at a character boundary, the extension kept); "receipt"
// when nothing is left.
QString safeInboundFileName(const QString &name);
// The attachment types the inbox takes (PDF and images the intake reads).
bool isAcceptedReceiptMimeType(const QString &mimeType);

// The text of a failed address call for the user: a backend failure in words to act on
// (backendFailureText: taken, not allowed, unavailable, no connection, or the backend's own
// words for a refusal); any other failure's text after its first ":" (trimmed), else whole.
QString readableFunctionError(const std::exception &error);

} // namespace pq
