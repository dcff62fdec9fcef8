/*
 * Drives a GoogleSheetsService against a fake Google cloud and checks the two ends of a call: the
 * HTTP request recorded in the server's journal, and the cells and tabs the fake spreadsheet then
 * holds. The fixture makes one spreadsheet for the tests to share as a starting point, though some
 * add their own so that no earlier state carries over. Service calls are coroutines, and
 * test::waitFor runs one to its end and hands back its result or its exception. The journal checks
 * look at the last request, so they must come before the next service call. Tests that expect
 * silence compare the number of requests before and after.
 */
#include "app/services/google_fixture.h"

#include "base/exceptions.h"
#include "core/sheet_columns.h"

namespace pq {

using fake::FakeRequest;
using fake::FakeResponse;
using json = nlohmann::json;

namespace {

// GoogleTest builds a new fixture for each test, so edits to the spreadsheet and entries in the
// journal do not leak from one test to another. The service pointer is borrowed from the base
// fixture and is not deleted here.
struct SheetsFixture : test::GoogleFixture
{
    GoogleSheetsService *service = nullptr;
    QString ss;

    void SetUp() override
    {
        // The base set-up comes first because the lines below take sheetsService and sheets from
        // it.
        GoogleFixture::SetUp();
        service = sheetsService.get();
        // The two tabs cover different ground: the first has a header and a title without an
        // apostrophe, the second is empty and has an apostrophe that must be escaped in a range.
        ss = sheets->addSpreadsheet(QStringLiteral("Plumquill"),
                                    {{QStringLiteral("FY2024-25"), {{"Date", "Merchant", "Amount"}}},
                                     {QStringLiteral("Bob's Tab"), {}}});
    }

