/*
 * Gives workspace tests a signed-in service layer whose HTTP traffic ends in a fake cloud. SetUp
 * starts the cloud, opens a backend session and then builds the HTTP client, the Drive and Sheets
 * services, the two stores and the bootstrap on top of one another. Tests drive these objects and
 * check the outcome from the other side, through the server's journal and the fakes' contents.
 * Time is a manual clock, so the pausing waits move it themselves while a task runs. The same
 * objects can also be put under a provider graph through overrides.
 */
#pragma once
// The real Drive and Sheets clients, the document-store client and the bootstrap over loopback
// HTTP against the fake cloud, signed in as one backend user.
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "fakes/fake_drive.h"
#include "fakes/fake_google_oauth.h"
#include "fakes/fake_sheets.h"
#include "manual_clock.h"
#include "platform/keychain_store.h"
#include "recording_log.h"
#include "services/workspace/active_workspace_store.h"
#include "services/workspace/app_bootstrap_service.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_drive_service.h"
#include "services/ai/receipt_assistant_switch.h"
#include "services/google/google_sheets_service.h"
#include "services/providers.h"
#include "services/workspace/used_workspace_folders_store.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq::test {

inline QCoro::Task<QString> workspaceAccessToken()
{
    co_return QStringLiteral("access-token");
}

// Takes the token by value so that the coroutine frame owns its copy; a reference could outlive
// the caller's string.
inline QCoro::Task<QString> constantToken(QString token)
{
    co_return token;
}

// Members are destroyed in reverse order, so the services go before the client, network, clock,
// logs and cloud they were handed by reference. A new member that others are built from belongs
// above them.
struct WorkspaceFixture : ::testing::Test
{
    fake::FakeCloud cloud;
    fake::FakeDrive *drive = &cloud.drive();
    fake::FakeSheets *sheets = &cloud.sheets();
    QNetworkAccessManager network;
    ManualClock clock;
    RecordingLog log;
    // Takes the HTTP client's entries, so they do not disturb the counts tests make on log.
    RecordingLog transportLog;
    QTemporaryDir documents;
    InMemoryKeychainStore keychain; // the graph's backend sign-in finds no saved session in it
    QString uid;
    QString idToken;
    std::unique_ptr<AuthenticatedHttpClient> http;
    std::shared_ptr<GoogleDriveService> driveService;
    std::shared_ptr<GoogleSheetsService> sheetsService;
    std::shared_ptr<FirestoreActiveWorkspaceStore> activeStore;
    std::shared_ptr<FileUsedWorkspaceFoldersStore> usedStore;
    std::unique_ptr<AppBootstrapService> bootstrap;
    QList<std::pair<QString, QMap<QString, double>>> seededPercentages;

    void SetUp() override
    {
        cloud.setAcceptAnyGoogleToken(true);
        ASSERT_NE(cloud.start(), 0);
        const AppConfig config = cloud.config();
        const fake::BackendSession session = cloud.backend().createSession(fake::GoogleAccount::defaultAccount());
        uid = session.uid;
        idToken = session.idToken;
        // Only the Drive and Sheets bases are given to this client; the document store below
        // bypasses it and gets the network and the ID token directly.
        http = std::make_unique<AuthenticatedHttpClient>([] { return workspaceAccessToken(); }, network, clock,
                                                         QList<QUrl>{config.googleApiBase, config.sheetsApiBase}, transportLog);
        driveService = std::make_shared<GoogleDriveService>(*http, config.googleApiBase, log);
        sheetsService = std::make_shared<GoogleSheetsService>(*http, config.sheetsApiBase);
        // The lambda owns a copy, so changing idToken later does not change the token activeStore
        // sends.
        const QString token = idToken;
        activeStore = std::make_shared<FirestoreActiveWorkspaceStore>(
            config.firestoreBase, config.backend.projectId, [token] { return constantToken(token); }, network, clock,
            log);
        const QString dir = documents.path();
        usedStore = std::make_shared<FileUsedWorkspaceFoldersStore>([dir] { return std::optional<QString>(dir); }, log);
        bootstrap = makeBootstrap();
    }

    // A test can call this again for a second service over the same stores, which then starts with
    // no in-memory state from the first; seededPercentages keeps the entries of both.
    std::unique_ptr<AppBootstrapService> makeBootstrap()
    {
        auto *self = this;
        return std::make_unique<AppBootstrapService>(
            driveService, sheetsService, activeStore, usedStore,
            [self](QString id, QMap<QString, double> percentages) -> QCoro::Task<> {
                // The lambda is no coroutine: it records at the call and returns noop's task, so
                // no coroutine frame depends on its captures.
                self->seededPercentages.append({id, percentages});
                return self->noop();
            },
            log);
    }
    QCoro::Task<> noop() { co_return; }

    // The active project as stored in the fake document store.
    std::optional<QString> storedActiveRoot() const
    {
        const auto doc = cloud.backend().document(QStringLiteral("activeWorkspace/") + uid);
        if (!doc)
            return std::nullopt;
        // Expects a stringValue under rootFolderId; only a missing document gives nullopt.
        return QString::fromStdString((*doc)["fields"]["rootFolderId"]["stringValue"].get<std::string>());
    }
    void storeActiveRoot(const QString &folderId)
    {
        nlohmann::json fields;
        fields["rootFolderId"]["stringValue"] = folderId.toStdString();
        cloud.backend().putDocument(QStringLiteral("activeWorkspace/") + uid, fields);
    }

