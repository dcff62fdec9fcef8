// The categories and business-percent editors over the fake cloud, with a year tab written by
// the real repository.
#include "features/settings/business_percent_controller.h"
#include "features/settings/categories_controller.h"

#include "app/features/settings/settings_fixture.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"

#include "core/number_text.h"

#include <QAbstractItemModelTester>

namespace pq::test {
namespace {

struct CategoriesTest : SettingsFixture
{
    std::unique_ptr<CategoriesController> screen;

    void open()
    {
        screen.reset();
        makeSettingsHarness(workspace);
        screen = std::make_unique<CategoriesController>(harness->context());
        ASSERT_TRUE(waitUntil([&] { return screen->loadState() == "list"; }));
    }
    void TearDown() override
    {
        screen.reset();
        SettingsFixture::TearDown();
    }
    QStringList shown() const { return screen->order()->names(); }
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !screen->busy() && shown() == columnA("Categories"); }))
            << shown().join(",").toStdString() << " / " << columnA("Categories").join(",").toStdString();
    }
    // The year tab's visible header cells, up to the divider.
    QStringList yearHeader()
    {
        const QList<QStringList> rows = sheets->displayedRows(workspace.spreadsheetId, "FY2024-25");
        QStringList header;
        for (const QString &cell : rows.value(0)) {
            if (cell.isEmpty() || cell.startsWith(QString::fromUtf8("\u2192")) || cell.contains("App use"))
                break;
            header << cell;
        }
        return header;
    }
};

TEST_F(CategoriesTest, DraggingDownByOneStoresTheOrderShownInListAndYearTab)
{
    makeHarness(workspace);
    appendRows({row("r1", QDate(2024, 8, 10), "Harbour Hardware", 45.5, "Supplies")});
    open();
    QAbstractItemModelTester tester(screen->order(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList before = shown();
    ASSERT_EQ(before, (QStringList{"Merchant", "Items", "Supplies", "Fuel", "Income", "Quantity", "Notes"}));
    const QStringList headerBefore = yearHeader();
    ASSERT_TRUE(headerBefore.contains("Supplies") && headerBefore.contains("Fuel"));

    // Qt's destination counts before removal: row 2 dropped below row 3 is destination 4.
    ASSERT_TRUE(screen->order()->moveRows(QModelIndex(), 2, 1, QModelIndex(), 4));
    const QStringList expected{"Merchant", "Items", "Fuel", "Supplies", "Income", "Quantity", "Notes"};
    EXPECT_EQ(shown(), expected);
    // While that is saved, a further move is refused rather than shown and then undone.
    ASSERT_TRUE(screen->busy());
    screen->setSelectedRow(3);
    screen->moveSelected(-1);
    screen->reorder(3, 2);
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(screen->selectedRow(), 3);
    settle();
    EXPECT_EQ(columnA("Categories"), expected);
    const QStringList header = yearHeader();
    EXPECT_LT(header.indexOf("Fuel"), header.indexOf("Supplies")) << header.join(",").toStdString();

    // The keyboard: the selected row up by one, back where it was.
    screen->setSelectedRow(3);
    screen->moveSelected(-1);
    EXPECT_EQ(screen->selectedRow(), 2);
    settle();
    EXPECT_EQ(columnA("Categories"), before);
}

TEST_F(CategoriesTest, FailedSecondBatchShowsTheStoredOrderAndLogsTheMismatch)
{
    makeHarness(workspace);
    appendRows({row("r1", QDate(2024, 8, 10), "Harbour Hardware", 45.5, "Supplies")});
    open();
    const QStringList before = shown();
    // The Categories batch lands; the year tabs' batch on the cashbook fails.
    cloud.server().addFault("POST", workspace.spreadsheetId + ":batchUpdate", fake::Fault{fake::Fault::Kind::Status, 500});
    screen->reorder(2, 3);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_TRUE(screen->hasError());
    const QStringList stored{"Merchant", "Items", "Fuel", "Supplies", "Income", "Quantity", "Notes"};
    ASSERT_TRUE(waitUntil([&] { return shown() == stored; })) << shown().join(",").toStdString();
    EXPECT_EQ(columnA("Categories"), stored);
    EXPECT_NE(shown(), before) << "the order from before the drag is not what the sheet holds";
    EXPECT_EQ(log.count("Categories: moving \"Supplies\" from 2 to 3 failed"), 1) << log.lines.join("\n").toStdString();
}

TEST_F(CategoriesTest, AddRefusesReservedAndCaseVariantNamesAndAppendsANewOne)
{
    open();
    for (const QString name : {"notes", " supplies "}) {
        SCOPED_TRACE(name.toStdString());
        screen->setAddText(name);
        screen->addCategory();
        ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
        EXPECT_EQ(pendingDialog()->data.value("title").toString(), "Couldn't add category");
        EXPECT_EQ(pendingDialog()->data.value("message").toString(),
                  QString::fromUtf8("\u201C") + name.trimmed()
                      + QString::fromUtf8("\u201D couldn't be added \u2014 it may already exist or use a reserved name."));
        EXPECT_TRUE(screen->busy()) << "busy until the dialog is closed";
        harness->messages.answer(pendingDialog()->id, true);
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        EXPECT_EQ(screen->addText(), name);
    }
    screen->setAddText("  Tools ");
    screen->addCategory();
    settle();
    EXPECT_EQ(screen->addText(), "");
    EXPECT_EQ(shown().last(), "Tools");
    EXPECT_EQ(columnA("Categories").count("Tools"), 1);
}

TEST_F(CategoriesTest, DeleteAsksFirstAndTheLastCategoryCannotGo)
{
    open();
    ASSERT_TRUE(waitUntil([&] {
        const auto v = harness->container.read(categoryListProvider);
        return v.hasValue() && v.value()->size() == 2;
    }));
    screen->confirmDelete("Fuel");
    ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
    EXPECT_EQ(pendingDialog()->kind, MessagePresenter::DialogKind::ConfirmDelete);
    EXPECT_EQ(pendingDialog()->data.value("title").toString(), QString::fromUtf8("Delete \u201CFuel\u201D?"));
    harness->messages.answer(pendingDialog()->id, false);
    processEventsFor(milliseconds(20));
    EXPECT_TRUE(columnA("Categories").contains("Fuel"));

    screen->confirmDelete("Fuel");
    answerDialog(true);
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !columnA("Categories").contains("Fuel"); }));
    ASSERT_TRUE(waitUntil([&] {
        const auto v = harness->container.read(categoryListProvider);
        return v.hasValue() && !v.isLoading() && v.value()->size() == 1;
    }));
    screen->confirmDelete("Supplies");
    ASSERT_TRUE(waitUntil([&] { return pendingDialog().has_value(); }));
    EXPECT_EQ(pendingDialog()->data.value("title").toString(), "Can't remove that");
    EXPECT_EQ(pendingDialog()->data.value("message").toString(), "At least one category is required.");
    harness->messages.answer(pendingDialog()->id, true);
    processEventsFor(milliseconds(20));
    EXPECT_TRUE(columnA("Categories").contains("Supplies"));
}

