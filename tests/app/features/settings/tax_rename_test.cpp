// A tax renamed or turned off in the tax editor over the fake cloud: the year tab's tax column
// stays the tax column. Its stored cells, the taxes the repository reads, a new receipt's tax
// and a re-save through the re-edit screen are checked after every save, also after a rename
// whose header write failed and the Save that finishes it.
#include "base/run_detached.h"
#include "core/number_text.h"
#include "core/receipt_row_mapper.h"
#include "features/cashbook/cashbook_view_controller.h"
#include "features/invoices/invoice_settings_screen_controller.h"
#include "features/receipts/entry_form_dialogs.h"
#include "features/receipts/entry_form_view.h"
#include "features/reprocess/reprocess_receipt_controller.h"
#include "features/settings/region_editors.h"
#include "services/export/cashbook_export_service.h"
#include "services/google/drive_file_properties.h"
#include "services/reference_lists/reference_lists_providers.h"

#include "app/features/settings/settings_fixture.h"

namespace pq::test {
namespace {

const QString yearTab = QStringLiteral("FY2024-25");
const QString reEdited = QStringLiteral("Harbour Hardware");

struct TaxRenameTest : SettingsFixture
{
    // Merchant → the tax text expected in its row.
    QMap<QString, QString> expected;
    int newReceipts = 0;

    void SetUp() override
    {
        SettingsFixture::SetUp();
        const QString yearFolder = drive->addFolder(yearTab, processedFolder);
        makeSettingsHarness(workspace);
        ReceiptEntry hardware = row("r-hardware", {2024, 9, 3}, reEdited, 45.50, "Supplies");
        hardware.taxAmount = 4.95;
        hardware.items = {"Tap washer"};
        hardware.processedFileId =
            drive->addFile("03-09-2024 - Harbour Hardware - 45.50.JPG", yearFolder, "image/jpeg", receiptJpeg());
        ReceiptEntry fuel = row("r-fuel", {2024, 9, 4}, "Servo", 22, "Fuel");
        fuel.taxAmount = 2.00;
        appendRows({hardware, fuel});
        expected = {{reEdited, "4.95"}, {"Servo", "2.00"}};
    }

    // Chooses the entry ("None", a preset, or "Custom..." with the custom name) and saves.
    void saveTax(const QString &choice, const QString &custom = {})
    {
        TaxSettingsController tax(harness->context());
        ASSERT_TRUE(waitUntil([&] { return tax.configLoaded(); }));
        tax.choose(choice);
        if (!custom.isEmpty())
            tax.setTaxName(custom);
        ASSERT_TRUE(tax.canSave()) << tax.taxNameError().toStdString();
        tax.handleSaveTax();
        ASSERT_TRUE(waitUntil([&] { return !tax.busy(); }));
        lastSaveFailed = tax.hasError();
        lastSaveError = tax.error().message();
    }
    bool lastSaveFailed = false;
    QString lastSaveError;

    // The next write of the year tab's cells through a batch (the headers' rename) fails.
    void failNextHeaderWrite()
    {
        cloud.server().addFault(fake::FaultMatch{"POST", "values:batchUpdate", yearTab.toUtf8(), std::nullopt}, fake::Fault{});
    }

    struct TabCells
    {
        QString taxHeader;
        QMap<QString, QString> taxByMerchant;
    };
    // The year tab as stored: the title over the column before the divider, and that column's
    // cell in every row, by the merchant of its hidden columns.
    TabCells tabCells(const QString &tab = yearTab)
    {
        const QList<QStringList> rows = sheets->displayedRows(workspace.spreadsheetId, tab);
        TabCells cells;
        if (rows.isEmpty())
            return cells;
        const qsizetype divider = rows.front().indexOf(ReceiptRowMapper::dividerText);
        const qsizetype rowId = rows.front().indexOf(QStringLiteral("RowId"));
        EXPECT_GT(divider, 1);
        cells.taxHeader = rows.front().value(divider - 1);
        // The spreadsheet shows the numbers it parsed without their trailing zeros.
        for (qsizetype r = 1; r < rows.size(); ++r) {
            const QString cell = rows.at(r).value(divider - 1);
            const std::optional<double> tax = parseDecimalStrict(cell);
            cells.taxByMerchant.insert(rows.at(r).value(rowId + 1), tax ? formatMoney(*tax) : "not a number: " + cell);
        }
        return cells;
    }
    QMap<QString, QString> taxesRead(const QString &tab = yearTab)
    {
        QMap<QString, QString> taxes;
        for (const ReceiptEntry &e : rowsOf(tab))
            taxes.insert(e.merchant, formatMoney(e.taxAmount));
        return taxes;
    }
    void expectStoredAndRead(const QString &taxHeader)
    {
        const TabCells cells = tabCells();
        EXPECT_EQ(cells.taxHeader, taxHeader);
        EXPECT_EQ(cells.taxByMerchant, expected) << "the stored cells";
        EXPECT_EQ(taxesRead(), expected) << "the taxes read";
    }

