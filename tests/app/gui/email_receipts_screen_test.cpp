// Receipts by e-mail in the real shell over the real provider graph and the fake cloud: the
// home nudge leads to the screen, "Import now" files a staged receipt into the inbox, the
// history lists it, the address dialog opens, and home's count of waiting receipts moves.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "core/invoice_settings.h"
#include "features/email/email_receipts_in_controller.h"
#include "services/backend/document_store_client.h"
#include "services/backend/storage_client.h"
#include "services/email/email_providers.h"
#include "services/export/export_providers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace pq::test {
namespace {

class EmailScreenGuiTest : public CloudShellFixture
{
protected:
    // The service over the fixture user's ID token (the graph's own reads the session from
    // the keychain, which this fixture leaves empty).
    std::vector<Override> emailOverrides()
    {
        const AppConfig config = cloud.config();
        const QString token = idToken;
        auto tokens = [token] { return constantToken(token); };
        Override functionsOverride = backendFunctionsOverride();
        service = std::make_shared<InboundReceiptService>(
            std::make_shared<ClientFunctionCaller>(*functions),
            std::make_shared<DocumentStoreClient>(config.firestoreBase, config.backend.projectId, tokens, network, clock),
            std::make_shared<StorageClient>(config.storageBase, config.backend.storageBucket, tokens, network, clock),
            config.inboundMailDomain, clock, log);
        std::vector<Override> list;
        list.push_back(std::move(functionsOverride));
        list.push_back(inboundReceiptServiceProvider.overrideWithValue(service));
        // The file hand-over saves into a Downloads folder of the test's own.
        DesktopFileExportHooks hooks;
        hooks.downloadsFolder = desktop.filePath(QStringLiteral("Downloads"));
        hooks.handOverFolder = desktop.filePath(QStringLiteral("hand-over"));
        hooks.findProgram = [](const QString &) { return QString(); };
        hooks.startProgram = [](const QString &, const QStringList &) { return false; };
        hooks.openUrl = [](const QUrl &) { return false; };
        hooks.pickFolder = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        list.push_back(fileExportProvider.overrideWithValue(std::make_shared<DesktopFileExport>(hooks)));
        return list;
    }
    QString remainingChip()
    {
        QQuickItem *chip = find(QStringLiteral("chip_Remaining Receipts"));
        QQuickItem *value = chip ? find(QStringLiteral("chipValue"), chip) : nullptr;
        return value && value->isVisible() ? textOf(value) : QString();
    }

    std::shared_ptr<InboundReceiptService> service;
    QTemporaryDir desktop;
};

} // namespace

TEST_F(EmailScreenGuiTest, AStagedReceiptIsFiledByImportNowAndListedInTheHistory)
{
    seedProject();
    goHome(emailOverrides());
    resize(1000, 820);
    ASSERT_TRUE(waitUntil([&] { return remainingChip() == QLatin1String("0"); }));
    ASSERT_TRUE(shown("emailNudge"));

    cloud.backend().stageInboundReceipt(uid, "p1", "inbound/" + uid + "/till-slip.pdf", "Till slip.pdf",
                                        "application/pdf", "%PDF-1.4 till slip", "shop@example.com");
    cloud.backend().stageInboundReceipt(uid, "p0", "inbound/" + uid + "/note.html", "note.html", "text/html",
                                        "<p>thanks</p>", "friend@example.com");
    cloud.backend().putDocument("inboundReceiptPendingConfirmations/" + uid,
                                {{"link", {{"stringValue", "https://mail-settings.google.com/mail/vf-1"}}}});
    click("emailNudgeSetUp");
    ASSERT_TRUE(shown("emailReceiptsInScreen"));
    ASSERT_TRUE(shown("confirmationCard"));
    ASSERT_TRUE(showsText("pendingLine", "2 receipts waiting to be filed."));
    const QString address = cloud.backend().inboundAddressToken(uid).value() + "@in.example.test";
    EXPECT_EQ(text("forwardAddress"), address);
    EXPECT_EQ(text("forwardToText"), address);
    EXPECT_TRUE(find("downloadFilterButton")->isEnabled());
    screenshot("email-receipts-in");
    expectTextsFitAtBothWidths(*this, QStringLiteral("email_receipts_in"));

    // The filter file lands in Downloads as a well-formed XML file naming the address.
    clickInForm("downloadFilterButton");
    ASSERT_TRUE(waitUntil([&] { return messages().snackText().startsWith(QStringLiteral("Downloaded — in Gmail")); }))
        << messages().snackText().toStdString();
    const QString filterFile = desktop.filePath(QStringLiteral("Downloads/plumquill-gmail-filter.xml"));
    QFile filter(filterFile);
    ASSERT_TRUE(filter.open(QIODevice::ReadOnly));
    EXPECT_TRUE(filter.readAll().contains("<apps:property name='forwardTo' value='" + address.toUtf8() + "'/>"));
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), filterFile});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

    clickInForm("importNowButton");
    ASSERT_TRUE(waitUntil([&] { return messages().snackText() == QLatin1String("Imported 1 receipt."); }));
    ASSERT_TRUE(waitForGone("pendingLine"));
    ASSERT_EQ(drive->childIds(inbox).size(), 1);
    EXPECT_EQ(drive->file(drive->childIds(inbox)[0])->name, "Till slip.pdf");

    // The address dialog with a taken name.
    cloud.backend().setFunction("checkInboundReceiptAddressAvailable",
                                [](const fake::CallableCall &) { return fake::CallableOutcome::ok({{"available", false}}); });
    clickInForm("changeAddressButton");
    ASSERT_TRUE(shown("addressField"));
    auto *dialogModel = current<EmailReceiptsInController>()->addressDialog();
    dialogModel->setText("Shop-Receipts");
    clock.advance(EditAddressDialog::checkDelay);
    ASSERT_TRUE(showsText("addressHelper", EditAddressDialog::takenText));
    EXPECT_FALSE(find("addressSaveButton")->isEnabled());
    screenshot("email-address-dialog");
    expectTextsFitAtBothWidths(*this, QStringLiteral("email_address_dialog"));
    click("addressCancelButton");
    ASSERT_TRUE(waitForGone("addressField"));

    click("historyButton");
    ASSERT_TRUE(shown("emailImportLogScreen"));
    ASSERT_TRUE(shown("historyRow_1"));
    // The attachment the inbox refused is no longer waiting: the history says which and why.
    QMap<QString, QString> notes;
    QMap<QString, QString> senders;
    for (const QString row : {QStringLiteral("historyRow_0"), QStringLiteral("historyRow_1")}) {
        QQuickItem *item = find(row);
        const QString file = textOf(find("historyFile", item));
        QQuickItem *note = find("historyNote", item);
        notes.insert(file, note->isVisible() ? textOf(note) : QString());
        senders.insert(file, textOf(find("historyFrom", item)));
    }
    EXPECT_EQ(notes.value("Till slip.pdf"), "");
    EXPECT_EQ(senders.value("Till slip.pdf"), "shop@example.com");
    EXPECT_EQ(notes.value("note.html"), "Not filed: text/html is not a receipt file type (PDF or image).");
    EXPECT_EQ(senders.value("note.html"), "friend@example.com");
    screenshot("email-import-history");
    expectTextsFitAtBothWidths(*this, QStringLiteral("email_import_history"));

    router().pop();
    ASSERT_TRUE(shown("emailReceiptsInScreen"));
    router().pop();
    ASSERT_TRUE(shown("homeScreen"));
    EXPECT_TRUE(waitUntil([&] { return remainingChip() == QLatin1String("1"); }));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The backend without the check function and refusing the new address with a bare code: the
