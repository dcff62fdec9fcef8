// The home screen's controller over the real provider graph and Drive client against the fake
// cloud: importing real files, opening the inbox queue, the counts and what refreshes them.
#include "app/services/workspace_fixture.h"
#include "features/auth/google_auth_actions.h"
#include "features/home/home_controller.h"
#include "features/home/home_providers.h"
#include "features/home/home_routes.h"
#include "screen_harness.h"
#include "services/backend/callable_functions_client.h"
#include "services/backend/document_store_client.h"
#include "services/backend/storage_client.h"
#include "services/email/email_providers.h"
#include "services/email/inbound_receipt_service.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>

namespace pq::test {
namespace {

using fake::Fault;

QCoro::Task<std::optional<QString>> fixtureUserToken(QString token)
{
    co_return std::optional<QString>(token);
}

class CountingAuth final : public AuthActions
{
public:
    int signOutCalls = 0;
    std::optional<QString> signOutFailure;
    QCoro::Task<> signIn() override { co_return; }
    QCoro::Task<> signOut() override
    {
        ++signOutCalls;
        if (signOutFailure)
            throw ApiException(503, *signOutFailure);
        co_return;
    }
    SignInFailureKind classify(const ErrorInfo &) const override { return SignInFailureKind::other; }
};

class HomeControllerTest : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        const QString root = drive->addFolder(QStringLiteral("Project"));
        inbox = drive->addFolder(WorkspaceFolders::receiptsToBeProcessed, root);
        processed = drive->addFolder(WorkspaceFolders::processedReceipts, root);
        rubbish = drive->addFolder(WorkspaceFolders::rubbish, root);
        year = drive->addFolder(QStringLiteral("2025-2026"), processed);
        workspace.rootFolderId = root;
        workspace.referenceListsSpreadsheetId = sheets->addSpreadsheet(
            "Reference Lists", {{"MerchantList", {{"Merchant Name"}}}, {"Categories", {{"Category Name"}}},
                                {"Units", {{"Unit", "Use Count"}}}, {"Item Category Defaults", {{"Item", "Category", "Count"}}}});
        workspace.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::receiptsToBeProcessed, inbox},
                                                     {WorkspaceFolders::processedReceipts, processed},
                                                     {WorkspaceFolders::rubbish, rubbish}});
    }
    void TearDown() override
    {
        home.reset();
        harness.reset();
    }

    HomeController &open(std::optional<AppWorkspace> ws)
    {
        std::vector<Override> overrides = providerGraphOverrides(authChannel);
        const QString dir = cacheDir.path();
        overrides.push_back(workspaceProvider.overrideWithValue(AsyncValue<std::optional<AppWorkspace>>::data(ws)));
        RegionConfig region;
        region.businessName = QStringLiteral("Ada's Joinery");
        overrides.push_back(regionConfigProvider.overrideWithValue(
            AsyncValue<std::optional<RegionConfig>>::data(std::optional<RegionConfig>(region))));
        overrides.push_back(referenceListsCacheProvider.overrideWithValue(std::shared_ptr<ReferenceListsCache>(
            std::make_shared<FileReferenceListsCache>([dir] { return std::optional<QString>(dir); }))));
        overrides.push_back(authActionsProvider.overrideWithValue(std::shared_ptr<AuthActions>(unowned(auth))));
        for (const Override &o : extraOverrides)
            overrides.push_back(o);
        harness = std::make_unique<ScreenHarness>(std::move(overrides), clock);
        home = std::make_unique<HomeController>(harness->context(), [this](QList<DriveFileSummary> files) {
            queues << files;
            queueClosed = std::make_shared<QPromise<QVariant>>();
            queueClosed->start();
            return queueClosed->future();
        });
        tester = std::make_unique<QAbstractItemModelTester>(home->chips(),
                                                           QAbstractItemModelTester::FailureReportingMode::Fatal);
        return *home;
    }
    // The value a chip shows (-1: loading, -2: error, -3: no such chip).
    int chip(const QString &label) const
    {
        for (const StatChip &c : home->chipRows())
            if (c.label == label)
                return c.loading ? -1 : c.error ? -2 : c.value.value_or(0);
        return -3;
    }
    bool chipsSettled() const
    {
        for (const StatChip &c : home->chipRows())
            if (c.loading)
                return false;
        return home->chipRows().size() == 3;
    }
    QString localFile(const QString &name, const QByteArray &content)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    std::optional<MessagePresenter::DialogRequest> dialog() const
    {
        const auto pending = harness->messages.pendingDialogs();
        if (pending.empty())
            return std::nullopt;
        return pending.front();
    }
    // Names and MIME types of the inbox's files, in name order.
    QStringList inboxFiles() const
    {
        QStringList out;
        for (const QString &id : drive->childIds(inbox))
            out << drive->file(id)->name + QLatin1Char(' ') + drive->file(id)->mimeType;
        out.sort();
        return out;
    }

    EventChannel<AuthState> authChannel{true};
    CountingAuth auth;
    QTemporaryDir cacheDir;
    QTemporaryDir files;
    AppWorkspace workspace;
    QString inbox, processed, rubbish, year;
    std::unique_ptr<ScreenHarness> harness;
    std::unique_ptr<HomeController> home;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QList<QList<DriveFileSummary>> queues;
    std::shared_ptr<QPromise<QVariant>> queueClosed;
    std::vector<Override> extraOverrides;
    std::unique_ptr<CallableFunctionsClient> functions;
};

