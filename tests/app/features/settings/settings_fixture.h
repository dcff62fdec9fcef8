#pragma once
// The settings screens over the real provider graph, the real Drive and Sheets clients against
// the fake cloud and a manual clock: the region configuration is read from Drive (not fixed),
// so a save and its reload are the real ones.
#include "app/features/cashbook/cashbook_fixture.h"
#include "features/settings/settings_routes.h"
#include "services/settings/settings_providers.h"
#include "services/workspace/region_config_store.h"

namespace pq::test {

struct SettingsFixture : CashbookFixture
{
    std::shared_ptr<MemoryReceiptAssistantPreferenceStore> assistantFile =
        std::make_shared<MemoryReceiptAssistantPreferenceStore>();

    void SetUp() override
    {
        CashbookFixture::SetUp();
        // The region configuration is read only for a signed-in user.
        auth.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    }

    std::vector<Override> settingsOverrides(std::optional<AppWorkspace> ws, std::vector<Override> extra = {})
    {
        std::vector<Override> list = cashbookOverrides(std::move(ws));
        std::erase_if(list, [](const Override &o) {
            return o.provider == &regionConfigProvider || o.provider == &receiptAssistantPreferenceStoreProvider;
        });
        list.push_back(receiptAssistantPreferenceStoreProvider.overrideWithValue(
            std::shared_ptr<ReceiptAssistantPreferenceStore>(assistantFile)));
        for (Override &o : extra) {
            std::erase_if(list, [&](const Override &kept) { return kept.provider && kept.provider == o.provider; });
            list.push_back(std::move(o));
        }
        return list;
    }
    void makeSettingsHarness(std::optional<AppWorkspace> ws, std::vector<Override> extra = {})
    {
        harness = std::make_unique<ScreenHarness>(settingsOverrides(std::move(ws), std::move(extra)), clock);
        registerSettingsRoutes(harness->router, harness->context());
    }

    // The region configuration as stored now.
    RegionConfig storedRegion()
    {
        QString cashbook = workspace.spreadsheetId;
        std::optional<QString> referenceLists = workspace.referenceListsSpreadsheetId;
        const std::optional<RegionConfig> stored =
            test::waitFor(driveService->findRegionConfig(std::move(cashbook), std::move(referenceLists)));
        EXPECT_TRUE(stored);
        return stored.value_or(RegionConfig{});
    }
    // Column A of a Reference Lists tab below its header, as displayed.
    QStringList columnA(const QString &tab)
    {
        QStringList names;
        const QList<QStringList> rows = sheets->displayedRows(workspace.referenceListsSpreadsheetId, tab);
        for (qsizetype r = 1; r < rows.size(); ++r)
            names << rows.at(r).value(0);
        return names;
    }
    int permissionRequests(const QByteArray &method)
    {
        int n = 0;
        for (const fake::FakeRequest &r : cloud.server().journal())
            n += r.method == method && r.path.contains("/permissions");
        return n;
    }
    int anyonePermissions(const QString &fileId)
    {
        int n = 0;
        for (const fake::DrivePermission &p : drive->file(fileId)->permissions)
            n += p.type == QLatin1String("anyone");
        return n;
    }
    void answerDialog(bool value)
    {
        ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
        harness->messages.answer(pendingDialog()->id, value);
    }
};

} // namespace pq::test
