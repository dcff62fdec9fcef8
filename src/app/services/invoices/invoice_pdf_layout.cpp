/*
 * Builds page content from a tree of items that measure and paint themselves. A parent asks a
 * child for its size at a given width, then measures again while painting and hands the child a
 * rectangle, so measure and paint of an item must come to the same size for the same width. The
 * functions at the end wrap the item classes, which stay private here. Text depends on the
 * measuring device of the current thread and on font families registered once on first use, so the
 * device is set before anything is measured.
 */
#include "services/invoices/invoice_pdf_layout.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>

#include <algorithm>
#include <numeric>

namespace pq::pdf {

namespace {

QString familyOf(bool bold)
{
    const FontFamilies &families = pinnedFontFamilies();
    return bold ? families.bold : families.regular;
}

// The device text is measured for: fonts resolve their point sizes at its resolution.
thread_local const QPaintDevice *measuringDevice = nullptr;

// Text wrapped to the width it is given. No layout is kept: measuring and painting each build one
// from the same font and device, which is what makes their line breaks agree.
class TextItem final : public Item
{
public:
    TextItem(QString text, TextStyle style, Qt::Alignment align)
        : _text(std::move(text)), _style(std::move(style)), _align(align)
    {
        // QTextLayout breaks lines at U+2028 only.
        _text.replace(u'\n', QChar::LineSeparator);
        // With the line feeds already replaced, "a\r\nb" ends up with a single break between a and
        // b.
        _text.replace(QLatin1String("\r"), QString());
    }

    QSizeF measure(double maxWidth) const override
    {
        QTextLayout layout(_text, fontFor(_style, _text), measuringDevice);
        // The lines exist only after lay() has run, so the widths are read after it.
        const double height = lay(layout, maxWidth);
        double width = 0;
        for (int i = 0; i < layout.lineCount(); ++i)
            width = std::max(width, layout.lineAt(i).naturalTextWidth());
        // The width is that of the widest line, not the width offered, so that a parent can centre
        // or right-align a short text.
        return {std::min(width, maxWidth), height};
    }

    // The width of the longest piece that word wrapping will not split. TableItem uses it to find
    // how far a column can shrink before words break, so this must not go through lay(), which
    // allows breaks inside words.
    double narrowestWidth() const override
    {
        // At a line width of 0 word wrapping puts each word on a line of its own.
        QTextLayout layout(_text, fontFor(_style, _text), measuringDevice);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        double widest = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(0);
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
        return widest;
    }

    void paint(QPainter &painter, const QRectF &rect) const override
    {
        QTextLayout layout(_text, fontFor(_style, _text), measuringDevice);
        QTextOption option;
        option.setAlignment(_align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        if (!_style.href.isEmpty() || _style.underline) {
            QTextCharFormat format;
            format.setFontUnderline(_style.underline);
            if (!_style.href.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(_style.href);
            }
            // One format spans the whole text. Its length is taken from the stored text, after the
            // line break replacements.
            layout.setFormats({{0, int(_text.size()), format}});
        }
        lay(layout, rect.width());
        // Saving and restoring keeps the pen colour from reaching the items painted next.
        painter.save();
        painter.setPen(_style.color);
        layout.draw(&painter, rect.topLeft());
        painter.restore();
    }

private:
    // Breaks the text into lines, places them and returns their total height. Both measure and
    // paint rely on it for line breaks and spacing, so a change here affects the two alike.
    double lay(QTextLayout &layout, double width) const
    {
        // A layout fresh from measure() still has the default word wrapping and is switched here;
        // the one from paint() already carries this mode and its alignment.
        if (layout.textOption().wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere) {
            QTextOption option = layout.textOption();
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            option.setAlignment(_align);
            layout.setTextOption(option);
        }
        const QFontMetricsF metrics(layout.font(), measuringDevice);
        // A positive line height is a multiple of the font size: size 10 with 1.4 gives 14 per
        // line. Zero or less takes the font's own spacing.
        const double spacing = _style.lineHeight > 0 ? _style.size * _style.lineHeight : metrics.lineSpacing();
        // With a tighter spacing than the font's the lines keep the font's baseline offset.
        const double shift = _style.lineHeight > 0 ? std::min(0.0, spacing - metrics.height()) / 2 : 0.0;
        double y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // The shift is zero or negative. With a font height of 12 and a spacing of 10 each
            // line moves up by 1, half of what is missing; a looser spacing moves nothing.
            line.setPosition(QPointF(0, y + shift));
            y += spacing;
        }
        layout.endLayout();
        // An empty text still takes the height of one line, so a blank value does not pull up what
        // follows it.
        return _text.isEmpty() ? spacing : y;
    }

