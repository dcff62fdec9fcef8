#pragma once
// The lifted box of the main controls: a rounded rectangle filled with the diagonal gradient of
// a colour (or one plain colour) over its coloured shadow. The item is larger than the box by
// `margin` on every side so the shadow can spread beyond it; QML anchors it with negative margins.
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pq {

class LiftSurface : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(bool gradient READ gradient WRITE setGradient NOTIFY appearanceChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(double shadowStrength READ shadowStrength WRITE setShadowStrength NOTIFY appearanceChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY appearanceChanged)
    Q_PROPERTY(double borderWidth READ borderWidth WRITE setBorderWidth NOTIFY appearanceChanged)
    Q_PROPERTY(double margin READ margin CONSTANT)

public:
    explicit LiftSurface(QQuickItem *parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor &color);
    bool gradient() const { return _gradient; }
    void setGradient(bool on);
    double radius() const { return _radius; }
    void setRadius(double radius);
    // 0: no shadow.
    double shadowStrength() const { return _shadowStrength; }
    void setShadowStrength(double strength);
    QColor borderColor() const { return _borderColor; }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return _borderWidth; }
    void setBorderWidth(double width);
    double margin() const { return 28; }

    void paint(QPainter *painter) override;

signals:
    void appearanceChanged();

private:
    QColor _color;
    bool _gradient = true;
    double _radius = 14;
    double _shadowStrength = 1;
    QColor _borderColor = Qt::transparent;
    double _borderWidth = 0;
};

// The halo of a glowing button: one shadow of the colour around a rounded box, at a strength
// `glow` (0..1) that an animation moves: opacity 0.18 + 0.32·glow, blur radius 10 + 14·glow and
// spread 1 + 2·glow. Like LiftSurface it is larger than the box by `margin` on every side.
class GlowHalo : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(double glow READ glow WRITE setGlow NOTIFY appearanceChanged)
    Q_PROPERTY(double margin READ margin CONSTANT)

public:
    explicit GlowHalo(QQuickItem *parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor &color);
    double radius() const { return _radius; }
    void setRadius(double radius);
    double glow() const { return _glow; }
    void setGlow(double glow);
    double margin() const { return 32; }

    void paint(QPainter *painter) override;

signals:
    void appearanceChanged();

private:
    QColor _color;
    double _radius = 24;
    double _glow = 0;
};

// Paints a blurred, offset and spread copy of a rounded rectangle (a box shadow) into painter.
void paintBoxShadow(QPainter *painter, const QRectF &box, double radius, const QColor &color,
                    QPointF offset, double blurRadius, double spread);

} // namespace pq
