/*
 * Draws a named, single-colour icon as a Qt Quick item from small SVG fragments held in memory. A
 * change of name or colour raises one shared signal, which schedules a repaint. Painting then
 * wraps the fragment in an SVG document, renders it into an off-screen image at the screen's pixel
 * density, replaces its colours with the item's colour and draws the result. The fragments
 * therefore supply only the shape, and one fragment serves for any colour and size. A name without
 * a fragment draws nothing.
 */
#include "ui/app_icon.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace pq {

namespace {

// Maps an icon name to the SVG elements that go inside the root element added by svgFor().
// Coordinates must stay within 0 to 24, with room for half the stroke width, because a stroke is
// centred on its path. The "check" path runs from (5, 12.5) to (9.5, 17) to (19, 7.5); its stroke
// of 2.6 with round caps reaches 1.3 further, to about x = 20.3. SVG fills shapes in black by
// default, so outlines need fill="none", while solid shapes such as "play" can leave the attribute
// out. Straight single lines enclose no area and need neither.
const QHash<QString, QByteArray> &iconShapes()
{
    // 24 x 24 grid, black strokes; the painter tints them.
    static const QHash<QString, QByteArray> shapes{
        {QStringLiteral("check"),
         R"(<path d="M5 12.5l4.5 4.5L19 7.5" fill="none" stroke="#000" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("arrow_up"),
         R"(<path d="M12 20V5M5.5 11.5L12 5l6.5 6.5" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("arrow_down"),
         R"(<path d="M12 4v15M5.5 12.5L12 19l6.5-6.5" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("arrow_left"),
         R"(<path d="M20 12H5M11.5 5.5L5 12l6.5 6.5" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("arrow_right"),
         R"(<path d="M4 12h15M12.5 5.5L19 12l-6.5 6.5" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("copy"),
         R"(<rect x="8" y="8" width="12" height="13" rx="2" fill="none" stroke="#000" stroke-width="2"/><path d="M16 5V4.5A1.5 1.5 0 0 0 14.5 3h-9A1.5 1.5 0 0 0 4 4.5v10A1.5 1.5 0 0 0 5.5 16H6" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"},
        {QStringLiteral("refresh"),
         R"(<path d="M19 12a7 7 0 1 1-2.05-4.95" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round"/><path d="M19.5 3.5v5h-5" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("error_outline"),
         R"(<circle cx="12" cy="12" r="9" fill="none" stroke="#000" stroke-width="2"/><path d="M12 7v6.5" stroke="#000" stroke-width="2.2" stroke-linecap="round"/><circle cx="12" cy="16.8" r="1.3" fill="#000"/>)"},
        {QStringLiteral("cloud_off"),
         R"(<path d="M8 8.2A5.5 5.5 0 0 1 17.2 10 4 4 0 0 1 18.5 17.6M15.5 18H7a4 4 0 0 1-1.1-7.85" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><path d="M3.5 3.5l17 17" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"},
        {QStringLiteral("login"),
         R"(<path d="M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round"/><path d="M3.5 12H14M10 8l4 4-4 4" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
        // The entry form and its dialogs.
        {QStringLiteral("check_circle"),
         R"(<path fill-rule="evenodd" d="M12 2a10 10 0 1 0 0.01 0zM6.2 12.6l1.6-1.6 2.6 2.6 5.9-5.9 1.6 1.6-7.5 7.5z"/>)"},
        {QStringLiteral("circle_outline"),
         R"(<circle cx="12" cy="12" r="9" fill="none" stroke="#000" stroke-width="2"/>)"},
        {QStringLiteral("warning"),
         R"(<path d="M12 3L1.8 20.5h20.4z" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/><path d="M12 9.5v5" stroke="#000" stroke-width="2.2" stroke-linecap="round"/><circle cx="12" cy="17.4" r="1.2"/>)"},
        {QStringLiteral("eye"),
         R"(<path d="M1.5 12S5.5 5 12 5s10.5 7 10.5 7-4 7-10.5 7S1.5 12 1.5 12z" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/><circle cx="12" cy="12" r="3.2" fill="none" stroke="#000" stroke-width="2"/>)"},
        {QStringLiteral("eye_off"),
         R"(<path d="M1.5 12S5.5 5 12 5s10.5 7 10.5 7-4 7-10.5 7S1.5 12 1.5 12z" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/><circle cx="12" cy="12" r="3.2" fill="none" stroke="#000" stroke-width="2"/><path d="M3.5 3.5l17 17" stroke="#000" stroke-width="2.2" stroke-linecap="round"/>)"},
        {QStringLiteral("sparkle"),
         R"(<path d="M12 2.5l2.2 6.8 6.8 2.2-6.8 2.2L12 20.5l-2.2-6.8L3 11.5l6.8-2.2z"/><path d="M19 16l.9 2.1L22 19l-2.1.9L19 22l-.9-2.1L16 19l2.1-.9z"/>)"},
        {QStringLiteral("add"),
         R"(<path d="M12 5v14M5 12h14" stroke="#000" stroke-width="2.4" stroke-linecap="round"/>)"},
        {QStringLiteral("close"),
         R"(<path d="M6 6l12 12M18 6L6 18" stroke="#000" stroke-width="2.4" stroke-linecap="round"/>)"},
        {QStringLiteral("delete"),
         R"(<path d="M4 6.5h16M9.5 6.5V4h5v2.5M6.5 6.5l1 13.5h9l1-13.5" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("view_stacked"),
         R"(<rect x="4" y="3.5" width="16" height="7" rx="1.5" fill="none" stroke="#000" stroke-width="2"/><rect x="4" y="13.5" width="16" height="7" rx="1.5" fill="none" stroke="#000" stroke-width="2"/>)"},
        {QStringLiteral("view_split"),
         R"(<rect x="3" y="4" width="7.5" height="16" rx="1.5" fill="none" stroke="#000" stroke-width="2"/><rect x="13.5" y="4" width="7.5" height="16" rx="1.5" fill="none" stroke="#000" stroke-width="2"/>)"},
        {QStringLiteral("play"), R"(<path d="M8 5v14l11-7z"/>)"},
        {QStringLiteral("stop"), R"(<rect x="6" y="6" width="12" height="12" rx="1.5"/>)"},
        {QStringLiteral("camera"),
         R"(<path d="M4 7.5h3.2L9 5h6l1.8 2.5H20a1 1 0 0 1 1 1V19a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V8.5a1 1 0 0 1 1-1z" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/><circle cx="12" cy="13.5" r="3.6" fill="none" stroke="#000" stroke-width="2"/>)"},
        {QStringLiteral("info"),
         R"(<circle cx="12" cy="12" r="9" fill="none" stroke="#000" stroke-width="2"/><path d="M12 11v6" stroke="#000" stroke-width="2.2" stroke-linecap="round"/><circle cx="12" cy="7.6" r="1.3" fill="#000"/>)"},
        // The set-up wizard's icons.
        {QStringLiteral("folder"),
         R"(<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/>)"},
        {QStringLiteral("folder_open"),
         R"(<path d="M3 17.5V6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h7.5A1.5 1.5 0 0 1 20 8.5V10M3 17.5L6 11h16l-3 7H4.5A1.5 1.5 0 0 1 3 17.5z" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/>)"},
        {QStringLiteral("create_new_folder"),
         R"(<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/><path d="M12 10v6M9 13h6" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"},
        {QStringLiteral("business"),
         R"(<path d="M4 20V5h9v15M13 9h7v11M2.5 20h19M7 8h3M7 12h3M7 16h3M16 13h1.5M16 16h1.5" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("payments"),
         R"(<rect x="3" y="6" width="18" height="12" rx="2" fill="none" stroke="#000" stroke-width="2"/><circle cx="12" cy="12" r="2.5" fill="none" stroke="#000" stroke-width="2"/>)"},
        {QStringLiteral("calendar_today"),
         R"(<rect x="3.5" y="5" width="17" height="15" rx="2" fill="none" stroke="#000" stroke-width="2"/><path d="M3.5 10h17M8 3v4M16 3v4" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"},
        {QStringLiteral("label"),
         R"(<path d="M3 7a2 2 0 0 1 2-2h10l6 7-6 7H5a2 2 0 0 1-2-2z" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/>)"},
        {QStringLiteral("percent"),
         R"(<path d="M19 5L5 19" stroke="#000" stroke-width="2" stroke-linecap="round"/><circle cx="7" cy="7" r="2.5" fill="none" stroke="#000" stroke-width="2"/><circle cx="17" cy="17" r="2.5" fill="none" stroke="#000" stroke-width="2"/>)"},
        {QStringLiteral("receipt"),
         R"(<path d="M5 3v18l2.5-1.5L10 21l2-1.5 2 1.5 2.5-1.5L19 21V3l-2.5 1.5L14 3l-2 1.5L10 3 7.5 4.5z" fill="none" stroke="#000" stroke-width="1.8" stroke-linejoin="round"/><path d="M8.5 9h7M8.5 13h7" stroke="#000" stroke-width="1.8" stroke-linecap="round"/>)"},
        {QStringLiteral("drag_indicator"),
         R"(<circle cx="9" cy="6" r="1.6" fill="#000"/><circle cx="15" cy="6" r="1.6" fill="#000"/><circle cx="9" cy="12" r="1.6" fill="#000"/><circle cx="15" cy="12" r="1.6" fill="#000"/><circle cx="9" cy="18" r="1.6" fill="#000"/><circle cx="15" cy="18" r="1.6" fill="#000"/>)"},
        {QStringLiteral("lock"),
         R"(<rect x="5" y="10.5" width="14" height="10" rx="2" fill="none" stroke="#000" stroke-width="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3" fill="none" stroke="#000" stroke-width="2"/>)"},
        {QStringLiteral("close"),
         R"(<path d="M6 6l12 12M18 6L6 18" stroke="#000" stroke-width="2.4" stroke-linecap="round"/>)"},
        {QStringLiteral("table"),
         R"(<rect x="3" y="4.5" width="18" height="15" rx="2" fill="none" stroke="#000" stroke-width="2"/><path d="M3 9.5h18M3 14.5h18M9.5 4.5v15" stroke="#000" stroke-width="1.8"/>)"},
        {QStringLiteral("grid"),
         R"(<rect x="4" y="4" width="7" height="7" rx="1" fill="none" stroke="#000" stroke-width="2"/><rect x="13" y="4" width="7" height="7" rx="1" fill="none" stroke="#000" stroke-width="2"/><rect x="4" y="13" width="7" height="7" rx="1" fill="none" stroke="#000" stroke-width="2"/><rect x="13" y="13" width="7" height="7" rx="1" fill="none" stroke="#000" stroke-width="2"/>)"},
        {QStringLiteral("bug"),
         R"(<ellipse cx="12" cy="13.5" rx="5" ry="6.5" fill="none" stroke="#000" stroke-width="2"/><path d="M12 7v13M7 11H3.5M7 15.5H3.5M17 11h3.5M17 15.5h3.5M9 5l1.5 2M15 5l-1.5 2" stroke="#000" stroke-width="1.8" stroke-linecap="round"/>)"},
        {QStringLiteral("hourglass"),
         R"(<path d="M6 3h12M6 21h12M7 3c0 5 10 5 10 9s-10 4-10 9M17 3c0 5-10 5-10 9s10 4 10 9" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round"/>)"},
        {QStringLiteral("check_circle"),
         R"(<circle cx="12" cy="12" r="9" fill="none" stroke="#000" stroke-width="2"/><path d="M7.5 12.5l3 3 6-6.5" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
        // The receipt screens' app bars and image controls.
        {QStringLiteral("home"),
         R"(<path d="M3.5 11.5L12 4.5l8.5 7M6 9.8V20h4.5v-5.5h3V20H18V9.8" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("document_scanner"),
         R"(<path d="M3 8V5a2 2 0 0 1 2-2h3M16 3h3a2 2 0 0 1 2 2v3M21 16v3a2 2 0 0 1-2 2h-3M8 21H5a2 2 0 0 1-2-2v-3" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round"/><path d="M7.5 8.5h9M7.5 12h9M7.5 15.5h6" stroke="#000" stroke-width="1.8" stroke-linecap="round"/>)"},
        {QStringLiteral("printer"),
         R"(<path d="M7 8V3.5h10V8" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/><rect x="3" y="8" width="18" height="9" rx="2" fill="none" stroke="#000" stroke-width="2"/><path d="M7 14h10v6.5H7z" fill="#fff" stroke="#000" stroke-width="2" stroke-linejoin="round"/><circle cx="17.5" cy="11" r="1.1"/>)"},
        {QStringLiteral("send"),
         R"(<path d="M3.5 20.5 21 12 3.5 3.5l2.2 7L14 12l-8.3 1.5z" fill="none" stroke="#000" stroke-width="1.9" stroke-linejoin="round"/>)"},
        {QStringLiteral("file_download"),
         R"(<path d="M12 4v11M7 10.5l5 5 5-5" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/><path d="M5 19.5h14" stroke="#000" stroke-width="2.2" stroke-linecap="round"/>)"},
        {QStringLiteral("upload"),
         R"(<path d="M12 15.5v-11M7 9l5-5 5 5" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/><path d="M5 19.5h14" stroke="#000" stroke-width="2.2" stroke-linecap="round"/>)"},
        {QStringLiteral("skip_next"),
         R"(<path d="M6 6v12l8.5-6z"/><path d="M17.5 6v12" stroke="#000" stroke-width="2.4" stroke-linecap="round"/>)"},
        {QStringLiteral("label_filled"),
         R"(<path d="M3 7a2 2 0 0 1 2-2h10l6 7-6 7H5a2 2 0 0 1-2-2z"/>)"},
        {QStringLiteral("remove"),
         R"(<path d="M5 12h14" stroke="#000" stroke-width="2.4" stroke-linecap="round"/>)"},
        {QStringLiteral("chevron_left"),
         R"(<path d="M14.5 5.5L8 12l6.5 6.5" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("chevron_right"),
         R"(<path d="M9.5 5.5L16 12l-6.5 6.5" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("rotate_left"),
         R"(<path d="M5 12a7 7 0 1 0 2.05-4.95" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round"/><path d="M4.5 3.5v5h5" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {QStringLiteral("rotate_right"),
         R"(<path d="M19 12a7 7 0 1 1-2.05-4.95" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round"/><path d="M19.5 3.5v5h-5" fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
    };
    // The table is a function-local static: it is built on the first call, and C++ guarantees that
    // this happens once even if two threads arrive together. That matters because Qt Quick may
    // call paint() on its render thread, while isKnown() can be called from elsewhere. Afterwards
    // the table is only read, so the reference stays valid and needs no lock.
    return shapes;
}

// Completes a fragment into a document that QSvgRenderer can parse. The view box fixes the 24 x 24
// grid of the fragments, so the renderer can scale them to whatever target rectangle it is given.
// An unknown name gives an empty fragment and thus a document without shapes; paint() rules that
// case out beforehand.
QByteArray svgFor(const QString &name)
{
    return QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)")
           + iconShapes().value(name) + QByteArrayLiteral("</svg>");
}

} // namespace

AppIcon::AppIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // This concerns the painter that Qt Quick hands to paint(), which places the finished image.
    // The SVG itself is drawn by a second painter, on the image.
    setAntialiasing(true);
    // Both setters emit this one signal, so a new property that affects the look only has to emit
    // it too. update() merely schedules a repaint: setting name and colour one after the other
    // does not paint in between.
    connect(this, &AppIcon::appearanceChanged, this, [this] { update(); });
}

// Lets callers test a name before using it, and is the same test that paint() applies. The
// comparison is exact, including upper and lower case.
bool AppIcon::isKnown(const QString &name)
{
    return iconShapes().contains(name);
}

void AppIcon::setName(const QString &name)
{
    // Setting the same name again neither emits the signal nor repaints.
    if (_name == name)
        return;
    // The name is stored before the signal goes out, so that receivers read the new value. It is
    // not checked here: an unknown name is kept as well, and the item then shows nothing until a
    // known one is set.
    _name = name;
    emit appearanceChanged();
}

void AppIcon::setColor(const QColor &color)
{
    // As with the name, an equal colour ends here. The colour is applied only while painting, so
    // no rendered image has to be thrown away when it changes.
    if (_color == color)
        return;
    _color = color;
    emit appearanceChanged();
}

// Renders the icon anew on each call and keeps no image between calls. The work runs in device
// pixels on an image of its own, because the tinting step must affect only the icon's pixels and
// not whatever the given painter already holds.
void AppIcon::paint(QPainter *painter)
{
    // An unknown name has no shape to draw, and an item without area would lead to an image
    // without pixels, on which no painter can work.
    if (!isKnown(_name) || width() <= 0 || height() <= 0)
        return;
    // An item that is not in a window has no screen density to ask for, so one pixel per unit is
    // assumed.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The image is sized in device pixels so that strokes stay sharp on dense screens. An item of
    // 24 x 24 at a ratio of 1.5 gets 36 x 36 pixels, and a stroke of 2 grid units becomes 3 pixels
    // wide. The alpha channel is essential, as the tinting below relies on it.
    QImage image((boundingRect().size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Without this fill, leftover alpha values would be
    // tinted along with the icon.
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is changed and drawn below.
        QPainter p(&image);
        QSvgRenderer renderer(svgFor(_name));
        // The target is the whole image, in pixels. The grid is stretched to fill it, so an item
        // that is not square distorts its icon: 48 x 24 draws it twice as wide as high.
        renderer.render(&p, QRectF(QPointF(0, 0), image.size()));
        // SourceIn keeps the new colour only where the image already has alpha, and in proportion
        // to it. It must be set after the SVG is rendered, since the shapes themselves need normal
        // drawing.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Covers every pixel, yet the transparent ones stay transparent. With an opaque colour, an
        // edge pixel of alpha 0.5 keeps 0.5, so edges remain smooth; with a colour of alpha 0.5 it
        // ends at 0.25. Only the alpha of a fragment counts, so a white fill is tinted just like a
        // black stroke.
        p.fillRect(image.rect(), _color);
    }
    // Set only now, because a painter on an image with a ratio works in logical units: at 1.5, the
    // 36-unit target above would have covered 54 pixels and been cut off.
    image.setDevicePixelRatio(dpr);
    // With the ratio set, the 36-pixel image takes up 24 units again and fills the item exactly.
    painter->drawImage(QPointF(0, 0), image);
}

} // namespace pq
