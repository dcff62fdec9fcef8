// Units, merchants and a merchant's items over the fake cloud: each operation through the
// screen, what the tab holds after it, and the errors the screen shows.
#include "features/settings/name_list_controllers.h"

#include "app/features/settings/settings_fixture.h"
#include "features/settings/categories_controller.h"
#include "features/settings/merchant_detection_controller.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/reference_lists/reference_lists_cache.h"

#include <QTemporaryDir>
#include "platform/router/router.h"

namespace pq::test {
namespace {

struct NameListTest : SettingsFixture
{
    std::unique_ptr<NameListController> screen;

    void TearDown() override
    {
        screen.reset();
        SettingsFixture::TearDown();
    }
    template<typename Screen, typename... Args>
    void open(Args... args)
    {
        screen.reset();
        makeSettingsHarness(workspace);
        screen = std::make_unique<Screen>(harness->context(), args...);
        ASSERT_TRUE(waitUntil([&] { return screen->loadState() == "list"; }));
    }
    // Runs one step and waits for the list to show what the tab holds.
    void step(const std::function<void()> &action, const QString &tab)
    {
        action();
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        ASSERT_FALSE(screen->hasError()) << screen->error().message().toStdString();
        Q_UNUSED(tab);
    }
    QList<QStringList> tabRows(const QString &tab)
    {
        return sheets->displayedRows(workspace.referenceListsSpreadsheetId, tab).mid(1);
    }
    void rename(const QString &from, const QString &to)
    {
        screen->requestRename(from);
        ASSERT_TRUE(screen->renaming());
        EXPECT_EQ(screen->renameText(), from);
        screen->submitRename(to);
        EXPECT_FALSE(screen->renaming());
    }
};

// The settings screens whose list comes from the reference lists: a refused read is said after
// the screen's own prefix in the banners' words, the raw text stays in the report, and Retry
// reads again.
template<typename Screen>
void refusedLoadIsSaidAndRetried(Screen &screen, const QString &line, fake::FakeCloud &cloud)
{
    ASSERT_TRUE(waitUntil([&] { return screen.loadState() == "error"; }));
    EXPECT_EQ(screen.loadMessage(), line);
    EXPECT_TRUE(screen.loadErrorDetail().report(QStringLiteral("Settings")).contains("Refused here"));
    cloud.server().clearFaults();
    screen.retryLoad();
    EXPECT_TRUE(waitUntil([&] { return screen.loadState() != "error" && screen.loadState() != "loading"; }));
}

TEST_F(NameListTest, ARefusedLoadSaysWhyAndRetryReadsAgain)
{
    const QString signedOut = QStringLiteral("Your sign-in has expired \u2014 sign out and sign in again.");
    const QString busy = QStringLiteral("The service is busy right now \u2014 try again in a few minutes.");
    const struct
    {
        const char *screen;
        int status;
        const char *reason;
        QString line;
    } cases[] = {
        {"units", 401, "", "Could not load units: " + signedOut},
        {"merchants", 403, "dailyLimitExceeded", "Could not load merchants: " + busy},
        {"items", 401, "", "Could not load items: " + signedOut},
        {"categories", 403, "quotaExceeded", "Could not load categories: " + busy},
        {"merchant detection", 401, "", "Could not load merchant detection settings: " + signedOut},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        screen.reset();
        const QString which = QString::fromLatin1(c.screen);
        fake::Fault refused{fake::Fault::Kind::Status, c.status, QStringLiteral("Refused here")};
        refused.reason = QString::fromLatin1(c.reason);
        cloud.server().addFault("GET", workspace.referenceListsSpreadsheetId, refused, 50);
        // A first visit: no copy of the lists kept from an earlier read.
        QTemporaryDir cacheDir;
        const QString dir = cacheDir.path();
        std::vector<Override> noCopyYet;
        noCopyYet.push_back(referenceListsCacheProvider.overrideWithValue(std::shared_ptr<ReferenceListsCache>(
            std::make_shared<FileReferenceListsCache>([dir] { return std::optional<QString>(dir); }))));
        makeSettingsHarness(workspace, std::move(noCopyYet));
        if (which == "units") {
            UnitsController units(harness->context());
            refusedLoadIsSaidAndRetried(units, c.line, cloud);
        } else if (which == "merchants") {
            MerchantListController merchants(harness->context());
            refusedLoadIsSaidAndRetried(merchants, c.line, cloud);
        } else if (which == "items") {
            MerchantItemsController items(harness->context(), QStringLiteral("Harbour Hardware"));
            refusedLoadIsSaidAndRetried(items, c.line, cloud);
        } else if (which == "categories") {
            CategoriesController categories(harness->context());
            refusedLoadIsSaidAndRetried(categories, c.line, cloud);
        } else {
            MerchantDetectionController detection(harness->context());
            refusedLoadIsSaidAndRetried(detection, c.line, cloud);
        }
        cloud.server().clearFaults();
    }
}

TEST_F(NameListTest, UnitsAddRenameAndDelete)
{
    sheets->setCells(workspace.referenceListsSpreadsheetId, "Units", "A2", {{"L", "3"}});
    open<UnitsController>();
    EXPECT_EQ(screen->title(), "Manage Units");
    EXPECT_EQ(screen->names(), QStringList{"L"});

    screen->setAddText("  kg ");
    step([&] { screen->add(); }, "Units");
    EXPECT_EQ(screen->addText(), "");
    EXPECT_EQ(tabRows("Units"), (QList<QStringList>{{"L", "3"}, {"kg", "1"}}));
    ASSERT_TRUE(waitUntil([&] { return screen->names().contains("kg"); }));

    screen->setAddText("KG");
    step([&] { screen->add(); }, "Units");
    EXPECT_EQ(tabRows("Units"), (QList<QStringList>{{"L", "3"}, {"kg", "2"}})) << "counted, no new row";

    rename("kg", "KG");
    step([] {}, "Units");
    EXPECT_EQ(tabRows("Units"), (QList<QStringList>{{"L", "3"}, {"KG", "2"}}));

    // Onto another unit: the state error's message in the banner, nothing changed.
    ASSERT_TRUE(waitUntil([&] { return screen->names().contains("KG"); }));
    const int before = int(writes().size());
    rename("KG", "l");
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_TRUE(screen->hasError());
    EXPECT_EQ(screen->error().message(), QString::fromUtf8("\"l\" is already a saved unit."));
    EXPECT_EQ(int(writes().size()), before);

    // The same name, or no answer: nothing runs.
    rename("KG", "KG");
    screen->requestRename("KG");
    screen->cancelRename();
    EXPECT_FALSE(screen->busy());

    screen->requestDelete("KG");
    answerDialog(false);
    processEventsFor(milliseconds(20));
    EXPECT_EQ(tabRows("Units").size(), 2);
    screen->requestDelete("KG");
    ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
    EXPECT_EQ(pendingDialog()->data.value("title").toString(), QString::fromUtf8("Delete \u201CKG\u201D?"));
    harness->messages.answer(pendingDialog()->id, true);
    step([] {}, "Units");
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && tabRows("Units") == QList<QStringList>{{"L", "3"}}; }));
}

