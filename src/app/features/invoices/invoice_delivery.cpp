/*
 * Runs the sheets for sending or printing a finished PDF. Each sheet keeps its document and a
 * promise in members: opening one returns the future, and a choice closes the sheet, starts the
 * matching task and settles the promise. The delivery tasks work on their own copies and a guarded
 * screen pointer, so they can outlast the screen and then stay silent. Printing hands its PDF to
 * the network print screen, or keeps it while the dialog for installed printers is open.
 */
#include "features/invoices/invoice_delivery.h"

#include "base/exceptions.h"
#include "base/run_detached.h"
#include "core/drive_id.h"
#include "features/printing/wifi_print_session.h"
#include "services/export/export_providers.h"
#include "services/google/google_providers.h"
#include "ui/error_detail.h"
#include "ui/hand_over_notice.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>

namespace pq {

std::shared_ptr<InstalledPrinting> buildInstalledPrinting(Ref &)
{
    return buildCupsPrinting();
}

namespace {

ScreenContext sheetsContextOf(ScreenController &screen)
{
    // The container is dereferenced here, so the screen must already have one when it creates its
    // sheets.
    return ScreenContext{*screen.container(), screen.messages(), screen.router(), screen.reducedMotion()};
}

std::shared_ptr<QPromise<void>> startedSheetPromise()
{
    // Shared, because a network print takes the promise over from the sheets object and finishes
    // it later.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

} // namespace

InvoiceSheets::InvoiceSheets(ScreenController &screen)
    : QObject(&screen), _screen(&screen), _context(sheetsContextOf(screen))
{
}

InvoiceSheets::~InvoiceSheets()
{
    // Whoever waits for a sheet of a screen that went is let go.
    if (_deliveryClosed)
        _deliveryClosed->finish();
    if (_printDone)
        _printDone->finish();
}

// ---- Delivery ----

QFuture<void> InvoiceSheets::shareInvoiceDocument(InvoiceDeliveryDocument document)
{
    // There is one delivery sheet: a new document replaces the old one, whose waiter is released
    // first.
    if (_deliveryClosed)
        _deliveryClosed->finish();
    _deliveryClosed = startedSheetPromise();
    _delivery = std::move(document);
    emit changed();
    return _deliveryClosed->future();
}

void InvoiceSheets::chooseDelivery(const QString &choice)
{
    if (!_delivery)
        return;
    InvoiceDeliveryDocument document = std::move(*_delivery);
    // Moving the document out leaves the optional filled, so it has to be reset for the sheet to
    // count as closed.
    _delivery.reset();
    emit changed();
    // The sheet is closed before anything it started is shown.
    if (choice == QLatin1String("email"))
        runDetached(email(_screen, _context, std::move(document)));
    else if (choice == QLatin1String("copyLink"))
        runDetached(copyLink(_screen, _context, std::move(document.fileId)));
    else if (choice == QLatin1String("download"))
        runDetached(download(_screen, _context, std::move(document)));
    // The future reports the closed sheet, not the outcome: it finishes without waiting for the
    // email, link or download. An unknown choice simply closes the sheet.
    if (auto closed = std::exchange(_deliveryClosed, nullptr))
        closed->finish();
}

QCoro::Task<> InvoiceSheets::email(QPointer<ScreenController> screen, ScreenContext context,
                                   InvoiceDeliveryDocument document)
{
    // Held as a shared pointer so the service lives through the wait, even if the screen goes.
    std::shared_ptr<FileExport> files = context.container.read(fileExportProvider);
    QString mimeType = QStringLiteral("application/pdf");
    const HandedOverFile handed = co_await files->shareBytesToEmail(std::move(document.pdf), std::move(document.fileName),
                                                                    std::move(mimeType), std::move(document.subject),
                                                                    std::move(document.recipient));
    // Without a mail program the file is saved instead; the user is told where it went.
    if (screen)
        announceHandOver(context.messages, files, handed);
}

QCoro::Task<> InvoiceSheets::download(QPointer<ScreenController> screen, ScreenContext context,
                                      InvoiceDeliveryDocument document)
{
    std::shared_ptr<FileExport> files = context.container.read(fileExportProvider);
    QString mimeType = QStringLiteral("application/pdf");
    HandedOverFile handed =
        co_await files->downloadBytes(std::move(document.pdf), std::move(document.fileName), std::move(mimeType));
    if (!screen)
        co_return;
    // Replaces whatever notice came back, so a download is announced in the same words each time.
    handed.notice = QStringLiteral("Saved to Downloads");
    announceHandOver(context.messages, files, handed);
}

QCoro::Task<> InvoiceSheets::copyLink(QPointer<ScreenController> screen, ScreenContext context, QString fileId)
{
    MessagePresenter *messages = &context.messages;
    try {
        if (!isValidDriveId(fileId))
            throw StateError(UserWords(u"This document has no PDF in Drive."));
        std::shared_ptr<DriveService> drive = context.container.read(driveServiceProvider);
        QString checked = fileId;
        const std::optional<QString> role = co_await drive->anyonePermissionRole(std::move(checked));
        // A link that is already view-only is copied without a question. No public permission at
        // all, or any role other than "reader", leads to the confirmation.
        if (role != QStringLiteral("reader")) {
            if (!screen)
                co_return;
            // The PDF carries the customer's name and address: the link is made public only
            // once the user agrees.
            QString title = QStringLiteral("Share this document?");
            QString text = QStringLiteral(
                "Anyone with the link will be able to view (not edit) this PDF, including your customer's name "
                "and address.");
            QString cancelLabel = QStringLiteral("Cancel");
            QString shareLabel = QStringLiteral("Share");
            const bool share =
                co_await messages->confirm(std::move(title), std::move(text), std::move(cancelLabel), std::move(shareLabel));
            // Agreement alone is not enough: if the screen went while the question was open,
            // nothing is made public.
            if (!share || !screen)
                co_return;
            QString shared = fileId;
            co_await drive->shareFolderWithAnyone(std::move(shared));
            // The link goes out only once Drive confirms it is view-only.
            QString confirmed = fileId;
            const std::optional<QString> newRole = co_await drive->anyonePermissionRole(std::move(confirmed));
            if (newRole != QStringLiteral("reader"))
                throw StateError(UserWords(u"Drive did not confirm the link as view-only, so it was not copied."));
        }
        // Covers both paths. If the screen went during the last Drive call, the clipboard is left
        // alone, though the file may already be shared.
        if (!screen)
            co_return;
        messages->copyText(driveFileWebLink(fileId));
        messages->showAppSnackBar(QStringLiteral("Link copied."));
    } catch (...) {
        // Must be read inside the handler, while the exception is still the current one.
        const ErrorInfo failure = ErrorInfo::current();
        if (screen) {
            QString title = QStringLiteral("Share failed");
            QString prefix = QStringLiteral("Could not share the link: ");
            ErrorDetail detail = ErrorDetail::from(failure);
            QString label = QStringLiteral("Share link");
            // Started detached because C++ does not allow co_await inside a catch handler.
            runDetached(messages->showFailureDialog(std::move(title), std::move(prefix), std::move(detail), std::move(label)));
        }
    }
}

// ---- Print options ----

QFuture<void> InvoiceSheets::showPrintOptionsSheet(QByteArray pdf, QString jobName)
{
    // As with delivery, a new print request releases whoever waited for the previous one.
    if (_printDone)
        _printDone->finish();
    _printDone = startedSheetPromise();
    _pdf = std::move(pdf);
    _jobName = std::move(jobName);
    _printOpen = true;
    emit changed();
    return _printDone->future();
}

void InvoiceSheets::finishPrint()
{
    // Drops the PDF along with the waiter; calling this again without a pending print does no
    // harm.
    _pdf.clear();
    if (auto done = std::exchange(_printDone, nullptr))
        done->finish();
}

void InvoiceSheets::choosePrint(const QString &choice)
{
    if (!_printOpen)
        return;
    _printOpen = false;
    emit changed();
    if (choice == QLatin1String("wifi") && _screen) {
        // The PDF and promise leave the members before the callback, which may close the screen:
        // the promise must finish after the network print, not when this object is destroyed. The
        // callback must not destroy this object on the spot, as _context is still read after it.
        QByteArray pdf = std::exchange(_pdf, {});
        std::shared_ptr<QPromise<void>> done = std::exchange(_printDone, nullptr);
        QString jobName = _jobName;
        if (_beforeScreenOpens)
            _beforeScreenOpens();
        runDetached(printOverWifi(_context, std::move(pdf), std::move(jobName), std::move(done)));
        return;
    }
    if (choice == QLatin1String("installed") && _screen) {
        // The names are read each time the dialog opens. The PDF and the promise stay in the
        // members until it is printed or cancelled.
        _printers = _context.container.read(installedPrintingProvider)->printerNames();
        _systemPrintError.clear();
        _systemPrintOpen = true;
        emit changed();
        return;
    }
    // Reached by any other choice, such as dismissing the sheet, and also when the screen is gone.
    finishPrint();
}

QCoro::Task<> InvoiceSheets::printOverWifi(ScreenContext context, QByteArray pdf, QString jobName,
                                           std::shared_ptr<QPromise<void>> done)
{
    // Its errors are shown on the network print screen; the answer is not used here.
    co_await wifiPrintSession().printDocument(context, std::move(pdf), std::move(jobName));
    // Whoever opened the print sheet is released only now, once the network print has returned.
    if (done)
        done->finish();
}

void InvoiceSheets::confirmSystemPrint(const QString &printerName, int copies)
{
    // The flag set below blocks a second tap, which would otherwise send the same job twice.
    if (!_systemPrintOpen || _systemPrinting || printerName.isEmpty())
        return;
    _systemPrinting = true;
    _systemPrintError.clear();
    emit changed();
    std::shared_ptr<InstalledPrinting> printing = _context.container.read(installedPrintingProvider);
    QPointer<InvoiceSheets> self(this);
    // A copy, because _pdf is needed again if this printer fails and the user picks another.
    QByteArray pdf = _pdf;
    QString printer = printerName;
    QString jobName = _jobName;
    runDetached(printInstalled(self, std::move(printing), std::move(pdf), std::move(printer), copies, std::move(jobName)));
}

void InvoiceSheets::cancelSystemPrint()
{
    // A job already being handed over cannot be cancelled here; the dialog waits for its outcome.
    if (!_systemPrintOpen || _systemPrinting)
        return;
    _systemPrintOpen = false;
    emit changed();
    finishPrint();
}

QCoro::Task<> InvoiceSheets::printInstalled(QPointer<InvoiceSheets> self, std::shared_ptr<InstalledPrinting> printing,
                                            QByteArray pdf, QString printerName, int copies, QString jobName)
{
    QString failure;
    try {
        co_await printing->print(std::move(pdf), std::move(printerName), copies, std::move(jobName));
    } catch (...) {
        failure = errorBannerMessage(ErrorInfo::current());
    }
    // The sheets may have gone while the job was handed over; their destructor has then already
    // released the waiter.
    if (!self)
        co_return;
    self->_systemPrinting = false;
    if (!failure.isEmpty()) {
        // The dialog stays open with the reason, so another queue can be tried.
        self->_systemPrintError = failure;
        // The promise is left open on failure, since the print is still undecided until a retry
        // succeeds or the user cancels.
        emit self->changed();
        co_return;
    }
    self->_systemPrintOpen = false;
    emit self->changed();
    if (self->_screen)
        self->_context.messages.showAppSnackBar(QStringLiteral("Sent to the printer."));
    // Comes last, after the dialog is closed and the message shown, so the waiter continues with a
    // settled screen.
    self->finishPrint();
}

} // namespace pq