TEST_F(HomeControllerTest, ChipsShowTheThreeCountsAndTheBusinessName)
{
    drive->addFile(QStringLiteral("a.jpg"), inbox, QStringLiteral("image/jpeg"), "x");
    drive->addFile(QStringLiteral("filed.jpg"), year, QStringLiteral("image/jpeg"), "x");
    drive->addFile(QStringLiteral("gone.jpg"), rubbish, QStringLiteral("image/jpeg"), "x");
    drive->addFile(QStringLiteral("gone2.jpg"), rubbish, QStringLiteral("image/jpeg"), "x");
    open(workspace);
    EXPECT_EQ(home->businessName(), QStringLiteral("Ada's Joinery"));
    EXPECT_EQ(chip(QStringLiteral("Remaining Receipts")), -1); // loading at first
    ASSERT_TRUE(waitUntil([&] { return chipsSettled(); }));
    EXPECT_EQ(chip(QStringLiteral("Processed Receipts")), 1);
    EXPECT_EQ(chip(QStringLiteral("Deleted Receipts")), 2);
    EXPECT_EQ(chip(QStringLiteral("Remaining Receipts")), 1);
    EXPECT_EQ(log.count(QStringLiteral("HomeStats: Remaining count = 1")), 1);
}

TEST_F(HomeControllerTest, FailedRemainingCountKeepsThePreviousValue)
{
    drive->addFile(QStringLiteral("a.jpg"), inbox, QStringLiteral("image/jpeg"), "x");
    open(workspace);
    ASSERT_TRUE(waitUntil([&] { return chipsSettled(); }));
    // Reloading shows the spinner even though a value is present; the reload is quick, so every
    // change of the chips is looked at, not only their state after it.
    bool spinnerShown = false;
    const auto look = [&] { spinnerShown = spinnerShown || chip(QStringLiteral("Remaining Receipts")) == -1; };
    QAbstractItemModel *chips = home->chips();
    QObject::connect(chips, &QAbstractItemModel::dataChanged, home.get(), look);
    QObject::connect(chips, &QAbstractItemModel::rowsInserted, home.get(), look);
    QObject::connect(chips, &QAbstractItemModel::modelReset, home.get(), look);
    cloud.server().addFault("GET", QStringLiteral("/drive/v3/files"), Fault{Fault::Kind::Status, 400, QStringLiteral("Bad query")});
    harness->container.invalidate(pendingReceiptsCountProvider);
    ASSERT_TRUE(waitUntil([&] { return harness->container.read(pendingReceiptsCountProvider).hasError(); }));
    EXPECT_TRUE(spinnerShown);
    ASSERT_TRUE(waitUntil([&] { return chipsSettled(); }));
    EXPECT_EQ(chip(QStringLiteral("Remaining Receipts")), 1);
    EXPECT_EQ(log.count(QStringLiteral("HomeStats: Remaining count fetch failed")), 1);
}

