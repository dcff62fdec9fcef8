/*
 * Drives the share screen's controller through whole user actions against fake Drive and Sheets
 * services, a recorded browser and a real desktop export with replaced hooks. open() wires the
 * providers and waits until the workspace is ready; settle() then moves an action along until it
 * ends or needs an answer. A test answers the dialog or the choice and settles again, once for
 * each question. Results are read from the fake Drive, the clipboard, the snack bar and the
 * temporary folder.
 */
#include "features/share/share_export_controller.h"

#include "platform/folder_picker.h"

#include "app/features/cashbook/cashbook_fixture.h"
#include "services/export/export_providers.h"
#include "services/reference_lists/reference_lists_providers.h"

#include <QDir>
#include <QTemporaryDir>

namespace pq::test {
namespace {

struct ShareExportTest : CashbookFixture
{
    QTemporaryDir desktop;
    QList<QStringList> started;
    std::optional<QString> pickedFolder;
    // open() reads this when it builds the provider list, so a test that wants other hooks has to
    // replace it before calling open().
    std::shared_ptr<FileExport> files;
    // Built on the harness's context, so it must be gone before the harness is. As a member of the
    // derived fixture it is destroyed ahead of the base's members.
    std::unique_ptr<ShareExportController> screen;

    void SetUp() override
    {
        CashbookFixture::SetUp();
        DesktopFileExportHooks hooks;
        hooks.downloadsFolder = desktop.filePath("Downloads");
        hooks.handOverFolder = desktop.filePath("hand-over");
        // Each program is reported as installed and each start as successful, but nothing is
        // launched: the next hook just records the command line.
        hooks.findProgram = [](const QString &program) { return "/usr/bin/" + program; };
        hooks.startProgram = [this](const QString &program, const QStringList &arguments) {
            started.append(QStringList{program} + arguments);
            return true;
        };
        hooks.openUrl = [this](const QUrl &url) { return browser.openUrl(url); };
        // Reads pickedFolder when a folder is asked for, not when the hook is set, so a test can
        // fill it in after open(). Left empty, it stands for no folder chosen.
        hooks.pickFolder = [this]() -> QCoro::Task<std::optional<QString>> { co_return pickedFolder; };
        files = std::make_shared<DesktopFileExport>(hooks);
    }

    void open(std::optional<AppWorkspace> ws)
    {
        std::vector<Override> list = cashbookOverrides(std::move(ws));
        list.push_back(fileExportProvider.overrideWithValue(files));
        // The factory below may run after open() has returned, so it captures these pointers by
        // value; a reference to the locals would dangle. The clock and the log themselves belong
        // to the fixture.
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
            // The service refers to the others: they live as long as it does.
            auto kept = std::make_shared<std::tuple<decltype(sheets), decltype(drive), decltype(receipts),
                                                    decltype(categories), decltype(percentages),
                                                    std::shared_ptr<CashbookExportService>>>(
                sheets, drive, receipts, categories, percentages, service);
            // The aliasing constructor hands out the service's pointer but shares ownership of the
            // tuple. The five objects the service refers to are therefore released only when its
            // last user lets go.
            return std::shared_ptr<CashbookExportService>(kept, service.get());
        }));
        harness = std::make_unique<ScreenHarness>(std::move(list), clock);
        screen = std::make_unique<ShareExportController>(harness->context());
        // A failed ASSERT leaves this helper only; the test body carries on after the call.
        ASSERT_TRUE(waitUntil([&] { return screen->workspaceReady(); }));
    }

    // Runs the card's action to its end, moving the manual clock past the settling wait.
    void settle(bool (ShareExportController::*busy)() const = &ShareExportController::cashbookBusy)
    {
        // An action stays busy while it waits for the user, so the busy flag alone would never end
        // the wait. An open dialog or a pending choice therefore ends it too.
        ASSERT_TRUE(waitUntil([&] {
            if (!((*screen).*busy)() || pendingDialog() || !screen->choiceKind().isEmpty())
                return true;
            // The settling pause only: the HTTP client's time limits are far longer.
            const std::vector<milliseconds> delays = clock.pendingDelays();
            // One timer at most is fired on each pass, and only if it is due within 5000 ms. With
            // a longer delay in front the clock stays put and the wait goes on in real time.
            if (!delays.empty() && delays.front() <= milliseconds(5000))
                clock.advanceToNext();
            // Asked again because the timer just fired may have finished the action or brought up
            // a question.
            return !((*screen).*busy)() || pendingDialog() || !screen->choiceKind().isEmpty();
        }));
    }

    QStringList exportsOfYear(const QString &label)
    {
        // Exports that were moved to the trash can be in this list as well; a caller that needs
        // the live one has to look at trashed.
        return drive->idsNamed(QStringLiteral("Cashbook ") + label);
    }
};