    QString _text;
    TextStyle _style;
    Qt::Alignment _align;
};

// Reports its fixed size whatever width is offered, so it may ask for more than there is; RowItem
// caps that for its children.
class SpaceItem final : public Item
{
public:
    SpaceItem(double width, double height) : _size(width, height) {}
    QSizeF measure(double) const override { return _size; }
    void paint(QPainter &, const QRectF &) const override {}

private:
    QSizeF _size;
};

class RuleItem final : public Item
{
public:
    RuleItem(double thickness, QColor color) : _thickness(thickness), _color(std::move(color)) {}
    // Claims the full width offered, so next to other children of a row it belongs at the flexible
    // place; as a fixed child it would take all that is left.
    QSizeF measure(double maxWidth) const override { return {maxWidth, _thickness}; }
    void paint(QPainter &painter, const QRectF &rect) const override
    {
        painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), _thickness), _color);
    }

private:
    double _thickness;
    QColor _color;
};

// The offset of something of the natural size within the available space, used across and down.
// With 100 available and 40 needed, center gives 30 and end gives 60; start and stretch give 0.
// The offset is negative when the content is larger than the space.
double placeAcross(Align align, double available, double natural)
{
    switch (align) {
    case Align::center: return (available - natural) / 2;
    case Align::end: return available - natural;
    default: return 0;
    }
}

// Stacks its children from top to bottom without gaps; distances come from space items among the
// children.
class ColumnItem final : public Item
{
public:
    ColumnItem(std::vector<ItemPtr> children, Align align) : _children(std::move(children)), _align(align) {}

    QSizeF measure(double maxWidth) const override
    {
        QSizeF total(0, 0);
        for (const ItemPtr &child : _children) {
            const QSizeF s = child->measure(maxWidth);
            total.setWidth(std::max(total.width(), s.width()));
            total.setHeight(total.height() + s.height());
        }
        // A stretched column claims all the width on offer, even when its widest child is
        // narrower.
        if (_align == Align::stretch)
            total.setWidth(maxWidth);
        return total;
    }

    void paint(QPainter &painter, const QRectF &rect) const override
    {
        double y = rect.top();
        for (const ItemPtr &child : _children) {
            const QSizeF s = child->measure(rect.width());
            // When stretching, a child gets the full width and its own text alignment decides
            // where the words go. Otherwise it gets only its natural width and the column places
            // it.
            const double width = _align == Align::stretch ? rect.width() : s.width();
            child->paint(painter, QRectF(rect.left() + placeAcross(_align, rect.width(), width), y, width, s.height()));
            y += s.height();
        }
    }

private:
    std::vector<ItemPtr> _children;
    Align _align;
};

// Sets children side by side. A negative flex index means that no child takes up the remaining
// width.
class RowItem final : public Item
{
public:
    RowItem(std::vector<ItemPtr> children, Align vertical, int flexIndex)
        : _children(std::move(children)), _vertical(vertical), _flex(flexIndex)
    {
    }

