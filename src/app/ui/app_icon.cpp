#include "ui/app_icon.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace pq {

namespace {

const QHash<QString, QByteArray> &iconShapes()
{
    // 24 x 24 grid, black strokes; the painter tints them.
    static const QHash<QString, QByteArray> shapes{
        {QStringLiteral("check"),
         R"(<path d="M5 12.5l4.5 4.5L19 7.5" fill="none" stroke="#000" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("arrow_up"),
         R"(<path d="M12 20V5M5.5 11.5L12 5l6.5 6.5" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("arrow_down"),
         R"(<path d="M12 4v15M5.5 12.5L12 19l6.5-6.5" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("arrow_left"),
         R"(<path d="M20 12H5M11.5 5.5L5 12l6.5 6.5" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("arrow_right"),
         R"(<path d="M4 12h15M12.5 5.5L19 12l-6.5 6.5" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("copy"),
         R"(<rect x="8" y="8" width="12" height="13" rx="2" fill="none" stroke="#000" stroke-width="2"/><path d="M16 5V4.5A1.5 1.5 0 0 0 14.5 3h-9A1.5 1.5 0 0 0 4 4.5v10A1.5 1.5 0 0 0 5.5 16H6" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"},
        {QStringLiteral("refresh"),
         R"(<path d="M19 12a7 7 0 1 1-2.05-4.95" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round"/><path d="M19.5 3.5v5h-5" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("error_outline"),
         R"(<circle cx="12" cy="12" r="9" fill="none" stroke="#000" stroke-width="2"/><path d="M12 7v6.5" stroke="#000" stroke-width="2.2" stroke-linecap="round"/><circle cx="12" cy="16.8" r="1.3" fill="#000"/>)"},
        {QStringLiteral("cloud_off"),
         R"(<path d="M8 8.2A5.5 5.5 0 0 1 17.2 10 4 4 0 0 1 18.5 17.6M15.5 18H7a4 4 0 0 1-1.1-7.85" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><path d="M3.5 3.5l17 17" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"},
        {QStringLiteral("login"),
         R"(<path d="M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round"/><path d="M3.5 12H14M10 8l4 4-4 4" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("info"),
         R"(<circle cx="12" cy="12" r="9" fill="none" stroke="#000" stroke-width="2"/><path d="M12 11v6" stroke="#000" stroke-width="2.2" stroke-linecap="round"/><circle cx="12" cy="7.6" r="1.3" fill="#000"/>)"},
    };
    return shapes;
}

QByteArray svgFor(const QString &name)
{
    return QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)")
           + iconShapes().value(name) + QByteArrayLiteral("</svg>");
}

} // namespace

AppIcon::AppIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &AppIcon::appearanceChanged, this, [this] { update(); });
}

bool AppIcon::isKnown(const QString &name)
{
    return iconShapes().contains(name);
}

void AppIcon::setName(const QString &name)
{
    if (_name == name)
        return;
    _name = name;
    emit appearanceChanged();
}

void AppIcon::setColor(const QColor &color)
{
    if (_color == color)
        return;
    _color = color;
    emit appearanceChanged();
}

void AppIcon::paint(QPainter *painter)
{
    if (!isKnown(_name) || width() <= 0 || height() <= 0)
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage image((boundingRect().size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QSvgRenderer renderer(svgFor(_name));
        renderer.render(&p, QRectF(QPointF(0, 0), image.size()));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), _color);
    }
    image.setDevicePixelRatio(dpr);
    painter->drawImage(QPointF(0, 0), image);
}

} // namespace pq
