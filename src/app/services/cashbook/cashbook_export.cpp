/*
 * Turns a spreadsheet id into its https edit address, or into nothing when the id fails the Drive
 * id check.
 */
#include "services/cashbook/cashbook_export.h"

#include "core/drive_id.h"

namespace pq {

namespace {

const QString sheetsWebHost = QStringLiteral("docs.google.com");

} // namespace

std::optional<QUrl> spreadsheetEditUrl(const QString &spreadsheetId)
{
    // Checked first because the id becomes part of the path below.
    if (!isValidDriveId(spreadsheetId))
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(sheetsWebHost);
    url.setPath(QStringLiteral("/spreadsheets/d/") + spreadsheetId + QStringLiteral("/edit"));
    return url;
}

} // namespace pq
