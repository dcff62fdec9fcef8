#pragma once
// The sample receipts' images and OCR fixtures. They are drawn when first asked for, dated
// in the month of the given day, so the example receipts always fall in the current month
// and year (and the demos' results never fall outside the year they show). Each fixture's
// boxes are measured from the very text drawn on its image.
#include "services/demo/demo_receipt.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QImage>

namespace pq {

class DemoReceiptAssets
{
public:
    // today: the month and year the samples are dated in.
    explicit DemoReceiptAssets(QDate today);

    // The asset at a path ("assets/demo_receipts/receipt_05.png" or ".json"). Fails with a
    // StateError when there is no such asset.
    QByteArray read(const QString &assetPath) const;

    // The sample's date in the assets' month.
    QDate dateOf(const SampleReceipt &sample) const;
    // "D/M/YYYY" without leading zeros, as printed on the receipt.
    static QString dateText(QDate date);

private:
    struct Rendered
    {
        QByteArray png;
        QByteArray fixture;
    };
    const Rendered &rendered(const SampleReceipt &sample) const;
    Rendered render(const SampleReceipt &sample) const;

    QDate _today;
    mutable QHash<QString, Rendered> _cache; // by image path
};

} // namespace pq
