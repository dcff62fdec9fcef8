#include "ui/app_theme.h"

#include "ui/gradient_lift.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>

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

void preferColourEmoji()
{
    // The desktop's font by its real name: a generic alias such as "Sans Serif" matches no
    // family of its own, which would make the emoji font (digits included) the first choice.
    QFont font = QGuiApplication::font();
    font.setFamilies({QFontInfo(font).family(), QStringLiteral("Noto Color Emoji")});
    QGuiApplication::setFont(font);
}

} // namespace pq
