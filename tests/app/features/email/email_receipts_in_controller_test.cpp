// The receipts-by-e-mail screen's controller over the real service, Drive client and document
// store against the fake cloud.
#include "app/services/workspace_fixture.h"
#include "core/gmail_filter_xml.h"
#include "core/invoice_settings.h"
#include "features/email/email_import_log_controller.h"
#include "features/email/email_receipts_in_controller.h"
#include "platform/oauth_loopback_flow.h"
#include "screen_harness.h"
#include "services/backend/callable_functions_client.h"
#include "services/backend/document_store_client.h"
#include "services/backend/storage_client.h"
#include "services/email/email_providers.h"
#include "services/google/drive_file_properties.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

namespace pq::test {
namespace {

using namespace std::chrono_literals;

class RecordingBrowser final : public BrowserLauncher
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

QCoro::Task<std::optional<QString>> optionalToken(QString token)
{
    co_return std::optional<QString>(token);
}

class EmailScreenTest : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        cloud.setClock(clock);
        const AppConfig config = cloud.config();
        const QString token = idToken;
        functions = std::make_unique<CallableFunctionsClient>(
            config.functionsBase, [token] { return optionalToken(token); }, network, clock);
        auto tokens = [token] { return constantToken(token); };
        service = std::make_shared<InboundReceiptService>(
            std::make_shared<ClientFunctionCaller>(*functions),
            std::make_shared<DocumentStoreClient>(config.firestoreBase, config.backend.projectId, tokens, network, clock),
            std::make_shared<StorageClient>(config.storageBase, config.backend.storageBucket, tokens, network, clock),
            config.inboundMailDomain, clock, log);
        const QString root = drive->addFolder("Books");
        inbox = drive->addFolder(WorkspaceFolders::receiptsToBeProcessed, root);
        workspace.rootFolderId = root;
        workspace.referenceListsSpreadsheetId = sheets->addSpreadsheet("Reference Lists", {{"MerchantList", {{"Merchant Name"}}}});
        drive->setAppProperty(workspace.referenceListsSpreadsheetId, "pqrpReferenceLists", QString("true"));
        workspace.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::receiptsToBeProcessed, inbox}});
    }
    void TearDown() override
    {
        screen.reset();
        harness.reset();
    }

    EmailReceiptsInController &open()
    {
        std::vector<Override> overrides = providerGraphOverrides(authChannel);
        auto env = std::make_shared<AppEnvironment>(environment());
        overrides.erase(overrides.begin()); // the environment comes first; replaced with one that has a browser
        overrides.push_back(appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env)));
        overrides.push_back(workspaceProvider.overrideWithValue(AsyncValue<std::optional<AppWorkspace>>::data(workspace)));
        overrides.push_back(inboundReceiptServiceProvider.overrideWithValue(service));
        harness = std::make_unique<ScreenHarness>(std::move(overrides), clock);
        authChannel.publish(BackendUser{uid, "ada@example.com", "Ada"});
        screen = std::make_unique<EmailReceiptsInController>(
            harness->context(), [this](QByteArray bytes, QString name, QString type) { return save(bytes, name, type); },
            [this](QString path) {
                shownFolders.append(path);
                return true;
            });
        return *screen;
    }
    AppEnvironment environment()
    {
        AppEnvironment env;
        env.config = cloud.config();
        env.network = &network;
        env.clock = &clock;
        env.log = &log;
        env.keychain = &keychain;
        env.browser = &browser;
        return env;
    }
    // Saved into a Downloads folder of the test's own, as the desktop does.
    QCoro::Task<HandedOverFile> save(QByteArray bytes, QString name, QString type)
    {
        saved.append({bytes, name, type});
        HandedOverFile handed = co_await downloads.downloadBytes(bytes, name, type);
        co_return handed;
    }
    bool settle() { return waitUntil([&] { return screen->addressState() != "loading"; }); }
    std::optional<QStringList> storedTypes() const
    {
        const fake::DriveFile *lists = drive->file(workspace.referenceListsSpreadsheetId);
        const auto it = lists->appProperties.find("pqefFileTypes");
        if (it == lists->appProperties.end())
            return std::nullopt;
        return it->second.split(',', Qt::SkipEmptyParts);
    }
    QString storedKeywords() const
    {
        const fake::DriveFile *lists = drive->file(workspace.referenceListsSpreadsheetId);
        const auto it = lists->appProperties.find("pqefKeywords");
        return it == lists->appProperties.end() ? QString("<none>") : it->second;
    }
    QString snack() const { return harness->messages.snackText(); }

    struct Saved
    {
        QByteArray bytes;
        QString name;
        QString type;
    };
    EventChannel<AuthState> authChannel{true};
    std::unique_ptr<CallableFunctionsClient> functions;
    std::shared_ptr<InboundReceiptService> service;
    RecordingBrowser browser;
    AppWorkspace workspace;
    QString inbox;
    std::unique_ptr<ScreenHarness> harness;
    std::unique_ptr<EmailReceiptsInController> screen;
    QList<Saved> saved;
    QTemporaryDir desktop;
    DesktopFileExport downloads{[this] {
        DesktopFileExportHooks hooks;
        hooks.downloadsFolder = desktop.filePath("Downloads");
        return hooks;
    }()};
    QStringList shownFolders;
};

} // namespace

