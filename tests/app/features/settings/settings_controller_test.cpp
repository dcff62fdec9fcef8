// The settings hub over the fake cloud: card titles from the stored region configuration,
// link sharing of "Processed Receipts" and the version line.
#include "features/settings/settings_controller.h"

#include "app/features/settings/settings_fixture.h"
#include "core/app_config.h"
#include "platform/router/router.h"

namespace pq::test {
namespace {

// The hub works on the harness's context, so the two must be made and destroyed in step. open()
// and TearDown() keep that order, and the tests reach the cards by key through cardOf() and
// titleOf().
struct SettingsHubTest : SettingsFixture
{
    std::unique_ptr<SettingsController> hub;

    void open(std::vector<Override> extra = {})
    {
        // The old hub goes before its harness is replaced, which lets a test open the screen
        // several times with other overrides.
        hub.reset();
        makeSettingsHarness(workspace, std::move(extra));
        hub = std::make_unique<SettingsController>(harness->context());
    }
    void TearDown() override
    {
        // Destroyed before the base takes down the harness that it works on.
        hub.reset();
        SettingsFixture::TearDown();
    }
    // An unknown key gives an empty map and so an empty title, which makes a missing card fail a
    // comparison instead of stopping the test.
    QVariantMap cardOf(const QString &key) const
    {
        for (const QVariant &c : hub->cards())
            if (c.toMap().value("key").toString() == key)
                return c.toMap();
        return {};
    }
    QString titleOf(const QString &key) const { return cardOf(key).value("title").toString(); }
};

TEST_F(SettingsHubTest, CardsFollowTheRegionConfigurationInTheirFixedOrder)
{
    struct Case
    {
        const char *what;
        // Three states in one field: without a value the provider is not overridden and reads the
        // cloud, loading has no answer yet, and data(nullopt) is a finished load that found no
        // configuration.
        std::optional<AsyncValue<std::optional<RegionConfig>>> fixed; // none: the stored one
        QString business, currency, tax;
    };
    RegionConfig vat = region;
    vat.businessName = QStringLiteral("Ada's Joinery");
    vat.currencySymbol = QStringLiteral("\u00A3");
    vat.taxName = QStringLiteral("VAT");
    const Case cases[] = {
        {"loading", AsyncValue<std::optional<RegionConfig>>::loading(), "Not set yet", "Currency ($)", "Tax"},
        {"none stored", AsyncValue<std::optional<RegionConfig>>::data(std::nullopt), "Not set yet", "Currency ($)",
         "Tax"},
        {"stored", std::nullopt, "Ada's Joinery", QString::fromUtf8("Currency (\u00A3)"), "VAT"},
    };
    // Written before all cases, so the first two also show that their cards come from the
    // overridden provider and not from the cloud.
    test::waitFor(driveService->writeRegionConfig(workspace.referenceListsSpreadsheetId, vat));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Override> extra;
        if (c.fixed)
            extra.push_back(regionConfigProvider.overrideWithValue(*c.fixed));
        open(std::move(extra));
        // The stored case starts with the title "Tax" and turns to "VAT" when its load ends, so
        // the title serves as the sign that the other cards can be read.
        ASSERT_TRUE(waitUntil([&] { return titleOf("tax") == c.tax; })) << titleOf("tax").toStdString();
        EXPECT_EQ(cardOf("businessName").value("subtitle").toString(), c.business);
        EXPECT_EQ(titleOf("currency"), c.currency);
    }
    QStringList keys;
    for (const QVariant &card : hub->cards())
        keys << card.toMap().value("key").toString();
    // Pins the order as well as the set of cards, so adding or moving a card has to be repeated
    // here.
    EXPECT_EQ(keys, (QStringList{"businessName", "categories", "merchants", "merchantDetection", "receiptAssistant",
                                 "clients", "units", "currency", "tax", "invoicing", "email", "businessPercent",
                                 "switchProject", "createProject", "clearSpreadsheet", "sharing", "diagnostics"}));
}

TEST_F(SettingsHubTest, SharingOnAsksFirstAndCancelCallsNothing)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return hub->sharingEnabled(); }));
    EXPECT_FALSE(hub->shared());
    // Opening the hub has already read the permissions. The count is taken after that, so the
    // check below shows that a cancel does not even read them again.
    const int listed = permissionRequests("GET");
    hub->setSharing(true);
    ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
    EXPECT_EQ(pendingDialog()->data.value("title").toString(), "Share Processed Receipts folder?");
    EXPECT_EQ(pendingDialog()->data.value("message").toString(), SettingsController::sharingSubtitle);
    harness->messages.answer(pendingDialog()->id, false);
    // A cancel gives no signal, so requests sent by mistake get a moment to arrive before they are
    // counted.
    processEventsFor(milliseconds(20));
    EXPECT_FALSE(hub->shared());
    EXPECT_EQ(permissionRequests("POST") + permissionRequests("DELETE"), 0);
    EXPECT_EQ(permissionRequests("GET"), listed);

    hub->setSharing(true);
    answerDialog(true);
    ASSERT_TRUE(waitUntil([&] { return hub->shared() && !hub->busy(); }));
    // Counted in the fake folder itself: the hub's shared() alone would not prove that the
    // permission was made.
    EXPECT_EQ(anyonePermissions(processedFolder), 1);
    EXPECT_EQ(harness->messages.snackText(),
              QString::fromUtf8("Done \u2014 anyone with the link can now view Processed Receipts."));
}

