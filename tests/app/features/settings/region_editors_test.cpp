// The business name, currency and tax editors over the fake cloud: how they fill, search and
// validate, and that a save writes only its own keys.
#include "features/settings/region_editors.h"

#include "app/features/settings/settings_fixture.h"
#include "base/run_detached.h"
#include "core/number_text.h"
#include "features/invoices/invoice_create_controller.h"
#include "features/receipts/entry_form_dialogs.h"
#include "features/receipts/entry_form_view.h"
#include "services/invoices/invoices_providers.h"

namespace pq::test {
namespace {

// The tests follow one path: store() puts a configuration into the fake cloud, openEditor() starts
// an editor that reads it, the test edits and saves, waitSaved() waits for the end, and
// storedRegion() shows what the cloud then holds.
struct RegionEditorsTest : SettingsFixture
{
    // Makes a new harness each time, so the editor reads the cloud and not a value cached earlier;
    // store() therefore comes before it. An editor from an earlier call works on the harness being
    // replaced and must be destroyed first. EXPECT is used because a GoogleTest ASSERT cannot
    // return from a function that has a result.
    template<typename Editor>
    std::unique_ptr<Editor> openEditor()
    {
        makeSettingsHarness(workspace);
        auto editor = std::make_unique<Editor>(harness->context());
        EXPECT_TRUE(waitUntil([&] { return editor->configLoaded(); }));
        return editor;
    }
    // Writes the whole configuration through the Drive service and past the app's container.
    // Before openEditor() it sets the starting state; after it, it plays another device whose
    // change the open editor has not seen.
    void store(const RegionConfig &config)
    {
        test::waitFor(driveService->writeRegionConfig(workspace.referenceListsSpreadsheetId, config));
    }
    // Relies on busy() being true as soon as the save call returns; otherwise the wait would end
    // at once, before anything was written. A failed ASSERT leaves just this helper, and the
    // calling test goes on.
    template<typename Editor>
    void waitSaved(Editor &editor)
    {
        ASSERT_TRUE(waitUntil([&] { return !editor.busy(); }));
        ASSERT_FALSE(editor.hasError()) << editor.error().message().toStdString();
    }
};

TEST(TaxFieldRules, RateTextAndChoiceFromTheStoredValues)
{
    // Whole rates are written without decimals and others with at least two, so 12.5 gives
    // "12.50". A third decimal is kept and not rounded: 9.975 stays "9.975". Zero gives an empty
    // field.
    const std::pair<double, QString> rates[] = {{12.5, "12.50"}, {10, "10"}, {0, ""},
                                                {7.25, "7.25"},  {100, "100"}, {9.975, "9.975"}};
    for (const auto &[rate, text] : rates)
        EXPECT_EQ(TaxSettingsController::rateFieldText(rate), text) << rate;
    // A stored name picks a preset only when it matches exactly, case included: "GST" is the
    // preset, "gst" a custom name. No name at all is the choice "None".
    const std::pair<QString, QString> choices[] = {
        {"", "None"}, {"GST", "GST"}, {"VAT", "VAT"}, {"Sales Tax", "Sales Tax"}, {"HST", "HST"},
        {"Consumption Tax", "Consumption Tax"}, {"Levy", "Custom..."}, {"gst", "Custom..."}};
    for (const auto &[name, choice] : choices)
        EXPECT_EQ(TaxSettingsController::choiceFor(name), choice) << name.toStdString();
}

TEST(CurrencySearch, MatchesNameCodeOrSymbolInTableOrder)
{
    const auto codes = [](const QString &query) {
        QStringList out;
        for (const Currency &c : CurrencySettingsController::search(query))
            out << c.code;
        return out;
    };
    EXPECT_EQ(codes("").size(), currencies().size());
    // A blank query counts as no query and lists the whole table.
    EXPECT_EQ(codes("   ").size(), currencies().size());
    EXPECT_TRUE(codes("aud").contains("AUD"));
    EXPECT_TRUE(codes(" EUR ").contains("EUR"));
    EXPECT_EQ(codes(QString::fromUtf8("\u20AC")), QStringList{"EUR"});
    // Name, code and symbol are searched one by one. The label joins a name and a symbol, so it is
    // found in none of them.
    EXPECT_EQ(codes("US Dollar ($)"), QStringList{}) << "the label the field opens with matches nothing";
    EXPECT_EQ(codes("zzzz"), QStringList{});
    const QStringList dollars = codes("dollar");
    QStringList inTableOrder;
    for (const Currency &c : currencies())
        if (c.name.toLower().contains("dollar"))
            inTableOrder << c.code;
    // Only the leading rows are compared: those with "dollar" in the name have to come first, in
    // table order. Rows found another way may follow them without failing the test.
    EXPECT_EQ(dollars.mid(0, inTableOrder.size()), inTableOrder);
}

TEST_F(RegionEditorsTest, TaxEditorFillsOnceFromTheStoredConfiguration)
{
    struct Case
    {
        QString name;
        double rate;
        bool inclusive;
        QString choice, rateText, title;
    };
    // One preset, one custom name and no tax at all. The title falls back to "Tax" when the name
    // is empty, and a rate of 0 leaves the rate field blank.
    const Case cases[] = {{"VAT", 12.5, false, "VAT", "12.50", "VAT"},
                          {"Levy", 10, true, "Custom...", "10", "Levy"},
                          {"", 0, true, "None", "", "Tax"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Copied from the fixture's configuration in every round, so nothing set for one case
        // reaches the next.
        RegionConfig config = region;
        config.taxName = c.name;
        config.defaultTaxRatePercent = c.rate;
        config.taxInclusive = c.inclusive;
        store(config);
        auto tax = openEditor<TaxSettingsController>();
        EXPECT_EQ(tax->choice(), c.choice);
        EXPECT_EQ(tax->taxName(), c.name);
        EXPECT_EQ(tax->rate(), c.rateText);
        EXPECT_EQ(tax->inclusive(), c.inclusive);
        EXPECT_EQ(tax->title(), c.title);
        EXPECT_EQ(tax->customShown(), c.choice == "Custom...");
        // The tax part follows the stored name, not the rate: without a name it is hidden even if
        // a rate is stored.
        EXPECT_EQ(tax->taxShown(), !c.name.isEmpty());
    }
}

TEST_F(RegionEditorsTest, ChoosingNoneAndSavingTurnsTaxTrackingOff)
{
    RegionConfig config = region;
    config.taxName = "GST";
    config.defaultTaxRatePercent = 10;
    config.taxInclusive = false;
    store(config);
    auto tax = openEditor<TaxSettingsController>();
    // Choosing "None" empties the name at once, before any save, and the title follows it.
    tax->choose("None");
    EXPECT_EQ(tax->taxName(), "");
    EXPECT_EQ(tax->title(), "Tax");
    tax->handleSaveTax();
    waitSaved(*tax);
    EXPECT_EQ(harness->messages.snackText(), QString::fromUtf8("Done \u2014 tax tracking is now off."));
    // Read back from the cloud, since the editor's own fields would not show whether the rate and
    // the switch had been overwritten.
    const RegionConfig stored = storedRegion();
    EXPECT_EQ(stored.taxName, "");
    // Hidden with no name: what they hold in storage stays.
    EXPECT_EQ(stored.defaultTaxRatePercent, 10);
    EXPECT_FALSE(stored.taxInclusive);

    // Custom keeps the name there is; a typed one is stored trimmed with its rate.
    tax->choose("Custom...");
    // The spaces are typed on purpose: the stored name further down is "Levy" without them.
    tax->setTaxName("  Levy ");
    tax->setRate("7.5");
    tax->handleSaveTax();
    waitSaved(*tax);
    EXPECT_EQ(harness->messages.snackText(), QString::fromUtf8("Done \u2014 tax settings saved."));
    EXPECT_EQ(storedRegion().taxName, "Levy");
    EXPECT_EQ(storedRegion().defaultTaxRatePercent, 7.5);
}

// The tax name's file property holds 124 bytes with the key's 11; the name is stored trimmed.
TEST_F(RegionEditorsTest, ATaxNameTooLongToStoreIsSaidAndNothingIsSent)
{
    RegionConfig config = region;
    config.taxName = "GST";
    store(config);
    auto tax = openEditor<TaxSettingsController>();
    tax->choose("Custom...");
    // 124 bytes less 11 for the key leave 113 for the name. 116 letters at one byte each are 3
    // over, which is the number in the message.
    tax->setTaxName(QString(116, u'T'));
    EXPECT_EQ(tax->taxNameError(), QString::fromUtf8("Too long \u2014 shorten it by 3 characters."));
    EXPECT_FALSE(tax->canSave());
    // Cleared after the editor has loaded, so that an empty journal below speaks for the save
    // alone.
    cloud.server().clearJournal();
    // Called although canSave() is false: the method has to refuse by itself and not lean on a
    // disabled button.
    tax->handleSaveTax();
    EXPECT_FALSE(tax->busy());
    EXPECT_TRUE(cloud.server().journal().isEmpty());
    EXPECT_EQ(storedRegion().taxName, "GST");

    // 115 characters are typed but 113 remain after trimming, exactly the limit. Measuring the
    // untrimmed text would refuse a name that fits.
    tax->setTaxName(" " + QString(113, u'T') + " ");
    EXPECT_EQ(tax->taxNameError(), "");
    ASSERT_TRUE(tax->canSave());
    tax->handleSaveTax();
    waitSaved(*tax);
    EXPECT_EQ(storedRegion().taxName, QString(113, u'T'));
}

// The tax heads a year-tab column of its own: a name one of the cashbook's own columns or a
// category already has (ignoring case and the spaces around it) is refused at its field, and
// nothing is sent.
TEST_F(RegionEditorsTest, ATaxNameAnotherColumnHasIsRefusedAtItsField)
{
    auto tax = openEditor<TaxSettingsController>();
    const QString own = QString::fromUtf8(" is the name of one of the cashbook's own columns \u2014 choose another name.");
    const QString category = QString::fromUtf8(" is the name of one of your categories \u2014 choose another name.");
    // The message quotes the name as typed, less the spaces around it: "fuel" keeps its small
    // letter although the comparison ignores case.
    const std::pair<QString, QString> cases[] = {
        {"Date", "\"Date\"" + own},         {" notes ", "\"notes\"" + own},
        {"Income", "\"Income\"" + own},     {"RowId", "\"RowId\"" + own},
        {"fuel", "\"fuel\"" + category},    {"Supplies ", "\"Supplies\"" + category},
    };
    tax->choose("Custom...");
    // The categories arrive after the configuration.
    tax->setTaxName("Fuel");
    // The name was set before the categories were there, and it is not typed again. The error has
    // to appear by itself, so the check must run anew when they arrive.
    ASSERT_TRUE(waitUntil([&] { return !tax->taxNameError().isEmpty(); }));
    // Cleared only now, because the loading of the categories would otherwise stand in the journal
    // and spoil the check that nothing was sent.
    cloud.server().clearJournal();
    for (const auto &[name, error] : cases) {
        tax->setTaxName(name);
        EXPECT_EQ(tax->taxNameError(), error);
        EXPECT_FALSE(tax->canSave());
        tax->handleSaveTax();
        EXPECT_FALSE(tax->busy());
    }
    EXPECT_TRUE(cloud.server().journal().isEmpty());

    // Whole names are compared: "Fuel levy" begins with a category's name but is not equal to it,
    // so it is accepted.
    tax->setTaxName("Fuel levy");
    EXPECT_EQ(tax->taxNameError(), "");
    ASSERT_TRUE(tax->canSave());
    tax->handleSaveTax();
    waitSaved(*tax);
    EXPECT_EQ(storedRegion().taxName, "Fuel levy");
}

TEST_F(RegionEditorsTest, UnreadableOrOutOfRangeRateIsRefusedWithAFieldMessage)
{
    RegionConfig config = region;
    config.taxName = "GST";
    config.defaultTaxRatePercent = 10;
    store(config);
    auto tax = openEditor<TaxSettingsController>();
    // store() has written already, so the test compares with the count from here and not with
    // zero.
    const qsizetype writesBefore = writes().size();
    // Being readable as a number is not enough. "1e2" would be 100 and in range, yet the field
    // takes plain decimals only, with a point: "10,5" is refused as well.
    for (const QString text : {"abc", "150", "-5", "1e2", "1.2.3", "inf", "nan", "10,5"}) {
        SCOPED_TRACE(text.toStdString());
        tax->setRate(text);
        // The message comes from a save, not from typing. Setting a new text also clears the one
        // left by the round before.
        EXPECT_EQ(tax->rateError(), "");
        tax->handleSaveTax();
        EXPECT_EQ(tax->rateError(), TaxSettingsController::rateRangeMessage);
        EXPECT_FALSE(tax->busy());
    }
    EXPECT_EQ(writes().size(), writesBefore);
    EXPECT_EQ(storedRegion().defaultTaxRatePercent, 10);
    // Zero is a valid rate and the lower end of the range, and spaces around it are ignored. It
    // must not be mixed up with a text that cannot be read.
    tax->setRate(" 0 ");
    tax->handleSaveTax();
    waitSaved(*tax);
    EXPECT_EQ(storedRegion().defaultTaxRatePercent, 0);
}

// A provincial sales tax of 9.975 %: the editor shows it again as stored, a later Save of the
// switch leaves it, and a receipt and an invoice line get their tax at that rate.
TEST_F(RegionEditorsTest, AThreeDecimalRateIsShownAsStoredAndKeptBySavesOfTheSwitch)
{
    RegionConfig config = region;
    config.taxName = "GST";
    config.defaultTaxRatePercent = 10;
    config.taxInclusive = false;
    store(config);
    auto tax = openEditor<TaxSettingsController>();
    tax->setRate("9.975");
    tax->handleSaveTax();
    waitSaved(*tax);
    EXPECT_EQ(storedRegion().defaultTaxRatePercent, 9.975);

    // The old editor goes before openEditor() replaces the harness. The new one reads the rate
    // back from the cloud, so a rate rounded on its way to the field would show here.
    tax.reset();
    tax = openEditor<TaxSettingsController>();
    EXPECT_EQ(tax->rate(), "9.975");
    // Only the switch is touched. The rate field must not count as edited just because its text
    // was made from a number.
    tax->setInclusive(true);
    tax->handleSaveTax();
    waitSaved(*tax);
    RegionConfig stored = storedRegion();
    EXPECT_TRUE(stored.taxInclusive);
    EXPECT_EQ(stored.defaultTaxRatePercent, 9.975);
    tax.reset();
    tax = openEditor<TaxSettingsController>();
    EXPECT_EQ(tax->rate(), "9.975");
    tax.reset();

    // A receipt of 1000 including 9.975 %: 1000 − 1000 ÷ 1.09975 = 90.70 (90.66 at 9.97 %).
    const QString file = addInboxFile("receipt.jpg");
    // The receipt is processed in the same harness as the last editor, so its form takes the rate
    // and the inclusive switch saved above.
    ReceiptProcessingRequest request;
    request.files << summaryOf(file);
    screen = std::make_unique<ReceiptProcessingController>(harness->context(), std::move(request));
    ASSERT_TRUE(waitUntil([&] { return screen->contentState() == "content" && screen->form(); }));
    screen->draft().amount.setText(QStringLiteral("1000"));
    screen->draft().category.set(QStringLiteral("Supplies"));
    screen->draft().items.setText(QStringLiteral("Copper pipe"));
    // The tax is worked out as soon as the amount is set; nothing has been saved yet.
    EXPECT_EQ(screen->draft().tax.text(), "90.70");
    EntryFormDialogs *dialogs = qobject_cast<EntryFormView *>(screen->formObject())->dialogs();
    // The save does not end before its confirmation does. Run detached, it lets the test go on to
    // see that dialog and to move the clock.
    runDetached(screen->form()->save());
    ASSERT_TRUE(waitUntil([&] { return dialogs->confirmationOpen(); }));
    // The test clock is moved on, so the confirmation runs out without ten real seconds of
    // waiting.
    clock.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return screen->contentState() == "finished"; }));
    // Read from the year tab, to show that the tax written is the one the form showed.
    const QList<ReceiptEntry> rows = rowsOf(QStringLiteral("FY2024-25"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(formatMoney(rows.front().taxAmount), "90.70");
    screen.reset();

    // A new invoice: the rate field shows 9.975, and a line of 1000 gets 90.70.
    {
        InvoiceCreateController editor(harness->context(), InvoiceCreateRequest{});
        // The rate and the switch reach a new draft with its defaults, which arrive after the
        // draft itself. Reading earlier would show fields not yet filled.
        ASSERT_TRUE(waitUntil([&] { return editor.draft() && editor.draft()->defaultsApplied() && editor.canSave(); }));
        InvoiceDraftModel *draft = editor.draft();
        EXPECT_EQ(draft->taxRateText(), "9.975");
        EXPECT_TRUE(draft->pricesIncludeTax());
        // A new draft already has a line, so front() is valid without adding one.
        InvoiceLineDraft *line = draft->lines().front();
        line->setQuantityText(QStringLiteral("1"));
        line->setUnitPriceText(QStringLiteral("1000"));
        // One unit at 1000 with tax included: 1000 − 1000 ÷ 1.09975 = 90.70, the same as on the
        // receipt.
        EXPECT_EQ(line->taxText(), "90.70");
        EXPECT_EQ(draft->documentTaxRate(), 9.975) << "the document keeps the stored rate";
        // Its loads end while it is there: none resumes over a fixture already gone.
        ProviderContainer &c = harness->container;
        EXPECT_TRUE(waitUntil([&] {
            return !c.read(invoiceSettingsProvider).isLoading() && !c.read(invoiceRecordsProvider).isLoading()
                   && !c.read(unitListProvider).isLoading() && !c.read(clientsProvider).isLoading();
        }));
    }
}

// An editor opened before another device changed the rate: saving its switch leaves that rate,
// also when the rate it showed has more than two decimals.
TEST_F(RegionEditorsTest, AnOlderViewSavingTheSwitchKeepsARateChangedElsewhere)
{
    const struct
    {
        double shown, elsewhere;
    } cases[] = {{9.975, 5}, {12.345, 12.5}, {10, 9.975}};
    // In the first two cases the shown rate has three decimals. If the editor compared a text
    // rounded to two with what it had read, 12.345 would look edited and its save would undo the
    // 12.5 stored elsewhere. The third case has the long rate on the other side.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        RegionConfig config = region;
        config.taxName = "GST";
        config.defaultTaxRatePercent = c.shown;
        config.taxInclusive = false;
        store(config);
        auto tax = openEditor<TaxSettingsController>();
        RegionConfig elsewhere = config;
        elsewhere.defaultTaxRatePercent = c.elsewhere;
        // Has to come after openEditor(): the editor must hold the old rate for its save to be
        // able to overwrite the new one.
        store(elsewhere);
        tax->setInclusive(true);
        tax->handleSaveTax();
        waitSaved(*tax);
        const RegionConfig stored = storedRegion();
        EXPECT_TRUE(stored.taxInclusive);
        // The rate field still shows the old value and was not edited, so the save must leave that
        // key out and not send what it shows.
        EXPECT_EQ(stored.defaultTaxRatePercent, c.elsewhere);
    }
}

TEST_F(RegionEditorsTest, BusinessNameSaveLeavesWhatAnotherDeviceStoredMeanwhile)
{
    RegionConfig config = region;
    config.businessName = "Ada's Joinery";
    store(config);
    auto editor = openEditor<BusinessNameSettingsController>();
    EXPECT_EQ(editor->name(), "Ada's Joinery");
    editor->setName("   ");
    EXPECT_EQ(editor->nameError(), "Required");
    EXPECT_FALSE(editor->canSave());
    // Too long for its file property: said, and Save sends nothing.
    editor->setName(QString(120, u'B'));
    // The same limit of 113 bytes as for the tax name: 120 − 113 = 7.
    EXPECT_EQ(editor->nameError(), QString::fromUtf8("Too long \u2014 shorten it by 7 characters."));
    EXPECT_FALSE(editor->canSave());
    cloud.server().clearJournal();
    editor->handleSave();
    EXPECT_FALSE(editor->busy());
    EXPECT_TRUE(cloud.server().journal().isEmpty());

    // Another device changes the currency and the tax after this editor read them.
    RegionConfig elsewhere = config;
    elsewhere.currencySymbol = QString::fromUtf8("\u20AC");
    elsewhere.taxName = "VAT";
    // The editor still holds the configuration it read before this. A save that wrote all of it
    // back would bring the old currency and tax name with it.
    store(elsewhere);

    editor->setName("  Ada & Sons  ");
    ASSERT_TRUE(editor->canSave());
    editor->handleSave();
    waitSaved(*editor);
    EXPECT_EQ(harness->messages.snackText(), "Business name updated.");
    const RegionConfig stored = storedRegion();
    EXPECT_EQ(stored.businessName, "Ada & Sons");
    EXPECT_EQ(stored.currencySymbol, QString::fromUtf8("\u20AC"));
    EXPECT_EQ(stored.taxName, "VAT");
    // The reload after the save does not overwrite the field.
    EXPECT_TRUE(waitUntil([&] {
        // The provider's value is itself optional, so it is tested before businessName is read
        // from it. The wait makes sure that the reload has happened; without it the check on the
        // field below would prove nothing.
        const auto v = harness->container.read(regionConfigProvider);
        return v.hasValue() && *v.value() && (*v.value())->businessName == "Ada & Sons";
    }));
    // The field keeps the spaces as typed although the stored name is trimmed, so text is not
    // changed under the user's hands.
    EXPECT_EQ(editor->name(), "  Ada & Sons  ");
}

TEST_F(RegionEditorsTest, CurrencySavesTheChosenRowNotTheTypedText)
{
    RegionConfig config = region;
    // A stored symbol that is not in the table falls back to US Dollar instead of leaving the
    // editor without a choice.
    config.currencySymbol = "no-such-symbol";
    store(config);
    auto editor = openEditor<CurrencySettingsController>();
    EXPECT_EQ(editor->selectedName(), "US Dollar");
    EXPECT_EQ(editor->query(), "US Dollar ($)");
    EXPECT_TRUE(editor->matches().isEmpty());
    editor->setQuery("eur");
    ASSERT_FALSE(editor->matches().isEmpty());
    int euro = -1;
    // choose() takes a position in the current matches, not in the currency table. The row is
    // looked up by its code, so the test does not depend on what else "eur" finds or in which
    // order.
    for (int i = 0; i < editor->matches().size(); ++i)
        if (editor->matches().at(i).toMap().value("code") == "EUR")
            euro = i;
    ASSERT_GE(euro, 0);
    editor->choose(euro);
    EXPECT_EQ(editor->query(), QString::fromUtf8("Euro (\u20AC)"));
    // Typing after a choice changes the query and its matches but not the chosen currency, which
    // is what the save below stores.
    editor->setQuery("yen typed but not chosen");
    editor->handleSave();
    waitSaved(*editor);
    EXPECT_EQ(storedRegion().currencySymbol, QString::fromUtf8("\u20AC"));
    EXPECT_EQ(harness->messages.snackText(), QString::fromUtf8("Done \u2014 now billing in Euro."));
}

} // namespace
} // namespace pq::test