TEST_F(EmailScreenTest, AddressPendingCountAndImportNow)
{
    EmailReceiptsInController &c = open();
    EXPECT_EQ(c.forwardTo(), "…");
    ASSERT_TRUE(settle());
    ASSERT_EQ(c.addressState(), "ready");
    const QString address = cloud.backend().inboundAddressToken(uid).value() + "@in.example.test";
    EXPECT_EQ(c.address(), address);
    EXPECT_EQ(c.forwardTo(), address);
    c.copyAddress();
    EXPECT_EQ(harness->clipboard.text(), address);
    EXPECT_EQ(snack(), "Address copied.");

    EXPECT_EQ(c.pendingCount(), 0);
    c.importNow();
    ASSERT_TRUE(waitUntil([&] { return !c.importing(); }));
    EXPECT_EQ(snack(), "Nothing filed yet — try again in a moment.");

    cloud.backend().stageInboundReceipt(uid, "p1", "in/" + uid + "/a.pdf", "a.pdf", "application/pdf", "%PDF-a");
    cloud.backend().stageInboundReceipt(uid, "p2", "in/" + uid + "/b.pdf", "b.pdf", "application/pdf", "%PDF-b");
    // The next poll is armed once the last one is answered: step the clock until it has run.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(InboundReceiptService::pollInterval);
        return c.pendingCount() == 2;
    }));
    EXPECT_EQ(c.pendingText(), "2 receipts waiting to be filed.");
    c.importNow();
    EXPECT_TRUE(c.importing());
    c.importNow(); // a second press while it runs starts nothing
    ASSERT_TRUE(waitUntil([&] { return !c.importing(); }));
    EXPECT_EQ(snack(), "Imported 2 receipts.");
    EXPECT_EQ(drive->childIds(inbox).size(), 2);
    ASSERT_TRUE(waitUntil([&] { return c.pendingCount() == 0; })); // read again after the pickup

    cloud.backend().stageInboundReceipt(uid, "p3", "in/" + uid + "/c.pdf", "c.pdf", "application/pdf", "%PDF-c");
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(InboundReceiptService::pollInterval);
        return c.pendingCount() == 1;
    }));
    EXPECT_EQ(c.pendingText(), "1 receipt waiting to be filed.");
    // Down for every request until cleared: a poll still on its way takes the failure too.
    cloud.server().addFault("GET", "/pending", fake::Fault{fake::Fault::Kind::Status, 503, "down"}, 1000);
    c.importNow();
    ASSERT_TRUE(waitUntil([&] { return !c.importing(); }));
    // Words for the user; the store's status and text for the log.
    EXPECT_EQ(snack(), QString::fromUtf8("Import failed: The service is unavailable right now \u2014 try again later."));
    ASSERT_EQ(log.count("Import now failed: "), 1);
    EXPECT_TRUE(log.lines.filter("Import now failed: ").first().contains("(HTTP 503): down"))
        << log.lines.filter("Import now failed: ").first().toStdString();
    cloud.server().clearFaults();
}