TEST_F(HomeControllerTest, ImportShowsProgressAndReportsTheFailedFile)
{
    drive->addFile(QStringLiteral("a.png"), inbox, QStringLiteral("image/png"), "older");
    open(workspace);
    ASSERT_TRUE(waitUntil([&] { return chipsSettled(); }));
    QStringList titles;
    QObject::connect(home.get(), &HomeController::importChanged, [&] { titles << home->importTitle(); });
    const QString a = localFile(QStringLiteral("a.png"), "png bytes");
    const QString b = files.filePath(QStringLiteral("b.png")); // never written: cannot be read
    const QString c = localFile(QStringLiteral("c.pdf"), "%PDF-1.4");
    home->importFiles({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)});
    EXPECT_TRUE(home->importing());
    ASSERT_TRUE(waitUntil([&] { return dialog().has_value(); }));
    EXPECT_EQ(titles, (QStringList{"Importing 0/3…", "Importing 1/3…", "Importing 2/3…", "Importing 3/3…"}));
    EXPECT_EQ(dialog()->data.value("title").toString(), QStringLiteral("Import finished with problems"));
    EXPECT_EQ(dialog()->data.value("message").toString(),
              QStringLiteral("Imported 2 files; couldn't import: b.png (Couldn't read the file)."));
    EXPECT_TRUE(home->importing()); // until the dialog is closed
    EXPECT_TRUE(home->hasImportFailure());
    EXPECT_EQ(home->importFailureLabel(), QStringLiteral("Import \"b.png\""));
    EXPECT_FALSE(home->importFailure().stackTrace().isEmpty());
    // A name already in the inbox is uploaded as a second file of that name.
    EXPECT_EQ(inboxFiles(), (QStringList{"a.png image/png", "a.png image/png", "c.pdf application/pdf"}));

    harness->messages.answer(dialog()->id, true);
    ASSERT_TRUE(waitUntil([&] { return !home->importing(); }));
    EXPECT_EQ(home->importTitle(), QStringLiteral("Import Receipts From Device"));
    ASSERT_TRUE(waitUntil([&] { return chip(QStringLiteral("Remaining Receipts")) == 3; }));
    EXPECT_TRUE(log.count(QStringLiteral("Import (device): \"b.png\" failed — ")) == 1);
    EXPECT_TRUE(log.count(QStringLiteral("Import (device): 2 succeeded, 1 failed")) == 1);

    // The banner stays until dismissed; the next run starts without it.
    home->dismissImportFailure();
    EXPECT_FALSE(home->hasImportFailure());
}

