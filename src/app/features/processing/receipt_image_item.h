#pragma once
// Draws a decoded receipt page stretched over the item (the layout keeps its aspect ratio), so
// the screen shows the page it already holds without encoding it again for an image source.
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pq {

class ReceiptImageItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

public:
    explicit ReceiptImageItem(QQuickItem *parent = nullptr);

    QImage image() const { return _image; }
    void setImage(const QImage &image);
    void paint(QPainter *painter) override;

signals:
    void imageChanged();

private:
    QImage _image;
};

} // namespace pq
