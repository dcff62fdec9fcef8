/*
 * Keeps a hex text in step with a colour and splits the " *" marker off form labels. Typed and
 * picked colours leave through colorPicked and come back through setColor, which rewrites the text
 * unless it already names that colour.
 */
#include "ui/color_picker_row_state.h"

#include "core/color_hex.h"

#include <QVariantMap>

namespace pq {

ColorPickerRowState::ColorPickerRowState(QObject *parent) : QObject(parent) {}

void ColorPickerRowState::setColor(const QColor &color)
{
    // Without _hasColor, a first call with an invalid colour would equal the default _color and
    // leave the text empty.
    if (_hasColor && color == _color)
        return;
    const bool first = !_hasColor;
    _color = color;
    _hasColor = true;
    // A text that already names the colour (in any case) is left as the user typed it.
    if (first || _hexText.toUpper() != colorToHex(color))
        setHexText(colorToHex(color));
    emit colorChanged();
}

void ColorPickerRowState::edit(const QString &text)
{
    setHexText(text.toUpper());
    if (const auto parsed = hexToColor(text))
        emit colorPicked(*parsed);
}

void ColorPickerRowState::pick(const QColor &color)
{
    emit colorPicked(color);
    // setColor returns early for an unchanged colour, so this line is what replaces a half-typed
    // text when the current colour is picked again.
    setHexText(colorToHex(color));
}

QString ColorPickerRowState::hexFor(const QColor &color) const
{
    return colorToHex(color);
}

void ColorPickerRowState::setHexText(const QString &text)
{
    if (_hexText == text)
        return;
    _hexText = text;
    emit hexTextChanged();
}

RequiredFieldParts requiredFieldParts(const QString &label)
{
    if (label.endsWith(QLatin1String(" *")))
        return {label.left(label.size() - 2), QStringLiteral(" *")};
    return {label, {}};
}

QVariantMap RequiredFieldText::split(const QString &label) const
{
    const RequiredFieldParts parts = requiredFieldParts(label);
    return {{QStringLiteral("text"), parts.text}, {QStringLiteral("marker"), parts.marker}};
}

} // namespace pq
