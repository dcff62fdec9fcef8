// The settings hub and its editors in the real shell over the real provider graph and the fake
// cloud: what they show, and what a user's clicks and drags store.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "app/services/ocr/receipt_images.h"
#include "features/home/home_routes.h"
#include "features/cashbook/cashbook_view_controller.h"
#include "features/processing/receipt_processing_controller.h"
#include "features/settings/categories_controller.h"
#include "features/settings/region_editors.h"
#include "ui/app_theme.h"
#include "features/settings/settings_controller.h"
#include "services/reference_lists/merchant_defaults_service.h"

#include <QJsonDocument>
#include "services/ai/receipt_assistant_switch.h"

namespace pq::test {
namespace {

// Works the settings hub and its editors with real clicks and keys, then looks for the result
// where the app stores it. Tests here start with openSettings(), which seeds a project and ends on
// the hub; the last one seeds its own, as it also needs a receipt in the inbox. Editors are opened
// from a card, filled with typeOver(), and left with router().pop(), which has to bring the hub
// back before the next card is clicked. What was saved is read from the fake sheets, from Drive or
// from the server's request journal, so a screen that merely looks right does not pass. Saves run
// asynchronously, so checks wait for a state instead of expecting it right after a click.
class SettingsScreens : public CloudShellFixture
{
protected:
    // Handed to the provider graph as an override in place of its own store, so the assistant's
    // preference is kept in memory. The fixture shares ownership, which keeps the store alive for
    // as long as the test may use it.
    std::shared_ptr<MemoryReceiptAssistantPreferenceStore> assistantFile =
        std::make_shared<MemoryReceiptAssistantPreferenceStore>();