// A full Drive said for one file stays with that file while the import's later files reach the
// inbox, and the last dialog names the file with why it was refused.
TEST_F(HomeControllerTest, AFullDriveLineStaysWithItsFileAndTheLastDialogSaysWhy)
{
    open(workspace);
    ASSERT_TRUE(waitUntil([&] { return chipsSettled(); }));
    fake::Fault full{fake::Fault::Kind::Status, 403, QStringLiteral("The user's Drive storage quota has been exceeded.")};
    full.reason = QStringLiteral("storageQuotaExceeded");
    cloud.server().addFault("POST", QStringLiteral("/upload/drive/v3/files"), full);
    const QString a = localFile(QStringLiteral("a.png"), "png bytes");
    const QString c = localFile(QStringLiteral("c.pdf"), "%PDF-1.4");
    QList<QString> shown;
    QObject::connect(home.get(), &HomeController::importFailureChanged,
                     [&] { shown << (home->hasImportFailure() ? home->importFailure().message() : QString()); });
    home->importFiles({QUrl::fromLocalFile(a), QUrl::fromLocalFile(c)});
    ASSERT_TRUE(waitUntil([&] { return dialog().has_value(); }));
    const QString fullText = QStringLiteral("Your Google Drive storage is full \u2014 free up space in Drive or add storage, "
                                        "then try again");
    EXPECT_EQ(shown, QList<QString>{fullText + "."});
    EXPECT_TRUE(home->hasImportFailure());
    EXPECT_EQ(home->importFailureLabel(), QStringLiteral("Import \"a.png\""));
    EXPECT_EQ(dialog()->data.value("message").toString(), "Imported 1 file; couldn't import: a.png (" + fullText + ").");
    harness->messages.answer(dialog()->id, true);
    ASSERT_TRUE(waitUntil([&] { return !home->importing(); }));

    const QString b = files.filePath(QStringLiteral("b.png")); // never written: cannot be read
    home->importFiles({QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)});
    ASSERT_TRUE(waitUntil([&] { return dialog().has_value(); }));
    EXPECT_TRUE(home->hasImportFailure());
    EXPECT_EQ(home->importFailureLabel(), QStringLiteral("Import \"b.png\""));
    harness->messages.answer(dialog()->id, true);
    ASSERT_TRUE(waitUntil([&] { return !home->importing(); }));
}

TEST_F(HomeControllerTest, OneFileIsReportedInTheSingularAndTheOversizedFileAlone)
{
    open(workspace);
    const QString notes = localFile(QStringLiteral("notes"), "plain");
    home->importFiles({QUrl::fromLocalFile(notes)});
    ASSERT_TRUE(waitUntil([&] { return !home->importing(); }));
    EXPECT_EQ(harness->messages.snackText(), QStringLiteral("Imported 1 file."));
    EXPECT_FALSE(dialog().has_value());

    // 60 MiB (sparse) is refused before it is read; the file beside it still goes.
    const QString big = files.filePath(QStringLiteral("scan.PDF"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(60) * 1024 * 1024));
    }
    const QString dot = localFile(QStringLiteral("x."), "dot");
    home->importFiles({QUrl::fromLocalFile(big), QUrl::fromLocalFile(dot)});
    ASSERT_TRUE(waitUntil([&] { return dialog().has_value(); }));
    EXPECT_EQ(dialog()->data.value("message").toString(),
              QStringLiteral("Imported 1 file; couldn't import: scan.PDF (The file is too large to import (over 50 MiB))."));
    EXPECT_TRUE(home->importFailure().error().rawText.contains(QStringLiteral("too large")));
    EXPECT_EQ(inboxFiles(), (QStringList{"notes application/octet-stream", "x. application/octet-stream"}));
}

TEST(ReceiptIntake, MimeTypeByLowerCaseExtension)
{
    const std::pair<const char *, const char *> cases[] = {
        {"scan.PDF", "application/pdf"},   {"a.jpg", "image/jpeg"},       {"a.JPEG", "image/jpeg"},
        {"a.png", "image/png"},            {"a.heic", "image/heic"},      {"a.heif", "image/heif"},
        {"a.webp", "image/webp"},          {"notes", "application/octet-stream"},
        {"x.", "application/octet-stream"}, {"a.tar.gz", "application/octet-stream"},
        {"archive.pdf.png", "image/png"},
    };
    for (const auto &[name, mime] : cases)
        EXPECT_EQ(mimeTypeForFileName(QString::fromUtf8(name)), QString::fromUtf8(mime)) << name;
    EXPECT_EQ(pendingImportFile(QStringLiteral("/tmp/dir/My Receipt.JPG")).name, QStringLiteral("My Receipt.JPG"));
}

