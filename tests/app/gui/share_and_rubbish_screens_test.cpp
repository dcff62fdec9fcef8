// The Share & Download screen, its bulk download dialog and Rubbish in their real QML over the
// fake cloud, and the cashbook view's Share making a real export.
#include "gui_fixture.h"
#include "screen_checks.h"

#include "app/features/cashbook/cashbook_fixture.h"
#include "features/home/home_routes.h"
#include "features/share/share_export_controller.h"
#include "platform/folder_picker.h"
#include "services/export/export_providers.h"
#include "services/reference_lists/reference_lists_providers.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace pq::test {
namespace {

// Puts the app's window on top of the cashbook fixture's fake cloud. A test seeds rows and Drive
// files, sets the folder options, calls start(), then drives the screens by item name and checks
// the controller, the fake Drive and the files under the temporary desktop folder. Several
// overrides point back into the fixture, so it has to outlive the shell.
class ShareAndRubbishGui : public CashbookFixture, public GraphShellDriver
{
protected:
    QTemporaryDir desktop;
    std::shared_ptr<FileExport> files;
    std::optional<QString> pickedFolder;
    // Folders are asked for through the window's own folder dialog, as in the app.
    bool realFolderDialog = false;

    void TearDown() override
    {
        // The shell goes first because its providers hold raw pointers to the fixture's clock and
        // log, and the hooks reach the browser through this.
        closeGraphShell();
        CashbookFixture::TearDown();
    }

    std::vector<Override> exportOverrides()
    {
        std::vector<Override> list = cashbookOverrides(workspace);
        DesktopFileExportHooks hooks;
        hooks.downloadsFolder = desktop.filePath("Downloads");
        hooks.handOverFolder = desktop.filePath("hand-over");
        // No program is ever found or started through these hooks, so the desktop side stays
        // inside the temporary folder and the recorded browser.
        hooks.findProgram = [](const QString &) { return QString(); };
        hooks.startProgram = [](const QString &, const QStringList &) { return false; };
        hooks.openUrl = [this](const QUrl &url) { return browser.openUrl(url); };
        // The choice is made once, while the overrides are built, so realFolderDialog must be set
        // before start(). Setting it later changes nothing.
        if (realFolderDialog)
            hooks.pickFolder = []() -> QCoro::Task<std::optional<QString>> { co_return co_await folderPicker().pickFolder(); };
        else
            hooks.pickFolder = [this]() -> QCoro::Task<std::optional<QString>> { co_return pickedFolder; };
        files = std::make_shared<DesktopFileExport>(hooks);
        list.push_back(fileExportProvider.overrideWithValue(files));
        // Plain pointers are captured by value because the factory runs after this method has
        // returned. They point at fixture members, not at locals.
        Clock *clockPtr = &clock;
        RecordingLog *logPtr = &log;
        list.push_back(cashbookExportServiceProvider.overrideWith([clockPtr, logPtr](Ref &ref) {
            auto sheets = ref.watch(sheetsServiceProvider);
            auto drive = ref.watch(driveServiceProvider);
            auto receipts = ref.watch(receiptsRepositoryProvider);
            auto categories = ref.watch(categoryServiceProvider);
            auto percentages = ref.watch(categoryBusinessPercentServiceProvider);
            auto service = std::make_shared<CashbookExportService>(*sheets, *drive, *receipts, *categories,
                                                                   *percentages, *logPtr, *clockPtr,
                                                                   [] { return std::optional<QString>(); });
            // The service is built from dereferenced pointers, so it does not keep its
            // collaborators alive by itself. This tuple owns them together with the service, and
            // the pointer returned below shares the tuple's ownership while pointing at the
            // service: whoever holds the service holds all five dependencies too.
            auto kept = std::make_shared<std::tuple<decltype(sheets), decltype(drive), decltype(receipts),
                                                    decltype(categories), decltype(percentages),
                                                    std::shared_ptr<CashbookExportService>>>(
                sheets, drive, receipts, categories, percentages, service);
            return std::shared_ptr<CashbookExportService>(kept, service.get());
        }));
        // The real export behind the cashbook view's Share, not the scripted one.
        for (Override &o : list)
            if (o.provider == &cashbookExporterProvider)
                o = cashbookExporterProvider.overrideWith(
                    [](Ref &ref) -> std::shared_ptr<CashbookExporter> { return ref.watch(cashbookExportServiceProvider); });
        // The loop above swaps the exporter's entry in place instead of appending a second one for
        // the same provider. It relies on cashbookOverrides listing that provider; if it did not,
        // the loop would change nothing and the real export would not be put in.
        return list;
    }

    void start()
    {
        launchOverGraph(clock, exportOverrides(), QSize(1100, 800));
    }

