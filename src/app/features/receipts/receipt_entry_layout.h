#pragma once
// The receipt image beside or above its entry form: the layout mode, its automatic choice by
// window width, the draggable divider's fraction and the hold-to-peek button's held state.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pq {

enum class ReceiptLayoutMode { sideBySide, fullScroll };

// "ReceiptLayoutMode.sideBySide"
QString receiptLayoutModeText(ReceiptLayoutMode mode);
// Side by side from 600 logical pixels of window width, full scroll below.
ReceiptLayoutMode autoDetectedLayoutMode(double windowWidth);

// The divider of the side-by-side mode: the image pane's share of the width, kept within
// 0.2 … 0.8. It lives as long as the layout, through changes of mode and panes.
class ReceiptEntryDivider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double fraction READ fraction NOTIFY fractionChanged)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(double imagePaneWidth READ imagePaneWidth NOTIFY fractionChanged)

public:
    // The modes as QML names them (QML enum keys start with a capital).
    enum Mode { SideBySide = int(ReceiptLayoutMode::sideBySide), FullScroll = int(ReceiptLayoutMode::fullScroll) };
    Q_ENUM(Mode)

    static constexpr double minFraction = 0.2;
    static constexpr double maxFraction = 0.8;
    static constexpr double handleWidth = 16;

    explicit ReceiptEntryDivider(QObject *parent = nullptr) : QObject(parent) {}

    double fraction() const { return _fraction; }
    double availableWidth() const { return _width; }
    void setAvailableWidth(double width);
    // fraction × W − 8 (half the handle).
    double imagePaneWidth() const { return _fraction * _width - handleWidth / 2; }

    // A drag update of dx pixels: moving left widens the image pane.
    Q_INVOKABLE void dragBy(double dx);
    Q_INVOKABLE static int autoDetectedMode(double windowWidth) { return int(autoDetectedLayoutMode(windowWidth)); }
    Q_INVOKABLE static QString modeText(int mode) { return receiptLayoutModeText(ReceiptLayoutMode(mode)); }

signals:
    void fractionChanged();
    void availableWidthChanged();

private:
    double _fraction = 0.5;
    double _width = 0;
};

// The held state of the hold-to-peek button: each change is reported exactly once.
class HoldToPeekState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool held READ held NOTIFY heldChanged)

public:
    explicit HoldToPeekState(QObject *parent = nullptr) : QObject(parent) {}
    bool held() const { return _held; }
    // Pointer down sets true; pointer up and a cancelled press set false.
    Q_INVOKABLE void setHeld(bool held);

signals:
    void heldChanged(bool held);

private:
    bool _held = false;
};

} // namespace pq