    QSizeF measure(double maxWidth) const override
    {
        const std::vector<double> widths = widthsFor(maxWidth);
        double height = 0;
        for (size_t i = 0; i < _children.size(); ++i)
            height = std::max(height, _children[i]->measure(widths[i]).height());
        const double width = std::accumulate(widths.begin(), widths.end(), 0.0);
        // With a flexible child the row fills the width; without one it is as wide as its children
        // together.
        return {_flex >= 0 ? maxWidth : width, height};
    }

    void paint(QPainter &painter, const QRectF &rect) const override
    {
        const std::vector<double> widths = widthsFor(rect.width());
        // Children are aligned within the tallest of them, not within the rectangle given, which
        // may be higher.
        const double height = measure(rect.width()).height();
        double x = rect.left();
        for (size_t i = 0; i < _children.size(); ++i) {
            const double h = _children[i]->measure(widths[i]).height();
            const double y = rect.top() + (_vertical == Align::start ? 0 : placeAcross(_vertical, height, h));
            _children[i]->paint(painter, QRectF(x, y, widths[i], h));
            x += widths[i];
        }
    }

private:
    // Fixed children take their natural width in order; the flexible one what is left.
    std::vector<double> widthsFor(double maxWidth) const
    {
        // With 200 to share, fixed children of 80 and 50 leave 70 for the flexible one. With only
        // 100 the first gets 80, the second 20 and the flexible one 0, so earlier children win
        // when room is short.
        std::vector<double> widths(_children.size(), 0.0);
        double left = maxWidth;
        for (size_t i = 0; i < _children.size(); ++i) {
            if (int(i) == _flex)
                continue;
            widths[i] = std::min(_children[i]->measure(std::max(left, 0.0)).width(), std::max(left, 0.0));
            left -= widths[i];
        }
        if (_flex >= 0 && size_t(_flex) < _children.size())
            widths[size_t(_flex)] = std::max(left, 0.0);
        return widths;
    }

    std::vector<ItemPtr> _children;
    Align _vertical;
    int _flex;
};

// Puts one item at each edge of the full width. The right one is measured first and has priority;
// the left one wraps in what remains.
class SpreadItem final : public Item
{
public:
    SpreadItem(ItemPtr left, ItemPtr right, Align vertical)
        : _left(std::move(left)), _right(std::move(right)), _vertical(vertical)
    {
    }

    QSizeF measure(double maxWidth) const override
    {
        const QSizeF r = _right->measure(maxWidth);
        // In a width of 300, a right item of 120 leaves 180 for the left one; the difference never
        // goes below 0.
        const QSizeF l = _left->measure(std::max(maxWidth - r.width(), 0.0));
        return {maxWidth, std::max(l.height(), r.height())};
    }

    void paint(QPainter &painter, const QRectF &rect) const override
    {
        const QSizeF r = _right->measure(rect.width());
        const double leftWidth = std::max(rect.width() - r.width(), 0.0);
        const QSizeF l = _left->measure(leftWidth);
        const double height = std::max(l.height(), r.height());
        // The shorter of the two is aligned against the taller one.
        const auto top = [&](double h) {
            return rect.top() + (_vertical == Align::start ? 0 : placeAcross(_vertical, height, h));
        };
        _left->paint(painter, QRectF(rect.left(), top(l.height()), leftWidth, l.height()));
        // QRectF::right() is left plus width, so the item ends exactly at the edge.
        _right->paint(painter, QRectF(rect.right() - r.width(), top(r.height()), r.width(), r.height()));
    }

private:
    ItemPtr _left;
    ItemPtr _right;
    Align _vertical;
};

// A logo and a text block side by side, tops level, with a gap between. Both methods take the
// widths from widthsFor(), which divides the whole width, so the item always claims all of it.
class LogoBesideItem final : public Item
{
public:
    LogoBesideItem(ItemPtr logo, double gap, ItemPtr text, bool logoFirst)
        : _logo(std::move(logo)), _gap(gap), _text(std::move(text)), _logoFirst(logoFirst)
    {
    }