    // Writes two rows through a short-lived harness and drops it before the app is launched. The
    // dates are more than twelve months apart, so the rows cannot share a financial year, and the
    // 2024 one gives the tests FY2024-25 to choose.
    void seed()
    {
        harness = std::make_unique<ScreenHarness>(cashbookOverrides(workspace), clock);
        appendRows({row("r1", {2024, 7, 15}, "Harbour Hardware", 45.5, "Supplies"),
                    row("r2", {2025, 8, 2}, "Metro Fuel", 80, "Fuel")});
        harness.reset();
    }

    // Moves the manual clock on whenever something waits on it, until done() holds.
    bool runClockUntil(const std::function<bool()> &done)
    {
        // Each poll moves the clock on by at most one step, so work set off by one pause can run
        // before the next is skipped. The 30 seconds are real time; when they run out the result
        // is false.
        return waitUntil([&] {
            if (done())
                return true;
            // The export's pauses only: the HTTP client's time limits are far longer.
            const std::vector<milliseconds> delays = clock.pendingDelays();
            // A pause of 3000 ms is skipped at once, while a wait of 60000 ms is left alone and
            // the poll simply tries again. Jumping over a long one would make a request under way
            // time out.
            if (!delays.empty() && delays.front() <= milliseconds(5000))
                clock.advanceToNext();
            // Asked again so that a step which finishes the work counts in this same poll.
            return done();
        }, std::chrono::seconds(30));
    }

