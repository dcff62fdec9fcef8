/*
 * Tests the demo receipt form together with its parsing rules, using a host made of plain lists. A
 * load takes a sample from `remaining`, records it in `used` and fills the fields; an own photo
 * goes through `cropper` and `photoReader` instead. submit() validates, plays its timed steps,
 * shows the "Saved" dialog and hands a receipt to `saved`, whose size decides the next receipt's
 * number and type. The form's waits run on a manual clock, so a load, a save step or a countdown
 * moves on when a test advances it. Two tests also run the real Tesseract program on rendered
 * receipts.
 */
#include "features/demo/demo_receipt_form.h"
#include "features/capture/camera_capture.h"
#include "features/receipts/entry_form_dialogs.h"

#include "build_settings.h"
#include "core/number_text.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "services/demo/demo_receipt_assets.h"
#include "services/ocr/tesseract_cli_ocr_service.h"
#include "wait_for.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {

namespace {

using namespace std::chrono_literals;

// A host like the demo screen's: a list of remaining samples, the saved receipts, the type
// alternating by the count saved.
struct DemoFormFixture : ::testing::Test
{
    // The same day is given to the assets below, which is why sample dates come out in March 2026.
    test::ManualClock clock{QDateTime(QDate(2026, 3, 20), QTime(10, 0))};
    std::shared_ptr<DemoReceiptAssets> assets = std::make_shared<DemoReceiptAssets>(QDate(2026, 3, 20));
    QList<SampleReceipt> remaining = sampleReceipts();
    QList<DemoReceipt> saved;
    QList<SampleReceipt> used;
    // Empty until a test sets it. The form gets a lambda that looks it up at call time, so it can
    // be replaced after the form is built.
    DemoReceiptForm::PhotoReader photoReader;
    test::RecordingLog log;
    // Stands in for the crop page the host pushes.
    std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray, std::optional<ContentBoundsFractions>)> cropper;
    // Declared last on purpose: makeForm() uses the members above, and the form is destroyed
    // before the lists and the clock its callbacks refer to.
    std::unique_ptr<DemoReceiptForm> form = makeForm();

    std::unique_ptr<DemoReceiptForm> makeForm()
    {
        DemoReceiptForm::Host host;
        host.receiptNumber = [this] { return int(saved.size()) + 1; };
        // Even counts give an expense, odd ones an income: nothing saved means expense, one saved
        // means income.
        host.nextType = [this] { return saved.size() % 2 == 0 ? DemoReceiptType::expense : DemoReceiptType::income; };
        host.remainingSamples = [this] { return remaining; };
        // A used sample leaves the pool at once, so a later load cannot pick it again.
        host.onSampleUsed = [this](const SampleReceipt &s) {
            used.append(s);
            remaining.removeOne(s);
        };
        host.onReceiptAdded = [this](const DemoReceipt &r) { saved.append(r); };
        host.cropPhoto = [this](QByteArray photo, std::optional<ContentBoundsFractions> bounds) {
            // Calling an empty std::function throws, so a test that sends a decodable photo to the
            // crop page must set `cropper` first.
            return cropper(std::move(photo), bounds);
        };
        auto made = std::make_unique<DemoReceiptForm>(host, assets, clock, log,
                                                      [this](QByteArray bytes) { return photoReader(bytes); });
        // A fixed seed makes the choice of samples the same on each run.
        made->setRandomSeed(7);
        return made;
    }
    void loadSample()
    {
        // autoLoad() merely starts the load; the fields are filled once the minimum load time has
        // passed on the manual clock.
        form->autoLoad();
        clock.advance(DemoReceiptForm::minimumLoadTime);
    }
    // Fills what a loaded sample leaves to the visitor.
    void completeFields()
    {
        // A sample offers items as chips without choosing any, and a category is required for
        // expenses alone.
        form->setItems(QStringLiteral("Petrol"));
        if (!form->isIncome())
            form->chooseCategory(QStringLiteral("Fuel"));
    }
    void runSave()
    {
        // Four steps of equal length bring a valid form to the "Saved" dialog. An invalid form
        // stops at validation, and the time just passes.
        form->submit();
        clock.advance(4 * DemoReceiptForm::saveStepTime);
    }
};

} // namespace

