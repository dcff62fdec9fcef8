// Money the user types or formats in the year tab in Sheets ("$1.50" typed into a tax cell, a
// tax column set to currency, amounts shown with thousands separators): the cashbook counts
// it, a re-edit shows it and its Save keeps it, and a save with a tax into that column is told
// saved.
#include "cashbook_fixture.h"
#include "base/run_detached.h"
#include "core/sheet_columns.h"
#include "features/cashbook/cashbook_view_controller.h"
#include "features/receipts/entry_form_dialogs.h"
#include "features/receipts/entry_form_view.h"
#include "features/reprocess/reprocess_receipt_controller.h"

namespace pq::test {
namespace {

using namespace std::chrono_literals;

class TypedFiguresTest : public CashbookFixture
{
protected:
    void TearDown() override
    {
        reprocess.reset();
        view.reset();
        CashbookFixture::TearDown();
    }

    // Re-edits the stored row, lets the test change the form, saves, and waits until the
    // user is told it is saved.
    bool reEditAndSave(const ReceiptEntry &entry, const std::function<void(ReprocessReceiptController &)> &change)
    {
        reprocess = std::make_unique<ReprocessReceiptController>(harness->context(), entry, tab);
        const bool settled = waitUntil([&] {
            return !reprocess->loadingLinked() && reprocess->form() && !reprocess->loading()
                   && (!reprocess->hasFile() || !reprocess->overlayItemsByPage().isEmpty() || reprocess->pageCount() == 0);
        });
        if (!settled)
            return false;
        change(*reprocess);
        EntryFormController &form = *reprocess->form();
        EntryFormDialogs *dialogs = qobject_cast<EntryFormView *>(reprocess->formObject())->dialogs();
        runDetached(form.save());
        const bool told = waitUntil([&] { return dialogs->confirmationOpen(); });
        clock.advance(10s);
        waitUntil([&] { return !form.saving(); });
        reprocess.reset();
        return told;
    }

    std::optional<ReceiptEntry> storedOf(const QString &merchant)
    {
        for (const ReceiptEntry &e : rowsOf(tab))
            if (e.merchant == merchant)
                return e;
        return std::nullopt;
    }

    const QString tab = QStringLiteral("FY2024-25");
    std::unique_ptr<CashbookViewController> view;
    std::unique_ptr<ReprocessReceiptController> reprocess;
};

TEST_F(TypedFiguresTest, MoneyTypedInTheSheetIsCountedShownAndKeptByAReEdit)
{
    const QString yearFolder = drive->addFolder(tab, processedFolder);
    makeHarness(workspace);
    ReceiptEntry sale = row("r-sale", {2024, 7, 10}, "Client A", 100, "Sales", ReceiptType::income);
    sale.taxAmount = 10;
    ReceiptEntry big = row("r-big", {2024, 7, 15}, "Big Supplier", 1234.5, "Supplies");
    big.items = {"Copper pipe"};
    big.processedFileId = drive->addFile("15-07-2024 - Big Supplier - 1234.50.JPG", yearFolder, "image/jpeg", receiptJpeg());
    ReceiptEntry small = row("r-small", {2024, 7, 20}, "Servo", 30, "Fuel");
    small.items = {"Diesel"};
    small.processedFileId = drive->addFile("20-07-2024 - Servo - 30.00.JPG", yearFolder, "image/jpeg", receiptJpeg());
    appendRows({sale, big, small});

    // In Sheets: the big purchase's tax typed as money, the tax column set to currency, the
    // amounts shown with thousands separators.
    const QList<QStringList> rows = sheets->displayedRows(workspace.spreadsheetId, tab);
    const QStringList header = rows.value(0);
    const auto letter = [&header](const char *title) { return columnLetter(int(header.indexOf(title)) + 1); };
    int bigRow = 0;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].contains("r-big"))
            bigRow = int(i) + 1;
    ASSERT_GT(bigRow, 1);
    sheets->setCells(workspace.spreadsheetId, tab, letter("GST") + QString::number(bigRow), {{"$1.50"}});
    sheets->setNumberFormat(workspace.spreadsheetId, tab, letter("GST") + u':' + letter("GST"), "\"$\"#,##0.00");
    for (const char *title : {"Supplies", "Amount"})
        sheets->setNumberFormat(workspace.spreadsheetId, tab, letter(title) + u':' + letter(title), "#,##0.00");
    const QStringList shownBig = sheets->displayedRows(workspace.spreadsheetId, tab).value(bigRow - 1);
    ASSERT_TRUE(shownBig.contains("$1.50") && shownBig.contains("1,234.50")) << shownBig.join(" | ").toStdString();

    // The cashbook counts them.
    view = std::make_unique<CashbookViewController>(harness->context(), [](ReceiptEntry, QString) {
        return QtFuture::makeReadyFuture(QVariant());
    });
    ASSERT_TRUE(waitUntil([&] { return view->pageState() == "ready" && view->yearState() == "loaded"; }));
    EXPECT_EQ(view->summary()["taxSummary"].toMap()["totals"].toStringList(),
              QStringList({"Full Year", "$100.00", "$10.00", "$1.50", "$8.50"}));
    ASSERT_TRUE(view->yearData());
    std::optional<ReceiptEntry> shown;
    for (const ReceiptEntry &e : view->yearData()->entries)
        if (e.rowId == "r-big")
            shown = e;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->amount, 1234.5);
    EXPECT_EQ(shown->taxAmount, 1.5);

    // A re-edit shows them, and its Save keeps them.
    QString amountShown;
    QString taxShown;
    ASSERT_TRUE(reEditAndSave(*shown, [&](ReprocessReceiptController &screen) {
        amountShown = screen.draft().amount.text();
        taxShown = screen.draft().tax.text();
    }));
    EXPECT_EQ(amountShown, "1234.50");
    EXPECT_EQ(taxShown, "1.50");
    const std::optional<ReceiptEntry> kept = storedOf("Big Supplier");
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->rowId, "r-big");
    EXPECT_EQ(kept->amount, 1234.5);
    EXPECT_EQ(kept->taxAmount, 1.5);

    // A tax typed in the form, saved into the currency column: told saved, and stored.
    ASSERT_TRUE(reEditAndSave(*storedOf("Servo"), [](ReprocessReceiptController &screen) {
        screen.draft().tax.setText("2.73");
    }));
    EXPECT_EQ(storedOf("Servo")->taxAmount, 2.73);
    EXPECT_EQ(rowsOf(tab).size(), 3);
}

} // namespace
} // namespace pq::test