    // Path of the last request, decoded.
    QString lastPath() { return cloud.server().journal().last().path; }
    // Parsed as ordered_json because it keeps the keys in the order they were sent, which the
    // exact dump() comparisons rely on; plain nlohmann::json would sort them.
    nlohmann::ordered_json lastBody() { return nlohmann::ordered_json::parse(cloud.server().journal().last().body.toStdString()); }
    // The list starts at sheet row 1, so index 1 is row 2 of the sheet.
    QList<QStringList> rowsOf(const QString &tab) { return sheets->displayedRows(ss, tab); }
    int requestCount() { return int(cloud.server().journal().size()); }
};

// Lets a test write a row of mixed text, numbers and booleans inline; row({}) gives a row without
// cells.
SheetRow row(std::initializer_list<SheetValue> cells)
{
    return SheetRow(cells);
}

} // namespace

// In A1 notation the title stands in single quotes and a quote inside it is doubled, so Bob's Tab
// with row 2 becomes 'Bob''s Tab'!A2.
TEST_F(SheetsFixture, TabTitleWithAQuoteIsAddressedByItsDoubledQuote)
{
    QString id = ss;
    QString tab = QStringLiteral("Bob's Tab");
    SheetRow first = row({QStringLiteral("Hello"), 12.5, true});
    test::waitFor(service->updateRow(first, 2, id, tab));
    EXPECT_EQ(lastPath(), "/v4/spreadsheets/" + ss + "/values/'Bob''s Tab'!A2");
    // The decoded path cannot show how the characters travelled, so the raw one is checked too:
    // quotes go as %27, the space as %20 and the exclamation mark as %21.
    EXPECT_TRUE(server().journal().last().rawPath.contains("%27Bob%27%27s%20Tab%27%21A2"));
    EXPECT_EQ(server().journal().last().queryValue("valueInputOption"), "USER_ENTERED");
    // The number and the boolean must stay JSON values; sent as "12.5" or "true" they would be
    // texts in the body.
    EXPECT_EQ(lastBody().dump(), R"({"values":[["Hello",12.5,true]]})");

    // The arguments are set afresh before the next call, so its input does not depend on what the
    // previous call did with them.
    id = ss;
    tab = QStringLiteral("Bob's Tab");
    QString cells = QStringLiteral("A1:C");
    const SheetRows read = test::waitFor(service->getRows(cells, id, tab));
    // Row 1 is blank but still takes a place in the answer, so read[0] is sheet row 1 and the row
    // written above is read[1]. Dropping leading blank rows would shift the row numbers.
    ASSERT_EQ(read.size(), 2);
    EXPECT_TRUE(read[0].isEmpty());
    EXPECT_EQ(read[1].value(0).toString(), "Hello");
    EXPECT_EQ(read[1].value(2).toString(), "TRUE");
    EXPECT_EQ(server().journal().last().queryValue("majorDimension"), "ROWS");
}

TEST_F(SheetsFixture, AppendInsertsAfterTheTableAndEntersValuesAsTyped)
{
    QString id = ss;
    QString tab = QStringLiteral("FY2024-25");
    SheetRow receipt = row({QStringLiteral("2024-07-01"), QStringLiteral("Bunnings"), QStringLiteral("12.50")});
    test::waitFor(service->appendRow(receipt, id, tab));
    const FakeRequest append = server().journal().last();
    // The append is addressed to A1 of the tab, and the server finds the end of the table there;
    // the service does not work out a row number itself.
    EXPECT_EQ(append.path, "/v4/spreadsheets/" + ss + "/values/'FY2024-25'!A1:append");
    EXPECT_EQ(append.queryValue("valueInputOption"), "USER_ENTERED");
    EXPECT_EQ(append.queryValue("insertDataOption"), "INSERT_ROWS");

    id = ss;
    tab = QStringLiteral("FY2024-25");
    // With USER_ENTERED the server interprets values as if typed: "=C2*2" becomes a formula, while
    // a leading apostrophe marks the rest as text and is not part of the value.
    SheetRows more{row({QStringLiteral("2024-07-02"), QStringLiteral("Total"), QStringLiteral("=C2*2")}),
                   row({QStringLiteral("2024-07-03"), QStringLiteral("'=not a formula"), 3})};
    test::waitFor(service->appendRows(more, id, tab));
    const auto rows = rowsOf(QStringLiteral("FY2024-25"));
    // One header, one row from appendRow and two from appendRows make four, so the formula sits in
    // row 3 and the quoted text in row 4.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].value(1), "Bunnings");
    EXPECT_EQ(sheets->entered(ss, QStringLiteral("FY2024-25"), QStringLiteral("C3")), "=C2*2");
    EXPECT_EQ(rows[3].value(1), "=not a formula");

    // An empty list must return without a request.
    const int before = requestCount();
    id = ss;
    tab = QStringLiteral("FY2024-25");
    SheetRows none;
    test::waitFor(service->appendRows(none, id, tab));
    EXPECT_EQ(requestCount(), before);
}

// The range starts at column 2 and row 4, which is B4. Its last row is 4 plus the row count less
// one, and its last column is 2 plus the longest row's length less one.
TEST_F(SheetsFixture, WriteRangeSpansTheLongestRow)
{
    // In the first case three rows end at row 6 and five cells end at column 6, giving B4:F6,
    // although the first row has three cells and the last none. When all rows are empty the range
    // is still one column wide, B4:B5, since a range without columns cannot be written.
    const struct { SheetRows rows; const char *range; } cases[] = {
        {{row({1, 2, 3}), row({1, 2, 3, 4, 5}), row({})}, "B4:F6"},
        {{row({}), row({})}, "B4:B5"},
    };
    for (const auto &c : cases) {
        QString id = ss;
        QString tab = QStringLiteral("Bob's Tab");
        SheetRows rows = c.rows;
        test::waitFor(service->writeRange(id, 2, 4, tab, rows));
        EXPECT_EQ(lastPath(), "/v4/spreadsheets/" + ss + "/values/'Bob''s Tab'!" + QString::fromLatin1(c.range));
    }
    // F5 is the fifth cell of the second row from the first case. The check runs after the second
    // case too, so it also shows that writing empty rows leaves this cell alone.
    EXPECT_EQ(sheets->displayed(ss, QStringLiteral("Bob's Tab"), QStringLiteral("F5")), "5");

    const int before = requestCount();
    QString id = ss;
    QString tab = QStringLiteral("Bob's Tab");
    SheetRows none;
    test::waitFor(service->writeRange(id, 2, 4, tab, none));
    EXPECT_EQ(requestCount(), before);
}

TEST_F(SheetsFixture, UpdateWritesOnlyTheGivenCells)
{
    // Cells to the left, to the right and below the target are filled, so a write that reaches too
    // far would show.
    sheets->setCells(ss, QStringLiteral("FY2024-25"), QStringLiteral("A2"), {{"keep", "old", "keep"}, {"below"}});
    QString id = ss;
    QString tab = QStringLiteral("FY2024-25");
    QString text = QStringLiteral("new");
    test::waitFor(service->writeHeaderCell(2, 2, id, tab, text));
    EXPECT_EQ(lastPath(), "/v4/spreadsheets/" + ss + "/values/'FY2024-25'!B2");
    EXPECT_EQ(rowsOf(QStringLiteral("FY2024-25"))[1], (QStringList{"keep", "new", "keep"}));
    EXPECT_EQ(rowsOf(QStringLiteral("FY2024-25"))[2], (QStringList{"below"}));

    id = ss;
    tab = QStringLiteral("FY2024-25");
    // The numbers are sheet rows counted from 1. They are given out of order on purpose here: the
    // request must keep the caller's order, A3 before A2.
    QList<std::pair<int, SheetRow>> byNumber{{3, row({QStringLiteral("third")})}, {2, row({QStringLiteral("second")})}};
    test::waitFor(service->batchUpdateRows(byNumber, id, tab));
    EXPECT_EQ(lastPath(), "/v4/spreadsheets/" + ss + "/values:batchUpdate");
    EXPECT_EQ(lastBody().dump(), R"({"valueInputOption":"USER_ENTERED","data":[{"range":"'FY2024-25'!A3","values":[["third"]]},)"
                                 R"({"range":"'FY2024-25'!A2","values":[["second"]]}]})");
    // The new row has one cell, so A2 alone changes; B2 keeps the text from writeHeaderCell and C2
    // its first value.
    EXPECT_EQ(rowsOf(QStringLiteral("FY2024-25"))[1], (QStringList{"second", "new", "keep"}));

    id = ss;
    tab = QStringLiteral("Bob's Tab");
    // Column A is written from row 2 down, which leaves row 1 to the header. Two values therefore
    // end at row 3, and each goes as a row of its own.
    QStringList categories{QStringLiteral("Fuel"), QStringLiteral("Meals")};
    test::waitFor(service->overwriteColumnA(id, categories, tab));
    EXPECT_EQ(lastPath(), "/v4/spreadsheets/" + ss + "/values/'Bob''s Tab'!A2:A3");
    EXPECT_EQ(lastBody().dump(), R"({"values":[["Fuel"],["Meals"]]})");

    // One count covers both calls below, since neither an empty column nor an empty batch may send
    // anything.
    const int before = requestCount();
    id = ss;
    tab = QStringLiteral("Bob's Tab");
    QStringList noValues;
    test::waitFor(service->overwriteColumnA(id, noValues, tab));
    QList<std::pair<int, SheetRow>> noRows;
    id = ss;
    tab = QStringLiteral("Bob's Tab");
    test::waitFor(service->batchUpdateRows(noRows, id, tab));
    EXPECT_EQ(requestCount(), before);
}

// The first argument is the number of columns and the second the first row to clear: 12 and 2 give
// A2:L. The range has no end row, so it reaches the bottom of the tab however many rows there are.
TEST_F(SheetsFixture, ClearFromRowClearsToTheEndOfTheTab)
{
    QList<QStringList> block;
    // The rows are 13 cells wide, one more than the call clears, so column M can show where the
    // clearing stops.
    for (int r = 0; r < 4; ++r)
        block.append(QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"});
    sheets->setCells(ss, QStringLiteral("FY2024-25"), QStringLiteral("A2"), block);
    QString id = ss;
    QString tab = QStringLiteral("FY2024-25");
    test::waitFor(service->clearFromRow(12, 2, id, tab));
    EXPECT_EQ(lastPath(), "/v4/spreadsheets/" + ss + "/values/'FY2024-25'!A2:L:clear");
    EXPECT_EQ(server().journal().last().body, "{}");
    const auto rows = rowsOf(QStringLiteral("FY2024-25"));
    EXPECT_EQ(rows[0], (QStringList{"Date", "Merchant", "Amount"}));
    // Column M still holds text in rows 2 to 5, which is why all four rows remain below the
    // header.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[4].value(12), "m"); // column M is beyond the cleared range
    EXPECT_EQ(rows[4].value(11), "");
}

// Results are matched to requests by index, so a range with nothing in it must still yield an
// entry; otherwise later results would be credited to the wrong range.
TEST_F(SheetsFixture, BatchGetMatchesRangesByPosition)
{
    sheets->setCells(ss, QStringLiteral("Bob's Tab"), QStringLiteral("A1"), {{"x", "y"}});
    // The third range lies beyond the filled cells and stands for a range without values.
    QList<SheetRangeRequest> ranges{{QStringLiteral("A1:C"), QStringLiteral("FY2024-25")},
                                    {QStringLiteral("A1:B"), QStringLiteral("Bob's Tab")},
                                    {QStringLiteral("Z1:Z"), QStringLiteral("Bob's Tab")}};
    QString id = ss;
    QList<SheetRows> result = test::waitFor(service->batchGetRows(ranges, id));
    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(result[0][0].value(1).toString(), "Merchant");
    EXPECT_EQ(result[1][0].value(1).toString(), "y");
    EXPECT_TRUE(result[2].isEmpty());
    const FakeRequest get = server().journal().last();
    EXPECT_EQ(get.path, "/v4/spreadsheets/" + ss + "/values:batchGet");
    // The ranges go as repeated "ranges" parameters in the caller's order, each with its own
    // quoted tab title.
    EXPECT_EQ(get.query.allQueryItemValues("ranges", QUrl::FullyDecoded),
              (QStringList{"'FY2024-25'!A1:C", "'Bob''s Tab'!A1:B", "'Bob''s Tab'!Z1:Z"}));

}

// Three ranges are asked for, but the canned answer has two: the first with a value, the second
// without a "values" key. The result must still have three entries, so callers can index it by
// request without checking its size.
TEST_F(SheetsFixture, BatchGetYieldsAnEmptyListForAValueRangeTheAnswerLacks)
{
    // A separate server is used because the answer has to be fixed by hand. It is declared before
    // the client and the service, so it is destroyed after them.
    fake::LoopbackHttpServer shortAnswers;
    ASSERT_NE(shortAnswers.listen(), 0);
    shortAnswers.setHandler([](const FakeRequest &) {
        return FakeResponse::json(200, R"({"valueRanges":[{"range":"a","values":[["1"]]},{"range":"b"}]})");
    });
    // The fixture's own service is not pointed at this server, so the test builds a client and a
    // service around its base URL, which is read after listen() has succeeded.
    AuthenticatedHttpClient client([] { return test::fixedAccessToken(); }, network, clock,
                                   QList<QUrl>{QUrl(shortAnswers.baseUrl())}, transportLog);
    GoogleSheetsService shortService(client, QUrl(shortAnswers.baseUrl()));
    QList<SheetRangeRequest> ranges{{QStringLiteral("A1:C"), QStringLiteral("A")},
                                    {QStringLiteral("A1:B"), QStringLiteral("B")},
                                    {QStringLiteral("A1:B"), QStringLiteral("C")}};
    QString id = ss;
    const QList<SheetRows> result = test::waitFor(shortService.batchGetRows(ranges, id));
    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(result[0], (SheetRows{row({QStringLiteral("1")})}));
    EXPECT_TRUE(result[1].isEmpty());
    EXPECT_TRUE(result[2].isEmpty());
}

TEST_F(SheetsFixture, TabPropertiesAreReadWithTheirFieldMasks)
{
    QString id = ss;
    const SheetTabIds ids = test::waitFor(service->getTabIds(id));
    // The keys come in title order, not tab order: FY2024-25 is the first tab of the spreadsheet.
    // Callers that need the order must use getTabOrder.
    EXPECT_EQ(ids.keys(), (QStringList{"Bob's Tab", "FY2024-25"}));
    EXPECT_EQ(ids.value("FY2024-25"), *sheets->sheetId(ss, QStringLiteral("FY2024-25")));
    EXPECT_EQ(server().journal().last().queryValue("fields"), "sheets.properties(sheetId,title)");

    id = ss;
    const QList<SheetTab> order = test::waitFor(service->getTabOrder(id));
    ASSERT_EQ(order.size(), 2);
    // Tab positions count from 0, so the second tab has index 1.
    EXPECT_EQ(order[1], (SheetTab{1, ids.value("Bob's Tab"), QStringLiteral("Bob's Tab")}));

    id = ss;
    const auto counts = test::waitFor(service->getTabColumnCounts(id));
    // This is the width of the tab's grid, not of its data, which fills three columns.
    EXPECT_EQ(counts.value("FY2024-25"), 26);
    EXPECT_EQ(server().journal().last().queryValue("fields"), "sheets.properties(title,gridProperties(columnCount))");

    id = ss;
    // Each pair is a sheet id and its new position. The field mask "index" limits the update to
    // the position, so the title, which is not sent, is left as it was.
    QList<std::pair<int, int>> indices{{ids.value("Bob's Tab"), 0}};
    test::waitFor(service->setTabIndices(indices, id));
    EXPECT_EQ(sheets->tabTitles(ss), (QStringList{"Bob's Tab", "FY2024-25"}));
    EXPECT_EQ(lastBody().dump(), QStringLiteral(R"({"requests":[{"updateSheetProperties":{"properties":{"sheetId":%1,"index":0},"fields":"index"}}]})")
                                     .arg(ids.value("Bob's Tab")).toStdString());
}

TEST_F(SheetsFixture, EnsureTabAddsOnlyUnknownTitles)
{
    QString id = ss;
    const SheetTabIds ids = test::waitFor(service->getTabIds(id));
    const int before = requestCount();
    SheetTabIds existing = ids;
    QStringList headers{QStringLiteral("Date")};
    id = ss;
    QString tab = QStringLiteral("FY2024-25");
    // No header row is given, and row 1 is used. One matching title is enough here: the tab keeps
    // its three columns although a single header is passed.
    test::waitFor(service->ensureTab(existing, headers, id, tab));
    // A known tab: its header row is read once, and found in place.
    EXPECT_EQ(requestCount(), before + 1);
    EXPECT_EQ(rowsOf(tab), (QList<QStringList>{{"Date", "Merchant", "Amount"}}));
    // The map is reset to what was first read, so the saved request can come only from what the
    // service itself remembers about this tab.
    existing = ids;
    headers = QStringList{QStringLiteral("Date")};
    id = ss;
    test::waitFor(service->ensureTab(existing, headers, id, tab));
    EXPECT_EQ(requestCount(), before + 1);

    existing = ids;
    headers = QStringList{QStringLiteral("Name"), QStringLiteral("Percent")};
    id = ss;
    tab = QStringLiteral("Business %");
    // The title is missing from the map, so the tab is created, with its header in row 3 as the
    // last argument asks. That is index 2 in the rows read back.
    test::waitFor(service->ensureTab(existing, headers, id, tab, 3));
    // The tab and its header in one batch.
    EXPECT_EQ(requestCount(), before + 2);
    EXPECT_EQ(sheets->tabTitles(ss).last(), "Business %");
    EXPECT_EQ(rowsOf(QStringLiteral("Business %")).value(2), (QStringList{"Name", "Percent"}));
    EXPECT_EQ(lastPath(), "/v4/spreadsheets/" + ss + ":batchUpdate");
}

TEST_F(SheetsFixture, ATabIsNeverLeftWithoutItsHeaderWhateverTheAnswer)
{
    // The batch lands and its answer is lost, or it fails and lands nowhere: the next
    // ensureTab finds the tab with its header, or makes both.
    const QList<fake::Fault::Kind> faults{fake::Fault::Kind::DropAfterApply, fake::Fault::Kind::DropBeforeApply,
                                          fake::Fault::Kind::Status};
    for (const fake::Fault::Kind kind : faults) {
        SCOPED_TRACE(int(kind));
        const QString book = sheets->addSpreadsheet(QStringLiteral("Book"), {{QStringLiteral("Sheet1"), {}}});
        fake::Fault fault;
        fault.kind = kind;
        server().addFault("POST", QStringLiteral(":batchUpdate"), fault);
        const QStringList headers{QStringLiteral("Merchant"), QStringLiteral("Category")};
        const QString tab = QStringLiteral("Merchant Defaults");
        QString id = book;
        SheetTabIds existing = test::waitFor(service->getTabIds(id));
        // The call throws in all three cases, so an exception does not tell the caller whether the
        // tab now exists.
        EXPECT_ANY_THROW(test::waitFor(service->ensureTab(existing, headers, book, tab)));
        id = book;
        // The ids must be read again before the retry. After a lost answer the old map does not
        // list the tab, and with it the service would take the tab for a new one.
        existing = test::waitFor(service->getTabIds(id));
        test::waitFor(service->ensureTab(existing, headers, book, tab));
        SheetRow alpha{QStringLiteral("Alpha"), QStringLiteral("Tools")};
        test::waitFor(service->appendRow(alpha, book, tab));
        // The whole tab is compared, so a missing header, a second header or a gap before the
        // appended row would fail.
        EXPECT_EQ(sheets->displayedRows(book, tab), (QList<QStringList>{headers, {"Alpha", "Tools"}}));
    }
}

// What happens depends on what the header row holds: nothing, data, or something that counts as a
// header. No row already in the tab may be lost or overwritten.
TEST_F(SheetsFixture, AHeadlessTabGetsItsHeaderAndKeepsTheRowFoundThere)
{
    struct Case
    {
        const char *name;
        QList<QStringList> held; // from row 1
        int headerRow;
        QList<QStringList> expected;
    };
    const QStringList header{"Merchant", "Category"};
    // Alpha and Tools match neither title, so they count as data and the header is inserted above
    // them; the two equal rows both survive. A blank row is filled where it is, without an
    // insertion. Store with Category shares one title with the header and is left as the user
    // renamed it. With header row 3 the insertion happens there, so rows 1 and 2 do not move.
    const QList<Case> cases{
        {"data in the header row moves down", {{"Alpha", "Tools"}, {"Alpha", "Tools"}}, 1,
         {header, {"Alpha", "Tools"}, {"Alpha", "Tools"}}},
        {"a blank header row is filled", {{}, {"Alpha", "Tools"}}, 1, {header, {"Alpha", "Tools"}}},
        {"an empty tab gets its header", {}, 1, {header}},
        {"a renamed title is still the header", {{"Store", "Category"}, {"Alpha", "Tools"}}, 1,
         {{"Store", "Category"}, {"Alpha", "Tools"}}},
        {"a lower header row keeps the rows above", {{"Banner"}, {}, {"Alpha", "Tools"}}, 3,
         {{"Banner"}, {}, header, {"Alpha", "Tools"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tab = QStringLiteral("Lists");
        // The tab has the same title in every case but the spreadsheet is new, so a check
        // remembered by title alone would wrongly skip the later cases.
        const QString book = sheets->addSpreadsheet(QStringLiteral("Book"), {{tab, c.held}});
        QString id = book;
        SheetTabIds existing = test::waitFor(service->getTabIds(id));
        test::waitFor(service->ensureTab(existing, header, book, tab, c.headerRow));
        EXPECT_EQ(sheets->displayedRows(book, tab), c.expected);
        // Checked once: a second call neither reads nor writes again.
        const int before = requestCount();
        test::waitFor(service->ensureTab(existing, header, book, tab, c.headerRow));
        EXPECT_EQ(requestCount(), before);
    }
}

TEST_F(SheetsFixture, CallersInParallelRepairAHeadlessTabOnce)
{
    const QString tab = QStringLiteral("Lists");
    const QString book = sheets->addSpreadsheet(QStringLiteral("Book"), {{tab, {{"Alpha", "Tools"}}}});
    const QStringList header{"Merchant", "Category"};
    QString id = book;
    const SheetTabIds existing = test::waitFor(service->getTabIds(id));
    // Both tasks are started before either is awaited, so their work can overlap. If each found
    // Alpha in row 1 and inserted a header by itself, the tab would end up with two headers.
    QCoro::Task<> first = service->ensureTab(existing, header, book, tab);
    QCoro::Task<> second = service->ensureTab(existing, header, book, tab);
    test::waitFor(std::move(first));
    test::waitFor(std::move(second));
    EXPECT_EQ(sheets->displayedRows(book, tab), (QList<QStringList>{header, {"Alpha", "Tools"}}));
}

// An empty list of tabs still has to give a usable spreadsheet, so one tab named Sheet1 is asked
// for explicitly in the request.
TEST_F(SheetsFixture, CreateSpreadsheetNamesItsTabsAndDefaultsToSheet1)
{
    QStringList tabs;
    QString title = QStringLiteral("Plumquill");
    const QString created = test::waitFor(service->createSpreadsheet(tabs, title));
    EXPECT_EQ(sheets->tabTitles(created), QStringList{"Sheet1"});
    EXPECT_EQ(lastBody().dump(), R"({"properties":{"title":"Plumquill"},"sheets":[{"properties":{"title":"Sheet1"}}]})");
    // Asserted rather than expected because the next line dereferences the pointer. The new
    // spreadsheet is also a Drive file, placed in the root folder.
    ASSERT_NE(drive->file(created), nullptr);
    EXPECT_EQ(drive->file(created)->parents, QStringList{drive->rootId()});

    tabs = QStringList{QStringLiteral("MerchantList"), QStringLiteral("Categories"), QStringLiteral("Units")};
    title = QStringLiteral("Reference Lists");
    const QString lists = test::waitFor(service->createSpreadsheet(tabs, title));
    EXPECT_EQ(sheets->tabTitles(lists), (QStringList{"MerchantList", "Categories", "Units"}));
}

TEST_F(SheetsFixture, StructuralOpsGoInOneBatchInOrder)
{
    const int tabId = *sheets->sheetId(ss, QStringLiteral("Bob's Tab"));
    // Each cell holds its own zero-based row index, so the column read back shows directly where
    // the rows went.
    sheets->setCells(ss, QStringLiteral("Bob's Tab"), QStringLiteral("A1"), {{"0"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}});
    // The last number is the index the row should end up at. The API counts the destination before
    // the row is taken out, so a move down needs one more: 2 to 5 is sent as 6. A move up needs no
    // change: 5 to 2 is sent as 2.
    QList<SheetDimensionOp> ops{MoveDimensionOp{tabId, SheetDimension::rows, 2, 5},
                                MoveDimensionOp{tabId, SheetDimension::rows, 5, 2}};
    QString id = ss;
    test::waitFor(service->applyStructuralOps(ops, id));
    const auto body = lastBody();
    ASSERT_EQ(body["requests"].size(), 2u);
    EXPECT_EQ(body["requests"][0]["moveDimension"]["destinationIndex"], 6);
    EXPECT_EQ(body["requests"][1]["moveDimension"]["destinationIndex"], 2);
    QStringList column;
    for (const auto &r : rowsOf(QStringLiteral("Bob's Tab")))
        column.append(r.value(0));
    EXPECT_EQ(column, (QStringList{"0", "1", "2", "3", "4", "5", "6"})); // there and back

    // Operations apply in order, and later indices refer to the already changed tab. The insertion
    // at 1 pushes old row 3 to index 4, so the deletion removes "3", not "4".
    ops = {InsertDimensionOp{tabId, SheetDimension::rows, 1}, DeleteDimensionOp{tabId, SheetDimension::rows, 4}};
    id = ss;
    test::waitFor(service->applyStructuralOps(ops, id));
    column.clear();
    for (const auto &r : rowsOf(QStringLiteral("Bob's Tab")))
        column.append(r.value(0));
    EXPECT_EQ(column, (QStringList{"0", "", "1", "2", "4", "5", "6"}));

    const int before = requestCount();
    QList<SheetDimensionOp> none;
    id = ss;
    test::waitFor(service->applyStructuralOps(none, id));
    EXPECT_EQ(requestCount(), before);
}

TEST_F(SheetsFixture, TabEditsDeleteRenameProtectAndHide)
{
    const int tabId = *sheets->sheetId(ss, QStringLiteral("FY2024-25"));
    sheets->setCells(ss, QStringLiteral("FY2024-25"), QStringLiteral("A2"), {{"r2"}, {"r3"}});
    QString id = ss;
    // The row index counts from 0, so 1 removes sheet row 2 and keeps the header.
    test::waitFor(service->deleteRow(1, tabId, id));
    EXPECT_EQ(rowsOf(QStringLiteral("FY2024-25")).value(1), QStringList{"r3"});

    id = ss;
    test::waitFor(service->protectHeaderRow(1, tabId, id));
    // lastBody() returns a temporary, so the part needed is copied; a reference into it would
    // dangle after this statement.
    const auto range = lastBody()["requests"][0]["addProtectedRange"]["protectedRange"];
    // The end index is exclusive, so 0 to 1 is the first row alone. No column bounds are sent,
    // which makes the range cover the full width.
    EXPECT_EQ(range["range"].dump(), QStringLiteral(R"({"sheetId":%1,"startRowIndex":0,"endRowIndex":1})").arg(tabId).toStdString());
    // With warningOnly the user is warned before editing the header but not stopped.
    EXPECT_EQ(range["warningOnly"], true);
    EXPECT_EQ(QString::fromStdString(range["description"].get<std::string>()), GoogleSheetsService::headerProtectionDescription);
    EXPECT_EQ(sheets->protectedRanges(ss, QStringLiteral("FY2024-25")).size(), 1u);

    const int before = requestCount();
    id = ss;
    // The first argument is the last column and the final one the first column, both counted from
    // 1. Columns 8 to 7 are an empty span, so nothing is sent.
    test::waitFor(service->setColumnsHidden(7, tabId, id, 8));
    EXPECT_EQ(requestCount(), before);
    id = ss;
    test::waitFor(service->setColumnsHidden(4, tabId, id, 2));
    // Columns 2 to 4 were asked for, which are the zero-based indices 1, 2 and 3.
    EXPECT_EQ(sheets->hiddenColumns(ss, QStringLiteral("FY2024-25")), (QList<int>{1, 2, 3}));

    id = ss;
    QString title = QStringLiteral("Invoices");
    // The tab is addressed by its numeric id, which the rename does not change, so the same id
    // still serves for the deletion below.
    test::waitFor(service->renameTab(tabId, id, title));
    EXPECT_EQ(sheets->tabTitles(ss).first(), "Invoices");
    id = ss;
    test::waitFor(service->deleteTab(tabId, id));
    EXPECT_EQ(sheets->tabTitles(ss), QStringList{"Bob's Tab"});
}

TEST_F(SheetsFixture, ApiErrorsReachTheCallerWithStatusAndMessage)
{
    QString cells = QStringLiteral("A1:B");
    QString id = ss;
    QString tab = QStringLiteral("No Such Tab");
    // A try block is used because the exception's contents are checked. The failure after the call
    // is needed, as the test would otherwise pass when nothing is thrown.
    try {
        test::waitFor(service->getRows(cells, id, tab));
        ADD_FAILURE() << "expected ApiException";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_FALSE(e.serverMessage().isEmpty());
    }
}

TEST_F(SheetsFixture, SpreadsheetExportsAsXlsxThroughDrive)
{
    QString id = ss;
    // The spreadsheet id is used as a Drive file id, and the export goes through driveService
    // rather than the Sheets service.
    const QByteArray bytes = test::waitFor(driveService->exportSheetAsXlsx(id));
    EXPECT_EQ(bytes, sheets->exportBytes(ss));
    EXPECT_EQ(server().journal().last().path, "/drive/v3/files/" + ss + "/export");
    EXPECT_EQ(server().journal().last().queryValue("mimeType"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}


// A read gives the value a cell holds, not the way the spreadsheet shows it: a figure typed as
// money or shown in a currency or grouped format is its number, texts stay texts, and dates
// and times come as the text they show.
TEST_F(SheetsFixture, ReadsGiveTheValuesTheCellsHoldWhateverTheirFormat)
{
    const QString currency = QStringLiteral("\"$\"#,##0.00");
    // The cases become the cells of row 1 from left to right, so their order matters: "=D1*2"
    // refers to the fourth case, 12.50, and gives 25. A case inserted before that one would shift
    // the reference. There is room for 26 cases, because the reads stop at column Z.
    const struct
    {
        const char *typed;
        QString columnFormat;
        const char *read;
    } cases[] = {
        {"$1.50", {}, "1.5"},
        {"1,234.50", {}, "1234.5"},
        {"-£3", {}, "-3"},
        {"12.50", currency, "12.5"},
        {"1234.5", QStringLiteral("#,##0.00"), "1234.5"},
        {"=D1*2", currency, "25"},
        {"12.50", {}, "12.5"},
        {"1720000000000", {}, "1720000000000"},
        {"0.1", {}, "0.1"},
        {"'007", currency, "007"},
        {"'$1.50", {}, "$1.50"},
        {"1/2 price", {}, "1/2 price"},
        {"2024-07-01", {}, "2024-07-01"},
        {"TRUE", {}, "TRUE"},
        {"=1/0", {}, "#DIV/0!"},
    };
    QStringList typed;
    // Decoded as UTF-8 because the pound sign takes more than one byte.
    for (const auto &c : cases)
        typed << QString::fromUtf8(c.typed);
    const QString tab = QStringLiteral("Bob's Tab");
    sheets->setCells(ss, tab, QStringLiteral("A1"), {typed});
    for (int i = 0; i < int(std::size(cases)); ++i) {
        if (!cases[i].columnFormat.isEmpty()) {
            // columnLetter counts from 1, so the case at index 3 gets D and its format is set on
            // D:D.
            const QString column = columnLetter(i + 1);
            sheets->setNumberFormat(ss, tab, column + u':' + column, cases[i].columnFormat);
        }
    }
    // These assertions prove that the sheet shows something other than the stored number; without
    // that, the reads below would pass even if they returned the displayed text.
    ASSERT_EQ(sheets->displayed(ss, tab, QStringLiteral("D1")), "$12.50"); // as the user sees them
    ASSERT_EQ(sheets->displayed(ss, tab, QStringLiteral("B1")), "1,234.50");

    QString id = ss;
    QString title = tab;
    QString cells = QStringLiteral("A1:Z1");
    // The same row is read by getRows and by batchGetRows, since both must give the same values.
    const SheetRows one = test::waitFor(service->getRows(cells, id, title));
    id = ss;
    QList<SheetRangeRequest> ranges{{QStringLiteral("A1:Z1"), tab}};
    const QList<SheetRows> batch = test::waitFor(service->batchGetRows(ranges, id));
    ASSERT_EQ(one.size(), 1);
    ASSERT_EQ(batch.value(0).size(), 1);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].typed);
        // Compared as text, so the form of a number counts as well: 1720000000000 must not turn
        // into an exponent, and 0.1 must not gain extra digits.
        EXPECT_EQ(one[0].value(i).toString(), QString::fromUtf8(cases[i].read));
        EXPECT_EQ(batch[0][0].value(i).toString(), QString::fromUtf8(cases[i].read));
    }
}

} // namespace pq
