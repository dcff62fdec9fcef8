#pragma once
// The OCR fixture of a sample image: what an OCR pass would have found on it (the merchant
// name, the date, the price words), with boxes in the image's pixels.
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace pq {

class DemoReceiptAssets;

struct DemoOcrBox
{
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    // "left", "top", "width", "height": numbers.
    static DemoOcrBox fromJson(const nlohmann::json &json);
    bool operator==(const DemoOcrBox &) const = default;
};

struct DemoOcrPriceCandidate
{
    QString value; // as printed, such as 78.10
    DemoOcrBox box;
    bool known = false; // the total the form fills in

    bool operator==(const DemoOcrPriceCandidate &) const = default;
};

struct DemoOcrData
{
    double imageWidth = 0;
    double imageHeight = 0;
    std::optional<DemoOcrBox> merchantBox;
    std::optional<DemoOcrBox> dateBox;
    std::optional<QString> dateText;
    QList<DemoOcrPriceCandidate> priceCandidates;

    // The first candidate marked known, if any.
    std::optional<QString> knownPrice() const;

    // Fails (StateError) on a missing required key or a value of the wrong kind.
    static DemoOcrData fromJson(const nlohmann::json &json);
    // The fixture beside an image asset: its path with ".json" for a final ".png". Fails on a
    // missing asset, text that is not JSON or a malformed fixture.
    static QCoro::Task<DemoOcrData> loadFor(QString imageAssetPath, const DemoReceiptAssets &assets);
    static QString fixturePathFor(const QString &imageAssetPath);

    bool operator==(const DemoOcrData &) const = default;
};

} // namespace pq
