/*
 * Converts OCR results between three forms: pixel boxes of a run, fractions of the page size in a
 * cache entry, and JSON bytes. Saving goes through buildOcrCacheEntry and toJsonBytes; loading
 * goes through fromJsonBytes and reconstructCachedOcrResults. Fractions let an entry be laid over
 * the same pages decoded at another size. Parsing is all or nothing: one malformed box rejects the
 * whole entry. A different schema version still parses, and is refused only when the results are
 * reconstructed.
 */
#include "services/ocr/ocr_cache_entry.h"

#include "base/bounded_json.h"

#include <cmath>

namespace pq {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Builds an array of pages, each an array of blocks, using ordered_json so that members keep the
// order in which they are assigned here. An empty page stays as an empty array, which keeps page
// positions intact.
ordered_json pagesToJson(const QList<QList<OcrTextBlock>> &pages)
{
    ordered_json out = ordered_json::array();
    for (const auto &page : pages) {
        ordered_json blocks = ordered_json::array();
        for (const auto &block : page) {
            ordered_json box;
            box["left"] = block.boundingBox.left;
            box["top"] = block.boundingBox.top;
            box["width"] = block.boundingBox.width;
            box["height"] = block.boundingBox.height;
            ordered_json item;
            item["text"] = block.text.toStdString();
            item["boundingBox"] = std::move(box);
            blocks.push_back(std::move(item));
        }
        out.push_back(std::move(blocks));
    }
    return out;
}

// Yields false for a missing member, a non-number or a non-finite value; integers are accepted and
// widened to double. When the value is not finite, out has already been overwritten, so use it
// only after a true result.
bool finiteNumber(const json &object, const char *key, double &out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return false;
    out = it->get<double>();
    return std::isfinite(out);
}

// Reads what pagesToJson writes. Nothing means a malformed structure, while an empty list means a
// valid array without pages.
std::optional<QList<QList<OcrTextBlock>>> pagesFromJson(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    QList<QList<OcrTextBlock>> pages;
    for (const json &page : *it) {
        if (!page.is_array())
            return std::nullopt;
        QList<OcrTextBlock> blocks;
        for (const json &block : page) {
            if (!block.is_object())
                return std::nullopt;
            const auto text = block.find("text");
            const auto box = block.find("boundingBox");
            if (text == block.end() || !text->is_string() || box == block.end() || !box->is_object())
                return std::nullopt;
            OcrBoundingBox b;
            if (!finiteNumber(*box, "left", b.left) || !finiteNumber(*box, "top", b.top)
                || !finiteNumber(*box, "width", b.width) || !finiteNumber(*box, "height", b.height))
                return std::nullopt;
            blocks.append({QString::fromStdString(text->get<std::string>()), b});
        }
        pages.append(blocks);
    }
    return pages;
}

// Divides each box by the page size. On a page 1000 wide, left 250 becomes 0.25. An axis of size 0
// gives 0, because a division would produce infinity or NaN, which JSON cannot hold as a number.
QList<OcrTextBlock> toFractions(const QList<OcrTextBlock> &blocks, double width, double height)
{
    QList<OcrTextBlock> out;
    out.reserve(blocks.size());
    for (const auto &block : blocks) {
        const auto &b = block.boundingBox;
        out.append({block.text,
                    {width == 0 ? 0.0 : b.left / width, height == 0 ? 0.0 : b.top / height,
                     width == 0 ? 0.0 : b.width / width, height == 0 ? 0.0 : b.height / height}});
    }
    return out;
}

// The inverse of toFractions, with the size of the page now at hand: 0.25 on a page 2000 wide
// becomes 500.
QList<OcrTextBlock> toPixels(const QList<OcrTextBlock> &blocks, double width, double height)
{
    QList<OcrTextBlock> out;
    out.reserve(blocks.size());
    for (const auto &block : blocks) {
        const auto &b = block.boundingBox;
        out.append({block.text, {b.left * width, b.top * height, b.width * width, b.height * height}});
    }
    return out;
}

} // namespace

