// The invoicing settings, appearance and clients screens' controllers over the fake cloud.
#include "features/invoices/clients_screen_controller.h"
#include "failure_words.h"
#include "features/invoices/invoice_appearance_controller.h"
#include "features/invoices/invoice_settings_screen_controller.h"

#include "app/features/invoices/invoice_fixture.h"
#include "features/invoices/invoice_appearance_samples.h"
#include "services/workspace/region_config_store.h"
#include "ui/app_theme.h"

#include <QImage>
#include <QSignalSpy>
#include <QRegularExpression>

#include <functional>

namespace pq::test {
namespace {

// Drives the three controllers as a user would: fill fields, press Save, answer dialogs, then read
// the result back from storage. A test seeds the stored settings first, builds a ScreenHarness and
// then a controller from its context, and waits on the controller's flags while the event loop
// runs. The controllers, the harness, the message presenter and the fake Drive are shared state,
// so a controller has to be released before the harness it was built from is replaced or torn
// down. Checks that nothing happened pump events for a short while first, since a wrong write or
// reload would arrive late.
struct InvoiceSettingsScreensTest : InvoiceFixture
{
    std::unique_ptr<InvoiceSettingsScreenController> settingsScreen;
    std::unique_ptr<InvoiceAppearanceController> appearance;
    std::unique_ptr<ClientsScreenController> clients;
    // Filled by the opener passed in openSettings, one entry for each preview the controller asks
    // to show. PDFs fetched through sample() don't pass the opener and so don't count here.
    QList<QByteArray> previews;
    // Holds the pictures that pickLogo reads by local path. QTemporaryDir deletes its folder when
    // the fixture is destroyed, so the paths are good for the length of one test.
    QTemporaryDir files;

    // The controllers were built from harness->context(), so they go before the base class takes
    // down what they rest on. Leaving this to the destructors would be too late, as those run
    // after TearDown.
    void TearDown() override
    {
        settingsScreen.reset();
        appearance.reset();
        clients.reset();
        InvoiceFixture::TearDown();
    }
    std::vector<Override> withStoredRegion()
    {
        // The region as stored, so a Save and its invalidation read back what was written.
        std::vector<Override> list = overrides(workspace);
        // The region override is recognised by the address of its provider. remove_if only moves
        // the kept entries forward, so the erase is needed to drop the leftover tail.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const Override &o) { return o.provider == &regionConfigProvider; }),
                   list.end());
        return list;
    }
    // Replaces the harness before the controller, so a test that calls this more than once must
    // reset settingsScreen and harness in between. A failed ASSERT here returns from this helper
    // alone; the calling test runs on.
    void openSettings()
    {
        harness = std::make_unique<ScreenHarness>(withStoredRegion(), clock);
        settingsScreen = std::make_unique<InvoiceSettingsScreenController>(
            harness->context(), [this](QByteArray bytes, QString, QString) -> QCoro::Task<> {
                previews << bytes;
                co_return;
            });
        ASSERT_TRUE(waitUntil([&] { return settingsScreen->ready(); }));
    }
    // Runs the rendering coroutine to its end and returns the PDF bytes, without going through the
    // opener.
    QByteArray sample(QString kind, std::optional<QString> heading, bool paidInFull)
    {
        return test::waitFor(settingsScreen->renderSample(std::move(kind), std::move(heading), paidInFull));
    }
    // A name the map doesn't hold gives an invalid QVariant and so an empty string. A comparison
    // with "" can't tell an empty field from a misspelt one.
    QString field(const QString &name) const { return settingsScreen->fields().value(name).toString(); }
    // Waits for a question to be shown and returns a copy of the first one pending, so its id and
    // data can still be used after it is answered. A timeout gives nullopt, which callers must
    // check before they read the result.
    std::optional<MessagePresenter::DialogRequest> dialog()
    {
        if (!waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }))
            return std::nullopt;
        return harness->messages.pendingDialogs().front();
    }
    // Names the format explicitly, so the content is PNG whatever extension the name carries, such
    // as the upper-case "Logo.PNG" used below.
    QString pngFile(const QString &name)
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = files.filePath(name);
        image.save(path, "PNG");
        return path;
    }
};

// Seeds a custom heading colour and a business number label that is not one of the offered
// options, then checks three sources in one Save: the typed fields, a logo stored by someone else
// after the screen was filled, and the style this screen doesn't edit.
TEST_F(InvoiceSettingsScreensTest, SettingsFillOnceAndSaveWhatIsTypedKeepingLogoAndStyleAsStored)
{
    InvoiceSettings stored = businessSettings();
    stored.style.heading = QColor(0x12, 0x34, 0x56);
    storeSettings(stored);
    region.businessNumberLabel = QStringLiteral("Tax ID");
    // openSettings leaves the region override out, so the label must be in the store before the
    // screen opens; setting the fixture's region alone would not reach the controller.
    test::waitFor(driveService->writeRegionConfig(workspace.referenceListsSpreadsheetId, region));
    openSettings();
    EXPECT_EQ(field("businessName"), "Hay & Co");
    EXPECT_EQ(field("nextInvoiceNumber"), "7");
    EXPECT_EQ(settingsScreen->numberOption(), "Custom...");
    EXPECT_TRUE(settingsScreen->showCustomLabel());
    EXPECT_EQ(settingsScreen->businessNumberLabel(), "Tax ID");

    // The outer spaces are trimmed on Save: "  Hay & Sons " is stored as "Hay & Sons".
    settingsScreen->setField("businessName", "  Hay & Sons ");
    // Text that is no number does not change the counter. The stored quote number is still 3 after
    // the Save, while the valid "12" beside it is taken.
    settingsScreen->setField("nextQuoteNumber", "abc");
    settingsScreen->setField("nextInvoiceNumber", "12");
    // "None" stands for an empty label, which is also what the stored region must hold afterwards,
    // in place of "Tax ID".
    settingsScreen->setNumberOption("None");
    EXPECT_EQ(settingsScreen->businessNumberLabel(), "");
    settingsScreen->setTemplateName("bold");
    // A logo chosen meanwhile elsewhere is kept by this Save.
    InvoiceSettings elsewhere = *storedSettings();
    elsewhere.logoFileId = QStringLiteral("logo-from-elsewhere");
    storeSettings(elsewhere);
    // The expected "logo-from-elsewhere" was written after the fields were filled. Save must
    // therefore lay the typed values over the settings as stored now, not over those read on
    // opening.
    settingsScreen->save();
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == "Done \u2014 invoicing details saved."; }));
    const InvoiceSettings saved = *storedSettings();
    EXPECT_EQ(saved.businessName, "Hay & Sons");
    EXPECT_EQ(saved.nextInvoiceNumber, 12);
    EXPECT_EQ(saved.nextQuoteNumber, 3);
    EXPECT_EQ(saved.templateId, "bold");
    EXPECT_EQ(saved.logoFileId, "logo-from-elsewhere");
    EXPECT_EQ(saved.style.heading, QColor(0x12, 0x34, 0x56));
    const std::optional<QString> referenceLists = workspace.referenceListsSpreadsheetId;
    const auto savedRegion = test::waitFor(driveService->findRegionConfig(workspace.spreadsheetId, referenceLists));
    EXPECT_EQ(savedRegion->businessNumberLabel, "");
    // Reloads never overwrite what is typed.
    settingsScreen->setField("city", "Typed");
    // Invalidating makes the provider read again. The pause after it lets the fresh settings
    // arrive, because a reload that wrongly refilled the fields would do so only once the events
    // run.
    harness->container.invalidate(invoiceSettingsProvider);
    processEventsFor(milliseconds(50));
    EXPECT_EQ(field("city"), "Typed");
}

