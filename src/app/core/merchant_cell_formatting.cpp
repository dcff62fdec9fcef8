/*
 * Makes the text of merchant cells, either plain or as a link formula whose address and label both
 * pass through formulaStringLiteral.
 */
#include "core/merchant_cell_formatting.h"

#include "core/cell_text.h"
#include "core/drive_id.h"
#include "core/receipt_entry.h"

#include <QStringList>

namespace pq {

QString formulaStringLiteral(const QString &text)
{
    QString escaped = text;
    // Without the doubling, a quote in a merchant's name would end the string early: 5" pipe
    // becomes "5"" pipe".
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString mergedMerchantItemsText(const ReceiptEntry &entry)
{
    if (entry.items.isEmpty())
        return entry.merchant;
    return entry.merchant + QStringLiteral(" - ") + QStringList(entry.items).join(QStringLiteral(", "));
}

QString merchantCellText(const ReceiptEntry &entry, bool hyperlink, const QString &text)
{
    // The plain text is returned without any quoting or escaping, so it reaches the caller as it
    // came in.
    if (!hyperlink || !entry.processedFileId || entry.processedFileId->isEmpty()
        || !isValidDriveId(*entry.processedFileId))
        return text;
    const QString address = QStringLiteral("https://drive.google.com/file/d/") + *entry.processedFileId
                            + QStringLiteral("/view");
    return QStringLiteral("=HYPERLINK(") + formulaStringLiteral(address) + QLatin1Char(',')
           + formulaStringLiteral(text) + QLatin1Char(')');
}

} // namespace pq