    const QList<fake::FakeRequest> &journal() { return cloud.server().journal(); }

    // Runs the event loop until the predicate holds, moving the clock over the pauses taken
    // between attempts (anything scheduled sooner than a request's idle limit); a request is
    // never timed out.
    template<typename Predicate>
    bool waitUntilPausing(Predicate predicate)
    {
        const auto pausePending = [&] {
            // A delay equal to the idle limit is no pause: advancing to it would let the request
            // time out.
            const auto pending = clock.pendingDelays();
            return !pending.empty() && pending.front() < HttpResponse::defaultIdleLimit;
        };
        for (;;) {
            if (!waitUntil([&] { return predicate() || pausePending(); }))
                return false;
            // Checked before the clock moves: when the predicate holds and a pause is also
            // pending, time stays where it is.
            if (predicate())
                return true;
            clock.advanceToNext();
        }
    }
    template<typename T>
    T waitPausing(QCoro::Task<T> task)
    {
        // Shared with the runner, so the state can outlive this call if the task is still going
        // when WaitTimeout is thrown.
        auto state = std::make_shared<detail::WaitState<T>>();
        auto runner = detail::runInto(std::move(task), state);
        if (!waitUntilPausing([&] { return state->done; }))
            throw WaitTimeout();
        if (state->error)
            std::rethrow_exception(state->error);
        return std::move(*state->value);
    }
    void waitPausing(QCoro::Task<> task) { waitPausing(detail::toUnit(std::move(task))); }
    int driveRequests()
    {
        int n = 0;
        for (const auto &r : cloud.server().journal())
            n += r.path.startsWith(QLatin1String("/drive/")) || r.path.startsWith(QLatin1String("/upload/drive/"));
        return n;
    }
    // Requests that change something in Drive, Sheets or the document store.
    QList<fake::FakeRequest> writes()
    {
        QList<fake::FakeRequest> out;
        for (const auto &r : cloud.server().journal()) {
            // The method decides, except that values:batchGet counts as a read whatever its
            // method.
            const bool read = r.method == "GET" || r.path.endsWith(QLatin1String("values:batchGet"));
            if (!read)
                out.append(r);
        }
        return out;
    }
    int foldersCreated(const QString &name)
    {
        // Counts requests, not results, so a refused or repeated attempt counts too. The quotes
        // make the name match whole: Trip does not match a body that holds "Trip 2".
        int n = 0;
        for (const auto &r : cloud.server().journal()) {
            if (r.method == "POST" && r.path == QLatin1String("/drive/v3/files")
                && r.body.contains(("\"" + name + "\"").toUtf8()))
                ++n;
        }
        return n;
    }
    // The one child folder of that name (fails the test when there is not exactly one).
    QString child(const QString &parent, const QString &name) const
    {
        QStringList found;
        for (const QString &id : drive->childIds(parent)) {
            const auto *f = drive->file(id);
            if (f->name == name && f->mimeType == QLatin1String(fake::FakeDrive::folderMimeType))
                found.append(id);
        }
        // Does not stop the test: the caller still gets the first match, or an empty id when there
        // was none.
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.value(0);
    }

    // The overrides that put the provider graph over this fixture: the fake cloud's
    // settings, the fixture's clock, log, Drive, Sheets and stores, and a test-driven
    // sign-in state.
    std::vector<Override> providerGraphOverrides(EventChannel<AuthState> &authChannel)
    {
        // Holds plain pointers to fixture members, so a container built from these overrides must
        // go before the fixture does.
        auto env = std::make_shared<AppEnvironment>();
        env->config = cloud.config();
        env->network = &network;
        env->clock = &clock;
        env->log = &log;
        env->keychain = &keychain;
        // Converted to the interface type that the provider override is given; the local name
        // hides the fixture's drive, which is the fake.
        std::shared_ptr<DriveService> drive = driveService;
        std::shared_ptr<SheetsService> sheets = sheetsService;
        std::shared_ptr<ActiveWorkspaceStore> active = activeStore;
        std::shared_ptr<UsedWorkspaceFoldersStore> used = usedStore;
        auto *channel = &authChannel;
        return {
            appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env)),
            authStateProvider.overrideWith([channel](Ref &) { return channel->stream(); }),
            driveServiceProvider.overrideWithValue(drive),
            sheetsServiceProvider.overrideWithValue(sheets),
            activeWorkspaceStoreProvider.overrideWithValue(active),
            usedWorkspaceFoldersStoreProvider.overrideWithValue(used),
            // The switch's choice stays in memory: no test leaves a file that another reads.
            receiptAssistantPreferenceStoreProvider.overrideWithValue(
                std::shared_ptr<ReceiptAssistantPreferenceStore>(std::make_shared<MemoryReceiptAssistantPreferenceStore>())),
        };
    }
};

} // namespace pq::test