    // After a save: the stored taxes read, a new receipt stores its tax, and the re-edit screen
    // opens with the stored tax and saves it back untouched.
    void expectTaxColumnKept(const QString &taxHeader)
    {
        expectStoredAndRead(taxHeader);

        ++newReceipts;
        ReceiptEntry added = row("r-new-" + QString::number(newReceipts), {2024, 10, newReceipts},
                                 "Corner Store " + QString::number(newReceipts), 16.5, "Supplies");
        added.taxAmount = 1.50;
        appendRows({added});
        expected.insert(added.merchant, "1.50");
        expectStoredAndRead(taxHeader);

        ReceiptEntry stored;
        for (const ReceiptEntry &e : rowsOf(yearTab))
            if (e.merchant == reEdited)
                stored = e;
        reEdit(stored, yearTab, "4.95");
        const QList<ReceiptEntry> rows = rowsOf(yearTab);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const ReceiptEntry &e) { return e.merchant == reEdited; }),
                  1);
        EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const ReceiptEntry &e) { return e.rowId == stored.rowId; }))
            << "the re-saved row replaced the stored one";
        expectStoredAndRead(taxHeader);
    }

    // Opens the re-edit screen of the stored row, checks the tax it shows, types a tax when
    // given one, and saves.
    void reEdit(const ReceiptEntry &stored, const QString &tab, const QString &shownTax,
                const QString &typedTax = QString())
    {
        ReprocessReceiptController screen(harness->context(), stored, tab);
        ASSERT_TRUE(waitUntil([&] {
            return !screen.loadingLinked() && screen.form() && !screen.loading()
                   && (!screen.hasFile() || !screen.overlayItemsByPage().isEmpty() || screen.pageCount() == 0);
        }));
        EntryFormController &form = *screen.form();
        EXPECT_EQ(screen.draft().tax.text(), shownTax) << "the re-edit form opens with the stored tax";
        if (!typedTax.isEmpty())
            screen.draft().tax.setText(typedTax);
        EntryFormDialogs *dialogs = qobject_cast<EntryFormView *>(screen.formObject())->dialogs();
        runDetached(form.save());
        ASSERT_TRUE(waitUntil([&] { return dialogs->confirmationOpen(); }))
            << form.errorText().value_or("-").toStdString() << " dialogs: " << harness->messages.pendingDialogs().size()
            << " saving: " << form.saving();
        clock.advance(10s);
        ASSERT_TRUE(waitUntil([&] { return !form.saving(); }));
    }
};

struct TaxStep
{
    QString choice;
    QString custom;
    QString taxName;   // stored after the save
    QString taxHeader; // over the year tab's tax column after the save
};
struct TaxRoad
{
    const char *name;
    QList<TaxStep> steps;
};

struct TaxRoadTest : TaxRenameTest, ::testing::WithParamInterface<TaxRoad>
{
};

