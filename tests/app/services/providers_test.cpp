// The provider graph of sign-in and workspace, over the fake cloud: the real bootstrap, Drive
// and Sheets clients and document store, with the sign-in state fed by the test.
#include "app/services/workspace_fixture.h"

#include "features/home/home_providers.h"
#include "services/providers.h"
#include "services/workspace/region_config_store.h"
#include "services/reference_lists/merchant_detection_settings_service.h"

#include "platform/deep_links.h"
#include "platform/error_reporting_client.h"

#include <algorithm>
#include "platform/keychain_store.h"

namespace pq::test {
namespace {

// Sign-in is the only input a test feeds to the graph: it publishes a user or nullopt on
// authChannel, listens to providers through container, waits until they settle and then reads
// their state. What the graph asked of the cloud is judged from the fake server's journal, so
// whatever a test prepares has to be cleared from it first.
class ProvidersTest : public WorkspaceFixture
{
protected:
    // Tests publish on this channel before they listen to any provider, so a late subscriber has
    // to receive the last event. Declared before container, it also outlives it.
    EventChannel<AuthState> authChannel{true};
    std::unique_ptr<ProviderContainer> container;
    int authBuilds = 0;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        container = std::make_unique<ProviderContainer>(ProviderContainer::RetryRule(), clock,
                                                         providerGraphOverrides(authChannel));
    }
    // Runs before any member is destroyed, so the providers go while the channel, clock and
    // clients they were built over still exist.
    void TearDown() override { container.reset(); }

