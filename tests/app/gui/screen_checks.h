#pragma once
// What the screen tests check beside textsOutOfBounds(): texts drawn in a colour too close to
// what lies under them to be read (dark text on a dark chip, selected row or dialog), and both
// checks at the window's size and at the narrowest window the app allows.
#include "gui_fixture.h"

#include "core/currency.h"
#include "services/google/drive_file_properties.h"

#include <QColor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace pq::test {

// The contrast ratio of two colours as accessibility guidelines define it (1 to 21).
inline double textContrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a text is drawn on: walking up from the text, the nearest opaque rectangle under its
// middle drawn before it, a parent or an earlier sibling of the text or of a parent (a control's
// background, a selection circle). None where a control's background is drawn some other way
// (a gradient, an image): its colour is not known here.
inline std::optional<QColor> textBackdrop(QQuickItem *text)
{
    const QPointF middle = sceneRect(text).center();
    const auto covers = [&](QQuickItem *box) {
        return box->isVisible() && box->opacity() > 0.9 && sceneRect(box).contains(middle);
    };
    const auto opaqueColor = [](QQuickItem *box) -> std::optional<QColor> {
        if (!box->inherits("QQuickRectangle"))
            return std::nullopt;
        const QColor color = box->property("color").value<QColor>();
        return color.alphaF() > 0.9 ? std::optional<QColor>(color) : std::nullopt;
    };
    for (QQuickItem *child = text, *p = text->parentItem(); p; child = p, p = p->parentItem()) {
        // Siblings in the order they are drawn: by z, then as declared.
        QList<QQuickItem *> siblings = p->childItems();
        std::stable_sort(siblings.begin(), siblings.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        QQuickItem *background = p->inherits("QQuickControl") ? p->property("background").value<QQuickItem *>() : nullptr;
        for (qsizetype i = siblings.indexOf(child) - 1; i >= 0; --i) {
            if (!covers(siblings[i]))
                continue;
            if (const std::optional<QColor> color = opaqueColor(siblings[i]))
                return color;
            if (siblings[i] == background)
                return std::nullopt;
        }
        if (covers(p))
            if (const std::optional<QColor> color = opaqueColor(p))
                return color;
    }
    return std::nullopt;
}

// Visible, enabled texts under `root` whose colour, blended by its opacity, has less than 3:1
// contrast with what they are drawn on, judged once the screen is at rest. Each is named by its
// text, objectName and colours.
inline QStringList unreadableTexts(QQuickItem *root)
{
    QStringList found = unlessAtRest(root);
    QList<QQuickItem *> texts;
    collectTexts(root, texts);
    // What fields and drop-downs show is read as much as a label is.
    const std::function<void(QQuickItem *)> collectInputs = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        if (item->inherits("QQuickTextInput") && !item->property("text").toString().trimmed().isEmpty())
            texts << item;
        for (QQuickItem *child : item->childItems())
            collectInputs(child);
    };
    collectInputs(root);
    for (QQuickItem *text : texts) {
        // A field's placeholder is a hint the style dims on purpose; it goes once typed over. A
        // text dimmed by its opacity (a day that cannot be picked) is marked unavailable, as a
        // disabled one is: its colour is what is checked.
        if (!text->isEnabled() || text->inherits("QQuickPlaceholderText"))
            continue;
        // A text scrolled out of a view that clips it is not seen.
        const QPointF middle = sceneRect(text).center();
        bool clipped = false;
        for (QQuickItem *p = text->parentItem(); p && !clipped; p = p->parentItem())
            clipped = p->clip() && !sceneRect(p).contains(middle);
        if (clipped)
            continue;
        const std::optional<QColor> backdrop = textBackdrop(text);
        if (!backdrop)
            continue;
        QColor ink = text->property("color").value<QColor>();
        const double alpha = ink.alphaF();
        ink = QColor::fromRgbF(ink.redF() * alpha + backdrop->redF() * (1 - alpha),
                               ink.greenF() * alpha + backdrop->greenF() * (1 - alpha),
                               ink.blueF() * alpha + backdrop->blueF() * (1 - alpha));
        if (textContrast(ink, *backdrop) < 3.0)
            found << QStringLiteral("\"%1\" (%2) %3 on %4")
                         .arg(text->property("text").toString().left(60), text->objectName(), ink.name(), backdrop->name());
    }
    return found;
}

// Visible texts running past the left or right side of an item that clips them (a scroll, a
// card, a pane beside another), which textsOutOfBounds(), measuring against the window's sides,
// does not see: what is cut off there is hidden under the clip's edge. Views that scroll sideways
// are left out. Judged once the screen is at rest; each is named by its text and objectName.
inline QStringList textsCutByAClip(QQuickItem *root)
{
    QStringList found = unlessAtRest(root);
    const std::function<void(QQuickItem *, double, double)> walk = [&](QQuickItem *item, double left, double right) {
        if (!item || !item->isVisible() || item->opacity() <= 0.0)
            return;
        if (item->inherits("QQuickFlickable") && item->property("contentWidth").toDouble() > item->width() + 1)
            return;
        if (item->clip()) {
            const QRectF box = sceneRect(item);
            left = std::max(left, box.left());
            right = std::min(right, box.right());
        }
        if (item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty()) {
            const QRectF drawn = paintedTextRect(item);
            if (drawn.left() < left - 1 || drawn.right() > right + 1)
                found << QStringLiteral("\"%1\" (%2) cut by a clipping item")
                             .arg(item->property("text").toString().left(60), item->objectName());
        }
        for (QQuickItem *child : item->childItems())
            walk(child, left, right);
    };
    walk(root, -1e9, 1e9);
    return found;
}

