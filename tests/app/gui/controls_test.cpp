/*
 * Exercises single QML controls (colour row, date picker, toggle, choice chip, buttons, field
 * label) inside the running app's window, with no project or cloud behind them. Each test loads a
 * small piece of QML over the signed-out app, drives it with real clicks and keys, and reads the
 * outcome back from properties. Where a control reports through a signal, the harness around it
 * plays the owner and appends each report to a list, so a test can check what was reported, how
 * often and in which order. The shell has to be started before a harness is loaded, because the
 * harness uses its engine and window.
 */
#include "gui_fixture.h"

#include "ui/app_theme.h"

#include <QQmlComponent>

#include <functional>

namespace pq::test {
namespace {

// Holds the running shell and the one harness item currently loaded into it. A fatal failure in
// SetUp keeps the test body from running, so tests may use the window without checking it.
class Controls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shell.state.setSignedOut();
        ASSERT_TRUE(shell.start());
    }
    // Builds an item from QML source and lays it over the app's own screen. Returns null, with the
    // QML errors in the test log, when the source does not compile. The fixture keeps ownership:
    // the pointer, and those found inside the item, are valid until the next load or the end of
    // the test.
    QQuickItem *load(const QByteArray &qml)
    {
        QQmlComponent component(&shell.app->engine());
        // The URL names the in-memory source and is the base for resolving relative references in
        // it; the QML itself comes from the byte array.
        component.setData(qml, QUrl(QStringLiteral("qrc:/Plumquill/test/ControlsHarness.qml")));
        QObject *object = component.create();
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        auto *item = qobject_cast<QQuickItem *>(object);
        if (item) {
            item->setParent(shell.window->contentItem());
            // The QObject parent set above does not make an item appear; the visual parent does,
            // and it is what places the item in the window's scene.
            item->setParentItem(shell.window->contentItem());
            // Stacks the harness above its siblings in the window, so clicks land on it and not on
            // the app's screen beneath.
            item->setZ(500);
            // Deletes the harness of an earlier load, which lets a test load several in a loop
            // without finding two of the same name.
            _owned.reset(item);
        }
        shell.settle(50);
        return item;
    }
    // Replaces the field's text the way a user would, one key at a time, so that the control's own
    // input handling sees each character. Works for Latin-1 text alone, since every character is
    // sent as a Latin-1 key.
    void typeInto(QQuickItem *field, const QString &text)
    {
        shell.click(field);
        field->forceActiveFocus();
        field->setProperty("text", QString());
        for (const QChar c : text)
            QTest::keyClick(shell.window, c.toLatin1());
        QCoreApplication::processEvents();
    }

    ShellWindow shell;
    // Declared after the shell so that it is destroyed first, while the engine and window its item
    // lives in still exist.
    std::unique_ptr<QQuickItem> _owned;
};

// The owner closes the loop: a picked colour is recorded and then written to the property that the
// row's colour is bound to. Without that write the row would go on being given the old colour.
const QByteArray colourRowHarness = R"(
import QtQuick
import Plumquill
Rectangle {
    id: owner
    property color chosen: "#FF0000"
    property var reports: []
    width: 480; height: 140; color: "white"
    ColorPickerRow {
        objectName: "colourRow"
        width: 460
        label: "Accent colour"
        helpText: "Used for invoice headings."
        color: owner.chosen
        onColorPicked: function (c) { owner.reports = owner.reports.concat([c.toString()]); owner.chosen = c }
    }
}
)";

