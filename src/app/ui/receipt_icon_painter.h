#pragma once
// The receipt icon of the logo and the splash: an outline with a zig-zag top, a curled strip and
// four bars, filled with the diagonal gradient of a colour. Each bar has a reveal factor; the
// splash animates them, everywhere else all four are 1.
#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace pq {

class ReceiptIconPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(double reveal0 READ reveal0 WRITE setReveal0 NOTIFY appearanceChanged)
    Q_PROPERTY(double reveal1 READ reveal1 WRITE setReveal1 NOTIFY appearanceChanged)
    Q_PROPERTY(double reveal2 READ reveal2 WRITE setReveal2 NOTIFY appearanceChanged)
    Q_PROPERTY(double reveal3 READ reveal3 WRITE setReveal3 NOTIFY appearanceChanged)

public:
    explicit ReceiptIconPainter(QQuickItem *parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor &color);
    double reveal0() const { return _reveal[0]; }
    double reveal1() const { return _reveal[1]; }
    double reveal2() const { return _reveal[2]; }
    double reveal3() const { return _reveal[3]; }
    void setReveal0(double v) { setReveal(0, v); }
    void setReveal1(double v) { setReveal(1, v); }
    void setReveal2(double v) { setReveal(2, v); }
    void setReveal3(double v) { setReveal(3, v); }
    void setReveal(int bar, double factor);

    void paint(QPainter *painter) override;

    // Paints the icon scaled into box. Shared with tests that render without a window.
    static void paintIcon(QPainter *painter, const QRectF &box, const QColor &color,
                          const std::array<double, 4> &reveal);
    // The outline path in design units (the grid the icon is drawn on).
    static QPainterPath outlinePath();

signals:
    void appearanceChanged();

private:
    QColor _color{0x1E, 0xA7, 0xFD};
    std::array<double, 4> _reveal{1, 1, 1, 1};
};

} // namespace pq