    void openSettings()
    {
        // The tests lean on these values: the hub's cards show the business name and "GST", and
        // the category test expects Supplies, Fuel and Phone next to each other in this order. A
        // change here has to be followed there.
        RegionConfig region;
        region.businessName = QStringLiteral("Ada's Joinery");
        region.taxName = QStringLiteral("GST");
        region.defaultTaxRatePercent = 10;
        seedProject(region, {QStringLiteral("Supplies"), QStringLiteral("Fuel"), QStringLiteral("Phone")});
        // The cast to the interface's pointer is needed because the provider holds the base type,
        // not the memory store's own. The project is seeded before this call, so the app finds it
        // when it starts.
        goHome({receiptAssistantPreferenceStoreProvider.overrideWithValue(
            std::shared_ptr<ReceiptAssistantPreferenceStore>(assistantFile))});
        // A fixed size before the first click keeps the cards' places the same from run to run,
        // and is the size narrowPass() later goes back to.
        resize(900, 900);
        click(QStringLiteral("settingsTile"));
        ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
    }
    // Clicks into a field, selects what it holds and types over it with real key events.
    void typeOver(const QString &field, const QString &text)
    {
        // Editors disable their fields while a save is on its way, as after a reorder.
        ASSERT_TRUE(waitUntil([&] { QQuickItem *i = find(field); return i && i->isEnabled(); })) << field.toStdString();
        clickInForm(field);
        // Key events go to the window, which passes them to whatever item has the focus. Sent
        // before the field has it, Ctrl+A and the text would land in another item or nowhere.
        ASSERT_TRUE(waitUntil([&] { return find(field)->hasActiveFocus(); })) << field.toStdString();
        // With the old text selected, the first character typed replaces it. Without this, typing
        // 12.5 into a tax rate field holding 10 would leave a mix of both.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        typeText(text);
        settle(30);
    }
    bool snackShows(const QString &text)
    {
        // The message comes after the save has gone through the fake cloud, hence the long limit.
        // The whole text has to match, so an error message does not pass for the success one.
        return waitUntil([&] { return messages().snackText() == text; }, std::chrono::seconds(20));
    }
    // The text of the first item under `under` whose text starts with prefix.
    QString textStartingWith(QQuickItem *under, const QString &prefix)
    {
        if (!under)
            return {};
        // Walks the QObject tree to any depth, hidden items included. An item with no text
        // property gives an empty string, which no non-empty prefix matches. With the prefix "Live
        // at " the caller gets the full line, such as one starting "Live at 12.50%", and can check
        // the rest of it; an empty string means that nothing matched.
        for (QQuickItem *item : under->findChildren<QQuickItem *>()) {
            const QString t = item->property("text").toString();
            if (t.startsWith(prefix))
                return t;
        }
        return {};
    }
    // Hides the driver's resize() inside this class, which is why narrowPass() has to call that
    // one by its qualified name.
    void resize(int width, int height)
    {
        window->resize(width, height);
        settle(50);
    }
    // At the narrowest window the app allows, the screen on top keeps every text whole, inside
    // the window and readable; the window goes back to the size it had.
    void narrowPass(const QString &name)
    {
        const QSize before = window->size();
        // A window with no minimum set reports 0, and the narrow check would then run at a
        // meaningless width. This stops it before the resize.
        ASSERT_GE(window->minimumWidth(), 300);
        AppDriver::resize(window->minimumWidth(), 640);
        // Items get their new places when the window is next drawn, so measuring before a frame
        // would judge the old layout.
        ASSERT_TRUE(nextFrameDrawn());
        screenshot(name);
        // The checks are EXPECT, not ASSERT, so a text that does not fit still lets the function
        // reach the resize below and the test go on at its normal size. The list is gathered a
        // second time for the message, which is built only on failure.
        EXPECT_TRUE(textsOutOfBounds().isEmpty()) << name.toStdString() << "\n"
                                                  << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(unreadableTexts().isEmpty()) << name.toStdString() << "\n"
                                                 << unreadableTexts().join(QLatin1Char('\n')).toStdString();
        AppDriver::resize(before.width(), before.height());
        ASSERT_TRUE(nextFrameDrawn());
    }
    // The member hides the free function of the same name, so the call has to be qualified:
    // unqualified, it would find this member, which takes no argument.
    QStringList unreadableTexts() { return pq::test::unreadableTexts(window->contentItem()); }
    // Requests that change a permission of a Drive file.
    int permissionRequests()
    {
        int n = 0;
        // Adds one for each request that is not a GET and whose path holds /permissions, so merely
        // reading a folder's permissions does not count. The count runs over the whole journal,
        // not just since the last click.
        for (const fake::FakeRequest &r : cloud.server().journal())
            n += r.method != "GET" && r.path.contains(QLatin1String("/permissions"));
        return n;
    }
    // Answers the open question with its button, as a user does, and waits for it to close.
    bool answerDialog(bool value)
    {
        const QString button = value ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton");
        if (!shown(button))
            return false;
        // The wait that follows is part of the answer: while the question is still open, the
        // caller's next click could land on it. False means that the button never showed or that
        // the dialog did not close, so callers assert the result.
        click(find(button));
        return waitForGone(button);
    }
};

// One long walk from the hub into its screens and back. Each leg starts and ends on the settings
// screen, so a new leg has to pop as many pages as it opened, or the next card will not be found.
TEST_F(SettingsScreens, HubShowsItsCardsSharesTheFolderAndOpensItsScreens)
{
    openSettings();
    ASSERT_TRUE(showsText(QStringLiteral("card_businessName_subtitle"), QStringLiteral("Ada's Joinery")));
    EXPECT_EQ(text(QStringLiteral("card_tax_title")), QStringLiteral("GST"));
    EXPECT_EQ(text(QStringLiteral("card_currency_title")), QStringLiteral("Currency ($)"));
    const QString version = text(QStringLiteral("versionLine"));
    EXPECT_TRUE(version.startsWith(QStringLiteral("Version 1.0.0+2 ("))) << version.toStdString();
    screenshot(QStringLiteral("settings-hub"));
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    narrowPass(QStringLiteral("narrow_settings_hub"));
    // The Business % card's icon is a glyph of the label's own font, not the empty box of one
    // missing from the fonts (the other cards' icons are colour emoji from the emoji font).
    QList<QQuickItem *> percentTexts;
    // The icon is taken to be the first text found in the card, so putting another text before it
    // would make the check below look at the wrong one.
    collectTexts(find(QStringLiteral("card_businessPercent")), percentTexts);
    ASSERT_FALSE(percentTexts.isEmpty());
    const QString percentIcon = percentTexts.first()->property("text").toString();
    // Asks the very font the label is set in. The text is turned into whole code points first,
    // since a character beyond the basic plane takes two QChars and neither half can be looked up
    // by itself.
    EXPECT_TRUE(QFontMetricsF(percentTexts.first()->property("font").value<QFont>()).inFontUcs4(percentIcon.toUcs4().value(0)))
        << percentIcon.toStdString();

    QQuickItem *sharing = find(QStringLiteral("sharingSwitch"));
    ASSERT_NE(sharing, nullptr);
    // A disabled switch takes no click, so the test waits for it here and again after each answer.
    ASSERT_TRUE(waitUntil([&] { return sharing->isEnabled(); }));
    reveal(sharing);
    click(sharing);
    ASSERT_TRUE(answerDialog(false));
    // The switch is disabled while its question is open.
    ASSERT_TRUE(waitUntil([&] { return sharing->isEnabled(); }));
    EXPECT_FALSE(sharing->property("checked").toBool()) << "Cancel leaves the switch off";
    EXPECT_EQ(permissionRequests(), 0) << "Cancel makes no call";
    click(sharing);
    ASSERT_TRUE(answerDialog(true));
    // Waits for both: checked says the folder is now shared, enabled that the switch can be used
    // again. The folder's permissions are read only after that.
    ASSERT_TRUE(waitUntil([&] { return sharing->property("checked").toBool() && sharing->isEnabled(); }));
    const QString processed = project.subfolderId(WorkspaceFolders::processedReceipts).value_or(QString());
    int anyone = 0;
    // Looks at the folder in the fake Drive instead of trusting the switch. Counting, not just
    // searching, also catches a second "anyone" permission, which would make this 2.
    for (const fake::DrivePermission &p : drive->file(processed)->permissions)
        anyone += p.type == QLatin1String("anyone");
    EXPECT_EQ(anyone, 1);
    screenshot(QStringLiteral("settings-hub-shared"));

    // The Clear Spreadsheet card opens its screen, never the not-found page.
    QQuickItem *clearCard = find(QStringLiteral("card_clearSpreadsheet"));
    reveal(clearCard);
    click(clearCard);
    ASSERT_TRUE(shown(QStringLiteral("clearSpreadsheetScreen")));
    EXPECT_EQ(find(QStringLiteral("notFoundScreen")), nullptr);
    router().pop();
    ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));