TEST_F(ShareExportTest, NoYearSaysSoAndOneYearDownloadsWithoutAsking)
{
    // Opened with no receipts, so there is no financial year to export yet.
    open(workspace);
    screen->downloadCashbook();
    settle();
    std::optional<MessagePresenter::DialogRequest> dialog = pendingDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->data.value("title").toString(), "Nothing to share yet");
    EXPECT_EQ(dialog->data.value("message").toString(), QString::fromUtf8("No financial years yet \u2014 add a receipt first."));
    // The action is suspended on this dialog and stays busy until it is answered, hence the second
    // wait.
    harness->messages.answer(dialog->id, true);
    ASSERT_TRUE(waitUntil([&] { return !screen->cashbookBusy(); }));
    // Having nothing to share is told in a dialog and does not count as an error on the card.
    EXPECT_FALSE(screen->cashbookError().present());

    // 10 August 2024 falls into FY2024-25. With that one year to offer, the download must go
    // through without a choice.
    appendRows({row("r1", QDate(2024, 8, 10), "Harbour Hardware", 45.5, "Supplies")});
    screen->downloadCashbook();
    settle();
    EXPECT_EQ(screen->choiceKind(), "");
    ASSERT_FALSE(screen->cashbookBusy()) << screen->cashbookError().message().toStdString();
    EXPECT_FALSE(screen->cashbookError().present()) << screen->cashbookError().message().toStdString();
    const QStringList made = exportsOfYear("FY2024-25");
    ASSERT_EQ(made.size(), 1);
    // The two names are built differently: the spreadsheet in Drive is "Cashbook FY2024-25", while
    // the saved file puts the year first.
    const QString saved = QDir(desktop.filePath("Downloads")).filePath("FY2024-25 Cashbook.xlsx");
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Equal bytes show that the saved workbook is the export of the spreadsheet this action has
    // just made.
    EXPECT_EQ(file.readAll(), sheets->exportBytes(made.front()));
    EXPECT_EQ(harness->messages.snackText(), QString::fromUtf8("Saved \u201CFY2024-25 Cashbook.xlsx\u201D to Downloads."));
    EXPECT_EQ(harness->messages.snackActionLabel(), "Show in folder");
}

TEST_F(ShareExportTest, CopyLinkCancelledKeepsTheNewExportUnsharedAndShareCopiesAReadOnlyLink)
{
    // Each test here has a harness in place before it appends rows, either from makeHarness() or
    // from open(). The later open() replaces this one.
    makeHarness(workspace);
    // The dates are a year apart and fall into two financial years, which forces the year choice.
    appendRows({row("r1", QDate(2024, 8, 10), "Harbour Hardware", 45.5, "Supplies"),
                row("r2", QDate(2025, 8, 10), "Metro Fuel", 12, "Fuel")});
    open(workspace);

    screen->copyCashbookLink();
    settle();
    ASSERT_EQ(screen->choiceKind(), "year");
    EXPECT_EQ(screen->choiceOptions(), (QStringList{"FY2025-26", "FY2024-25"}));
    // The newest year comes first in the options, so index 1 is FY2024-25.
    screen->choose(1);
    settle();
    std::optional<MessagePresenter::DialogRequest> question = pendingDialog();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data.value("title").toString(), "Share this cashbook?");
    // The export exists by the time the question is asked. Declining leaves it in Drive without an
    // "anyone" permission, leaves the clipboard empty and is not reported as an error.
    harness->messages.answer(question->id, false);
    ASSERT_TRUE(waitUntil([&] { return !screen->cashbookBusy(); }));
    QStringList made = exportsOfYear("FY2024-25");
    ASSERT_EQ(made.size(), 1);
    const QString unshared = made.front();
    EXPECT_EQ(test::waitFor(driveService->anyonePermissionRole(unshared)), std::nullopt);
    EXPECT_EQ(harness->clipboard.text(), "");
    EXPECT_FALSE(screen->cashbookError().present());

    // The second run goes through the same choice but accepts. It makes a new export and trashes
    // the one left over from the declined run.
    screen->copyCashbookLink();
    settle();
    screen->choose(1);
    settle();
    question = pendingDialog();
    ASSERT_TRUE(question);
    harness->messages.answer(question->id, true);
    ASSERT_TRUE(waitUntil([&] { return !screen->cashbookBusy(); }));
    EXPECT_FALSE(screen->cashbookError().present()) << screen->cashbookError().message().toStdString();
    EXPECT_TRUE(drive->file(unshared)->trashed) << "the earlier export of the year was replaced";
    made = exportsOfYear("FY2024-25");
    // Both exports carry the same name, so the live one is picked out by its trashed flag; current
    // stays empty if there is none.
    QString current;
    for (const QString &id : made)
        if (!drive->file(id)->trashed)
            current = id;
    EXPECT_EQ(test::waitFor(driveService->anyonePermissionRole(current)), QStringLiteral("reader"));
    EXPECT_EQ(harness->clipboard.text(),
              "https://docs.google.com/spreadsheets/d/" + current + "/edit?usp=sharing");
    EXPECT_EQ(harness->messages.snackText(), "Link copied.");
    bool undiscoverable = false;
    // The journal covers the whole test and each match overwrites the flag, so the last permission
    // request decides. Without file discovery the spreadsheet opens through its link but does not
    // turn up in searches.
    for (const fake::FakeRequest &r : cloud.server().journal())
        if (r.method == "POST" && r.path.endsWith("/permissions"))
            undiscoverable = r.body.contains("\"allowFileDiscovery\":false");
    EXPECT_TRUE(undiscoverable);
}

