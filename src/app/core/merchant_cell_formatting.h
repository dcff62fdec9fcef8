#pragma once
// Merchant texts of the cashbook views and export.
#include <QString>

namespace pq {

struct ReceiptEntry;

// A text as a double-quoted string inside a formula: every double quote doubled.
QString formulaStringLiteral(const QString &text);
// The merchant, or "merchant - item1, item2".
QString mergedMerchantItemsText(const ReceiptEntry &entry);
// With hyperlinks on and a processed file id, a HYPERLINK formula to the file's Drive page
// labelled with the text; otherwise the text. Only plain Drive ids are linked: anything else
// could break out of the formula.
QString merchantCellText(const ReceiptEntry &entry, bool hyperlink, const QString &text);

} // namespace pq