TEST_F(EmailScreenTest, AddressChangeAndItsRefusal)
{
    EmailReceiptsInController &c = open();
    ASSERT_TRUE(settle());
    cloud.backend().setFunction("setInboundReceiptAddress", [](const fake::CallableCall &) {
        return fake::CallableOutcome::fail("ALREADY_EXISTS", "That address is taken: pick another");
    });
    c.editAddress();
    ASSERT_TRUE(c.addressDialog()->isOpen());
    c.saveAddress(); // unchanged: still sent
    EXPECT_FALSE(c.addressDialog()->isOpen());
    EXPECT_TRUE(c.savingAddress());
    ASSERT_TRUE(waitUntil([&] { return !c.savingAddress(); }));
    ASSERT_TRUE(c.hasChangeError());
    EXPECT_EQ(c.changeError().message(), "That address is taken: pick another");

    cloud.backend().setFunction("setInboundReceiptAddress", [this](const fake::CallableCall &call) {
        const QString token = QString::fromStdString(call.data.value("token", std::string()));
        cloud.backend().setInboundAddressToken(uid, token);
        return fake::CallableOutcome::ok({{"token", token.toStdString()}});
    });
    cloud.backend().setFunction("checkInboundReceiptAddressAvailable",
                                [](const fake::CallableCall &) { return fake::CallableOutcome::ok({{"available", true}}); });
    c.editAddress();
    c.addressDialog()->setText(" Shop-Receipts ");
    clock.advance(EditAddressDialog::checkDelay);
    ASSERT_TRUE(waitUntil([&] { return c.addressDialog()->saveEnabled(); }));
    c.saveAddress();
    EXPECT_FALSE(c.hasChangeError()); // cleared when the next change starts
    ASSERT_TRUE(waitUntil([&] { return c.address() == "shop-receipts@in.example.test"; }));
    EXPECT_EQ(snack(), "Address updated.");
}

// The backend's failures reach the address card, the dialog's helper line and the change's
// banner as words to act on; the function names and codes stay in the log.
TEST_F(EmailScreenTest, AddressFailuresAreSaidInWordsNotCodes)
{
    const QString unavailable = QString::fromUtf8("The service is unavailable right now \u2014 try again later.");
    cloud.server().addFault("POST", "/getInboundReceiptAddress", fake::Fault{fake::Fault::Kind::Status, 404, "Not Found"});
    open();
    ASSERT_TRUE(settle());
    ASSERT_EQ(screen->addressState(), "error");
    EXPECT_EQ(screen->addressError().message(), unavailable);
    screen.reset();

    EmailReceiptsInController &c = open();
    ASSERT_TRUE(settle());
    ASSERT_EQ(c.addressState(), "ready");
    cloud.backend().removeFunction(InboundReceiptService::checkAddressFunction);
    cloud.backend().setFunction(InboundReceiptService::setAddressFunction,
                                [](const fake::CallableCall &) { return fake::CallableOutcome::fail("ALREADY_EXISTS", ""); });
    log.lines.clear();
    c.editAddress();
    c.addressDialog()->setText("shop-receipts");
    clock.advance(EditAddressDialog::checkDelay);
    ASSERT_TRUE(waitUntil([&] { return !c.addressDialog()->checking(); }));
    EXPECT_EQ(c.addressDialog()->helperText(), "Couldn't check whether this address is free. " + unavailable);
    EXPECT_EQ(c.addressDialog()->helperTone(), "error");
    ASSERT_TRUE(c.addressDialog()->saveEnabled());

    c.saveAddress();
    ASSERT_TRUE(waitUntil([&] { return !c.savingAddress(); }));
    ASSERT_TRUE(c.hasChangeError());
    EXPECT_EQ(c.changeError().message(), QString::fromUtf8("Already taken \u2014 try another."));
    const QStringList logged = log.lines.filter("Inbound address: ");
    ASSERT_EQ(logged.size(), 2) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(logged[0].contains("[NOT_FOUND] Function checkInboundReceiptAddressAvailable does not exist. (HTTP 404)"))
        << logged[0].toStdString();
    EXPECT_TRUE(logged[1].contains("[ALREADY_EXISTS]")) << logged[1].toStdString();
}

