#pragma once
// How dates are written to and read from cells, typed text and receipt lines.
#include "core/region_config.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace pq {

class DateParsingService
{
public:
    // dd/MM/yyyy, MM/dd/yyyy or yyyy/MM/dd for the region; calendar fields only.
    QString format(const QDateTime &date, const RegionConfig &region) const;
    QString format(const QDate &date, const RegionConfig &region) const;

    // A date making up the whole text (numeric forms) at local midnight, or nothing.
    std::optional<QDateTime> parse(const QString &text, const RegionConfig &region) const;
    // The same reading, but a numeric date may stand anywhere in the text (OCR lines).
    std::optional<QDateTime> extractFromText(const QString &text, const RegionConfig &region) const;

private:
    std::optional<QDateTime> read(const QString &text, const RegionConfig &region, bool wholeText) const;
};

} // namespace pq