// Covers a refused read, the retry after it, and a refused write. The stored address, business
// number and heading are set so that a Save built on defaults instead of the stored record would
// show as lost values.
TEST_F(InvoiceSettingsScreensTest, AFailedReadFillsNothingAndSavesNothingUntilARetryReadsTheStoredValues)
{
    InvoiceSettings stored = businessSettings();
    stored.addressLine1 = QStringLiteral("9 Paddock Rd");
    stored.businessNumber = QStringLiteral("51 824 753 556");
    stored.invoiceHeading = QStringLiteral("Invoice");
    storeSettings(stored);
    // Only the settings are read from Drive here (the region is given), so every failed
    // request below is the settings' read.
    cloud.server().addFault("GET", "/drive/v3/files/" + workspace.referenceListsSpreadsheetId,
                            fake::Fault{fake::Fault::Kind::Status, 403, QStringLiteral("Refused here")}, -1);
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    // No preview is asked for here, so the opener just completes.
    settingsScreen = std::make_unique<InvoiceSettingsScreenController>(
        harness->context(), [](QByteArray, QString, QString) -> QCoro::Task<> { co_return; });
    ASSERT_TRUE(waitUntil([&] { return settingsScreen->loadFailed(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(settingsScreen->ready());
    expectSaidInWords(settingsScreen->loadFailure(),
                      "Your invoicing details couldn't be loaded, so they can't be changed yet: Your account isn't "
                      "allowed to do this.",
                      "Refused here");
    EXPECT_EQ(settingsScreen->loadProblem(), settingsScreen->loadFailure().text());
    EXPECT_EQ(field("businessName"), "") << "nothing filled from the defaults";
    // With nothing read, the fields are empty. If this Save went through, it would write blanks
    // over the details that are still stored, so it must neither start nor announce anything.
    settingsScreen->save();
    processEventsFor(milliseconds(50));
    EXPECT_FALSE(settingsScreen->saving());
    EXPECT_EQ(harness->messages.snackText(), "");

    // The fault has to be cleared before the retry, or the second read would be refused in the
    // same way.
    cloud.server().clearFaults();
    settingsScreen->retryLoad();
    ASSERT_TRUE(waitUntil([&] { return settingsScreen->ready(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(settingsScreen->loadFailed());
    EXPECT_EQ(field("businessName"), "Hay & Co");
    EXPECT_EQ(field("addressLine1"), "9 Paddock Rd");
    EXPECT_EQ(field("nextInvoiceNumber"), "7");
    // Just the city is changed. The checks after the Save go through fields that were not touched,
    // and each must come back as it was stored.
    settingsScreen->setField("city", "Hobart");
    settingsScreen->save();
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == "Done \u2014 invoicing details saved."; }));
    const InvoiceSettings saved = *storedSettings();
    EXPECT_EQ(saved.city, "Hobart");
    EXPECT_EQ(saved.addressLine1, "9 Paddock Rd");
    EXPECT_EQ(saved.businessNumber, "51 824 753 556");
    EXPECT_EQ(saved.paymentInstructions, "BSB 000-000 ACC 12345678");
    EXPECT_EQ(saved.paypalMeUsername, "haycopay");
    EXPECT_EQ(saved.invoiceHeading, "Invoice");
    EXPECT_EQ(saved.nextInvoiceNumber, 7);
    EXPECT_EQ(saved.nextQuoteNumber, 3);

    // A refused save says why in the banner's words; the details keep the server's answer.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + workspace.referenceListsSpreadsheetId,
                            fake::Fault{fake::Fault::Kind::Status, 403, QStringLiteral("Refused here")}, -1);
    settingsScreen->setField("city", "Launceston");
    settingsScreen->save();
    // Both conditions are needed: the end of saving alone would not show that the refusal has been
    // reported.
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->saving() && settingsScreen->hasError(); }));
    expectSaidInWords(settingsScreen->error().message(), "Your account isn't allowed to do this.",
                      settingsScreen->error(), "Refused here");
    cloud.server().clearFaults();
}

// Unlike a refused read, a stored text that can't be decoded still lets the screen become ready,
// as openSettings asserts. The loss of the old text is then left to the user, who is asked at
// Save.
TEST_F(InvoiceSettingsScreensTest, SettingsThatCannotBeDecodedAreReplacedBySaveOnceTheUserAgrees)
{
    struct Case
    {
        const char *name;
        QString storedText;
    };
    // The first text breaks off after the colon and is not JSON at all. The second parses, but its
    // city is the number 42 where a text is expected. Both must lead to the same question.
    const Case cases[] = {
        {"not JSON", QStringLiteral("{\"businessName\":")},
        {"a value of the wrong kind", QStringLiteral("{\"businessName\":\"Hay & Co\",\"city\":42}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Put straight into the file property, because storeSettings takes an InvoiceSettings and
        // could not produce a broken text.
        drive->setAppProperty(workspace.referenceListsSpreadsheetId, QStringLiteral("pqivJson0"), c.storedText);
        openSettings();
        EXPECT_TRUE(settingsScreen->storedUnreadable());
        EXPECT_TRUE(settingsScreen->hasError());
        settingsScreen->setField("businessName", "Hay & Sons");
        settingsScreen->setField("nextInvoiceNumber", "12");

        // Said what goes; a "Cancel" keeps the stored text as it is.
        settingsScreen->save();
        std::optional<MessagePresenter::DialogRequest> asked = dialog();
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->data.value("title").toString(), "Replace the stored invoicing details?");
        EXPECT_TRUE(asked->data.value("message").toString().contains("can't be read"))
            << asked->data.value("message").toString().toStdString();
        harness->messages.answer(asked->id, false);
        // Saving counts as running while the question is open, so the test waits for it to end
        // before looking at the stored property.
        ASSERT_TRUE(waitUntil([&] { return !settingsScreen->saving(); }));
        EXPECT_EQ(drive->file(workspace.referenceListsSpreadsheetId)->appProperties.at(QStringLiteral("pqivJson0")),
                  c.storedText);

        // The refusal is not remembered: a second Save asks again, and this time the answer lets
        // it write.
        settingsScreen->save();
        asked = dialog();
        ASSERT_TRUE(asked);
        harness->messages.answer(asked->id, true);
        // Each round has a harness of its own, so this text can't be left over from the round
        // before.
        ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == "Done \u2014 invoicing details saved."; }));
        const std::optional<InvoiceSettings> saved = storedSettings();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->businessName, "Hay & Sons");
        EXPECT_EQ(saved->nextInvoiceNumber, 12);
        EXPECT_FALSE(settingsScreen->storedUnreadable());
        // The controller goes first, as it was built from this harness. The next openSettings
        // would otherwise replace the harness while the old controller still used it.
        settingsScreen.reset();
        harness.reset();
    }
}

// The business number label has a file property of its own: 124 bytes with the key's 15.
TEST_F(InvoiceSettingsScreensTest, SaveRefusesCountersBelowOneAndTextsTheirStoresCannotHold)
{
    // With 124 bytes for key and value and 15 for the key, 109 one-byte characters remain for the
    // label. The cases try 110, which is refused, and 109, which is stored.
    storeSettings(businessSettings());
    openSettings();
    struct Case
    {
        QString invoice, quote, user, label;
        // Names of the fields that must show an error, compared with the keys of the whole error
        // map, so an extra error fails as well. An empty list means the Save goes ahead.
        QStringList refused;
    };
    // The first four rows each break one rule, and an empty payment user is accepted in the
    // second. The last row passes: its label is typed with a space on each side, 111 characters,
    // and fits because it is trimmed to 109 before it is measured.
    const Case cases[] = {
        {"0", "3", "haycopay", "ABN", {"nextInvoiceNumber"}},
        {"7", "-2", "", "ABN", {"nextQuoteNumber"}},
        {"7", "3", "hay co!", "ABN", {"paymentLinkUser"}},
        {"7", "3", "haycopay", QString(110, u'L'), {"customLabel"}},
        {"7", "3", "https://www.paypal.me/haycopay", " " + QString(109, u'L') + " ", {}},
    };
    // One controller serves all rows, so each row sets all four fields again. A value left over
    // from the row before would add its own error.
    for (const Case &c : cases) {
        settingsScreen->setField("nextInvoiceNumber", c.invoice);
        settingsScreen->setField("nextQuoteNumber", c.quote);
        settingsScreen->setField("paymentLinkUser", c.user);
        settingsScreen->setField("customLabel", c.label);
        settingsScreen->save();
        EXPECT_EQ(settingsScreen->fieldErrors().keys(), c.refused) << c.user.toStdString();
    }
    EXPECT_EQ(settingsScreen->fieldErrors().value("nextInvoiceNumber").toString(), "");
    EXPECT_TRUE(isAcceptablePaymentLinkUser("@haycopay"));
    EXPECT_FALSE(isAcceptablePaymentLinkUser("a_really_long_name_over_twenty"));
    // The last row alone reaches the store. Waiting for the user name to differ from the seeded
    // "haycopay" makes sure that write has landed before the values are compared.
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->saving() && storedSettings()->paypalMeUsername != "haycopay"; }));
    // The full link is kept as typed; it is not cut down to the user name.
    EXPECT_EQ(storedSettings()->paypalMeUsername, "https://www.paypal.me/haycopay");
    EXPECT_EQ(test::waitFor(driveService->findRegionConfig(workspace.spreadsheetId, workspace.referenceListsSpreadsheetId))
                  ->businessNumberLabel,
              QString(109, u'L'));
}

