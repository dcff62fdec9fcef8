#pragma once
// The sample document the invoicing settings and appearance screens draw: a made-up customer
// and two lines of hay bales and their delivery, taxed as the workspace's region says.
#include "core/invoice_record.h"
#include "core/region_config.h"
#include "services/invoices/invoice_pdf_service.h"

#include <optional>

namespace pq {

inline const QString sampleCustomerName = QStringLiteral("Sample Customer");
inline const QString sampleCustomerEmail = QStringLiteral("customer@example.com");
inline const QString sampleCustomerAddress = QStringLiteral("123 Example Street, Sampletown");

// The region's rate, or 10 % when it has none.
double sampleTaxRate(double regionRate);
// The two sample lines; each line's tax at the rate (0 when tax is not shown).
QList<InvoiceLineItem> sampleLines(bool showTax, double ratePercent, bool pricesIncludeTax);

// The sample request of the appearance screen: the region's tax (shown, at 10 %, as "GST"
// without a region), the business name or "Your Business", number INV-0001.
InvoicePdfRequest appearanceSampleRequest(const std::optional<RegionConfig> &region, const InvoiceSettings &settings,
                                          const QDateTime &today);

} // namespace pq