TEST(ReceiptIntake, CameraScanBaseNameFollowsTheDateOrder)
{
    const QDateTime when(QDate(2026, 3, 5), QTime(9, 30));
    EXPECT_EQ(cameraScanBaseFileName(when, DateFormatPreference::dayMonthYear), QStringLiteral("Camera_Scan_050326"));
    EXPECT_EQ(cameraScanBaseFileName(when, DateFormatPreference::monthDayYear), QStringLiteral("Camera_Scan_030526"));
    EXPECT_EQ(cameraScanBaseFileName(when, DateFormatPreference::yearMonthDay), QStringLiteral("Camera_Scan_260305"));
}

TEST_F(HomeControllerTest, InputReceiptsOpensTheInboxInNameOrderAndReadsTheCountsAfterItCloses)
{
    drive->addFile(QStringLiteral("c.jpg"), inbox, QStringLiteral("image/jpeg"), "x");
    drive->addFile(QStringLiteral("a.pdf"), inbox, QStringLiteral("application/pdf"), "x");
    drive->addFile(QStringLiteral("b.png"), inbox, QStringLiteral("image/png"), "x");
    open(workspace);
    ASSERT_TRUE(waitUntil([&] { return chipsSettled(); }));
    home->inputReceipts();
    EXPECT_TRUE(home->openingQueue());
    ASSERT_TRUE(waitUntil([&] { return !queues.isEmpty(); }));
    QStringList names;
    for (const DriveFileSummary &f : queues.first())
        names << f.name;
    EXPECT_EQ(names, (QStringList{"a.pdf", "b.png", "c.jpg"}));
    EXPECT_EQ(queues.first().first().mimeType, QStringLiteral("application/pdf"));
    // A second press while the queue is open starts nothing.
    home->inputReceipts();
    processEventsFor(milliseconds(20));
    EXPECT_EQ(queues.size(), 1);
    EXPECT_TRUE(home->openingQueue());

    // The processing screen filed one receipt and deleted another.
    const QStringList ids = drive->childIds(inbox);
    test::waitFor(driveService->moveFileIntoFolder(ids.value(0), year));
    test::waitFor(driveService->moveFileIntoFolder(ids.value(1), rubbish));
    queueClosed->addResult(QVariant());
    queueClosed->finish();
    ASSERT_TRUE(waitUntil([&] {
        return !home->openingQueue() && chip(QStringLiteral("Remaining Receipts")) == 1
            && chip(QStringLiteral("Processed Receipts")) == 1 && chip(QStringLiteral("Deleted Receipts")) == 1;
    }));
}