// Documents move the counters on from what is typed: a number too large to move on, or past the
// integers' end, is refused at its field; the largest that moves on is stored.
TEST_F(InvoiceSettingsScreensTest, CountersTooLargeToMoveOnAreRefusedAtTheirField)
{
    // The seeded counters are 7 for invoices and 3 for quotes. They are what must still be stored
    // after the refused rows.
    storeSettings(businessSettings());
    openSettings();
    // 2147483647 is the largest int, so adding one would overflow. 1000000000 is one above the
    // accepted limit, and 99999999999 doesn't fit an int at all. -99999999999 doesn't fit either,
    // but gets the message for counters below one, so the sign decides which message is shown.
    const struct
    {
        const char *invoice, *quote;
        QVariantMap errors;
    } cases[] = {
        {"2147483647", "3", {{"nextInvoiceNumber", InvoiceSettingsScreenController::counterTooLargeMessage}}},
        {"7", "1000000000", {{"nextQuoteNumber", InvoiceSettingsScreenController::counterTooLargeMessage}}},
        {"99999999999", "3", {{"nextInvoiceNumber", InvoiceSettingsScreenController::counterTooLargeMessage}}},
        {"7", "-99999999999", {{"nextQuoteNumber", InvoiceSettingsScreenController::counterMessage}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.invoice) + " " + c.quote);
        settingsScreen->setField("nextInvoiceNumber", QString::fromLatin1(c.invoice));
        settingsScreen->setField("nextQuoteNumber", QString::fromLatin1(c.quote));
        settingsScreen->save();
        // Compares the whole map, which also proves that the other counter, valid in each row, got
        // no error. The check needs no wait: refusals are known as soon as save() returns.
        EXPECT_EQ(settingsScreen->fieldErrors(), c.errors);
        EXPECT_FALSE(settingsScreen->saving());
    }
    EXPECT_EQ(storedSettings()->nextInvoiceNumber, businessSettings().nextInvoiceNumber) << "nothing was written";

    // The largest value accepted. After a document uses it the counter becomes 1000000000, which
    // may be stored though it may not be typed.
    settingsScreen->setField("nextInvoiceNumber", QStringLiteral("999999999"));
    settingsScreen->setField("nextQuoteNumber", QStringLiteral("3"));
    settingsScreen->save();
    EXPECT_TRUE(settingsScreen->fieldErrors().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->saving(); }));
    EXPECT_FALSE(settingsScreen->hasError());
    EXPECT_EQ(storedSettings()->nextInvoiceNumber, 999999999);
    // Ten digits are written out whole, while small counters are padded, as in INV-0007.
    EXPECT_EQ(proposedDocumentNumber(InvoiceRecordKind::invoice, storedSettings()->nextInvoiceNumber + 1), "INV-1000000000");
    // The number must survive the way back as well: if the counter could not be read out of it,
    // the next proposal would not know that it was taken.
    InvoiceRecord issued;
    issued.number = QStringLiteral("INV-1000000000");
    EXPECT_EQ(takenDocumentCounters({issued}, InvoiceRecordKind::invoice), QSet<int>{1000000000})
        << "the number the counter moves on to is read back as taken";
}

