/*
 * Holds the arithmetic and text matching behind an interactive receipt image. OverlayTransform
 * keeps one scale and one translation; its mutators work out the new value first and emit changed
 * only if something really moved, so bound views are not woken for nothing. The free functions
 * keep no state: overlayHitTest builds on overlayBoxRect, so a tap sees the same rectangle that is
 * drawn, and findBestItemHighlightMatch normalises both texts before comparing them.
 */
#include "features/processing/ocr_overlay_model.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace pq {

OverlayTransform::OverlayTransform(QObject *parent) : QObject(parent) {}

void OverlayTransform::reset()
{
    if (_scale == 1.0 && _tx == 0.0 && _ty == 0.0)
        return;
    _scale = 1.0;
    _tx = 0.0;
    _ty = 0.0;
    emit changed();
}

void OverlayTransform::setMaxScale(double maxScale)
{
    // A maximum below the minimum is ignored, because std::clamp in the zoom methods needs its
    // bounds in order. To lift both limits past the old maximum, say from 0.8 and 5 to 6 and 8,
    // set the maximum first.
    if (maxScale == _maxScale || maxScale < _minScale)
        return;
    _maxScale = maxScale;
    if (_scale > _maxScale)
        _scale = _maxScale;
    emit changed();
}

void OverlayTransform::setMinScale(double minScale)
{
    // The minimum must stay above zero: it keeps _scale positive, and both zoom methods divide by
    // _scale.
    if (minScale == _minScale || minScale <= 0 || minScale > _maxScale)
        return;
    _minScale = minScale;
    if (_scale < _minScale)
        _scale = _minScale;
    emit changed();
}

double OverlayTransform::zoomBy(double factor)
{
    // At scale 4 a factor of 2 asks for 8, is held to 5 and gives a relative factor of 1.25; a
    // second call gives exactly 1 and emits nothing.
    const double target = std::clamp(_scale * factor, _minScale, _maxScale);
    const double relative = target / _scale;
    if (relative == 1.0)
        return _scale;
    // Scaling the matrix about its origin keeps the translation.
    _scale = target;
    emit changed();
    return _scale;
}

void OverlayTransform::zoomAt(double factor, double pointerX, double pointerY)
{
    const double target = std::clamp(_scale * factor, _minScale, _maxScale);
    if (target / _scale == 1.0)
        return;
    // The content point must be taken with the old scale and translation, before either is
    // overwritten. From scale 1 with no pan, doubling at pointer 100 gives content 100 and a
    // translation of -100, and 100 × 2 - 100 is 100 again.
    const double contentX = (pointerX - _tx) / _scale;
    const double contentY = (pointerY - _ty) / _scale;
    _scale = target;
    _tx = pointerX - contentX * _scale;
    _ty = pointerY - contentY * _scale;
    emit changed();
}

void OverlayTransform::panBy(double dx, double dy)
{
    if (dx == 0.0 && dy == 0.0)
        return;
    _tx += dx;
    _ty += dy;
    emit changed();
}

bool OverlayTransform::wheel(double deltaY, bool zoomModifier, double pointerX, double pointerY,
                             bool panOnlyWhenZoomed, double viewportHeight, double contentHeight)
{
    if (deltaY == 0.0)
        return false;
    if (zoomModifier) {
        // The exponential makes opposite wheel steps cancel: a deltaY of -100 zooms by about 1.65
        // and +100 by about 0.61. The event is claimed even at a scale limit, so the enclosing
        // view does not start scrolling there.
        zoomAt(std::exp(-deltaY / 200.0), pointerX, pointerY);
        return true;
    }
    if (panOnlyWhenZoomed && !zoomed())
        return false;
    // A 600 high viewport over 500 high content at scale 2 lets the translation run from -400 to
    // 0. Content shorter than the viewport gives 0 for both bounds, which pins it to the top.
    const double lowest = std::min(0.0, viewportHeight - contentHeight * _scale);
    const double ty = std::clamp(_ty - deltaY, lowest, 0.0);
    if (ty != _ty) {
        _ty = ty;
        emit changed();
    }
    return true;
}