    // The editors no other test opens, at this size and at the narrowest, once they show what
    // they hold.
    const struct
    {
        // Each pair is the end of a card's objectName and an item whose appearance tells that the
        // editor has opened. Units and merchants share addField, so the card's name is put in the
        // messages to tell them apart.
        const char *card;
        const char *shows;
    } editors[] = {{"businessName", "businessNameField"},
                   {"currency", "currencyField"},
                   {"units", "addField"},
                   {"merchants", "addField"},
                   {"receiptAssistant", "assistantToggle"}};
    for (const auto &editor : editors) {
        const QString card = QStringLiteral("card_") + QLatin1String(editor.card);
        reveal(find(card));
        // The card is looked up afresh in each round. The pop that ends a round can leave the hub
        // with new items, and a pointer kept from before would then no longer be valid.
        click(find(card));
        ASSERT_TRUE(shown(QLatin1String(editor.shows))) << editor.card;
        ASSERT_TRUE(nextFrameDrawn());
        EXPECT_TRUE(textsOutOfBounds().isEmpty()) << editor.card << "\n"
                                                  << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
        narrowPass(QStringLiteral("narrow_settings_") + QLatin1String(editor.card));
        router().pop();
        ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
    }
    // The learned words, as chips under their merchant.
    MerchantDefaultsService defaults(*sheetsService);
    test::waitFor(defaults.ensureTab(project.referenceListsSpreadsheetId));
    // Written straight into the fake sheet, so it has to come after ensureTab(), which provides
    // the tab, and before the page that reads it is opened. It starts at A2 to leave the first row
    // alone. The phrase "ULP 91" becomes part of the objectName awaited below.
    sheets->setCells(project.referenceListsSpreadsheetId, QStringLiteral("Merchant Defaults"), "A2",
                     {{"Metro Fuel and Convenience Store", "Fuel", "[]", "1",
                       fieldPhraseRulesJson({{"item", "ULP 91", "Petrol", 3}, {"item", "E10", "Petrol", 2}})}});
    reveal(find(QStringLiteral("card_receiptAssistant")));
    click(find(QStringLiteral("card_receiptAssistant")));
    click(QStringLiteral("reviewLearnedWords"));
    ASSERT_TRUE(shown(QStringLiteral("phrase_ULP 91")));
    screenshot(QStringLiteral("settings-learned-words"));
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unreadableTexts().isEmpty()) << unreadableTexts().join(QLatin1Char('\n')).toStdString();
    narrowPass(QStringLiteral("narrow_settings_learned_words"));
    // Two pages were opened here, the assistant's screen and the learned words on top of it, so
    // two pops lead back to the hub.
    router().pop();
    router().pop();
    ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));

    // The currency search's matches read against their list.
    reveal(find(QStringLiteral("card_currency")));
    click(find(QStringLiteral("card_currency")));
    typeOver(QStringLiteral("currencyField"), QStringLiteral("dollar"));
    ASSERT_TRUE(shown(QStringLiteral("currencyMatches")));
    ASSERT_TRUE(nextFrameDrawn());
    screenshot(QStringLiteral("settings-currency-matches"));
    EXPECT_TRUE(unreadableTexts().isEmpty()) << unreadableTexts().join(QLatin1Char('\n')).toStdString();
    router().pop();
    ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
    // Checked last, so a QML warning raised by any of the screens opened on the way fails the test
    // too.
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// Both ways of moving a row are judged by the order stored in the sheet, so a move that only shows
// on screen does not pass.
TEST_F(SettingsScreens, CategoriesReorderByDragAndKeyboardAndAddFromTheField)
{
    openSettings();
    click(QStringLiteral("card_categories"));
    ASSERT_TRUE(shown(QStringLiteral("categoriesScreen")));
    ASSERT_TRUE(shown(QStringLiteral("column_Phone")));
    const auto stored = [&] {
        QStringList names;
        // The first row is the header and is skipped. A name is its row's first cell, and an empty
        // row gives an empty name instead of failing.
        for (const QStringList &row : sheets->displayedRows(project.referenceListsSpreadsheetId, "Categories").mid(1))
            names << row.value(0);
        return names;
    };
    const QStringList before = stored();
    // Two other entries come before the seeded ones, so Supplies, Fuel and Phone are at 2, 3 and
    // 4. The later checks cut out the same three places, and this one stops the test early if the
    // start is not as they expect.
    ASSERT_EQ(before.mid(2, 3), (QStringList{"Supplies", "Fuel", "Phone"})) << before.join(",").toStdString();
    screenshot(QStringLiteral("settings-categories"));

    // Supplies' handle dragged down by one row.
    QQuickItem *handle = find(QStringLiteral("dragHandle_Supplies"));
    ASSERT_NE(handle, nullptr);
    // The handle's middle is turned into scene coordinates before the drag begins, since the row
    // moves with the pointer. The 52 pixels carry it past one row but not two: Supplies and Fuel
    // change places and Phone stays last.
    const QPointF from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
    drag(from, from + QPointF(0, 52));
    ASSERT_TRUE(waitUntil([&] { return stored().mid(2, 3) == QStringList{"Fuel", "Supplies", "Phone"}; }))
        << stored().join(",").toStdString();
    // Dropped, the dragged row looks like the others again.
    const auto cardOf = [&](const QString &name) { return find(QStringLiteral("columnCard"), find(QStringLiteral("column_") + name)); };
    // The list may make its rows again after the drop, so the card is waited for before its
    // colours are read.
    ASSERT_TRUE(waitUntil([&] { return cardOf(QStringLiteral("Supplies")) != nullptr; }));
    EXPECT_EQ(cardOf(QStringLiteral("Supplies"))->property("color").value<QColor>(),
              cardOf(QStringLiteral("Fuel"))->property("color").value<QColor>());
    // The border is a grouped property, an object with a colour of its own, hence the two steps.
    // Alpha 0 means that no outline is left around the dropped row.
    EXPECT_EQ(cardOf(QStringLiteral("Supplies"))->property("border").value<QObject *>()->property("color").value<QColor>().alpha(), 0);

    // Phone selected, then Alt+Up, once the drag's save has ended: a move made while one runs
    // is only shown, and the stored order replaces it.
    auto *categories = current<CategoriesController>();
    ASSERT_NE(categories, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !categories->busy(); }));
    QQuickItem *phone = find(QStringLiteral("column_Phone"));
    // The click selects the row, and the key press then acts on it. One step up takes Phone from
    // place 4 to 3, giving Fuel, Phone, Supplies.
    click(phone);
    QTest::keyClick(window, Qt::Key_Up, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return stored().mid(2, 3) == QStringList{"Fuel", "Phone", "Supplies"}; }))
        << stored().join(",").toStdString();

    typeOver(QStringLiteral("addCategoryField"), QStringLiteral("Tools"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return stored().contains(QStringLiteral("Tools")); }));
    ASSERT_TRUE(shown(QStringLiteral("column_Tools")));
    EXPECT_EQ(text(QStringLiteral("addCategoryField")), QString());
    screenshot(QStringLiteral("settings-categories-after"));
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    // The selected row (Phone) reads as well as the others.
    narrowPass(QStringLiteral("narrow_settings_categories"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// Pieces the editors share: every text field says what it is above it, a delete is asked in the
// error colour, and a name too long for its file property is stopped before any request.
TEST_F(SettingsScreens, FieldsAreLabelledDeletesAreAskedInTheErrorColourAndALongNameIsStopped)
{
    openSettings();
    const auto labelAbove = [&](const QString &label, const QString &field, const QString &text) {
        QQuickItem *l = find(label);
        QQuickItem *f = find(field);
        if (!l || !f || !l->isVisible() || !f->isVisible())
            return false;
        const QRectF lr = sceneRect(l);
        const QRectF fr = sceneRect(f);
        // The label has to end at or above the field's top, with half a pixel allowed for
        // rounding, and less than 24 pixels away. A label ending at 100 over a field starting at
        // 104 passes; one beside the field, ending at 130, does not. Horizontal places are not
        // compared.
        return textOf(l) == text && lr.bottom() <= fr.top() + 0.5 && fr.top() - lr.bottom() < 24;
    };

    // The business name: labelled; too long for Drive's 124 bytes, it says so and sends nothing.
    click(QStringLiteral("card_businessName"));
    ASSERT_TRUE(shown(QStringLiteral("businessNameField")));
    EXPECT_TRUE(waitUntil([&] { return labelAbove(QStringLiteral("businessNameLabel"), QStringLiteral("businessNameField"), QStringLiteral("Business name")); }));
    // Of these 120 letters 113 fit, so the message asks for 120 - 113 = 7 fewer. Each B is one
    // byte, so characters and bytes agree here. The 113 typed further down is the longest name
    // that is accepted.
    typeOver(QStringLiteral("businessNameField"), QString(120, u'B'));
    ASSERT_TRUE(showsText(QStringLiteral("businessNameError"), QString::fromUtf8("Too long \u2014 shorten it by 7 characters.")));
    EXPECT_FALSE(find(QStringLiteral("saveButton"))->isEnabled());
    screenshot(QStringLiteral("settings-business-name-too-long"));
    // Emptied so that the loop below sees just what pressing Return causes. Return is tried
    // because it could save past the disabled button.
    cloud.server().clearJournal();
    QTest::keyClick(window, Qt::Key_Return);
    // Nothing announces that no request was made, so a wrongly sent one is given a moment to reach
    // the journal. Reads are let through; anything else is a write that should have been stopped.
    settle(50);
    for (const fake::FakeRequest &r : cloud.server().journal())
        EXPECT_EQ(r.method, "GET") << r.path.toStdString();
    typeOver(QStringLiteral("businessNameField"), QString(113, u'B'));
    ASSERT_TRUE(waitForGone(QStringLiteral("businessNameError")));
    click(QStringLiteral("saveButton"));
    ASSERT_TRUE(snackShows(QStringLiteral("Business name updated.")));
    EXPECT_EQ(test::waitFor(driveService->findRegionConfig(project.spreadsheetId, project.referenceListsSpreadsheetId))
                  ->businessName,
              QString(113, u'B'));
    router().pop();

    // The custom tax name.
    // The settings screen is made again after the pop: its cards have their places after a frame.
    ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
    ASSERT_TRUE(nextFrameDrawn());
    click(QStringLiteral("card_tax"));
    ASSERT_TRUE(shown(QStringLiteral("taxSettingsScreen")));
    // Chosen through the controller, not by a click: what matters here is the field that this
    // choice brings up. The page is left without saving, so the stored tax settings stay as they
    // were.
    current<TaxSettingsController>()->choose(TaxSettingsController::custom);
    ASSERT_TRUE(shown(QStringLiteral("customTaxNameField")));
    EXPECT_TRUE(waitUntil([&] { return labelAbove(QStringLiteral("customTaxNameLabel"), QStringLiteral("customTaxNameField"), QStringLiteral("Custom tax name")); }))
        << sceneRect(find(QStringLiteral("customTaxNameLabel"))).bottom() << " " << sceneRect(find(QStringLiteral("customTaxNameField"))).top();
    screenshot(QStringLiteral("settings-tax-custom"));
    router().pop();

    // The delete questions of categories, units and merchants, and the rename field.
    const QColor error = AppTheme().error();
    const struct
    {
        const char *card;
        const char *name;
    } lists[] = {{"categories", "Fuel"}, {"units", "Bags"}, {"merchants", "Harbour Hardware"}};
    for (const auto &list : lists) {
        SCOPED_TRACE(list.card);
        ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
        ASSERT_TRUE(nextFrameDrawn());
        reveal(find(QStringLiteral("card_") + QLatin1String(list.card)));
        click(QStringLiteral("card_") + QLatin1String(list.card));
        const QString name = QString::fromUtf8(list.name);
        // Fuel is seeded and Bags is expected among the units already, but the merchant has to be
        // added before there is a row to delete.
        if (QLatin1String(list.card) == QLatin1String("merchants")) {
            ASSERT_TRUE(shown(QStringLiteral("addField")));
            typeOver(QStringLiteral("addField"), name);
            QTest::keyClick(window, Qt::Key_Return);
        }
        ASSERT_TRUE(shown(QStringLiteral("delete_") + name));
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("delete_") + name)->isEnabled(); }));
        click(QStringLiteral("delete_") + name);
        ASSERT_TRUE(shown(QStringLiteral("confirmButton")));
        // Searched for inside the confirm button, so a surface of the same name in another button
        // is not taken by mistake.
        QQuickItem *surface = find(QStringLiteral("liftSurface"), find(QStringLiteral("confirmButton")));
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->property("color").value<QColor>(), error);
        screenshot(QStringLiteral("settings-delete-") + QLatin1String(list.card));
        // Cancelled on purpose: the entry has to survive, as the rename step below works on the
        // same row.
        ASSERT_TRUE(answerDialog(false));
        if (QLatin1String(list.card) != QLatin1String("categories")) {
            click(QStringLiteral("rename_") + name);
            ASSERT_TRUE(shown(QStringLiteral("renameField")));
            EXPECT_TRUE(waitUntil([&] { return labelAbove(QStringLiteral("renameFieldLabel"), QStringLiteral("renameField"), QStringLiteral("Name")); }));
            screenshot(QStringLiteral("settings-rename-") + QLatin1String(list.card));
            click(QStringLiteral("renameCancel"));
            ASSERT_TRUE(waitForGone(QStringLiteral("renameField")));
        }
        router().pop();
    }
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// A tax Save that failed says under Save that saving again finishes the change, whole at the
// narrowest window too.
TEST_F(SettingsScreens, AFailedTaxSaveSaysThatSavingAgainFinishesIt)
{
    openSettings();
    click(QStringLiteral("card_tax"));
    ASSERT_TRUE(shown(QStringLiteral("taxSettingsScreen")));
    // The stored settings have to be loaded before another tax is chosen, so the choice is made on
    // a form that is ready to be saved.
    ASSERT_TRUE(waitUntil([&] { return current<TaxSettingsController>()->canSave(); }));
    // The fault names one file, the reference lists spreadsheet, and only its PATCH. Requests for
    // the project's other spreadsheet are not touched by it, so the save can get part of the way,
    // which is the case the note speaks of.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + project.referenceListsSpreadsheetId,
                            fake::Fault{.status = 403}, -1);
    current<TaxSettingsController>()->choose(QStringLiteral("VAT"));
    click(QStringLiteral("saveButton"));
    ASSERT_TRUE(showsText(QStringLiteral("saveAgainNote"), TaxSettingsController::saveAgainText));
    ASSERT_TRUE(shown(QStringLiteral("saveError")));
    ASSERT_TRUE(atRest());
    screenshot(QStringLiteral("settings-tax-save-again"));
    narrowPass(QStringLiteral("settings-tax-save-again-narrow"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// A row of the currency list picked with the mouse, as with the keyboard, is what Save stores.
TEST_F(SettingsScreens, CurrencyPickedByClickOrKeyboardIsWhatIsSaved)
{
    openSettings();
    click(QStringLiteral("card_currency"));
    ASSERT_TRUE(shown(QStringLiteral("currencyField")));
    const auto stored = [&] {
        return test::waitFor(driveService->findRegionConfig(project.spreadsheetId, project.referenceListsSpreadsheetId))
            ->currencySymbol;
    };

    typeOver(QStringLiteral("currencyField"), QStringLiteral("euro"));
    ASSERT_TRUE(shown(QStringLiteral("currency_EUR")));
    click(QStringLiteral("currency_EUR"));
    ASSERT_TRUE(showsText(QStringLiteral("currencyField"), QString::fromUtf8("Euro (\u20AC)")));
    click(QStringLiteral("saveButton"));
    ASSERT_TRUE(snackShows(QString::fromUtf8("Done \u2014 now billing in Euro.")));
    EXPECT_EQ(stored(), QString::fromUtf8("\u20AC"));

    // The arrows move the highlight from the first row; Enter takes it.
    typeOver(QStringLiteral("currencyField"), QStringLiteral("pound"));
    ASSERT_TRUE(shown(QStringLiteral("currencyMatches")));
    // Read before any key is pressed, so the test knows which currency the second row holds
    // without naming it. The assert below keeps at(1) within the list.
    const QVariantList matches = current<CurrencySettingsController>()->matches();
    ASSERT_GE(matches.size(), 2);
    const QVariantMap second = matches.at(1).toMap();
    // The highlight starts on row 0, so one Down puts it on row 1 and Return takes that row. Were
    // it to start on no row, Down would reach the first one and the wait below would fail.
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Return);
    // Save stores what is selected, so the new choice has to be in place before the button is
    // clicked; otherwise Euro would be saved again.
    ASSERT_TRUE(waitUntil([&] { return current<CurrencySettingsController>()->selectedName() == second.value("name").toString(); }));
    click(QStringLiteral("saveButton"));
    ASSERT_TRUE(snackShows(QString::fromUtf8("Done \u2014 now billing in ") + second.value("name").toString() + u'.'));
    EXPECT_EQ(stored(), second.value("symbol").toString());
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// The learned words say why they cannot be shown or removed.
TEST_F(SettingsScreens, LearnedWordsTellWhyTheyCannotBeLoadedOrRemoved)
{
    openSettings();
    MerchantDefaultsService defaults(*sheetsService);
    test::waitFor(defaults.ensureTab(project.referenceListsSpreadsheetId));
    sheets->setCells(project.referenceListsSpreadsheetId, QStringLiteral("Merchant Defaults"), "A2",
                     {{"Metro Fuel", "Fuel", "[]", "1", fieldPhraseRulesJson({{"item", "ULP 91", "Petrol", 3}})}});
    reveal(find(QStringLiteral("card_receiptAssistant")));
    click(QStringLiteral("card_receiptAssistant"));
    ASSERT_TRUE(shown(QStringLiteral("reviewLearnedWords")));
    // Set between the two screens: any earlier, and another read of values could use it up; any
    // later, and the words would already be loaded. Retry then expects the next read to succeed.
    cloud.server().addFault("GET", QStringLiteral("/values"),
                            fake::Fault{fake::Fault::Kind::Status, 503, QStringLiteral("Backend Error here")});
    click(QStringLiteral("reviewLearnedWords"));
    ASSERT_TRUE(shown(QStringLiteral("learnedLoadError")));
    EXPECT_EQ(textOf(find(QStringLiteral("learnedLoadError"))),
              QString::fromUtf8("Couldn't load what's been learned: The service is unavailable right now \u2014 try again later."));
    EXPECT_TRUE(shown(QStringLiteral("copyDetailsButton")));
    ASSERT_TRUE(shown(QStringLiteral("retryLoadButton")));
    ASSERT_TRUE(atRest());
    screenshot(QStringLiteral("settings-learned-words-failed"));
    // Retry reads them again.
    click(QStringLiteral("retryLoadButton"));
    ASSERT_TRUE(shown(QStringLiteral("removePhrase_ULP 91")));
    // The error item stays in the tree and is merely hidden, so its visibility is checked, not
    // whether it can be found.
    EXPECT_FALSE(find(QStringLiteral("learnedLoadError"))->isVisible());
    router().pop();

    click(QStringLiteral("reviewLearnedWords"));
    ASSERT_TRUE(shown(QStringLiteral("removePhrase_ULP 91")));
    // Added once the words have been read, and for PUT, so loading works and the removal's write
    // is what fails. The removal asks first, so the test confirms that question before the
    // failure's own dialog appears.
    cloud.server().addFault("PUT", QStringLiteral("/values"), fake::Fault{fake::Fault::Kind::Status, 400});
    click(QStringLiteral("removePhrase_ULP 91"));
    ASSERT_TRUE(answerDialog(true));
    ASSERT_TRUE(shown(QStringLiteral("okButton")));
    EXPECT_EQ(text(QStringLiteral("dialogTitle")), QStringLiteral("Couldn't remove it"));
    // Only the start is compared, since what follows the colon comes from the error itself.
    EXPECT_TRUE(textOf(find(QStringLiteral("dialogMessage"))).startsWith(QStringLiteral("Something went wrong removing that word: ")))
        << textOf(find(QStringLiteral("dialogMessage"))).toStdString();
    screenshot(QStringLiteral("settings-learned-words-remove-failed"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// Changes the tax rate, a category's business percentage and the list of categories, then files a
// receipt and opens the cashbook, without starting the app anew, to see the new values used there.
// The later steps look for exactly what was typed: 12.5, 75 and "Tools".
TEST_F(SettingsScreens, ChangesShowInTheNextReceiptsFormAndInTheCashbook)
{
    RegionConfig region;
    region.businessName = QStringLiteral("Ada's Joinery");
    region.financialYearStartMonth = 7;
    region.taxName = QStringLiteral("GST");
    region.defaultTaxRatePercent = 10;
    seedProject(region, {QStringLiteral("Supplies"), QStringLiteral("Fuel")});
    const QByteArray png = encodeImage(renderReceiptPage(harbourHardwareLines(), "DejaVu Sans"), "PNG");
    // Put in the inbox before the app starts, so the receipt is already waiting when the
    // processing screen is opened near the end.
    drive->addFile(QStringLiteral("Scan 12.png"), inbox, QStringLiteral("image/png"), png);
    goHome({backendFunctionsOverride(),
            receiptAssistantPreferenceStoreProvider.overrideWithValue(
                std::shared_ptr<ReceiptAssistantPreferenceStore>(assistantFile))},
           true);
    resize(1100, 900);
    click(QStringLiteral("settingsTile"));
    ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));

    // The tax rate.
    click(QStringLiteral("card_tax"));
    ASSERT_TRUE(shown(QStringLiteral("taxSettingsScreen")));
    // Waits for the stored rate to show, so that it cannot load late and overwrite what is typed
    // next.
    ASSERT_TRUE(showsText(QStringLiteral("taxRateField"), QStringLiteral("10")));
    typeOver(QStringLiteral("taxRateField"), QStringLiteral("12.5"));
    click(QStringLiteral("saveButton"));
    ASSERT_TRUE(snackShows(QString::fromUtf8("Done \u2014 tax settings saved.")));
    screenshot(QStringLiteral("settings-tax"));
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    narrowPass(QStringLiteral("narrow_settings_tax"));
    router().pop();

    // Merchant detection: its switch sits beside its texts.
    ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
    QQuickItem *detectionCard = find(QStringLiteral("card_merchantDetection"));
    reveal(detectionCard);
    click(detectionCard);
    ASSERT_TRUE(shown(QStringLiteral("wholeNameSwitch")));
    screenshot(QStringLiteral("settings-merchant-detection"));
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    // The ignored words read against their chips.
    ASSERT_TRUE(shown(QStringLiteral("word_TOTAL")));
    EXPECT_TRUE(unreadableTexts().isEmpty()) << unreadableTexts().join(QLatin1Char('\n')).toStdString();
    // The minimum word length takes digits only; a length of 0 puts the stored one back, and
    // the line under the field says why and that it did.
    typeOver(QStringLiteral("minimumLengthField"), QStringLiteral("x4y"));
    EXPECT_EQ(text(QStringLiteral("minimumLengthField")), QStringLiteral("4"));
    typeOver(QStringLiteral("minimumLengthField"), QStringLiteral("0"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(showsText(QStringLiteral("minimumLengthError"),
                          QStringLiteral("Not changed: the minimum word length is a whole number of letters, 1 or "
                                         "more, so it stays at 2.")));
    // It is back at 2, not at the 4 typed a moment ago: that 4 was never entered with Return, so
    // it was not stored.
    EXPECT_EQ(text(QStringLiteral("minimumLengthField")), QStringLiteral("2"));
    screenshot(QStringLiteral("settings-merchant-detection-length-refused"));
    narrowPass(QStringLiteral("narrow_settings_merchant_detection"));
    router().pop();

    // A category's business percentage.
    ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
    QQuickItem *percentCard = find(QStringLiteral("card_businessPercent"));
    reveal(percentCard);
    click(percentCard);
    ASSERT_TRUE(shown(QStringLiteral("percent_Fuel")));
    typeOver(QStringLiteral("percent_Fuel"), QStringLiteral("75"));
    click(QStringLiteral("saveButton"));
    ASSERT_TRUE(snackShows(QString::fromUtf8("Done \u2014 saved.")));
    screenshot(QStringLiteral("settings-business-percent"));
    EXPECT_TRUE(textsOutOfBounds().isEmpty()) << textsOutOfBounds().join(QLatin1Char('\n')).toStdString();
    narrowPass(QStringLiteral("narrow_settings_business_percent"));
    router().pop();

    // A new category.
    ASSERT_TRUE(shown(QStringLiteral("settingsScreen")));
    QQuickItem *categoriesCard = find(QStringLiteral("card_categories"));
    reveal(categoriesCard);
    click(categoriesCard);
    ASSERT_TRUE(shown(QStringLiteral("addCategoryField")));
    typeOver(QStringLiteral("addCategoryField"), QStringLiteral("Tools"));
    click(QStringLiteral("addCategoryButton"));
    ASSERT_TRUE(shown(QStringLiteral("column_Tools")));
    // The first pop leaves the categories for the hub, the second leaves the hub for home.
    router().pop();
    router().pop();
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));

    // The next receipt's form.
    click(QStringLiteral("inputReceiptsButton"));
    ASSERT_TRUE(shown(QStringLiteral("receiptProcessingScreen")));
    auto *screen = current<ReceiptProcessingController>();
    ASSERT_NE(screen, nullptr);
    // The image has to be fetched and read before there is a form to show, which can take far
    // longer than a change of screen, hence the two minutes.
    ASSERT_TRUE(waitUntil([&] { return screen->contentState() == QLatin1String("content"); }, std::chrono::seconds(120)));
    // The amount comes from the rendered receipt. Waiting for it means that the form has been
    // filled in, so typing into the other fields starts from a settled form.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("amountFieldInput")) == QLatin1String("45.50"); }));
    ASSERT_TRUE(shown(QStringLiteral("categoryChip:Tools")));
    EXPECT_TRUE(textStartingWith(find(QStringLiteral("taxField")), QStringLiteral("Live at ")).startsWith("Live at 12.50%"))
        << textStartingWith(find(QStringLiteral("taxField")), QStringLiteral("Live at ")).toStdString();
    clickInForm(QStringLiteral("merchantFieldInput"));
    typeText(QStringLiteral("Harbour Hardware"));
    clickInForm(QStringLiteral("itemsFieldInput"));
    typeText(QStringLiteral("Claw hammer"));
    clickInForm(QStringLiteral("categoryChip:Tools"));
    // Saving works from the draft, so the category has to have arrived there before the button is
    // clicked, not just look picked on its chip.
    ASSERT_TRUE(waitUntil([&] { return screen->draft().category.value() == QLatin1String("Tools"); }));
    screenshot(QStringLiteral("settings-next-receipt"));
    clickInForm(QStringLiteral("saveReceiptButton"));
    ASSERT_TRUE(shown(QStringLiteral("continueButton"), std::chrono::seconds(60)));
    click(QStringLiteral("continueButton"));
    // The processing screen closes itself once it has counted what is left in the inbox.
    ASSERT_TRUE(waitForGone(QStringLiteral("receiptProcessingScreen"), std::chrono::seconds(60)));
    ASSERT_TRUE(shown(QStringLiteral("homeScreen")));

    // The cashbook view: the new category's column and the business percentage.
    router().pushRoute(routes::cashbook);
    ASSERT_TRUE(shown(QStringLiteral("cashbookViewScreen")));
    auto *view = current<CashbookViewController>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->yearState() == QLatin1String("loaded"); }, std::chrono::seconds(30)))
        << view->yearState().toStdString() << " " << view->yearError().toStdString();
    const QVariantMap summary = view->summary();
    EXPECT_TRUE(summary.value("expenses").toMap().value("headers").toStringList().contains("Tools"));
    ASSERT_TRUE(summary.value("hasBusiness").toBool());
    // Turned into JSON text so that the percentage is found however deep in the table's nested
    // lists it stands.
    const QString business = QString::fromUtf8(QJsonDocument::fromVariant(summary.value("business")).toJson());
    EXPECT_TRUE(business.contains("75")) << business.toStdString();
    ASSERT_TRUE(shown(QStringLiteral("summaryBusinessTable")));
    screenshot(QStringLiteral("settings-cashbook-after"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