// The invoicing details are stored as one JSON text in file properties of 100 bytes, as many as
// the file has room for: a text that makes it too long is said at a field as it is typed, with
// how much to shorten that text, and nothing is written while it is.
TEST_F(InvoiceSettingsScreensTest, TextsTooLongToStoreAreSaidAtTheirFieldAndNothingIsWritten)
{
    // The seeded details must fit, or the errors expected below could come from them and not from
    // the typed texts.
    storeSettings(businessSettings());
    openSettings();
    EXPECT_TRUE(settingsScreen->canSave());
    const QRegularExpression said(QString::fromUtf8("^Too long \u2014 shorten it by (\\d+) characters?\\.$"));
    // Gives the number of characters from the message. The result is nullopt when the field has no
    // error or a different one, such as the message for texts that are too long together.
    const auto overAt = [&](const QString &name) -> std::optional<int> {
        const QRegularExpressionMatch match = said.match(settingsScreen->fieldErrors().value(name).toString());
        return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
    };
    // A character outside the basic plane is one character of two UTF-16 units.
    const auto withoutLast = [](QString text, int characters) {
        // Cuts whole characters from the end: a low surrogate at the end takes its partner with
        // it, so two units go. Cutting one unit would leave half a character and throw off the
        // count of characters to shorten by.
        for (int i = 0; i < characters; ++i)
            text.chop(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
        return text;
    };
    // 520 characters are 1040 UTF-16 units but 2080 bytes in UTF-8, about as much as the 2100
    // plain letters of the first case. A limit counted in units or characters would let them
    // through.
    const QString cows = QString::fromUtf8("\U0001F404").repeated(520);
    const struct
    {
        const char *name;
        QList<std::pair<QString, QString>> typed; // in this order, over the stored values
        QString saidAt;
        // False where shortening a single text can't be enough, so the field shows a general
        // message without a number.
        bool saysHowMuch;
    } cases[] = {
        {"long notes", {{"defaultNotes", QString(2100, u'n')}}, "defaultNotes", true},
        {"a short text typed after them cannot make room",
         {{"defaultNotes", QString(2100, u'n')}, {"paymentDetails", "Pay by card"}}, "defaultNotes", true},
        {"the text typed last can", {{"defaultNotes", QString(500, u'n')}, {"paymentDetails", QString(800, u'p')}},
         "paymentDetails", true},
        {"two-byte characters", {{"addressLine1", QString(1000, QChar(0xE9))}}, "addressLine1", true},
        {"four-byte characters", {{"addressLine2", cows}}, "addressLine2", true},
        {"the label has a property of its own", {{"customLabel", QString(110, u'L')}}, "customLabel", true},
        {"no one text can make room",
         {{"addressLine1", QString(300, u'a')}, {"addressLine2", QString(300, u'b')}, {"city", QString(320, u'c')},
          {"state", QString(300, u'd')}, {"email", QString(300, u'e')}, {"defaultNotes", QString(300, u'f')},
          {"invoiceHeading", QString(300, u'g')}, {"quoteHeading", QString(300, u'h')}},
         "city", false},
    };
    const QStringList typedFields = {"defaultNotes", "paymentDetails", "addressLine1", "addressLine2", "city",
                                     "state", "email", "invoiceHeading", "quoteHeading", "customLabel"};
    // Puts the seeded values back through the same setters. The cases share one controller, and
    // texts left over from an earlier case would use up room in the next.
    const auto typeStoredValues = [&] {
        for (const QString &name : typedFields)
            settingsScreen->setField(name, name == "paymentDetails" ? "BSB 000-000 ACC 12345678" : "");
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        typeStoredValues();
        // Stops here if an error outlived the reset, since the check for a single error below
        // would then blame the wrong case.
        ASSERT_TRUE(settingsScreen->fieldErrors().isEmpty());
        for (const auto &[name, text] : c.typed)
            settingsScreen->setField(name, text);
        EXPECT_EQ(settingsScreen->fieldErrors().keys(), QStringList{c.saidAt});
        EXPECT_FALSE(settingsScreen->canSave());
        // There is no number to try out in this case, so the check of the exact limit is skipped.
        if (!c.saysHowMuch) {
            EXPECT_EQ(settingsScreen->fieldErrors().value(c.saidAt).toString(),
                      InvoiceSettingsScreenController::tooLongTogetherMessage);
            continue;
        }
        const std::optional<int> over = overAt(c.saidAt);
        ASSERT_TRUE(over && *over > 0) << settingsScreen->fieldErrors().value(c.saidAt).toString().toStdString();
        // The unshortened text, read back from the screen. Both trials below cut from this copy,
        // so the second is not shortened twice.
        const QString typed = field(c.saidAt);
        // One character fewer than said is not enough; as many as said is.
        settingsScreen->setField(c.saidAt, withoutLast(typed, *over - 1));
        EXPECT_EQ(settingsScreen->fieldErrors().value(c.saidAt).toString(),
                  QString::fromUtf8("Too long \u2014 shorten it by 1 character."));
        settingsScreen->setField(c.saidAt, withoutLast(typed, *over));
        EXPECT_TRUE(settingsScreen->fieldErrors().isEmpty());
        EXPECT_TRUE(settingsScreen->canSave());
    }

    // Notes as long as fit: Save is off beyond them and writes nothing.
    typeStoredValues();
    // Serves as a marker: if the region were written before the details are found too long, the
    // stored label would read "ABN" at the end of this test.
    settingsScreen->setField("customLabel", "ABN");
    settingsScreen->setField("defaultNotes", QString(2100, u'n'));
    // The longest notes that fit, worked out from the message. The field itself still holds all
    // 2100 letters, so the Save that follows must do nothing.
    const QString longest = withoutLast(field("defaultNotes"), *overAt("defaultNotes"));
    settingsScreen->save();
    processEventsFor(milliseconds(50));
    EXPECT_FALSE(settingsScreen->saving());
    EXPECT_EQ(storedSettings()->defaultNotes, "");
    // A logo chosen elsewhere meanwhile leaves those notes no room: found at Save, before the
    // region settings or anything else is written.
    settingsScreen->setField("defaultNotes", longest);
    // At this point the details fit. The refusal below therefore comes from what was stored in
    // between, not from anything typed.
    ASSERT_TRUE(settingsScreen->canSave());
    InvoiceSettings elsewhere = *storedSettings();
    elsewhere.logoFileId = QString(60, u'x');
    storeSettings(elsewhere);
    // Sixty characters of logo id take more than the room the field's limit keeps for one. Save
    // finds this when it looks at the stored settings again, and the notes that were acceptable a
    // moment ago get an error.
    settingsScreen->save();
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->saving() && !settingsScreen->fieldErrors().isEmpty(); }));
    EXPECT_TRUE(overAt("defaultNotes").has_value()) << settingsScreen->fieldErrors().value("defaultNotes").toString().toStdString();
    EXPECT_FALSE(settingsScreen->canSave());
    // The shortage is reported at the field alone, not in the banner, as the user can mend it
    // there.
    EXPECT_FALSE(settingsScreen->hasError());
    EXPECT_EQ(storedSettings()->defaultNotes, "");
    EXPECT_EQ(storedSettings()->logoFileId, QString(60, u'x'));
    const std::optional<QString> referenceLists = workspace.referenceListsSpreadsheetId;
    EXPECT_NE(test::waitFor(driveService->findRegionConfig(workspace.spreadsheetId, referenceLists))->businessNumberLabel,
              "ABN");
}

// The Reference Lists spreadsheet also keeps its tag, the region settings, the cashbook export
// options and the e-mail filter choices, and Drive keeps 30 properties on a file: the details
// may take only what is left once each of those has its keys, stored yet or not. So the longest
// notes the field takes are the same whichever are stored, Save stores them, and each setting
// not yet stored can still be saved afterwards.
TEST_F(InvoiceSettingsScreensTest, TextsTakeOnlyTheRoomTheFilesOtherSettingsLeave)
{
    const QString lists = workspace.referenceListsSpreadsheetId;
    // Set by hand, so that the tag takes up its property on the fake file as well and counts
    // towards the limit.
    drive->setAppProperty(lists, "pqrpReferenceLists", QString("true"));
    const auto saveExportOptions = [&] {
        test::waitFor(driveService->writeCashbookConversionSettings(lists, CashbookConversionSettings{}));
    };
    const auto saveEmailFilters = [&] {
        test::waitFor(driveService->writeEmailFilterPreferences({"pdf", "png"}, "Tax, Receipt"));
    };
    const struct
    {
        const char *name;
        bool exportOptions, emailFilters;
    } cases[] = {
        {"only the region", false, false},
        {"and the export options", true, false},
        {"and the e-mail filters", false, true},
        {"every other setting", true, true},
    };
    // Empty in the first round and then carried from round to round, so each later length is
    // compared with the one before it.
    std::optional<qsizetype> longestNotes;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The keys are collected first and removed in a second loop, because removing a property
        // while iterating over the map would invalidate the iteration. The region's keys don't
        // match these prefixes and stay.
        std::vector<std::string> others;
        for (const auto &[key, value] : drive->file(lists)->appProperties)
            if (key.startsWith("pqcb") || key.startsWith("pqef") || key.startsWith("pqiv"))
                others.push_back(key.toStdString());
        // A nullopt value removes the property, where an empty string would leave the key behind
        // and still use up one of the file's places.
        for (const std::string &key : others)
            drive->setAppProperty(lists, QString::fromStdString(key), std::nullopt);
        storeSettings(businessSettings());
        if (c.exportOptions)
            saveExportOptions();
        if (c.emailFilters)
            saveEmailFilters();
        openSettings();

        settingsScreen->setField("defaultNotes", QString(2100, u'n'));
        const QRegularExpression said(QString::fromUtf8("^Too long \u2014 shorten it by (\\d+) characters?\\.$"));
        const QRegularExpressionMatch over = said.match(settingsScreen->fieldErrors().value("defaultNotes").toString());
        ASSERT_TRUE(over.hasMatch()) << settingsScreen->fieldErrors().value("defaultNotes").toString().toStdString();
        // Each "n" is one byte and one character, so taking the reported count off 2100 gives the
        // limit exactly.
        const QString longest(2100 - over.captured(1).toInt(), u'n');
        if (longestNotes)
            EXPECT_EQ(longest.size(), *longestNotes) << "the room counts the other settings whether stored or not";
        longestNotes = longest.size();
        // Checks the limit from both sides: one letter more must be refused with a count of 1, and
        // the length itself must be accepted.
        settingsScreen->setField("defaultNotes", longest + u'n');
        EXPECT_EQ(settingsScreen->fieldErrors().value("defaultNotes").toString(),
                  QString::fromUtf8("Too long \u2014 shorten it by 1 character."));
        settingsScreen->setField("defaultNotes", longest);
        ASSERT_TRUE(settingsScreen->canSave());

        settingsScreen->save();
        ASSERT_TRUE(waitUntil([&] { return !settingsScreen->saving(); }));
        EXPECT_FALSE(settingsScreen->hasError()) << settingsScreen->error().message().toStdString();
        EXPECT_EQ(storedSettings()->defaultNotes, longest);

        // With the notes at their limit these writes must still find room, whether they add their
        // keys now or replace ones stored at the start of the round. A limit that counted just the
        // keys present would fail here in the first row.
        EXPECT_NO_THROW(saveExportOptions());
        EXPECT_NO_THROW(saveEmailFilters());
        EXPECT_TRUE(test::waitFor(driveService->findCashbookConversionSettings(workspace.spreadsheetId, lists)));
        // Read again after the other writes, to show that they left the details' own properties
        // alone.
        EXPECT_EQ(storedSettings()->defaultNotes, longest);
        // The same order as in the other loops: the controller first, then the harness it was
        // built from.
        settingsScreen.reset();
        harness.reset();
    }
}

