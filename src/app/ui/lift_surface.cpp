/*
 * Paints the rounded box of a control with its shadow, and the halo of a glowing one. Both items
 * work alike: a setter stores a changed value and emits appearanceChanged, which the constructor
 * has tied to update(), and the scene graph later calls paint. paint takes the margin off the
 * item's bounds to find the box and hands the shadows to paintBoxShadow. That function draws a
 * black mask, blurs it with boxBlurPass, tints it and draws the result at its offset place.
 */
#include "ui/lift_surface.h"

#include "ui/gradient_lift.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pq {

namespace {

// One horizontal then vertical box-blur pass over the alpha of a premultiplied image.
void boxBlurPass(QImage &image, int r)
{
    if (r <= 0)
        return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::max(w, h));
    // Pass 0 runs along the rows and pass 1 down the columns, on the result of pass 0.
    for (int pass = 0; pass < 2; ++pass) {
        const int outer = pass == 0 ? h : w;
        const int inner = pass == 0 ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> QRgb & {
                return pass == 0 ? reinterpret_cast<QRgb *>(image.scanLine(o))[i]
                                 : reinterpret_cast<QRgb *>(image.scanLine(i))[o];
            };
            // The old alphas are copied first, because the loop below overwrites pixels that the
            // moving window still has to subtract.
            for (int i = 0; i < inner; ++i)
                line[i] = qAlpha(at(i));
            int sum = 0;
            const int window = 2 * r + 1;
            // The sum starts as the window centred on pixel 0; pixels beyond the edge count as
            // transparent.
            for (int i = -r; i <= r; ++i)
                sum += (i >= 0 && i < inner) ? line[i] : 0;
            for (int i = 0; i < inner; ++i) {
                // With r = 1 the window is 3 wide, so alphas 0, 0, 255, 0, 0 become 0, 85, 85, 85,
                // 0. The running sum keeps the cost per pixel the same for any r.
                const int a = sum / window;
                at(i) = qRgba(0, 0, 0, a);
                const int out = i - r, in = i + r + 1;
                sum -= (out >= 0 && out < inner) ? line[out] : 0;
                sum += (in >= 0 && in < inner) ? line[in] : 0;
            }
        }
    }
}

} // namespace

void paintBoxShadow(QPainter *painter, const QRectF &box, double radius, const QColor &color,
                    QPointF offset, double blurRadius, double spread)
{
    if (color.alpha() == 0)
        return;
    // A blur radius b corresponds to a Gaussian of sigma = b * 0.57735 + 0.5; three box passes
    // of about sigma each approximate it.
    const double sigma = blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
    const int pass = int(std::round(sigma));
    // Each of the three passes spreads the mask by `pass` pixels, so the padding must hold three
    // of them. Blur 16 gives sigma 9.74, pass 10 and pad 32.
    const int pad = pass * 3 + 2;
    // A negative spread shrinks the shape: -6 takes 12 off each dimension, and a box no larger
    // than that gets no shadow.
    const QRectF shape = box.adjusted(-spread, -spread, spread, spread).translated(offset);
    if (shape.width() <= 0 || shape.height() <= 0)
        return;
    const QRect area = shape.adjusted(-pad, -pad, pad, pad).toAlignedRect();
    QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which the blur would smear into the shadow.
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The corners grow or shrink with the spread to stay parallel to the box, but never below
        // square.
        const double r = std::max(0.0, radius + spread);
        p.drawRoundedRect(shape.translated(-area.topLeft()), r, r);
    }
    for (int i = 0; i < 3; ++i)
        boxBlurPass(mask, pass);
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(color);
    {
        QPainter p(&tinted);
        // DestinationIn keeps the tint and multiplies its alpha by the mask's: a colour at 0.5
        // under a mask at 0.5 ends at 0.25. The painter's scope ends before tinted is drawn.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    painter->drawImage(area.topLeft(), tinted);
}