TEST_F(Controls, ColourRowAcceptsLowerCaseHexWithoutHashAndShowsItNormalised)
{
    QQuickItem *owner = load(colourRowHarness);
    ASSERT_NE(owner, nullptr);
    QQuickItem *field = shell.find(QStringLiteral("hexField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(textOf(field), QStringLiteral("#FF0000"));

    typeInto(field, QStringLiteral("1ea7fd"));
    const QStringList reports = owner->property("reports").toStringList();
    ASSERT_FALSE(reports.isEmpty());
    // QML turns a colour into lower-case text, so the report reads #1ea7fd while the field shows
    // the same colour in capitals.
    EXPECT_EQ(reports.last(), QStringLiteral("#1ea7fd"));
    EXPECT_EQ(owner->property("chosen").value<QColor>(), QColor(0x1E, 0xA7, 0xFD));
    EXPECT_EQ(textOf(field), QStringLiteral("#1EA7FD"));
    EXPECT_EQ(shell.find(QStringLiteral("colorSwatch"))->property("color").value<QColor>(), QColor(0x1E, 0xA7, 0xFD));
}

TEST_F(Controls, ColourRowReportsNothingForFiveDigits)
{
    QQuickItem *owner = load(colourRowHarness);
    QQuickItem *field = shell.find(QStringLiteral("hexField"));
    typeInto(field, QStringLiteral("1ea7f"));
    EXPECT_TRUE(owner->property("reports").toStringList().isEmpty());
    EXPECT_EQ(textOf(field), QStringLiteral("1EA7F")); // left as typed, capitalised
    EXPECT_EQ(owner->property("chosen").value<QColor>(), QColor(0xFF, 0, 0));
}

TEST_F(Controls, ColourDialogCancelKeepsTheColour)
{
    QQuickItem *owner = load(colourRowHarness);
    shell.click(shell.find(QStringLiteral("colorSwatch")));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("saturationValueArea")));
    shell.settle(300);
    QQuickItem *area = shell.find(QStringLiteral("saturationValueArea"));
    // Picks another point in the dialog first, at 20 % of the width and 70 % of the height;
    // cancelling an untouched dialog would not show that a choice is dropped.
    shell.clickAt(area->mapToScene(QPointF(area->width() * 0.2, area->height() * 0.7)).toPoint());
    shell.click(shell.find(QStringLiteral("cancelButton")));
    shell.settle(300);
    EXPECT_TRUE(owner->property("reports").toStringList().isEmpty());
    EXPECT_EQ(textOf(shell.find(QStringLiteral("hexField"))), QStringLiteral("#FF0000"));
}

// JavaScript months count from zero: the picker opens on 4 March 2025 at 15:30 and its range runs
// from 2 March to 10 April. The recorded text adds one to the month and pads nothing, so midnight
// on 9 April becomes "2025-4-9 0:0".
const QByteArray datePickerHarness = R"(
import QtQuick
import Plumquill
Item {
    id: owner
    property var picks: []
    width: 480; height: 560
    function start() { picker.openFor(new Date(2025, 2, 4, 15, 30)) }
    DatePickerDialog {
        id: picker
        minimumDate: new Date(2025, 2, 2)
        maximumDate: new Date(2025, 3, 10, 9, 0)
        onPicked: function (d) {
            owner.picks = owner.picks.concat([d.getFullYear() + "-" + (d.getMonth() + 1) + "-" + d.getDate()
                                              + " " + d.getHours() + ":" + d.getMinutes()])
        }
    }
}
)";

TEST_F(Controls, DatePickerReportsOnlyOkAndStartsTheDay)
{
    QQuickItem *owner = load(datePickerHarness);
    ASSERT_NE(owner, nullptr);
    const auto picks = [owner] { return owner->property("picks").toStringList(); };
    // Each opening begins again from 4 March, while the list of picks carries on across openings;
    // the counts expected below are therefore running totals.
    const auto start = [&] {
        QMetaObject::invokeMethod(owner, "start");
        EXPECT_TRUE(shell.waitForVisible(QStringLiteral("datePickerGrid")));
        shell.settle(300);
    };

    // Escape and Cancel report nothing, whatever was selected meanwhile.
    start();
    EXPECT_EQ(shell.text(QStringLiteral("datePickerMonthTitle")), QStringLiteral("March 2025"));
    EXPECT_EQ(shell.text(QStringLiteral("datePickerSelection")), QStringLiteral("Tue 4 Mar 2025"));
    shell.click(shell.find(QStringLiteral("datePickerDay_2025-03-20")));
    EXPECT_EQ(shell.text(QStringLiteral("datePickerSelection")), QStringLiteral("Thu 20 Mar 2025"));
    QTest::keyClick(shell.window, Qt::Key_Escape);
    ASSERT_TRUE(shell.waitForGone(QStringLiteral("datePickerGrid")));
    start();
    EXPECT_EQ(shell.text(QStringLiteral("datePickerSelection")), QStringLiteral("Tue 4 Mar 2025"));
    shell.click(shell.find(QStringLiteral("datePickerDay_2025-03-20")));
    shell.click(shell.find(QStringLiteral("datePickerCancel")));
    ASSERT_TRUE(shell.waitForGone(QStringLiteral("datePickerGrid")));
    EXPECT_TRUE(picks().isEmpty());

    // A day before the range cannot be taken; the next page, a tap and a key, then OK.
    start();
    shell.click(shell.find(QStringLiteral("datePickerDay_2025-03-01")));
    EXPECT_EQ(shell.text(QStringLiteral("datePickerSelection")), QStringLiteral("Tue 4 Mar 2025"));
    shell.click(shell.find(QStringLiteral("datePickerNextMonth")));
    EXPECT_EQ(shell.text(QStringLiteral("datePickerMonthTitle")), QStringLiteral("April 2025"));
    // The range ends on 10 April, so there is no May page to go to.
    EXPECT_FALSE(shell.find(QStringLiteral("datePickerNextMonth"))->isEnabled());
    shell.click(shell.find(QStringLiteral("datePickerDay_2025-04-08")));
    QTest::keyClick(shell.window, Qt::Key_Right);
    EXPECT_EQ(shell.text(QStringLiteral("datePickerSelection")), QStringLiteral("Wed 9 Apr 2025"));
    shell.screenshot(QStringLiteral("date_picker_dialog"));
    shell.click(shell.find(QStringLiteral("datePickerOk")));
    ASSERT_TRUE(waitUntil([&] { return picks().size() == 1; }));
    // The tap chose the 8th and the Right key moved to the 9th. The time is 0:0 although the
    // picker was opened with 15:30.
    EXPECT_EQ(picks().first(), QStringLiteral("2025-4-9 0:0"));
    ASSERT_TRUE(shell.waitForGone(QStringLiteral("datePickerGrid")));

    // Enter picks too.
    start();
    // Down moves one week, from the 4th to the 11th.
    QTest::keyClick(shell.window, Qt::Key_Down);
    QTest::keyClick(shell.window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return picks().size() == 2; }));
    EXPECT_EQ(picks().last(), QStringLiteral("2025-3-11 0:0"));
    EXPECT_TRUE(shell.qmlWarnings.isEmpty()) << shell.warnings();
}