QRectF overlayBoxRect(const OcrBoundingBox &box, double scaleX, double scaleY)
{
    // The margin is added after scaling, so it does not grow with the scale factors: left 10 and
    // width 20 at scaleX 2 become 16 and 48.
    return QRectF(box.left * scaleX - overlayBoxMargin, box.top * scaleY - overlayBoxMargin,
                  box.width * scaleX + 2 * overlayBoxMargin, box.height * scaleY + 2 * overlayBoxMargin);
}

int overlayHitTest(const QList<OcrOverlayItem> &items, QPointF point, double scaleX, double scaleY)
{
    int best = -1;
    double bestArea = 0;
    for (int i = 0; i < items.size(); ++i) {
        const QRectF r = overlayBoxRect(items[i].block.boundingBox, scaleX, scaleY);
        // Left and top edges inside, right and bottom edges outside.
        const bool inside = point.x() >= r.left() && point.x() < r.left() + r.width() && point.y() >= r.top()
                            && point.y() < r.top() + r.height();
        if (!inside)
            continue;
        const double area = r.width() * r.height();
        // Preferring the smaller area keeps a box lying inside a larger one reachable.
        if (best < 0 || area < bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

void applyOcrOverlayTap(ReceiptDraftController &draft, const OcrOverlayItem &item)
{
    switch (item.kind) {
    case OcrCandidateKind::merchant:
        draft.merchant.setText(item.value);
        break;
    case OcrCandidateKind::date:
        draft.date.setText(item.value);
        break;
    case OcrCandidateKind::price: {
        // "$1,234.50" becomes "1234.50"; a minus sign is dropped as well.
        QString digits;
        for (const QChar c : item.value) {
            if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
                digits += c;
        }
        draft.priceDestination().setText(digits);
        break;
    }
    case OcrCandidateKind::item:
        break;
    }
}

// Accented letters count as separators too, so "Café — 2 x Milk!" becomes "caf 2 x milk".
QString normaliseHighlightText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool lastSpace = true; // drops leading white space
    for (const QChar raw : text.toLower()) {
        const bool keep = (raw >= QLatin1Char('a') && raw <= QLatin1Char('z'))
                          || (raw >= QLatin1Char('0') && raw <= QLatin1Char('9'));
        if (keep) {
            out += raw;
            lastSpace = false;
        } else if (!lastSpace) {
            out += QLatin1Char(' ');
            lastSpace = true;
        }
    }
    if (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

namespace {

QSet<QString> wordsOf(const QString &normalised)
{
    QSet<QString> words;
    for (const QString &word : normalised.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.insert(word);
    return words;
}

// Words are compared as sets, so repeats count once and order is ignored. "flat white" against
// "flat whites 4 50" shares one word of two and scores 0.5.
double overlapScore(const QString &a, const QString &b)
{
    const QSet<QString> wa = wordsOf(a);
    const QSet<QString> wb = wordsOf(b);
    if (wa.isEmpty() || wb.isEmpty())
        return 0.0;
    int shared = 0;
    for (const QString &w : wa)
        shared += wb.contains(w);
    return double(shared) / double(std::min(wa.size(), wb.size()));
}

// Plain substring search may end inside a word, which overlapScore misses: "flat white" within
// "flat whites 4 50" scores 0.5 + 0.5 × 10 / 16, about 0.81. The two words required must be
// distinct.
double containmentScore(const QString &query, const QString &line)
{
    const bool queryShorter = query.size() <= line.size();
    const QString &shorter = queryShorter ? query : line;
    const QString &longer = queryShorter ? line : query;
    if (wordsOf(shorter).size() < 2 || !longer.contains(shorter))
        return 0.0;
    return 0.5 + 0.5 * (double(shorter.size()) / double(longer.size()));
}

} // namespace

ItemHighlightMatch findBestItemHighlightMatch(const QList<OcrTextBlock> &lines, const QString &query)
{
    ItemHighlightMatch best;
    const QString q = normaliseHighlightText(query);
    if (q.isEmpty())
        return best;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = normaliseHighlightText(lines[i].text);
        if (line.isEmpty())
            continue;
        const double score = line == q ? 1.0 : std::max(containmentScore(q, line), overlapScore(q, line));
        // The score starts at 0, so lineIndex stays empty when no line shares anything with the
        // query.
        if (score > best.score) {
            best.lineIndex = i;
            best.score = score;
        }
    }
    return best;
}

} // namespace pq