struct BusinessPercentTest : SettingsFixture
{
    std::unique_ptr<BusinessPercentController> screen;

    void SetUp() override
    {
        SettingsFixture::SetUp();
        sheets->insertRows(workspace.referenceListsSpreadsheetId, "Categories", 6, {{"Vehicle"}});
        CategoryBusinessPercentService percentages(*sheetsService);
        test::waitFor(percentages.ensureTab(workspace.referenceListsSpreadsheetId));
        sheets->setCells(workspace.referenceListsSpreadsheetId, "Business %", "A2", {{"vehicle", "50"}, {"Fuel", "12.5"}});
    }
    void open()
    {
        screen.reset();
        makeSettingsHarness(workspace);
        screen = std::make_unique<BusinessPercentController>(harness->context());
        ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    }
    void TearDown() override
    {
        screen.reset();
        SettingsFixture::TearDown();
    }
    // Each row's name and its number as the field would show it.
    QList<QStringList> percentRows()
    {
        QList<QStringList> rows;
        for (const QStringList &row : sheets->displayedRows(workspace.referenceListsSpreadsheetId, "Business %").mid(1)) {
            QStringList shown{row.value(0)};
            if (const std::optional<double> v = parseDecimalStrict(row.value(1)))
                shown << decimalFieldText(*v);
            rows << shown;
        }
        return rows;
    }
    int valueWrites()
    {
        int n = 0;
        for (const fake::FakeRequest &r : cloud.server().journal())
            n += r.path.contains(workspace.referenceListsSpreadsheetId + "/values") && r.method != "GET";
        return n;
    }
};

