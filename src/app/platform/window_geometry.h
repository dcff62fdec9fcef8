#pragma once
// Where the main window was and how large it was, kept across runs in a small file of the
// application documents directory, and put back inside the screens the desktop has now.
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

class QWindow;

namespace pq {

struct WindowGeometry
{
    QRect frame; // position and size of the window's content, in desktop coordinates
    bool maximized = false;
    bool operator==(const WindowGeometry &) const = default;
};

// The stored geometry at path, or nothing when there is none or it cannot be read.
std::optional<WindowGeometry> readWindowGeometry(const QString &path);
// Written atomically; false when that failed.
bool writeWindowGeometry(const QString &path, const WindowGeometry &geometry);

// The saved frame moved (and shrunk when needed) so that it lies on one of the screens' available
// areas: a window restored onto a monitor that has gone would otherwise open out of reach. A frame
// that still shows enough of itself on some screen stays where it was.
QRect clampToScreens(const QRect &saved, const QList<QRect> &screens);

// Restores the window's geometry from path now and stores it again when the window closes.
void keepWindowGeometry(QWindow *window, const QString &path);

} // namespace pq