    // The uid is the same for each email, which lets a test publish a changed profile of the same
    // person.
    BackendUser user(const QString &email = QStringLiteral("ada.lovelace@example.com"))
    {
        return BackendUser{uid, email, QStringLiteral("Ada")};
    }
    // A failed provider counts as settled too, so callers still have to check hasValue() or
    // hasError() before they use the state.
    template<typename T>
    static bool settled(const ProviderSubscription<AsyncValue<T>> &s)
    {
        return !s.read().isLoading();
    }
    // Builds a project through the bootstrap service directly, outside the provider container, and
    // stores its root as the active one. It publishes no sign-in; the test does that afterwards.
    AppWorkspace seedProject()
    {
        const QString root = drive->addFolder(QStringLiteral("Books"));
        QMap<QString, double> none;
        QStringList categories;
        RegionConfig region;
        // Read back later as proof that the region came from this project.
        region.currencySymbol = QStringLiteral("£");
        const AppWorkspace ws = test::waitFor(bootstrap->setUpNewRoot(root, none, categories, region));
        storeActiveRoot(root);
        // The set-up has made requests of its own. Without this, tests that expect an empty
        // journal would fail on them.
        cloud.server().clearJournal();
        return ws;
    }
};

TEST_F(ProvidersTest, SignedOutYieldsNothingAndZeroWithoutAnyRequest)
{
    // Signed out is a published value like any other, so the providers can settle on it instead of
    // waiting for a first event.
    authChannel.publish(std::nullopt);
    // The subscription must stay in a local variable, as a provider nobody watches is dropped. The
    // callback is empty because the test reads the state itself.
    auto workspace = container->listen(workspaceProvider, [](const auto &) {});
    auto region = container->listen(regionConfigProvider, [](const auto &) {});
    auto processed = container->listen(processedFolderCountProvider, [](const auto &) {});
    auto rubbish = container->listen(rubbishFolderCountProvider, [](const auto &) {});
    auto shared = container->listen(processedFolderSharedWithAnyoneProvider, [](const auto &) {});
    ASSERT_TRUE(test::waitUntil([&] {
        return settled(workspace) && settled(region) && settled(processed) && settled(rubbish) && settled(shared);
    }));
    // The value is an optional in an optional: the outer one says that loading gave a result, the
    // inner one whether there is a project. The outer one is asserted here because the next lines
    // dereference it.
    ASSERT_TRUE(workspace.read().hasValue() && region.read().hasValue());
    EXPECT_EQ(*workspace.read().value(), std::nullopt);
    EXPECT_EQ(*region.read().value(), std::nullopt);
    EXPECT_EQ(processed.read().value(), 0);
    EXPECT_EQ(rubbish.read().value(), 0);
    EXPECT_EQ(shared.read().value(), false);
    // Tells a zero given without asking from a zero that was counted in an empty folder.
    EXPECT_TRUE(cloud.server().journal().isEmpty());
}

TEST_F(ProvidersTest, OnTheDemoRouteASignedInUserGetsNoWorkspaceAndNoRequest)
{
    seedProject();
    // The flag and the user are both in place before the first listen, so no provider sees a
    // signed-in user off the demo route and starts a request.
    container->notifier(isOnDemoRouteProvider)->set(true);
    authChannel.publish(user());
    auto workspace = container->listen(workspaceProvider, [](const auto &) {});
    auto processed = container->listen(processedFolderCountProvider, [](const auto &) {});
    ASSERT_TRUE(test::waitUntil([&] { return settled(workspace) && settled(processed); }));
    EXPECT_FALSE(workspace.read().value()->has_value());
    EXPECT_EQ(processed.read().value(), 0);
    EXPECT_TRUE(cloud.server().journal().isEmpty());

    // Leaving the demo route loads the user's workspace.
    container->notifier(isOnDemoRouteProvider)->set(false);
    // Waiting for settled() alone could end at once on the old, empty demo result, so the project
    // itself is part of the condition.
    ASSERT_TRUE(test::waitUntil([&] {
        return settled(workspace) && workspace.read().value()->has_value() && settled(processed);
    }));
}

// Workspace and region depend on the uid and not on the whole user, so an event that changes only
// the email must not reach them.
TEST_F(ProvidersTest, SignInEventKeepingTheUidRebuildsNeitherWorkspaceNorRegion)
{
    const AppWorkspace ws = seedProject();
    authChannel.publish(user());
    int workspaceChanges = 0;
    int regionChanges = 0;
    auto workspace = container->listen(workspaceProvider, [&](const auto &) { ++workspaceChanges; });
    auto region = container->listen(regionConfigProvider, [&](const auto &) { ++regionChanges; });
    ASSERT_TRUE(test::waitUntil([&] { return settled(workspace) && settled(region); }));
    // Compared with both optional layers spelled out: loaded, and holding exactly the seeded
    // project.
    EXPECT_EQ(workspace.read().value(), std::optional<std::optional<AppWorkspace>>(ws));
    EXPECT_EQ(region.read().value()->value().currencySymbol, QStringLiteral("£"));

    // The first load has already counted as changes, so counting starts again once both providers
    // are settled.
    workspaceChanges = regionChanges = 0;
    cloud.server().clearJournal();
    authChannel.publish(user(QStringLiteral("ada@new.example"))); // a profile change, same uid
    // There is no state to wait for when nothing should happen. The two passes of the event loop
    // give a wrongly triggered rebuild the chance to run and be counted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(workspaceChanges, 0);
    EXPECT_EQ(regionChanges, 0);
    EXPECT_TRUE(cloud.server().journal().isEmpty());

    // Signing out does reload them, to nothing.
    authChannel.publish(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return settled(workspace) && !workspace.read().value()->has_value(); }));
}