    QSizeF measure(double maxWidth) const override
    {
        const auto [logoWidth, textWidth] = widthsFor(maxWidth);
        return {maxWidth, std::max(_logo->measure(logoWidth).height(), _text->measure(textWidth).height())};
    }

    void paint(QPainter &painter, const QRectF &rect) const override
    {
        const auto [logoWidth, textWidth] = widthsFor(rect.width());
        const double logoHeight = _logo->measure(logoWidth).height();
        const double textHeight = _text->measure(textWidth).height();
        // With the logo last, the text begins at the left edge. The two widths add up to the width
        // less the gap, so the gap falls between them by itself.
        const double logoLeft = _logoFirst ? rect.left() : rect.right() - logoWidth;
        const double textLeft = _logoFirst ? rect.left() + logoWidth + _gap : rect.left();
        _logo->paint(painter, QRectF(logoLeft, rect.top(), logoWidth, logoHeight));
        _text->paint(painter, QRectF(textLeft, rect.top(), textWidth, textHeight));
    }

private:
    // The text is promised its natural width, but no more than half the room; the logo takes up to
    // the rest, and what it leaves goes to the text. For a width of 210 and a gap of 10 the room
    // is 200: a text of 60 and a logo of 120 give the logo 120 and the text 80. A text of 150 is
    // promised only 100, so the same logo shrinks to 100.
    std::pair<double, double> widthsFor(double maxWidth) const
    {
        const double room = std::max(maxWidth - _gap, 0.0);
        const double kept = std::min(_text->measure(room).width(), room / 2);
        const double logoWidth = std::min(_logo->measure(room).width(), room - kept);
        return {logoWidth, room - logoWidth};
    }

    ItemPtr _logo;
    double _gap;
    ItemPtr _text;
    bool _logoFirst;
};

// Adds padding, and if wanted a background, around one child. Without stretch the box is only as
// wide as the child plus its padding.
class BoxItem final : public Item
{
public:
    BoxItem(ItemPtr child, QMarginsF padding, std::optional<QColor> fill, bool stretch)
        : _child(std::move(child)), _padding(padding), _fill(std::move(fill)), _stretch(stretch)
    {
    }

    QSizeF measure(double maxWidth) const override
    {
        // Padding wider than the space leaves the child a width of 0, not a negative one.
        const double inner = std::max(maxWidth - _padding.left() - _padding.right(), 0.0);
        const QSizeF s = _child->measure(inner);
        const double width = _stretch ? maxWidth : s.width() + _padding.left() + _padding.right();
        return {width, s.height() + _padding.top() + _padding.bottom()};
    }

    void paint(QPainter &painter, const QRectF &rect) const override
    {
        // Filled before the child is painted, or it would cover the child; the fill includes the
        // padding.
        if (_fill)
            painter.fillRect(rect, *_fill);
        const QRectF inner = rect.marginsRemoved(_padding);
        const QSizeF s = _child->measure(inner.width());
        _child->paint(painter, QRectF(inner.left(), inner.top(), _stretch ? inner.width() : s.width(), s.height()));
    }

private:
    ItemPtr _child;
    QMarginsF _padding;
    std::optional<QColor> _fill;
    bool _stretch;
};

// Holds its child in a block of fixed width against the right edge: a width of 200 in 500 starts
// at 300. In a narrower space the block shrinks to fit.
class AtRightItem final : public Item
{
public:
    AtRightItem(double width, ItemPtr child) : _width(width), _child(std::move(child)) {}
    QSizeF measure(double maxWidth) const override
    {
        const double width = std::min(_width, maxWidth);
        return {maxWidth, _child->measure(width).height()};
    }
    void paint(QPainter &painter, const QRectF &rect) const override
    {
        const double width = std::min(_width, rect.width());
        _child->paint(painter, QRectF(rect.right() - width, rect.top(), width, _child->measure(width).height()));
    }

private:
    double _width;
    ItemPtr _child;
};

