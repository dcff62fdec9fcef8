#pragma once
// The lifted-gradient style of the main controls: colour arithmetic, the diagonal fill and the
// coloured shadow under it. Colour arithmetic is per channel, alpha included.
#include <QColor>
#include <QLinearGradient>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace pq {

struct BoxShadow
{
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;
    bool operator==(const BoxShadow &) const = default;
};

struct GradientStop
{
    double position = 0;
    QColor color;
    bool operator==(const GradientStop &) const = default;
};

class GradientLift
{
public:
    // Moves the colour the fraction t of the way towards white / black.
    static QColor lighten(const QColor &color, double t);
    static QColor darken(const QColor &color, double t);
    // White on dark colours, black at 87 % opacity otherwise ((L + 0.05)^2 <= 0.15 counts as dark).
    static QColor onColorFor(const QColor &color);
    static double relativeLuminance(const QColor &color);
    // The shade of a colour that reads at 4.5:1 on a light background, for coloured text: the
    // same hue and saturation, its value lowered only as far as needed (the colour itself when
    // it already reads), so the colour coding stays recognisable.
    static QColor readableShade(const QColor &color, const QColor &background);
    // Stops 0, 0.55, 1: lighten 0.22, the colour, darken 0.24; laid top-left to bottom-right.
    static std::vector<GradientStop> fillStops(const QColor &color);
    static QLinearGradient fillGradient(const QColor &color, const QRectF &rect);
    // Two shadows, in drawing order.
    static std::vector<BoxShadow> liftShadow(const QColor &color, double strength = 1.0);
    static QColor disabledForeground(const QColor &onSurface);
    static QColor disabledBackground(const QColor &onSurface);
};

} // namespace pq