// Each count is watched in a block of its own, so its subscription ends there and the next watch
// fetches again. The expected lines all say 0ms, so the clock must not advance during a count.
TEST_F(ProvidersTest, CountsLogTheirLinesInSingularAndPlural)
{
    const AppWorkspace ws = seedProject();
    const QString processed = *ws.subfolderId(WorkspaceFolders::processedReceipts);
    authChannel.publish(user());
    auto workspace = container->listen(workspaceProvider, [](const auto &) {});
    // With the workspace loaded before any count is watched, each watch gives one fetching line
    // and one result line.
    ASSERT_TRUE(test::waitUntil([&] { return settled(workspace); }));

    {
        auto count = container->listen(processedFolderCountProvider, [](const auto &) {});
        ASSERT_TRUE(test::waitUntil([&] { return settled(count); }));
        EXPECT_EQ(count.read().value(), 0);
    }
    // Processed receipts are counted per year folder: the two files in here give 2 across 1
    // folder, while a file lying beside the folder adds nothing.
    const QString year = drive->addFolder(QStringLiteral("FY 2024-25"), processed);
    drive->addFile(QStringLiteral("a.jpg"), year, QStringLiteral("image/jpeg"));
    drive->addFile(QStringLiteral("b.jpg"), year, QStringLiteral("image/jpeg"));
    drive->addFile(QStringLiteral("loose.jpg"), processed, QStringLiteral("image/jpeg")); // not counted
    drive->addFile(QStringLiteral("gone.jpg"), *ws.subfolderId(WorkspaceFolders::rubbish), QStringLiteral("image/jpeg"));
    QCoreApplication::processEvents(); // the unwatched count is dropped before the next watch
    {
        auto count = container->listen(processedFolderCountProvider, [](const auto &) {});
        ASSERT_TRUE(test::waitUntil([&] { return settled(count); }));
        EXPECT_EQ(count.read().value(), 2);
    }
    {
        // Rubbish is counted without year folders, so the single file lying directly in it gives
        // 1.
        auto rubbish = container->listen(rubbishFolderCountProvider, [](const auto &) {});
        ASSERT_TRUE(test::waitUntil([&] { return settled(rubbish); }));
        EXPECT_EQ(rubbish.read().value(), 1);
    }
    // The whole list is compared, so the order and number of lines matter as well as the wording.
    // It covers "0 year folders" against "1 year folder", and the rubbish folder is logged as
    // Deleted.
    EXPECT_EQ(log.lines.filter(QStringLiteral("HomeStats:")),
              (QStringList{QStringLiteral("HomeStats: fetching Processed count"),
                           QStringLiteral("HomeStats: Processed count = 0 across 0 year folders (0ms)"),
                           QStringLiteral("HomeStats: fetching Processed count"),
                           QStringLiteral("HomeStats: Processed count = 2 across 1 year folder (0ms)"),
                           QStringLiteral("HomeStats: fetching Deleted count"),
                           QStringLiteral("HomeStats: Deleted count = 1 (0ms)")}));
}

TEST_F(ProvidersTest, FailedCountLogsTheFailureAndFails)
{
    seedProject();
    authChannel.publish(user());
    auto workspace = container->listen(workspaceProvider, [](const auto &) {});
    ASSERT_TRUE(test::waitUntil([&] { return settled(workspace); }));
    // The fault is added only after the workspace has loaded, so it meets the listing made for the
    // count and not a request made while finding the project.
    fake::Fault fault;
    fault.status = 500;
    fault.message = QStringLiteral("Backend Error");
    cloud.server().addFault("GET", QStringLiteral("/drive/v3/files"), fault);
    auto count = container->listen(processedFolderCountProvider, [](const auto &) {});
    ASSERT_TRUE(test::waitUntil([&] { return settled(count); }));
    EXPECT_TRUE(count.read().hasError());
    // The filter stops at the dash because the error text follows it. Exactly one such line is
    // allowed, and that text has to carry the server's message.
    const QStringList failed = log.lines.filter(QStringLiteral("HomeStats: Processed count fetch failed after 0ms — "));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].contains(QStringLiteral("Backend Error"))) << failed[0].toStdString();
}

TEST_F(ProvidersTest, RegionFoundOnlyOnTheCashbookIsCopiedToTheReferenceLists)
{
    const AppWorkspace ws = seedProject();
    // Passing nullopt removes a property. All eight go, since a single one left behind could make
    // the reference lists look as if they held a region.
    for (const char *key : {"pqrpBizName", "pqrpDateFormat", "pqrpFyStartMonth", "pqrpCurrency", "pqrpTaxName",
                            "pqrpTaxInclusive", "pqrpTaxRate", "pqrpBizNumLabel"})
        drive->setAppProperty(ws.referenceListsSpreadsheetId, QString::fromLatin1(key), std::nullopt);
    // Only these two are put on the cashbook, so the start month of 4 read below can have come
    // from nowhere else.
    drive->setAppProperty(ws.spreadsheetId, QStringLiteral("pqrpDateFormat"), QStringLiteral("monthDayYear"));
    drive->setAppProperty(ws.spreadsheetId, QStringLiteral("pqrpFyStartMonth"), QStringLiteral("4"));
    authChannel.publish(user());
    auto region = container->listen(regionConfigProvider, [](const auto &) {});
    ASSERT_TRUE(test::waitUntil([&] { return settled(region); }));
    ASSERT_TRUE(region.read().value()->has_value());
    EXPECT_EQ(region.read().value()->value().financialYearStartMonth, 4);
    // The region read above would look the same without a copy, so the file of the reference lists
    // is inspected directly.
    EXPECT_EQ(drive->file(ws.referenceListsSpreadsheetId)->appProperties.at(QStringLiteral("pqrpFyStartMonth")), "4");
}