TEST_F(NameListTest, MerchantsAreAddedInPlaceRenamedDeletedAndOpenTheirItems)
{
    sheets->setCells(workspace.referenceListsSpreadsheetId, "MerchantList", "A3",
                     {{"Metro Fuel", "Diesel"}, {"Zed's", "Pies", "Coffee"}});
    open<MerchantListController>();
    EXPECT_EQ(screen->names(), (QStringList{"Harbour Hardware", "Metro Fuel", "Zed's"}));

    screen->setAddText("Kiosk");
    step([&] { screen->add(); }, "MerchantList");
    const QList<QStringList> afterKiosk{{"Harbour Hardware"}, {"Kiosk"}, {"Metro Fuel", "Diesel"},
                                        {"Zed's", "Pies", "Coffee"}};
    EXPECT_EQ(tabRows("MerchantList"), afterKiosk);

    // The row and its name go in one request: when it fails, neither the name nor a blank row
    // is left.
    ASSERT_TRUE(waitUntil([&] { return screen->names().contains("Kiosk"); }));
    cloud.server().addFault("POST", ":batchUpdate", fake::Fault{fake::Fault::Kind::Status, 400});
    screen->setAddText("Lantern Co");
    screen->add();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_TRUE(screen->hasError());
    EXPECT_EQ(tabRows("MerchantList"), afterKiosk);

    screen->setAddText("harbour hardware");
    step([&] { screen->add(); }, "MerchantList");
    EXPECT_EQ(screen->addText(), "");
    EXPECT_EQ(tabRows("MerchantList").size(), 4);

    ASSERT_TRUE(waitUntil([&] { return screen->names().contains("Kiosk"); }));
    rename("Metro Fuel", "METRO FUEL");
    step([] {}, "MerchantList");
    EXPECT_EQ(tabRows("MerchantList").at(2), (QStringList{"METRO FUEL", "Diesel"}));
    rename("Kiosk", "zed's");
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(screen->error().message(), QString::fromUtf8("\"zed's\" is already a saved merchant."));

    screen->requestDelete("Zed's");
    answerDialog(true);
    step([] {}, "MerchantList");
    ASSERT_TRUE(waitUntil([&] { return tabRows("MerchantList").size() == 3; }));

    screen->open("METRO FUEL");
    ASSERT_EQ(harness->router.pages().size(), 1u);
    EXPECT_EQ(harness->router.pages().back()->name(), "MerchantItemsScreen");
    auto *items = qobject_cast<NameListController *>(harness->router.pages().back()->controller());
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->title(), "METRO FUEL");
    ASSERT_TRUE(waitUntil([&] { return items->names() == QStringList{"Diesel"}; }));
}

TEST_F(NameListTest, ItemsOfOneMerchant)
{
    sheets->setCells(workspace.referenceListsSpreadsheetId, "MerchantList", "A2",
                     {{"Harbour Hardware", "Nails", "Screws"}});
    open<MerchantItemsController>(QStringLiteral("Harbour Hardware"));
    EXPECT_EQ(screen->names(), (QStringList{"Nails", "Screws"}));
    struct Case
    {
        const char *what;
        std::function<void()> action;
        QStringList row;
    };
    const Case cases[] = {
        {"add sorted", [&] { screen->setAddText(" Glue "); screen->add(); },
         {"Harbour Hardware", "Glue", "Nails", "Screws"}},
        {"add in other case leaves the row", [&] { screen->setAddText("glue"); screen->add(); },
         {"Harbour Hardware", "Glue", "Nails", "Screws"}},
        {"rename onto another item leaves one", [&] { rename("Screws", "nails"); },
         {"Harbour Hardware", "Glue", "Nails"}},
        {"delete", [&] { screen->requestDelete("Glue"); answerDialog(true); }, {"Harbour Hardware", "Nails"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        step(c.action, "MerchantList");
        ASSERT_TRUE(waitUntil([&] { return !screen->busy() && tabRows("MerchantList").value(0) == c.row; }))
            << tabRows("MerchantList").value(0).join(",").toStdString();
        ASSERT_TRUE(waitUntil([&] { return screen->names() == c.row.mid(1); }));
    }
}

} // namespace
} // namespace pq::test