TEST_P(TaxRoadTest, TheYearTabsTaxColumnStaysItsTaxColumn)
{
    for (const TaxStep &step : GetParam().steps) {
        SCOPED_TRACE(step.choice.toStdString() + " " + step.custom.toStdString());
        saveTax(step.choice, step.custom);
        ASSERT_FALSE(lastSaveFailed);
        EXPECT_EQ(storedRegion().taxName, step.taxName);
        expectTaxColumnKept(step.taxHeader);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, TaxRoadTest,
    ::testing::Values(TaxRoad{"PresetToPreset", {{"VAT", "", "VAT", "VAT"}}},
                      TaxRoad{"CustomAndBack",
                              {{"Custom...", "Sales levy", "Sales levy", "Sales levy"}, {"GST", "", "GST", "GST"}}},
                      // Tax tracking off: the tabs keep their column under the name it had.
                      TaxRoad{"NoneThenPreset", {{"None", "", "", "GST"}, {"VAT", "", "VAT", "VAT"}}}),
    [](const ::testing::TestParamInfo<TaxRoad> &info) { return std::string(info.param.name); });

// A year tab made after a rename heads its tax column with the new name; after "None" a new
// tab has no tax column.
TEST_F(TaxRenameTest, NewYearTabsTakeTheCurrentName)
{
    const struct
    {
        const char *choice;
        int year;
        QString header; // of the column before the divider
    } cases[] = {{"VAT", 2025, "VAT"}, {"None", 2026, "Notes"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.choice);
        saveTax(c.choice);
        ASSERT_FALSE(lastSaveFailed);
        appendRows({row("r-" + QString::number(c.year), {c.year, 9, 1}, "Servo", 30, "Fuel")});
        const QString tab = QStringLiteral("FY%1-%2").arg(QString::number(c.year), QString::number(c.year - 1999));
        const QStringList header = sheets->displayedRows(workspace.spreadsheetId, tab).value(0);
        const qsizetype divider = header.indexOf(ReceiptRowMapper::dividerText);
        ASSERT_GT(divider, 1) << tab.toStdString();
        EXPECT_EQ(header.at(divider - 1), c.header);
        EXPECT_EQ(tabCells().taxHeader, "VAT") << "the older tab keeps its renamed column";
    }
}

// The stored name changes before the tabs' headers: when the header write fails, the tabs are
// still read under the name it replaced, and saving again finishes the rename.
TEST_F(TaxRenameTest, ARenameCutShortLosesNothingAndSavingAgainFinishesIt)
{
    failNextHeaderWrite();
    saveTax("VAT");
    ASSERT_TRUE(lastSaveFailed);
    const RegionConfig stored = storedRegion();
    EXPECT_EQ(stored.taxName, "VAT");
    EXPECT_EQ(stored.replacedTaxName, "GST");
    expectTaxColumnKept("GST");

    saveTax("VAT");
    ASSERT_FALSE(lastSaveFailed);
    expectTaxColumnKept("VAT");

    // Renamed further while an earlier rename is still cut short: the tabs still get the name.
    failNextHeaderWrite();
    saveTax("Custom...", "Sales levy");
    ASSERT_TRUE(lastSaveFailed);
    expectTaxColumnKept("VAT");
    saveTax("HST");
    ASSERT_FALSE(lastSaveFailed);
    expectTaxColumnKept("HST");
    EXPECT_EQ(storedRegion().replacedTaxName, "Sales levy");
}

// Invoice settings an older version stored past their room can leave the Reference Lists
// spreadsheet no property for the name a rename replaces: the rename is refused before anything
// is stored, saying what to shorten, and once that is shorter it goes through.
TEST_F(TaxRenameTest, ARenameOnAFileAtDrivesLimitIsRefusedSayingWhatToShorten)
{
    const QString refs = workspace.referenceListsSpreadsheetId;
    DrivePropertyWrite others = cashbookConversionSettingsProperties(CashbookConversionSettings());
    others += emailFilterPreferencesProperties({QStringLiteral("pdf")}, QStringLiteral("invoice"));
    others.append({QString(DriveKeys::referenceLists), QStringLiteral("true")});
    for (const auto &[key, value] : others)
        drive->setAppProperty(refs, key, value);
    const int free = driveMaxAppProperties - int(drive->file(refs)->appProperties.size());
    ASSERT_GT(free, invoiceSettingsChunkRoom());
    ASSERT_LE(free, invoiceSettingsMaxChunks);
    InvoiceSettings older;
    older.businessName = QStringLiteral("Harbour Hardware");
    older.defaultNotes = QString(free * invoiceSettingsChunkBytes - int(older.toJsonText().toUtf8().size()), u'n');
    for (const auto &[key, value] : invoiceSettingsProperties(older))
        drive->setAppProperty(refs, key, value);
    ASSERT_EQ(drive->file(refs)->appProperties.size(), size_t(driveMaxAppProperties));

    cloud.server().clearJournal();
    saveTax("VAT");
    ASSERT_TRUE(lastSaveFailed);
    EXPECT_EQ(lastSaveError,
              "The settings can't be saved: with the workspace's other settings they need 31 file properties, more "
              "than the 30 Google Drive allows. Shorten the longest invoicing details (default notes, payment details, "
              "address) in Invoicing settings to make room, then try again.");
    EXPECT_TRUE(cloud.server().requestsTo(QStringLiteral("/drive/v3/files/"), "PATCH").isEmpty()) << "nothing stored";
    EXPECT_TRUE(cloud.server().requestsTo(workspace.spreadsheetId, "POST").isEmpty()) << "no tab retitled";
    EXPECT_EQ(storedRegion().taxName, "GST");
    EXPECT_EQ(storedRegion().replacedTaxName, "");
    expectStoredAndRead("GST");

    InvoiceSettings shorter = older;
    shorter.defaultNotes = QStringLiteral("Thanks");
    test::waitFor(driveService->writeInvoiceSettings(refs, shorter));
    saveTax("VAT");
    ASSERT_FALSE(lastSaveFailed) << lastSaveError.toStdString();
    EXPECT_EQ(storedRegion().replacedTaxName, "GST");
    expectTaxColumnKept("VAT");
}

// A workspace whose tax never changes stores no replaced name and writes no header.
TEST_F(TaxRenameTest, SavingTheSameNameWritesOnlyWhatItAlwaysDid)
{
    cloud.server().clearJournal();
    saveTax("GST");
    ASSERT_FALSE(lastSaveFailed);
    EXPECT_EQ(drive->file(workspace.referenceListsSpreadsheetId)->appProperties.count(DriveKeys::replacedTaxName), 0u);
    EXPECT_TRUE(cloud.server().requestsTo(workspace.spreadsheetId).isEmpty()) << "the cashbook is not even read";
    expectStoredAndRead("GST");
}

// Two computers over one cloud, each with its own providers and caches: screens on the one
// open since before a rename made on the other write only what they change, so the rename and
// every stored tax stand, and that computer reads the new name from then on.
TEST_F(TaxRenameTest, AnOlderViewsSavesKeepARenameMadeElsewhere)
{
    QTemporaryDir olderCache;
    const QString olderDir = olderCache.path();
    ScreenHarness older(settingsOverrides(workspace, {referenceListsCacheProvider.overrideWithValue(
                                                         std::shared_ptr<ReferenceListsCache>(std::make_shared<FileReferenceListsCache>(
                                                             [olderDir] { return std::optional<QString>(olderDir); })))}),
                        clock);
    const auto olderTaxName = [&older] {
        const AsyncValue<std::optional<RegionConfig>> v = older.container.read(regionConfigProvider);
        return v.hasValue() && *v.value() ? (*v.value())->taxName : QString("-");
    };

    // The invoicing details, opened before the rename, store their business-number label.
    InvoiceSettingsScreenController details(older.context(),
                                            [](QByteArray, QString, QString) -> QCoro::Task<> { co_return; });
    ASSERT_TRUE(waitUntil([&] { return details.ready(); }));
    ASSERT_EQ(olderTaxName(), "GST");
    saveTax("VAT");
    ASSERT_FALSE(lastSaveFailed);
    // Meanwhile the other computer stores its invoicing details, the invoice counter moved on.
    InvoiceSettings elsewhere;
    elsewhere.businessName = QStringLiteral("Harbour Plumbing");
    elsewhere.nextInvoiceNumber = 42;
    test::waitFor(driveService->writeInvoiceSettings(workspace.referenceListsSpreadsheetId, elsewhere));
    details.setNumberOption("Custom...");
    details.setField("customLabel", "ABN");
    details.setField("city", "Hobart");
    details.save();
    ASSERT_TRUE(waitUntil([&] { return older.messages.snackText() == "Done \u2014 invoicing details saved."; }))
        << details.error().message().toStdString();
    const std::optional<InvoiceSettings> invoicing =
        test::waitFor(driveService->findInvoiceSettings(workspace.spreadsheetId, workspace.referenceListsSpreadsheetId));
    ASSERT_TRUE(invoicing);
    EXPECT_EQ(invoicing->city, "Hobart");
    EXPECT_EQ(invoicing->businessName, "Harbour Plumbing");
    EXPECT_EQ(invoicing->nextInvoiceNumber, 42);
    RegionConfig stored = storedRegion();
    EXPECT_EQ(stored.businessNumberLabel, "ABN");
    EXPECT_EQ(stored.taxName, "VAT");
    EXPECT_EQ(stored.replacedTaxName, "GST");
    EXPECT_TRUE(waitUntil([&] { return olderTaxName() == "VAT"; })) << "the older view reads what is stored";
    expectTaxColumnKept("VAT");

    // The tax editor, filled before the next rename, changes the rate only.
    TaxSettingsController olderTax(older.context());
    ASSERT_TRUE(waitUntil([&] { return olderTax.configLoaded(); }));
    ASSERT_EQ(olderTax.taxName(), "VAT");
    saveTax("HST");
    ASSERT_FALSE(lastSaveFailed);
    olderTax.setRate("12.5");
    olderTax.handleSaveTax();
    ASSERT_TRUE(waitUntil([&] { return !olderTax.busy(); }));
    ASSERT_FALSE(olderTax.hasError()) << olderTax.error().message().toStdString();
    stored = storedRegion();
    EXPECT_EQ(stored.taxName, "HST");
    EXPECT_EQ(stored.replacedTaxName, "VAT");
    EXPECT_EQ(stored.defaultTaxRatePercent, 12.5);
    EXPECT_EQ(stored.businessNumberLabel, "ABN");
    EXPECT_TRUE(waitUntil([&] { return olderTaxName() == "HST"; }));
    expectTaxColumnKept("HST");
}

// Tax tracking off while a new year's tab is made, then on again: that tab gets its tax column
// before a tax is stored in it, the row saved while it was off reads as before, and the taxes
// saved since are stored, read by the cashbook and the re-edit form, and exported.
TEST_F(TaxRenameTest, ATaxTurnedBackOnIsKeptInATabMadeWhileItWasOff)
{
    const QString newTab = QStringLiteral("FY2025-26");
    saveTax("None");
    ASSERT_FALSE(lastSaveFailed);
    region.taxName.clear(); // the app's own copy, as its reload after the save gives it
    ReceiptEntry off = row("r-off", {2025, 9, 1}, "Servo", 30, "Supplies");
    off.items = {"Oil"};
    appendRows({off});
    ASSERT_EQ(tabCells(newTab).taxHeader, "Notes") << "the tab is made without a tax column";
    EXPECT_EQ(taxesRead(newTab), (QMap<QString, QString>{{"Servo", "0.00"}}));

    saveTax("VAT");
    ASSERT_FALSE(lastSaveFailed);
    region.taxName = "VAT";
    EXPECT_EQ(tabCells().taxHeader, "VAT") << "the older tab keeps its column";

    // The first tax into that tab comes through the form, which knows the tab's layout from its
    // duplicate check: the row saved while tax was off, re-edited with a tax typed in.
    reEdit(rowsOf(newTab).value(0), newTab, "0.00", "2.73");
    ReceiptEntry added = row("r-on", {2025, 9, 2}, "Corner Store", 16.5, "Supplies");
    added.taxAmount = 1.50;
    appendRows({added});
    const QMap<QString, QString> taxes{{"Servo", "2.73"}, {"Corner Store", "1.50"}};
    const TabCells cells = tabCells(newTab);
    EXPECT_EQ(cells.taxHeader, "VAT");
    EXPECT_EQ(cells.taxByMerchant, taxes) << "the stored cells";
    EXPECT_EQ(taxesRead(newTab), taxes) << "the taxes read";
    const QStringList header = sheets->displayedRows(workspace.spreadsheetId, newTab).value(0);
    EXPECT_EQ(header.mid(0, header.indexOf(ReceiptRowMapper::dividerText)),
              sheets->displayedRows(workspace.spreadsheetId, yearTab)
                  .value(0)
                  .mid(0, header.indexOf(ReceiptRowMapper::dividerText)))
        << "the column stands where a tab made now has it";

    // The re-edit form shows the stored tax and keeps it.
    reEdit(rowsOf(newTab).value(0), newTab, "2.73");
    EXPECT_EQ(taxesRead(newTab), taxes);

    // The cashbook reads them.
    CashbookViewController cashbook(harness->context(),
                                    [](ReceiptEntry, QString) { return QtFuture::makeReadyFuture(QVariant()); });
    ASSERT_TRUE(waitUntil([&] { return cashbook.pageState() == "ready" && cashbook.years().contains(newTab); }));
    cashbook.selectYear(newTab);
    ASSERT_TRUE(waitUntil([&] {
        return cashbook.yearState() == "loaded" && cashbook.yearData() && cashbook.yearData()->entries.size() == 2;
    }));
    QMap<QString, QString> shown;
    for (const ReceiptEntry &e : cashbook.yearData()->entries)
        shown.insert(e.merchant, formatMoney(e.taxAmount));
    EXPECT_EQ(shown, taxes) << "the cashbook";

    // The export reads the tab itself.
    std::shared_ptr<ReceiptsRepository> receipts = harness->container.read(receiptsRepositoryProvider);
    std::shared_ptr<CategoryService> categories = harness->container.read(categoryServiceProvider);
    std::shared_ptr<CategoryBusinessPercentService> percentages =
        harness->container.read(categoryBusinessPercentServiceProvider);
    CashbookExportService exporting(*sheetsService, *driveService, *receipts, *categories, *percentages, log, clock,
                                    [] { return std::optional<QString>(); });
    CashbookExportRequest request;
    request.financialYearLabel = newTab;
    request.taxSummaryColumns = {TaxSummaryColumn::paid};
    request.referenceListsSpreadsheetId = workspace.referenceListsSpreadsheetId;
    request.rootFolderId = workspace.rootFolderId;
    request.spreadsheetId = workspace.spreadsheetId;
    request.region = region;
    // Run to its end, the manual clock moved past each of the export's own pauses.
    auto exported = std::make_shared<detail::WaitState<CashbookExportResult>>();
    auto running = detail::runInto(exporting.convert(request), exported);
    ASSERT_TRUE(waitUntil([&] {
        if (!exported->done && !clock.pendingDelays().empty() && clock.pendingDelays().front() <= 5000ms)
            clock.advanceToNext();
        return exported->done;
    }));
    ASSERT_FALSE(exported->error);
    const CashbookExportResult result = *exported->value;
    ASSERT_TRUE(result.spreadsheetId);
    // Each receipt's row of the month, its tax among its cells (shown as the spreadsheet parsed it).
    const auto exportedRow = [&](const QString &merchant) {
        for (const QStringList &r : sheets->displayedRows(*result.spreadsheetId, "September"))
            if (std::any_of(r.begin(), r.end(), [&](const QString &cell) { return cell.contains(merchant); }))
                return r;
        return QStringList();
    };
    EXPECT_TRUE(exportedRow("Servo").contains("2.73")) << exportedRow("Servo").join(u'|').toStdString();
    const QStringList corner = exportedRow("Corner Store");
    EXPECT_TRUE(corner.contains("1.5") || corner.contains("1.50")) << corner.join(u'|').toStdString();
}

// A Save cut short after the new name is stored: the whole session reads what is stored, the
// editor says that saving again finishes the change, and it does.
TEST_F(TaxRenameTest, AfterASaveCutShortTheEditorShowsWhatIsStoredAndSaysToSaveAgain)
{
    TaxSettingsController tax(harness->context());
    ASSERT_TRUE(waitUntil([&] { return tax.configLoaded(); }));
    EXPECT_EQ(tax.saveAgainNote(), "");
    failNextHeaderWrite();
    tax.choose("VAT");
    tax.handleSaveTax();
    ASSERT_TRUE(waitUntil([&] { return !tax.busy(); }));
    ASSERT_TRUE(tax.hasError());
    EXPECT_EQ(storedRegion().taxName, "VAT");
    EXPECT_EQ(tax.saveAgainNote(), TaxSettingsController::saveAgainText);
    EXPECT_EQ(tax.title(), "VAT");
    EXPECT_TRUE(waitUntil([&] {
        const AsyncValue<std::optional<RegionConfig>> v = harness->container.read(regionConfigProvider);
        return !v.isLoading() && v.hasValue() && *v.value() && (*v.value())->taxName == "VAT";
    })) << "the session reads the stored name";
    TaxSettingsController reopened(harness->context());
    ASSERT_TRUE(waitUntil([&] { return reopened.configLoaded(); }));
    EXPECT_EQ(reopened.choice(), "VAT");
    EXPECT_EQ(reopened.title(), "VAT");

    tax.handleSaveTax();
    ASSERT_TRUE(waitUntil([&] { return !tax.busy(); }));
    ASSERT_FALSE(tax.hasError()) << tax.error().message().toStdString();
    EXPECT_EQ(tax.saveAgainNote(), "");
    expectTaxColumnKept("VAT");
}

} // namespace
} // namespace pq::test
