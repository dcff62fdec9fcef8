// The screen checks themselves, on small scenes in the app's window: what they must find, and
// what they must let pass.
#include "gui_fixture.h"
#include "screen_checks.h"

#include <QQmlComponent>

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
    // The scene over the app's own screen, drawn and still.
    QQuickItem *load(const QByteArray &body)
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
            EXPECT_TRUE(waitUntil([&] { return popupsStill(shell.window->contentItem()); }));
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
        {"one of them cut away by a clip",
         R"(Label { text: "Shown" } Item { y: 40; width: 200; height: 40; clip: true; Label { y: -40; text: "Cut" } })", false},
        {"one in an open popup",
         R"(Label { text: "Under the dialog" } Popup { visible: true; x: 0; y: 0; Label { text: "Dialog" } })", false},
        {"scrolled content under a fixed button",
         R"(Flickable { width: 300; height: 100; contentHeight: 400; clip: true
                Label { y: 60; text: "Scrolled under" } }
            Button { y: 50; text: "New" })", false},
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
