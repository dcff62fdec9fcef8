// Every screen that repeats a name the user typed, over a project whose names are as long as
// the app lets them be: reached as a user reaches it, each keeps its texts inside the window
// at its size and at the narrowest, the names wrapped or ended with an ellipsis.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "features/settings/region_editors.h"
#include "services/invoices/client_service.h"
#include "services/cashbook/invoice_tracking_service.h"
#include "services/reference_lists/merchant_list_service.h"

namespace pq::test {
namespace {

class LongNamesGui : public CloudShellFixture
{
protected:
    LongUserTexts names;

    // A project whose every name is as long as it may be, with the long client and merchant
    // saved, and the app on its home screen.
    void openLongNamedProject(std::vector<Override> extra = {})
    {
        RegionConfig region;
        region.businessName = names.businessName;
        region.taxName = names.taxName;
        region.defaultTaxRatePercent = 10;
        region.businessNumberLabel = names.businessNumberLabel;
        region.currencySymbol = names.currencySymbol;
        seedProject(region, {names.category, QStringLiteral("Fuel")});
        InvoiceSettings settings;
        settings.businessName = names.businessName;
        pq::test::waitFor(driveService->writeInvoiceSettings(project.referenceListsSpreadsheetId, settings));
        Client client;
        client.name = names.client;
        ClientService clients(sheetsService, clock, log);
        pq::test::waitFor(clients.saveClient(project.referenceListsSpreadsheetId, client));
        MerchantService merchants(*sheetsService);
        pq::test::waitFor(merchants.addMerchantIfNew(project.referenceListsSpreadsheetId, names.merchant));
        goHome(std::move(extra), true);
        resize(1100, 820);
    }
    void expectFits(const QString &name) { expectTextsFitAtBothWidths(*this, QStringLiteral("long_") + name, names.all()); }
    // Opens a settings card and waits for what its screen shows.
    void openCard(const QString &card, const QString &shows)
    {
        ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
        ASSERT_TRUE(nextFrameDrawn());
        QQuickItem *item = find(QStringLiteral("card_") + card);
        ASSERT_NE(item, nullptr) << card.toStdString();
        reveal(item);
        click(item);
        ASSERT_TRUE(shown(shows)) << shows.toStdString();
    }
};

TEST_F(LongNamesGui, HomeAndSettingsScreensKeepLongNamesInTheWindow)
{
    openLongNamedProject();
    ASSERT_TRUE(showsText(QStringLiteral("brandSubtitle"), names.businessName));
    expectFits(QStringLiteral("home"));

    click(QStringLiteral("settingsTile"));
    ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
    ASSERT_TRUE(showsText(QStringLiteral("card_businessName_subtitle"), names.businessName));
    expectFits(QStringLiteral("settings_hub"));

    // The tax screen with the stored name, then with one too long to store typed over it.
    openCard(QStringLiteral("tax"), QStringLiteral("taxSettingsScreen"));
    ASSERT_TRUE(showsText(QStringLiteral("screenTitle"), names.taxName));
    expectFits(QStringLiteral("settings_tax"));
    auto *tax = current<TaxSettingsController>();
    ASSERT_NE(tax, nullptr);
    tax->choose(TaxSettingsController::custom);
    ASSERT_TRUE(shown(QStringLiteral("customTaxNameField")));
    const QString refused = LongUserTexts::unbroken("Refused", 200);
    clickInForm(QStringLiteral("customTaxNameField"));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeText(refused);
    ASSERT_TRUE(shown(QStringLiteral("taxNameError")));
    ASSERT_TRUE(showsText(QStringLiteral("screenTitle"), refused));
    expectTextsFitAtBothWidths(*this, QStringLiteral("long_settings_tax_refused"), names.all() << refused);
    router().pop();

    const struct
    {
        const char *card;
        const char *shows;
        const char *state;
    } screens[] = {{"businessName", "businessNameField", "settings_business_name"},
                   {"currency", "currencyField", "settings_currency"},
                   {"categories", "addCategoryField", "settings_categories"},
                   {"merchants", "addField", "settings_merchants"},
                   {"businessPercent", "saveButton", "settings_business_percent"}};
    for (const auto &screen : screens) {
        SCOPED_TRACE(screen.card);
        openCard(QLatin1String(screen.card), QLatin1String(screen.shows));
        // Each list shows its long name once it has read it.
        if (QLatin1String(screen.card) == QLatin1String("merchants"))
            EXPECT_TRUE(waitUntil([&] { return textStartingWith(window->contentItem(), names.merchant) != nullptr; }));
        if (QLatin1String(screen.card) == QLatin1String("categories")
            || QLatin1String(screen.card) == QLatin1String("businessPercent"))
            EXPECT_TRUE(waitUntil([&] { return textStartingWith(window->contentItem(), names.category) != nullptr; }));
        expectFits(QLatin1String(screen.state));
        router().pop();
    }
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

TEST_F(LongNamesGui, InvoiceScreensKeepLongNamesInTheWindow)
{
    openLongNamedProject();
    InvoiceRecord sent;
    sent.id = QStringLiteral("a");
    sent.kind = InvoiceRecordKind::invoice;
    sent.number = QStringLiteral("INV-0001");
    sent.clientName = names.client;
    sent.issueDate = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
    sent.dueDate = QDateTime(QDate(2025, 3, 15), QTime(0, 0));
    sent.subtotal = 100;
    sent.taxAmount = 10;
    sent.total = 110;
    sent.lineItems = {InvoiceLineItem{QStringLiteral("Fencing"), 2, QStringLiteral("hours"), 50, 10}};
    sent.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0));
    InvoiceTrackingService tracking(sheetsService, clock, log);
    pq::test::waitFor(tracking.ensureTab(project.spreadsheetId));
    pq::test::waitFor(tracking.addRecord(project.spreadsheetId, sent));

