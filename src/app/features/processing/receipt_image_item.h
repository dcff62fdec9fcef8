#pragma once
// Draws a decoded receipt page stretched over the item (the layout keeps its aspect ratio), so
// the screen shows the page it already holds without encoding it again for an image source.
#include <QImage>
#include <QVariant>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pq {

class ReceiptImageItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // A QImage; anything else (undefined while a view has no data yet) shows nothing.
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)

public:
    explicit ReceiptImageItem(QQuickItem *parent = nullptr);

    QImage image() const { return _image; }
    void setImage(const QImage &image);
    QVariant imageValue() const { return _image; }
    void setImageValue(const QVariant &value) { setImage(value.value<QImage>()); }
    void paint(QPainter *painter) override;

signals:
    void imageChanged();

private:
    QImage _image;
};

} // namespace pq
