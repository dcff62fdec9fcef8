/*
 * Pins down how the in-memory spreadsheet service stores, moves and answers cells, mostly in its
 * default lenient mode and at the end in strict mode. A fixture gives each test a service with one
 * spreadsheet and one tab, and its helpers act on whatever id and tab hold at that moment, so a
 * test switches target by assigning them. Results are checked through getRows, which answers
 * displayed text, or through storedRows, which shows the values as kept. Ranges and cell writes
 * count rows and columns from 1, while deleteRow and the structural operations count from 0.
 */
#include "services/demo/demo_sheets_service.h"

#include "base/exceptions.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

// Member order matters: id is initialised by a call to create, which uses sheets, so sheets must
// be declared first.
struct DemoSheetsFixture : ::testing::Test
{
    DemoSheetsService sheets;
    QString id = create({QStringLiteral("Tab")});
    QString tab = QStringLiteral("Tab");

    QString create(QStringList titles)
    {
        QString title = QStringLiteral("Book");
        return test::waitFor(sheets.createSpreadsheet(titles, title));
    }
    // Passes local copies that live until the wait is over. In lenient mode a tab that does not
    // exist yet is created by the append.
    void append(SheetRows rows)
    {
        QString sheet = id;
        QString t = tab;
        test::waitFor(sheets.appendRows(rows, sheet, t));
    }
    SheetRows read(QString range)
    {
        QString sheet = id;
        QString t = tab;
        return test::waitFor(sheets.getRows(range, sheet, t));
    }
    // A missing tab and an empty one look the same here. Tests that must tell them apart call
    // storedRows and compare with nullopt.
    SheetRows stored() { return sheets.storedRows(id, tab).value_or(SheetRows()); }
    QStringList tabTitles()
    {
        QStringList out;
        QString sheet = id;
        for (const SheetTab &t : test::waitFor(sheets.getTabOrder(sheet)))
            out.append(t.title);
        return out;
    }
    // Answers -1 for an unknown title, because 0 is a real sheet id.
    int sheetIdOf(const QString &title)
    {
        QString sheet = id;
        return test::waitFor(sheets.getTabIds(sheet)).value(title, -1);
    }
};

SheetRow row(QStringList cells)
{
    SheetRow out;
    for (const QString &c : cells)
        out.append(c);
    return out;
}

} // namespace