// Notes as long as the field takes leave room for every later write of the file that does not
// look at them: a logo (one with an id as long as Drive gives), each appearance choice, the
// counters grown by several digits, as typed or as a saved document moves them, then the
// export options and the e-mail filters, and the counters again with every key stored.
TEST_F(InvoiceSettingsScreensTest, TextsAtTheirLimitLeaveRoomForEveryLaterWriteOfTheFile)
{
    const QString lists = workspace.referenceListsSpreadsheetId;
    drive->setAppProperty(lists, "pqrpReferenceLists", QString("true"));
    storeSettings(businessSettings());
    openSettings();
    settingsScreen->setField("defaultNotes", QString(2100, u'n'));
    const QRegularExpression said(QString::fromUtf8("^Too long \u2014 shorten it by (\\d+) characters?\\.$"));
    const QRegularExpressionMatch over = said.match(settingsScreen->fieldErrors().value("defaultNotes").toString());
    ASSERT_TRUE(over.hasMatch()) << settingsScreen->fieldErrors().value("defaultNotes").toString().toStdString();
    // The reported excess taken off 2100 gives the longest notes the field accepts. All the writes
    // below are made with this text in the store, so none of them has room to spare beyond what
    // was kept free.
    const QString notes(2100 - over.captured(1).toInt(), u'n');
    settingsScreen->setField("defaultNotes", notes);
    ASSERT_TRUE(settingsScreen->canSave());
    settingsScreen->save();
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->saving(); }));
    ASSERT_FALSE(settingsScreen->hasError()) << settingsScreen->error().message().toStdString();
    ASSERT_EQ(storedSettings()->defaultNotes, notes);

    // Built from the same harness as the settings screen, so both controllers work on one store
    // and one message presenter, as two screens of the running app would.
    appearance = std::make_unique<InvoiceAppearanceController>(harness->context());
    ASSERT_TRUE(waitUntil([&] { return appearance->ready(); }, std::chrono::seconds(30)));
    const auto saveAppearance = [&] {
        // Every appearance save announces the same text, so the text alone could be left over from
        // the save before. A changed serial proves that this save has spoken.
        const int serial = harness->messages.snackSerial();
        appearance->save();
        ASSERT_TRUE(waitUntil([&] { return !appearance->saving() && harness->messages.snackSerial() != serial; }));
        EXPECT_EQ(harness->messages.snackText(), "Done \u2014 appearance saved.");
        EXPECT_EQ(storedSettings()->style, appearance->style());
    };
    const auto typeCounters = [&](const QString &invoice, const QString &quote) {
        settingsScreen->setField("nextInvoiceNumber", invoice);
        settingsScreen->setField("nextQuoteNumber", quote);
        EXPECT_TRUE(settingsScreen->fieldErrors().isEmpty());
        const int serial = harness->messages.snackSerial();
        settingsScreen->save();
        // The settings screen was opened before the logo and style writes. Its Save must still
        // keep them, and the loop checks after each step that the notes have survived too.
        ASSERT_TRUE(waitUntil([&] { return !settingsScreen->saving(); }));
        EXPECT_FALSE(settingsScreen->hasError()) << settingsScreen->error().message().toStdString();
        EXPECT_NE(harness->messages.snackSerial(), serial);
        EXPECT_EQ(storedSettings()->nextInvoiceNumber, invoice.toInt());
        EXPECT_EQ(storedSettings()->nextQuoteNumber, quote.toInt());
    };
    // As a saved document moves its counter: read just before, raised, written.
    const auto documentSaved = [&](int invoice) {
        // Goes through storeSettings and not the screen, so the field's own length check can't
        // help: the room must have been left free beforehand.
        InvoiceSettings next = *storedSettings();
        next.nextInvoiceNumber = invoice;
        EXPECT_NO_THROW(storeSettings(next));
        EXPECT_EQ(storedSettings()->nextInvoiceNumber, invoice);
    };
    // The order matters: each write is made on top of all those before it, so the file fills up
    // step by step. The entries are not independent cases and can't be reordered or run alone with
    // the same meaning.
    const struct
    {
        const char *name;
        std::function<void()> write;
    } writes[] = {
        {"a logo",
         [&] {
             // The real path first: the file is uploaded and the id the cloud gives it is stored
             // at once, with the notes already at their limit.
             settingsScreen->pickLogo(QUrl::fromLocalFile(pngFile("Logo.png")));
             ASSERT_TRUE(waitUntil([&] { return !settingsScreen->logoBusy(); }));
             EXPECT_FALSE(settingsScreen->hasError()) << settingsScreen->error().message().toStdString();
             EXPECT_FALSE(settingsScreen->logoFileId().isEmpty());
             EXPECT_EQ(storedSettings()->logoFileId, settingsScreen->logoFileId());
         }},
        {"a logo with an id as long as Drive gives",
         [&] {
             InvoiceSettings next = *storedSettings();
             // Written directly, since the id that pickLogo gets is chosen by the cloud and its
             // length can't be set from here.
             next.logoFileId = QString(invoiceLogoFileIdRoom, u'L');
             EXPECT_NO_THROW(storeSettings(next));
             EXPECT_EQ(storedSettings()->logoFileId, next.logoFileId);
         }},
        {"the logo centred", [&] { appearance->setLogoPosition("center"); saveAppearance(); }},
        {"the logo on the right", [&] { appearance->setLogoPosition("right"); saveAppearance(); }},
        {"the smallest logo", [&] { appearance->setLogoScale(0.5); saveAppearance(); }},
        {"the largest logo", [&] { appearance->setLogoScale(2.0); saveAppearance(); }},
        {"a logo size between", [&] { appearance->setLogoScale(1.3); saveAppearance(); }},
        {"an accent of its own",
         [&] {
             // The accent has to be released from the app's colour first; then it gets a value of
             // its own, which adds to the stored text.
             appearance->setAccentMatchesApp(false);
             appearance->setColor("accent", QColor(0x12, 0x34, 0x56));
             saveAppearance();
         }},
        {"every colour",
         [&] {
             // The remaining four colours, so that the stored style holds a value for each of them
             // together with the accent and the logo settings.
             for (const char *which : {"background", "heading", "bodyText", "tableLine"})
                 appearance->setColor(which, QColor(0xAB, 0xCD, 0xEF));
             saveAppearance();
         }},
        {"counters typed several digits longer", [&] { typeCounters("7000007", "3000003"); }},
        {"the invoice counter moved by a saved document", [&] { documentSaved(7000008); }},
        {"the export options",
         [&] {
             EXPECT_NO_THROW(test::waitFor(driveService->writeCashbookConversionSettings(lists, CashbookConversionSettings{})));
             EXPECT_TRUE(test::waitFor(driveService->findCashbookConversionSettings(workspace.spreadsheetId, lists)));
         }},
        {"the e-mail filters",
         [&] {
             EXPECT_NO_THROW(test::waitFor(driveService->writeEmailFilterPreferences({"pdf", "png"}, "Tax, Receipt")));
             EXPECT_TRUE(test::waitFor(driveService->findEmailFilterPreferences()));
         }},
        {"the counters at their largest with every key stored", [&] { typeCounters("999999999", "999999999"); }},
        {"the invoice counter moved by a saved document with every key stored", [&] { documentSaved(1000000000); }},
    };
    // The last entry moves the invoice counter to 1000000000, ten digits where the field accepts
    // nine. The room kept for counters must cover that as well, with all other keys stored.
    for (const auto &w : writes) {
        SCOPED_TRACE(w.name);
        w.write();
        EXPECT_EQ(storedSettings()->defaultNotes, notes);
        // The fake file is checked against Drive's limit on the number of properties; the cast
        // matches the unsigned size of the map.
        EXPECT_LE(drive->file(lists)->appProperties.size(), size_t(driveMaxAppProperties));
    }
}

