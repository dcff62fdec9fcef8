#pragma once
// The invoicing details are drawn on every invoice, quote and customer receipt: details that
// leave a one-line document no room on its one page would block every document made with them.
// Judged the way the invoice editor judges its document, at the tightest setting the PDF
// builder tries.
#include "core/invoice_settings.h"
#include "core/region_config.h"
#include "services/invoices/invoice_pdf_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace pq {

// What the details put on every document.
struct InvoiceDetailsOnPage
{
    InvoiceSettings settings; // as they would be stored; the style as stored
    QString businessNumberLabel;
    RegionConfig region;
    std::optional<QByteArray> logoBytes; // the logo, or invoiceLogoStandIn() while it is not at hand
    InvoiceTemplate templateKind = InvoiceTemplate::classic;
    QDateTime issueDate;
};

// A small square picture drawn in the logo's place while the stored logo has not been downloaded:
// the logo box's height, as a logo of unknown shape is judged.
const QByteArray &invoiceLogoStandIn();

// "invoice", "quote" or "customer receipt": the first whose one-line document for the sample
// customer, with the default notes, does not fit its page; empty when all three fit.
QString oneLineDocumentThatDoesNotFit(const InvoiceDetailsOnPage &details);

// A field of the details by name and the text it sets.
using InvoiceDetailsField = std::pair<QString, std::function<QString &(InvoiceDetailsOnPage &)>>;
struct InvoiceDetailsRefusal
{
    QString field;
    QString message;
};
// Nothing when the one-line documents fit. Else the field to shorten: of the non-empty fields,
// longest first, the first whose text alone can make room, saying by how many characters (cut
// from its end); when none can alone, the longest, saying to shorten the other long texts too.
std::optional<InvoiceDetailsRefusal> invoiceDetailsPageRefusal(const InvoiceDetailsOnPage &details,
                                                              const QList<InvoiceDetailsField> &fields);

// The editor's document does not fit even with its own texts at their least (one short line,
// no notes, a customer of a short name and nothing more): the invoicing details are what to shorten.
bool invoiceDetailsLeaveNoRoom(const InvoicePdfRequest &request);
QString invoiceDetailsLeaveNoRoomText();

} // namespace pq