    click(QStringLiteral("invoicesTile"));
    ASSERT_TRUE(shown(QStringLiteral("invoicesScreen")));
    ASSERT_TRUE(shown(QStringLiteral("card_a"), std::chrono::seconds(30)));
    expectFits(QStringLiteral("invoices_hub"));

    // The clients, from the editor, and a client's dialog labelled with the business number's
    // long label.
    click(QStringLiteral("newButton"));
    ASSERT_TRUE(shown(QStringLiteral("invoiceCreateScreen")));
    ASSERT_TRUE(waitUntil([&] { return !text(QStringLiteral("numberInput")).isEmpty(); }, std::chrono::seconds(30)));
    clickInForm(QStringLiteral("clientsAction"));
    ASSERT_TRUE(shown(QStringLiteral("clientsScreen")));
    ASSERT_TRUE(shown(QStringLiteral("client_") + names.client, std::chrono::seconds(20)));
    expectFits(QStringLiteral("clients"));
    click(find(QStringLiteral("editClient"), find(QStringLiteral("client_") + names.client)));
    ASSERT_TRUE(popupOpened(QStringLiteral("clientDialog")));
    ASSERT_TRUE(showsText(QStringLiteral("businessNumberLabel"), names.businessNumberLabel));
    expectFits(QStringLiteral("client_dialog"));
    click(QStringLiteral("clientCancel"));
    ASSERT_TRUE(waitForGone(QStringLiteral("clientSave")));

    // Back in the editor, the long client picked from the saved ones: the tax card, the fields
    // labelled with the tax name, the business number's label and the currency symbol.
    click(find(QStringLiteral("backButton"), find(QStringLiteral("clientsScreen"))));
    ASSERT_TRUE(shown(QStringLiteral("invoiceCreateScreen")));
    clickInForm(QStringLiteral("customerNameInput"));
    typeText(QStringLiteral("Client"));
    clickInForm(QStringLiteral("suggestion0"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("customerNameInput")) == names.client; }));
    clickInForm(QStringLiteral("lineDescription0Input"));
    typeText(QStringLiteral("Fencing"));
    clickInForm(QStringLiteral("lineUnitPrice0Input"));
    typeText(QStringLiteral("50"));
    ASSERT_TRUE(showsText(QStringLiteral("lineAmount0"), names.currencySymbol + QStringLiteral("50.00")));
    ASSERT_TRUE(textStartingWith(find(QStringLiteral("taxCard")), names.taxName) != nullptr);
    reveal(find(QStringLiteral("taxCard")));
    expectFits(QStringLiteral("invoice_create"));
    // The e-mail field keeps its half of the row beside the long business number label.
    reveal(find(QStringLiteral("customerCard")));
    screenshot(QStringLiteral("long_invoice_create_customer"));
    EXPECT_NEAR(find(QStringLiteral("emailInput"))->width(), find(QStringLiteral("clientBusinessNumberInput"))->width(), 1);

    // Its preview, drawn with the long names, once the question the missing business number asks
    // (titled with its long label) is answered.
    clickInForm(QStringLiteral("saveButton"));
    ASSERT_TRUE(popupOpened(QStringLiteral("confirmDialog")));
    ASSERT_TRUE(showsText(QStringLiteral("dialogTitle"), QStringLiteral("No %1 set").arg(names.businessNumberLabel)));
    expectFits(QStringLiteral("invoice_no_business_number"));
    click(QStringLiteral("confirmButton"));
    ASSERT_TRUE(shown(QStringLiteral("invoicePreviewScreen"), std::chrono::seconds(60)));
    ASSERT_TRUE(shown(QStringLiteral("page0"), std::chrono::seconds(60)));
    expectFits(QStringLiteral("invoice_preview"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
