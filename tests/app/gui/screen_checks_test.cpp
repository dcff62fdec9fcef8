// The screen checks themselves, on small scenes in the app's window: what they must find, and
// what they must let pass.
#include "gui_fixture.h"
#include "screen_checks.h"

#include <QQmlComponent>
#include <QThread>

#include <atomic>
#include <memory>

namespace pq::test {
namespace {

class ScreenChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shell.state.setSignedOut();
        ASSERT_TRUE(shell.start());
    }
    // The scene over the app's own screen, drawn and, unless told not to wait, at rest.
    QQuickItem *load(const QByteArray &body, bool untilAtRest = true)
    {
        QQmlComponent component(&shell.app->engine());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Plumquill\n"
                          "Rectangle { width: 480; height: 320; color: \"white\"\n"
                              + body + "\n}",
                          QUrl(QStringLiteral("qrc:/Plumquill/test/ScreenChecksHarness.qml")));
        auto *item = qobject_cast<QQuickItem *>(component.create());
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (item) {
            item->setParent(shell.window->contentItem());
            item->setParentItem(shell.window->contentItem());
            item->setZ(500);
            _owned.reset(item);
            EXPECT_TRUE(shell.nextFrameDrawn());
            if (untilAtRest)
                EXPECT_TRUE(shell.atRest());
        }
        return item;
    }

    ShellWindow shell;
    std::unique_ptr<QQuickItem> _owned;
};

TEST_F(ScreenChecks, OverlapsAreFoundBetweenTextsAndFieldsButNotWhereOneHidesOrHoldsTheOther)
{
    struct Case
    {
        const char *what;
        const char *qml;
        bool overlaps;
    };
    const Case cases[] = {
        {"a label over another", R"(Label { text: "Q-0001 Harbour Cafe" } Label { x: 40; text: "Awaiting response" })", true},
        {"a field over the next row's label",
         R"(Label { y: 30; text: "Client state" } TextField { y: 20; width: 200; text: "12 Wharf St" })", true},
        {"a label above its field", R"(Label { text: "Client state" } TextField { y: 24; width: 200 })", false},
        {"a field's own text and placeholder", R"(TextField { width: 200; placeholderText: "Optional" })", false},
        {"a button's own label", R"(Button { text: "Save" })", false},
        {"one of them invisible", R"(Label { text: "Shown" } Label { visible: false; text: "Hidden" })", false},
        {"one of them fully transparent", R"(Label { text: "Shown" } Label { opacity: 0; text: "Faded" })", false},
        {"one of them drawn half transparent for good",
         R"(Label { text: "Shown" } Label { x: 10; opacity: 0.5; text: "Half faded" })", true},
        {"one of them cut away by a clip",
         R"(Label { text: "Shown" } Item { y: 40; width: 200; height: 40; clip: true; Label { y: -40; text: "Cut" } })", false},
        {"one in an open popup",
         R"(Label { text: "Under the dialog" } Popup { visible: true; x: 0; y: 0; Label { text: "Dialog" } })", false},
        {"scrolled content under a fixed button",
         R"(Flickable { width: 300; height: 100; contentHeight: 400; clip: true
                Label { y: 60; text: "Scrolled under" } }
            Button { y: 50; text: "New" })", false},
        {"two labels over each other below the fold of a scrolling view",
         R"(Flickable { width: 300; height: 100; contentHeight: 400; clip: true
                Label { y: 300; text: "Line total" } Label { x: 20; y: 300; text: "Tax" } })", true},
        {"a field over a label below the fold of a scrolling view in a clipping card",
         R"(Item { width: 300; height: 100; clip: true
                Flickable { anchors.fill: parent; contentHeight: 400; clip: true
                    Label { y: 210; text: "Discount" } TextField { y: 200; width: 200; text: "12.50" } } })", true},
        {"scrolling content cut away for good by a clip within it",
         R"(Flickable { width: 300; height: 100; contentHeight: 400; clip: true
                Label { y: 300; text: "Shown" }
                Item { y: 340; width: 200; height: 40; clip: true; Label { y: -40; text: "Cut" } } })", false},
        {"content that cannot scroll under a fixed button",
         R"(Flickable { width: 300; height: 100; contentHeight: 100; clip: true
                Label { y: 60; text: "Stuck under" } }
            Button { y: 50; text: "New" })", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QQuickItem *scene = load(c.qml);
        ASSERT_NE(scene, nullptr);
        const QStringList found = overlappingTexts(scene);
        EXPECT_EQ(!found.isEmpty(), c.overlaps) << found.join(QLatin1Char('\n')).toStdString();
        _owned.reset();
    }
}

