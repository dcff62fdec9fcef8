/*
 * Converts between colours and hex text; alpha is dropped on writing, so a translucent colour
 * comes back opaque.
 */
#include "core/color_hex.h"

namespace pq {

QString colorToHex(const QColor &color)
{
    const quint32 rgb = color.rgba() & 0xFFFFFFu;
    // Zero padding keeps six digits: pure blue has the value 255 and gives "#0000FF".
    return QStringLiteral("#") + QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<QColor> hexToColor(const QString &text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    if (hex.size() != 8)
        return std::nullopt;
    // Needed before toUInt, which in base 16 would also accept an eight-character text such as
    // "0x57BEFE".
    for (const QChar c : hex)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    bool ok = false;
    const quint32 argb = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

} // namespace pq
