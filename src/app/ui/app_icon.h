#pragma once
// The few line icons the shell draws (check, arrows, copy, refresh, error outline, cloud off,
// sign-in), tinted with one colour. Drawn from small built-in vector shapes so no icon font or
// image file is needed.
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pq {

class AppIcon : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY appearanceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)

public:
    explicit AppIcon(QQuickItem *parent = nullptr);

    QString name() const { return _name; }
    void setName(const QString &name);
    QColor color() const { return _color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

    static bool isKnown(const QString &name);

signals:
    void appearanceChanged();

private:
    QString _name;
    QColor _color = Qt::black;
};

} // namespace pq
