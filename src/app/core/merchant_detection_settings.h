#pragma once
// The stop words and switches of merchant detection in receipt text. The workspace keeps its
// own copy in the Reference Lists spreadsheet; these are the built-in defaults.
#include <QStringList>

namespace pq {

struct MerchantDetectionSettings
{
    QStringList stopwords; // upper case
    bool requireWholeNameMatch = false;
    int minimumWordLength = 2;

    bool operator==(const MerchantDetectionSettings &) const = default;

    static MerchantDetectionSettings defaults()
    {
        return {{QStringLiteral("TOTAL"), QStringLiteral("SUBTOTAL"), QStringLiteral("TAX"), QStringLiteral("GST"),
                 QStringLiteral("AMOUNT"), QStringLiteral("DATE"), QStringLiteral("PAYMENT"), QStringLiteral("ORDER"),
                 QStringLiteral("GRAND"), QStringLiteral("PAID"), QStringLiteral("BALANCE"), QStringLiteral("DUE"),
                 QStringLiteral("QTY"), QStringLiteral("ITEM"), QStringLiteral("PRICE"), QStringLiteral("POSTAGE"),
                 QStringLiteral("DELIVERY"), QStringLiteral("CHANGE"), QStringLiteral("CASH"), QStringLiteral("CARD"),
                 QStringLiteral("EFTPOS"), QStringLiteral("TERMINAL"), QStringLiteral("APPROVED")},
                false,
                2};
    }
};

} // namespace pq
