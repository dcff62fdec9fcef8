#pragma once
#include <QColor>
#include <QString>

#include <optional>

namespace pq {

// "#57BEFE": six upper-case hex digits of the ARGB value without its alpha byte.
QString colorToHex(const QColor &color);
// Trims, drops one leading "#", prefixes "FF" to six digits; nothing unless exactly eight hex digits.
std::optional<QColor> hexToColor(const QString &text);

} // namespace pq
