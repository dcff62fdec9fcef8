/*
 * Carries the main window's place from one run to the next through a small JSON file. At start the
 * stored frame is read, checked, fitted to the present screens and given to the window. From then
 * on the signal handlers share one remembered frame, which follows the window only while it is in
 * its normal state, and that frame is written when the window hides or the application quits.
 */
#include "platform/window_geometry.h"

#include <QGuiApplication>
#include <QFile>
#include <QSaveFile>
#include <QScreen>
#include <QWindow>

#include <nlohmann/json.hpp>

namespace pq {

namespace {

// Enough of a window to grab it and move it back: part of its top edge and some width.
constexpr int minimumVisibleWidth = 120;
constexpr int minimumVisibleHeight = 40;
// A stored frame narrower or lower than this is rejected whole, not enlarged: 150 by 600 reads as
// nothing stored.
constexpr int minimumSize = 200;

// Only the top strip counts, since that is where a window is grabbed. An 800 wide frame at x 1850
// on a screen ending at 1920 shows 70 pixels, under 120, and fails; so does a frame at y -50,
// whose strip ends above the screen.
bool showsEnough(const QRect &frame, const QRect &screen)
{
    const QRect top(frame.x(), frame.y(), frame.width(), std::min(frame.height(), minimumVisibleHeight));
    const QRect visible = top.intersected(screen);
    return visible.width() >= std::min(minimumVisibleWidth, frame.width()) && visible.height() > 0;
}

} // namespace

std::optional<WindowGeometry> readWindowGeometry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // With exceptions turned off, broken or empty text gives a discarded value, which the object
    // test below turns away.
    const nlohmann::json stored = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!stored.is_object())
        return std::nullopt;
    for (const char *key : {"x", "y", "width", "height"})
        if (!stored.contains(key) || !stored[key].is_number_integer())
            return std::nullopt;
    WindowGeometry geometry;
    geometry.frame = QRect(stored["x"].get<int>(), stored["y"].get<int>(), stored["width"].get<int>(),
                           stored["height"].get<int>());
    geometry.maximized = stored.value("maximized", false) == true;
    if (geometry.frame.width() < minimumSize || geometry.frame.height() < minimumSize)
        return std::nullopt;
    return geometry;
}

bool writeWindowGeometry(const QString &path, const WindowGeometry &geometry)
{
    nlohmann::ordered_json stored;
    stored["x"] = geometry.frame.x();
    stored["y"] = geometry.frame.y();
    stored["width"] = geometry.frame.width();
    stored["height"] = geometry.frame.height();
    stored["maximized"] = geometry.maximized;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A failed write needs no check here: QSaveFile remembers it, and commit() then returns false
    // and leaves the earlier file in place.
    file.write(QByteArray::fromStdString(stored.dump()));
    return file.commit();
}

QRect clampToScreens(const QRect &saved, const QList<QRect> &screens)
{
    if (screens.isEmpty())
        return saved;
    for (const QRect &screen : screens)
        if (showsEnough(saved, screen) && saved.width() <= screen.width() && saved.height() <= screen.height())
            return saved;
    // The screen the frame overlaps most, else the first (the primary).
    QRect target = screens.first();
    qint64 best = 0;
    for (const QRect &screen : screens) {
        const QRect overlap = saved.intersected(screen);
        // Widened before multiplying so that large areas cannot overflow. Rectangles that don't
        // meet give 0, which never beats best, so the first screen stays the target.
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (area > best) {
            best = area;
            target = screen;
        }
    }
    QRect frame = saved;
    // Shrinking comes before moving: std::clamp needs its upper bound not below its lower one,
    // which holds only once the frame fits the target.
    frame.setWidth(std::min(frame.width(), target.width()));
    frame.setHeight(std::min(frame.height(), target.height()));
    // QRect::right() is the last column inside, hence the + 1. An 800 wide frame saved at x 2500,
    // with only a 1920 wide screen at 0 left, moves to 1919 + 1 - 800 = 1120.
    frame.moveLeft(std::clamp(frame.left(), target.left(), target.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), target.top(), target.bottom() + 1 - frame.height()));
    return frame;
}

void keepWindowGeometry(QWindow *window, const QString &path)
{
    if (!window)
        return;
    if (const std::optional<WindowGeometry> stored = readWindowGeometry(path)) {
        // The primary screen goes in first because clampToScreens falls back to the first entry.
        QList<QRect> screens;
        if (QScreen *primary = QGuiApplication::primaryScreen())
            screens << primary->availableGeometry();
        for (QScreen *screen : QGuiApplication::screens())
            if (screen != QGuiApplication::primaryScreen())
                screens << screen->availableGeometry();
        window->setGeometry(clampToScreens(stored->frame, screens));
        if (stored->maximized)
            window->setWindowStates(Qt::WindowMaximized);
    }
    // The normal geometry is what a later run restores; a maximised window keeps its place
    // under the maximised state.
    auto last = std::make_shared<QRect>(window->geometry());
    QObject::connect(window, &QWindow::xChanged, window, [window, last] {
        if (window->windowStates() == Qt::WindowNoState)
            *last = window->geometry();
    });
    QObject::connect(window, &QWindow::widthChanged, window, [window, last] {
        if (window->windowStates() == Qt::WindowNoState)
            *last = window->geometry();
    });
    QObject::connect(window, &QWindow::yChanged, window, [window, last] {
        if (window->windowStates() == Qt::WindowNoState)
            *last = window->geometry();
    });
    QObject::connect(window, &QWindow::heightChanged, window, [window, last] {
        if (window->windowStates() == Qt::WindowNoState)
            *last = window->geometry();
    });
    const auto store = [window, last, path] {
        writeWindowGeometry(path, WindowGeometry{*last, window->windowStates().testFlag(Qt::WindowMaximized)});
    };
    // Closing hides the window before the last-window rule quits; a quit from elsewhere leaves it
    // visible, so both store.
    QObject::connect(window, &QWindow::visibleChanged, window, [store](bool visible) {
        if (!visible)
            store();
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, store);
}

} // namespace pq