LiftSurface::LiftSurface(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The one place that asks for a repaint; a new setter needs only to emit appearanceChanged.
    connect(this, &LiftSurface::appearanceChanged, this, [this] { update(); });
}

void LiftSurface::setColor(const QColor &color)
{
    // An unchanged value emits nothing, which spares a repaint and the bindings; the other setters
    // do the same.
    if (_color == color)
        return;
    _color = color;
    emit appearanceChanged();
}

void LiftSurface::setGradient(bool on)
{
    if (_gradient == on)
        return;
    _gradient = on;
    emit appearanceChanged();
}

void LiftSurface::setRadius(double radius)
{
    if (_radius == radius)
        return;
    _radius = radius;
    emit appearanceChanged();
}

void LiftSurface::setShadowStrength(double strength)
{
    if (_shadowStrength == strength)
        return;
    _shadowStrength = strength;
    emit appearanceChanged();
}

void LiftSurface::setBorderColor(const QColor &color)
{
    if (_borderColor == color)
        return;
    _borderColor = color;
    emit appearanceChanged();
}

void LiftSurface::setBorderWidth(double width)
{
    if (_borderWidth == width)
        return;
    _borderWidth = width;
    emit appearanceChanged();
}

void LiftSurface::paint(QPainter *painter)
{
    // An item of 156 x 96 leaves a box of 100 x 40 inside the margin of 28. At 56 or less in
    // either direction nothing is painted.
    const QRectF box = boundingRect().adjusted(margin(), margin(), -margin(), -margin());
    if (box.width() <= 0 || box.height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The shadows come first so that the fill covers them; they are solid under the box, so a
    // translucent fill lets them show through.
    if (_shadowStrength > 0) {
        for (const BoxShadow &shadow : GradientLift::liftShadow(_color, _shadowStrength))
            paintBoxShadow(painter, box, _radius, shadow.color, shadow.offset, shadow.blurRadius,
                           shadow.spreadRadius);
    }
    QPainterPath path;
    path.addRoundedRect(box, _radius, _radius);
    if (_gradient)
        painter->fillPath(path, GradientLift::fillGradient(_color, box));
    else
        painter->fillPath(path, _color);
    if (_borderWidth > 0 && _borderColor.alpha() > 0) {
        painter->setPen(QPen(_borderColor, _borderWidth));
        painter->setBrush(Qt::NoBrush);
        // A pen straddles its path, so half the width is taken off each side: a border of 2 then
        // lies wholly inside the box.
        const double inset = _borderWidth / 2;
        painter->drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), _radius, _radius);
    }
}

GlowHalo::GlowHalo(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &GlowHalo::appearanceChanged, this, [this] { update(); });
}

void GlowHalo::setColor(const QColor &color)
{
    if (_color == color)
        return;
    _color = color;
    emit appearanceChanged();
}

void GlowHalo::setRadius(double radius)
{
    if (_radius == radius)
        return;
    _radius = radius;
    emit appearanceChanged();
}

void GlowHalo::setGlow(double glow)
{
    // Clamped before the comparison, so an animation overshooting from 1.0 to 1.1 causes no
    // repaint.
    glow = std::clamp(glow, 0.0, 1.0);
    if (_glow == glow)
        return;
    _glow = glow;
    emit appearanceChanged();
}

void GlowHalo::paint(QPainter *painter)
{
    const QRectF box = boundingRect().adjusted(margin(), margin(), -margin(), -margin());
    if (box.width() <= 0 || box.height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    QColor shade = _color;
    // Replaces the colour's own alpha. A glow of 0.5 gives opacity 0.34, blur 17 and spread 2; at
    // 0 a faint halo of 0.18 remains.
    shade.setAlphaF(float(0.18 + 0.32 * _glow));
    paintBoxShadow(painter, box, _radius, shade, QPointF(0, 0), 10 + 14 * _glow, 1 + 2 * _glow);
}

} // namespace pq
