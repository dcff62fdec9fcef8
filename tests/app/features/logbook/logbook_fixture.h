/*
 * Gives the logbook tests a screen and a trip form that run against fake servers, with helpers to
 * open them and wait for them. SetUp() prepares the cloud, the queue and the file export; open()
 * then turns the fields into provider overrides, builds a harness from them and puts the screen on
 * it. Changes to the workspace or the file export must therefore come before open(), while
 * queueFolder is read each time the queue asks for it. A form needs a harness, so open() comes
 * before openForm() too. The waiting helpers report a timeout through their result.
 */
#pragma once
// The logbook screens over the real provider graph and the real Drive and Sheets clients
// against the fake cloud: a project folder with its cashbook, the queue file and remembered ids
// in a temporary folder, and a Downloads folder of the test's own.
#include "app/services/workspace_fixture.h"
#include "features/logbook/logbook_controller.h"
#include "features/logbook/trip_form_controller.h"
#include "fakes/loopback_http_server.h"
#include "platform/file_export.h"
#include "screen_harness.h"
#include "services/export/export_providers.h"
#include "services/logbook/logbook_providers.h"

#include <QTemporaryDir>

namespace pq::test {

struct LogbookFixture : WorkspaceFixture
{
    EventChannel<AuthState> auth{true};
    // Deleted with the fixture. It outlives each harness, so files written under one open() are
    // still there for the next.
    QTemporaryDir local;
    // Where the queue file goes; a test may point it where nothing can be written.
    QString queueFolder;
    AppWorkspace workspace;
    // The same object is given to the providers, so a test can add trips behind the screen's back
    // and see what the screen did to them.
    std::shared_ptr<FileLogbookPendingTripsStore> queue;
    std::shared_ptr<FileExport> files;
    // One entry for each program started: its path first, then the arguments.
    QList<QStringList> started;
    // Declared before the screen and the form, which are given its context, so that it is also
    // destroyed after them.
    std::unique_ptr<ScreenHarness> harness;
    std::unique_ptr<LogbookController> screen;
    std::unique_ptr<TripFormController> form;
    // The forms the logbook asked to open: the trip edited (if any) and the start reading.
    QList<std::pair<std::optional<LogbookTrip>, std::optional<double>>> formsOpened;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        workspace.rootFolderId = drive->addFolder(QStringLiteral("Project"));
        workspace.spreadsheetId = sheets->addSpreadsheet(QStringLiteral("Plumquill"), {{"FY 2024-25", {{"Date"}}}},
                                                         workspace.rootFolderId);
        queueFolder = local.path();
        queue = std::make_shared<FileLogbookPendingTripsStore>(
            [this] { return std::optional<QString>(queueFolder); }, log);
        DesktopFileExportHooks hooks;
        hooks.downloadsFolder = local.filePath(QStringLiteral("Downloads"));
        hooks.handOverFolder = local.filePath(QStringLiteral("hand-over"));
        hooks.findProgram = [](const QString &program) { return QStringLiteral("/usr/bin/") + program; };
        hooks.startProgram = [this](const QString &program, const QStringList &arguments) {
            // Only records the call; no real program runs, and the export is told that the start
            // worked.
            started.append(QStringList{program} + arguments);
            return true;
        };
        files = std::make_shared<DesktopFileExport>(hooks);
    }
    void TearDown() override
    {
        form.reset();
        screen.reset();
        harness.reset();
    }

    // Built anew for each open() from the fields as they are then. The entries added after the
    // base list put the test's own workspace, queue and file export into the graph.
    std::vector<Override> overrides()
    {
        std::vector<Override> list = providerGraphOverrides(auth);
        list.push_back(workspaceProvider.overrideWithValue(
            AsyncValue<std::optional<AppWorkspace>>::data(std::optional<AppWorkspace>(workspace))));
        list.push_back(logbookPendingTripsStoreProvider.overrideWithValue(
            std::shared_ptr<LogbookPendingTripsStore>(queue)));
        list.push_back(fileExportProvider.overrideWithValue(files));
        // The factories keep pointers to the fixture's clock and log, so the harness must not
        // outlive the fixture; TearDown() sees to that. The folder path is copied.
        Clock *clk = &clock;
        RecordingLog *lg = &log;
        const QString dir = local.path();
        list.push_back(logbookTrackingServiceProvider.overrideWith([clk, lg](Ref &ref) {
            return std::make_shared<LogbookTrackingService>(ref.watch(sheetsServiceProvider), *clk, *lg,
                                                            [] { return std::optional<QString>(); });
        }));
        list.push_back(logbookSpreadsheetResolverProvider.overrideWith([lg, dir](Ref &ref) {
            // Uses the temporary folder itself and not queueFolder, so a test that makes the queue
            // unwritable does not disturb the remembered ids.
            auto remembered = std::make_shared<LogbookSpreadsheetIdStore>([dir] { return std::optional<QString>(dir); }, *lg);
            return std::make_shared<LogbookSpreadsheetResolver>(ref.watch(driveServiceProvider),
                                                                ref.watch(sheetsServiceProvider),
                                                                ref.watch(logbookTrackingServiceProvider),
                                                                std::move(remembered), *lg);
        }));
        return list;
    }