TEST(DemoFormRules, DatesMustBeDayMonthFourDigitYearOnTheCalendar)
{
    // Outer spaces and leading zeros are accepted, but the separator must be a slash. "12/13/2026"
    // is refused because 13 is no month; day and month are not swapped to make it fit.
    const std::pair<const char *, std::optional<QDate>> cases[] = {
        {"15/3/2026", QDate(2026, 3, 15)},
        {"  1/1/2026 ", QDate(2026, 1, 1)},
        {"05/03/2026", QDate(2026, 3, 5)},
        {"15-3-2026", std::nullopt},
        {"15/3/26", std::nullopt},
        {"2026/3/15", std::nullopt},
        {"31/2/2026", std::nullopt}, // refused, not rolled over into March
        {"0/3/2026", std::nullopt},
        {"12/13/2026", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(parseDemoDate(QString::fromUtf8(text)), expected) << text;
}

TEST(DemoFormRules, ItemTokensAndAmounts)
{
    // Tokens are split at commas and trimmed, and blank ones are dropped. Repeats stay, because
    // two equal items are two entries.
    EXPECT_EQ(demoItemTokens(QStringLiteral("Hay, , Hay ,Dog Food")), (QStringList{"Hay", "Hay", "Dog Food"}));
    EXPECT_EQ(demoItemTokens(QStringLiteral(" , ")), QStringList());
    // An amount must be above zero and written in plain digits, so "1e3" is refused although it is
    // a valid number elsewhere.
    const std::pair<const char *, std::optional<double>> amounts[] = {
        {"12.50", 12.5}, {" 89 ", 89.0}, {"0", std::nullopt}, {"-5", std::nullopt},
        {"abc", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &[text, expected] : amounts)
        EXPECT_EQ(parseDemoAmount(QString::fromUtf8(text)), expected) << text;
}

TEST_F(DemoFormFixture, GstFollowsTheAmountUntilTheVisitorTypesOne)
{
    loadSample();
    struct Case
    {
        const char *amount;
        const char *tax;
        QStringList lines;
    };
    // GST is the eleventh part of a price that includes it: 110 / 11 = 10.00, and 89 - 89 / 1.1 =
    // 8.09. Text that is no amount empties the tax field, while the lines fall back to zero.
    const Case cases[] = {
        {"110", "10.00", {"Price (before tax): $100.00", "Price (after tax): $110.00", "GST Price: $10.00"}},
        {"", "", {"Price (before tax): $0.00", "Price (after tax): $0.00", "GST Price: $0.00"}},
        {"abc", "", {"Price (before tax): $0.00", "Price (after tax): $0.00", "GST Price: $0.00"}},
        {"89.00", "8.09", {"Price (before tax): $80.91", "Price (after tax): $89.00", "GST Price: $8.09"}},
    };
    for (const Case &c : cases) {
        // The tax lines exist for expenses alone, so the type is set whatever sample was loaded.
        form->setIncome(false);
        form->setAmount(QString::fromUtf8(c.amount));
        EXPECT_EQ(form->tax(), QString::fromUtf8(c.tax)) << c.amount;
        EXPECT_EQ(form->taxLines(), c.lines) << c.amount;
    }
    form->setIncome(true);
    EXPECT_TRUE(form->taxLines().isEmpty());

    // Once typed, the value holds: 220 would otherwise give 20.00.
    form->setTax(QStringLiteral("5"));
    form->setAmount(QStringLiteral("220"));
    EXPECT_EQ(form->tax(), QStringLiteral("5"));
    // The next sample follows its amount again.
    loadSample();
    EXPECT_EQ(form->tax(), formatMoney(form->amount().toDouble() - form->amount().toDouble() / 1.1));
}

TEST_F(DemoFormFixture, ALoadedSampleFillsMerchantDateAmountAndIsUsedUp)
{
    // A new form counts as loading even before autoLoad() is called.
    EXPECT_TRUE(form->loading());
    loadSample();
    ASSERT_FALSE(form->loading());
    ASSERT_EQ(used.size(), 1);
    const SampleReceipt sample = used.first();
    EXPECT_EQ(sample.type, DemoReceiptType::expense); // the first turn is an expense
    EXPECT_EQ(form->merchant(), sample.merchant);
    // The day is written without a leading zero, in the same form that parseDemoDate() accepts.
    EXPECT_EQ(form->date(), QStringLiteral("%1/3/2026").arg(sample.day));
    EXPECT_EQ(form->amount(), formatMoney(sample.price));
    EXPECT_EQ(form->itemChips(), sample.itemOptions);
    EXPECT_EQ(form->dateChips(), QStringList{form->date()});
    EXPECT_TRUE(form->priceChips().contains(form->amount()));
    // One of the 17 samples has been used.
    EXPECT_EQ(remaining.size(), 16);
    EXPECT_FALSE(form->image().isNull());
    // Boxes: merchant, date, then every price.
    const QList<OcrOverlayItem> boxes = form->overlayItems();
    // One box each for merchant and date; the rest match the price chips one for one.
    ASSERT_EQ(boxes.size(), 2 + form->priceChips().size());
    EXPECT_EQ(boxes[0].kind, OcrCandidateKind::merchant);
    EXPECT_EQ(boxes[1].kind, OcrCandidateKind::date);
    EXPECT_EQ(form->boxModel()->rowCount(), boxes.size());
    // A tap inside the merchant's box (drawn at half size) fills the merchant.
    form->setMerchant(QString());
    const OcrBoundingBox &m = boxes[0].block.boundingBox;
    // The last two arguments are the drawing scale, which the form uses to get back to image
    // pixels: a box with left 100 and width 40 has its centre at 120, so the tap lands at 60.
    form->tapAt((m.left + m.width / 2) * 0.5, (m.top + m.height / 2) * 0.5, 0.5, 0.5);
    EXPECT_EQ(form->merchant(), sample.merchant);

    form->tapBox(QStringLiteral("price"), form->priceChips().first());
    EXPECT_EQ(form->amount(), form->priceChips().first());
    // Tapping an item must leave the amount alone.
    form->tapBox(QStringLiteral("item"), QStringLiteral("Hay"));
    EXPECT_EQ(form->amount(), form->priceChips().first());
}

TEST_F(DemoFormFixture, OnlyTheNewestLoadFillsTheForm)
{
    form->autoLoad();
    // Leaves the first load pending, so two loads overlap when the second one starts.
    clock.advance(300ms);
    remaining.clear(); // the host saw the first sample shown elsewhere: the second load picks from what is left
    // The host still asks for an expense, as nothing is saved, but with incomes alone on offer the
    // form takes one and switches its type.
    remaining = sampleReceipts().mid(9); // incomes only
    form->autoLoad();
    clock.advance(DemoReceiptForm::minimumLoadTime);
    // By now both loads have had their time; the one that was overtaken must not use up a sample
    // either.
    ASSERT_EQ(used.size(), 1);
    EXPECT_EQ(used.first().type, DemoReceiptType::income);
    EXPECT_EQ(form->merchant(), used.first().merchant);
    EXPECT_TRUE(form->isIncome());
}

TEST_F(DemoFormFixture, AFailedLoadLeavesLoadingAndSaysSo)
{
    SampleReceipt broken = sampleReceipts().first();
    // There is no such asset, and with a single sample in the pool the load is bound to pick it.
    broken.assetPath = QStringLiteral("assets/demo_receipts/receipt_99.png");
    remaining = {broken};
    loadSample();
    EXPECT_FALSE(form->loading());
    EXPECT_EQ(form->loadError(), QStringLiteral("This example receipt could not be loaded. Use Skip to try another one."));
    EXPECT_TRUE(remaining.isEmpty()); // not offered again

    // Skip: the next load fills the form and clears the message.
    remaining = {sampleReceipts().at(1)};
    loadSample();
    EXPECT_EQ(form->merchant(), sampleReceipts().at(1).merchant);
    EXPECT_TRUE(form->loadError().isEmpty());
}

TEST_F(DemoFormFixture, SaveValidatesThenHandsOverOneReceiptAndLoadsTheNext)
{
    loadSample();
    // An expense without items or category.
    runSave();
    EXPECT_TRUE(form->missingFieldsShown());
    EXPECT_EQ(form->missingFieldsLine(), QStringLiteral("Missing: Items, Category."));
    EXPECT_EQ(form->errors().value("category"), QStringLiteral("Please select a category."));
    // Attached after the failed save, so it counts just the scroll caused by closing the dialog.
    QSignalSpy scroll(form.get(), &DemoReceiptForm::scrollToSection);
    form->closeMissingFields();
    EXPECT_EQ(scroll.size(), 1);
    // Items and category are both missing; the form scrolls to the first of them.
    EXPECT_EQ(scroll.first().first(), QStringLiteral("items"));
    EXPECT_TRUE(saved.isEmpty());

    // A GST value that is not a number blocks the save without a "Missing" line.
    completeFields();
    form->setTax(QStringLiteral("abc"));
    runSave();
    EXPECT_TRUE(form->missingFieldsShown());
    EXPECT_EQ(form->missingFieldsLine(), QString());
    EXPECT_EQ(form->errors().value("tax"), QStringLiteral("Invalid amount"));
    form->closeMissingFields();

    form->setTax(QStringLiteral("7.10"));
    form->setNotes(QStringLiteral("  paid cash "));
    // Kept now, because the load that follows the save overwrites the field.
    const QString merchant = form->merchant();
    form->submit();
    form->submit(); // a double press
    // Steps 0 to 3 last one saveStepTime each. If the second press had started another save, the
    // steps or the number of receipts would be off.
    for (int step = 0; step < 4; ++step) {
        EXPECT_EQ(form->saveStep(), step);
        clock.advance(DemoReceiptForm::saveStepTime);
    }
    EXPECT_TRUE(form->savedShown());
    EXPECT_EQ(form->savedCountdownText(), QStringLiteral("Continuing in 10\u2009s…"));
    form->submit(); // pressed again behind the dialog
    // The countdown running out has the same effect as pressing Continue.
    clock.advance(10s);
    EXPECT_FALSE(form->savedShown());
    ASSERT_EQ(saved.size(), 1);
    const DemoReceipt &r = saved.first();
    EXPECT_EQ(r.merchant, merchant);
    EXPECT_EQ(r.date, QDate(2026, 3, used.first().day));
    EXPECT_EQ(r.category, QStringLiteral("Fuel"));
    EXPECT_EQ(r.itemsText, QStringLiteral("Petrol"));
    // The outer spaces typed above are gone from the saved notes.
    EXPECT_EQ(r.notes, QStringLiteral("paid cash"));
    EXPECT_EQ(r.taxAmount, 7.10);
    // The next load: an income turn now.
    EXPECT_TRUE(form->loading());
    clock.advance(DemoReceiptForm::minimumLoadTime);
    EXPECT_TRUE(form->isIncome());
    // The number is the count of saved receipts plus one.
    EXPECT_EQ(form->header(), QStringLiteral("Receipt 2 of 4"));

    // An income needs no category and saves none.
    form->setItems(QStringLiteral("Lawn Mowing"));
    runSave();
    // Closes the dialog without waiting for the countdown.
    form->continueAfterSaved();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[1].type, DemoReceiptType::income);
    // The category is absent, not an empty string.
    EXPECT_EQ(saved[1].category, std::nullopt);
}

// The save plays the entry form's own dialogs: its four steps with their labels, then "Saved"
// with the summary of the entry (the date in the region's form, price and total, the items and
// the category) and its countdown.
TEST_F(DemoFormFixture, SaveShowsTheEntryFormsProgressAndSavedDialogs)
{
    loadSample();
    // Each field is set by hand from here, so the expected rows don't depend on which sample was
    // drawn.
    form->setIncome(false);
    form->setMerchant(QStringLiteral("Riverside Fuel"));
    form->setDate(QStringLiteral("5/3/2026"));
    form->setAmount(QStringLiteral("42.5"));
    form->setItems(QStringLiteral("Petrol, Oil"));
    form->chooseCategory(QStringLiteral("Fuel"));
    // Taken before submit(), to compare what was typed with what "Saved" shows later.
    const QVariantList live = form->summaryRows();
    form->submit();
    ASSERT_EQ(form->saveStep(), 0);
    // The row list marks the progress of the step it is given, so comparing whole lists checks
    // labels and states together.
    EXPECT_EQ(form->saveSteps(), saveStepRowList(SaveStep::checkingDuplicates));
    EXPECT_EQ(form->saveSteps().value(1).toMap().value("label"), QStringLiteral("Saving to spreadsheet"));
    // Two steps on, the form is at index 2, the updating of the lists.
    clock.advance(2 * DemoReceiptForm::saveStepTime);
    EXPECT_EQ(form->saveSteps(), saveStepRowList(SaveStep::updatingLists));
    clock.advance(2 * DemoReceiptForm::saveStepTime);
    ASSERT_TRUE(form->savedShown());

    const auto rowsOf = [](const QVariantList &rows) {
        QStringList out;
        for (const QVariant &row : rows)
            out << row.toMap().value("label").toString() + u'=' + row.toMap().value("value").toString();
        return out;
    };
    // The live summary shows the date as typed; "Saved" shows the entry's date in the region's form.
    const QStringList typed{"Merchant=Riverside Fuel", "Date=5/3/2026", "Price=$42.50", "Total price=$42.50",
                            "Items=Petrol, Oil",       "Category=Fuel"};
    // The two summaries differ in row 1 alone, where 5/3/2026 becomes 05/03/2026.
    QStringList entered = typed;
    entered[1] = QStringLiteral("Date=05/03/2026");
    EXPECT_EQ(rowsOf(live), typed);
    EXPECT_EQ(rowsOf(form->savedSummaryRows()), entered);
    EXPECT_EQ(form->savedCountdownText(), QStringLiteral("Continuing in 10\u2009s…"));
    // Three of the ten seconds have gone, so seven are left.
    clock.advance(3s);
    EXPECT_EQ(form->savedCountdownText(), QStringLiteral("Continuing in 7\u2009s…"));
    form->continueAfterSaved();
    EXPECT_FALSE(form->savedShown());
    ASSERT_EQ(saved.size(), 1);
    clock.advance(10s); // no later tick acts on the closed dialog
    EXPECT_EQ(saved.size(), 1);
}

TEST_F(DemoFormFixture, ItemChipsToggleOneToken)
{
    loadSample();
    form->setItems(QStringLiteral("Hay, , Hay ,Dog Food"));
    // Takes away one of the two "Hay" tokens and writes the rest back with ", " between them,
    // which also drops the blank one.
    form->toggleItemChip(QStringLiteral("Hay"));
    EXPECT_EQ(form->items(), QStringLiteral("Hay, Dog Food"));
    const QString chip = form->itemChips().first();
    form->toggleItemChip(chip);
    // A chip that is not in the text yet is added at the end.
    EXPECT_EQ(form->items(), QStringLiteral("Hay, Dog Food, ") + chip);
    // "Hay" and "Dog Food" are in the text but are not chips of this sample, so they don't count
    // as selected.
    EXPECT_EQ(form->selectedItemChips(), QStringList{chip});
    form->toggleItemChip(chip);
    EXPECT_EQ(form->items(), QStringLiteral("Hay, Dog Food"));
}

TEST_F(DemoFormFixture, OwnPhotoChipsDropRepeats)
{
    // A sample comes first, so the checks below also show that its values don't linger after the
    // photo.
    loadSample();
    photoReader = [](QByteArray) -> QCoro::Task<OcrResult> {
        OcrResult result;
        // Two spellings of one date and two of one price. They give one chip each, while the
        // overlay keeps a box for each of the four blocks.
        result.blocks = {{QStringLiteral("15/03/2026"), {10, 10, 80, 20}}, {QStringLiteral("15/3/2026"), {10, 40, 80, 20}},
                         {QStringLiteral("$12.50"), {10, 70, 60, 20}},     {QStringLiteral("12.50"), {10, 100, 60, 20}}};
        result.fullText = QStringLiteral("15/03/2026 15/3/2026 $12.50 12.50");
        co_return result;
    };
    // A blank picture is enough: it has to decode, and the text comes from the reader above.
    QImage picture(200, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const int usedBefore = int(used.size());
    // readPhoto() starts after the crop step, so no `cropper` is needed here.
    test::waitFor(form->readPhoto(bytes));
    // No block looks like a merchant, so the field is emptied and doesn't keep the sample's name.
    EXPECT_EQ(form->merchant(), QString());
    EXPECT_EQ(form->date(), QStringLiteral("15/3/2026"));
    EXPECT_EQ(form->dateChips(), QStringList{"15/3/2026"});
    EXPECT_EQ(form->priceChips(), QStringList{"12.50"});
    EXPECT_EQ(form->amount(), QStringLiteral("12.50"));
    // 12.50 / 11 = 1.136, rounded to 1.14.
    EXPECT_EQ(form->tax(), QStringLiteral("1.14"));
    EXPECT_EQ(form->imageWidth(), 200);
    EXPECT_EQ(form->overlayItems().size(), 4);
    EXPECT_TRUE(form->itemChips().isEmpty());
    EXPECT_EQ(used.size(), usedBefore); // no sample used up
    EXPECT_TRUE(form->photoNoticeShown());
    EXPECT_EQ(form->photoNoticeCountdownText(), QStringLiteral("Continuing in 10 s…"));
    // Nine seconds leave the notice open and the tenth closes it.
    clock.advance(9s);
    EXPECT_TRUE(form->photoNoticeShown());
    clock.advance(1s);
    EXPECT_FALSE(form->photoNoticeShown());

    // A picture that does not decode: said so, not loading.
    QByteArray junk("not an image");
    test::waitFor(form->readPhoto(junk));
    EXPECT_FALSE(form->loading());
    EXPECT_FALSE(form->loadError().isEmpty());
}

TEST_F(DemoFormFixture, OwnPhotoIsReadByTheLocalTesseract)
{
    remaining = sampleReceipts().mid(9); // an income sample shows before the photo
    loadSample();
    ASSERT_TRUE(form->isIncome());
    QTemporaryDir temp;
    photoReader = [this, &temp](QByteArray bytes) -> QCoro::Task<OcrResult> {
        TesseractCliOcrService engine(clock, QString::fromUtf8(build::tesseractProgram),
                                      QString::fromUtf8(build::tessdataDir), temp.path());
        // The engine is a local of this coroutine, so the result is awaited here: handing back the
        // bare task would destroy the engine before the reading was done.
        co_return co_await engine.recognizeText(bytes);
    };
    // A printed receipt that is not one of the samples: a sample image of another month.
    DemoReceiptAssets other(QDate(2025, 12, 1));
    const SampleReceipt &sample = sampleReceipts().at(10);
    // The image is printed with a December 2025 date, so the month in the form shows that the
    // photo was read and not a March sample.
    QByteArray bytes = other.read(sample.assetPath);
    // Runs a real external program, hence the long limit.
    test::waitFor(form->readPhoto(bytes), 60s);
    EXPECT_EQ(form->date(), QStringLiteral("%1/12/2025").arg(sample.day));
    EXPECT_EQ(form->amount(), formatMoney(sample.price)); // the largest price is the total
    EXPECT_FALSE(form->isIncome()); // the host's next type, not the sample's
}

// The own photo's road: the proposed crop under "Preparing photo…", the crop page, then the
// read of what the page cropped. Done on the page reads the cropped bytes; going back, or the
// form going away while the page shows, changes nothing.
TEST_F(DemoFormFixture, OwnPhotoIsCroppedOnTheCropPageBeforeItIsRead)
{
    enum class Page { done, back, formGone };
    const std::pair<const char *, Page> cases[] = {{"done", Page::done}, {"back", Page::back}, {"form gone", Page::formGone}};
    // A printed receipt that is not one of the samples, photographed on a dark table.
    const SampleReceipt &sample = sampleReceipts().at(10);
    const QImage receipt = QImage::fromData(DemoReceiptAssets(QDate(2025, 12, 1)).read(sample.assetPath));
    ASSERT_FALSE(receipt.isNull());
    // The receipt lies 160 pixels from the sides and 120 from top and bottom, which is where the
    // extra 320 and 240 in the table's size come from. The expected crop fractions are worked out
    // from this rectangle.
    const QRect onTable(160, 120, receipt.width(), receipt.height());
    QImage table(receipt.width() + 320, receipt.height() + 240, QImage::Format_RGB32);
    table.fill(qRgb(40, 36, 30));
    {
        // The scope ends the painting before the image is saved.
        QPainter painter(&table);
        painter.drawImage(onTable.topLeft(), receipt);
    }
    QByteArray photo;
    {
        QBuffer buffer(&photo);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(table.save(&buffer, "JPEG", 90));
    }

    for (const auto &[name, page] : cases) {
        SCOPED_TRACE(name);
        // One receipt entered: an income sample is next, and shows before the photo.
        saved = {DemoReceipt{}};
        remaining = sampleReceipts().mid(9);
        // The form is rebuilt for each case, since one case destroys it and the others leave their
        // fields filled.
        form = makeForm();
        loadSample();
        ASSERT_TRUE(form->sample().has_value());
        const QString merchantBefore = form->merchant();
        const QString amountBefore = form->amount();
        const QByteArray imageBefore = form->imageBytes();
        QSignalSpy preparing(form.get(), &DemoReceiptForm::preparingPhotoChanged);

        std::optional<ContentBoundsFractions> proposed;
        bool cropPageShown = false;
        // Starts as true, so the later check passes only if the crop page really saw the flag
        // cleared.
        bool preparingWhenPageShown = true;
        QByteArray cropped;
        cropper = [&](QByteArray given, std::optional<ContentBoundsFractions> bounds) -> QCoro::Task<std::optional<QByteArray>> {
            cropPageShown = true;
            preparingWhenPageShown = form && form->preparingPhoto();
            proposed = bounds;
            // Without a proposed crop the page would begin with the whole picture.
            const ContentBoundsFractions b = bounds.value_or(ContentBoundsFractions::fullFrame());
            // The bounds are fractions of width and height from 0 to 1, not pixels.
            const QByteArray bytes = CropController::cropJpeg(QImage::fromData(given), QRectF(QPointF(b.left, b.top), QPointF(b.right, b.bottom)));
            if (page == Page::formGone)
                co_await clock.sleep(1s); // the visitor is still on the page
            if (page == Page::back)
                co_return std::nullopt;
            // Set after the sleep, so a value here also tells the "form gone" case that the page
            // has finished.
            cropped = bytes;
            co_return bytes;
        };
        // Collects what reaches the reader; an empty list means that no reading was started.
        QList<QByteArray> read;
        QTemporaryDir temp;
        photoReader = [&](QByteArray bytes) -> QCoro::Task<OcrResult> {
            read.append(bytes);
            TesseractCliOcrService engine(clock, QString::fromUtf8(build::tesseractProgram),
                                          QString::fromUtf8(build::tessdataDir), temp.path());
            co_return co_await engine.recognizeText(bytes);
        };

        if (page == Page::formGone) {
            // usePhoto() is called without waiting for an outcome, because the form has to be
            // destroyed halfway through.
            form->usePhoto(photo);
            ASSERT_TRUE(test::waitUntil([&] { return cropPageShown; }));
            form.reset();
            clock.advance(1s);
            // The crop page holds references to this round's locals, so it must finish before the
            // loop goes on.
            ASSERT_TRUE(test::waitUntil([&] { return !cropped.isEmpty(); }));
            // Gives a leftover continuation the chance to run, so that the empty list below means
            // something.
            QCoreApplication::processEvents();
            EXPECT_TRUE(read.isEmpty());
            continue;
        }
        test::waitFor(form->cropAndReadPhoto(photo), 60s);

        // The page started from the receipt's own edges, proposed while "Preparing photo…" showed.
        ASSERT_TRUE(cropPageShown);
        EXPECT_FALSE(preparingWhenPageShown);
        // Two changes: on while the edges are looked for, off before the page opens.
        ASSERT_EQ(preparing.size(), 2);
        EXPECT_FALSE(form->preparingPhoto());
        ASSERT_TRUE(proposed.has_value());
        EXPECT_NEAR(proposed->left, double(onTable.left()) / table.width(), 0.02);
        EXPECT_NEAR(proposed->top, double(onTable.top()) / table.height(), 0.02);
        // QRect::right() is the last pixel inside, so the edge is one further: left 160 and width
        // 400 give right() 559 and an edge at 560.
        EXPECT_NEAR(proposed->right, double(onTable.right() + 1) / table.width(), 0.02);
        EXPECT_NEAR(proposed->bottom, double(onTable.bottom() + 1) / table.height(), 0.02);

        EXPECT_FALSE(form->loading());
        EXPECT_TRUE(form->loadError().isEmpty());
        if (page == Page::back) {
            // Going back must leave the earlier sample whole: its fields, its picture, its type
            // and no photo notice.
            EXPECT_TRUE(read.isEmpty());
            EXPECT_TRUE(form->sample().has_value());
            EXPECT_EQ(form->merchant(), merchantBefore);
            EXPECT_EQ(form->amount(), amountBefore);
            EXPECT_EQ(form->imageBytes(), imageBefore);
            EXPECT_TRUE(form->isIncome());
            EXPECT_FALSE(form->photoNoticeShown());
            continue;
        }
        // Only the cropped bytes were read, and they are what the form shows.
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read.first(), cropped);
        EXPECT_EQ(form->imageBytes(), cropped);
        const QImage shown = QImage::fromData(cropped);
        EXPECT_EQ(form->imageWidth(), shown.width());
        EXPECT_EQ(form->imageHeight(), shown.height());
        // The tolerance follows the table's width because the crop's edges were found as fractions
        // of the whole photo.
        EXPECT_NEAR(shown.width(), onTable.width(), 0.02 * table.width());
        // The form no longer stands for a sample, and the merchant below is blank as the reading
        // doesn't fill it.
        EXPECT_FALSE(form->sample().has_value());
        EXPECT_EQ(form->merchant(), QString());
        EXPECT_EQ(form->date(), QStringLiteral("%1/12/2025").arg(sample.day));
        EXPECT_EQ(form->amount(), formatMoney(sample.price));
        EXPECT_FALSE(form->isIncome()); // a photographed receipt is an expense, whatever came next
        EXPECT_TRUE(form->photoNoticeShown());
    }

    // A file that is no picture is told as unreadable without a crop page.
    form = makeForm();
    bool cropPageShown = false;
    // Set although it should not be called: it records a wrong call and ends it at once.
    cropper = [&](QByteArray, std::optional<ContentBoundsFractions>) -> QCoro::Task<std::optional<QByteArray>> {
        cropPageShown = true;
        co_return std::nullopt;
    };
    QByteArray junk("not an image");
    test::waitFor(form->cropAndReadPhoto(junk));
    EXPECT_FALSE(cropPageShown);
    // The failed decoding must also end the loading state, or the form would stay stuck behind it.
    EXPECT_FALSE(form->loading());
    EXPECT_FALSE(form->loadError().isEmpty());
}

} // namespace pq
