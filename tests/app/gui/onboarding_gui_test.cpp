// The set-up wizard in the real app over the real provider graph and the fake cloud: a new user
// goes through every step by clicking, finishes and lands on home; a second start goes home.
#include "cloud_shell_fixture.h"

#include "features/onboarding/onboarding_controller.h"
#include "services/email/email_providers.h"

namespace pq::test {
namespace {

class OnboardingGui : public CloudShellFixture
{
protected:
    OnboardingController *wizard()
    {
        QQuickItem *screen = find(QStringLiteral("onboardingScreen"));
        return screen ? screen->property("controller").value<OnboardingController *>() : nullptr;
    }
    // A shown scroll hint never lies over the page.
    void expectHintsBesideThePage(const char *where)
    {
        QQuickItem *gate = find(QStringLiteral("scrollGate"));
        for (const char *name : {"scrollHintUp", "scrollHintDown"}) {
            QQuickItem *hint = find(QString::fromLatin1(name));
            ASSERT_NE(hint, nullptr);
            if (hint->property("shown").toBool())
                EXPECT_LT(overlapHeight(hint, gate), 0.5) << name << " " << where << " of "
                                                          << wizard()->title().toStdString();
        }
    }
    // Scrolls the page to its end (the gate then lets Next through) and presses Next. A page
    // that grows after the scroll closes the gate again, so this scrolls again until the
    // press has moved the wizard on. On the way it checks that the hints keep clear of the page
    // at its start and that the page's end comes fully into view.
    void scrollToEndAndNext()
    {
        const int serial = wizard()->pageSerial();
        {
            QQuickItem *gate = find(QStringLiteral("scrollGate"));
            ASSERT_NE(gate, nullptr);
            const auto overflows = [&] {
                return gate->property("contentHeight").toDouble() > gate->height() + 0.5;
            };
            ASSERT_TRUE(waitUntil([&] {
                return gate->property("contentHeight").toDouble() > 0 && wizard()->moreBelow() == overflows();
            }));
            expectHintsBesideThePage("at the start");
            if (overflows()) {
                gate->setProperty("contentY", gate->property("contentHeight").toDouble() - gate->height());
                ASSERT_TRUE(waitUntil([&] { return wizard()->moreAbove() && !wizard()->moreBelow(); }));
                auto *page = gate->property("contentItem").value<QQuickItem *>()->childItems().value(0);
                ASSERT_NE(page, nullptr);
                EXPECT_LE(sceneRect(page).bottom(), sceneRect(gate).bottom() + 0.5) << wizard()->title().toStdString();
                expectHintsBesideThePage("at the end");
            }
        }
        for (int attempt = 0; attempt < 5 && wizard()->pageSerial() == serial; ++attempt) {
            QQuickItem *gate = find(QStringLiteral("scrollGate"));
            ASSERT_NE(gate, nullptr);
            waitUntil([&] { return gate->property("contentHeight").toDouble() > 0; });
            const double max = std::max(0.0, gate->property("contentHeight").toDouble() - gate->height());
            gate->setProperty("contentY", max);
            ASSERT_TRUE(waitUntil([&] { return wizard()->canGoNext(); })) << wizard()->title().toStdString();
            click(QStringLiteral("nextButton"));
            waitUntil([&] { return wizard()->pageSerial() != serial; }, std::chrono::seconds(2));
        }
        ASSERT_NE(wizard()->pageSerial(), serial) << wizard()->title().toStdString();
    }
};

TEST_F(OnboardingGui, NewUserGoesThroughEveryStepFinishesAndLandsHome)
{
    signIn();
    startShell({backendFunctionsOverride()}, true);
    resize(900, 820);
    ASSERT_TRUE(runUntil(QStringLiteral("/onboarding"), milliseconds(10000)));
    ASSERT_TRUE(runUntil(QStringLiteral("/onboarding"), milliseconds(10000))) << router().location().toStdString();
    EXPECT_EQ(textOf(find(QStringLiteral("onboardingTitle"))), QStringLiteral("Choose your Drive folder"));
    EXPECT_FALSE(find(QStringLiteral("nextButton"))->isEnabled());
    screenshot(QStringLiteral("onboarding_1_folder"));

    // "Create new folder": the dialog opens with "Plumquill" selected; typing replaces it.
    click(QStringLiteral("createFolderButton"));
    ASSERT_TRUE(shown(QStringLiteral("folderNameField")));
    // Typing waits for the dialog to open: it fills in the name and takes the focus then.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("folderNameField"))->hasActiveFocus(); }));
    EXPECT_EQ(textOf(find(QStringLiteral("folderNameField"))), QStringLiteral("Plumquill"));
    screenshot(QStringLiteral("onboarding_1b_new_folder_dialog"));
    typeText(QStringLiteral("Books"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard()->selectedFolder().has_value() && !wizard()->folderResolving(); }));
    EXPECT_EQ(wizard()->selectedFolder()->name, QStringLiteral("Books"));
    ASSERT_TRUE(shown(QStringLiteral("selectedFolderLabel")));
    screenshot(QStringLiteral("onboarding_1c_folder_selected"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("dateFormatStep")));
    EXPECT_TRUE(find(QStringLiteral("businessNameError"))->isVisible());
    click(QStringLiteral("businessNameField"));
    typeText(QStringLiteral("Ada's Plumbing"));
    ASSERT_TRUE(waitUntil([&] { return wizard()->businessName() == QStringLiteral("Ada's Plumbing"); }));
    screenshot(QStringLiteral("onboarding_2_details"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("categorySetupStep")));
    click(QStringLiteral("addCategoryField"));
    typeText(QStringLiteral("Travel"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard()->columns().contains(QStringLiteral("Travel")); }));
    screenshot(QStringLiteral("onboarding_3_categories"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("businessPercentSetupStep")));
    screenshot(QStringLiteral("onboarding_4_percent"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("taxSetupStep")));
    wizard()->chooseTaxOption(QStringLiteral("GST"));
    ASSERT_TRUE(shown(QStringLiteral("taxRateField")));
    click(QStringLiteral("taxRateField"));
    typeText(QStringLiteral("10"));
    screenshot(QStringLiteral("onboarding_5_tax"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("emailForwardingSetupStep")));
    ASSERT_TRUE(shown(QStringLiteral("emailAddress")));
    click(QStringLiteral("copyAddressButton"));
    EXPECT_EQ(clipboard.text(), wizard()->emailAddress());
    screenshot(QStringLiteral("onboarding_6_email"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("reviewStep")));
    EXPECT_EQ(textOf(find(QStringLiteral("nextButton"))), QStringLiteral("Finish"));
    screenshot(QStringLiteral("onboarding_7_review"));
    QQuickItem *gate = find(QStringLiteral("scrollGate"));
    gate->setProperty("contentY", std::max(0.0, gate->property("contentHeight").toDouble() - gate->height()));
    screenshot(QStringLiteral("onboarding_7b_review_end"));
    ASSERT_TRUE(waitUntil([&] { return wizard()->canGoNext(); }));
    click(QStringLiteral("nextButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(60000)));
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
    EXPECT_TRUE(storedActiveRoot().has_value());
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();

    // A second start goes straight home.
    closeShell();
    startShell({backendFunctionsOverride()}, true);
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(10000)));
    EXPECT_TRUE(shown(QStringLiteral("homeScreen")));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