// dialog and the screen say what happened in words, as the user meets them.
TEST_F(EmailScreenGuiTest, AddressFailuresAreSaidInWordsInTheDialogAndOnTheScreen)
{
    seedProject();
    goHome(emailOverrides());
    resize(1000, 820);
    ASSERT_TRUE(shown("emailNudge"));
    cloud.backend().removeFunction(InboundReceiptService::checkAddressFunction);
    cloud.backend().setFunction(InboundReceiptService::setAddressFunction,
                                [](const fake::CallableCall &) { return fake::CallableOutcome::fail("ALREADY_EXISTS", ""); });
    click("emailNudgeSetUp");
    ASSERT_TRUE(shown("emailReceiptsInScreen"));
    clickInForm("changeAddressButton");
    ASSERT_TRUE(shown("addressField"));
    ASSERT_TRUE(waitUntil([&] { return find("addressField")->hasActiveFocus(); }));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("shop-receipts"));
    clock.advance(EditAddressDialog::checkDelay);
    const QString unavailable = QString::fromUtf8("The service is unavailable right now \u2014 try again later.");
    ASSERT_TRUE(showsText("addressHelper", "Couldn't check whether this address is free. " + unavailable))
        << text("addressHelper").toStdString();
    screenshot("email-address-check-failed");
    expectTextsFitAtBothWidths(*this, QStringLiteral("email_address_check_failed"));

    click("addressSaveButton");
    ASSERT_TRUE(waitForGone("addressField"));
    ASSERT_TRUE(shown("changeErrorBanner"));
    EXPECT_EQ(textOf(find("errorBannerMessage", find("changeErrorBanner"))),
              QString::fromUtf8("Already taken \u2014 try another."));
    screenshot("email-address-change-refused");
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// Invoice settings stored by an older version left the Reference Lists spreadsheet no room for
// the filter choices: switching a file type shows that it was not saved, below the choices.
TEST_F(EmailScreenGuiTest, AFilterChoiceDriveRefusesIsShownBelowTheChoices)
{
    seedProject();
    for (int i = 0; i < invoiceSettingsMaxChunks; ++i)
        drive->setAppProperty(project.referenceListsSpreadsheetId, invoiceSettingsChunkKey(i), QStringLiteral("x"));
    goHome(emailOverrides());
    resize(1000, 820);
    click("emailNudgeSetUp");
    ASSERT_TRUE(shown("emailReceiptsInScreen"));
    ASSERT_TRUE(shown("forwardAddress"));
    EXPECT_FALSE(find("filterSaveErrorBanner")->isVisible());
    clickInForm("chip_png");
    ASSERT_TRUE(shown("filterSaveErrorBanner"));
    QQuickItem *banner = find("filterSaveErrorBanner");
    EXPECT_TRUE(textOf(find("errorBannerMessage", banner))
                    .startsWith("The settings can't be saved: with the workspace's other settings they need"))
        << textOf(find("errorBannerMessage", banner)).toStdString();
    EXPECT_EQ(textOf(find("errorBannerHint", banner)), QStringLiteral("Your file types and search terms weren't saved."));
    screenshot("email-filter-save-refused");
    expectTextsFitAtBothWidths(*this, QStringLiteral("email_filter_save_refused"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace pq::test
