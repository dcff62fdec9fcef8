// The set-up wizard in the real app over the real provider graph and the fake cloud: a new user
// goes through every step by clicking, finishes and lands on home; a second start goes home.
// The demo offered first runs without one request and leaves nothing in the real project.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "core/number_text.h"
#include "features/cashbook/cashbook_view_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "services/email/email_providers.h"
#include "services/workspace/workspace_providers.h"

#include <QImage>
#include <QTemporaryDir>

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
    void expectLabelAbove(const QString &label, const QString &field, const QString &expected)
    {
        // Checked once the page's layout has placed the field under its label.
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem *l = find(label);
            QQuickItem *f = find(field);
            return l && f && l->isVisible() && textOf(l) == expected
                   && sceneRect(l).bottom() <= sceneRect(f).top() + 0.5 && sceneRect(f).top() - sceneRect(l).bottom() < 24;
        })) << label.toStdString();
    }
    // A shown edge arrow of a sideways-scrolling table never lies over a text of the table.
    void expectTableHintsBesideTheirTexts()
    {
        QQuickItem *page = find(QStringLiteral("reviewStep"));
        ASSERT_NE(page, nullptr);
        int shownHints = 0;
        for (QQuickItem *flick : findAll(QStringLiteral("horizontalFlickable"), page)) {
            QQuickItem *scroll = flick->parentItem();
            const QRectF view = sceneRect(flick);
            QList<QQuickItem *> texts;
            collectTexts(flick, texts);
            for (QQuickItem *hint : scroll->childItems()) {
                if (hint->objectName() != QLatin1String("leftHint") && hint->objectName() != QLatin1String("rightHint"))
                    continue;
                if (!hint->property("shown").toBool())
                    continue;
                ++shownHints;
                const QRectF covered = sceneRect(hint);
                for (QQuickItem *text : texts) {
                    const QRectF seen = sceneRect(text).intersected(view);
                    if (seen.isEmpty())
                        continue;
                    EXPECT_TRUE(seen.intersected(covered).isEmpty())
                        << hint->objectName().toStdString() << " over " << textOf(text).toStdString();
                }
            }
        }
        EXPECT_GT(shownHints, 0) << "the review's tables are wider than the page";
    }
    // From the folder step: a new folder of that name, then on to the details step.
    void createFolderAndGoOn(const QString &name)
    {
        click(QStringLiteral("createFolderButton"));
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("folderNameField"))->hasActiveFocus(); }));
        typeText(name);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return wizard()->selectedFolder().has_value() && !wizard()->folderResolving(); }));
        ASSERT_NO_FATAL_FAILURE(scrollToEndAndNext());
        ASSERT_TRUE(shown(QStringLiteral("dateFormatStep")));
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
    // Completes what a sample leaves open, then saves through the demo form's own button and dialogs.
    void saveThroughTheDemoForm()
    {
        OnboardingDemoStages *demo = wizard()->demo();
        clock.advance(DemoReceiptForm::minimumLoadTime);
        ASSERT_TRUE(waitUntil([&] { return demo->form() && !demo->form()->loading(); }, std::chrono::seconds(30)));
        DemoReceiptForm *form = demo->form();
        form->setItems(form->itemChips().value(0, QStringLiteral("Seedlings")));
        if (!form->isIncome())
            form->chooseCategory(QStringLiteral("Garden Supplies"));
        clickInForm(QStringLiteral("demoSaveButton"));
        ASSERT_TRUE(shown(QStringLiteral("saveProgressDialog")));
        clock.advance(4 * DemoReceiptForm::saveStepTime);
        ASSERT_TRUE(waitForGone(QStringLiteral("saveProgressDialog")));
        ASSERT_TRUE(shown(QStringLiteral("continueButton")));
        click(QStringLiteral("continueButton"));
        ASSERT_TRUE(waitForGone(QStringLiteral("saveConfirmationDialog")));
    }
    // Goes through every step by clicking, as a new user would, taking a screenshot of each
    // page (named with the prefix) and checking that its texts fit, until Finish lands home.
    void walkThroughEveryStep(const QString &prefix)
    {
        const auto shot = [&](const QString &name) {
            screenshot(prefix + name);
            EXPECT_TRUE(textsOutOfBounds().isEmpty()) << (prefix + name).toStdString() << ":\n"
                                                      << textsOutOfBounds().join("\n").toStdString();
        };
        ASSERT_TRUE(runUntil(QStringLiteral("/onboarding"), milliseconds(10000)));
        ASSERT_TRUE(runUntil(QStringLiteral("/onboarding"), milliseconds(10000))) << router().location().toStdString();
        ASSERT_TRUE(shown(QStringLiteral("demoPromptTitle")));
        click(QStringLiteral("demoPromptSkipButton"));
        ASSERT_TRUE(shown(QStringLiteral("onboardingTitle")));
        EXPECT_EQ(textOf(find(QStringLiteral("onboardingTitle"))), QStringLiteral("Choose your Drive folder"));
        EXPECT_FALSE(find(QStringLiteral("nextButton"))->isEnabled());
        shot(QStringLiteral("1_folder"));

        // "Create new folder": the dialog opens with "Plumquill" selected; typing replaces it.
        click(QStringLiteral("createFolderButton"));
        ASSERT_TRUE(shown(QStringLiteral("folderNameField")));
        // Typing waits for the dialog to open: it fills in the name and takes the focus then.
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("folderNameField"))->hasActiveFocus(); }));
        EXPECT_EQ(textOf(find(QStringLiteral("folderNameField"))), QStringLiteral("Plumquill"));
        shot(QStringLiteral("1b_new_folder_dialog"));
        typeText(QStringLiteral("Books"));
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return wizard()->selectedFolder().has_value() && !wizard()->folderResolving(); }));
        EXPECT_EQ(wizard()->selectedFolder()->name, QStringLiteral("Books"));
        ASSERT_TRUE(shown(QStringLiteral("selectedFolderLabel")));
        shot(QStringLiteral("1c_folder_selected"));
        scrollToEndAndNext();

        ASSERT_TRUE(shown(QStringLiteral("dateFormatStep")));
        EXPECT_TRUE(find(QStringLiteral("businessNameError"))->isVisible());
        expectLabelAbove(QStringLiteral("businessNameLabel"), QStringLiteral("businessNameField"), QStringLiteral("Business name"));
        // A name too long to be stored is stopped here, with the reason, not at Finish.
        click(QStringLiteral("businessNameField"));
        typeText(QString(120, u'A'));
        ASSERT_TRUE(showsText(QStringLiteral("businessNameError"), QString::fromUtf8("Too long \u2014 shorten it by 7 characters.")));
        {
            QQuickItem *gate = find(QStringLiteral("scrollGate"));
            gate->setProperty("contentY", std::max(0.0, gate->property("contentHeight").toDouble() - gate->height()));
            settle(30);
            EXPECT_FALSE(wizard()->canGoNext());
            EXPECT_FALSE(find(QStringLiteral("nextButton"))->isEnabled());
            shot(QStringLiteral("2a_details_too_long"));
            gate->setProperty("contentY", 0);
        }
        clickInForm(QStringLiteral("businessNameField"));
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        typeText(QStringLiteral("Ada's Plumbing"));
        ASSERT_TRUE(waitUntil([&] { return wizard()->businessName() == QStringLiteral("Ada's Plumbing"); }));
        shot(QStringLiteral("2_details"));
        scrollToEndAndNext();

        ASSERT_TRUE(shown(QStringLiteral("categorySetupStep")));
        click(QStringLiteral("addCategoryField"));
        typeText(QStringLiteral("Travel"));
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return wizard()->columns().contains(QStringLiteral("Travel")); }));
        shot(QStringLiteral("3_categories"));
        scrollToEndAndNext();

        ASSERT_TRUE(shown(QStringLiteral("businessPercentSetupStep")));
        // Every field shows the 100 the page says each category starts at.
        for (const QString &category : wizard()->percentCategories())
            EXPECT_EQ(text(QStringLiteral("percent_") + category), QStringLiteral("100")) << category.toStdString();
        // Text that is no number is refused where it was typed.
        clickInForm(QStringLiteral("percent_Travel"));
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        typeText(QStringLiteral("abc"));
        ASSERT_TRUE(shown(QStringLiteral("percentError_Travel")));
        EXPECT_FALSE(wizard()->canGoNext());
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        typeText(QStringLiteral("50"));
        ASSERT_TRUE(waitForGone(QStringLiteral("percentError_Travel")));
        EXPECT_EQ(wizard()->percentages().value(QStringLiteral("Travel")), 50.0);
        // Back to the page's start, where the walk to its end begins.
        find(QStringLiteral("scrollGate"))->setProperty("contentY", 0);
        ASSERT_TRUE(waitUntil([&] { return !wizard()->moreAbove(); }));
        shot(QStringLiteral("4_percent"));
        scrollToEndAndNext();

        ASSERT_TRUE(shown(QStringLiteral("taxSetupStep")));
        wizard()->chooseTaxOption(QStringLiteral("GST"));
        ASSERT_TRUE(shown(QStringLiteral("taxRateField")));
        click(QStringLiteral("taxRateField"));
        typeText(QStringLiteral("10"));
        wizard()->chooseTaxOption(QStringLiteral("Custom..."));
        ASSERT_TRUE(shown(QStringLiteral("customTaxNameField")));
        expectLabelAbove(QStringLiteral("customTaxNameLabel"), QStringLiteral("customTaxNameField"), QStringLiteral("Custom tax name"));
        EXPECT_EQ(text(QStringLiteral("customTaxNameField")), QStringLiteral("GST"));
        shot(QStringLiteral("5_tax"));
        scrollToEndAndNext();

        ASSERT_TRUE(shown(QStringLiteral("emailForwardingSetupStep")));
        ASSERT_TRUE(shown(QStringLiteral("emailAddress")));
        click(QStringLiteral("copyAddressButton"));
        EXPECT_EQ(clipboard.text(), wizard()->emailAddress());
        shot(QStringLiteral("6_email"));
        scrollToEndAndNext();

        ASSERT_TRUE(shown(QStringLiteral("reviewStep")));
        EXPECT_EQ(textOf(find(QStringLiteral("nextButton"))), QStringLiteral("Finish"));
        shot(QStringLiteral("7_review"));
        QQuickItem *gate = find(QStringLiteral("scrollGate"));
        gate->setProperty("contentY", std::max(0.0, gate->property("contentHeight").toDouble() - gate->height()));
        shot(QStringLiteral("7b_review_end"));
        expectTableHintsBesideTheirTexts();
        ASSERT_TRUE(waitUntil([&] { return wizard()->canGoNext(); }));
        click(QStringLiteral("nextButton"));
        ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(60000)));
    }
};