// Each check looks at a screen at rest: a text fading out over a field, a field moving away, a
// page stack changing pages or a layout yet to place what just showed is waited for, not judged
// half-way. Right after go(), "Reading receipt…" and the field lie over each other and both show;
// at rest they are apart or one is gone.
TEST_F(ScreenChecks, ChecksWaitForTheScreenToComeToRest)
{
    struct Case
    {
        const char *what;
        const char *qml;
    };
    const Case cases[] = {
        {"a fade driven by a behaviour",
         R"(function go() { reading.opacity = 0 }
            TextField { objectName: "field"; width: 300; text: "Quickstop Fuel Express" }
            Label { id: reading; objectName: "reading"; text: "Reading receipt…"; visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 220 } } })"},
        {"a move driven by a behaviour",
         R"(function go() { field.y = 80 }
            Label { objectName: "reading"; text: "Reading receipt…" }
            TextField { id: field; objectName: "field"; width: 300; text: "Quickstop Fuel Express"
                        Behavior on y { NumberAnimation { duration: 220 } } })"},
        {"an animation started by the screen",
         R"(function go() { slide.start() }
            Label { objectName: "reading"; text: "Reading receipt…" }
            TextField { id: field; objectName: "field"; width: 300; text: "Quickstop Fuel Express" }
            NumberAnimation { id: slide; target: field; property: "y"; to: 80; duration: 220 })"},
        {"a state's transition",
         R"(function go() { state = "apart" }
            Label { objectName: "reading"; text: "Reading receipt…" }
            TextField { id: field; objectName: "field"; width: 300; text: "Quickstop Fuel Express" }
            states: State { name: "apart"; PropertyChanges { target: field; y: 80 } }
            transitions: Transition { NumberAnimation { property: "y"; duration: 220 } })"},
        {"a page stack changing pages",
         R"(function go() { stack.push(form) }
            StackView { id: stack; anchors.fill: parent
                initialItem: Item { Label { objectName: "reading"; text: "Reading receipt…" } }
                pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0.5; to: 1; duration: 220 } }
                pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 220 } } }
            Component { id: form; Item { TextField { objectName: "field"; width: 300; text: "Quickstop Fuel Express" } } })"},
        {"a layout yet to place what just showed",
         R"(function go() { reading.visible = true }
            Column { TextField { objectName: "field"; width: 300; text: "Quickstop Fuel Express" }
                     Label { id: reading; objectName: "reading"; visible: false; text: "Reading receipt…" } })"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QQuickItem *scene = load(c.qml);
        ASSERT_NE(scene, nullptr);
        QMetaObject::invokeMethod(scene, "go");
        QQuickItem *reading = shell.find(QStringLiteral("reading"), scene);
        QQuickItem *field = shell.find(QStringLiteral("field"), scene);
        ASSERT_TRUE(reading && field && reading->isVisible() && field->isVisible());
        const auto drawnOpacity = [](QQuickItem *item) {
            double opacity = 1;
            for (; item; item = item->parentItem())
                opacity *= item->opacity();
            return opacity;
        };
        ASSERT_GT(drawnOpacity(reading) * drawnOpacity(field), 0.0);
        ASSERT_GT(sceneRect(reading).intersected(sceneRect(field)).height(), 1.0);
        const QStringList found = shell.textsOutOfBounds(scene);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
        _owned.reset();
    }
}

