/*
 * Drives the snack bars and modal dialogs of a running shell window and checks both what is drawn
 * and what the caller gets back. A dialog call returns at once with a pending answer, so a test
 * holds that answer, waits for the dialog to show, clicks like a user and only then waits for the
 * result. Items are found by object name, and several dialogs share names such as confirmButton,
 * so one dialog has to be gone before the next is examined. Snack bars run on the shell's clock,
 * which a test moves by hand.
 */
#include "gui_fixture.h"

#include "base/exceptions.h"
#include "ui/app_theme.h"

namespace pq::test {
namespace {

class MessageFunctions : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so no test works on a window that
    // did not start.
    void SetUp() override
    {
        shell.state.setSignedOut();
        ASSERT_TRUE(shell.start());
    }
    // A point of the window outside any centred dialog.
    QPoint outside() const { return QPoint(8, 8); }

    // GoogleTest builds a new fixture for each test, so no dialog, notice or clipboard text
    // carries over from one test to another.
    ShellWindow shell;
};

TEST_F(MessageFunctions, SecondSnackBarReplacesTheFirstAtOnce)
{
    shell.messages().showAppSnackBar(QStringLiteral("Saved"));
    ASSERT_TRUE(waitUntil([&] { return textOf(shell.find(QStringLiteral("snackBarText"))) == QLatin1String("Saved"); }));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("snackBar")));

    shell.messages().showAppSnackBar(QStringLiteral("Filed into 2025"));
    // The manual clock never lets the first one's display time pass: the second follows the
    // first's exit at once.
    ASSERT_TRUE(waitUntil([&] {
        // The bar is looked up again on each poll and checked for null, so the condition holds
        // whether the second notice reuses the first one's item or gets a new one.
        QQuickItem *bar = shell.find(QStringLiteral("snackBar"));
        return bar && bar->isVisible() && bar->opacity() > 0.99
               && textOf(shell.find(QStringLiteral("snackBarText"))) == QLatin1String("Filed into 2025");
    }));
    // Replaced means one bar in the window, not a second one stacked on the first.
    EXPECT_EQ(shell.window->findChildren<QQuickItem *>(QStringLiteral("snackBar")).size(), 1);

    // It goes by itself after its display time.
    shell.advance(MessagePresenter::snackBarDisplayTime);
    EXPECT_TRUE(waitUntil([&] { return !shell.find(QStringLiteral("snackBar"))->isVisible(); }));
}

TEST_F(MessageFunctions, ConfirmDeleteAnswersFalseForOutsideTapAndCancelTrueForDelete)
{
    // The action is either the word "outside", for a tap beside the dialog, or the object name of
    // the button to press.
    struct Step
    {
        const char *action;
        bool expected;
    };
    for (const Step step : {Step{"outside", false}, Step{"cancelButton", false}, Step{"confirmButton", true}}) {
        auto answer = shell.messages().confirmDelete(QStringLiteral("Delete receipt?"),
                                                     QStringLiteral("Tesco 12.50 will be moved to the rubbish."));
        ASSERT_TRUE(shell.waitForVisible(QStringLiteral("confirmDeleteDialog"))) << step.action;
        shell.settle(300); // the dialog's opening transition
        EXPECT_EQ(textOf(shell.find(QStringLiteral("dialogTitle"))), QStringLiteral("Delete receipt?"));
        if (QString::fromLatin1(step.action) == QLatin1String("outside"))
            shell.clickAt(outside());
        else
            shell.click(shell.find(QString::fromLatin1(step.action)));
        // Waiting any earlier would only run into the 30 second limit, since the answer arrives
        // with the click. The move gives the answer up, so each round asks for a new one.
        EXPECT_EQ(waitFor(std::move(answer), std::chrono::seconds(30)), step.expected) << step.action;
        ASSERT_TRUE(shell.waitForGone(QStringLiteral("confirmDeleteDialog")));
    }
}