TEST_F(HomeControllerTest, EmptyInboxMissingInboxAndFailedListingEachSaySo)
{
    open(workspace);
    ASSERT_TRUE(waitUntil([&] { return chipsSettled(); }));
    home->inputReceipts();
    ASSERT_TRUE(waitUntil([&] { return !home->openingQueue(); }));
    EXPECT_EQ(harness->messages.snackText(), QStringLiteral("Nothing waiting to be processed."));

    // A failed listing: only a lost answer is a connection problem; a refusal says what it is.
    // Either way in the banners' words, with the server's text in the report.
    const struct
    {
        const char *what;
        Fault fault;
        QString title;
        QString words;
    } failures[] = {
        {"refused", Fault{Fault::Kind::Status, 403, QStringLiteral("Listing refused here")},
         QStringLiteral("Couldn't open the inbox"), QStringLiteral("Your account isn't allowed to do this.")},
        {"signed out", Fault{Fault::Kind::Status, 401, QStringLiteral("Invalid Credentials here")},
         QStringLiteral("Couldn't open the inbox"),
         QStringLiteral("Your sign-in has expired \u2014 sign out and sign in again.")},
        {"bad request", Fault{Fault::Kind::Status, 400, QStringLiteral("Listing refused here")},
         QStringLiteral("Couldn't open the inbox"), QStringLiteral("Something went wrong.")},
        {"connection dropped", Fault{Fault::Kind::DropBeforeApply}, QStringLiteral("Connection problem"),
         QStringLiteral("This is taking longer than expected \u2014 likely a slow or interrupted connection.")},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.what);
        cloud.server().addFault("GET", QStringLiteral("/drive/v3/files"), c.fault, 2);
        home->inputReceipts();
        ASSERT_TRUE(waitUntil([&] { return dialog().has_value(); }));
        EXPECT_FALSE(home->openingQueue());
        EXPECT_EQ(dialog()->data.value("title").toString(), c.title);
        EXPECT_EQ(dialog()->data.value("message").toString(), HomeController::inboxFailurePrefix + c.words);
        if (c.fault.kind == Fault::Kind::Status)
            EXPECT_TRUE(dialog()->data.value("error").value<ErrorDetail>().report("Input Receipts").contains(c.fault.message));
        EXPECT_TRUE(queues.isEmpty());
        harness->messages.answer(dialog()->id, true);
        cloud.server().clearFaults();
        ASSERT_TRUE(waitUntil([&] { return !dialog().has_value(); }));
    }

    // Without an inbox folder: a short message, no upload, no queue; the remaining count is 0.
    home.reset();
    AppWorkspace noInbox = workspace;
    noInbox.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::processedReceipts, processed}});
    open(noInbox);
    ASSERT_TRUE(waitUntil([&] { return chipsSettled(); }));
    EXPECT_EQ(chip(QStringLiteral("Remaining Receipts")), 0);
    home->inputReceipts();
    ASSERT_TRUE(waitUntil([&] { return !home->openingQueue(); }));
    EXPECT_EQ(harness->messages.snackText(), HomeController::noInboxMessage);
    harness->messages.dismissSnackBar();
    home->importFiles({QUrl::fromLocalFile(localFile(QStringLiteral("a.png"), "x"))});
    EXPECT_EQ(harness->messages.snackText(), HomeController::noInboxMessage);
    EXPECT_FALSE(home->importing());
    EXPECT_TRUE(queues.isEmpty());
}

TEST_F(HomeControllerTest, ClosingAScreenRefreshesOnlyTheCountsItCanChange)
{
    open(workspace);
    ASSERT_TRUE(waitUntil([&] { return chipsSettled(); }));
    struct Case
    {
        QString route;
        bool remaining, processed, deleted;
    };
    const Case cases[] = {
        {routes::receiptLog, false, true, true}, {routes::rubbish, true, false, true},
        {routes::settings, true, true, true},    {routes::cashbook, false, false, false},
        {routes::shareExport, false, false, false}, {routes::invoices, false, false, false},
        {routes::logbook, false, false, false},  {routes::bulkOcr, false, false, false},
    };
    const auto fetched = [&](const char *count) { return log.count(QStringLiteral("HomeStats: fetching ") + QLatin1String(count)); };
    // The page the tiles' screens are pushed over.
    harness->router.push(QStringLiteral("HomeScreen"), QUrl(), nullptr);
    for (const Case &c : cases) {
        log.lines.clear();
        home->openTile(c.route);
        processEventsFor(milliseconds(10));
        EXPECT_EQ(fetched("Remaining") + fetched("Processed") + fetched("Deleted"), 0) << c.route.toStdString();
        ASSERT_TRUE(harness->router.pop());
        // Screens that change nothing are not waited for, so nothing can follow their pop.
        ASSERT_TRUE(waitUntil([&] {
            return fetched("Remaining") >= int(c.remaining) && fetched("Processed") >= int(c.processed)
                && fetched("Deleted") >= int(c.deleted);
        })) << c.route.toStdString();
        ASSERT_TRUE(waitUntil([&] { return chipsSettled(); }));
        EXPECT_EQ(fetched("Remaining"), int(c.remaining)) << c.route.toStdString();
        EXPECT_EQ(fetched("Processed"), int(c.processed)) << c.route.toStdString();
        EXPECT_EQ(fetched("Deleted"), int(c.deleted)) << c.route.toStdString();
    }
}

