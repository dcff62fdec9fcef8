/*
 * Derives the colours of a lifted control from one base colour: the fill gradient, the shadows,
 * readable text and the disabled shades. lighten and darken both go through lerp, and fillStops
 * and liftShadow build on them. The two contrast choices, onColorFor and readableShade, both rest
 * on relativeLuminance. Nothing is stored, so a result depends on the arguments alone.
 */
#include "ui/gradient_lift.h"

#include <cmath>

namespace pq {

namespace {
QColor lerp(const QColor &a, const QColor &b, double t)
{
    const auto mix = [t](double x, double y) { return x + (y - x) * t; };
    QColor out;
    out.setRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
    return out;
}

// Undoes the sRGB gamma of one channel in 0..1, since the luminance weights apply to linear light:
// 0.5 becomes about 0.214.
double linearChannel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}
} // namespace

QColor GradientLift::lighten(const QColor &color, double t)
{
    return lerp(color, QColor(255, 255, 255, 255), t);
}

QColor GradientLift::darken(const QColor &color, double t)
{
    return lerp(color, QColor(0, 0, 0, 255), t);
}

double GradientLift::relativeLuminance(const QColor &color)
{
    return 0.2126 * linearChannel(color.redF()) + 0.7152 * linearChannel(color.greenF())
           + 0.0722 * linearChannel(color.blueF());
}

QColor GradientLift::readableShade(const QColor &color, const QColor &background)
{
    const double backdrop = relativeLuminance(background);
    // Takes the background as the lighter side: on white, 1.05 / (L + 0.05) >= 4.5 needs an L of
    // at most about 0.183.
    const auto reads = [&](const QColor &ink) { return (backdrop + 0.05) / (relativeLuminance(ink) + 0.05) >= 4.5; };
    if (reads(color))
        return color;
    const QColor hsv = color.toHsv();
    for (int value = hsv.value() - 2; value > 0; value -= 2) {
        const QColor shade = QColor::fromHsv(hsv.hsvHue(), hsv.hsvSaturation(), value, hsv.alpha());
        if (reads(shade))
            return shade.toRgb();
    }
    // Black ends the search, also when the background is too dark for any shade to pass. toRgb
    // matters because QColor counts its colour model in comparisons.
    return QColor::fromHsv(hsv.hsvHue(), hsv.hsvSaturation(), 0, hsv.alpha()).toRgb();
}

QColor GradientLift::onColorFor(const QColor &color)
{
    const double l = relativeLuminance(color);
    // Mid grey 128 has L of about 0.216, and 0.266 squared is 0.071, so it gets white.
    const bool dark = (l + 0.05) * (l + 0.05) <= 0.15;
    return dark ? QColor(255, 255, 255) : withOpacity(QColor(0, 0, 0), 0.87);
}

std::vector<GradientStop> GradientLift::fillStops(const QColor &color)
{
    return {{0.0, lighten(color, 0.22)}, {0.55, color}, {1.0, darken(color, 0.24)}};
}

QLinearGradient GradientLift::fillGradient(const QColor &color, const QRectF &rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    for (const GradientStop &stop : fillStops(color))
        gradient.setColorAt(stop.position, stop.color);
    return gradient;
}

std::vector<BoxShadow> GradientLift::liftShadow(const QColor &color, double strength)
{
    // Only the coloured shadow scales with strength; the faint black one stays as it is.
    return {
        {withOpacity(darken(color, 0.32), 0.5 * strength), QPointF(0, 7 * strength), 16 * strength,
         -6 * strength},
        {withOpacity(QColor(0, 0, 0), 0.08), QPointF(0, 2), 3, 0},
    };
}

QColor GradientLift::disabledForeground(const QColor &onSurface)
{
    return withOpacity(onSurface, 0.38);
}

QColor GradientLift::disabledBackground(const QColor &onSurface)
{
    return withOpacity(onSurface, 0.12);
}

} // namespace pq