TEST_F(ProvidersTest, ChildScopeReplacesDriveAndWorkspaceForEverythingBuiltOnThem)
{
    seedProject();
    // The user has a full project and is signed in, so a count that slipped past the child scope
    // would have a Drive to ask and would show in the journal.
    authChannel.publish(user());
    // A demo workspace over another Drive: the counts run against it, not the user's.
    fake::FakeCloud demoCloud;
    // The demo client sends the fixture's token, which this second server need not know.
    demoCloud.setAcceptAnyGoogleToken(true);
    ASSERT_NE(demoCloud.start(), 0);
    AuthenticatedHttpClient demoHttp([] { return workspaceAccessToken(); }, network, clock,
                                     QList<QUrl>{demoCloud.config().googleApiBase}, transportLog);
    std::shared_ptr<DriveService> demoDrive =
        std::make_shared<GoogleDriveService>(demoHttp, demoCloud.config().googleApiBase, log);
    // Filled in by hand with just the root and the rubbish folder, which is all the rubbish count
    // needs.
    AppWorkspace demo;
    demo.rootFolderId = demoCloud.drive().addFolder(QStringLiteral("Demo"));
    const QString bin = demoCloud.drive().addFolder(WorkspaceFolders::rubbish, demo.rootFolderId);
    demoCloud.drive().addFile(QStringLiteral("x.jpg"), bin, QStringLiteral("image/jpeg"));
    demo.subfolderIds.insert(WorkspaceFolders::rubbish, bin);
    {
        // The count provider itself is not overridden; it has to be built anew in the child to
        // pick up the two replaced ones. The workspace is given as finished data, so there is no
        // loading phase. The block destroys the child before the parent container and the demo
        // clients it uses.
        ProviderContainer scope(*container,
                                {driveServiceProvider.overrideWithValue(demoDrive),
                                 workspaceProvider.overrideWithValue(
                                     AsyncValue<std::optional<AppWorkspace>>::data(demo))});
        auto rubbish = scope.listen(rubbishFolderCountProvider, [](const auto &) {});
        ASSERT_TRUE(test::waitUntil([&] { return settled(rubbish); }));
        // The one file is x.jpg. The user's own rubbish folder is empty, so counting in the wrong
        // Drive would give 0.
        EXPECT_EQ(rubbish.read().value(), 1);
    }
    EXPECT_TRUE(cloud.server().journal().isEmpty());
}

TEST_F(ProvidersTest, NewProjectThroughTheGraphSeedsBusinessPercentages)
{
    const QString root = drive->addFolder(QStringLiteral("Books"));
    QMap<QString, double> percentages{{QStringLiteral("Fuel"), 50.0}, {QStringLiteral("Phone"), 12.5}};
    QStringList categories{QStringLiteral("Fuel"), QStringLiteral("Phone")};
    RegionConfig region;
    const AppWorkspace ws =
        test::waitFor(container->read(appBootstrapServiceProvider)->setUpNewRoot(root, percentages, categories, region));
    // Three rows are the header and one for each category.
    const auto rows = sheets->displayedRows(ws.referenceListsSpreadsheetId, QStringLiteral("Business %"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("Category"), QStringLiteral("Business %")}));
    // The names are sorted because the order of the seeded rows is not part of the expectation.
    // The categories list is already in alphabetical order, so the two can be compared directly.
    QStringList seeded{rows[1].value(0), rows[2].value(0)};
    seeded.sort();
    EXPECT_EQ(seeded, categories);
}

