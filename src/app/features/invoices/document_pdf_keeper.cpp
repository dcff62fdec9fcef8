#include "features/invoices/document_pdf_keeper.h"

#include "base/error_info.h"
#include "base/exceptions.h"
#include "base/not_found_error.h"
#include "services/cashbook/invoice_tracking_service.h"
#include "services/google/drive_service.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace pq {

namespace {

// Moves the file to the Drive trash: no failure when it went or was already gone.
QCoro::Task<DocumentPdfKeeper::Trashed> trashIfThere(std::shared_ptr<DriveService> drive, QString fileId)
{
    DocumentPdfKeeper::Trashed outcome;
    try {
        co_await drive->trashFile(std::move(fileId));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    if (outcome.failure && isNotFoundError(outcome.failure))
        outcome.failure = nullptr;
    co_return outcome;
}

// What a page is drawn from, without the numbering counters of the settings: the page does not
// show them, and a save moves them between its attempts.
InvoicePdfRequest drawnPage(InvoicePdfRequest request)
{
    request.settings.nextInvoiceNumber = 0;
    request.settings.nextQuoteNumber = 0;
    return request;
}

} // namespace

QCoro::Task<std::optional<InvoiceRecord>> DocumentPdfKeeper::settle(Services services, QString spreadsheetId)
{
    if (!_unsettled)
        co_return std::nullopt;
    QString id = _unsettled->record.id;
    const std::optional<InvoiceRecord> row = co_await services.invoices->findRecord(std::move(spreadsheetId), std::move(id));
    if (!settleWith(row))
        co_return std::nullopt;
    std::optional<InvoiceRecord> landed = row;
    co_return landed;
}

QCoro::Task<QString> DocumentPdfKeeper::place(Services services, QString documentId, QString folderId,
                                              QString fileName, InvoicePdfRequest drawnFrom, QByteArray bytes)
{
    // An upload whose answer was lost, and whose own look-up failed: there, or never made.
    for (qsizetype i = 0; i < _uploads.size();) {
        if (!_uploads[i].fileId.isEmpty()) {
            ++i;
            continue;
        }
        DriveFileQuery query;
        query.parentId = _uploads[i].folderId;
        query.appProperty = std::pair<QString, QString>(QString(DriveKeys::uploadMarker), _uploads[i].marker);
        const std::optional<DriveFile> found = co_await services.drive->findFirstFile(std::move(query));
        if (found) {
            _uploads[i].fileId = found->id;
            ++i;
        } else {
            _uploads.removeAt(i);
        }
    }
    const InvoicePdfRequest page = drawnPage(std::move(drawnFrom));
    for (const Upload &upload : std::as_const(_uploads)) {
        if (upload.documentId == documentId && upload.folderId == folderId && upload.name == fileName
            && upload.drawnFrom == page) {
            QString same = upload.fileId;
            co_return same;
        }
    }

    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _uploads.append(Upload{marker, QString(), documentId, folderId, fileName, page});
    DriveAppProperties properties{{QString(DriveKeys::uploadMarker), marker},
                                  {QString(DriveKeys::documentPdfOf), documentId}};
    QString mimeType = DriveMimeTypes::pdf;
    std::exception_ptr failure;
    QString fileId;
    try {
        fileId = co_await services.drive->uploadFileWithProperties(std::move(bytes), std::move(fileName),
                                                                  std::move(mimeType), std::move(folderId),
                                                                  std::move(properties));
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed upload may still have landed (its answer lost, and the look-up after it failed
    // too): the next attempt looks for it by its marker.
    if (failure)
        std::rethrow_exception(failure);
    const auto made = std::find_if(_uploads.begin(), _uploads.end(), [&](const Upload &u) { return u.marker == marker; });
    if (made != _uploads.end())
        made->fileId = fileId;
    co_return fileId;
}

void DocumentPdfKeeper::stored(const RowWrite &write)
{
    _unsettled.reset();
    _stored = write.record;
    const QString held = write.record.processedFileId.value_or(QString());
    if (write.replacedFile && !write.replacedFile->isEmpty() && *write.replacedFile != held)
        queueTrash(*write.replacedFile);
    dropUploadsBut(held);
}

QCoro::Task<bool> DocumentPdfKeeper::settleFailedWrite(Services services, QString spreadsheetId, RowWrite write)
{
    _unsettled = write;
    std::optional<InvoiceRecord> row;
    try {
        QString id = write.record.id;
        row = co_await services.invoices->findRecord(std::move(spreadsheetId), std::move(id));
    } catch (...) {
        co_return false;
    }
    co_return settleWith(row);
}

bool DocumentPdfKeeper::settleWith(const std::optional<InvoiceRecord> &row)
{
    const RowWrite write = *_unsettled;
    // An appended row carries an id nobody else uses: found, it is this append's. An updated
    // row is this update's when it reads as what was sent.
    if (row && (write.appended || row->toRow() == write.record.toRow())) {
        stored(write);
        return true;
    }
    _unsettled.reset();
    // Not written: every upload the row does not hold is unused.
    dropUploadsBut(row ? row->processedFileId.value_or(QString()) : QString());
    return false;
}

QCoro::Task<DocumentPdfKeeper::Trashed> DocumentPdfKeeper::trashUnused(Services services)
{
    Trashed outcome;
    const QStringList files = _toTrash;
    for (const QString &file : files) {
        std::exception_ptr failure;
        try {
            QString id = file;
            co_await services.drive->trashFile(std::move(id));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !isNotFoundError(failure)) {
            if (!outcome.failure)
                outcome.failure = failure;
            continue;
        }
        _toTrash.removeAll(file);
    }
    co_return outcome;
}

QCoro::Task<DocumentPdfKeeper::Trashed> DocumentPdfKeeper::trashLeftovers(Services services, QString spreadsheetId,
                                                                           HeldPdf held)
{
    // The row as it is now: another device may have stored the document since this write, and
    // the file its row holds is never trashed. Unread, nothing is trashed that could be the
    // row's; the next stored write of the document takes what is left.
    Trashed outcome;
    std::optional<InvoiceRecord> row;
    try {
        QString book = spreadsheetId;
        QString id = held.documentId;
        row = co_await services.invoices->findRecord(std::move(book), std::move(id));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    if (outcome.failure)
        co_return outcome;
    const QString rowFile = row ? row->processedFileId.value_or(QString()) : QString();
    if (!rowFile.isEmpty())
        _toTrash.removeAll(rowFile);
    outcome = co_await trashUnused(services);
    const QString key = DriveKeys::documentPdfOf;
    QString tagKey = key;
    QString document = held.documentId;
    QStringList spared{held.fileId, rowFile};
    const Trashed tagged = co_await trashTaggedBut(services.drive, std::move(tagKey), std::move(document), std::move(spared));
    if (!outcome.failure)
        outcome.failure = tagged.failure;
    if (held.folderId.isEmpty() || held.fileName.isEmpty())
        co_return outcome;

    // An upload for a new document whose row was never written carries an id no row has; its
    // screen is gone, so only a later document of the same name finds it.
    std::exception_ptr failure;
    try {
        DriveFileQuery query;
        query.parentId = held.folderId;
        query.name = held.fileName;
        query.wholeFile = true;
        const QList<DriveFile> named = co_await services.drive->findFiles(std::move(query));
        QList<DriveFile> strays;
        for (const DriveFile &f : named) {
            const QString of = f.appProperties.value(key);
            if (f.id != held.fileId && !of.isEmpty() && of != held.documentId)
                strays.append(f);
        }
        if (!strays.isEmpty()) {
            const QList<InvoiceRecord> rows = co_await services.invoices->listRecords(std::move(spreadsheetId));
            QSet<QString> documents;
            for (const InvoiceRecord &row : rows)
                documents.insert(row.id);
            for (const DriveFile &stray : std::as_const(strays)) {
                if (documents.contains(stray.appProperties.value(key)))
                    continue;
                QString id = stray.id;
                const Trashed refused = co_await trashIfThere(services.drive, std::move(id));
                if (refused.failure && !failure)
                    failure = refused.failure;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!outcome.failure)
        outcome.failure = failure;
    co_return outcome;
}

QCoro::Task<DocumentPdfKeeper::Trashed> trashTaggedBut(std::shared_ptr<DriveService> drive, QString key,
                                                       QString documentId, QStringList spared)
{
    DocumentPdfKeeper::Trashed outcome;
    if (documentId.isEmpty())
        co_return outcome;
    QList<DriveFile> tagged;
    try {
        DriveFileQuery query;
        query.appProperty = std::pair<QString, QString>(std::move(key), std::move(documentId));
        tagged = co_await drive->findFiles(std::move(query));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    if (outcome.failure)
        co_return outcome;
    for (const DriveFile &file : std::as_const(tagged)) {
        if (spared.contains(file.id))
            continue;
        QString id = file.id;
        const DocumentPdfKeeper::Trashed one = co_await trashIfThere(drive, std::move(id));
        if (one.failure && !outcome.failure)
            outcome.failure = one.failure;
    }
    co_return outcome;
}

bool DocumentPdfKeeper::finished() const
{
    const bool lookUpsLeft =
        std::any_of(_uploads.cbegin(), _uploads.cend(), [](const Upload &u) { return u.fileId.isEmpty(); });
    return !_unsettled && _toTrash.isEmpty() && !lookUpsLeft;
}

void DocumentPdfKeeper::dropUploadsBut(const QString &held)
{
    // An upload still to be looked up is in no row: rows are written with known ids only.
    for (qsizetype i = 0; i < _uploads.size();) {
        if (!_uploads[i].fileId.isEmpty() && _uploads[i].fileId != held) {
            queueTrash(_uploads[i].fileId);
            _uploads.removeAt(i);
        } else {
            ++i;
        }
    }
}

void DocumentPdfKeeper::queueTrash(const QString &fileId)
{
    if (!_toTrash.contains(fileId))
        _toTrash.append(fileId);
}

} // namespace pq