// Draws all three kinds of sample from the typed values without saving them, and checks what each
// kind shows: the number, the payment details and the payment link.
TEST_F(InvoiceSettingsScreensTest, SamplesFollowTheFieldsOnScreen)
{
    InvoiceSettings stored = businessSettings();
    // An empty name makes the sample fall back on "Your Business", so a new user doesn't see a
    // blank heading.
    stored.businessName = QString();
    storeSettings(stored);
    openSettings();
    settingsScreen->setField("nextInvoiceNumber", "7");
    settingsScreen->setField("paymentDetails", "BSB 111-222");
    const QString invoice = pdfText(sample("invoice", std::nullopt, false));
    // The next number, 7, is padded to four digits after its prefix; the quote's counter, 3,
    // becomes Q-0003 in the same way.
    EXPECT_TRUE(invoice.contains("INV-0007")) << invoice.toStdString();
    EXPECT_TRUE(invoice.contains("Your Business"));
    EXPECT_TRUE(invoice.contains("BSB 111-222"));
    EXPECT_TRUE(invoice.contains("Sample Customer"));
    // 10 % on top of the two sample lines (1000.00 and 127.27).
    EXPECT_TRUE(invoice.contains("$112.73")) << invoice.toStdString();
    // The lines add up to 1127.27, and 112.73 of tax makes 1240.00. The amount is printed without
    // a thousands separator.
    EXPECT_TRUE(invoice.contains("$1240.00"));
    const QByteArray invoicePdf = sample("invoice", std::nullopt, false);
    // The link is looked for among the PDF's link targets, as it need not appear in the page text.
    EXPECT_TRUE(pdfUrls(invoicePdf).contains("haycopay"));
    const QByteArray receipt = sample("receipt", QString("Tax Invoice"), true);
    // A receipt is for money already paid, so it carries neither the bank details nor a payment
    // link. The quote below has no link either, although it is drawn as unpaid.
    EXPECT_FALSE(pdfText(receipt).contains("BSB"));
    EXPECT_FALSE(pdfUrls(receipt).contains("http"));
    const QByteArray quote = sample("quote", QString("Quote"), false);
    EXPECT_TRUE(pdfText(quote).contains("Q-0003"));
    EXPECT_FALSE(pdfUrls(quote).contains("http"));

    settingsScreen->previewQuote();
    // One entry proves that the preview went through the opener; the samples drawn above returned
    // their bytes directly and added none.
    ASSERT_TRUE(waitUntil([&] { return previews.size() == 1 && !settingsScreen->rendering(); }));
    EXPECT_TRUE(pdfText(previews.front()).contains("Q-0003"));
}

// A sample's failure under Save is about the details it was drawn from: it goes when they
// change, and after a Save that succeeds; a refused Save names its fields for the screen to show.
TEST_F(InvoiceSettingsScreensTest, ASamplesFailureGoesWhenTheDetailsChangeAndASaveRefusedAtAFieldSaysSo)
{
    // A hundred lines of payment details can't fit on the page, which makes the drawing itself
    // fail without any fault in the cloud.
    InvoiceSettings stored = businessSettings();
    QStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines << QString::number(i);
    stored.paymentInstructions = lines.join(u'\n');
    storeSettings(stored);
    // Captured by reference, so the test can make the opener fail later on. It is a local
    // variable, so each preview is waited for before the test ends.
    bool openerFails = false;
    // Built here and not by openSettings, because that helper's opener can't be made to throw.
    harness = std::make_unique<ScreenHarness>(withStoredRegion(), clock);
    settingsScreen = std::make_unique<InvoiceSettingsScreenController>(
        harness->context(), [this, &openerFails](QByteArray bytes, QString, QString) -> QCoro::Task<> {
            if (openerFails)
                throw StateError(UserWords(u"The preview could not be shown."));
            previews << bytes;
            co_return;
        });
    ASSERT_TRUE(waitUntil([&] { return settingsScreen->ready(); }));

    settingsScreen->previewInvoice();
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->rendering(); }));
    ASSERT_TRUE(settingsScreen->hasError());
    EXPECT_TRUE(settingsScreen->error().message().startsWith(QStringLiteral("Too many lines for one page")))
        << settingsScreen->error().message().toStdString();
    // The short text both removes the cause and clears the old message. The message must go on the
    // change itself, before a new preview is asked for.
    settingsScreen->setField("paymentDetails", "BSB 111-222");
    EXPECT_FALSE(settingsScreen->hasError()) << "the details it failed over have changed";
    settingsScreen->previewInvoice();
    ASSERT_TRUE(waitUntil([&] { return previews.size() == 1 && !settingsScreen->rendering(); }));
    EXPECT_FALSE(settingsScreen->hasError());

    // The template and the number option are details too.
    openerFails = true;
    // From here on the samples are drawn without trouble and it is showing them that fails. Such a
    // failure must be cleared by the same changes as one from the drawing.
    settingsScreen->previewQuote();
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->rendering(); }));
    ASSERT_TRUE(settingsScreen->hasError());
    settingsScreen->setTemplateName("bold");
    EXPECT_FALSE(settingsScreen->hasError());
    // Each kind of change needs a failure of its own to clear, so a preview is made to fail again
    // before every step.
    settingsScreen->previewQuote();
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->rendering(); }));
    ASSERT_TRUE(settingsScreen->hasError());
    settingsScreen->setNumberOption("ABN");
    EXPECT_FALSE(settingsScreen->hasError());

    // And so is the logo: a new one picked takes the failure away.
    settingsScreen->previewQuote();
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->rendering(); }));
    ASSERT_TRUE(settingsScreen->hasError());
    settingsScreen->pickLogo(QUrl::fromLocalFile(pngFile("Logo.png")));
    // Waits for the picked logo to be loaded as well as stored, so that the message is checked
    // after the whole change and not halfway through.
    ASSERT_TRUE(waitUntil([&] { return settingsScreen->logoState() == "loaded" && !settingsScreen->logoBusy(); }));
    EXPECT_FALSE(settingsScreen->hasError()) << "the logo it failed over has changed";

    // After a Save that succeeds.
    settingsScreen->previewReceipt();
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->rendering(); }));
    ASSERT_TRUE(settingsScreen->hasError());
    settingsScreen->save();
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->saving(); }));
    EXPECT_FALSE(settingsScreen->hasError()) << settingsScreen->error().message().toStdString();

    // A Save refused at a field says so, for the screen to bring the field into view.
    QSignalSpy refused(settingsScreen.get(), &InvoiceSettingsScreenController::saveRefused);
    settingsScreen->setField("nextQuoteNumber", "0");
    settingsScreen->save();
    // Read without waiting: the refusal is signalled before save() returns. Exactly one signal is
    // expected, so the screen moves to the field once.
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(settingsScreen->fieldErrors().keys(), QStringList{"nextQuoteNumber"});
}

