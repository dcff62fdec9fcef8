#include "gui_fixture.h"

#include <QQmlComponent>
#include <QWheelEvent>

namespace pq::test {
namespace {

class DrawnPieces : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shell.state.setSignedOut();
        ASSERT_TRUE(shell.start());
    }
    QQuickItem *load(const QByteArray &qml)
    {
        QQmlComponent component(&shell.app->engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/Plumquill/test/DrawnPiecesHarness.qml")));
        auto *item = qobject_cast<QQuickItem *>(component.create());
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (item) {
            item->setParent(shell.window->contentItem());
            item->setParentItem(shell.window->contentItem());
            item->setZ(500);
            _owned.reset(item);
        }
        shell.settle(50);
        return item;
    }
    static QQuickItem *child(QQuickItem *root, const char *name)
    {
        QList<QQuickItem *> found;
        collect(root, QString::fromLatin1(name), found);
        return found.value(0);
    }

    // One wheel notch over the middle of the item.
    void turnWheel(QQuickItem *item, int angle)
    {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, 60));
        QWheelEvent event(at, at, QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false,
                          Qt::MouseEventNotSynthesized, QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(shell.window, &event);
        QCoreApplication::processEvents();
    }

    ShellWindow shell;
    std::unique_ptr<QQuickItem> _owned;
};

QByteArray scrollArea(int contentWidth, bool startAtEnd)
{
    return QByteArray("import QtQuick\nimport Plumquill\nHorizontalScrollHint {\n width: 300; height: 120\n contentWidth: ")
           + QByteArray::number(contentWidth) + "\n startAtEnd: " + (startAtEnd ? "true" : "false")
           + "\n Rectangle { width: " + QByteArray::number(contentWidth) + "; height: 100; color: \"#D9E2EC\" }\n}\n";
}

TEST_F(DrawnPieces, ScrollHintsFollowTheOffset)
{
    QQuickItem *fits = load(scrollArea(200, false));
    EXPECT_FALSE(child(fits, "leftHint")->property("shown").toBool());
    EXPECT_FALSE(child(fits, "rightHint")->property("shown").toBool());

    QQuickItem *wide = load(scrollArea(1000, false));
    QQuickItem *left = child(wide, "leftHint");
    QQuickItem *right = child(wide, "rightHint");
    EXPECT_FALSE(left->property("shown").toBool());
    EXPECT_TRUE(right->property("shown").toBool());
    wide->setProperty("contentX", 350);
    EXPECT_TRUE(left->property("shown").toBool());
    EXPECT_TRUE(right->property("shown").toBool());
    wide->setProperty("contentX", 700);
    EXPECT_TRUE(left->property("shown").toBool());
    EXPECT_FALSE(right->property("shown").toBool());
    // A hint that turns invisible fades out and never takes input.
    EXPECT_TRUE(waitUntil([&] { return right->opacity() == 0.0 && !right->isVisible(); }));
    EXPECT_FALSE(right->isEnabled());
}

TEST_F(DrawnPieces, StartAtEndOpensScrolledFullyRight)
{
    QQuickItem *area = load(scrollArea(1000, true));
    ASSERT_TRUE(waitUntil([&] { return area->property("contentX").toDouble() == 700.0; }));
    EXPECT_TRUE(child(area, "leftHint")->property("shown").toBool());
    EXPECT_FALSE(child(area, "rightHint")->property("shown").toBool());
}

// Content that arrives after the view is made (a year's tabs read later) still opens at the
// end; so does a narrower view. After the user scrolls, nothing moves the view until asked.
TEST_F(DrawnPieces, StartAtEndKeepsToTheEndUntilTheUserScrolls)
{
    QQuickItem *area = load(scrollArea(0, true));
    const auto contentX = [&] { return area->property("contentX").toDouble(); };
    area->setProperty("contentWidth", 1000);
    ASSERT_TRUE(waitUntil([&] { return contentX() == 700.0; }));
    area->setWidth(200);
    ASSERT_TRUE(waitUntil([&] { return contentX() == 800.0; }));

    turnWheel(area, 120);
    EXPECT_EQ(contentX(), 680.0);
    EXPECT_FALSE(area->property("keepingToEnd").toBool());
    area->setProperty("contentWidth", 1200);
    QCoreApplication::processEvents();
    EXPECT_EQ(contentX(), 680.0);

    QMetaObject::invokeMethod(area, "scrollToEnd");
    ASSERT_TRUE(waitUntil([&] { return contentX() == 1000.0; }));
    area->setProperty("contentWidth", 1500);
    EXPECT_TRUE(waitUntil([&] { return contentX() == 1300.0; }));
}

TEST_F(DrawnPieces, MouseWheelScrollsSidewaysAndStopsAtTheEnds)
{
    QQuickItem *area = load(scrollArea(1000, false));
    const auto turn = [&](int angle) { turnWheel(area, angle); };
    turn(-120);
    EXPECT_EQ(area->property("contentX").toDouble(), 120.0);
    for (int i = 0; i < 10; ++i)
        turn(-120);
    EXPECT_EQ(area->property("contentX").toDouble(), 700.0);
    for (int i = 0; i < 10; ++i)
        turn(120);
    EXPECT_EQ(area->property("contentX").toDouble(), 0.0);
}

TEST_F(DrawnPieces, BrandBarWithEmptySubtitleIsOneRow)
{
    QQuickItem *bar = load("import QtQuick\nimport Plumquill\nBrandBar { width: 300; subtitle: \"\" }\n");
    EXPECT_FALSE(child(bar, "brandSubtitle")->isVisible());
    QQuickItem *withSubtitle = load("import QtQuick\nimport Plumquill\nBrandBar { width: 300; subtitle: \"Ada's Bakery <b>\" }\n");
    QQuickItem *subtitle = child(withSubtitle, "brandSubtitle");
    EXPECT_TRUE(subtitle->isVisible());
    EXPECT_EQ(subtitle->property("textFormat").toInt(), int(Qt::PlainText));
}

TEST_F(DrawnPieces, InactiveGlowRestsAtItsFaintHalo)
{
    QQuickItem *glow = load("import QtQuick\nimport Plumquill\nPulsingGlow { active: false; Rectangle { width: 20; height: 20 } }\n");
    QQuickItem *halo = child(glow, "halo");
    EXPECT_DOUBLE_EQ(halo->scale(), 0.7);
    EXPECT_NEAR(halo->opacity(), 0.32, 1e-6);
    glow->setProperty("active", true);
    EXPECT_TRUE(waitUntil([&] { return halo->scale() > 0.75; }));
    glow->setProperty("active", false);
    EXPECT_DOUBLE_EQ(halo->scale(), 0.7);
}

} // namespace
} // namespace pq::test
