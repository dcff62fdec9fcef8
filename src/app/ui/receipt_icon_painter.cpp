/*
 * Draws the receipt icon as one gradient-filled path plus four bars that fade and stretch in
 * separately. The setters emit appearanceChanged only on a real change, the constructor ties that
 * signal to update(), and the paint that follows passes the item's colour and reveal factors to
 * the static paintIcon, which needs no item.
 */
#include "ui/receipt_icon_painter.h"

#include "ui/gradient_lift.h"

#include <QPainter>

#include <algorithm>

namespace pq {

ReceiptIconPainter::ReceiptIconPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &ReceiptIconPainter::appearanceChanged, this, [this] { update(); });
}

void ReceiptIconPainter::setColor(const QColor &color)
{
    if (_color == color)
        return;
    _color = color;
    emit appearanceChanged();
}

void ReceiptIconPainter::setReveal(int bar, double factor)
{
    // bar is not checked, so it must be 0 to 3. The factor is stored as given; paintIcon clamps it
    // when drawing.
    if (_reveal[bar] == factor)
        return;
    _reveal[bar] = factor;
    emit appearanceChanged();
}

QPainterPath ReceiptIconPainter::outlinePath()
{
    QPainterPath path;
    // Under the winding rule, opposite directions cancel out. The outer edge runs anticlockwise on
    // screen and both inner shapes clockwise, so reversing the point order of either would fill
    // its hole.
    path.setFillRule(Qt::WindingFill);
    // Outline with the zig-zag top edge.
    path.moveTo(416, 75);
    for (const auto &[x, y] : std::initializer_list<std::pair<int, int>>{
             {384, 43}, {352, 75}, {320, 43}, {288, 75}, {256, 43}, {224, 75}, {192, 43},
             {160, 75}, {128, 43}, {128, 341}, {64, 341}, {64, 405}})
        path.lineTo(x, y);
    path.cubicTo(64, 441, 93, 469, 128, 469);
    path.lineTo(384, 469);
    path.cubicTo(419, 469, 448, 441, 448, 405);
    path.lineTo(448, 43);
    path.lineTo(416, 75);
    path.closeSubpath();
    // The curled strip at the bottom left (wound the other way: a hole).
    path.moveTo(320, 427);
    path.lineTo(128, 427);
    path.cubicTo(116, 427, 107, 417, 107, 405);
    path.lineTo(107, 384);
    path.lineTo(320, 384);
    path.lineTo(320, 427);
    path.closeSubpath();
    // The inside of the receipt (a hole).
    path.moveTo(405, 405);
    path.cubicTo(405, 417, 396, 427, 384, 427);
    path.cubicTo(372, 427, 363, 417, 363, 405);
    path.lineTo(363, 341);
    path.lineTo(171, 341);
    path.lineTo(171, 107);
    path.lineTo(405, 107);
    path.lineTo(405, 405);
    path.closeSubpath();
    return path;
}

void ReceiptIconPainter::paintIcon(QPainter *painter, const QRectF &box, const QColor &color,
                                   const std::array<double, 4> &reveal)
{
    if (box.width() <= 0 || box.height() <= 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(box.topLeft());
    // The outline spans x 64 to 448 and y 43 to 469. A margin of 20 units on each side makes that
    // 424 by 466, stretched to the box without keeping the aspect ratio.
    painter->scale(box.width() / 424.0, box.height() / 466.0);
    // Puts design point (44, 23), the outline's corner less the margin, at the box's top left.
    // Coming after scale, the offset is in design units.
    painter->translate(-44, -23);
    const QLinearGradient gradient = GradientLift::fillGradient(color, QRectF(QPointF(64, 43), QPointF(448, 469)));
    painter->fillPath(outlinePath(), gradient);

    static const std::array<QRectF, 4> bars{
        QRectF(QPointF(192, 149), QPointF(320, 192)), QRectF(QPointF(341, 149), QPointF(384, 192)),
        QRectF(QPointF(192, 213), QPointF(320, 256)), QRectF(QPointF(341, 213), QPointF(384, 256))};
    for (int i = 0; i < 4; ++i) {
        const double factor = std::clamp(reveal[i], 0.0, 1.0);
        if (factor <= 0)
            continue;
        const QRectF bar = bars[i];
        painter->save();
        // Multiplies rather than replaces, so an opacity already set on the painter still applies
        // to the bars.
        painter->setOpacity(painter->opacity() * factor);
        const QPointF centre = bar.center();
        painter->translate(centre);
        // A factor of 0.5 gives 0.2 + 0.4 = 0.6 of the full height. The translations around it
        // keep the centre fixed, so the bar grows up and down equally.
        painter->scale(1.0, 0.2 + 0.8 * factor);
        painter->translate(-centre);
        painter->fillRect(bar, gradient);
        painter->restore();
    }
    painter->restore();
}

void ReceiptIconPainter::paint(QPainter *painter)
{
    paintIcon(painter, boundingRect(), _color, _reveal);
}

} // namespace pq