// The e-mail nudge's setting is read over and over only while Home shows: a screen over it
// stops the reading, and coming back reads it again.
TEST_F(HomeControllerTest, TheNudgeSettingIsReadOnlyWhileHomeShows)
{
    // The e-mail service over the fixture user's token (the graph's own finds no session).
    const AppConfig config = cloud.config();
    const QString token = idToken;
    functions = std::make_unique<CallableFunctionsClient>(
        config.functionsBase, [token] { return fixtureUserToken(token); }, network, clock);
    auto tokens = [token] { return constantToken(token); };
    auto service = std::make_shared<InboundReceiptService>(
        std::make_shared<ClientFunctionCaller>(*functions),
        std::make_shared<DocumentStoreClient>(config.firestoreBase, config.backend.projectId, tokens, network, clock),
        std::make_shared<StorageClient>(config.storageBase, config.backend.storageBucket, tokens, network, clock),
        config.inboundMailDomain, clock, log);
    extraOverrides.push_back(inboundReceiptServiceProvider.overrideWithValue(service));
    authChannel.publish(BackendUser{uid, QStringLiteral("ada@example.com"), QStringLiteral("Ada")});
    open(workspace);
    const auto nudgeReads = [&] {
        int n = 0;
        for (const fake::FakeRequest &r : journal())
            n += r.method == "GET" && r.path.endsWith(QStringLiteral("/homeNudgeDismissals/") + uid);
        return n;
    };
    // Home's page, as the router holds it (it stays below and is never popped here).
    harness->router.push(QStringLiteral("HomeScreen"), QUrl(), home.get());
    ASSERT_TRUE(waitUntil([&] { return nudgeReads() >= 1 && home->showEmailNudge(); }));
    clock.advance(InboundReceiptService::pollInterval);
    ASSERT_TRUE(waitUntil([&] { return nudgeReads() >= 2; }));

    harness->router.push(QStringLiteral("ShareExportScreen"), QUrl(), nullptr);
    // Covered, Home lets go of the setting: its poll ends with it.
    ASSERT_TRUE(waitUntil([&] { return !harness->container.existingElementFor(emailReceiptsNudgeDismissedProvider); }));
    const int covered = nudgeReads();
    for (int i = 0; i < 3; ++i) {
        clock.advance(InboundReceiptService::pollInterval);
        processEventsFor(milliseconds(20));
    }
    // A read sent just before the cover may still land; none is sent while covered.
    const int whileCovered = nudgeReads();
    EXPECT_LE(whileCovered, covered + 1);

    ASSERT_TRUE(harness->router.pop());
    ASSERT_TRUE(waitUntil([&] { return nudgeReads() > whileCovered && home->showEmailNudge(); }));
}

TEST_F(HomeControllerTest, LayoutRuleAndMoreCard)
{
    open(workspace);
    QSignalSpy wideChanges(home.get(), &HomeController::wideChanged);
    home->setWidth(760);
    EXPECT_TRUE(home->wide());
    home->setWidth(759);
    EXPECT_FALSE(home->wide());
    EXPECT_EQ(wideChanges.size(), 2);
    EXPECT_EQ(home->moreTitle(), QStringLiteral("More (7)"));
    EXPECT_FALSE(home->moreExpanded());
    home->toggleMore();
    EXPECT_TRUE(home->moreExpanded());
    // A screen made anew starts collapsed.
    home.reset();
    open(workspace);
    EXPECT_FALSE(home->moreExpanded());
}

