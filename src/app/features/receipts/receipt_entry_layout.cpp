/*
 * Picks the receipt layout from the window width and keeps the state of the divider and the peek
 * button, signalling only real changes.
 */
#include "features/receipts/receipt_entry_layout.h"

#include <algorithm>

namespace pq {

QString receiptLayoutModeText(ReceiptLayoutMode mode)
{
    return mode == ReceiptLayoutMode::sideBySide ? QStringLiteral("ReceiptLayoutMode.sideBySide")
                                                 : QStringLiteral("ReceiptLayoutMode.fullScroll");
}

ReceiptLayoutMode autoDetectedLayoutMode(double windowWidth)
{
    return windowWidth >= 600 ? ReceiptLayoutMode::sideBySide : ReceiptLayoutMode::fullScroll;
}

void ReceiptEntryDivider::setAvailableWidth(double width)
{
    if (width == _width)
        return;
    _width = width;
    emit availableWidthChanged();
    emit fractionChanged(); // the image pane's width follows
}

void ReceiptEntryDivider::dragBy(double dx)
{
    // No width has been set yet, and dividing by it would be meaningless.
    if (_width <= 0)
        return;
    // At width 1000 and fraction 0.5, a drag of -100 gives 0.6. A drag of -500 would give 1.0 and
    // is held at 0.8.
    const double next = std::clamp(_fraction - dx / _width, minFraction, maxFraction);
    // Dragging on against a limit changes nothing, so no signal is sent.
    if (next == _fraction)
        return;
    _fraction = next;
    emit fractionChanged();
}

void HoldToPeekState::setHeld(bool held)
{
    if (held == _held)
        return;
    _held = held;
    emit heldChanged(held);
}

} // namespace pq