// The harness records taps but never changes its value, which stays "neither". The toggle must
// then show the first option, and a tap on either side is still reported.
TEST_F(Controls, ToggleReportsTapsOnlyWithAnOwnerAndShowsFirstForUnknownValue)
{
    QQuickItem *owner = load(R"(
import QtQuick
import Plumquill
Item {
    id: owner
    property var value: "neither"
    property var taps: []
    property bool interactive: true
    width: 320; height: 60
    GradientLiftToggle {
        objectName: "toggle"
        width: 300
        firstLabel: "Miles"; firstValue: "mi"
        secondLabel: "Kilometres"; secondValue: "km"
        value: owner.value
        interactive: owner.interactive
        onChanged: function (v) { owner.taps = owner.taps.concat([v]) }
    }
}
)");
    QQuickItem *toggle = shell.find(QStringLiteral("toggle"));
    EXPECT_FALSE(toggle->property("secondSelected").toBool());
    const auto taps = [owner] { return owner->property("taps").toStringList(); };
    shell.click(shell.find(QStringLiteral("secondOption")));
    ASSERT_TRUE(waitUntil([&] { return taps().size() == 1; }));
    shell.settle(400); // past the double-click interval
    shell.click(shell.find(QStringLiteral("firstOption")));
    ASSERT_TRUE(waitUntil([&] { return taps().size() == 2; }));
    EXPECT_EQ(taps(), QStringList({"km", "mi"}));
    owner->setProperty("interactive", false);
    shell.settle(400);
    shell.click(shell.find(QStringLiteral("secondOption")));
    // An absent report cannot be waited for, so a late one is given time to arrive before the
    // count is checked.
    shell.settle(100);
    EXPECT_EQ(taps().size(), 2);
}

// The owner writes each flag back, so the chip goes from off to on to off and the two reports must
// be true, then false.
TEST_F(Controls, ChoiceChipReportsTheOppositeOfItsFlag)
{
    QQuickItem *owner = load(R"(
import QtQuick
import Plumquill
Item {
    id: owner
    property bool on: false
    property var reports: []
    width: 200; height: 60
    GradientLiftChoiceChip {
        objectName: "chip"
        label: "Fuel"
        selected: owner.on
        onSelectionChanged: function (flag) { owner.reports = owner.reports.concat([flag]); owner.on = flag }
    }
}
)");
    QQuickItem *chip = shell.find(QStringLiteral("chip"));
    shell.click(chip);
    ASSERT_TRUE(waitUntil([&] { return owner->property("reports").toList().size() == 1; }));
    shell.settle(400); // past the double-click interval
    shell.click(chip);
    ASSERT_TRUE(waitUntil([&] { return owner->property("reports").toList().size() == 2; }));
    const QVariantList reports = owner->property("reports").toList();
    EXPECT_TRUE(reports.at(0).toBool());
    EXPECT_FALSE(reports.at(1).toBool());
}