TEST_F(ShareExportTest, ProcessedFolderWithAWriterLinkEndsAsReaderAndMissingFolderDisablesTheCard)
{
    // Starts from a folder that anyone with the link can already edit, so sharing has to lower an
    // existing right instead of granting a first one.
    drive->addPermission(processedFolder, QStringLiteral("anyone"), QStringLiteral("writer"));
    open(workspace);
    EXPECT_TRUE(screen->processedAvailable());
    screen->copyProcessedLink();
    settle(&ShareExportController::processedBusy);
    std::optional<MessagePresenter::DialogRequest> question = pendingDialog();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->data.value("title").toString(), "Share Processed Receipts?");
    harness->messages.answer(question->id, true);
    ASSERT_TRUE(waitUntil([&] { return !screen->processedBusy(); }));
    EXPECT_FALSE(screen->processedError().present()) << screen->processedError().message().toStdString();
    // Counting guards against a reader permission being added beside the writer one: there must be
    // exactly one "anyone" entry, and it must be a reader.
    int anyone = 0;
    for (const fake::DrivePermission &p : drive->file(processedFolder)->permissions)
        if (p.type == "anyone") {
            ++anyone;
            EXPECT_EQ(p.role, "reader");
        }
    EXPECT_EQ(anyone, 1);
    EXPECT_EQ(harness->clipboard.text(), "https://drive.google.com/drive/folders/" + processedFolder);

    // Shared already: e-mailing the link asks nothing and opens a new message.
    browser.opened.clear();
    screen->emailProcessedLink();
    // Waits on the busy flag directly, not through settle(), which would also return on a dialog.
    // An unexpected question would keep the card busy and fail here.
    ASSERT_TRUE(waitUntil([&] { return !screen->processedBusy(); }));
    EXPECT_FALSE(pendingDialog());
    ASSERT_EQ(browser.opened.size(), 1);
    // The address part is empty, so the user fills in the recipient, and spaces are written as
    // %20.
    EXPECT_TRUE(browser.opened[0].toString(QUrl::FullyEncoded).startsWith("mailto:?subject=Processed%20Receipts&body="));

    // A copy of the workspace that maps only the inbox folder, so no id is known for the processed
    // receipts.
    AppWorkspace without = workspace;
    without.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::receiptsToBeProcessed, inboxFolder}});
    // The old controller has to go first: open() replaces the harness whose context it was built
    // on.
    screen.reset();
    open(without);
    EXPECT_FALSE(screen->processedAvailable());
    screen->copyProcessedLink();
    screen->downloadProcessedReceipts();
    // Checked without waiting, because both calls have to return at once when there is no folder.
    EXPECT_FALSE(screen->processedBusy());
    EXPECT_FALSE(pendingDialog());
}

