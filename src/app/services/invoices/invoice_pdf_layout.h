#pragma once
// A small box layout for drawing one PDF page with QPainter: items measure themselves for a
// width, then paint into the rectangle they are given. Sizes are in points (the writer runs at
// 72 dpi). Columns stack, rows push two sides apart, boxes pad and fill.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pq::pdf {

struct TextStyle
{
    double size = 12;
    bool bold = false;
    QColor color;
    bool underline = false;
    double letterSpacing = 0;
    QString href; // a link annotation over the text
    double lineHeight = 0; // lines this many times the size apart; 0: the font's own spacing
};

// The pinned font: Nimbus Sans from the URW base-35 package, which has Helvetica's metrics.
// The file of the regular or bold face, empty when it is not installed.
QString pinnedFontFile(bool bold);
struct FontFamilies
{
    QString regular;
    QString bold;
};
// Registers the faces on first use; call it once on the GUI thread before drawing elsewhere.
const FontFamilies &pinnedFontFamilies();
// The families that draw what the pinned font has no glyph for, in the order they are tried
// (the installed ones of DejaVu Sans, Droid Sans Fallback, Nanum Gothic, Garuda, Lohit
// Devanagari and Symbola).
const QStringList &fallbackFontFamilies();
// Whether one of the fonts has a glyph for the character (on the GUI thread, after the
// families are registered).
bool canDraw(char32_t character);
// The device text is measured and drawn for, on this thread (the PDF writer while drawing).
void setMeasuringDevice(const QPaintDevice *device);
// The font for the style; the text drawn in it (when known) can change the order of the fallbacks.
QFont fontFor(const TextStyle &style, QStringView text = {});

class Item
{
public:
    virtual ~Item() = default;
    // The natural size when at most maxWidth wide.
    virtual QSizeF measure(double maxWidth) const = 0;
    // Draws into the rectangle (its width is what the parent allots, at least the natural width
    // when that fits).
    virtual void paint(QPainter &painter, const QRectF &rect) const = 0;
    // The narrowest width that breaks no word (a money text is one word).
    virtual double narrowestWidth() const { return 0; }
};
using ItemPtr = std::shared_ptr<const Item>;

enum class Align { start, center, end, stretch };

// Wrapped text; line breaks in the text start new lines.
ItemPtr text(const QString &text, const TextStyle &style, Qt::Alignment align = Qt::AlignLeft);
ItemPtr space(double height);
ItemPtr hspace(double width);
// A horizontal line across the whole width.
ItemPtr rule(double thickness, const QColor &color);
// Children stacked top to bottom, each placed across the width by `align`.
ItemPtr column(std::vector<ItemPtr> children, Align align = Align::start);
// Children side by side; the first `flexIndex` child (if any, >= 0) takes the width left over.
ItemPtr row(std::vector<ItemPtr> children, Align vertical = Align::start, int flexIndex = -1);
// A logo and a text block side by side with a gap, the logo first or last, top-aligned, taking
// the whole width. The logo gets its natural width only as far as the text keeps its own, or
// at least half of the width: a wide logo is drawn smaller rather than squeezing the text.
ItemPtr logoBeside(ItemPtr logo, double gap, ItemPtr text, bool logoFirst);
// Left at the left edge, right at the right edge (right keeps its natural width).
ItemPtr spread(ItemPtr left, ItemPtr right, Align vertical = Align::start);
// Padding around the child, with an optional fill behind it; stretch: take the whole width.
ItemPtr box(ItemPtr child, QMarginsF padding, std::optional<QColor> fill = std::nullopt, bool stretch = true);
// The child in a column of that width at the right edge.
ItemPtr atRight(double width, ItemPtr child);
// The image scaled to fit a box of that height (and at most maxWidth wide), centred in it.
ItemPtr image(QImage image, double height);
// A filled rectangle of fixed size.
ItemPtr square(double size, std::function<void(QPainter &, const QRectF &)> draw);

// A table whose columns share the width in the given proportions; cells are items. A column
// narrower than its widest word takes the width it needs from the first column, so a number is
// never broken across lines while the first column's words still fit.
struct TableStyle
{
    std::optional<QColor> headerFill;
    std::optional<std::pair<double, QColor>> headerRule; // thickness and colour of a rule below
    std::optional<QColor> bandFill; // every second body row
    double cellPaddingV = 6;
};
ItemPtr table(std::vector<double> proportions, std::vector<ItemPtr> header, std::vector<std::vector<ItemPtr>> rows,
              TableStyle style);

} // namespace pq::pdf