TEST_F(Controls, DisabledFilledButtonHasNoGradientOrShadow)
{
    QQuickItem *button = load("import QtQuick\nimport Plumquill\nLiftButton { text: \"Save\"; enabled: false }\n");
    ASSERT_NE(button, nullptr);
    QList<QQuickItem *> surfaces;
    collect(button, QStringLiteral("liftSurface"), surfaces);
    ASSERT_EQ(surfaces.size(), 1);
    EXPECT_FALSE(surfaces.first()->isVisible());
    QList<QQuickItem *> labels;
    collect(button, QStringLiteral("label"), labels);
    EXPECT_EQ(labels.first()->property("color").value<QColor>().rgba(), AppTheme().disabledForeground().rgba());
    // The same button is enabled in place, so the pointers collected while it was disabled stay
    // good and show the change.
    button->setProperty("enabled", true);
    EXPECT_TRUE(surfaces.first()->isVisible());
    EXPECT_EQ(labels.first()->property("color").value<QColor>().rgba(), AppTheme().onPrimary().rgba());
}

// Stretched wider than their text, the filled and outlined buttons keep their icon and label in
// the middle; an icon-only button centres its icon.
TEST_F(Controls, WideAndIconOnlyButtonsCentreTheirContent)
{
    struct Case
    {
        const char *qml;
        const char *part;
    };
    for (const Case c : {Case{"LiftButton { width: 600; text: \"Save\" }", "label"},
                         Case{"LiftOutlinedButton { width: 400; text: \"Close\"; iconName: \"eye\" }", "label"},
                         Case{"LiftButton { width: 88; text: \"\"; iconName: \"add\" }", "icon"}}) {
        QQuickItem *button = load(QByteArray("import QtQuick\nimport Plumquill\n") + c.qml);
        ASSERT_NE(button, nullptr) << c.qml;
        auto *content = button->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(content, nullptr);
        // The visible parts of the content, from the leftmost to the rightmost edge.
        double left = button->width();
        double right = 0;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(QQuickItem *)> span = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (!child->isVisible() || child->width() <= 0)
                    continue;
                // Only leaves and texts are measured. A container can be wider than what it shows,
                // and its box would look centred even with the label off to one side, so its
                // children are walked instead.
                if (child->childItems().isEmpty() || child->inherits("QQuickText")) {
                    const QRectF box = child->mapRectToItem(button, QRectF(0, 0, child->width(), child->height()));
                    left = std::min(left, box.left());
                    right = std::max(right, box.right());
                } else {
                    span(child);
                }
            }
        };
        span(content);
        ASSERT_LT(left, right) << c.qml;
        // For the 600 wide button the middle of the visible content must lie within 1 of 300, for
        // the 88 wide one within 1 of 44.
        EXPECT_NEAR((left + right) / 2, button->width() / 2, 1.0) << c.qml << " (" << c.part << ")";
    }
}

TEST_F(Controls, RequiredFieldLabelMarksOnlyATrailingSpaceAsterisk)
{
    struct Case
    {
        const char *label;
        const char *text;
        bool marker;
    };
    // Only a space followed by an asterisk at the end is taken off and shown as the marker.
    // "Category*" has no space and "*" has nothing before it, so both stay as plain text.
    for (const Case c : {Case{"Category *", "Category", true}, Case{"Category*", "Category*", false},
                         Case{"*", "*", false}}) {
        QQuickItem *owner = load(QByteArray("import QtQuick\nimport Plumquill\nRequiredFieldLabel { text: \"") + c.label + "\" }");
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(textOf(owner->findChild<QQuickItem *>(QStringLiteral("fieldText"))), QString::fromUtf8(c.text));
        // The marker item is there in all three cases and is merely hidden when the label needs
        // none, so visibility is what tells them apart.
        QQuickItem *marker = owner->findChild<QQuickItem *>(QStringLiteral("requiredMarker"));
        EXPECT_EQ(marker->isVisible(), c.marker) << c.label;
        if (c.marker) {
            EXPECT_EQ(marker->property("color").value<QColor>(), QColor(Qt::red));
        }
    }
}

} // namespace
} // namespace pq::test
