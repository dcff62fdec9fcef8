#pragma once
// What every OCR engine produces and every consumer of recognised text reads. Boxes are in the
// pixels of the image that was given to the engine (origin top-left, y down).
#include <QList>
#include <QString>

#include <optional>

namespace pq {

struct OcrBoundingBox
{
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    bool operator==(const OcrBoundingBox &) const = default;
};

struct OcrTextBlock
{
    QString text;
    OcrBoundingBox boundingBox;
    bool operator==(const OcrTextBlock &) const = default;
};

struct OcrResult
{
    QString fullText;
    QList<OcrTextBlock> blocks; // words, in reading order
    QList<OcrTextBlock> lines;
    bool operator==(const OcrResult &) const = default;
};

// Maps boxes found on a copy of an image scaled by `scale` back to the original's pixels.
// A scale of exactly 1 returns the result unchanged.
OcrResult rescaleOcrResultBoundingBoxes(const OcrResult &result, double scale);

enum class OcrCandidateKind { merchant, date, price, item };
// "OcrCandidateKind.merchant", ...
QString toString(OcrCandidateKind kind);

struct OcrOverlayItem
{
    OcrTextBlock block;
    OcrCandidateKind kind = OcrCandidateKind::merchant;
    QString value; // what a tap puts into the form
    bool operator==(const OcrOverlayItem &) const = default;
};

// The outcome of one OCR run over the pages of one receipt.
struct OcrRunResult
{
    QList<QList<OcrOverlayItem>> overlayItemsByPage; // one list per covered page
    QList<double> prices;                           // distinct, positive, largest first
    QList<QString> dates;                           // distinct, in the order first found
    std::optional<QString> autofilledMerchant;
    std::optional<QString> autofilledDate;
    std::optional<QString> autofilledAmount;
    QList<std::optional<OcrResult>> pageResults; // absent: the page was left to the user
    bool usedFallback = false;

    // The non-blank page texts joined by a line feed (the text the receipt assistant reads).
    QString fullText() const;
    bool operator==(const OcrRunResult &) const = default;
};

} // namespace pq