class ImageItem final : public Item
{
public:
    ImageItem(QImage image, double height) : _image(std::move(image)), _height(height) {}
    QSizeF measure(double maxWidth) const override
    {
        // The width follows from the height wanted: an image of 400 by 100 at height 50 becomes
        // 200 wide. The lower bound of 1 prevents a division by zero for an empty image.
        const double aspect = double(_image.width()) / std::max(_image.height(), 1);
        // The height stays as asked even when the width is cut, so the space below the image does
        // not depend on its shape.
        return {std::min(_height * aspect, maxWidth), _height};
    }
    void paint(QPainter &painter, const QRectF &rect) const override
    {
        // Scaled to fit the box, centred in it.
        QSizeF fitted = QSizeF(_image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
        // If that 200 by 50 image gets a width of only 120, it is drawn 120 by 30 with 10 free
        // above and below.
        const QRectF target(rect.left() + (rect.width() - fitted.width()) / 2,
                            rect.top() + (rect.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        painter.drawImage(target, _image);
    }

private:
    QImage _image;
    double _height;
};

// Leaves the drawing to a function supplied by the caller.
class SquareItem final : public Item
{
public:
    SquareItem(double size, std::function<void(QPainter &, const QRectF &)> draw) : _size(size), _draw(std::move(draw)) {}
    QSizeF measure(double) const override { return {_size, _size}; }
    void paint(QPainter &painter, const QRectF &rect) const override
    {
        // The function gets a square of the fixed size at the top left, even if the rectangle
        // given is larger or smaller.
        _draw(painter, QRectF(rect.topLeft(), QSizeF(_size, _size)));
    }

private:
    double _size;
    std::function<void(QPainter &, const QRectF &)> _draw;
};

// A header row and body rows over shared column widths. Height and painting both go through
// rowHeight() and columnWidths(), so that what measure() reports is what paint() uses up.
class TableItem final : public Item
{
public:
    TableItem(std::vector<double> proportions, std::vector<ItemPtr> header, std::vector<std::vector<ItemPtr>> rows,
              TableStyle style)
        : _proportions(std::move(proportions)), _header(std::move(header)), _rows(std::move(rows)), _style(std::move(style))
    {
    }

    QSizeF measure(double maxWidth) const override
    {
        // The header rule takes up height of its own and is counted here just as paint() steps
        // over it.
        double height = rowHeight(_header, maxWidth) + headerRuleThickness();
        for (const auto &r : _rows)
            height += rowHeight(r, maxWidth);
        return {maxWidth, height};
    }

    void paint(QPainter &painter, const QRectF &rect) const override
    {
        double y = rect.top();
        const double headerHeight = rowHeight(_header, rect.width());
        // Fills go down before the cells of their row, which would otherwise be hidden.
        if (_style.headerFill)
            painter.fillRect(QRectF(rect.left(), y, rect.width(), headerHeight), *_style.headerFill);
        paintRow(painter, _header, rect.left(), y, rect.width());
        y += headerHeight;
        if (_style.headerRule) {
            painter.fillRect(QRectF(rect.left(), y, rect.width(), _style.headerRule->first), _style.headerRule->second);
            y += _style.headerRule->first;
        }
        for (size_t i = 0; i < _rows.size(); ++i) {
            const double h = rowHeight(_rows[i], rect.width());
            // Rows count from 0, so the second, fourth and later even rows of the body get the
            // band.
            if (_style.bandFill && i % 2 == 1)
                painter.fillRect(QRectF(rect.left(), y, rect.width(), h), *_style.bandFill);
            paintRow(painter, _rows[i], rect.left(), y, rect.width());
            y += h;
        }
    }

private:
    double headerRuleThickness() const { return _style.headerRule ? _style.headerRule->first : 0.0; }

    // Shares the width out by proportion, then widens columns whose longest word would not fit.
    // The header and all rows are read, so every row gets the same columns.
    std::vector<double> columnWidths(double width) const
    {
        // Cells do not change after construction, so the width alone is the key. The measuring
        // device is not part of it and has to be set before the first call.
        if (_widths && _widths->first == width)
            return _widths->second;
        const double total = std::accumulate(_proportions.begin(), _proportions.end(), 0.0);
        std::vector<double> widths;
        // Only the ratio counts: proportions 3 and 1 in a width of 400 give 300 and 100. Their sum
        // must not be zero.
        for (double p : _proportions)
            widths.push_back(width * p / total);
        std::vector<double> narrowest(widths.size(), 0.0);
        const auto widen = [&](const std::vector<ItemPtr> &cells) {
            for (size_t i = 0; i < cells.size() && i < narrowest.size(); ++i)
                narrowest[i] = std::max(narrowest[i], cells[i]->narrowestWidth());
        };
        widen(_header);
        for (const auto &r : _rows)
            widen(r);
        // The gap is taken off again by contentWidth(), so a column needs its widest word plus the
        // gap. The first column has none.
        for (size_t i = 1; i < narrowest.size(); ++i)
            narrowest[i] += cellGap;
        // The other columns take what their widest word needs from the first one, as far as the
        // first one's own words allow; beyond that every column shrinks alike and words break.
        double taken = 0;
        for (size_t i = 1; i < widths.size(); ++i) {
            // Say the second of columns 300 and 100 has a widest word of 112: with the gap it
            // needs 120, so it grows by 20 and the first column becomes 280.
            if (narrowest[i] > widths[i]) {
                taken += narrowest[i] - widths[i];
                widths[i] = narrowest[i];
            }
        }
        if (!widths.empty() && taken > 0) {
            // The first column stops shrinking at its own widest word. The inner minimum keeps it
            // from growing when its share was already below that.
            widths[0] = std::max(widths[0] - taken, std::min(narrowest[0], widths[0]));
            const double sum = std::accumulate(widths.begin(), widths.end(), 0.0);
            // If the first column cannot go below 290 while the second needs 120, the sum is 410
            // in a width of 400; both are scaled by 400/410, to about 283 and 117.
            if (sum > width) {
                for (double &w : widths)
                    w *= width / sum;
            }
        }
        _widths = std::make_pair(width, widths);
        return widths;
    }

    // The tallest cell sets the height, plus padding above and below. Cells beyond the last column
    // are ignored here and in paintRow(), and a row without cells is just its padding.
    double rowHeight(const std::vector<ItemPtr> &cells, double width) const
    {
        const std::vector<double> widths = columnWidths(width);
        double height = 0;
        for (size_t i = 0; i < cells.size() && i < widths.size(); ++i)
            height = std::max(height, cells[i]->measure(contentWidth(widths, i)).height());
        return height + 2 * _style.cellPaddingV;
    }

    void paintRow(QPainter &painter, const std::vector<ItemPtr> &cells, double x, double y, double width) const
    {
        const std::vector<double> widths = columnWidths(width);
        for (size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
            // Within the loop this name hides the parameter: it is the width of the cell's
            // content, no longer that of the table.
            const double width = contentWidth(widths, i);
            const double h = cells[i]->measure(width).height();
            // The content starts after the gap: in a column of 120 it is 112 wide and begins 8
            // from the column's left edge. In the first column the two widths are equal and
            // nothing is skipped.
            cells[i]->paint(painter, QRectF(x + widths[i] - width, y + _style.cellPaddingV, width, h));
            x += widths[i];
        }
    }

    // Every column after the first keeps a gap at its left, so that neighbouring cells never
    // run together however wide their texts.
    static constexpr double cellGap = 8;
    static double contentWidth(const std::vector<double> &widths, size_t column)
    {
        return column == 0 ? widths[column] : std::max(widths[column] - cellGap, 0.0);
    }

    std::vector<double> _proportions;
    std::vector<ItemPtr> _header;
    std::vector<std::vector<ItemPtr>> _rows;
    TableStyle _style;
    // Working the widths out reads every cell: kept for the last width asked for.
    mutable std::optional<std::pair<double, std::vector<double>>> _widths;
};

const char *const cjkFontFile = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char *const koreanFontFile = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// The families that stand behind the pinned face, in the order they are tried, with the two names
// that fontFor() needs to reorder them.
struct FallbackFonts
{
    QStringList families;
    QString cjk; // these two empty when their packages are not installed
    QString korean;
};

const FallbackFonts &fallbackFonts()
{
    // Named by file so that the choice does not depend on the desktop's font configuration;
    // without the packages the system's own fallback stands in.
    static const FallbackFonts fonts = [] {
        FallbackFonts loaded;
        // The order of this list is the order of preference for characters that several of the
        // faces contain.
        for (const char *file : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                 cjkFontFile, koreanFontFile,
                                 "/usr/share/fonts/truetype/tlwg/Garuda.ttf",
                                 "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf",
                                 "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"}) {
            const QString path = QString::fromLatin1(file);
            // A missing file gives -1, the same value as a font that fails to load, so both cases
            // end in the skip below.
            const int id = QFileInfo::exists(path) ? QFontDatabase::addApplicationFont(path) : -1;
            const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            if (names.isEmpty())
                continue;
            loaded.families << names.first();
            // Pointers are compared here, not file names, so the list above must use the constants
            // themselves and not repeat their text.
            if (file == cjkFontFile)
                loaded.cjk = names.first();
            if (file == koreanFontFile)
                loaded.korean = names.first();
        }
        return loaded;
    }();
    return fonts;
}

// One Hangul syllable or letter is enough, so a mixed text counts as Korean as a whole. The ranges
// all lie below U+10000, which is why looking at single UTF-16 units suffices.
bool isKorean(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F))
            return true;
    }
    return false;
}

} // namespace