TEST_F(BusinessPercentTest, FieldsFillIgnoringCaseAndASaveWritesOnlyTheChangesInOneRequest)
{
    open();
    EXPECT_EQ(screen->count(), 3);
    EXPECT_EQ(screen->textOf("Supplies"), "");
    EXPECT_EQ(screen->textOf("Fuel"), "12.50");
    EXPECT_EQ(screen->textOf("Vehicle"), "50");

    screen->setText("Vehicle", "75");
    screen->setText("Supplies", " 20 ");
    const int before = valueWrites();
    screen->handleSave();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    ASSERT_FALSE(screen->hasError()) << screen->error().message().toStdString();
    EXPECT_EQ(valueWrites(), before + 1);
    EXPECT_EQ(harness->messages.snackText(), QString::fromUtf8("Done \u2014 saved."));
    // The stored "vehicle" row keeps its name and takes the value; Fuel was not rewritten.
    EXPECT_EQ(percentRows(), (QList<QStringList>{{"vehicle", "75"}, {"Fuel", "12.50"}, {"Supplies", "20"}}));
    // Typed as "75.0", which the sheet keeps as the number 75.
    const QList<fake::FakeRequest> batch = cloud.server().requestsTo(QStringLiteral("values:batchUpdate"), "POST");
    ASSERT_FALSE(batch.isEmpty());
    EXPECT_TRUE(batch.last().body.contains("\"75.0\"")) << batch.last().body.toStdString();
    EXPECT_EQ(sheets->entered(workspace.referenceListsSpreadsheetId, "Business %", "B2"), "75");

    open();
    EXPECT_EQ(screen->textOf("Vehicle"), "75");
    EXPECT_EQ(screen->textOf("Supplies"), "20");

    // Emptied: an empty cell.
    screen->setText("Fuel", "");
    screen->handleSave();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(percentRows().at(1), QStringList{"Fuel"});
}

// A stored share fills its field as stored, and a Save of another field leaves it as it is.
TEST_F(BusinessPercentTest, StoredSharesFillTheirFieldsAsStoredAndASaveOfAnotherLeavesThem)
{
    const struct
    {
        const char *stored;
        const char *shown;
    } cases[] = {{"33.333", "33.333"}, {"9.975", "9.975"}, {"0.145", "0.145"}, {"12.5", "12.50"}, {"100", "100"}};
    int typed = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        sheets->setCells(workspace.referenceListsSpreadsheetId, "Business %", "B3", {{c.stored}});
        open();
        EXPECT_EQ(screen->textOf("Fuel"), c.shown);
        screen->setText("Supplies", QString::number(++typed));
        screen->handleSave();
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        ASSERT_FALSE(screen->hasError()) << screen->error().message().toStdString();
        EXPECT_EQ(parseDecimalStrict(percentRows().value(1).value(1)), parseDecimalStrict(c.stored));
        EXPECT_EQ(percentRows().value(2), (QStringList{"Supplies", QString::number(typed)}));
    }
}

// A share another device stored after this screen was filled stays when this screen saves a
// field the user did not change.
TEST_F(BusinessPercentTest, ASaveLeavesAShareChangedElsewhereInAFieldNotTouchedHere)
{
    open();
    ASSERT_EQ(screen->textOf("Fuel"), "12.50");
    sheets->setCells(workspace.referenceListsSpreadsheetId, "Business %", "B3", {{"40"}});
    harness->container.invalidate(businessPercentListProvider);
    ASSERT_TRUE(waitUntil([&] {
        const AsyncValue<BusinessPercentMap> v = harness->container.read(businessPercentListProvider);
        return v.hasValue() && !v.isLoading() && v.value()->value("Fuel") == 40;
    }));
    EXPECT_EQ(screen->textOf("Fuel"), "12.50") << "what the user sees is not replaced";
    screen->setText("Vehicle", "75");
    screen->handleSave();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    ASSERT_FALSE(screen->hasError()) << screen->error().message().toStdString();
    EXPECT_EQ(percentRows(), (QList<QStringList>{{"vehicle", "75"}, {"Fuel", "40"}}));

    // Changed here, it is written.
    screen->setText("Fuel", "60");
    screen->handleSave();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(percentRows(), (QList<QStringList>{{"vehicle", "75"}, {"Fuel", "60"}}));
}

TEST_F(BusinessPercentTest, UnreadableOrOutOfRangePercentagesAreRefusedWithAFieldMessage)
{
    open();
    for (const QString text : {"abc", "101", "-1", "7e1"}) {
        SCOPED_TRACE(text.toStdString());
        const int before = valueWrites();
        screen->setText("Supplies", text);
        screen->handleSave();
        EXPECT_FALSE(screen->busy());
        EXPECT_EQ(valueWrites(), before);
        bool shown = false;
        for (int r = 0; r < screen->rows()->rowCount(); ++r) {
            const QModelIndex i = screen->rows()->index(r);
            if (i.data(Qt::UserRole).toString() == "Supplies")
                shown = i.data(Qt::UserRole + 2).toString() == BusinessPercentController::rangeMessage;
        }
        EXPECT_TRUE(shown);
    }
    EXPECT_EQ(percentRows(), (QList<QStringList>{{"vehicle", "50"}, {"Fuel", "12.50"}}));
}

} // namespace
} // namespace pq::test
