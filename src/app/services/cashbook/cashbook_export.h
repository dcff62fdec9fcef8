#pragma once
// The cashbook export as the on-screen cashbook calls it: one financial year turned into a
// formatted spreadsheet in the project folder, from the rows the screen already holds.
#include "core/cashbook_conversion_settings.h"
#include "core/receipt_entry.h"
#include "core/region_config.h"
#include "platform/state/state.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QUrl>

#include <memory>
#include <optional>

namespace pq {

// What the export uses instead of reading the year tab and the reference lists again.
struct CashbookExportPrefetched
{
    QList<ReceiptEntry> entries;
    QStringList listedCategories;
    QStringList columnOrder;
    QMap<QString, double> businessPercentages;
    bool operator==(const CashbookExportPrefetched &) const = default;
};

struct CashbookExportRequest
{
    QColor accentColor;
    QString financialYearLabel;
    bool hyperlinkMerchant = true;
    bool includeTax = true;
    MerchantItemsShape merchantItemsShape = MerchantItemsShape::combined;
    QList<TaxSummaryColumn> taxSummaryColumns;
    QString referenceListsSpreadsheetId;
    QString rootFolderId;
    QString spreadsheetId;
    RegionConfig region;
    // None: the entries and the reference lists are read.
    std::optional<CashbookExportPrefetched> prefetched;
};

struct CashbookExportResult
{
    // None when the year had no receipts and nothing was made.
    std::optional<QString> spreadsheetId;
    // Something the user must hear about although the export succeeded (the previous
    // export's link could not be turned off).
    std::optional<QString> notice;
};

class CashbookExporter
{
public:
    virtual ~CashbookExporter() = default;
    virtual QCoro::Task<CashbookExportResult> convert(CashbookExportRequest request) = 0;
};

// The web page of a spreadsheet: https on the fixed Sheets host, and only for a plain Drive id
// (nothing else may shape the address). None for any other id.
std::optional<QUrl> spreadsheetEditUrl(const QString &spreadsheetId);

// The export service (services/export), seen as the exporter the cashbook view calls.
std::shared_ptr<CashbookExporter> buildCashbookExporter(Ref &ref);
extern const Provider<std::shared_ptr<CashbookExporter>> cashbookExporterProvider;

} // namespace pq
