#pragma once
// One A4 page of PDF for an invoice, a quote or a customer receipt, drawn in one of four
// templates from values the caller gathers (it reads nothing from Drive or the spreadsheets).
// Text is set in a pinned font with Helvetica's metrics, embedded in the file; money texts
// are the currency symbol and two decimals; the payment link is a link annotation and a QR code.
#include "core/invoice_record.h"
#include "core/invoice_settings.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace pq {

class DiagnosticLog;

struct InvoicePdfRequest
{
    QColor accentColor;
    QColor backgroundColor;
    QColor bodyTextColor;
    QColor headingColor;
    QColor tableLineColor;
    QString businessNumberLabel;
    QString currencySymbol;
    double discount = 0;
    double logoScale = 1.0;
    InvoiceLogoPosition logoPosition = InvoiceLogoPosition::left;
    std::optional<QByteArray> logoBytes;
    QString clientName;
    QString clientAddress; // the joined, multi-line address
    QString clientEmail;
    QString clientBusinessNumber;
    QString number;
    QDateTime issueDate;
    QList<InvoiceLineItem> lineItems;
    QString notes;
    QString paymentInstructions;
    QString paypalMeUsername; // empty: no payment link
    InvoiceSettings settings;
    bool showTax = false;
    bool pricesIncludeTax = false;
    QString taxName;
    InvoiceTemplate templateKind = InvoiceTemplate::classic;
    bool paidInFull = false;
    std::optional<double> subtotalOverride; // given together with taxOverride
    std::optional<double> taxOverride;
    std::optional<double> totalOverride; // with subtotalOverride: the issued total, printed as it is
    std::optional<QString> titleOverride; // none: the settings' invoice heading

    // The request's style from the settings: its colours, logo scale and position, with the
    // accent override or else the given application accent.
    void applyStyle(const InvoiceStyle &style, const QColor &applicationAccent);
};

class InvoicePdfService
{
public:
    static inline const QString tooManyLinesMessage = QStringLiteral("Too many lines for one page");

    explicit InvoicePdfService(DiagnosticLog &log);

    // The PDF file's bytes. Content that does not fit on the page is refused with a StateError
    // (never clipped); logo bytes that are not a readable image give a page without the logo.
    QCoro::Task<QByteArray> build(InvoicePdfRequest request) const;

private:
    DiagnosticLog &_log;
};

} // namespace pq
