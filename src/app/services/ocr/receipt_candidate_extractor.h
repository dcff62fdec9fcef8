#pragma once
// Proposes the merchant, dates and prices of one recognised page, each list best first.
#include "core/date_parsing_service.h"
#include "core/merchant_detection_settings.h"
#include "core/region_config.h"
#include "services/ocr/ocr_result.h"

#include <QStringList>

namespace pq {

struct MerchantMatch
{
    OcrTextBlock block; // the word on the page that matched
    QString merchant;   // the known merchant name as stored
    bool operator==(const MerchantMatch &) const = default;
};

struct ReceiptCandidates
{
    QList<MerchantMatch> merchants; // by word coverage, then by box top
    QList<OcrTextBlock> dates;      // by box top
    QList<OcrTextBlock> prices;     // by value, largest first
};

class ReceiptCandidateExtractor
{
public:
    ReceiptCandidates extract(const QStringList &knownMerchants, const OcrResult &result, const RegionConfig &region,
                              const MerchantDetectionSettings &merchantDetection = MerchantDetectionSettings::defaults()) const;

    // The text from its first digit on with everything but digits and '.' removed, read as a
    // number; 0 when it does not read ("$1,234.50" gives 1234.5, "-12.00" gives 12, "Bs.8.50"
    // gives 8.5).
    static double priceValue(const QString &text);
    // The same filtering, as text ("$1,234.50" gives "1234.50").
    static QString priceDigits(const QString &text);

private:
    DateParsingService _dates;
};

} // namespace pq