TEST_F(ProvidersTest, MerchantDetectionSettingsAreTheDefaultsWhileTheWorkspaceLoadsThenTheStoredOnes)
{
    const AppWorkspace ws = seedProject();
    // Settings that differ from the defaults in every field, stored as the settings tab holds them.
    const MerchantDetectionSettings stored{{QStringLiteral("RECEIPT"), QStringLiteral("VAT")}, true, 4};
    ASSERT_NE(stored, MerchantDetectionSettings::defaults());
    // Writes through the fixture's Sheets client, not the graph, and before the sign-in, so the
    // provider only has to read.
    MerchantDetectionSettingsService writer(*sheetsService);
    test::waitFor(writer.save(ws.referenceListsSpreadsheetId, stored));

    authChannel.publish(user());
    QList<AsyncValue<MerchantDetectionSettings>> states;
    // Each state is recorded as it comes, because the defaults have been replaced by the time the
    // wait ends and a later read could not show them.
    auto settings = container->listen(merchantDetectionSettingsProvider,
                                      [&](const AsyncValue<MerchantDetectionSettings> &s) { states.append(s); }, true);
    auto workspace = container->listen(workspaceProvider, [](const auto &) {});
    // The defaults are a settled value too, so the condition compares with the stored settings and
    // does not stop at the first value.
    ASSERT_TRUE(test::waitUntil([&] {
        return settled(workspace) && settled(settings) && settings.read().hasValue()
            && *settings.read().value() == stored;
    })) << "the stored settings never arrived";
    ASSERT_TRUE(workspace.read().value()->has_value());
    // Before the workspace was there, the defaults stood in.
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const auto &s) {
        return s.hasValue() && *s.value() == MerchantDetectionSettings::defaults();
    }));
}

TEST_F(ProvidersTest, RealSignInChainWithoutASavedSessionIsSignedOutAndAsksNothingOfDrive)
{
    // Only the platform objects are replaced: the auth service, its transport and the clients
    // are the graph's own.
    InMemoryKeychainStore keychain;
    DeepLinkReceiver links;
    // Refuses each URL, so no real browser can be opened from the test.
    struct NoBrowser final : BrowserLauncher
    {
        bool openUrl(const QUrl &) override { return false; }
    } browser;
    ErrorReportingClient reporting;
    // The environment holds plain pointers to the locals above. They have to outlive root, which
    // is declared after them and therefore destroyed first.
    auto env = std::make_shared<AppEnvironment>();
    env->config = cloud.config();
    env->network = &network;
    env->clock = &clock;
    env->log = &log;
    env->keychain = &keychain;
    env->links = &links;
    env->browser = &browser;
    env->errorReporting = &reporting;
    // A container apart from the fixture's, without its overrides: authChannel plays no part here
    // and the signed-out state has to come from the empty keychain.
    ProviderContainer root(ProviderContainer::RetryRule(), clock,
                           {appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env))});
    auto auth = root.listen(authStateProvider, [](const auto &) {});
    auto workspace = root.listen(workspaceProvider, [](const auto &) {});
    auto region = root.listen(regionConfigProvider, [](const auto &) {});
    ASSERT_TRUE(test::waitUntil([&] { return settled(auth) && settled(workspace) && settled(region); }));
    EXPECT_EQ(*auth.read().value(), std::nullopt);
    EXPECT_EQ(*workspace.read().value(), std::nullopt);
    EXPECT_TRUE(cloud.server().journal().isEmpty());
    // Reading a provider builds its service and what that depends on, so these lines show that the
    // graph can be put together while signed out. They come after the journal check, which
    // therefore does not cover them.
    EXPECT_NE(root.read(driveServiceProvider), nullptr);
    EXPECT_NE(root.read(drivePickerServiceProvider), nullptr);
    EXPECT_NE(root.read(ocrCacheServiceProvider), nullptr);
    EXPECT_NE(root.read(geminiItemSuggestionServiceProvider), nullptr);
    EXPECT_NE(root.read(invoiceTrackingServiceProvider), nullptr);
    EXPECT_NE(root.read(receiptsRepositoryProvider), nullptr);
    EXPECT_NE(root.read(unitsServiceProvider), nullptr);
    EXPECT_NE(root.read(merchantServiceProvider), nullptr);
    EXPECT_NE(root.read(merchantDefaultsServiceProvider), nullptr);
    EXPECT_NE(root.read(itemCategoryDefaultsServiceProvider), nullptr);
}

} // namespace
} // namespace pq::test