TEST_F(ShareExportTest, DownloadingYearFoldersAsksForYearsThenAFolder)
{
    makeHarness(workspace);
    appendRows({row("r1", QDate(2024, 8, 10), "Harbour Hardware", 45.5, "Supplies"),
                row("r2", QDate(2025, 8, 10), "Metro Fuel", 12, "Fuel")});
    // Only FY2024-25 gets a folder in Drive, although the receipts cover two years.
    const QString folder2024 = drive->addFolder("FY2024-25", processedFolder);
    drive->addFile("receipt.jpg", folder2024, "image/jpeg", "jpeg bytes");
    open(workspace);

    screen->downloadProcessedReceipts();
    settle(&ShareExportController::processedBusy);
    ASSERT_EQ(screen->choiceKind(), "years");
    // All years are ticked at the start, so a test that wants one year has to clear the selection
    // first.
    EXPECT_TRUE(screen->allYearsChosen());
    screen->setAllYearsChosen(false);
    screen->confirmYears();
    EXPECT_EQ(screen->choiceKind(), "years") << "nothing chosen: Download does nothing";
    screen->setYearChosen("FY2024-25", true);
    const QString picked = desktop.filePath("picked");
    // The temporary directory starts out empty, so the folder to be picked has to be created
    // before the download writes into it.
    QDir().mkpath(picked);
    pickedFolder = picked;
    screen->confirmYears();
    // The pointer is null until a folder has been picked and the download begins, so it is tested
    // before use.
    ASSERT_TRUE(waitUntil([&] { return screen->bulkDownload() && screen->bulkDownload()->finished(); }));
    EXPECT_EQ(screen->bulkDownload()->title(), "Downloading FY2024-25");
    EXPECT_EQ(screen->bulkDownload()->statusText(), QString::fromUtf8("Done \u2014 1 file downloaded."));
    // On a finished download act() closes it, and the controller then drops the object; a pointer
    // kept from before must not be used afterwards.
    screen->bulkDownload()->act();
    ASSERT_TRUE(waitUntil([&] { return !screen->processedBusy(); }));
    EXPECT_EQ(screen->bulkDownload(), nullptr);
    QFile saved(QDir(picked).filePath("receipt.jpg"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "jpeg bytes");
    EXPECT_EQ(drive->idsNamed("FY2024-25").size(), 1) << "the existing year folder is used";
}

// The folder dialog cannot be shown (no portal, no window manager): the window's picker
// refuses, the card says so and its buttons come back.
TEST_F(ShareExportTest, AFolderDialogThatCannotOpenEndsTheDownloadWithAMessage)
{
    // The hook below refers to this local, while files lives on in the fixture. The picker must
    // therefore not be asked again once the test body has ended, and waiting for the idle card
    // sees to that.
    FolderPicker picker;
    int asked = 0;
    // The signal reports closing as well as opening, so open() is checked and asked counts only
    // the openings.
    QObject::connect(&picker, &FolderPicker::openChanged, [&] {
        if (picker.open()) {
            ++asked;
            picker.refuse(); // what the window does when its dialog did not become visible
        }
    });
    DesktopFileExportHooks hooks;
    hooks.downloadsFolder = desktop.filePath("Downloads");
    hooks.handOverFolder = desktop.filePath("hand-over");
    hooks.findProgram = [](const QString &) { return QString(); };
    hooks.startProgram = [](const QString &, const QStringList &) { return false; };
    hooks.openUrl = [](const QUrl &) { return false; };
    hooks.pickFolder = [&picker]() -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> folder = co_await picker.pickFolder();
        co_return folder;
    };
    // Takes the place of the export made in SetUp() and has to come before open(), which hands it
    // to the provider.
    files = std::make_shared<DesktopFileExport>(hooks);
    makeHarness(workspace);
    appendRows({row("r1", QDate(2024, 8, 10), "Harbour Hardware", 45.5, "Supplies")});
    open(workspace);

    screen->downloadProcessedReceipts();
    settle(&ShareExportController::processedBusy);
    ASSERT_EQ(screen->choiceKind(), "years");
    screen->confirmYears();
    ASSERT_TRUE(waitUntil([&] { return !screen->processedBusy(); }));
    // A refused picker is asked once and not again, and its own text becomes the card's error.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(screen->processedError().present());
    EXPECT_EQ(screen->processedError().message(), FolderPicker::unavailableText.text());
    EXPECT_EQ(screen->bulkDownload(), nullptr);
    EXPECT_FALSE(picker.open());
}

} // namespace
} // namespace pq::test
