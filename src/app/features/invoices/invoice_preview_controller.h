#pragma once
// The invoice preview: a finished PDF as page images (rendered once, each page zoomable from
// 1 × to 5 ×) with the bottom actions of its situation: before a save "Back to edit" / "Looks
// good — Save" (the screen's answer: false / true), for a saved document "Close", "Print" and,
// with a share action, "Share". Opened on a record id (the route), it first reads the record
// and downloads its stored PDF. It writes nothing and never changes a document.
#include "core/invoice_record.h"
#include "features/invoices/invoice_delivery.h"
#include "ui/screen_controller.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace pq {

class DiagnosticLog;
class InvoicePreviewController;

struct InvoicePreviewRequest
{
    QByteArray pdf;
    QString title;
    // Only in the diagnostic log lines.
    QString diagnosticLabel;
    bool savedDocument = false;
    // What "Share" runs (the screen stays open); none: no "Share" button.
    std::function<void(InvoicePreviewController &)> share;
};

class InvoicePreviewController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    // "loading" (the stored PDF is being read), "rendering", "pages", "failed" (no pages),
    // "error" (the stored PDF could not be loaded)
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY contentChanged)
    Q_PROPERTY(QString bodyMessage READ bodyMessage NOTIFY contentChanged)
    // The saved document's PDF could not be read ("error"): the failure for its report.
    Q_PROPERTY(pq::ErrorDetail bodyErrorDetail READ bodyErrorDetail NOTIFY contentChanged)
    Q_PROPERTY(QVariantList pages READ pages NOTIFY contentChanged)
    // "question" (Back to edit / Looks good — Save), "saved" (Close / Print),
    // "share" (Close / Print / Share)
    Q_PROPERTY(QString buttons READ buttons NOTIFY contentChanged)
    Q_PROPERTY(bool actionsEnabled READ actionsEnabled NOTIFY contentChanged)
    Q_PROPERTY(pq::InvoiceSheets *sheets READ sheets CONSTANT)

public:
    // The largest zoom of a page; the smallest is the fitted size.
    static constexpr double maxZoom = 5.0;

    InvoicePreviewController(const ScreenContext &context, InvoicePreviewRequest request, QObject *parent = nullptr);
    // The preview of a saved record: its stored PDF, in saved-document mode, sharing through
    // the delivery sheet.
    InvoicePreviewController(const ScreenContext &context, QString recordId, QObject *parent = nullptr);
    ~InvoicePreviewController() override;

    QString title() const { return _request.title; }
    QString bodyState() const { return _bodyState; }
    const ErrorDetail &bodyErrorDetail() const { return _bodyErrorDetail; }
    QString bodyMessage() const { return _bodyMessage; }
    QVariantList pages() const;
    const QList<QImage> &pageImages() const { return _pages; }
    QString buttons() const;
    bool actionsEnabled() const { return !_request.pdf.isEmpty(); }
    InvoiceSheets *sheets() const { return _sheets; }

    Q_INVOKABLE void close();
    // Reads the saved document's PDF again after that failed.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void backToEdit();
    Q_INVOKABLE void looksGood();
    Q_INVOKABLE void print();
    Q_INVOKABLE void share();

    // The stored document this preview shows (opened by record id), once loaded.
    const std::optional<InvoiceRecord> &record() const { return _record; }

signals:
    void contentChanged();

private:
    void startRendering();
    static QCoro::Task<> render(QPointer<InvoicePreviewController> self, QByteArray pdf, QString logSuffix,
                                DiagnosticLog *log);
    static QCoro::Task<> loadRecord(QPointer<InvoicePreviewController> self, QString recordId);
    void setBody(QString state, QString message = {});

    InvoicePreviewRequest _request;
    InvoiceSheets *_sheets;
    QString _bodyState = QStringLiteral("rendering");
    QString _bodyMessage;
    ErrorDetail _bodyErrorDetail;
    QString _recordId; // a saved document's, read by the screen
    QList<QImage> _pages;
    std::optional<InvoiceRecord> _record;
};

// Pushes the preview over the current screen. The future answers true after "Looks good —
// Save", false after "Back to edit", and nothing when it was closed another way.
QFuture<QVariant> openInvoicePreview(const ScreenContext &context, InvoicePreviewRequest request);

} // namespace pq
