/*
 * Builds a file name from a receipt's date, merchant and amount, and keeps the extension of the
 * current name.
 */
#include "features/receipts/processed_file_naming.h"

#include "core/number_text.h"

#include <QRegularExpression>

namespace pq {

QString processedFileName(const ReceiptEntry &entry, const QString &currentName, bool isPdf)
{
    const QDate date = entry.date.date();
    // Day and month are padded to two digits and the year to four, so 3 March 2025 becomes
    // "03-03-2025".
    const QString datePart = QStringLiteral("%1-%2-%3")
                                 .arg(date.day(), 2, 10, QLatin1Char('0'))
                                 .arg(date.month(), 2, 10, QLatin1Char('0'))
                                 .arg(date.year(), 4, 10, QLatin1Char('0'));
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]"));
    // Characters that Windows forbids in file names are removed, not replaced: "A/B: Shop" becomes
    // "AB Shop". Trimming comes last, to catch spaces that a removal leaves at the ends.
    const QString merchantPart = QString(entry.merchant).remove(unsafe).trimmed();

    const qsizetype dot = currentName.lastIndexOf(QLatin1Char('.'));
    QString extension;
    // Covers a name with no dot and one that ends in a dot, such as "scan."; both take the
    // extension from isPdf.
    if (dot < 0 || dot == currentName.size() - 1)
        extension = isPdf ? QStringLiteral("pdf") : QStringLiteral("jpg");
    else
        extension = currentName.mid(dot + 1);

    return datePart + QStringLiteral(" - ") + merchantPart + QStringLiteral(" - ") + formatMoney(entry.amount)
        + QLatin1Char('.') + extension;
}

} // namespace pq
