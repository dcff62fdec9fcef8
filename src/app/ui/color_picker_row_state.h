#pragma once
// The text rules of the colour picker row: its hex field follows the owner's colour without
// fighting what the user is typing, and every valid colour typed or picked is reported.
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pq {

class ColorPickerRowState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The owner's current colour (passed back in after every report).
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QString hexText READ hexText NOTIFY hexTextChanged)

public:
    explicit ColorPickerRowState(QObject *parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor &color);
    QString hexText() const { return _hexText; }

    // The field's text changed by typing: capitalised, and reported when it parses as a colour.
    Q_INVOKABLE void edit(const QString &text);
    // "Done" in the picker dialog.
    Q_INVOKABLE void pick(const QColor &color);
    // The field's text as it should read for a colour ("#1EA7FD").
    Q_INVOKABLE QString hexFor(const QColor &color) const;

signals:
    void colorChanged();
    void hexTextChanged();
    // Reported to the owner.
    void colorPicked(const QColor &color);

private:
    void setHexText(const QString &text);

    QColor _color;
    bool _hasColor = false;
    QString _hexText;
};

// The label of a required form field: "Category *" splits into "Category" and the red " *".
struct RequiredFieldParts
{
    QString text;
    QString marker; // " *" or empty
};
RequiredFieldParts requiredFieldParts(const QString &label);

class RequiredFieldText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // {text, marker}
    Q_INVOKABLE QVariantMap split(const QString &label) const;
};

} // namespace pq