TEST_F(EmailScreenTest, FilterChoicesQuerySavesAndLinks)
{
    EmailReceiptsInController &c = open();
    ASSERT_TRUE(settle());
    EXPECT_EQ(c.query(), "has:attachment (filename:pdf OR filename:jpg OR filename:jpeg OR filename:png) "
                         "(Tax OR Receipt OR Invoice OR Order)");
    c.toggleFileType("jpg");
    c.toggleFileType("jpg"); // back on: at the end
    EXPECT_EQ(c.fileTypes(), (QStringList{"pdf", "jpeg", "png", "jpg"}));
    ASSERT_TRUE(waitUntil([&] { return storedTypes() == QStringList({"pdf", "jpeg", "png", "jpg"}); }));

    c.setSearchTerms("Tax,");
    c.setSearchTerms("Tax, R&D");
    EXPECT_EQ(c.query(), "has:attachment (filename:pdf OR filename:jpeg OR filename:png OR filename:jpg) (Tax OR R&D)");
    clock.advance(500ms);
    test::processEventsFor(20ms);
    EXPECT_NE(storedKeywords(), "Tax, R&D"); // 600 ms of quiet first
    clock.advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return storedKeywords() == "Tax, R&D"; }));

    c.setSearchTerms(" , ");
    EXPECT_EQ(c.keywordWarning(), EmailReceiptsInController::noKeywordsWarning);
    c.copyQuery();
    EXPECT_EQ(harness->clipboard.text(), c.query());
    EXPECT_EQ(snack(), "Search copied — paste it into Gmail's search box.");

    c.openInGmail();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].toString(QUrl::FullyEncoded),
              "https://mail.google.com/mail/u/0/#search/has%3Aattachment%20(filename%3Apdf%20OR%20filename%3Ajpeg%20OR%20"
              "filename%3Apng%20OR%20filename%3Ajpg)");

    c.downloadFilter();
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }));
    EXPECT_EQ(saved[0].name, "plumquill-gmail-filter.xml");
    EXPECT_EQ(saved[0].type, "application/atom+xml");
    EXPECT_TRUE(saved[0].bytes.contains("value='" + c.address().toUtf8() + "'"));
    ASSERT_TRUE(waitUntil([&] { return snack().startsWith("Downloaded — in Gmail"); }));
    // A second download lands beside the first under another name, which the user is told.
    c.downloadFilter();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 2 && !c.busy(); }));
    const QString second = desktop.filePath("Downloads/plumquill-gmail-filter (2).xml");
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_EQ(snack(), QString::fromUtf8("Downloaded as \u201Cplumquill-gmail-filter (2).xml\u201D — in Gmail, go to "
                                         "Settings > Filters and Blocked Addresses > Import filters to add it."));
    EXPECT_EQ(harness->messages.snackActionLabel(), "Show in folder");
    harness->messages.triggerSnackAction();
    EXPECT_EQ(shownFolders, QStringList{second});

    // Leaving within 600 ms of typing still saves what was typed.
    c.setSearchTerms("Receipt");
    screen.reset();
    ASSERT_TRUE(waitUntil([&] { return storedKeywords() == "Receipt"; }));
}

// The search terms' file property holds 124 bytes with the key's 12: longer terms are said at
// the field and never sent; what was stored, and the file types, stay savable meanwhile.
TEST_F(EmailScreenTest, SearchTermsTooLongToStoreAreSaidAndNotSent)
{
    EmailReceiptsInController &c = open();
    ASSERT_TRUE(settle());
    c.setSearchTerms("Bill");
    c.setSearchTerms("Bill, " + QString(107, u'k')); // typed on within the quiet time
    EXPECT_EQ(c.searchTermsError(), QString::fromUtf8("Too long \u2014 shorten it by 1 character."));
    clock.advance(EmailReceiptsInController::saveDelay);
    ASSERT_TRUE(waitUntil([&] { return storedKeywords() == "Bill"; })); // the last terms that fit

    c.toggleFileType("png");
    ASSERT_TRUE(waitUntil([&] { return storedTypes() == QStringList({"pdf", "jpg", "jpeg"}); }));
    EXPECT_EQ(storedKeywords(), "Bill");
    EXPECT_EQ(log.count("Could not save email filter preferences"), 0);

    const QString fits = "Bill, " + QString(106, u'k');
    c.setSearchTerms(fits);
    EXPECT_EQ(c.searchTermsError(), "");
    clock.advance(EmailReceiptsInController::saveDelay);
    ASSERT_TRUE(waitUntil([&] { return storedKeywords() == fits; }));
}

// A save Drive refuses is told: below the choices while the screen is shown (until a save
// succeeds), in the snack bar once it has gone.
TEST_F(EmailScreenTest, FilterChoicesDriveRefusesAreToldOnTheScreenAndAfterLeaving)
{
    // Invoice settings stored by an older version took the room the choices need on the file.
    const QString lists = workspace.referenceListsSpreadsheetId;
    for (int i = 0; i < invoiceSettingsMaxChunks; ++i)
        drive->setAppProperty(lists, invoiceSettingsChunkKey(i), QString("x"));
    for (const auto &[key, value] : regionConfigProperties(RegionConfig()))
        drive->setAppProperty(lists, key, value);
    EmailReceiptsInController &c = open();
    ASSERT_TRUE(settle());
    QSignalSpy told(&c, &EmailReceiptsInController::filterSaveErrorChanged);
    c.toggleFileType("png");
    ASSERT_TRUE(waitUntil([&] { return c.hasFilterSaveError(); }));
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(c.filterSaveError().message(),
              "The settings can't be saved: with the workspace's other settings they need 31 file properties, more "
              "than the 30 Google Drive allows. Shorten the longest invoicing details (default notes, payment details, "
              "address) in Invoicing settings to make room, then try again.");
    EXPECT_EQ(storedTypes(), std::nullopt);
    EXPECT_EQ(log.count("Could not save email filter preferences"), 1);

    // Room made: the next change is stored and the failure goes.
    drive->setAppProperty(lists, invoiceSettingsChunkKey(19), std::nullopt);
    drive->setAppProperty(lists, invoiceSettingsChunkKey(18), std::nullopt);
    c.toggleFileType("jpg");
    ASSERT_TRUE(waitUntil([&] { return !c.hasFilterSaveError(); }));
    EXPECT_EQ(storedTypes(), (QStringList{"pdf", "jpeg"}));

    // Typed just before leaving, refused after the screen has gone.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + lists, fake::Fault{.status = 403}, -1);
    c.setSearchTerms("Receipt");
    screen.reset();
    ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), "Couldn't save your email filter choices: Your account isn't allowed to do this.");
    EXPECT_EQ(log.count("Could not save email filter preferences"), 2);
}

