/*
 * Moves e-mailed receipts from the backend's staging area into a Drive folder, offers polled live
 * values about them, and obtains or changes the user's forwarding address. A pickup lists the
 * pending documents and takes them one by one through checking, download, upload, clearing and a
 * history entry; the pending document goes only after the staged file, so an interrupted receipt
 * can be taken up again. The Shared object holds the pickup in progress, which later callers join,
 * and the refresh channel that all live values listen to. Address calls share one pattern: call,
 * check the reply, log any failure, rethrow it.
 */
#include "services/email/inbound_receipt_service.h"

#include "base/error_info.h"
#include "base/exceptions.h"
#include "base/shared_task.h"
#include "core/user_id.h"
#include "services/backend/callable_functions_client.h"
#include "services/backend/document_store_client.h"
#include "services/backend/storage_client.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/email/polled_stream.h"
#include "services/google/drive_service.h"

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace pq {

namespace {

using nlohmann::json;

const QString pendingCollection = QStringLiteral("pending");
const QString importedCollection = QStringLiteral("imported");

// Path segments of a collection, such as inboundReceipts, the uid, pending. Appending a document
// id turns the list into that document's path, as importOne and turnAway do.
QStringList inboundCollection(const QString &uid, const QString &name)
{
    return {QStringLiteral("inboundReceipts"), uid, name};
}

QStringList confirmationDocument(const QString &uid)
{
    return {QStringLiteral("inboundReceiptPendingConfirmations"), uid};
}

QStringList nudgeDocument(const QString &uid)
{
    return {QStringLiteral("homeNudgeDismissals"), uid};
}

// Guards the operations that act once, before the uid becomes part of a document path. The live
// values report the same condition through signedOutStream instead of throwing.
void requireUser(const QString &uid)
{
    if (!isValidUserId(uid))
        throw StateError(UserWords(u"Not signed in."));
}

// Text from outside (ids, paths, server messages) kept on one log line.
QString oneLine(QString text)
{
    // Each control character becomes one space, so a carriage return and line feed between two
    // words leave two spaces.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

// Accepts any reply, including the null one left by a failed call. A missing or non-text token
// gives an empty string, which isWellFormedAddressToken then refuses.
QString tokenOf(const json &reply)
{
    if (reply.is_object()) {
        const auto it = reply.find("token");
        if (it != reply.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    }
    return {};
}

// The count is the length of a complete listing, so it includes documents that listPending would
// reject as incomplete. The parameters are taken by value so that the coroutine frame owns them
// across the wait.
QCoro::Task<int> countPending(std::shared_ptr<DocumentStoreClient> documents, QString uid)
{
    const QList<StoredDocument> pending = co_await documents->listDocuments(inboundCollection(uid, pendingCollection));
    co_return int(pending.size());
}

QCoro::Task<std::optional<QString>> readConfirmationLink(std::shared_ptr<DocumentStoreClient> documents, QString uid)
{
    const std::optional<StoredDocument> document = co_await documents->getDocument(confirmationDocument(uid));
    if (!document)
        co_return std::nullopt;
    co_return document->text("link");
}

QCoro::Task<QList<ImportedInboundReceipt>> readImportedLog(std::shared_ptr<DocumentStoreClient> documents, QString uid)
{
    const QList<StoredDocument> stored = co_await documents->listDocuments(inboundCollection(uid, importedCollection));
    QList<ImportedInboundReceipt> log;
    for (const StoredDocument &document : stored) {
        const std::optional<QString> filename = document.text("filename");
        const std::optional<QDateTime> importedAt = document.timestamp("importedAt");
        // One incomplete entry fails the whole read; the history is never shown with a silent gap.
        if (!filename || !importedAt)
            throw StateError(UserWords(u"An import history entry has no file name or import time."));
        // The sender and the refusal reason may be absent; an entry without a reason was not
        // turned away.
        log.append({*filename, document.text("fromEmail"), importedAt->toLocalTime(), document.text("notFiled")});
    }
    // Newest first. The sort is stable, so entries with equal times keep the order of the listing.
    std::stable_sort(log.begin(), log.end(), [](const ImportedInboundReceipt &a, const ImportedInboundReceipt &b) {
        return a.importedAt > b.importedAt;
    });
    co_return log;
}

QCoro::Task<bool> readNudgeDismissed(std::shared_ptr<DocumentStoreClient> documents, QString uid)
{
    const std::optional<StoredDocument> document = co_await documents->getDocument(nudgeDocument(uid));
    // A missing document and a missing field both mean the nudge has not been dismissed.
    co_return document && document->boolean("emailReceiptsIn").value_or(false);
}

template<typename T>
EventStream<T> signedOutStream()
{
    return EventStream<T>::failing(std::make_exception_ptr(StateError(UserWords(u"Not signed in."))));
}

} // namespace

// State kept apart from the service behind a shared pointer, so that a pickup's completion
// callback can test through a weak pointer whether it still exists. runningKey has a meaning only
// while running holds an unfinished run.
struct InboundReceiptService::Shared
{
    EventChannel<bool> refresh;
    std::optional<QFuture<int>> running;
    QString runningKey;
};

// Accepts 1 to 64 characters out of a-z, 0-9 and the hyphen. Upper case is refused, not converted:
// "shop-7" passes, "Shop-7" does not.
bool isWellFormedAddressToken(const QString &token)
{
    if (token.isEmpty() || token.size() > 64)
        return false;
    for (const QChar c : token) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                             || c == QLatin1Char('-');
        if (!allowed)
            return false;
    }
    return true;
}

// Works in three steps: drop characters that do not belong in a file name, replace a name with
// nothing usable left, then shorten to the byte limit. The result is never empty.
QString safeInboundFileName(const QString &name)
{
    QString clean;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A surrogate pair is one character in two units, so both halves are copied together and
        // the index moves past the second. A lone half falls through to the test below and is
        // dropped.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            clean.append(name.at(++i));
            continue;
        }
        // Separators are removed and not replaced: "a/b.pdf" becomes "ab.pdf", and "../x.pdf"
        // becomes "..x.pdf".
        if (c.isSurrogate() || c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            continue;
        clean.append(c);
    }
    clean = clean.trimmed();
    // Tested after the removal, because that can produce these names: "../" has become ".." by now
    // and turns into "receipt".
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return QStringLiteral("receipt");
    // The limit counts UTF-8 bytes, not characters: 100 characters of three bytes each are already
    // 300 bytes and get cut.
    constexpr qsizetype maxBytes = 255;
    if (clean.toUtf8().size() <= maxBytes)
        return clean;
    // Keep the extension (it tells the intake the file's type) and cut the stem.
    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    // Counts as an extension only with a dot that is not the first character and at most 16 units,
    // dot included. In "scan.pdf" the dot is at 4 and the size is 8, so ".pdf" has 4 units and is
    // kept. A name without a dot gives -1 and has no extension.
    QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
    QString stem = extension.isEmpty() ? clean : clean.left(dot);
    // An extension of 16 units takes at most 48 bytes, so cutting the stem alone always gets under
    // the limit. A stem of 300 letters "a" with ".pdf" is 304 bytes and ends as 251 letters plus
    // the extension.
    while (!stem.isEmpty() && (stem + extension).toUtf8().size() > maxBytes) {
        stem.chop(1);
        // The cut may have taken the second half of a pair; the first half left behind would not
        // be valid text, so it goes too.
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + extension;
}

bool isAcceptedReceiptMimeType(const QString &mimeType)
{
    static const QStringList accepted = {
        QStringLiteral("application/pdf"), QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
        QStringLiteral("image/heic"),      QStringLiteral("image/heif"), QStringLiteral("image/webp"),
    };
    // Parameters and letter case are ignored: "Image/PNG; name=x" is compared as "image/png". An
    // empty type is not in the list and is refused.
    return accepted.contains(mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower());
}

// Prefers the wording backendFailureText has for the error. Otherwise everything up to the first
// colon is cut off: "Error: quota: full" becomes "quota: full", and a text without a colon is
// returned whole.
QString readableFunctionError(const std::exception &error)
{
    if (const std::optional<QString> words = backendFailureText(error))
        return *words;
    const QString text = errorMessage(error);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 ? text : text.mid(colon + 1).trimmed();
}

InboundReceiptService::InboundReceiptService(std::shared_ptr<BackendFunctionCaller> functions,
                                             std::shared_ptr<DocumentStoreClient> documents,
                                             std::shared_ptr<StorageClient> storage, QString inboundMailDomain,
                                             Clock &clock, DiagnosticLog &log)
    : _functions(std::move(functions)), _documents(std::move(documents)), _storage(std::move(storage)),
      _domain(std::move(inboundMailDomain)), _clock(clock), _log(log), _shared(std::make_shared<Shared>())
{
}

InboundReceiptService::~InboundReceiptService() = default;

// Signals the refresh stream that every live value hands to polledStream. The dismiss methods call
// it after their write has succeeded.
void InboundReceiptService::changed()
{
    _shared->refresh.publish(true);
}

// ---- Pickup

QCoro::Task<int> InboundReceiptService::importPending(std::shared_ptr<DriveService> drive, QString inboxFolderId,
                                                      QString uid)
{
    // Two pickups at once would each file the same receipts; a second caller shares the run.
    const QString key = uid + QLatin1Char('\n') + inboxFolderId;
    // A local owner, so that the slot still exists after each wait below.
    std::shared_ptr<Shared> shared = _shared;
    // A run that failed before its first wait has finished before it could be stored, so its
    // completion never cleared the slot: a finished run counts as none.
    const auto runningNow = [&shared] { return shared->running && !shared->running->isFinished(); };
    // A loop and not a single test: when the other run ends, another waiting caller may resume
    // first and start a run with yet another key. The other run's failure is ignored here because
    // it belongs to the callers who share that run.
    while (runningNow() && shared->runningKey != key) {
        QFuture<int> other = *shared->running;
        try {
            co_await other;
        } catch (...) {
        }
    }
    // Nothing is awaited between this test and the storing of the new run, so callers on one
    // thread cannot both start a pickup.
    if (!runningNow()) {
        shared->runningKey = key;
        // Weak, so that the callback does not keep alive the very object that holds the run.
        std::weak_ptr<Shared> weak = shared;
        shared->running = shareTask(runPickup(std::move(drive), std::move(inboxFolderId), std::move(uid)), [weak] {
            if (auto s = weak.lock()) {
                s->running.reset();
                // Published once for the whole pickup; the steps for a single receipt do not
                // signal the live values themselves.
                s->refresh.publish(true);
            }
        });
    }
    // A copy of the future, because the completion callback empties the slot while this caller is
    // still waiting. A caller that joined gets the same count or the same exception as the one
    // that started the run.
    QFuture<int> run = *shared->running;
    const int count = co_await run;
    co_return count;
}

QCoro::Task<QList<PendingInboundReceipt>> InboundReceiptService::listPending(QString uid)
{
    const QList<StoredDocument> documents = co_await _documents->listDocuments(inboundCollection(uid, pendingCollection));
    QList<PendingInboundReceipt> pending;
    for (const StoredDocument &document : documents) {
        PendingInboundReceipt receipt;
        receipt.id = document.id;
        const std::optional<QString> path = document.text("storagePath");
        const std::optional<QString> filename = document.text("filename");
        const std::optional<QString> mimeType = document.text("mimeType");
        // An incomplete document fails the whole listing, and with it the pickup, since runPickup
        // calls this outside its per-receipt handler.
        if (!path || !filename || !mimeType)
            throw StateError(UserWords(u"The e-mailed receipt %1 is missing its storage path, file name or type.")
                                 .arg(oneLine(document.id)));
        receipt.storagePath = *path;
        receipt.filename = *filename;
        receipt.mimeType = *mimeType;
        receipt.fromEmail = document.text("fromEmail");
        pending.append(std::move(receipt));
    }
    co_return pending;
}

// Takes the receipts strictly one after another. A failed listing ends the pickup with its
// exception, while a failure inside the loop costs only that receipt: it is logged and the next
// one is tried.
QCoro::Task<int> InboundReceiptService::runPickup(std::shared_ptr<DriveService> drive, QString inboxFolderId,
                                                  QString uid)
{
    requireUser(uid);
    const QList<PendingInboundReceipt> pending = co_await listPending(uid);
    int count = 0;
    for (const PendingInboundReceipt &receipt : pending) {
        try {
            const bool filed = co_await importOne(drive, inboxFolderId, uid, receipt);
            // False covers receipts that were turned away or whose staged file was already gone;
            // with three receipts of which one is refused, the count is 2.
            if (filed)
                ++count;
        } catch (...) {
            _log.log(QStringLiteral("Inbound receipt import failed for %1 (%2): %3 — left staged for next attempt.")
                         .arg(oneLine(receipt.id), oneLine(receipt.storagePath),
                              oneLine(errorMessage(std::current_exception()))));
        }
    }
    co_return count;
}

QCoro::Task<bool> InboundReceiptService::importOne(std::shared_ptr<DriveService> drive, QString inboxFolderId,
                                                   QString uid, PendingInboundReceipt receipt)
{
    // Attachments are outside input: only what the inbox can process goes in, under a safe name.
    const QString name = safeInboundFileName(receipt.filename);
    // Decided from the declared type before the download, so a refused attachment is never
    // fetched.
    if (!isAcceptedReceiptMimeType(receipt.mimeType)) {
        QString reason =
            QStringLiteral("Not filed: %1 is not a receipt file type (PDF or image).").arg(oneLine(receipt.mimeType));
        co_await turnAway(uid, receipt, name, std::move(reason));
        co_return false;
    }
    QStringList pendingDocument = inboundCollection(uid, pendingCollection);
    pendingDocument.append(receipt.id);

    // The size limit is passed to the download itself, and tooLarge is tested before the status,
    // so an oversized file takes the turn-away path. The size in the reason is fixed text and has
    // to be kept in step with maxReceiptBytes.
    const StorageClient::Download download = co_await _storage->download(receipt.storagePath, maxReceiptBytes);
    if (download.tooLarge) {
        QString reason = QStringLiteral("Not filed: the file is larger than 50 MiB.");
        co_await turnAway(uid, receipt, name, std::move(reason));
        co_return false;
    }
    if (download.status == 404) {
        // Gone from the bucket (an earlier pickup deleted it): nothing to file now, so it is
        // recorded but not counted as filed by this pickup.
        co_await _documents->deleteDocument(pendingDocument);
        // An empty reason leaves notFiled out of the history entry, so it reads like an ordinary
        // import.
        std::optional<QString> noReason;
        co_await logImported(uid, receipt, name, std::move(noReason));
        co_return false;
    }
    // Any other status, such as 503, throws before anything has been changed. runPickup logs it,
    // and the pending document is still there for the next pickup.
    if (download.status != 200)
        throw StateError(UserWords(u"An e-mailed receipt could not be downloaded."),
                         QStringLiteral("Download failed (%1) for %2.").arg(QString::number(download.status),
                                                                            receipt.storagePath));

    // An earlier pickup may have filed it and then failed to clear the staged copy: the file
    // carries the receipt's id, so it is filed only once.
    DriveFileQuery existing;
    existing.appProperty = std::pair<QString, QString>(QString(DriveKeys::inboundReceiptId), receipt.id);
    const std::optional<DriveFile> filed = co_await drive->findFirstFile(std::move(existing));
    if (!filed) {
        // The receipt's id goes up together with the file, under the same property that the search
        // above looks for; the two must stay the same.
        DriveAppProperties properties{{QString(DriveKeys::inboundReceiptId), receipt.id}};
        QByteArray bytes = download.bytes;
        QString fileName = name;
        QString mimeType = receipt.mimeType;
        QString folder = inboxFolderId;
        co_await drive->uploadFileWithProperties(std::move(bytes), std::move(fileName), std::move(mimeType),
                                                 std::move(folder), std::move(properties));
    }

    const int deleted = co_await _storage->remove(receipt.storagePath);
    // 404 counts as cleared, because an earlier attempt may have removed the file. If the answer
    // is 500, the receipt stays pending: the next pickup finds the Drive file by its id, skips the
    // upload and tries only the clearing again.
    if (deleted != 200 && deleted != 204 && deleted != 404)
        throw StateError(UserWords(u"An e-mailed receipt could not be cleared from the inbox after filing."),
                         QStringLiteral("Could not delete staged file (%1) for %2.").arg(QString::number(deleted),
                                                                                         receipt.storagePath));
    // Deleted only once the staged file is gone, because this document holds the storage path that
    // a later attempt needs.
    co_await _documents->deleteDocument(pendingDocument);
    std::optional<QString> noReason;
    // Written last, so that repeating an earlier step after a failure does not enter the same
    // receipt in the history twice.
    co_await logImported(uid, receipt, name, std::move(noReason));
    // Also true when the file was already in Drive from an earlier pickup that had not finished
    // its clearing.
    co_return true;
}

// Retrying cannot help an attachment the inbox refuses, and kept pending it would count as
// waiting for ever: the staged copy goes, and the history tells the user which mail and why.
QCoro::Task<> InboundReceiptService::turnAway(QString uid, PendingInboundReceipt receipt, QString filename,
                                              QString reason)
{
    // Follows the order of importOne: staged file, pending document, history. A failed removal
    // throws and leaves the receipt pending, so the next pickup refuses it again and repeats the
    // removal.
    const int deleted = co_await _storage->remove(receipt.storagePath);
    if (deleted != 200 && deleted != 204 && deleted != 404)
        throw StateError(UserWords(u"An e-mailed receipt could not be cleared from the inbox."),
                         QStringLiteral("Could not delete staged file (%1) for %2.").arg(QString::number(deleted),
                                                                                         receipt.storagePath));
    QStringList pendingDocument = inboundCollection(uid, pendingCollection);
    pendingDocument.append(receipt.id);
    co_await _documents->deleteDocument(pendingDocument);
    // The reason needs no oneLine here: both callers build it from fixed text, and the one that
    // inserts a type has already cleaned it.
    _log.log(QStringLiteral("Inbound receipt %1 (%2) turned away: %3")
                 .arg(oneLine(receipt.id), oneLine(receipt.storagePath), reason));
    std::optional<QString> notFiled = reason;
    co_await logImported(uid, receipt, filename, std::move(notFiled));
}

QCoro::Task<> InboundReceiptService::logImported(QString uid, PendingInboundReceipt receipt, QString filename,
                                                 std::optional<QString> notFiled)
{
    json fields = json::object();
    fields["filename"] = documentText(filename);
    // An unknown sender is stored as an explicit null, whereas notFiled is left out altogether
    // when there is no reason.
    fields["fromEmail"] = receipt.fromEmail ? documentText(*receipt.fromEmail) : documentNull();
    if (notFiled)
        fields["notFiled"] = documentText(*notFiled);
    // importedAt is named as a server-time field and not put among the values, so the history
    // order does not hang on the device's clock. readImportedLog refuses entries without it.
    QStringList serverTime{QStringLiteral("importedAt")};
    co_await _documents->createDocument(inboundCollection(uid, importedCollection), std::move(fields),
                                        std::move(serverTime));
}

// ---- Live values

EventStream<int> InboundReceiptService::pendingCount(QString uid)
{
    // An invalid id does not throw at the call; the error arrives through the stream, so a watcher
    // handles it in the same place as other stream errors.
    if (!isValidUserId(uid))
        return signedOutStream<int>();
    // The closure captures this pointer and the uid, not the service itself, so a poll does not
    // depend on the service still existing. The other live values are built the same way.
    std::shared_ptr<DocumentStoreClient> documents = _documents;
    return polledStream<int>(_clock, pollInterval, [documents, uid] { return countPending(documents, uid); },
                             _shared->refresh.stream());
}

EventStream<std::optional<QString>> InboundReceiptService::pendingConfirmationLink(QString uid)
{
    if (!isValidUserId(uid))
        return signedOutStream<std::optional<QString>>();
    std::shared_ptr<DocumentStoreClient> documents = _documents;
    return polledStream<std::optional<QString>>(
        _clock, pollInterval, [documents, uid] { return readConfirmationLink(documents, uid); }, _shared->refresh.stream());
}

EventStream<QList<ImportedInboundReceipt>> InboundReceiptService::importedLog(QString uid)
{
    if (!isValidUserId(uid))
        return signedOutStream<QList<ImportedInboundReceipt>>();
    std::shared_ptr<DocumentStoreClient> documents = _documents;
    return polledStream<QList<ImportedInboundReceipt>>(
        _clock, pollInterval, [documents, uid] { return readImportedLog(documents, uid); }, _shared->refresh.stream());
}

EventStream<bool> InboundReceiptService::emailReceiptsNudgeDismissed(QString uid)
{
    if (!isValidUserId(uid))
        return signedOutStream<bool>();
    std::shared_ptr<DocumentStoreClient> documents = _documents;
    return polledStream<bool>(_clock, pollInterval, [documents, uid] { return readNudgeDismissed(documents, uid); },
                              _shared->refresh.stream());
}

QCoro::Task<> InboundReceiptService::dismissPendingConfirmation(QString uid)
{
    requireUser(uid);
    co_await _documents->deleteDocument(confirmationDocument(uid));
    // Reached only when the delete succeeded; a failure goes to the caller without a refresh.
    changed();
}

QCoro::Task<> InboundReceiptService::dismissEmailReceiptsNudge(QString uid)
{
    requireUser(uid);
    // This is the one field that readNudgeDismissed looks at, so the name must match there.
    json fields = {{"emailReceiptsIn", documentBoolean(true)}};
    co_await _documents->mergeFields(nudgeDocument(uid), std::move(fields));
    changed();
}

// ---- The address

QCoro::Task<InboundReceiptAddress> InboundReceiptService::getOrCreateAddress()
{
    QString name = getAddressFunction;
    json noData;
    milliseconds limit = CallableFunctionsClient::defaultTimeout;
    json reply;
    // The exception is stored and not handled in the catch block, so that thrown errors and
    // unusable replies share one path for logging and rethrowing.
    std::exception_ptr failure;
    try {
        reply = co_await _functions->callFunction(std::move(name), std::move(noData), limit);
    } catch (...) {
        failure = std::current_exception();
    }
    // The token is shown and copied as an address: anything but the issued form is refused.
    const QString token = tokenOf(reply);
    // The stored failure is tested first: a failed call also leaves the token empty, and the
    // general message would otherwise replace the real cause.
    if (!failure && !isWellFormedAddressToken(token))
        failure = std::make_exception_ptr(StateError(UserWords(u"The server did not send a forwarding address.")));
    if (failure) {
        logAddressFailure(getAddressFunction, failure);
        std::rethrow_exception(failure);
    }
    co_return InboundReceiptAddress{token, _domain};
}

QCoro::Task<InboundReceiptAddress> InboundReceiptService::setAddress(QString token)
{
    QString name = setAddressFunction;
    json data = {{"token", token.toStdString()}};
    milliseconds limit = CallableFunctionsClient::defaultTimeout;
    json reply;
    std::exception_ptr failure;
    try {
        reply = co_await _functions->callFunction(std::move(name), std::move(data), limit);
    } catch (...) {
        failure = std::current_exception();
    }
    // The address is built from the token in the reply, not from the requested one, so the caller
    // must show the returned value.
    const QString issued = tokenOf(reply);
    if (!failure && !isWellFormedAddressToken(issued))
        failure = std::make_exception_ptr(StateError(UserWords(u"The server did not send a forwarding address.")));
    if (failure) {
        logAddressFailure(setAddressFunction, failure);
        // Passed on whole: the words function says it, and the code and the backend's own text stay
        // in the log and the report.
        std::rethrow_exception(failure);
    }
    co_return InboundReceiptAddress{issued, _domain};
}

QCoro::Task<bool> InboundReceiptService::checkAvailability(QString token)
{
    QString name = checkAddressFunction;
    json data = {{"token", token.toStdString()}};
    milliseconds limit = CallableFunctionsClient::defaultTimeout;
    json reply;
    std::exception_ptr failure;
    try {
        reply = co_await _functions->callFunction(std::move(name), std::move(data), limit);
    } catch (...) {
        failure = std::current_exception();
    }
    // The order of the tests matters: after a failed call reply is null, and the first test stops
    // the lookup. An answer of false is a valid result; only a missing or non-boolean value counts
    // as unreadable.
    const bool answered = reply.is_object() && reply.contains("available") && reply["available"].is_boolean();
    if (!failure && !answered)
        failure = std::make_exception_ptr(
            StateError(UserWords(u"The service sent an answer that couldn't be read \u2014 try again later.")));
    if (failure) {
        logAddressFailure(checkAddressFunction, failure);
        std::rethrow_exception(failure);
    }
    co_return reply["available"].get<bool>();
}

void InboundReceiptService::logAddressFailure(const QString &function, const std::exception_ptr &failure)
{
    QString detail = errorSummary(failure);
    try {
        // Rethrown here only to recover the exception's type. A CallableFunctionException adds its
        // status, for example " (HTTP 503)", or " (no answer)" for status 0; any other kind ends
        // in the empty handler and leaves the summary as it is.
        std::rethrow_exception(failure);
    } catch (const CallableFunctionException &e) {
        detail += e.httpStatus() == 0 ? QStringLiteral(" (no answer)")
                                      : QStringLiteral(" (HTTP %1)").arg(QString::number(e.httpStatus()));
    } catch (...) {
    }
    // The detail can carry text from the backend, so it is reduced to one line; the function name
    // comes from the service's own constants.
    _log.log(QStringLiteral("Inbound address: %1 failed \u2014 %2").arg(function, oneLine(detail)));
}

} // namespace pq