TEST(ParsedA1Range, ParsesColumnsAndRowsOfEachCell)
{
    using R = ParsedA1Range;
    // Expected values list first column, first row, last column and last row, counted from 1, with
    // nullopt for an open side. Letters count in base 26 from A as 1, so AA is 26 + 1 = 27 and AZ
    // is 26 + 26 = 52. A single cell such as B3 is its own end.
    const std::pair<const char *, R> cases[] = {
        {"A2:A", R{1, 2, 1, std::nullopt}},
        {"A2:H", R{1, 2, 8, std::nullopt}},
        {"B3", R{2, 3, 2, 3}},
        {"Z1:AA20", R{26, 1, 27, 20}},
        {"AZ5", R{52, 5, 52, 5}},
        {"A:C", R{1, std::nullopt, 3, std::nullopt}},
        {"2:4", R{std::nullopt, 2, std::nullopt, 4}},
        {"a2:b", R{}},            // lower case: neither columns nor rows
        {"Tab!A1:B2", R{std::nullopt, std::nullopt, 2, 2}}, // a tab name spoils its own cell only
        {"A 1", R{}},
        {"", R{}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(R::parse(QString::fromUtf8(text)), expected) << text;
}

TEST_F(DemoSheetsFixture, SheetIdsRunOnAcrossSpreadsheets)
{
    // A separate service, because the fixture's own has already used up the first spreadsheet and
    // sheet numbers.
    DemoSheetsService fresh;
    QStringList none;
    QString title = QStringLiteral("x");
    const QString first = test::waitFor(fresh.createSpreadsheet(none, title));
    EXPECT_EQ(first, QStringLiteral("demo-spreadsheet-0"));
    QString sheet = first;
    // With no titles given, the spreadsheet still gets one tab, named Sheet1.
    EXPECT_EQ(test::waitFor(fresh.getTabIds(sheet)), (SheetTabIds{{"Sheet1", 0}}));
    QStringList two{"A", "B"};
    QString second = test::waitFor(fresh.createSpreadsheet(two, title));
    EXPECT_EQ(second, QStringLiteral("demo-spreadsheet-1"));
    // Each entry is position, sheet id and title. Sheet1 in the first spreadsheet took id 0, so A
    // and B get 1 and 2 while their positions start again at 0.
    EXPECT_EQ(test::waitFor(fresh.getTabOrder(second)),
              (QList<SheetTab>{{0, 1, QStringLiteral("A")}, {1, 2, QStringLiteral("B")}}));
    QString missing = QStringLiteral("nope");
    // In lenient mode an unknown spreadsheet answers with nothing instead of failing.
    EXPECT_TRUE(test::waitFor(fresh.getTabOrder(missing)).isEmpty());
    EXPECT_TRUE(test::waitFor(fresh.getTabColumnCounts(missing)).isEmpty());
}

TEST_F(DemoSheetsFixture, ReadWindowsNeverRunPastTheStoredRows)
{
    // Rows of unequal length with an empty one in the middle, so that both short rows and gaps are
    // covered.
    append({row({"Header", "H2"}), row({"a"}), SheetRow(), row({"c", "c2", "c3"}), row({"d"})});
    struct Case
    {
        const char *range;
        SheetRows expected;
    };
    // Empty rows inside a window are kept so that later rows hold their position, but rows past
    // the last stored one are not made up. For B2:C, rows 2 and 5 have no second cell and give
    // empty rows, while row 4 gives c2 and c3. The lower-case range parses to no limits at all and
    // so reads the whole tab, header included.
    const Case cases[] = {
        {"A2:A", {row({"a"}), {}, row({"c"}), row({"d"})}},
        {"A1", {row({"Header"})}},
        {"A1:C20", {row({"Header", "H2"}), row({"a"}), {}, row({"c", "c2", "c3"}), row({"d"})}},
        {"B2:C", {{}, {}, row({"c2", "c3"}), {}}}, // short rows give empty rows, not padding
        {"a2:b", {row({"Header", "H2"}), row({"a"}), {}, row({"c", "c2", "c3"}), row({"d"})}},
        {"A7:A9", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(QString::fromUtf8(c.range)), c.expected) << c.range;

    // Only the header: an empty list.
    tab = QStringLiteral("Other");
    append({row({"Header"})});
    EXPECT_EQ(read(QStringLiteral("A2:A")), SheetRows());
    tab = QStringLiteral("Missing");
    // The missing tab reads as an empty list here; strict mode throws instead.
    EXPECT_EQ(read(QStringLiteral("A1:B")), SheetRows());
}

TEST_F(DemoSheetsFixture, ReadsAnswerTheDisplayedTextOfWhatWasWritten)
{
    // One cell of each kind: a leading apostrophe marks text and is dropped on reading, true reads
    // as TRUE and a null value as empty text.
    append({SheetRow{QStringLiteral("'=SUM(A:A)"), 12.5, 3, true, QVariant(), QStringLiteral("plain")}});
    EXPECT_EQ(read(QStringLiteral("A1:F")),
              (SheetRows{row({"=SUM(A:A)", "12.5", "3", "TRUE", "", "plain"})}));
    // What is stored is what was written.
    EXPECT_EQ(stored()[0][0], QVariant(QStringLiteral("'=SUM(A:A)")));
}

TEST_F(DemoSheetsFixture, WritesPadAndPlaceRowsAsTheTabExpects)
{
    QString sheet = id;
    QString t = tab;
    append({row({"h"}), row({"1"})});
    SheetRow third = row({"3"});
    QString anchor = QStringLiteral("A5");
    test::waitFor(sheets.appendRow(third, sheet, t, anchor));
    EXPECT_EQ(stored().size(), 3); // after the last row, not at the anchor

    SheetRow fifth = row({"5"});
    // Only three rows exist, so writing row 5 first has to fill row 4 with an empty row.
    test::waitFor(sheets.updateRow(fifth, 5, sheet, t));
    EXPECT_EQ(stored(), (SheetRows{row({"h"}), row({"1"}), row({"3"}), {}, row({"5"})}));

    SheetRows block{row({"x"})};
    QString fresh = QStringLiteral("Block");
    // The numbers are column 2 and row 3. The tab is created, two empty rows go above the block
    // and one blank cell goes before x.
    test::waitFor(sheets.writeRange(sheet, 2, 3, fresh, block));
    EXPECT_EQ(sheets.storedRows(id, fresh), (SheetRows{{}, {}, row({"", "x"})}));
    // Cells right of the block stay; an empty input row leaves its row alone.
    SheetRows again{SheetRow(), row({"y"})};
    test::waitFor(sheets.writeRange(sheet, 1, 2, fresh, block));
    // Starting at column 1 of row 2, the empty first row leaves the x just written there, and y
    // goes into row 3 in front of the x from the first write.
    test::waitFor(sheets.writeRange(sheet, 1, 2, fresh, again));
    EXPECT_EQ(sheets.storedRows(id, fresh), (SheetRows{{}, row({"x"}), row({"y", "x"})}));

    QString nothing = QStringLiteral("Untouched");
    QString z = QStringLiteral("Z");
    test::waitFor(sheets.writeHeaderCell(3, 2, sheet, nothing, z));
    EXPECT_EQ(sheets.storedRows(id, nothing), std::nullopt); // needs an existing tab
    // Column 3 of row 2: the row had one cell, so a blank is added at column 2 before Z.
    test::waitFor(sheets.writeHeaderCell(3, 2, sheet, t, z));
    EXPECT_EQ(stored()[1], row({"1", "", "Z"}));
}

TEST_F(DemoSheetsFixture, ColumnAAndRowBatchesReplaceWholeRows)
{
    tab = QStringLiteral("Categories");
    SheetRows ten;
    for (int i = 1; i <= 10; ++i)
        ten.append(row({QStringLiteral("r%1").arg(i), QStringLiteral("extra")}));
    append(ten);
    QString sheet = id;
    QStringList values{"Fuel", "Tools", "Other"};
    QString t = tab;
    // Writing starts at row 2, below the header. Three values replace rows 2 to 4 whole, so their
    // second cell is gone, while row 5 onwards keeps its old content.
    test::waitFor(sheets.overwriteColumnA(sheet, values, t));
    const SheetRows after = stored();
    ASSERT_EQ(after.size(), 10);
    EXPECT_EQ(after[0], row({"r1", "extra"}));
    EXPECT_EQ(after.mid(1, 3), (SheetRows{row({"Fuel"}), row({"Tools"}), row({"Other"})}));
    EXPECT_EQ(after[4], row({"r5", "extra"}));
    EXPECT_EQ(after[9], row({"r10", "extra"}));

    QString defaults = QStringLiteral("Item Category Defaults");
    // Row numbers count from 1 and need not be sorted. Row 2 is not named in the batch and becomes
    // an empty row between the two.
    QList<std::pair<int, SheetRow>> batch{{3, row({"Hay", "Fuel"})}, {1, row({"Item", "Category"})}};
    test::waitFor(sheets.batchUpdateRows(batch, sheet, defaults));
    EXPECT_EQ(sheets.storedRows(id, defaults), (SheetRows{row({"Item", "Category"}), {}, row({"Hay", "Fuel"})}));
}

TEST_F(DemoSheetsFixture, RemovalsOutsideTheRowsChangeNothing)
{
    append({row({"1"}), row({"2"}), row({"3"})});
    QString sheet = id;
    QString t = tab;
    const int sheetId = sheetIdOf(tab);
    // The second number is the first row to clear, counted from 1. With three rows, row 4 is
    // already past the end.
    test::waitFor(sheets.clearFromRow(8, 4, sheet, t));
    test::waitFor(sheets.deleteRow(-1, sheetId, sheet));
    // deleteRow counts from 0, so the valid indices are 0 to 2 and 3 is just outside.
    test::waitFor(sheets.deleteRow(3, sheetId, sheet));
    EXPECT_EQ(stored().size(), 3);
    test::waitFor(sheets.deleteRow(0, sheetId, sheet));
    EXPECT_EQ(stored(), (SheetRows{row({"2"}), row({"3"})}));
    // Clearing from row 2 removes the rows from the list instead of blanking them, so just one is
    // left.
    test::waitFor(sheets.clearFromRow(8, 2, sheet, t));
    EXPECT_EQ(stored(), (SheetRows{row({"2"})}));
}

TEST_F(DemoSheetsFixture, EnsureTabTrustsTheGivenMapAndPlacesTheHeader)
{
    QString sheet = id;
    QStringList headers{"Date", "Merchant"};
    QString title = QStringLiteral("FY2025-26");
    // Claims a tab that does not exist, under a made-up id, to show that ensureTab goes by the
    // caller's map and not by the stored tabs.
    SheetTabIds claimed{{title, 99}};
    test::waitFor(sheets.ensureTab(claimed, headers, sheet, title));
    EXPECT_EQ(tabTitles(), QStringList{"Tab"}); // the map said it exists

    SheetTabIds known = test::waitFor(sheets.getTabIds(sheet));
    // The last argument is the header's row, so two empty rows are put above it.
    test::waitFor(sheets.ensureTab(known, headers, sheet, title, 3));
    EXPECT_EQ(sheets.storedRows(id, title), (SheetRows{{}, {}, row({"Date", "Merchant"})}));
    EXPECT_EQ(tabTitles(), (QStringList{"Tab", "FY2025-26"}));

    // A stale map: the tab is made again in its own place.
    const int before = sheetIdOf(title);
    test::waitFor(sheets.ensureTab(known, headers, sheet, title));
    EXPECT_EQ(tabTitles(), (QStringList{"Tab", "FY2025-26"}));
    // The new id shows that the tab was replaced and not kept, so an id read before this call no
    // longer finds it.
    EXPECT_NE(sheetIdOf(title), before);
}

TEST_F(DemoSheetsFixture, TabIndicesMoveTheListedTabs)
{
    const QString book = create({"Invoices", "FY2025-26", "FY2026-27"});
    // sheetIdOf and tabTitles read id, so this points them at the new spreadsheet.
    id = book;
    auto idOf = [this](const char *t) { return sheetIdOf(QString::fromUtf8(t)); };
    struct Case
    {
        QList<std::pair<const char *, int>> moves;
        QStringList expected;
    };
    // The cases run on one spreadsheet, each starting from the order the one before left, so they
    // can't be reordered freely. The first turns Invoices, FY2025-26, FY2026-27 into FY2026-27,
    // Invoices, FY2025-26. An index below zero puts the tab first.
    const Case cases[] = {
        {{{"FY2026-27", 0}, {"Invoices", 1}}, {"FY2026-27", "Invoices", "FY2025-26"}},
        {{{"Invoices", 9}}, {"FY2026-27", "FY2025-26", "Invoices"}}, // beyond the end: last
        {{{"FY2025-26", -3}}, {"FY2025-26", "FY2026-27", "Invoices"}},
        {{}, {"FY2025-26", "FY2026-27", "Invoices"}},
    };
    for (const Case &c : cases) {
        QList<std::pair<int, int>> map;
        for (const auto &[title, index] : c.moves)
            map.append({idOf(title), index});
        QString sheet = id;
        test::waitFor(sheets.setTabIndices(map, sheet));
        EXPECT_EQ(tabTitles(), c.expected);
    }
    // The first move is valid and the second names no tab. The order checked after the failure
    // shows that the valid move was not applied either.
    QList<std::pair<int, int>> unknown{{idOf("Invoices"), 0}, {4242, 1}};
    QString sheet = id;
    EXPECT_THROW(test::waitFor(sheets.setTabIndices(unknown, sheet)), StateError);
    EXPECT_EQ(tabTitles(), (QStringList{"FY2025-26", "FY2026-27", "Invoices"}));
}

TEST_F(DemoSheetsFixture, BatchReadFailsOnAnyMissingTab)
{
    append({row({"h"}), row({"1"})});
    QString sheet = id;
    QList<SheetRangeRequest> requests{{QStringLiteral("A2:A"), tab}, {QStringLiteral("A1:B"), QStringLiteral("Gone")}};
    try {
        test::waitFor(sheets.batchGetRows(requests, sheet));
        FAIL() << "expected a failure";
    } catch (const StateError &e) {
        // The message names the tab and range that failed, here the second request, so the caller
        // can tell which one it was.
        EXPECT_EQ(e.message(), QStringLiteral("Unable to parse range: Gone!A1:B"));
    }
    requests.removeLast();
    // With the bad request gone, the same call works and gives one list of rows per request.
    EXPECT_EQ(test::waitFor(sheets.batchGetRows(requests, sheet)), (QList<SheetRows>{{row({"1"})}}));
}

TEST_F(DemoSheetsFixture, StructuralOpsShiftRowsAndOnlyLongEnoughColumns)
{
    append({row({"a", "b", "c"}), row({"a", "b", "c", "d"}), row({"x"})});
    const int sheetId = sheetIdOf(tab);
    QString sheet = id;
    // The operations run in order. A column inserted at index 3 changes only rows with more than
    // three cells, so a, b, c stays as it is and the row ending in d gets a blank before it. The
    // row inserted at index 1 then pushes the rest down.
    QList<SheetDimensionOp> ops{InsertDimensionOp{sheetId, SheetDimension::columns, 3},
                                InsertDimensionOp{sheetId, SheetDimension::rows, 1},
                                InsertDimensionOp{4242, SheetDimension::rows, 0}}; // no such tab: skipped
    test::waitFor(sheets.applyStructuralOps(ops, sheet));
    EXPECT_EQ(stored(), (SheetRows{row({"a", "b", "c"}), {}, row({"a", "b", "c", "", "d"}), row({"x"})}));

    // The target of a move is the index after the item is taken out: moving column 0 to 2 turns a,
    // b, c into b, c, a. The row x is too short to change. Next the empty row goes, x moves to the
    // top, and deleting column 4 drops d but keeps the blank before it.
    ops = {MoveDimensionOp{sheetId, SheetDimension::columns, 0, 2}, DeleteDimensionOp{sheetId, SheetDimension::rows, 1},
           MoveDimensionOp{sheetId, SheetDimension::rows, 2, 0}, DeleteDimensionOp{sheetId, SheetDimension::columns, 4}};
    test::waitFor(sheets.applyStructuralOps(ops, sheet));
    EXPECT_EQ(stored(), (SheetRows{row({"x"}), row({"b", "c", "a"}), row({"b", "c", "a", ""})}));

    QMap<QString, int> widths = test::waitFor(sheets.getTabColumnCounts(sheet));
    // The longest row has four cells, yet the count is 26: it does not fall below that and grows
    // only when a row is wider, as the 30 cells below show.
    EXPECT_EQ(widths.value(tab), 26);
    SheetRow wide;
    for (int i = 0; i < 30; ++i)
        wide.append(QString::number(i));
    append({wide});
    widths = test::waitFor(sheets.getTabColumnCounts(sheet));
    EXPECT_EQ(widths.value(tab), 30);
}

TEST_F(DemoSheetsFixture, RenameAndDeleteActOnTheSheetId)
{
    QString sheet = id;
    const int sheetId = sheetIdOf(tab);
    QString newTitle = QStringLiteral("Invoices");
    test::waitFor(sheets.renameTab(sheetId, sheet, newTitle));
    EXPECT_EQ(tabTitles(), QStringList{"Invoices"});
    // Renaming keeps the sheet id, so ids read before it still work, as the delete below relies
    // on.
    EXPECT_EQ(sheetIdOf(newTitle), sheetId);
    test::waitFor(sheets.deleteTab(sheetId, sheet));
    // The last remaining tab can be deleted too, leaving a spreadsheet with no tabs.
    EXPECT_TRUE(tabTitles().isEmpty());
}

TEST(DemoSheetsStrict, RefusesWhatLenientModeForgives)
{
    DemoSheetsService strict(DemoSheetsService::Mode::strict);
    QStringList tabs{"A", "B"};
    QString title = QStringLiteral("x");
    QString sheet = test::waitFor(strict.createSpreadsheet(tabs, title));
    QString missingTab = QStringLiteral("C");
    QString range = QStringLiteral("A1:B");
    EXPECT_THROW(test::waitFor(strict.getRows(range, sheet, missingTab)), StateError);
    SheetTabIds stale;
    QStringList headers{"h"};
    QString existing = QStringLiteral("A");
    // The empty map says that A does not exist, though it does. Lenient mode would replace the tab
    // at this point; strict mode refuses.
    EXPECT_THROW(test::waitFor(strict.ensureTab(stale, headers, sheet, existing)), StateError);
    const int idOfB = test::waitFor(strict.getTabIds(sheet)).value(QStringLiteral("B"));
    // B can't take the title A, which another tab in the spreadsheet already has.
    EXPECT_THROW(test::waitFor(strict.renameTab(idOfB, sheet, existing)), StateError);
    QString nowhere = QStringLiteral("no-such-spreadsheet");
    SheetRow r{QStringLiteral("v")};
    EXPECT_THROW(test::waitFor(strict.appendRow(r, nowhere, existing)), StateError);
    // The refused append must not have created the unknown spreadsheet on its way to failing.
    EXPECT_EQ(strict.spreadsheetIds(), QStringList{sheet});
    // A new tab in an existing spreadsheet is a normal write.
    test::waitFor(strict.appendRow(r, sheet, missingTab));
    EXPECT_EQ(strict.storedRows(sheet, missingTab), SheetRows{r});
}

} // namespace pq
