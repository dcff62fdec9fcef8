#pragma once
// The stored form of a receipt's OCR (schema version 2): word and line boxes of every page as
// fractions of the page size. Stored locally and in the workspace's OCR cache folder in Drive,
// so its JSON is a compatibility format: member order and number forms are fixed.
#include "services/ocr/decoded_image.h"
#include "services/ocr/ocr_result.h"

#include <QDateTime>
#include <QList>

#include <nlohmann/json.hpp>

#include <optional>

namespace pq {

struct OcrCacheEntry
{
    static constexpr int currentSchemaVersion = 2;

    int schemaVersion = currentSchemaVersion;
    QList<QList<OcrTextBlock>> blocksByPage; // boxes as fractions of the page size
    QList<QList<OcrTextBlock>> linesByPage;
    QDateTime generatedAt; // local time
    bool fromWeakEngine = true;

    bool operator==(const OcrCacheEntry &) const = default;

    // {"schemaVersion":2,"blocksByPage":[[{"text":…,"boundingBox":{"left":…,…}}]],…}
    nlohmann::ordered_json toJson() const;
    QByteArray toJsonBytes() const;
    // Validates the whole entry: required members, strings, finite numbers, as many line pages
    // as word pages. Anything else is nothing.
    static std::optional<OcrCacheEntry> fromJson(const nlohmann::json &json);
    static std::optional<OcrCacheEntry> fromJsonBytes(const QByteArray &bytes);
};

// 2025-03-04T09:15:02.123 (millisecond clocks have no microseconds, so three digits).
QString ocrCacheTimestamp(const QDateTime &localTime);

// The entry of a run: each page result's boxes divided by its page's size (0 on an axis of
// size 0); an absent page result (continued by hand) stores two empty arrays.
OcrCacheEntry buildOcrCacheEntry(bool weakEngine, const QList<DecodedImage> &pages, const OcrRunResult &run,
                                 const QDateTime &now);
// One result per page with boxes in pixels again and fullText from the line texts; nothing
// when the entry does not fit the pages.
std::optional<QList<OcrResult>> reconstructCachedOcrResults(const OcrCacheEntry &entry, const QList<DecodedImage> &pages);

} // namespace pq