    void open()
    {
        form.reset();
        screen.reset();
        // A new harness means new provider state, as when the app is started again, while the fake
        // cloud and the local files keep their contents.
        harness = std::make_unique<ScreenHarness>(overrides(), clock);
        screen = std::make_unique<LogbookController>(
            harness->context(), [this](std::optional<LogbookTrip> trip, std::optional<double> lastFinish) {
                formsOpened.append({std::move(trip), lastFinish});
            });
    }
    // Closes the logbook and opens it anew (a new flush, fresh lists).
    void reopen()
    {
        form.reset();
        screen.reset();
        // The wait has to come between the old screen and the new one: a new screen made at once
        // would keep the old providers watched, and their lists would not be read again.
        processEventsFor(milliseconds(20)); // unwatched providers are dropped at the end of a turn
        screen = std::make_unique<LogbookController>(
            harness->context(), [this](std::optional<LogbookTrip> trip, std::optional<double> lastFinish) {
                formsOpened.append({std::move(trip), lastFinish});
            });
    }
    void openForm(std::optional<LogbookTrip> trip = {}, std::optional<double> lastFinish = {})
    {
        // The form's page sits over the logbook's, as the router shows them, so a save can pop
        // it (the bottom page is never popped).
        if (harness->router.pages().empty())
            harness->router.push(QStringLiteral("LogbookScreen"), QUrl(), nullptr);
        harness->router.push(QStringLiteral("TripFormScreen"), QUrl(), nullptr);
        form = std::make_unique<TripFormController>(harness->context(), std::move(trip), lastFinish);
    }

    QString logbookId()
    {
        std::optional<QString> id;
        // Two checks, as the provider may still be loading or may have loaded without an id.
        // EXPECT is used because ASSERT cannot leave a function that returns a value; on a timeout
        // the result is an empty text.
        EXPECT_TRUE(waitUntil([&] {
            const auto value = harness->container.read(logbookSpreadsheetIdProvider);
            if (value.valueOrNull() && *value.valueOrNull())
                id = **value.valueOrNull();
            return id.has_value();
        }));
        return id.value_or(QString());
    }
    bool settled()
    {
        // An error or an empty list counts as settled too, so tests that care which it is check
        // the state themselves.
        return waitUntil([&] { return screen->listState() != QLatin1String("loading"); });
    }
    std::optional<MessagePresenter::DialogRequest> waitForDialog()
    {
        // The dialog stays pending; whoever asked for it answers it by its id.
        if (!waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }))
            return std::nullopt;
        return harness->messages.pendingDialogs().front();
    }
    void answer(bool value)
    {
        const auto dialog = waitForDialog();
        ASSERT_TRUE(dialog.has_value());
        harness->messages.answer(dialog->id, value);
    }

    // Trips differ only in what the caller passes. They share one date and one creation time, so
    // neither can account for the order in which a test sees them.
    static LogbookTrip trip(const QString &id, double start, double end, TripType type = TripType::business)
    {
        LogbookTrip t;
        t.id = id;
        t.date = QDate(2025, 3, 4).startOfDay();
        t.startOdometer = start;
        t.endOdometer = end;
        t.tripType = type;
        t.description = QStringLiteral("Trip ") + id;
        t.createdAt = QDateTime::fromMSecsSinceEpoch(1741046400000);
        return t;
    }
    QStringList sheetIds(const QString &id)
    {
        QStringList ids;
        // The first eight rows are not trips, so reading starts at row 9. The id is in the eighth
        // column, and rows without one, such as the totals below the trips, are left out.
        for (const QStringList &row : sheets->displayedRows(id, LogbookTrip::tabTitle).mid(8))
            if (!row.value(7).isEmpty())
                ids << row.value(7);
        return ids;
    }
};

} // namespace pq::test
