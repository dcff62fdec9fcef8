#pragma once
// One A4 page of PDF for an invoice, a quote or a customer receipt, drawn in one of four
// templates from values the caller gathers (it reads nothing from Drive or the spreadsheets).
// Text is set in a pinned font with Helvetica's metrics, embedded in the file; money texts
// are the currency symbol and two decimals; the payment link is a link annotation and a QR code.
#include "base/exceptions.h"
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

    // The same request draws the same page.
    bool operator==(const InvoicePdfRequest &) const = default;
};

// A logo file chosen by the user, ready to be stored: a whole, readable image no larger than
// the largest logo box needs at print resolution.
struct PreparedInvoiceLogo
{
    QByteArray bytes;
    QString mimeType;
    std::exception_ptr problem; // why the file cannot be a logo (a StateError); the rest is empty then
};
// Reads the file (refusing one too large to be a logo), checks it decodes whole, and scales a
// larger picture down, keeping PNG or JPEG as it was (other formats become PNG). Pure work for
// a worker thread.
PreparedInvoiceLogo prepareInvoiceLogo(const QString &path);

class InvoicePdfService
{
public:
    static inline const UserWords tooManyLinesMessage = u"Too many lines for one page";

    explicit InvoicePdfService(DiagnosticLog &log);

    // The PDF file's bytes. A long line table, and then the notes, are set smaller until the
    // page fits; content that does not fit even then is refused with a StateError saying how
    // many lines would (never clipped), and so is a figure beyond the largest invoice amount.
    // Logo bytes that are not a readable image give a page
    // without the logo.
    QCoro::Task<QByteArray> build(InvoicePdfRequest request) const;

    // Checked before a document is built (on the GUI thread): nothing when it fits one page,
    // else how many of its lines, from the first, would fit with its other texts.
    static std::optional<int> linesThatFitIfTooMany(const InvoicePdfRequest &request);
    // The refusal's text for that many lines.
    static UserWords tooManyLinesText(int linesThatFit);
    // The characters of the document's texts that no font of the page can draw (they would
    // print as blanks), each once, in the order they first appear, space-separated; empty when
    // every character prints. On the GUI thread.
    static QString unprintableCharacters(const InvoicePdfRequest &request);

private:
    DiagnosticLog &_log;
};

} // namespace pq