TEST_F(HomeControllerTest, SignOutOnlyOnYesAndAFailureIsSaid)
{
    open(workspace);
    const auto answerSignOut = [&](bool yes) {
        home->signOut();
        ASSERT_TRUE(waitUntil([&] { return dialog().has_value(); }));
        EXPECT_EQ(dialog()->data.value("title").toString(), HomeController::signOutTitle);
        EXPECT_EQ(dialog()->data.value("confirmLabel").toString(), QStringLiteral("Sign out"));
        harness->messages.answer(dialog()->id, yes);
    };
    answerSignOut(false);
    processEventsFor(milliseconds(10));
    EXPECT_EQ(auth.signOutCalls, 0);

    // A refused sign-out says why in the banners' words; the server's text is logged and copied.
    auth.signOutFailure = QStringLiteral("Token revocation refused here");
    answerSignOut(true);
    ASSERT_TRUE(waitUntil([&] { return auth.signOutCalls == 1 && !harness->messages.snackText().isEmpty(); }));
    EXPECT_EQ(harness->messages.snackText(),
              QStringLiteral("Couldn't sign out: The service is unavailable right now \u2014 try again later."));
    EXPECT_EQ(harness->messages.snackActionLabel(), QStringLiteral("Copy full details"));
    EXPECT_EQ(log.count(QStringLiteral("Sign out failed: ApiException: HTTP 503: Token revocation refused here")), 1);
    harness->messages.triggerSnackAction();
    EXPECT_TRUE(harness->clipboard.text().contains(QStringLiteral("Token revocation refused here")));
}

TEST(StatChips, ChipForEachStateOfItsCount)
{
    const ErrorInfo failure = [] {
        try {
            throw StateError(UserWords(u"offline"));
        } catch (...) {
            return ErrorInfo::current();
        }
    }();
    struct Case
    {
        const char *name;
        AsyncValue<int> state;
        StatChip expected;
    };
    const Case cases[] = {
        {"first load", AsyncValue<int>::loading(), {.label = "X", .loading = true}},
        {"value", AsyncValue<int>::data(4), {.label = "X", .value = 4}},
        {"reload keeps value", AsyncValue<int>::data(4).asLoading(), {.label = "X", .value = 4}},
        {"failure", AsyncValue<int>::failure(failure), {.label = "X", .error = true}},
        {"failure after a value", AsyncValue<int>::data(4).withError(failure, false), {.label = "X", .value = 4}},
        {"retry pending without value", AsyncValue<int>().withError(failure, true), {.label = "X", .loading = true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(statChipFromAsync(QStringLiteral("X"), c.state), c.expected) << c.name;
}

TEST(StatChips, RemainingChipAndInvoiceThresholds)
{
    EXPECT_TRUE(remainingStatChip(3, true, false)->loading); // loading wins over a value
    EXPECT_EQ(remainingStatChip(3, false, true)->value, 3);   // a previous value over the error
    EXPECT_TRUE(remainingStatChip(std::nullopt, false, true)->error);
    EXPECT_FALSE(remainingStatChip(std::nullopt, false, false).has_value());
    EXPECT_EQ(remainingStatChip(0, false, false)->value, 0);

    EXPECT_TRUE(invoiceChipsShown(true, 496, 5));
    EXPECT_FALSE(invoiceChipsShown(true, 495, 5));
    EXPECT_TRUE(invoiceChipsShown(true, 398, 4));
    EXPECT_FALSE(invoiceChipsShown(true, 397, 4));
    EXPECT_TRUE(invoiceChipsShown(false, 10, 5));

    StatChipInputs inputs;
    inputs.processed = AsyncValue<int>::data(1);
    inputs.deleted = AsyncValue<int>::data(2);
    inputs.compact = true;
    inputs.paidInvoices = AsyncValue<int>::data(3);
    inputs.unpaidInvoices = AsyncValue<int>::data(1);
    EXPECT_EQ(statChipRow(inputs, 398).size(), 4u); // no remaining chip: four fit at 398
    inputs.remaining = 5;
    EXPECT_EQ(statChipRow(inputs, 495).size(), 3u);
    const std::vector<StatChip> all = statChipRow(inputs, 496);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2].label, QStringLiteral("Remaining Receipts"));
    EXPECT_TRUE(all[4].highlighted);
    EXPECT_FALSE(all[3].highlighted);
}

} // namespace
} // namespace pq::test