// Field labels drawn on more lines than one though given the width their text needs: a word
// broken where nothing made it wrap ("Categor" over "y"), judged once the screen is at rest. Each
// is named by its text.
inline QStringList fieldLabelsWrappedWithRoomEnough(QQuickItem *root)
{
    QStringList found = unlessAtRest(root);
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item || !item->isVisible())
            return;
        QQuickItem *label = item->parentItem();
        if (item->objectName() == QLatin1String("fieldText") && label && label->width() >= label->implicitWidth()
            && item->property("lineCount").toInt() > 1)
            found << QStringLiteral("\"%1\" on %2 lines in a %3 px label that asks for %4 px")
                         .arg(item->property("text").toString().left(60))
                         .arg(item->property("lineCount").toInt())
                         .arg(label->width())
                         .arg(label->implicitWidth());
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return found;
}

// Every text whole, inside the window (and inside what clips it), readable, clear of the other
// texts and fields, and no field label broken that had room, on the screen at rest (it fails
// naming what still moves if it does not come to rest), at the window's size and at the
// narrowest window the app allows (screenshots "<name>" and "narrow_<name>"); the window goes
// back to the size it had. A text repeating one of `userTexts` may end it with an ellipsis that
// leaves its digits.
inline void expectTextsFitAtBothWidths(AppDriver &app, const QString &name, const QStringList &userTexts = {})
{
    QQuickWindow *window = app.window;
    ASSERT_NE(window, nullptr);
    const auto check = [&](const char *width) {
        ASSERT_TRUE(app.atRest()) << width << " " << name.toStdString();
        const QStringList outOfBounds = app.textsOutOfBounds(nullptr, userTexts) + textsCutByAClip(window->contentItem());
        EXPECT_TRUE(outOfBounds.isEmpty()) << width << " " << name.toStdString() << "\n"
                                           << outOfBounds.join(QLatin1Char('\n')).toStdString();
        const QStringList unreadable = unreadableTexts(window->contentItem());
        EXPECT_TRUE(unreadable.isEmpty()) << width << " " << name.toStdString() << "\n"
                                          << unreadable.join(QLatin1Char('\n')).toStdString();
        const QStringList wrapped = fieldLabelsWrappedWithRoomEnough(window->contentItem());
        EXPECT_TRUE(wrapped.isEmpty()) << width << " " << name.toStdString() << "\n"
                                       << wrapped.join(QLatin1Char('\n')).toStdString();
    };
    check("normal");
    app.screenshot(name);
    const QSize before = window->size();
    ASSERT_GE(window->minimumWidth(), 300);
    app.resize(window->minimumWidth(), 640);
    check("narrow");
    app.screenshot(QStringLiteral("narrow_") + name);
    app.resize(before.width(), before.height());
    ASSERT_TRUE(app.nextFrameDrawn());
}

// The longest value a user can give each text the screens repeat, so a screen is checked with
// what pushes it widest: a text kept in a Drive file property as many characters as fit beside
// its key, the currency symbol the picker's widest, and names kept in the spreadsheets (they
// have no limit of their own) longer still. Each is its start, then wide capitals: one word, so
// no space lets a label wrap it.
struct LongUserTexts
{
    static QString unbroken(const char *start, qsizetype length)
    {
        return QString::fromLatin1(start).leftJustified(length, u'W');
    }
    static QString storedText(const char *start, QLatin1String key)
    {
        return unbroken(start, driveMaxPropertyBytes - key.size());
    }
    static QString widestCurrencySymbol()
    {
        const QFontMetricsF metrics(QGuiApplication::font());
        QString widest;
        for (const Currency &currency : currencies())
            if (metrics.horizontalAdvance(currency.symbol) > metrics.horizontalAdvance(widest))
                widest = currency.symbol;
        return widest;
    }
    static constexpr qsizetype nameLength = 120;

    QString businessName = storedText("Business", DriveKeys::businessName);
    QString taxName = storedText("Tax", DriveKeys::taxName);
    QString businessNumberLabel = storedText("Number", DriveKeys::businessNumberLabel);
    QString currencySymbol = widestCurrencySymbol();
    QString client = unbroken("Client", nameLength);
    QString category = unbroken("Category", nameLength);
    QString merchant = unbroken("Merchant", nameLength);

    QStringList all() const
    {
        return {businessName, taxName, businessNumberLabel, currencySymbol, client, category, merchant};
    }
};

} // namespace pq::test
