// The invoicing providers over the real services and the fake cloud: they read the current
// workspace's stores and yield safe empty values without a workspace or a user.
#include "services/invoices/invoices_providers.h"

#include "app/services/workspace_fixture.h"

namespace pq::test {
namespace {

// Fixture that runs the invoice providers in a container whose workspaceProvider answers from the
// current member. A test changes workspace by assigning current and then invalidating
// workspaceProvider.
class InvoicesProvidersTest : public WorkspaceFixture
{
protected:
    EventChannel<AuthState> auth{true};
    std::unique_ptr<ProviderContainer> container;
    std::optional<AppWorkspace> current;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        AppWorkspace workspace;
        workspace.spreadsheetId = sheets->addSpreadsheet(QStringLiteral("Plumquill"));
        workspace.referenceListsSpreadsheetId = sheets->addSpreadsheet(QStringLiteral("Reference Lists"));
        current = workspace;
        std::vector<Override> overrides = providerGraphOverrides(auth);
        auto *self = this;
        // Captures the fixture pointer, not a copy of the workspace, so each recomputation sees
        // whatever current holds at that moment.
        overrides.push_back(workspaceProvider.overrideWith([self](Ref) { return valueOf(self->current); }));
        container = std::make_unique<ProviderContainer>(ProviderContainer::RetryRule{}, clock, std::move(overrides));
    }

    // Takes the workspace by value so the coroutine frame owns its copy and later changes to
    // current cannot reach a running task.
    static QCoro::Task<std::optional<AppWorkspace>> valueOf(std::optional<AppWorkspace> ws) { co_return ws; }

    template <typename T>
    T value(const FutureProvider<T> &provider)
    {
        return test::waitFor(container->awaitFuture(provider));
    }
};

TEST_F(InvoicesProvidersTest, ListsAndSettingsComeFromTheWorkspace)
{
    auth.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    EXPECT_FALSE(value(invoiceSettingsProvider)) << "none stored yet";

    InvoiceSettings settings;
    settings.businessName = QStringLiteral("Acme");
    test::waitFor(driveService->writeInvoiceSettings(current->referenceListsSpreadsheetId, settings));
    test::waitFor(container->read(clientServiceProvider)->saveClient(current->referenceListsSpreadsheetId, Client{QStringLiteral("Ann")}));
    InvoiceRecord record;
    record.id = QStringLiteral("id-1");
    test::waitFor(container->read(invoiceTrackingServiceProvider)->addRecord(current->spreadsheetId, record));
    // The first read above already resolved to no settings, so that result has to be dropped
    // before the stored ones can show. Clients and records are first read below, after their
    // writes, and need no such step.
    container->invalidate(invoiceSettingsProvider);

    EXPECT_EQ(value(invoiceSettingsProvider), settings);
    // value(0) gives a default-constructed element for an empty list, so a missing client fails
    // the comparison instead of indexing out of range.
    EXPECT_EQ(value(clientsProvider).value(0).name, QStringLiteral("Ann"));
    EXPECT_EQ(value(invoiceRecordsProvider).value(0).id, QStringLiteral("id-1"));
}

TEST_F(InvoicesProvidersTest, WithoutAWorkspaceOrUserTheValuesAreEmpty)
{
    // The workspace is still set here, so the settings check covers a missing user alone; the list
    // checks further down run with both missing.
    auth.publish(AuthState{});
    EXPECT_FALSE(value(invoiceSettingsProvider));
    current.reset();
    // Resetting the plain member notifies nobody; the invalidation makes the override run again
    // and return nullopt.
    container->invalidate(workspaceProvider);
    EXPECT_TRUE(value(clientsProvider).isEmpty());
    EXPECT_TRUE(value(invoiceRecordsProvider).isEmpty());
    // Requests in the journal are tolerated as long as writes() is empty.
    EXPECT_TRUE(cloud.server().journal().isEmpty() || writes().isEmpty());
}

} // namespace
} // namespace pq::test
