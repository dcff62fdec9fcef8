#pragma once
// The rules behind the receipt image with its OCR boxes: the zoom-and-pan transform shared by
// the image and its zoom buttons (wheel, pinch and drag all end here), the tap hit test, what a
// tapped box puts into the draft, and the matching of an item's text to a recognised line.
// The QML view only draws what these compute.
#include "features/receipts/receipt_draft_controller.h"
#include "services/ocr/ocr_result.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pq {

inline constexpr double overlayMinScale = 0.8;
inline constexpr double overlayMaxScale = 5.0;
// Boxes are drawn (and hit) this many logical pixels larger on every side than the text.
inline constexpr double overlayBoxMargin = 4.0;
// Above this scale the image counts as zoomed in (plain wheel and drag pan it).
inline constexpr double overlayZoomedScale = 1.01;

// Zoom and pan: a content point p is shown at p × scale + translation.
class OverlayTransform : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(double translateX READ translateX NOTIFY changed)
    Q_PROPERTY(double translateY READ translateY NOTIFY changed)
    Q_PROPERTY(bool zoomed READ zoomed NOTIFY changed)
    // The largest scale (5 for the receipt views, 8 for the full-screen preview).
    Q_PROPERTY(double maxScale READ maxScale WRITE setMaxScale NOTIFY changed)
    // The smallest scale (0.8 for the receipt views; 1, the fitted size, for invoice pages).
    Q_PROPERTY(double minScale READ minScale WRITE setMinScale NOTIFY changed)

public:
    explicit OverlayTransform(QObject *parent = nullptr);

    double scale() const { return _scale; }
    double translateX() const { return _tx; }
    double translateY() const { return _ty; }
    bool zoomed() const { return _scale > overlayZoomedScale; }
    double maxScale() const { return _maxScale; }
    void setMaxScale(double maxScale);
    double minScale() const { return _minScale; }
    void setMinScale(double minScale);

    // The identity again (scale 1, no pan).
    Q_INVOKABLE void reset();
    // Scales about the origin by factor, the result kept within the limits; the new scale.
    // Nothing changes when the limited relative factor is exactly 1.
    Q_INVOKABLE double zoomBy(double factor);
    // Scales by factor keeping the content point under pointer (view coordinates) in place.
    Q_INVOKABLE void zoomAt(double factor, double pointerX, double pointerY);
    Q_INVOKABLE void panBy(double dx, double dy);
    // A mouse wheel event over the image. deltaY is positive when the content should move up
    // (scrolling down). zoomModifier: Control or Command held. wheelPans: plain-wheel panning
    // is on at all; with panOnlyWhenZoomed it works only while zoomed in. Answers whether the
    // event was claimed; an unclaimed event belongs to the enclosing scroll view.
    Q_INVOKABLE bool wheel(double deltaY, bool zoomModifier, double pointerX, double pointerY, bool panOnlyWhenZoomed,
                           double viewportHeight, double contentHeight);

signals:
    void changed();

private:
    double _scale = 1.0;
    double _maxScale = overlayMaxScale;
    double _minScale = overlayMinScale;
    double _tx = 0.0;
    double _ty = 0.0;
};

// The rectangle a box is drawn in (view units before zoom), its margin included.
QRectF overlayBoxRect(const OcrBoundingBox &box, double scaleX, double scaleY);
// The index of the tapped box: among the rectangles holding the point (left and top edges in,
// right and bottom edges out) the smallest; the first of equal ones. -1 outside every box.
int overlayHitTest(const QList<OcrOverlayItem> &items, QPointF point, double scaleX, double scaleY);

// Puts a tapped box's value into the draft: merchant and date as read; a price into the
// focused price field (else the amount) with everything but digits and the full stop removed;
// an item box fills nothing.
void applyOcrOverlayTap(ReceiptDraftController &draft, const OcrOverlayItem &item);

// Lower case, every character but a-z, 0-9 and white space made a space, runs of white space
// made one space, trimmed.
QString normaliseHighlightText(const QString &text);

struct ItemHighlightMatch
{
    std::optional<int> lineIndex; // into the lines given
    double score = 0.0;
};
// The recognised line that best matches the query: 1 for an equal text, else the larger of the
// containment score (the shorter text of at least two words inside the longer one: 0.5 + 0.5 ×
// shorter / longer length) and the share of words in common (over the smaller word count). The
// first line scoring strictly higher than every earlier one and above 0 wins.
ItemHighlightMatch findBestItemHighlightMatch(const QList<OcrTextBlock> &lines, const QString &query);

// Highlights need a match scoring at least this.
inline constexpr double itemHighlightThreshold = 0.5;

} // namespace pq