TEST_F(SettingsHubTest, SharingOffRemovesEveryAnyonePermissionAndReportsWhatItReadBack)
{
    // Two entries with different roles, since removing just the first one found would leave the
    // folder open to anyone.
    drive->addPermission(processedFolder, QStringLiteral("anyone"), QStringLiteral("reader"));
    drive->addPermission(processedFolder, QStringLiteral("anyone"), QStringLiteral("writer"));
    open();
    ASSERT_TRUE(waitUntil([&] { return hub->shared() && hub->sharingEnabled(); }));
    hub->setSharing(false);
    EXPECT_FALSE(pendingDialog().has_value()) << "turning off asks nothing";
    // The switch is locked before setSharing() returns, which is what keeps the second call below
    // from starting another run.
    EXPECT_FALSE(hub->sharingEnabled());
    hub->setSharing(false); // ignored while busy
    ASSERT_TRUE(waitUntil([&] { return !hub->busy() && !hub->shared(); }));
    EXPECT_EQ(anyonePermissions(processedFolder), 0);
    // One request for each permission. A second run would have added to this count.
    EXPECT_EQ(permissionRequests("DELETE"), 2);
    EXPECT_EQ(harness->messages.snackText(), QString::fromUtf8("Done \u2014 the link no longer grants access."));
    EXPECT_FALSE(hub->hasError());
}

TEST_F(SettingsHubTest, FailedUnshareIsShownAndTheSwitchKeepsTheLastStateRead)
{
    drive->addPermission(processedFolder, QStringLiteral("anyone"), QStringLiteral("reader"));
    open();
    ASSERT_TRUE(waitUntil([&] { return hub->shared() && hub->sharingEnabled(); }));
    // The fault meets the removal and not the reading, so the hub still knows the state that it
    // has to go back to.
    cloud.server().addFault("DELETE", "/permissions", fake::Fault{fake::Fault::Kind::Status, 403}, 1);
    hub->setSharing(false);
    ASSERT_TRUE(waitUntil([&] { return !hub->busy(); }));
    EXPECT_TRUE(hub->hasError());
    // The switch stays on because the folder is still shared. Showing the wish instead of the
    // state would hide that the link still works.
    EXPECT_TRUE(hub->shared());
    EXPECT_EQ(anyonePermissions(processedFolder), 1);
    EXPECT_EQ(harness->messages.snackText(), "");
}

TEST_F(SettingsHubTest, WithoutAProcessedFolderTheSwitchDoesNothing)
{
    // Changed before open(), which hands the workspace to the harness. Only the inbox folder is
    // left in it, so there is no folder to share.
    workspace.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::receiptsToBeProcessed, inboxFolder}});
    open();
    // The switch is enabled all the same, so setSharing() itself has to find that there is nothing
    // to act on.
    ASSERT_TRUE(waitUntil([&] { return hub->sharingEnabled(); }));
    hub->setSharing(true);
    processEventsFor(milliseconds(20));
    EXPECT_FALSE(pendingDialog().has_value());
    EXPECT_EQ(permissionRequests("POST"), 0);
}

TEST_F(SettingsHubTest, VersionLineReadsTheConfiguredVersionAndShortCommit)
{
    // What CMake configures into the build settings.
    EXPECT_EQ(AppConfig::fromBuildSettings().versionLabel, "1.0.0+2");
    // Opened first just to get an environment to copy. The copy is changed and given to a second
    // open(), so the other settings stay as the fixture made them.
    open();
    auto env = std::make_shared<AppEnvironment>(*harness->container.read(appEnvironmentProvider));
    env->config.versionLabel = QStringLiteral("1.0.0+2");
    env->config.buildCommit = QStringLiteral("0123456789abcdef0123");
    open({appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env))});
    // The commit is cut to its first seven characters: 0123456789abcdef0123 becomes 0123456.
    EXPECT_EQ(hub->versionLine(), "Version 1.0.0+2 (0123456)");
}

TEST_F(SettingsHubTest, ProjectCardsAskThenOpenTheWizardInTheirMode)
{
    open();
    struct Case
    {
        QString key, title;
        bool answer;
    };
    const Case cases[] = {{"switchProject", "Switch project?", false},
                          {"switchProject", "Switch project?", true},
                          {"createProject", "Create a new project?", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Taken anew in each case, so the check below measures what this card added: one page
        // after a yes and none after a no.
        const size_t pages = harness->router.pages().size();
        hub->openCard(c.key);
        ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
        EXPECT_EQ(pendingDialog()->data.value("title").toString(), c.title);
        harness->messages.answer(pendingDialog()->id, c.answer);
        processEventsFor(milliseconds(20));
        ASSERT_EQ(harness->router.pages().size(), pages + (c.answer ? 1 : 0));
        if (c.answer) {
            EXPECT_TRUE(harness->router.pages().back()->name().startsWith("OnboardingScreen"));
            // Removes the wizard again, so that the next card is opened from the hub's own page.
            harness->router.pop();
        }
    }
}

} // namespace
} // namespace pq::test