// Tells whether the pinned face or its fallbacks have a glyph for the character. The cache belongs
// to the thread and needs no lock; a negative answer is remembered too.
bool canDraw(char32_t character)
{
    // Fonts resolve their fallbacks on first use: asked once per character.
    thread_local QHash<char32_t, bool> known;
    const auto it = known.constFind(character);
    if (it != known.constEnd())
        return *it;
    // Converted from UCS-4 because a character above U+FFFF takes two UTF-16 units.
    const QString text = QString::fromUcs4(&character, 1);
    const bool drawn = QFontMetricsF(fontFor(TextStyle{}, text)).inFontUcs4(character);
    known.insert(character, drawn);
    return drawn;
}

// The pointer is only borrowed, so the device must live until it is replaced or reset to null. It
// applies to the calling thread alone: each thread that lays out text sets its own.
void setMeasuringDevice(const QPaintDevice *device)
{
    measuringDevice = device;
}

// An empty result means that the font file is not installed.
QString pinnedFontFile(bool bold)
{
    const QString file = bold ? QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf")
                              : QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    return QFileInfo::exists(file) ? file : QString();
}

const FontFamilies &pinnedFontFamilies()
{
    // Loaded once, on first use (thread-safe as a function-local static). Without the package
    // the system's Helvetica match stands in.
    static const FontFamilies families = [] {
        const auto load = [](bool bold) {
            const QString file = pinnedFontFile(bold);
            const int id = file.isEmpty() ? -1 : QFontDatabase::addApplicationFont(file);
            const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            // The fallback name covers a missing file, a failed load and a font without families
            // alike.
            return names.value(0, QStringLiteral("Helvetica"));
        };
        return FontFamilies{load(false), load(true)};
    }();
    // Called for its effect: the fallback faces are registered as soon as the pinned ones are
    // asked for.
    fallbackFontFamilies();
    return families;
}

