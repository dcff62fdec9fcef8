#include "ui/app_theme.h"

#include "ui/gradient_lift.h"

namespace pq {

const AppPalette &AppTheme::blue()
{
    static const AppPalette palette = [] {
        AppPalette p;
        p.onPrimary = GradientLift::onColorFor(p.primary);
        p.appBarForeground = GradientLift::onColorFor(p.appBarBackground);
        p.dialogText = GradientLift::onColorFor(p.dialogBackground);
        p.cardShadow = GradientLift::darken(p.primary, 0.32);
        return p;
    }();
    return palette;
}

QColor AppTheme::disabledForeground() const
{
    return GradientLift::disabledForeground(blue().onSurface);
}

QColor AppTheme::disabledBackground() const
{
    return GradientLift::disabledBackground(blue().onSurface);
}

QColor AppTheme::lighten(const QColor &color, double t) const
{
    return GradientLift::lighten(color, t);
}

QColor AppTheme::darken(const QColor &color, double t) const
{
    return GradientLift::darken(color, t);
}

QColor AppTheme::onColorFor(const QColor &color) const
{
    return GradientLift::onColorFor(color);
}

QColor AppTheme::readableOn(const QColor &color, const QColor &background) const
{
    return GradientLift::readableShade(color, background);
}

QColor AppTheme::withOpacity(const QColor &color, double opacity) const
{
    QColor out = color;
    out.setAlphaF(float(opacity));
    return out;
}

} // namespace pq
