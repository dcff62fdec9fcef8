#include "services/cashbook/cashbook_export.h"

#include "base/exceptions.h"
#include "core/drive_id.h"

namespace pq {

namespace {

const QString sheetsWebHost = QStringLiteral("docs.google.com");

class UnavailableExporter final : public CashbookExporter
{
public:
    QCoro::Task<CashbookExportResult> convert(CashbookExportRequest) override
    {
        throw StateError(QStringLiteral("The cashbook export is not available in this version."));
        co_return CashbookExportResult();
    }
};

} // namespace

std::optional<QUrl> spreadsheetEditUrl(const QString &spreadsheetId)
{
    if (!isValidDriveId(spreadsheetId))
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(sheetsWebHost);
    url.setPath(QStringLiteral("/spreadsheets/d/") + spreadsheetId + QStringLiteral("/edit"));
    return url;
}

std::shared_ptr<CashbookExporter> buildCashbookExporter(Ref &)
{
    return std::make_shared<UnavailableExporter>();
}

} // namespace pq