// A screen that does not come to rest within the limit fails naming what still moves; what turns
// for ever (a busy indicator) never ends, and leaves the screen at rest.
TEST_F(ScreenChecks, AScreenThatKeepsMovingFailsNamingWhatMoves)
{
    struct Case
    {
        const char *what;
        const char *qml;
        const char *named;
    };
    const Case cases[] = {
        {"a slow slide", R"(Label { objectName: "sliding"; text: "Total"; NumberAnimation on x { to: 400; duration: 60000 } })",
         "sliding"},
        {"a slow fade", R"(Label { objectName: "fading"; text: "Total"; NumberAnimation on opacity { to: 0.1; duration: 60000 } })",
         "fading"},
        {"a busy indicator", R"(Label { text: "Reading receipt…" } BusyIndicator { y: 40; running: true })", nullptr},
        {"a shape turning for ever",
         R"(Rectangle { width: 20; height: 20; RotationAnimation on rotation { from: 0; to: 360; duration: 500; loops: Animation.Infinite } })",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QQuickItem *scene = load(c.qml, false);
        ASSERT_NE(scene, nullptr);
        // What moves for a minute fails within any limit; what is at rest needs frames enough to
        // show it, which a loaded machine draws slowly.
        const testing::AssertionResult rest =
            shell.atRest(c.named ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(10000));
        EXPECT_EQ(bool(rest), c.named == nullptr) << rest.message();
        if (c.named)
            EXPECT_NE(std::string(rest.message()).find(c.named), std::string::npos) << rest.message();
        _owned.reset();
    }
}

// The window draws on a render thread of its own and tells of each frame from there, while the
// checks wait for frames on the GUI thread: frame counters made and dropped there one after
// another while frames keep coming (a shape turning for ever) each see a frame, and none is
// reached into once it is gone.
TEST_F(ScreenChecks, FramesAreWaitedForOnTheGuiThreadWhileTheRenderThreadDraws)
{
    QQuickItem *scene = load(
        R"(Rectangle { width: 20; height: 20; RotationAnimation on rotation { from: 0; to: 360; duration: 500; loops: Animation.Infinite } })",
        false);
    ASSERT_NE(scene, nullptr);
    // Shared with the connection, so a frame told while the test ends touches nothing gone.
    const auto drawnOffTheGuiThread = std::make_shared<std::atomic<int>>(0);
    QObject probe;
    QObject::connect(
        shell.window, &QQuickWindow::frameSwapped, &probe,
        [drawnOffTheGuiThread] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++*drawnOffTheGuiThread;
        },
        Qt::DirectConnection);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(shell.nextFrameDrawn()) << "wait " << i;
    EXPECT_TRUE(shell.atRest(std::chrono::seconds(10)));
    EXPECT_GT(drawnOffTheGuiThread->load(), 0) << "the GUI tests draw on a render thread";
}

// A long name may end in an ellipsis; an amount may not, whatever long currency symbol precedes it.
TEST_F(ScreenChecks, ATextCutShortPassesOnlyWhileItsDigitsShow)
{
    const QString symbol = LongUserTexts::widestCurrencySymbol();
    const QString client = LongUserTexts::unbroken("Client", 60);
    struct Case
    {
        QString text;
        int width;
        bool passes;
    };
    const Case cases[] = {
        {symbol + QStringLiteral("1,250.00"), 48, false},
        {QStringLiteral("1,250.00 ") + client, 200, true},
        {QStringLiteral("Invoice for ") + client, 200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QQuickItem *scene = load(QStringLiteral("Label { objectName: \"cut\"; width: %1; elide: Text.ElideRight; text: \"%2\" }")
                                     .arg(QString::number(c.width), c.text)
                                     .toUtf8());
        ASSERT_NE(scene, nullptr);
        QQuickItem *label = shell.find(QStringLiteral("cut"), scene);
        ASSERT_TRUE(label && label->property("truncated").toBool());
        QStringList found;
        collectTextsOutOfBounds(scene, shell.window->width(), false, found, {symbol, client});
        EXPECT_EQ(found.isEmpty(), c.passes) << found.join(QLatin1Char('\n')).toStdString();
        _owned.reset();
    }
}

} // namespace
} // namespace pq::test