TEST_F(EmailScreenTest, StoredChoicesArriveUnlessTheUserChangedThemFirst)
{
    drive->setAppProperty(workspace.referenceListsSpreadsheetId, "pqefFileTypes", QString("png,heic"));
    drive->setAppProperty(workspace.referenceListsSpreadsheetId, "pqefKeywords", QString("Bill"));
    EmailReceiptsInController &c = open();
    ASSERT_TRUE(waitUntil([&] { return c.searchTerms() == "Bill"; }));
    EXPECT_EQ(c.fileTypes(), (QStringList{"png", "heic"})); // heic has no chip but stays in the query
    EXPECT_EQ(c.query(), "has:attachment (filename:png OR filename:heic) (Bill)");
    screen.reset();

    EmailReceiptsInController &again = open();
    again.setSearchTerms("Typed first");
    test::processEventsFor(200ms); // the stored choices arrive meanwhile
    ASSERT_TRUE(settle());
    EXPECT_EQ(again.searchTerms(), "Typed first");
}

TEST_F(EmailScreenTest, ConfirmationCardOpensOnlyTheProvidersLinkAndDismisses)
{
    EmailReceiptsInController &c = open();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(c.confirmationShown());
    cloud.backend().putDocument("inboundReceiptPendingConfirmations/" + uid,
                                {{"link", {{"stringValue", "https://evil.example/mail"}}}});
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(InboundReceiptService::pollInterval);
        return c.confirmationShown();
    }));
    c.confirmNow();
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(log.count("Email forwarding: refused to open"), 1);

    cloud.backend().putDocument("inboundReceiptPendingConfirmations/" + uid,
                                {{"link", {{"stringValue", "https://mail-settings.google.com/mail/vf-1"}}}});
    QSignalSpy linkChanged(&c, &EmailReceiptsInController::confirmationChanged);
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(InboundReceiptService::pollInterval);
        return linkChanged.count() > 0;
    }));
    c.confirmNow();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].toString(), "https://mail-settings.google.com/mail/vf-1");

    c.dismissConfirmation();
    ASSERT_TRUE(waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }));
    const auto question = harness->messages.pendingDialogs().front();
    EXPECT_EQ(question.data.value("title").toString(), "Have you confirmed it in Gmail?");
    harness->messages.answer(question.id, true);
    ASSERT_TRUE(waitUntil([&] { return !c.confirmationShown(); }));
    EXPECT_FALSE(cloud.backend().document("inboundReceiptPendingConfirmations/" + uid));
}

TEST_F(EmailScreenTest, ImportHistoryRowsAndTheirStates)
{
    open();
    EmailImportLogController history(harness->context());
    ASSERT_TRUE(waitUntil([&] { return history.state() != "loading"; }));
    EXPECT_EQ(history.state(), "empty");

    cloud.backend().putDocument("inboundReceipts/" + uid + "/imported/a",
                                {{"filename", {{"stringValue", "a.pdf"}}},
                                 {"fromEmail", {{"nullValue", nullptr}}},
                                 {"importedAt", {{"timestampValue", "2026-03-04T05:06:00.000000Z"}}}});
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(InboundReceiptService::pollInterval);
        return history.state() == "list";
    }));
    ASSERT_EQ(history.rowList().size(), 1u);
    EXPECT_EQ(history.rowList()[0].file, "a.pdf");
    EXPECT_EQ(history.rowList()[0].from, "—");
    EXPECT_EQ(history.rowList()[0].imported,
              importTimeText(QDateTime(QDate(2026, 3, 4), QTime(5, 6), QTimeZone::utc()).toLocalTime()));
}

} // namespace pq::test
