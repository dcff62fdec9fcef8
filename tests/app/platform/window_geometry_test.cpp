/*
 * Checks that a saved window frame is fitted to the screens present now, and that it survives a
 * write and a read through a JSON file. The clamping cases work on plain rectangles, so no real
 * display is involved. The storage test uses one path in a temporary directory: first absent, then
 * valid, then overwritten with bad contents.
 */
#include "platform/window_geometry.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {
namespace {

TEST(WindowGeometry, ClampsAFrameThatLeftTheScreens)
{
    const QRect laptop(0, 0, 1366, 740);
    // Starts where the laptop ends, at x = 1366, so a frame at x = 1500 lies on this monitor
    // alone.
    const QRect monitor(1366, 0, 1920, 1050);
    struct Case
    {
        const char *name;
        QRect saved;
        QList<QRect> screens;
        // When the monitor has gone, the frame ends flush with the laptop's far corner: 1366 -
        // 1100 = 266 and 740 - 700 = 40.
        QRect expected;
    } cases[] = {
        {"on screen stays", QRect(100, 80, 1100, 600), {laptop}, QRect(100, 80, 1100, 600)},
        {"partly off but grabbable stays", QRect(-200, 50, 1100, 600), {laptop}, QRect(-200, 50, 1100, 600)},
        {"on a monitor that is still there stays", QRect(1500, 100, 1100, 760), {laptop, monitor},
         QRect(1500, 100, 1100, 760)},
        {"on a monitor that has gone moves to the primary", QRect(1500, 100, 1100, 700), {laptop},
         QRect(266, 40, 1100, 700)},
        {"title bar above the screen moves down", QRect(100, -500, 1100, 600), {laptop}, QRect(100, 0, 1100, 600)},
        {"larger than the screen shrinks into it", QRect(50, 50, 2000, 1200), {laptop}, QRect(0, 0, 1366, 740)},
        {"no screens known keeps it", QRect(5000, 5000, 800, 600), {}, QRect(5000, 5000, 800, 600)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clampToScreens(c.saved, c.screens), c.expected) << c.name;
}

TEST(WindowGeometry, StoredFileRoundTripsAndBadOnesAreIgnored)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("window_geometry.json"));
    EXPECT_FALSE(readWindowGeometry(path));
    const WindowGeometry geometry{QRect(-40, 20, 1200, 800), true};
    ASSERT_TRUE(writeWindowGeometry(path, geometry));
    EXPECT_EQ(readWindowGeometry(path), geometry);

    for (const QByteArray bad : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(R"({"x":1,"y":2,"width":"9"})"),
                                 QByteArray(R"({"x":1,"y":2,"width":10,"height":10})")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bad);
        // Closing flushes the buffered bytes; without it the read could meet an empty file and
        // fail for another reason.
        file.close();
        EXPECT_FALSE(readWindowGeometry(path)) << bad.constData();
    }
}

} // namespace
} // namespace pq