TEST_F(MessageFunctions, ErrorRetryDialogIsNotClosedByAnOutsideTap)
{
    ErrorDetail detail = ErrorDetail::from(errorOf(TimeoutException(QStringLiteral("timed out"))));
    // The second argument names the action that failed: "Save" gives the title "Save failed".
    auto answer = shell.messages().showErrorRetryDialog(detail, QStringLiteral("Save"));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("errorRetryDialog")));
    shell.settle(300);
    EXPECT_EQ(textOf(shell.find(QStringLiteral("dialogTitle"))), QStringLiteral("Save failed"));
    EXPECT_EQ(textOf(shell.find(QStringLiteral("errorBannerMessage"))),
              QStringLiteral("This is taking longer than expected — likely a slow or interrupted connection."));
    EXPECT_EQ(textOf(shell.find(QStringLiteral("errorBannerHint"))),
              QStringLiteral("No need to worry — nothing's been lost. Tap Retry whenever you're ready."));
    EXPECT_EQ(textOf(shell.find(QStringLiteral("confirmButton"))), QStringLiteral("Retry"));

    shell.clickAt(outside());
    // Gives a wrongly accepted tap time to close the dialog; checked straight after the click, a
    // dialog on its way out could still count as visible.
    shell.settle(300);
    EXPECT_TRUE(shell.find(QStringLiteral("errorRetryDialog"))->isVisible());
    // Still pending means the tap did not answer the caller behind the scenes either.
    EXPECT_EQ(shell.messages().pendingDialogs().size(), 1u);

    shell.click(shell.find(QStringLiteral("confirmButton")));
    EXPECT_TRUE(waitFor(std::move(answer), std::chrono::seconds(30)));
}

TEST_F(MessageFunctions, MessageDialogClosesWithOkOrAnOutsideTap)
{
    for (const bool viaOk : {true, false}) {
        // The text carries a tag and an ampersand so that the format check below matters: as plain
        // text they appear as typed and are not read as markup.
        auto closed = shell.messages().showAppMessageDialog(QStringLiteral("Export finished"),
                                                           QStringLiteral("<b>Not bold</b> & plain"));
        ASSERT_TRUE(shell.waitForVisible(QStringLiteral("messageDialog")));
        shell.settle(300);
        QQuickItem *message = shell.find(QStringLiteral("dialogMessage"));
        EXPECT_EQ(message->property("textFormat").toInt(), int(Qt::PlainText));
        if (viaOk)
            shell.click(shell.find(QStringLiteral("okButton")));
        else
            shell.clickAt(outside());
        // There is no value to compare; that the wait ends at all shows that both ways of closing
        // release the caller.
        waitFor(std::move(closed), std::chrono::seconds(30));
        ASSERT_TRUE(shell.waitForGone(QStringLiteral("messageDialog")));
    }
}

TEST_F(MessageFunctions, BannerCopiesTheFullReportAndSaysSo)
{
    // Words wrapped as UserWords reach the banner unchanged, unlike the timeout above, whose
    // "timed out" is replaced by a friendlier sentence.
    ErrorDetail detail = ErrorDetail::from(errorOf(StateError(UserWords(u"The cashbook is read-only."))));
    auto answer = shell.messages().showErrorRetryDialog(detail, QStringLiteral("Save"));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("copyDetailsButton")));
    shell.settle(300);
    EXPECT_EQ(textOf(shell.find(QStringLiteral("errorBannerMessage"))), QStringLiteral("The cashbook is read-only."));
    shell.click(shell.find(QStringLiteral("copyDetailsButton")));
    const QString report = shell.clipboard.text();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Context: Save\nError type: StateError\nError: The cashbook is read-only.\n")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Stack trace:\n")));
    EXPECT_EQ(shell.messages().snackText(), QStringLiteral("Error details copied to clipboard"));
    shell.click(shell.find(QStringLiteral("cancelButton")));
    // Cancel answers false, the counterpart of Retry's true. Copying the details before it leaves
    // the dialog open and unanswered.
    EXPECT_FALSE(waitFor(std::move(answer), std::chrono::seconds(30)));
}