    // The screen as it is, then at the narrowest window the app allows, keeps every text whole,
    // inside the window and readable.
    void expectWholeAtBothWidths(const QString &name) { expectTextsFitAtBothWidths(*this, name); }
};

TEST_F(ShareAndRubbishGui, ShareScreenDownloadsAYearAndItsReceiptFolders)
{
    seed();
    const QString year = drive->addFolder("FY2024-25", processedFolder);
    // The four files share one name and differ only in content, so finding four files on disk
    // later also shows that equal names do not overwrite each other.
    for (int i = 0; i < 4; ++i)
        drive->addFile("receipt.jpg", year, "image/jpeg", QByteArray::number(i));
    start();
    router().pushRoute(routes::shareExport);
    ASSERT_TRUE(shown("cashbookCard"));
    expectWholeAtBothWidths("share_download");

    click(find("cashbookDownload"));
    ASSERT_TRUE(shown("choiceDialog"));
    expectWholeAtBothWidths("share_download_year_choice");
    click(find("choice_FY2024-25"));
    auto *screen = current<ShareExportController>();
    ASSERT_NE(screen, nullptr);
    // The export pauses on the manual clock, so a plain wait would never see it finish.
    ASSERT_TRUE(runClockUntil([&] { return !screen->cashbookBusy(); }));
    EXPECT_FALSE(screen->cashbookError().present()) << screen->cashbookError().message().toStdString();
    // The cashbook goes straight to the Downloads folder given in the hooks; no folder has been
    // set for the picker at this point.
    EXPECT_TRUE(QFile::exists(QDir(desktop.filePath("Downloads")).filePath("FY2024-25 Cashbook.xlsx")));
    ASSERT_TRUE(shown("snackBarAction"));

    const QString picked = desktop.filePath("picked");
    QDir().mkpath(picked);
    pickedFolder = picked;
    click(find("processedDownload"));
    ASSERT_TRUE(shown("yearsDialog"));
    // The dialog opens with the years chosen, so this click clears them all, and the download
    // button must go off with nothing left to fetch.
    click(find("allYears"));
    EXPECT_FALSE(find("yearsDownload")->isEnabled());
    click(find("year_FY2024-25"));
    EXPECT_TRUE(find("yearsDownload")->isEnabled());
    expectWholeAtBothWidths("share_download_years_dialog");
    click(find("yearsDownload"));
    ASSERT_TRUE(shown("bulkDialog"));
    ASSERT_TRUE(showsText("bulkStatus", QString::fromUtf8("Done \u2014 4 files downloaded.")));
    expectWholeAtBothWidths("share_download_bulk_dialog");
    EXPECT_EQ(QDir(picked).entryList(QDir::Files).size(), 4);
    click(find("bulkAction"));
    ASSERT_TRUE(waitForGone("bulkDialog"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join('\n').toStdString();
}


// The year's receipts are downloaded into a folder chosen in the window's folder dialog, which
// opens in the user's Downloads folder with that folder chosen: "Open" or Return takes it as it
// is, and a subfolder clicked in the list is taken instead. A dismissed dialog gives the card back
// with nothing written. The finished download's dialog closes with Escape, as with "Done", and
// not before.
TEST_F(ShareAndRubbishGui, ProcessedReceiptsAreDownloadedIntoAFolderChosenInTheWindow)
{
    seed();
    const QString year = drive->addFolder("FY2024-25", processedFolder);
    QStringList fileIds;
    for (int i = 0; i < 2; ++i)
        fileIds << drive->addFile("receipt.jpg", year, "image/jpeg", QByteArray::number(i));
    const QString downloads = desktop.filePath("Downloads");
    const QString picked = downloads + QStringLiteral("/picked");
    // Makes Downloads as well, as the parent of the picked folder.
    QDir().mkpath(picked);
    // Must stay in scope for the whole test, and comes before start() so that the app sees the
    // temporary folder as the user's Downloads. The next line stops the test if the setting did
    // not take, before anything could be written to a real folder.
    const UserFolderSetting setting("XDG_DOWNLOAD_DIR", downloads);
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads);
    realFolderDialog = true;
    start();
    router().pushRoute(routes::shareExport);
    ASSERT_TRUE(shown("processedDownload"));
    auto *screen = current<ShareExportController>();
    ASSERT_NE(screen, nullptr);
    QObject *dialog = window->findChild<QObject *>("folderDialog");
    ASSERT_NE(dialog, nullptr);

    enum class Answer { dismissed, openAtOnce, returnAtOnce, subfolder };
    // The order matters. Dismissing comes first because it expects both folders to be empty, and
    // the subfolder comes last because the two cases before it expect nothing in it. An empty
    // target means that nothing is to be written.
    const struct
    {
        const char *what;
        Answer answer;
        QString into;
    } answers[] = {
        {"dismissed", Answer::dismissed, QString()},
        {"Open at once", Answer::openAtOnce, downloads},
        {"Return at once", Answer::returnAtOnce, downloads},
        {"a subfolder clicked, then Open", Answer::subfolder, picked},
    };
    for (const auto &a : answers) {
        SCOPED_TRACE(a.what);
        // Looks the button up afresh on each poll, since it may not exist yet, and waits until it
        // can really take a click.
        const auto ready = [&](const char *name) {
            return waitUntil([&] {
                QQuickItem *button = find(QLatin1String(name));
                return button && button->isVisible() && button->isEnabled();
            });
        };
        // An empty path would make QDir read the current directory, so the dismissed case does not
        // count at all.
        const qsizetype before = a.into.isEmpty() ? 0 : QDir(a.into).entryList(QDir::Files).size();
        // The last dialog has faded out: its dimmer takes clicks until then.
        ASSERT_TRUE(popupsGone());
        ASSERT_TRUE(ready("processedDownload"));
        click(find("processedDownload"));
        ASSERT_TRUE(shown("yearsDialog"));
        ASSERT_TRUE(ready("yearsDownload"));
        click(find("yearsDownload"));
        // The folder dialog shows in the app's own window, where the user can answer it.
        ASSERT_TRUE(shown("folderDialogListView", std::chrono::seconds(30)))
            << "dialog visible: " << dialog->property("visible").toBool() << ", asking: " << folderPicker().open()
            << ", busy: " << screen->processedBusy() << ", error: " << screen->processedError().message().toStdString()
            << "\n" << qmlWarnings.join('\n').toStdString();
        EXPECT_TRUE(dialog->property("visible").toBool());
        EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(downloads));
        EXPECT_TRUE(screen->processedBusy());
        // Downloads itself is chosen, not its first subfolder, and stays so once the list is read.
        QQuickItem *open = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (open = buttonLabelled(QStringLiteral("Open"))) != nullptr; }))
            << "\"Open\" is off";
        ASSERT_TRUE(waitUntil([&] { return find("folderDialogDelegate0") != nullptr; }));
        ASSERT_TRUE(nextFrameDrawn());
        EXPECT_EQ(dialog->property("selectedFolder").toUrl(), QUrl::fromLocalFile(downloads));
        if (a.answer == Answer::dismissed)
            screenshot("share_download_folder_dialog");
        switch (a.answer) {
        case Answer::dismissed:
            QTest::keyClick(window, Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return !screen->processedBusy(); }));
            ASSERT_TRUE(waitForGone("folderDialogListView"));
            EXPECT_FALSE(screen->processedError().present());
            EXPECT_TRUE(QDir(downloads).entryList(QDir::Files).isEmpty());
            EXPECT_TRUE(QDir(picked).entryList(QDir::Files).isEmpty());
            // Goes on to the next answer, not just out of the switch: without a folder there is no
            // bulk dialog for the checks below to wait for.
            continue;
        case Answer::openAtOnce:
            // The first file's answer is held, so the download is still running.
            cloud.server().addFault("GET", QStringLiteral("/files/") + fileIds.first(),
                                    fake::Fault{fake::Fault::Kind::Held});
            click(open);
            // Escape is tried only once the request is known to be held and the folder dialog is
            // gone. Earlier, the key could reach the folder dialog, or the download could already
            // be done.
            ASSERT_TRUE(waitUntil([&] { return cloud.server().heldCount() == 1; }, std::chrono::seconds(30)));
            ASSERT_TRUE(shown("bulkDialog"));
            ASSERT_TRUE(waitForGone("folderDialogListView"));
            QTest::keyClick(window, Qt::Key_Escape);
            ASSERT_TRUE(nextFrameDrawn());
            EXPECT_TRUE(find("bulkDialog")->isVisible()) << "closed while running";
            EXPECT_EQ(text("bulkAction"), QStringLiteral("Cancel"));
            // Without this the first file would never arrive and the wait for the final status
            // would run out.
            cloud.server().releaseHeld();
            break;
        case Answer::returnAtOnce:
            QTest::keyClick(window, Qt::Key_Return);
            break;
        case Answer::subfolder:
            click(find("folderDialogDelegate0"));
            // Until the click has moved the selection, "Open" would still take Downloads itself.
            ASSERT_TRUE(waitUntil([&] {
                return dialog->property("selectedFolder").toUrl() == QUrl::fromLocalFile(picked);
            }));
            screenshot("share_download_folder_dialog_subfolder");
            click(buttonLabelled(QStringLiteral("Open")));
            break;
        }
        ASSERT_TRUE(showsText("bulkStatus", QString::fromUtf8("Done \u2014 2 files downloaded."), std::chrono::seconds(30)));
        // Downloads goes from 0 to 2 files with "Open" and from 2 to 4 with Return, as the second
        // run must keep the first run's files of the same names. The subfolder goes from 0 to 2.
        EXPECT_EQ(QDir(a.into).entryList(QDir::Files).size(), before + 2);
        if (a.into == downloads)
            EXPECT_TRUE(QDir(picked).entryList(QDir::Files).isEmpty());
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitForGone("bulkDialog"));
        // The next round needs the card free again, so the controller must have let go of the
        // finished download, not just closed its dialog.
        ASSERT_TRUE(waitUntil([&] { return screen->bulkDownload() == nullptr && !screen->processedBusy(); }));
    }
    EXPECT_EQ(QDir(picked).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join('\n').toStdString();
}