QString ocrCacheTimestamp(const QDateTime &localTime)
{
    return localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

ordered_json OcrCacheEntry::toJson() const
{
    ordered_json out;
    out["schemaVersion"] = schemaVersion;
    out["blocksByPage"] = pagesToJson(blocksByPage);
    out["linesByPage"] = pagesToJson(linesByPage);
    out["generatedAt"] = ocrCacheTimestamp(generatedAt).toStdString();
    out["fromWeakEngine"] = fromWeakEngine;
    return out;
}

QByteArray OcrCacheEntry::toJsonBytes() const
{
    return QByteArray::fromStdString(toJson().dump());
}

std::optional<OcrCacheEntry> OcrCacheEntry::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    OcrCacheEntry entry;
    // An absent version keeps the member's default, the current version; a version that is present
    // must be an integer.
    if (const auto it = object.find("schemaVersion"); it != object.end()) {
        if (!it->is_number_integer())
            return std::nullopt;
        const auto version = it->get<long long>();
        // Checked before narrowing to int: 4294967298 could otherwise wrap to 2 and pass for the
        // current version.
        if (version < INT_MIN || version > INT_MAX)
            return std::nullopt;
        entry.schemaVersion = int(version);
    }
    auto blocks = pagesFromJson(object, "blocksByPage");
    auto lines = pagesFromJson(object, "linesByPage");
    // Word and line lists are indexed by the same page number later, so their page counts must
    // agree.
    if (!blocks || !lines || blocks->size() != lines->size())
        return std::nullopt;
    entry.blocksByPage = std::move(*blocks);
    entry.linesByPage = std::move(*lines);
    const auto generated = object.find("generatedAt");
    if (generated == object.end() || !generated->is_string())
        return std::nullopt;
    entry.generatedAt = QDateTime::fromString(QString::fromStdString(generated->get<std::string>()), Qt::ISODateWithMs);
    if (!entry.generatedAt.isValid())
        return std::nullopt;
    // Optional like the version: an entry without the flag counts as coming from the weak engine.
    if (const auto it = object.find("fromWeakEngine"); it != object.end()) {
        if (!it->is_boolean())
            return std::nullopt;
        entry.fromWeakEngine = it->get<bool>();
    }
    return entry;
}

std::optional<OcrCacheEntry> OcrCacheEntry::fromJsonBytes(const QByteArray &bytes)
{
    // A cache file is read back from Drive, where anything may have replaced it.
    const json parsed = parseBoundedJson(bytes);
    // Bytes that do not parse give a discarded value, which is turned into nothing before any
    // member is looked up.
    if (parsed.is_discarded())
        return std::nullopt;
    return fromJson(parsed);
}

OcrCacheEntry buildOcrCacheEntry(bool weakEngine, const QList<DecodedImage> &pages, const OcrRunResult &run,
                                 const QDateTime &now)
{
    OcrCacheEntry entry;
    entry.schemaVersion = OcrCacheEntry::currentSchemaVersion;
    // The run decides the number of stored pages. A result without a matching page gets size 0, so
    // its texts are kept with boxes of zeros.
    for (qsizetype i = 0; i < run.pageResults.size(); ++i) {
        const double width = i < pages.size() ? pages[i].width : 0;
        const double height = i < pages.size() ? pages[i].height : 0;
        const auto &result = run.pageResults[i];
        entry.blocksByPage.append(result ? toFractions(result->blocks, width, height) : QList<OcrTextBlock>{});
        entry.linesByPage.append(result ? toFractions(result->lines, width, height) : QList<OcrTextBlock>{});
    }
    entry.generatedAt = now;
    entry.fromWeakEngine = weakEngine;
    return entry;
}

std::optional<QList<OcrResult>> reconstructCachedOcrResults(const OcrCacheEntry &entry, const QList<DecodedImage> &pages)
{
    // Both lists are checked against the page count because the loop below indexes them by page.
    // Only the count has to match, not the pixel size.
    if (entry.schemaVersion != OcrCacheEntry::currentSchemaVersion || entry.blocksByPage.size() != pages.size()
        || entry.linesByPage.size() != pages.size())
        return std::nullopt;
    QList<OcrResult> results;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        OcrResult result;
        result.blocks = toPixels(entry.blocksByPage[i], pages[i].width, pages[i].height);
        result.lines = toPixels(entry.linesByPage[i], pages[i].width, pages[i].height);
        // The full text is not stored in the entry, so it is rebuilt from the lines; the word
        // blocks do not contribute to it.
        QStringList texts;
        for (const auto &line : result.lines)
            texts.append(line.text);
        result.fullText = texts.join(QLatin1Char('\n'));
        results.append(result);
    }
    return results;
}

} // namespace pq