TEST_F(OnboardingGui, NewUserGoesThroughEveryStepFinishesAndLandsHome)
{
    signIn();
    startShell({backendFunctionsOverride()}, true);
    resize(900, 820);
    ASSERT_NO_FATAL_FAILURE(walkThroughEveryStep(QStringLiteral("onboarding_")));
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

TEST_F(OnboardingGui, DemoExpenseShowsInTheExampleCashbookThenSetUpFinishesWithoutDemoRows)
{
    signIn();
    startShell({backendFunctionsOverride()}, true);
    resize(1000, 820);
    ASSERT_TRUE(runUntil(QStringLiteral("/onboarding"), milliseconds(10000))) << router().location().toStdString();
    ASSERT_TRUE(shown(QStringLiteral("demoPromptTitle")));
    EXPECT_FALSE(find(QStringLiteral("wizardFrame"))->isVisible());
    screenshot(QStringLiteral("onboarding_demo_1_prompt"));
    cloud.server().clearJournal();

    click(QStringLiteral("demoStartButton"));
    ASSERT_TRUE(shown(QStringLiteral("demoEntryTitle")));
    EXPECT_FALSE(find(QStringLiteral("seeDashboardButton"))->isEnabled());
    // Its import dialog opens in the user's Pictures folder, listing the photo kept there.
    {
        QTemporaryDir pictures;
        const QString photo = pictures.filePath(QStringLiteral("receipt.jpg"));
        QImage image(120, 160, QImage::Format_RGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(image.save(photo));
        const UserFolderSetting setting("XDG_PICTURES_DIR", pictures.path());
        QObject *photoDialog =
            find(QStringLiteral("onboardingDemoView"))->findChild<QObject *>(QStringLiteral("demoPhotoDialog"));
        openFileDialog(QStringLiteral("demoImportButton"), photoDialog, pictures.path());
        screenshot(QStringLiteral("onboarding_demo_import_dialog"));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitForGone(QStringLiteral("fileDialogListView")));
        ASSERT_TRUE(popupsGone());
    }
    saveThroughTheDemoForm();
    ASSERT_EQ(wizard()->demo()->receiptCount(), 1);
    const DemoReceipt entered = wizard()->demo()->receipts().value(0);
    EXPECT_EQ(entered.type, DemoReceiptType::expense);
    clock.advance(DemoReceiptForm::minimumLoadTime);
    ASSERT_TRUE(waitUntil([&] { return wizard()->demo()->form() && !wizard()->demo()->form()->loading(); }));
    ASSERT_TRUE(shown(QStringLiteral("demoOverlay")));
    screenshot(QStringLiteral("onboarding_demo_2_entry"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("seeDashboardButton"))->isEnabled(); }));

    clickInForm(QStringLiteral("seeDashboardButton"));
    ASSERT_TRUE(shown(QStringLiteral("demoCashbookView")));
    CashbookViewController *view = wizard()->demo()->cashbook();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->yearState() == QLatin1String("loaded") && !view->summary().isEmpty(); }));
    EXPECT_FALSE(find(QStringLiteral("shareButton"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("backButton"), find(QStringLiteral("demoCashbookView")))->isVisible());
    const QString expense = QStringLiteral("$") + formatMoney(entered.amount);
    EXPECT_EQ(view->summary().value("totalExpenses").toString(), expense);
    screenshot(QStringLiteral("onboarding_demo_3_cashbook_summary"));
    const QString month = QLocale::c().standaloneMonthName(entered.date.month());
    view->selectTab(month);
    ASSERT_TRUE(view->month().value("hasExpenses").toBool());
    EXPECT_TRUE(view->month().value("expenses").toMap().value("totals").toStringList().contains(expense));
    ASSERT_TRUE(waitForGone(QStringLiteral("monthEditHint"))); // its rows open nothing
    screenshot(QStringLiteral("onboarding_demo_4_cashbook_month"));

    // The whole demo: not one request to Drive, Sheets, the backend or anything behind them.
    QStringList requests;
    for (const fake::FakeRequest &r : cloud.server().journal())
        requests << QString::fromLatin1(r.method) + u' ' + r.path;
    EXPECT_TRUE(requests.isEmpty()) << requests.join(u'\n').toStdString();

    click(QStringLiteral("continueToSetupButton"));
    ASSERT_TRUE(shown(QStringLiteral("wizardFrame")));
    EXPECT_EQ(textOf(find(QStringLiteral("onboardingTitle"))), QStringLiteral("Choose your Drive folder"));
    EXPECT_FALSE(find(QStringLiteral("onboardingDemoView"))->isVisible());
    screenshot(QStringLiteral("onboarding_demo_5_wizard"));

    ASSERT_NO_FATAL_FAILURE(createFolderAndGoOn(QStringLiteral("Books")));
    click(QStringLiteral("businessNameField"));
    typeText(QStringLiteral("Ada's Plumbing"));
    ASSERT_TRUE(waitUntil([&] { return wizard()->businessName() == QStringLiteral("Ada's Plumbing"); }));
    while (!wizard()->isLastStep())
        scrollToEndAndNext();
    QQuickItem *gate = find(QStringLiteral("scrollGate"));
    gate->setProperty("contentY", std::max(0.0, gate->property("contentHeight").toDouble() - gate->height()));
    ASSERT_TRUE(waitUntil([&] { return wizard()->canGoNext(); }));
    click(QStringLiteral("nextButton"));
    ASSERT_TRUE(runUntil(QStringLiteral("/"), milliseconds(60000)));
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));

    // The real project holds a new project's rows only: no year tab, no example merchant or category.
    const AsyncValue<std::optional<AppWorkspace>> workspace = container->read(workspaceProvider);
    ASSERT_TRUE(workspace.hasValue() && *workspace.value());
    const AppWorkspace real = **workspace.value();
    EXPECT_EQ(real.rootFolderId, *storedActiveRoot());
    EXPECT_EQ(sheets->tabTitles(real.spreadsheetId), QStringList{QStringLiteral("Invoices")});
    for (const QString &tab : sheets->tabTitles(real.referenceListsSpreadsheetId)) {
        for (const QStringList &row : sheets->displayedRows(real.referenceListsSpreadsheetId, tab)) {
            EXPECT_FALSE(row.contains(entered.merchant)) << tab.toStdString();
            EXPECT_FALSE(row.contains(QStringLiteral("Garden Supplies"))) << tab.toStdString();
        }
    }
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// A set-up that failed leaves its banner over the wizard until the user changes something it
// ran with (here the sharing choice and the consent on the review page), not when they only go
// back over the pages.
TEST_F(OnboardingGui, ASetUpErrorGoesWhenTheSharingOrConsentIsChangedNotWhenGoingBack)
{
    signIn();
    startShell({backendFunctionsOverride()}, true);
    resize(1000, 820);
    ASSERT_TRUE(runUntil(QStringLiteral("/onboarding"), milliseconds(10000))) << router().location().toStdString();
    click(QStringLiteral("demoPromptSkipButton"));
    ASSERT_NO_FATAL_FAILURE(createFolderAndGoOn(QStringLiteral("Books")));
    click(QStringLiteral("businessNameField"));
    typeText(QStringLiteral("Ada's Plumbing"));
    ASSERT_TRUE(waitUntil([&] { return wizard()->businessName() == QStringLiteral("Ada's Plumbing"); }));
    while (!wizard()->isLastStep())
        ASSERT_NO_FATAL_FAILURE(scrollToEndAndNext());

    // Finish, with the record of the new project refused; the message is read and closed.
    const auto failTheSetUp = [&] {
        cloud.server().addFault("POST", QStringLiteral(":commit"), fake::Fault{fake::Fault::Kind::Status, 503});
        QQuickItem *gate = find(QStringLiteral("scrollGate"));
        gate->setProperty("contentY", std::max(0.0, gate->property("contentHeight").toDouble() - gate->height()));
        ASSERT_TRUE(waitUntil([&] { return wizard()->canGoNext(); }));
        click(QStringLiteral("nextButton"));
        ASSERT_TRUE(shown(QStringLiteral("messageDialog"), std::chrono::seconds(30)));
        cloud.server().clearFaults();
        EXPECT_EQ(text(QStringLiteral("dialogTitle")), QStringLiteral("Setup failed"));
        click(QStringLiteral("okButton"));
        ASSERT_TRUE(popupsGone());
        ASSERT_TRUE(shown(QStringLiteral("setupErrorBanner")));
    };
    const auto turnOn = [&](const QString &toggle) {
        QQuickItem *switchItem = find(toggle);
        ASSERT_NE(switchItem, nullptr) << toggle.toStdString();
        QQuickItem *on = find(QStringLiteral("secondOption"), switchItem);
        ASSERT_NE(on, nullptr) << toggle.toStdString();
        click(on, std::chrono::seconds(30), true);
    };

    ASSERT_NO_FATAL_FAILURE(failTheSetUp());
    screenshot(QStringLiteral("onboarding_setup_failed"));
    ASSERT_NO_FATAL_FAILURE(turnOn(QStringLiteral("shareToggle")));
    EXPECT_TRUE(wizard()->shareChoice());
    EXPECT_TRUE(waitForGone(QStringLiteral("setupErrorBanner")));

    ASSERT_NO_FATAL_FAILURE(failTheSetUp());
    ASSERT_NO_FATAL_FAILURE(turnOn(QStringLiteral("consentToggle")));
    EXPECT_TRUE(wizard()->consent());
    EXPECT_TRUE(waitForGone(QStringLiteral("setupErrorBanner")));

    // Going back over every page to the folder changes nothing the set-up ran with.
    ASSERT_NO_FATAL_FAILURE(failTheSetUp());
    while (wizard()->stepKind() != onboarding::StepKind::folder) {
        const int serial = wizard()->pageSerial();
        click(QStringLiteral("backButton"));
        ASSERT_TRUE(waitUntil([&] { return wizard()->pageSerial() != serial; }));
        ASSERT_TRUE(nextFrameDrawn());
        EXPECT_TRUE(find(QStringLiteral("setupErrorBanner"))->isVisible()) << wizard()->title().toStdString();
    }
    screenshot(QStringLiteral("onboarding_setup_failed_back_at_folder"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The same walk at the narrowest window the app allows.
TEST_F(OnboardingGui, NarrowestWindowKeepsEveryPageWhole)
{
    signIn();
    startShell({backendFunctionsOverride()}, true);
    ASSERT_GE(window->minimumWidth(), 300);
    resize(window->minimumWidth(), 640);
    ASSERT_NO_FATAL_FAILURE(walkThroughEveryStep(QStringLiteral("narrow_onboarding_")));
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));
    screenshot(QStringLiteral("narrow_home_after_set_up"));
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join("\n").toStdString();
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// A new user who types the longest names the steps take: the steps that repeat them and the
// review keep every text inside the window at its size and at the narrowest.
TEST_F(OnboardingGui, LongestNamesStayInsideTheStepsAndTheReview)
{
    const LongUserTexts names;
    const auto expectFits = [&](const QString &step, QStringList userTexts = {}) {
        expectTextsFitAtBothWidths(*this, QStringLiteral("long_onboarding_") + step, userTexts << names.all());
    };
    // The page scrolled from its top to its end, at the window's size and at the narrowest:
    // whatever comes into view reads on what it is drawn on.
    const auto expectReadableTopToBottom = [&](const QString &step) {
        const QSize before = window->size();
        for (const bool narrow : {false, true}) {
            if (narrow)
                resize(window->minimumWidth(), 640);
            QQuickItem *gate = find(QStringLiteral("scrollGate"));
            ASSERT_NE(gate, nullptr);
            ASSERT_TRUE(nextFrameDrawn());
            ASSERT_TRUE(nextFrameDrawn());
            const double end = std::max(0.0, gate->property("contentHeight").toDouble() - gate->height());
            for (int part = 0; part <= 4; ++part) {
                gate->setProperty("contentY", end * part / 4);
                ASSERT_TRUE(nextFrameDrawn());
                const QStringList unreadable = unreadableTexts(window->contentItem());
                EXPECT_TRUE(unreadable.isEmpty()) << step.toStdString() << (narrow ? " narrow" : "") << ", part "
                                                  << part << " of 4\n" << unreadable.join(QLatin1Char('\n')).toStdString();
            }
            screenshot(QStringLiteral("%1long_onboarding_%2_end").arg(narrow ? QStringLiteral("narrow_") : QString(), step));
            gate->setProperty("contentY", 0);
        }
        resize(before.width(), before.height());
        ASSERT_TRUE(nextFrameDrawn());
    };
    signIn();
    startShell({backendFunctionsOverride()}, true);
    resize(900, 820);
    ASSERT_TRUE(runUntil(QStringLiteral("/onboarding"), milliseconds(10000))) << router().location().toStdString();
    ASSERT_TRUE(shown(QStringLiteral("demoPromptTitle")));
    click(QStringLiteral("demoPromptSkipButton"));
    ASSERT_TRUE(shown(QStringLiteral("createFolderButton")));
    ASSERT_NO_FATAL_FAILURE(createFolderAndGoOn(QStringLiteral("Books")));
    click(QStringLiteral("businessNameField"));
    typeText(names.businessName);
    ASSERT_TRUE(waitUntil([&] { return wizard()->businessName() == names.businessName && wizard()->businessNameError().isEmpty(); }));
    expectFits(QStringLiteral("details"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("categorySetupStep")));
    click(QStringLiteral("addCategoryField"));
    typeText(names.category);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard()->columns().contains(names.category); }));
    expectFits(QStringLiteral("categories"));
    expectReadableTopToBottom(QStringLiteral("categories"));
    // The list's rows keep their height for dragging: the long name keeps to its row, at the
    // window's size and at the narrowest, not over the rows below.
    {
        const QSize before = window->size();
        for (const int width : {before.width(), window->minimumWidth()}) {
            resize(width, before.height());
            ASSERT_TRUE(nextFrameDrawn());
            QQuickItem *row = find(QStringLiteral("column_") + names.category);
            ASSERT_NE(row, nullptr);
            QQuickItem *name = textStartingWith(row, names.category);
            ASSERT_NE(name, nullptr);
            EXPECT_TRUE(sceneRect(row).contains(paintedTextRect(name)))
                << width << " px: the name is drawn " << paintedTextRect(name).height() << " px high in a "
                << row->height() << " px row";
        }
        resize(before.width(), before.height());
    }
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("businessPercentSetupStep")));
    ASSERT_TRUE(shown(QStringLiteral("percent_") + names.category));
    expectFits(QStringLiteral("percent"));
    scrollToEndAndNext();

    // The tax step with a name one too long to store, then with the longest it takes.
    ASSERT_TRUE(shown(QStringLiteral("taxSetupStep")));
    wizard()->chooseTaxOption(QStringLiteral("Custom..."));
    ASSERT_TRUE(shown(QStringLiteral("customTaxNameField")));
    const QString refused = LongUserTexts::unbroken("Refused", 200);
    clickInForm(QStringLiteral("customTaxNameField"));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeText(refused);
    ASSERT_TRUE(shown(QStringLiteral("taxNameError")));
    expectFits(QStringLiteral("tax_refused"), {refused});
    clickInForm(QStringLiteral("customTaxNameField"));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeText(names.taxName);
    ASSERT_TRUE(waitForGone(QStringLiteral("taxNameError")));
    clickInForm(QStringLiteral("taxRateField"));
    typeText(QStringLiteral("10"));
    expectFits(QStringLiteral("tax"));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("emailForwardingSetupStep")));
    scrollToEndAndNext();

    ASSERT_TRUE(shown(QStringLiteral("reviewStep")));
    expectFits(QStringLiteral("review"));
    expectReadableTopToBottom(QStringLiteral("review"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