// Logos skip the Save button: picking one uploads the file and stores its id, and removing one
// asks first. The test walks through a cancelled, a failed and a successful removal.
TEST_F(InvoiceSettingsScreensTest, LogosAreStoredAtOnceAndRemovedAfterAsking)
{
    storeSettings(businessSettings());
    openSettings();
    settingsScreen->pickLogo(QUrl::fromLocalFile(pngFile("Logo.PNG")));
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->logoBusy() && !settingsScreen->logoFileId().isEmpty(); }));
    // The stored name is a prefix and the file's own name, with its upper-case extension
    // unchanged.
    EXPECT_EQ(namesIn(logosFolder), QStringList{"Invoice Logo - Logo.PNG"});
    EXPECT_EQ(drive->file(settingsScreen->logoFileId())->mimeType, "image/png");
    EXPECT_EQ(storedSettings()->logoFileId, settingsScreen->logoFileId());
    EXPECT_EQ(settingsScreen->logoState(), "loaded");

    settingsScreen->removeLogo();
    auto asked = dialog();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->data.value("title").toString(), "Remove logo?");
    // Asked as a destructive action: "Remove" is drawn in the error colour.
    EXPECT_EQ(asked->kind, MessagePresenter::DialogKind::ConfirmDelete);
    EXPECT_EQ(asked->data.value("confirmLabel").toString(), "Remove");
    harness->messages.answer(asked->id, false);
    // Nothing is expected to happen after "Cancel", so events run for a moment to let a wrongly
    // started removal reach the store.
    processEventsFor(milliseconds(20));
    EXPECT_FALSE(storedSettings()->logoFileId.isEmpty());
    // A failing write is shown, and the logo stays.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + workspace.referenceListsSpreadsheetId,
                            fake::Fault{fake::Fault::Kind::Status, 500});
    // The fault above has no repeat count and is used up by this one write. That is why the same
    // removal succeeds further down without clearFaults.
    settingsScreen->removeLogo();
    asked = dialog();
    ASSERT_TRUE(asked);
    harness->messages.answer(asked->id, true);
    ASSERT_TRUE(waitUntil([&] { return settingsScreen->hasError(); }));
    EXPECT_FALSE(settingsScreen->logoFileId().isEmpty());
    // After a failed removal the question is asked afresh; the earlier consent does not carry
    // over.
    settingsScreen->removeLogo();
    asked = dialog();
    ASSERT_TRUE(asked);
    harness->messages.answer(asked->id, true);
    ASSERT_TRUE(waitUntil([&] { return settingsScreen->logoFileId().isEmpty(); }));
    EXPECT_TRUE(storedSettings()->logoFileId.isEmpty());
}

// Covers both ends of the check on picked files: content that is no image, and an image far larger
// than an invoice can use.
TEST_F(InvoiceSettingsScreensTest, ALogoFileThatIsNoPictureIsRefusedAndAPhotoIsStoredScaled)
{
    storeSettings(businessSettings());
    openSettings();
    const QString text = files.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name says PNG but the content is plain text, so the refusal must come from trying to
    // read the picture and not from the extension.
    file.write("These are my notes, not a picture.");
    // Closing flushes the text to disk; before that, the controller could find an empty file.
    file.close();
    settingsScreen->pickLogo(QUrl::fromLocalFile(text));
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->logoBusy() && settingsScreen->hasError(); }));
    EXPECT_TRUE(settingsScreen->error().message().contains(QStringLiteral("can't be used as a logo")))
        << settingsScreen->error().message().toStdString();
    // The file is refused before the upload, so no stray file is left in the logos folder.
    EXPECT_TRUE(namesIn(logosFolder).isEmpty());
    EXPECT_TRUE(storedSettings()->logoFileId.isEmpty());

    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(0x30, 0x60, 0x90));
    const QString photoPath = files.filePath(QStringLiteral("Shopfront.jpg"));
    ASSERT_TRUE(photo.save(photoPath, "JPEG"));
    settingsScreen->pickLogo(QUrl::fromLocalFile(photoPath));
    ASSERT_TRUE(waitUntil([&] { return !settingsScreen->logoBusy() && !settingsScreen->logoFileId().isEmpty(); }));
    EXPECT_EQ(drive->file(settingsScreen->logoFileId())->mimeType, "image/jpeg");
    const QImage stored = QImage::fromData(drive->file(settingsScreen->logoFileId())->content);
    EXPECT_EQ(stored.height(), 366) << "the tallest logo box at 300 dpi";
    // The proportions are kept: 4000 by 3000 reduced to a height of 366 gives 366 * 4 / 3 = 488.
    EXPECT_EQ(stored.width(), 488);
}

// Uses the harness's clock to step through the delay exactly, and counts finished renders to tell
// a delayed one from an immediate one. The Save at the end must leave the template and the
// counters alone.
TEST_F(InvoiceSettingsScreensTest, AppearancePreviewWaitsForQuietAndSaveWritesOnlyTheStyle)
{
    storeSettings(businessSettings());
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    appearance = std::make_unique<InvoiceAppearanceController>(harness->context());
    // Waits for the first render too, so that the count starts from a known 1 before the delays
    // are measured.
    ASSERT_TRUE(waitUntil([&] { return appearance->ready() && appearance->rendersFinished() == 1; }));
    EXPECT_FALSE(appearance->previewImage().isEmpty());
    EXPECT_EQ(appearance->logoSizeText(), "Size \u2014 100%");

    // Dragging the size from 100 % to 150 %: one render, 400 ms after the last move.
    for (double scale : {1.1, 1.2, 1.3, 1.4, 1.5}) {
        appearance->setLogoScale(scale);
        clock.advance(milliseconds(100));
    }
    EXPECT_EQ(appearance->logoSizeText(), "Size \u2014 150%");
    processEventsFor(milliseconds(20));
    // The first move was 500 ms ago by now, longer than the delay. A count still at 1 shows that
    // each move starts the wait again.
    EXPECT_EQ(appearance->rendersFinished(), 1);
    // The loop ended 100 ms after the last move, so this step brings the quiet time to 399 ms and
    // must not render. The single millisecond after it completes the 400.
    clock.advance(milliseconds(299));
    processEventsFor(milliseconds(20));
    EXPECT_EQ(appearance->rendersFinished(), 1);
    clock.advance(milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return appearance->rendersFinished() == 2; }));
    // Choices render at once.
    appearance->setPreviewTemplate("bold");
    ASSERT_TRUE(waitUntil([&] { return appearance->rendersFinished() == 3; }));
    appearance->setAccentMatchesApp(false);
    // Taking the accent off the app's colour starts from that same colour, so nothing jumps on
    // screen until the user picks another.
    EXPECT_EQ(appearance->accent(), AppTheme::resolveAppAccentColor());
    appearance->setColor("heading", QColor(0x22, 0x44, 0x66));
    appearance->save();
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == "Done \u2014 appearance saved."; }));
    const InvoiceSettings saved = *storedSettings();
    EXPECT_EQ(saved.style.heading, QColor(0x22, 0x44, 0x66));
    EXPECT_EQ(saved.style.logoScale, 1.5);
    EXPECT_EQ(saved.style.accentOverride, AppTheme::resolveAppAccentColor());
    // "bold" was chosen for the preview alone, so the stored template must still be the seeded
    // one.
    EXPECT_EQ(saved.templateId, businessSettings().templateId);
    EXPECT_EQ(saved.nextInvoiceNumber, 7);

    appearance->setAccentMatchesApp(true);
    appearance->resetToDefaults();
    EXPECT_EQ(appearance->style(), InvoiceStyle{});
    appearance.reset(); // leaving stores nothing and drops the pending preview
    // The reset to defaults above was never saved, so the store still has the heading from the
    // Save before it.
    EXPECT_EQ(storedSettings()->style.heading, QColor(0x22, 0x44, 0x66));
}

