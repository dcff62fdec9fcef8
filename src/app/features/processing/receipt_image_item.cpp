/*
 * Paints one held image across the item's full rectangle and asks for a repaint when a different
 * image arrives.
 */
#include "features/processing/receipt_image_item.h"

#include <QPainter>

namespace pq {

ReceiptImageItem::ReceiptImageItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ReceiptImageItem::setImage(const QImage &image)
{
    // Copies of one QImage share a cache key, so setting the same image again signals nothing.
    if (image.cacheKey() == _image.cacheKey())
        return;
    _image = image;
    emit imageChanged();
    update();
}

void ReceiptImageItem::paint(QPainter *painter)
{
    if (_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), _image);
}

} // namespace pq
