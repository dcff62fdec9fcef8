/*
 * Holds the small operations on OCR results: mapping boxes back to the original image, naming
 * candidate kinds and joining page texts.
 */
#include "services/ocr/ocr_result.h"

namespace pq {

namespace {
// Positions and sizes are both divided: on a copy scaled by 0.5, left 100 maps back to 200. The
// scale must not be 0.
OcrTextBlock rescaled(const OcrTextBlock &block, double scale)
{
    const OcrBoundingBox &b = block.boundingBox;
    return {block.text, {b.left / scale, b.top / scale, b.width / scale, b.height / scale}};
}
} // namespace

OcrResult rescaleOcrResultBoundingBoxes(const OcrResult &result, double scale)
{
    if (scale == 1.0)
        return result;
    OcrResult out;
    out.fullText = result.fullText;
    out.blocks.reserve(result.blocks.size());
    for (const auto &block : result.blocks)
        out.blocks.append(rescaled(block, scale));
    out.lines.reserve(result.lines.size());
    for (const auto &line : result.lines)
        out.lines.append(rescaled(line, scale));
    return out;
}

QString toString(OcrCandidateKind kind)
{
    switch (kind) {
    case OcrCandidateKind::merchant:
        return QStringLiteral("OcrCandidateKind.merchant");
    case OcrCandidateKind::date:
        return QStringLiteral("OcrCandidateKind.date");
    case OcrCandidateKind::price:
        return QStringLiteral("OcrCandidateKind.price");
    case OcrCandidateKind::item:
        return QStringLiteral("OcrCandidateKind.item");
    }
    // Reached only by a value outside the enumerators; it yields a null string.
    return {};
}

QString OcrRunResult::fullText() const
{
    QStringList texts;
    for (const auto &page : pageResults) {
        // Trimming serves only the blank test; the page's text is added with its own whitespace.
        // Pages without a result are skipped, so the joined text does not show page numbers.
        if (page && !page->fullText.trimmed().isEmpty())
            texts.append(page->fullText);
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace pq