// The appearance counterpart of the settings screen's failed read. The stored style differs from
// the defaults in four places, so a Save based on defaults would be noticed.
TEST_F(InvoiceSettingsScreensTest, AppearanceAfterAFailedReadShowsAndSavesNothingUntilARetryReadsTheStoredStyle)
{
    InvoiceSettings stored = businessSettings();
    stored.style.background = QColor(0xFA, 0xF0, 0xE6);
    stored.style.tableLine = QColor(0x33, 0x66, 0x99);
    stored.style.logoScale = 1.7;
    stored.style.logoPosition = InvoiceLogoPosition::right;
    storeSettings(stored);
    // Only the settings are read from Drive here (the region is given).
    cloud.server().addFault("GET", "/drive/v3/files/" + workspace.referenceListsSpreadsheetId,
                            fake::Fault{fake::Fault::Kind::Status, 403, QStringLiteral("Refused here")}, -1);
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    appearance = std::make_unique<InvoiceAppearanceController>(harness->context());
    // Accepts either outcome, so that a screen which wrongly becomes ready fails at the checks
    // below at once and doesn't run into the timeout.
    ASSERT_TRUE(waitUntil([&] { return appearance->loadFailed() || appearance->ready(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(appearance->loadFailed());
    EXPECT_FALSE(appearance->ready());
    expectSaidInWords(appearance->loadFailure(),
                      "Your invoice appearance couldn't be loaded, so it can't be changed yet: Your account isn't "
                      "allowed to do this.",
                      "Refused here");
    appearance->setColor("heading", QColor(0x22, 0x44, 0x66));
    // Neither the colour nor the Save may take effect before the style is read; otherwise the
    // defaults would replace the stored style.
    appearance->save();
    processEventsFor(milliseconds(50));
    EXPECT_FALSE(appearance->saving());
    EXPECT_EQ(harness->messages.snackText(), "");

    cloud.server().clearFaults();
    appearance->retryLoad();
    ASSERT_TRUE(waitUntil([&] { return appearance->ready(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(appearance->loadFailed());
    // Equal in every part, so the heading colour set before the retry was dropped and not laid
    // over what was read.
    EXPECT_EQ(appearance->style(), stored.style);
    appearance->setColor("heading", QColor(0x22, 0x44, 0x66));
    appearance->save();
    ASSERT_TRUE(waitUntil([&] { return harness->messages.snackText() == "Done \u2014 appearance saved."; }));
    InvoiceStyle expected = stored.style;
    expected.heading = QColor(0x22, 0x44, 0x66);
    EXPECT_EQ(storedSettings()->style, expected);

    // A refused save says why in words; the dialog's details keep the server's answer.
    cloud.server().addFault("PATCH", "/drive/v3/files/" + workspace.referenceListsSpreadsheetId,
                            fake::Fault{fake::Fault::Kind::Status, 403, QStringLiteral("Refused here")}, -1);
    appearance->setColor("heading", QColor(0x44, 0x22, 0x66));
    appearance->save();
    // This screen reports a refused save in a dialog, where the settings screen uses its banner.
    // The dialog is answered before the test waits for saving to end.
    ASSERT_TRUE(waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }));
    expectFailureDialog(harness->messages.pendingDialogs().front(), "Save failed",
                        "Could not save: Your account isn't allowed to do this.", "Refused here");
    harness->messages.answer(harness->messages.pendingDialogs().front().id, true);
    ASSERT_TRUE(waitUntil([&] { return !appearance->saving(); }));
    cloud.server().clearFaults();
}

// Calls the function that builds the sample request directly, so no harness or controller is
// needed.
TEST_F(InvoiceSettingsScreensTest, AppearanceSampleTaxFollowsTheRegion)
{
    struct Case
    {
        QString taxName;
        double rate;
        bool inclusive;
        double hayTax;
    };
    // The first sample line is 1000. No tax name means no tax; 20 % gives 200; a rate of 0 with a
    // tax name is drawn at 10 %, giving 100. With tax included, the share inside the price is 1000
    // - 1000 / 1.1, about 90.91.
    const Case cases[] = {{"", 10, false, 0}, {"VAT", 20, false, 200}, {"GST", 0, false, 100}, {"GST", 10, true, 1000 - 1000 / 1.1}};
    for (const Case &c : cases) {
        RegionConfig r;
        r.taxName = c.taxName;
        r.defaultTaxRatePercent = c.rate;
        r.taxInclusive = c.inclusive;
        const InvoicePdfRequest request = appearanceSampleRequest(r, InvoiceSettings{}, clock.now());
        EXPECT_EQ(request.showTax, !c.taxName.isEmpty());
        EXPECT_NEAR(request.lineItems.front().taxAmount, c.hayTax, 1e-9) << c.taxName.toStdString();
        EXPECT_EQ(request.settings.businessName, "Your Business");
    }
    // Without a region the sample falls back on GST at 10 %. The second line, 127.27, gives
    // 12.727: the amount in the request is not rounded.
    const InvoicePdfRequest none = appearanceSampleRequest(std::nullopt, InvoiceSettings{}, clock.now());
    EXPECT_EQ(none.taxName, "GST");
    EXPECT_NEAR(none.lineItems.at(1).taxAmount, 12.727, 1e-9);
}

// Takes one client through adding, editing, a conflicting edit and deletion, with each step
// building on the list the step before has left.
TEST_F(InvoiceSettingsScreensTest, ClientsAreAddedEditedAndDeletedThroughTheDialog)
{
    region.businessNumberLabel = QStringLiteral("ABN");
    harness = std::make_unique<ScreenHarness>(overrides(workspace), clock);
    clients = std::make_unique<ClientsScreenController>(harness->context());
    ASSERT_TRUE(waitUntil([&] { return clients->listState() == "list"; }));
    EXPECT_TRUE(clients->rows().empty());

    clients->addClient();
    EXPECT_EQ(clients->dialogTitle(), "Add client");
    EXPECT_EQ(clients->businessNumberLabel(), "ABN");
    clients->setDialogField("name", "   ");
    // A name made of spaces counts as missing, so the dialog stays open with nothing added.
    clients->saveDialog();
    EXPECT_TRUE(clients->dialogOpen());
    clients->setDialogField("name", " Acme ");
    clients->saveDialog();
    // The dialog closes as soon as the save is accepted, while the new row appears only after the
    // list has been read again, hence the wait.
    EXPECT_FALSE(clients->dialogOpen());
    ASSERT_TRUE(waitUntil([&] { return clients->rows().size() == 1; }));
    EXPECT_EQ(clients->rows().front().name, "Acme");
    EXPECT_EQ(clients->rows().front().subtitle, "");

    clients->editClient("Acme");
    EXPECT_EQ(clients->dialogTitle(), "Edit client");
    clients->setDialogField("email", "a@example.com");
    clients->setDialogField("addressLine1", "1 Road St");
    clients->setDialogField("city", "Hobart");
    clients->saveDialog();
    // The row from the first save has an empty subtitle, so a filled one marks the edited version.
    // The list is checked for being empty first, because front() on an empty list is undefined.
    ASSERT_TRUE(waitUntil([&] { return !clients->rows().empty() && !clients->rows().front().subtitle.isEmpty(); }));
    // E-mail and street share the first line with a dot between them, and the city follows on a
    // line of its own.
    EXPECT_EQ(clients->rows().front().subtitle, "a@example.com \u00B7 1 Road St\nHobart");

    // Changed elsewhere since the list was read: the banner says so and the list stays.
    const Client moved{"Acme", "2 Other St"};
    const std::optional<Client> none;
    // Written through the service and not through the controller, which therefore still holds the
    // old address when the next edit begins.
    test::waitFor(harness->container.read(clientServiceProvider)->saveClient(workspace.referenceListsSpreadsheetId, moved, none));
    clients->editClient("Acme");
    clients->setDialogField("city", "Launceston");
    clients->saveDialog();
    // The edit started from a client that no longer matches the stored one, so saving it would
    // overwrite "2 Other St". It is refused with an error instead.
    ASSERT_TRUE(waitUntil([&] { return clients->hasError(); }));

    clients->deleteClient("Acme");
    auto asked = dialog();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->data.value("title").toString(), "Delete \"Acme\"?");
    EXPECT_EQ(asked->data.value("message").toString(),
              "This removes \"Acme\" from your Clients list. It won't change any invoice already saved.");
    harness->messages.answer(asked->id, false);
    processEventsFor(milliseconds(20));
    // The client is still listed after "Cancel", so the second request below has something to
    // delete.
    EXPECT_EQ(clients->rows().size(), 1u);
    clients->deleteClient("Acme");
    asked = dialog();
    ASSERT_TRUE(asked);
    harness->messages.answer(asked->id, true);
    ASSERT_TRUE(waitUntil([&] { return clients->rows().empty(); }));
    // A deletion that succeeds also clears the banner left by the refused edit.
    EXPECT_FALSE(clients->hasError());
}

} // namespace
} // namespace pq::test