TEST_F(ShareAndRubbishGui, RubbishListsAndRestores)
{
    drive->addFile("Invoice INV-0007 - Acme.pdf", rubbishFolder, "application/pdf");
    drive->addFile("fuel.jpg", rubbishFolder, "image/jpeg");
    start();
    router().pushRoute(routes::rubbish);
    ASSERT_TRUE(shown("file_fuel.jpg"));
    click(find("file_fuel.jpg"));
    ASSERT_TRUE(showsText("restoreButton", "Restore 1 to Inbox"));
    expectWholeAtBothWidths("rubbish");
    click(find("restoreButton"));
    // The inbox starts empty and only one of the two files was ticked, so exactly one child shows
    // that the other stayed behind.
    ASSERT_TRUE(waitUntil([&] { return drive->childIds(inboxFolder).size() == 1; }));
    ASSERT_TRUE(waitForGone("file_fuel.jpg"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join('\n').toStdString();
}

TEST_F(ShareAndRubbishGui, CashbookViewShareMakesARealExport)
{
    seed();
    start();
    router().pushRoute(routes::cashbook);
    ASSERT_TRUE(shown("shareButton"));
    ASSERT_TRUE(waitUntil([&] { return find("shareButton")->isEnabled(); }));
    click(find("shareButton"));
    // Share asks first, and the export starts only after the dialog is answered by its id.
    ASSERT_TRUE(waitUntil([&] { return !messages().pendingDialogs().empty(); }));
    messages().answer(messages().pendingDialogs().front().id, true);
    ASSERT_TRUE(runClockUntil([&] { return !browser.opened.isEmpty(); }));
    // The view opens the new export's page: a real spreadsheet of the year, in the project.
    const QStringList path = browser.opened.last().path().split('/');
    // The path begins with a slash, so splitting it gives an empty first part: "/a/b/ID/c" becomes
    // five parts with the spreadsheet's id at index 3. The size check guards that index.
    ASSERT_EQ(path.size(), 5) << browser.opened.last().toString().toStdString();
    const QString made = path[3];
    ASSERT_TRUE(drive->exists(made));
    EXPECT_TRUE(drive->file(made)->name.startsWith("Cashbook FY20")) << drive->file(made)->name.toStdString();
    EXPECT_EQ(drive->file(made)->parents, QStringList{workspace.rootFolderId});
    EXPECT_EQ(sheets->tabTitles(made).size(), 13);
}

} // namespace
} // namespace pq::test
