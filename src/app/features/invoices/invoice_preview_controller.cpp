#include "features/invoices/invoice_preview_controller.h"

#include "features/invoices/invoice_editor_routes.h"
#include "services/ocr/receipt_image_decoding.h"
#include "platform/router/router.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/google_providers.h"
#include "services/invoices/invoices_providers.h"
#include "ui/error_detail.h"
#include "ui/screen_component.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrent>

namespace pq {

namespace {

QList<QImage> decodePreviewPages(const QList<DecodedImage> &pages)
{
    QList<QImage> images;
    for (const DecodedImage &page : pages) {
        // The large rendering (four times the page's size in points), so zooming stays sharp.
        QImage image = QImage::fromData(page.ocrBytes);
        if (image.isNull())
            image = QImage::fromData(page.displayBytes);
        if (!image.isNull())
            images << image;
    }
    return images;
}

QUrl previewComponent()
{
    return screenComponent(QStringLiteral("features/invoices/InvoicePreviewScreen.qml"));
}

} // namespace

InvoicePreviewController::InvoicePreviewController(const ScreenContext &context, InvoicePreviewRequest request,
                                                   QObject *parent)
    : ScreenController(context, parent), _request(std::move(request)), _sheets(new InvoiceSheets(*this))
{
    startRendering();
}

InvoicePreviewController::InvoicePreviewController(const ScreenContext &context, QString recordId, QObject *parent)
    : ScreenController(context, parent), _sheets(new InvoiceSheets(*this))
{
    _request.savedDocument = true;
    _bodyState = QStringLiteral("loading");
    _recordId = recordId;
    QPointer<InvoicePreviewController> self(this);
    runDetached(loadRecord(self, std::move(recordId)));
}

void InvoicePreviewController::retryLoad()
{
    ProviderContainer *c = container();
    if (!c || _bodyState != QLatin1String("error") || _recordId.isEmpty())
        return;
    // A list that failed to load is read again; one that loaded is what the retry looks in.
    if (c->read(invoiceRecordsProvider).hasError())
        c->invalidate(invoiceRecordsProvider);
    _bodyErrorDetail = ErrorDetail();
    setBody(QStringLiteral("loading"));
    QPointer<InvoicePreviewController> self(this);
    runDetached(loadRecord(self, _recordId));
}

InvoicePreviewController::~InvoicePreviewController() = default;

void InvoicePreviewController::setBody(QString state, QString message)
{
    _bodyState = std::move(state);
    _bodyMessage = std::move(message);
    emit contentChanged();
}

QCoro::Task<> InvoicePreviewController::loadRecord(QPointer<InvoicePreviewController> self, QString recordId)
{
    ProviderContainer *container = self->container();
    if (!container)
        co_return;
    try {
        const QList<InvoiceRecord> records = co_await container->awaitFuture(invoiceRecordsProvider);
        if (!self)
            co_return;
        std::optional<InvoiceRecord> found;
        for (const InvoiceRecord &record : records) {
            if (record.id == recordId)
                found = record;
        }
        if (!found)
            throw StateError(UserWords(u"This document is no longer in your Invoices tab."));
        if (!found->processedFileId || found->processedFileId->isEmpty())
            throw StateError(UserWords(u"This document has no PDF in Drive."));
        std::shared_ptr<DriveService> drive = container->read(driveServiceProvider);
        QString fileId = *found->processedFileId;
        QByteArray pdf = co_await drive->downloadFileBytes(std::move(fileId));
        if (!self)
            co_return;
        const bool quote = found->kind == InvoiceRecordKind::quote;
        const QString title = (quote ? QStringLiteral("Quote ") : QStringLiteral("Invoice ")) + found->number;
        self->_record = found;
        self->_request.pdf = std::move(pdf);
        self->_request.title = title;
        self->_request.diagnosticLabel = QStringLiteral("saved ") + invoiceRecordKindName(found->kind)
            + QStringLiteral(", ") + found->number + QStringLiteral(", template=") + found->templateId;
        const QString storedFileId = *found->processedFileId;
        self->_request.share = [storedFileId, title, to = found->clientEmail](InvoicePreviewController &preview) {
            preview.sheets()->shareInvoiceDocument(
                {preview._request.pdf, storedFileId, title + QStringLiteral(".pdf"), title, to});
        };
        self->startRendering();
    } catch (...) {
        const ErrorInfo failure = ErrorInfo::current();
        if (!self)
            co_return;
        self->_bodyErrorDetail = ErrorDetail::from(failure);
        self->setBody(QStringLiteral("error"), failureLine(QStringLiteral("Could not load PDF: "), failure));
    }
}

void InvoicePreviewController::startRendering()
{
    setBody(QStringLiteral("rendering"));
    DiagnosticLog *log = container() ? container()->read(appEnvironmentProvider)->log : nullptr;
    const QString suffix = QStringLiteral(" [") + _request.diagnosticLabel + QStringLiteral(", ")
        + QString::number(_request.pdf.size()) + QStringLiteral(" bytes]");
    QPointer<InvoicePreviewController> self(this);
    QByteArray pdf = _request.pdf;
    runDetached(render(self, pdf, suffix, log));
}

QCoro::Task<> InvoicePreviewController::render(QPointer<InvoicePreviewController> self, QByteArray pdf,
                                               QString logSuffix, DiagnosticLog *log)
{
    std::optional<QList<QImage>> pages;
    try {
        const std::optional<QList<DecodedImage>> rendered = co_await renderAllPdfPages(std::move(pdf));
        if (rendered && !rendered->isEmpty()) {
            const QList<DecodedImage> decoded = *rendered;
            QFuture<QList<QImage>> decoding = QtConcurrent::run([decoded] { return decodePreviewPages(decoded); });
            QList<QImage> images = co_await decoding;
            pages = std::move(images);
        }
        if (!pages || pages->isEmpty()) {
            if (log)
                log->log(QStringLiteral("InvoicePreview: render returned no pages") + logSuffix);
        }
    } catch (...) {
        pages.reset();
        if (log)
            logFailure(*log, QStringLiteral("InvoicePreview: render threw "), ErrorInfo::current(), logSuffix);
    }
    // Closed meanwhile: the result goes unseen.
    if (!self)
        co_return;
    if (!pages || pages->isEmpty()) {
        self->setBody(QStringLiteral("failed"),
                      QStringLiteral("Couldn't render a preview on this device, but the invoice itself is fine \u2014 "
                                     "you can still save it."));
        co_return;
    }
    self->_pages = std::move(*pages);
    self->setBody(QStringLiteral("pages"));
}

QVariantList InvoicePreviewController::pages() const
{
    QVariantList list;
    for (const QImage &page : _pages)
        list << QVariant::fromValue(page);
    return list;
}

QString InvoicePreviewController::buttons() const
{
    if (_request.share)
        return QStringLiteral("share");
    return _request.savedDocument ? QStringLiteral("saved") : QStringLiteral("question");
}

void InvoicePreviewController::close()
{
    // Opened by its route as the top-level screen, it leads back to the invoices.
    if (!router().pop())
        router().go(invoiceEditorLinks::hub);
}

void InvoicePreviewController::backToEdit()
{
    router().pop(false);
}

void InvoicePreviewController::looksGood()
{
    router().pop(true);
}

void InvoicePreviewController::print()
{
    if (_request.pdf.isEmpty())
        return;
    _sheets->showPrintOptionsSheet(_request.pdf, _request.title + QStringLiteral(".pdf"));
}

void InvoicePreviewController::share()
{
    if (_request.share && !_request.pdf.isEmpty())
        _request.share(*this);
}

QFuture<QVariant> openInvoicePreview(const ScreenContext &context, InvoicePreviewRequest request)
{
    auto *controller = new InvoicePreviewController(context, std::move(request));
    return context.router.push(QStringLiteral("InvoicePreviewScreen"), previewComponent(), controller);
}

} // namespace pq