const QStringList &fallbackFontFamilies()
{
    return fallbackFonts().families;
}

// The one place where a style becomes a font, for measuring, painting and canDraw() alike. The
// text matters only for the order of the fallback faces.
QFont fontFor(const TextStyle &style, QStringView text)
{
    QFont font(familyOf(style.bold));
    QStringList fallbacks = fallbackFontFamilies();
    // The Chinese and Japanese face has a few Hangul syllables of its own: Korean text takes
    // all of its syllables (and its Hanja) from the Korean face, so a word is of one design.
    const FallbackFonts &fonts = fallbackFonts();
    // Both faces must be present, since move() needs valid positions. The Korean face moves to the
    // place of the Chinese and Japanese one, which slips behind it: A, cjk, korean, B becomes A,
    // korean, cjk, B.
    if (isKorean(text) && !fonts.cjk.isEmpty() && !fonts.korean.isEmpty())
        fallbacks.move(fallbacks.indexOf(fonts.korean), fallbacks.indexOf(fonts.cjk));
    // The pinned family comes first, so fallbacks serve only characters it lacks.
    font.setFamilies(QStringList{familyOf(style.bold)} + fallbacks);
    font.setPointSizeF(style.size);
    font.setBold(style.bold);
    font.setUnderline(style.underline);
    font.setKerning(false);
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

ItemPtr text(const QString &value, const TextStyle &style, Qt::Alignment align)
{
    return std::make_shared<TextItem>(value, style, align);
}
// Has no width, so it never widens a column.
ItemPtr space(double height)
{
    return std::make_shared<SpaceItem>(0, height);
}
// Has no height, so it never makes a row taller.
ItemPtr hspace(double width)
{
    return std::make_shared<SpaceItem>(width, 0);
}
ItemPtr rule(double thickness, const QColor &color)
{
    return std::make_shared<RuleItem>(thickness, color);
}
ItemPtr column(std::vector<ItemPtr> children, Align align)
{
    return std::make_shared<ColumnItem>(std::move(children), align);
}
// The flex index counts from 0 among the children, spacers included, so inserting a child before
// the flexible one means raising it.
ItemPtr row(std::vector<ItemPtr> children, Align vertical, int flexIndex)
{
    return std::make_shared<RowItem>(std::move(children), vertical, flexIndex);
}
ItemPtr spread(ItemPtr left, ItemPtr right, Align vertical)
{
    return std::make_shared<SpreadItem>(std::move(left), std::move(right), vertical);
}
ItemPtr logoBeside(ItemPtr logo, double gap, ItemPtr text, bool logoFirst)
{
    return std::make_shared<LogoBesideItem>(std::move(logo), gap, std::move(text), logoFirst);
}
ItemPtr box(ItemPtr child, QMarginsF padding, std::optional<QColor> fill, bool stretch)
{
    return std::make_shared<BoxItem>(std::move(child), padding, std::move(fill), stretch);
}
ItemPtr atRight(double width, ItemPtr child)
{
    return std::make_shared<AtRightItem>(width, std::move(child));
}
ItemPtr image(QImage value, double height)
{
    return std::make_shared<ImageItem>(std::move(value), height);
}
ItemPtr square(double size, std::function<void(QPainter &, const QRectF &)> draw)
{
    return std::make_shared<SquareItem>(size, std::move(draw));
}
// Each proportion stands for one column, so the header and every row should have as many cells as
// there are proportions; surplus cells are not drawn.
ItemPtr table(std::vector<double> proportions, std::vector<ItemPtr> header, std::vector<std::vector<ItemPtr>> rows,
              TableStyle style)
{
    return std::make_shared<TableItem>(std::move(proportions), std::move(header), std::move(rows), std::move(style));
}

} // namespace pq::pdf