// A failure told in a message dialog says the screen's prefix and the banner's words; the
// server's own text is only in the copied report.
TEST_F(MessageFunctions, FailureDialogSaysTheWordsAndCopiesTheRawText)
{
    ErrorDetail detail = ErrorDetail::from(
        errorOf(ApiException(503, QStringLiteral("Backend Error"), QStringLiteral("Drive files.list"))));
    auto closed = shell.messages().showFailureDialog(QStringLiteral("Connection problem"),
                                                     QStringLiteral("Could not export: "), detail,
                                                     QStringLiteral("Export"));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("copyDetailsButton")));
    const QString message = textOf(shell.find(QStringLiteral("dialogMessage")));
    // The expected line comes from the same helper the app offers, so rewording it does not break
    // this test; the checks below separately keep the status code and the server's text out.
    EXPECT_EQ(message, failureLine(QStringLiteral("Could not export: "), detail.error()));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Could not export: ")));
    EXPECT_FALSE(message.contains(QStringLiteral("503"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("Backend Error"))) << message.toStdString();
    // The dialog's own message already says the words, so the banner's copy of them stays hidden
    // while its copy button remains usable.
    EXPECT_FALSE(shell.find(QStringLiteral("errorBannerMessage"))->isVisible());

    shell.click(shell.find(QStringLiteral("copyDetailsButton")));
    const QString report = shell.clipboard.text();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Context: Export\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Backend Error"))) << report.toStdString();
    shell.click(shell.find(QStringLiteral("okButton")));
    waitFor(std::move(closed), std::chrono::seconds(30));
    ASSERT_TRUE(shell.waitForGone(QStringLiteral("messageDialog")));
}

// A notice shown while a modal dialog is open (such as "Error details copied to clipboard" from a
// dialog's banner) is drawn over the dialog's dimming, in its own colour, not greyed under it.
TEST_F(MessageFunctions, SnackBarShowsOverAnOpenDialogsDimming)
{
    auto closed = shell.messages().showAppMessageDialog(QStringLiteral("Export finished"), QStringLiteral("Done."));
    ASSERT_TRUE(shell.waitForVisible(QStringLiteral("messageDialog")));
    ASSERT_TRUE(waitUntil([&] {
        // A popup is a QObject but not an item, hence the search over plain objects. Its "opened"
        // property turns true only once the opening transition has ended, so the dimming is at
        // full strength when the notice appears.
        for (QObject *o : shell.window->contentItem()->findChildren<QObject *>())
            if (o->inherits("QQuickPopup") && o->property("opened").toBool())
                return true;
        return false;
    }));
    shell.messages().showAppSnackBar(QStringLiteral("Error details copied to clipboard"));
    QQuickItem *bar = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        bar = shell.find(QStringLiteral("snackBar"));
        return bar && bar->isVisible() && bar->opacity() > 0.99;
    }));
    ASSERT_TRUE(shell.nextFrameDrawn());
    const QImage shown = shell.window->grabWindow();
    // Inside the bar, left of its icon and text: the bar's own colour.
    const QRectF rect = sceneRect(bar);
    // The grabbed image is in device pixels while the scene is in logical ones: with a ratio of 2,
    // a bar starting at x 100 is sampled at (100 + 8) * 2 = 216.
    const QPointF at = QPointF(rect.left() + 8, rect.center().y()) * shown.devicePixelRatio();
    const QColor pixel = shown.pixelColor(at.toPoint());
    const QColor primary = AppTheme::blue().primary;
    // The differences of the three channels are added up: 4 off in each makes 12 and passes, 13 in
    // total fails.
    EXPECT_LE(std::abs(pixel.red() - primary.red()) + std::abs(pixel.green() - primary.green())
                  + std::abs(pixel.blue() - primary.blue()),
              12)
        << pixel.name().toStdString() << " for " << primary.name().toStdString();
    // And its action stays in reach: the text is the topmost item at its place.
    const QPointF textAt = sceneRect(shell.find(QStringLiteral("snackBarText"))).center();
    // childAt looks only at direct children of the content item, so it may return a layer holding
    // the bar and not the bar itself. The check below therefore accepts an ancestor, the bar or
    // something inside it, while an unrelated layer on top, such as the dialog's dimming, fails.
    QQuickItem *top = shell.window->contentItem()->childAt(textAt.x(), textAt.y());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isAncestorOf(bar) || top == bar || bar->isAncestorOf(top)) << top->metaObject()->className();

    shell.click(shell.find(QStringLiteral("okButton")));
    waitFor(std::move(closed), std::chrono::seconds(30));
}

} // namespace
} // namespace pq::test
