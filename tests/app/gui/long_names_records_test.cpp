// The screens that record and total receipts, over a project whose names are as long as the app
// lets them be: the processing screen's form and the cashbook, reached as a user reaches them,
// keep their texts inside the window and inside their columns at the window's size and at the
// narrowest, the names wrapped or ended with an ellipsis.
#include "cloud_shell_fixture.h"
#include "screen_checks.h"

#include "app/services/ocr/receipt_images.h"
#include "features/processing/receipt_processing_controller.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/reference_lists/merchant_list_service.h"

namespace pq::test {
namespace {

class LongNamesRecordsGui : public CloudShellFixture
{
protected:
    LongUserTexts names;
    RegionConfig region;

    // A project whose every name is as long as it may be, with the long merchant listed, one
    // rendered receipt in the inbox and the app on its home screen.
    void openLongNamedProject()
    {
        region.businessName = names.businessName;
        region.taxName = names.taxName;
        region.defaultTaxRatePercent = 10;
        region.businessNumberLabel = names.businessNumberLabel;
        region.currencySymbol = names.currencySymbol;
        region.financialYearStartMonth = 7;
        seedProject(region, {names.category, QStringLiteral("Fuel")});
        MerchantService merchants(*sheetsService);
        pq::test::waitFor(merchants.addMerchantIfNew(project.referenceListsSpreadsheetId, names.merchant));
        const QByteArray png = encodeImage(renderReceiptPage(harbourHardwareLines(), "DejaVu Sans"), "PNG");
        drive->addFile(QStringLiteral("Scan 12.png"), inbox, QStringLiteral("image/png"), png);
        goHome({backendFunctionsOverride()}, true);
        resize(1100, 820);
    }
    void expectFits(const QString &name) { expectTextsFitAtBothWidths(*this, QStringLiteral("long_") + name, names.all()); }
    // Three receipts in the cashbook: a sale to the long-named client, a purchase from the long
    // merchant under the long category (both March 2025) and one from another year.
    void recordReceipts()
    {
        std::shared_ptr<ReceiptsRepository> repository = container->read(receiptsRepositoryProvider);
        const auto entry = [](const char *id, QDate date, const QString &merchant, double amount, const QString &category,
                              ReceiptType type) {
            ReceiptEntry e;
            e.rowId = QString::fromLatin1(id);
            e.date = QDateTime(date, QTime(0, 0));
            e.merchant = merchant;
            e.amount = amount;
            e.taxAmount = amount / 11;
            e.category = category;
            e.type = type;
            e.items = {QStringLiteral("Copper pipe")};
            e.createdAt = QDateTime(QDate(2025, 3, 4), QTime(10, 0));
            return e;
        };
        for (ReceiptEntry e : {entry("r-sale", QDate(2025, 3, 2), names.client, 1250, QStringLiteral("Sales"), ReceiptType::income),
                               entry("r-long", QDate(2025, 3, 3), names.merchant, 45.5, names.category, ReceiptType::expense),
                               entry("r-fuel", QDate(2024, 8, 2), QStringLiteral("Metro Fuel"), 80, QStringLiteral("Fuel"),
                                     ReceiptType::expense)}) {
            QString lists = project.referenceListsSpreadsheetId;
            RegionConfig config = region;
            QString cashbook = project.spreadsheetId;
            pq::test::waitFor(repository->append(std::move(e), std::move(lists), std::move(config), std::move(cashbook)));
        }
    }
    // Presses the second option of a two-way toggle of the form.
    void chooseSecond(const QString &toggle)
    {
        QQuickItem *item = find(toggle);
        ASSERT_NE(item, nullptr) << toggle.toStdString();
        QQuickItem *second = find(QStringLiteral("secondOption"), item);
        ASSERT_NE(second, nullptr) << toggle.toStdString();
        click(second, std::chrono::seconds(30), true);
    }
};

// A table cell, heading or total drawn wider than the view that scrolls its table sideways: no
// scrolling brings it whole into view.
QStringList cellsWiderThanTheirTable(QQuickItem *root)
{
    QStringList found;
    const std::function<void(QQuickItem *, QQuickItem *)> walk = [&](QQuickItem *item, QQuickItem *view) {
        if (!item || !item->isVisible())
            return;
        if (item->objectName() == QLatin1String("horizontalFlickable"))
            view = item;
        if (view && item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty()) {
            const double needs = item->property("contentWidth").toDouble() + item->property("leftPadding").toDouble()
                                 + item->property("rightPadding").toDouble();
            if (item->width() > view->width() + 1 || needs > item->width() + 1)
                found << QStringLiteral("\"%1\" %2 px wide in a %3 px table")
                             .arg(item->property("text").toString().left(60))
                             .arg(std::max(needs, item->width()))
                             .arg(view->width());
        }
        for (QQuickItem *child : item->childItems())
            walk(child, view);
    };
    walk(root, nullptr);
    return found;
}

// From home, the inbox's receipt on the processing screen: the form with the long tax name and
// currency symbol, the long merchant suggested and taken, the long category chip chosen, and an
// income receipt's expenses.
TEST_F(LongNamesRecordsGui, ProcessingFormKeepsLongNamesInItsColumn)
{
    openLongNamedProject();
    click(QStringLiteral("inputReceiptsButton"));
    ASSERT_TRUE(shown(QStringLiteral("receiptProcessingScreen")));
    auto *screen = current<ReceiptProcessingController>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->contentState() == QLatin1String("content"); }, std::chrono::seconds(120)))
        << screen->contentState().toStdString();
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("amountFieldInput")) == QLatin1String("45.50"); }))
        << text(QStringLiteral("amountFieldInput")).toStdString();
    ASSERT_TRUE(shown(QStringLiteral("categoryChip:") + names.category));
    ASSERT_TRUE(textStartingWith(window->contentItem(), names.taxName) != nullptr);

    // The merchant list's long name, offered under the field as the user types its start.
    clickInForm(QStringLiteral("merchantFieldInput"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("merchantFieldInput"))->hasActiveFocus(); }));
    typeText(QStringLiteral("Merchant"));
    ASSERT_TRUE(shown(QStringLiteral("merchantSuggestion:") + names.merchant));
    expectFits(QStringLiteral("processing_merchant_suggested"));
    click(QStringLiteral("merchantSuggestion:") + names.merchant);
    ASSERT_TRUE(waitUntil([&] { return screen->draft().merchant.text() == names.merchant; }));
    reveal(find(QStringLiteral("taxFieldInput")));
    expectFits(QStringLiteral("processing_tax"));

    clickInForm(QStringLiteral("categoryChip:") + names.category);
    ASSERT_TRUE(waitUntil([&] { return screen->draft().category.value() == names.category; }));
    expectFits(QStringLiteral("processing_category"));

    // An income receipt with expenses: their tax field and price lines.
    chooseSecond(QStringLiteral("receiptTypeToggle"));
    ASSERT_TRUE(shown(QStringLiteral("hasExpensesToggle")));
    chooseSecond(QStringLiteral("hasExpensesToggle"));
    ASSERT_TRUE(shown(QStringLiteral("expenseTaxPriceLine")));
    reveal(find(QStringLiteral("expenseTaxFieldInput")));
    expectFits(QStringLiteral("processing_income_expenses"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// From home, the cashbook over a year of receipts under the long names: the Summary with its
// tables and the options, and the month with the long merchant.
TEST_F(LongNamesRecordsGui, CashbookKeepsLongNamesInItsTables)
{
    openLongNamedProject();
    recordReceipts();

    click(QStringLiteral("cashbookTile"));
    ASSERT_TRUE(shown(QStringLiteral("cashbookViewScreen")));
    ASSERT_TRUE(shown(QStringLiteral("summaryExpenseTable"), std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return textStartingWith(find(QStringLiteral("summaryExpenseTable")), names.category.left(20)) != nullptr; }));
    const auto expectCellsInTheirTables = [&](const std::string &where) {
        const QStringList wide = cellsWiderThanTheirTable(window->contentItem());
        EXPECT_TRUE(wide.isEmpty()) << where << "\n" << wide.join(QLatin1Char('\n')).toStdString();
    };
    // A long tax or category name heads its column whole on several lines, the column no wider
    // than half the table's view, so the columns after it are in view beside it.
    const auto expectHeadingsWrapped = [&](const QString &table, const std::string &where) {
        QQuickItem *view = find(QStringLiteral("horizontalFlickable"), find(table));
        ASSERT_NE(view, nullptr) << where;
        for (const QString &name : {names.taxName, names.category}) {
            QQuickItem *heading = textStartingWith(find(table), name);
            ASSERT_NE(heading, nullptr) << where << " " << name.left(10).toStdString();
            EXPECT_EQ(textOf(heading), name) << where;
            EXPECT_FALSE(heading->property("truncated").toBool()) << where << " " << name.left(10).toStdString();
            EXPECT_GT(heading->property("lineCount").toInt(), 1) << where << " " << name.left(10).toStdString();
            EXPECT_LE(heading->width(), view->width() / 2) << where << " " << name.left(10).toStdString();
        }
    };
    // The texts fit the window, and every cell its table, at the window's size and the narrowest.
    const auto expectTablesFit = [&](const std::string &where) {
        expectFits(QStringLiteral("cashbook_") + QString::fromStdString(where));
        expectCellsInTheirTables(where);
        resize(window->minimumWidth(), 640);
        ASSERT_TRUE(nextFrameDrawn());
        expectCellsInTheirTables("narrow " + where);
        resize(1100, 820);
    };
    click(QStringLiteral("optionsHeader"));
    ASSERT_TRUE(shown(QStringLiteral("includeTaxSwitch")));
    expectFits(QStringLiteral("cashbook_options"));
    click(QStringLiteral("optionsHeader"));
    ASSERT_TRUE(waitForGone(QStringLiteral("includeTaxSwitch")));
    reveal(find(QStringLiteral("summaryExpenseTable")));
    expectHeadingsWrapped(QStringLiteral("summaryExpenseTable"), "summary");
    expectTablesFit("summary");

    // Back up the page to the tabs, as a user scrolls.
    find(QStringLiteral("cashbookBody"))->setProperty("contentY", 0);
    click(QStringLiteral("tab_March"));
    ASSERT_TRUE(shown(QStringLiteral("monthExpenseTable")));
    ASSERT_TRUE(waitUntil([&] { return textStartingWith(find(QStringLiteral("monthExpenseTable")), names.merchant.left(20)) != nullptr; }));
    expectHeadingsWrapped(QStringLiteral("monthExpenseTable"), "month");
    expectTablesFit("month");
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

// From home, "Edit Previously Entered Receipts" and the year: each receipt's line names the long
// merchant or client and the long currency symbol and still shows its amount inside the window.
TEST_F(LongNamesRecordsGui, ReceiptLogKeepsLongNamesInItsRows)
{
    openLongNamedProject();
    recordReceipts();
    click(QStringLiteral("receiptLogTile"));
    ASSERT_TRUE(shown(QStringLiteral("receiptLogScreen")));
    ASSERT_TRUE(shown(QStringLiteral("year_FY2024-25"), std::chrono::seconds(30)));
    click(QStringLiteral("year_FY2024-25"));
    ASSERT_TRUE(shown(QStringLiteral("receipt_2"), std::chrono::seconds(30)));
    ASSERT_NE(textStartingWith(find(QStringLiteral("receiptList")), names.merchant), nullptr);
    ASSERT_NE(textStartingWith(find(QStringLiteral("receiptList")), names.client), nullptr);
    expectFits(QStringLiteral("receipt_log_year"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << warnings();
}

} // namespace
} // namespace pq::test
