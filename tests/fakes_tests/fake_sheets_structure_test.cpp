// The fake Sheets' spreadsheet routes pinned from the Sheets v4 reference: create, the fields
// masks of spreadsheets.get, and batch updates applied in order, all or nothing.
#include "fake_http.h"

namespace pq::test {
namespace {

using Rows = QList<QStringList>;

// The tests seed a spreadsheet directly through sheets(), change it over HTTP, then compare both
// the reply and the state the fake now holds.
class FakeSheetsStructureTest : public FakeGoogleApiFixture
{
protected:
    // Requests must be a JSON array. The ":batchUpdate" suffix stays outside encoded(), which
    // would turn its colon into %3A.
    HttpAnswer batch(const QString &id, const json &requests)
    {
        return post("/v4/spreadsheets/" + encoded(id) + ":batchUpdate", json{{"requests", requests}});
    }

    // Indices are zero-based and the end is exclusive: 2 to 3 is the single row at index 2, the
    // third row of the sheet.
    static json range(int sheetId, const char *dimension, int start, int end)
    {
        return json{{"sheetId", sheetId}, {"dimension", dimension}, {"startIndex", start}, {"endIndex", end}};
    }

    // Returns the new spreadsheet's id. The tab gets the default grid of 1000 rows by 26 columns
    // however few rows are given, and the out-of-grid checks below count on that size.
    QString seeded(const Rows &rows, const QString &tab = QStringLiteral("T"))
    {
        return sheets().addSpreadsheet(QStringLiteral("Book"), {{tab, rows}});
    }

    // value(0) gives an empty string for a row without cells, where at(0) would assert.
    QStringList columnA(const QString &id, const QString &tab = QStringLiteral("T"))
    {
        QStringList out;
        for (const QStringList &row : sheets().displayedRows(id, tab))
            out.append(row.value(0));
        return out;
    }
};

TEST_F(FakeSheetsStructureTest, CreateMakesTabsAndPutsTheFileAtTheTopOfMyDrive)
{
    HttpAnswer reply = post("/v4/spreadsheets", json::parse(R"({"properties":{"title":"Reference Lists"},
        "sheets":[{"properties":{"title":"Categories"}},{"properties":{"title":"Merchants"}}]})"));
    // ASSERT rather than EXPECT, because the lines below read fields that an error answer would
    // not have.
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    json answer = reply.json();
    const QString id = QString::fromStdString(answer["spreadsheetId"].get<std::string>());
    EXPECT_EQ(answer["properties"]["title"], "Reference Lists");
    ASSERT_EQ(answer["sheets"].size(), 2u);
    const json first = answer["sheets"][0]["properties"];
    EXPECT_EQ(first["title"], "Categories");
    EXPECT_EQ(first["index"], 0);
    // Compares the whole object, so an additional grid property would fail as well as a wrong
    // size.
    EXPECT_EQ(first["gridProperties"], json::parse(R"({"rowCount":1000,"columnCount":26})"));
    EXPECT_NE(first["sheetId"], answer["sheets"][1]["properties"]["sheetId"]);

    // The same id is looked up in Drive: one create call must leave a file there as well as a
    // spreadsheet.
    const fake::DriveFile *file = drive().file(id);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name, QStringLiteral("Reference Lists"));
    EXPECT_EQ(file->mimeType, QStringLiteral("application/vnd.google-apps.spreadsheet"));
    EXPECT_EQ(file->parents, QStringList{drive().rootId()});

    // Without sheets the spreadsheet gets the one default tab.
    answer = post("/v4/spreadsheets", json::parse(R"({"properties":{"title":"Cashbook"}})")).json();
    EXPECT_EQ(answer["sheets"][0]["properties"]["title"], "Sheet1");
    EXPECT_EQ(answer["sheets"][0]["properties"]["sheetId"], 0);
    // Tab titles are compared without regard to case, so "A" and "a" collide and the create is
    // refused.
    EXPECT_EQ(post("/v4/spreadsheets", json::parse(R"({"sheets":[{"properties":{"title":"A"}},{"properties":{"title":"a"}}]})")).status,
              400);

    // A spreadsheet file made through Drive opens as an empty spreadsheet.
    const QString made = drive().addFile(QStringLiteral("Made in Drive"), QStringLiteral("root"),
                                         QStringLiteral("application/vnd.google-apps.spreadsheet"));
    // The mask strips everything but the titles, which lets the whole answer be compared without
    // knowing the ids.
    answer = get("/v4/spreadsheets/" + made.toUtf8() + "?fields=" + encoded(QStringLiteral("properties.title,sheets.properties.title"))).json();
    EXPECT_EQ(answer, json::parse(R"({"properties":{"title":"Made in Drive"},"sheets":[{"properties":{"title":"Sheet1"}}]})"));
    // Any other file is not a spreadsheet.
    const QString pdf = drive().addFile(QStringLiteral("r.pdf"), QStringLiteral("root"), QStringLiteral("application/pdf"));
    EXPECT_EQ(get("/v4/spreadsheets/" + pdf.toUtf8()).status, 404);
}

TEST_F(FakeSheetsStructureTest, GetAnswersTheFieldsMasksTheClientUses)
{
    // The last two values of the first tab are its row and column counts. The second tab leaves
    // them out and gets the defaults, hence the 30 and 26 columns expected further down.
    const QString id = sheets().addSpreadsheet(QStringLiteral("Book"), {{QStringLiteral("FY 2024-25"), {}, 1000, 30},
                                                                        {QStringLiteral("Categories"), {}}});
    const int first = *sheets().sheetId(id, QStringLiteral("FY 2024-25"));
    const int second = *sheets().sheetId(id, QStringLiteral("Categories"));
    // Encodes the mask because it contains parentheses and commas; the fake has to decode it
    // before parsing.
    auto masked = [&](const char *fields) {
        return get("/v4/spreadsheets/" + id.toUtf8() + "?fields=" + encoded(QString::fromLatin1(fields))).json();
    };
    // Whole answers are compared, so a field that slips past the mask fails the test just as a
    // missing one does.
    EXPECT_EQ(masked("sheets.properties(sheetId,title)"),
              json::parse(QStringLiteral(R"({"sheets":[{"properties":{"sheetId":%1,"title":"FY 2024-25"}},
                                             {"properties":{"sheetId":%2,"title":"Categories"}}]})")
                              .arg(first)
                              .arg(second)
                              .toStdString()));
    EXPECT_EQ(masked("sheets.properties(sheetId,title,index)")["sheets"][1]["properties"]["index"], 1);
    // A mask nested two deep: rowCount has to be absent although its sibling columnCount is shown.
    EXPECT_EQ(masked("sheets.properties(title,gridProperties(columnCount))"),
              json::parse(R"({"sheets":[{"properties":{"title":"FY 2024-25","gridProperties":{"columnCount":30}}},
                                        {"properties":{"title":"Categories","gridProperties":{"columnCount":26}}}]})"));
    // The unclosed parenthesis must be refused, not read as if it were complete.
    EXPECT_EQ(get("/v4/spreadsheets/" + id.toUtf8() + "?fields=" + encoded(QStringLiteral("sheets(properties"))).status, 400);
}

TEST_F(FakeSheetsStructureTest, AddsAndDeletesTabs)
{
    const QString id = seeded({{"x"}});
    HttpAnswer reply = batch(id, json::parse(R"([{"addSheet":{"properties":{"title":"Invoices"}}}])"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const json added = reply.json()["replies"][0]["addSheet"]["properties"];
    EXPECT_EQ(added["title"], "Invoices");
    // A new tab goes after the existing ones: "T" holds index 0, so this one gets 1.
    EXPECT_EQ(added["index"], 1);
    EXPECT_EQ(sheets().tabTitles(id), (QStringList{"T", "Invoices"}));
    EXPECT_EQ(added["sheetId"], *sheets().sheetId(id, QStringLiteral("Invoices")));

    // Differs from the existing "Invoices" only in case, which is enough to count as a duplicate.
    EXPECT_EQ(batch(id, json::parse(R"([{"addSheet":{"properties":{"title":"invoices"}}}])")).status, 400);
    EXPECT_EQ(batch(id, json::parse(R"([{"deleteSheet":{"sheetId":4242}}])")).status, 400);
    // The brace depth matters: json{{{"kind", ...}}} is an array holding one object, while one
    // pair of braces fewer gives a bare object, and batch() needs the array.
    ASSERT_EQ(batch(id, json{{{"deleteSheet", {{"sheetId", added["sheetId"]}}}}}).status, 200);
    EXPECT_EQ(sheets().tabTitles(id), QStringList{"T"});
    // A spreadsheet must keep at least one tab, so deleting the only one left is refused and "T"
    // stays.
    const HttpAnswer last = batch(id, json{{{"deleteSheet", {{"sheetId", *sheets().sheetId(id, QStringLiteral("T"))}}}}});
    EXPECT_EQ(last.status, 400);
    EXPECT_EQ(sheets().tabTitles(id), QStringList{"T"});
}

TEST_F(FakeSheetsStructureTest, MoveDimensionCountsTheDestinationBeforeTheMove)
{
    // Each row is labelled with its original index, so an expected list reads directly as the new
    // order.
    const Rows rows{{"r0"}, {"r1"}, {"r2"}, {"r3"}, {"r4"}, {"r5"}, {"r6"}};
    // A move down lands at destination minus the number of rows moved, because those rows leave
    // from above it. For {1, 3, 4} two rows leave, so they start at 4 - 2 = 2, right after r0 and
    // r3. A move up needs no correction: {5, 6, 2} lands at 2.
    const struct
    {
        int start, end, destination;
        QStringList expected;
    } cases[] = {
        // Row 2 to after row 5: the destination counts row 2 still in place.
        {2, 3, 6, {"r0", "r1", "r3", "r4", "r5", "r2", "r6"}},
        // Row 5 up to position 2.
        {5, 6, 2, {"r0", "r1", "r5", "r2", "r3", "r4", "r6"}},
        // The reference's own example: rows 1 and 2 to between 3 and 4.
        {1, 3, 4, {"r0", "r3", "r1", "r2", "r4", "r5", "r6"}},
        // Onto its own start or end: nothing moves.
        {3, 4, 4, {"r0", "r1", "r2", "r3", "r4", "r5", "r6"}},
        {3, 4, 3, {"r0", "r1", "r2", "r3", "r4", "r5", "r6"}},
    };
    for (const auto &c : cases) {
        // A fresh spreadsheet for each case, so no move builds on the result of an earlier one.
        const QString id = seeded(rows);
        const int sheet = *sheets().sheetId(id, QStringLiteral("T"));
        const HttpAnswer reply = batch(id, json{{{"moveDimension", {{"source", range(sheet, "ROWS", c.start, c.end)},
                                                                    {"destinationIndex", c.destination}}}}});
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(columnA(id), c.expected) << c.start << "→" << c.destination;
    }

    // Columns follow the same rule, and their hidden state travels with them.
    const QString id = seeded({{"a", "b", "c", "d"}});
    const int sheet = *sheets().sheetId(id, QStringLiteral("T"));
    // Hides column "b" at index 1, to be followed through the moves below.
    ASSERT_EQ(batch(id, json{{{"updateDimensionProperties", {{"range", range(sheet, "COLUMNS", 1, 2)},
                                                             {"properties", {{"hiddenByUser", true}}},
                                                             {"fields", "hiddenByUser"}}}}})
                  .status,
              200);
    // Destination 4 lies just after "d"; one column leaves from before it, so "b" lands at 4 - 1 =
    // 3, and the hidden index has to become 3 too.
    ASSERT_EQ(batch(id, json{{{"moveDimension", {{"source", range(sheet, "COLUMNS", 1, 2)}, {"destinationIndex", 4}}}}}).status, 200);
    EXPECT_EQ(sheets().displayedRows(id, QStringLiteral("T")), (Rows{{"a", "c", "d", "b"}}));
    EXPECT_EQ(sheets().hiddenColumns(id, QStringLiteral("T")), QList<int>{3});
    // Moving back towards the front needs no correction: from 3 to exactly 0.
    ASSERT_EQ(batch(id, json{{{"moveDimension", {{"source", range(sheet, "COLUMNS", 3, 4)}, {"destinationIndex", 0}}}}}).status, 200);
    EXPECT_EQ(sheets().displayedRows(id, QStringLiteral("T")), (Rows{{"b", "a", "c", "d"}}));

    // Into itself or past the grid: refused.
    EXPECT_EQ(batch(id, json{{{"moveDimension", {{"source", range(sheet, "ROWS", 1, 4)}, {"destinationIndex", 2}}}}}).status, 400);
    // The grid has 1000 rows, so its end is 1000 and 1001 lies past it. The refusal before this
    // one differs from the no-op cases in the table because 2 is strictly inside rows 1 to 4, not
    // at either edge.
    EXPECT_EQ(batch(id, json{{{"moveDimension", {{"source", range(sheet, "ROWS", 1, 2)}, {"destinationIndex", 1001}}}}}).status, 400);
}

TEST_F(FakeSheetsStructureTest, InsertAndDeleteShiftCellsAndProperties)
{
    const QString id = seeded({{"h", "x"}, {"r1", "y"}, {"r2", "z"}});
    const int sheet = *sheets().sheetId(id, QStringLiteral("T"));
    // Hides the "x" column at index 1 and protects the first row, so the inserts and deletes below
    // have properties to shift as well as cells. One arg() call fills both %1 places.
    ASSERT_EQ(batch(id, json::parse(QStringLiteral(R"([
        {"updateDimensionProperties":{"range":{"sheetId":%1,"dimension":"COLUMNS","startIndex":1,"endIndex":2},
                                      "properties":{"hiddenByUser":true},"fields":"hiddenByUser"}},
        {"addProtectedRange":{"protectedRange":{"range":{"sheetId":%1,"startRowIndex":0,"endRowIndex":1},
                                                "description":"header","warningOnly":true}}}])")
                                         .arg(sheet)
                                         .toStdString()))
                  .status,
              200);

    // The row goes in above everything, where there is no earlier row to inherit from, so the flag
    // must be false. The column takes its properties from column A, which is visible, and so it
    // must not show up among the hidden ones.
    HttpAnswer reply = batch(id, json{{{"insertDimension", {{"range", range(sheet, "ROWS", 0, 1)}, {"inheritFromBefore", false}}}},
                                     {{"insertDimension", {{"range", range(sheet, "COLUMNS", 1, 2)}, {"inheritFromBefore", true}}}}});
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    // The blank row comes back with no cells at all, while the blank column shows as "" because a
    // filled cell follows it.
    EXPECT_EQ(sheets().displayedRows(id, QStringLiteral("T")), (Rows{{}, {"h", "", "x"}, {"r1", "", "y"}, {"r2", "", "z"}}));
    // Inserting enlarges the grid instead of pushing the last row or column out: 1000 + 1 and 26 +
    // 1.
    EXPECT_EQ(sheets().tab(id, QStringLiteral("T"))->rowCount, 1001);
    EXPECT_EQ(sheets().tab(id, QStringLiteral("T"))->columnCount, 27);
    // "x" was pushed from index 1 to 2 and its hidden state went with it.
    EXPECT_EQ(sheets().hiddenColumns(id, QStringLiteral("T")), QList<int>{2});
    // The protected range started as rows 0 to 1; an insert at its own start shifts it whole
    // rather than stretching it.
    EXPECT_EQ(sheets().protectedRanges(id, QStringLiteral("T"))[0]["range"]["startRowIndex"], 1);
    EXPECT_EQ(sheets().protectedRanges(id, QStringLiteral("T"))[0]["range"]["endRowIndex"], 2);

    // The indices refer to the grid after the inserts: row 2 is now "r1", and column 1 is the
    // blank one just added. Removing that column brings "x" back to index 1.
    reply = batch(id, json{{{"deleteDimension", {{"range", range(sheet, "ROWS", 2, 3)}}}},
                           {{"deleteDimension", {{"range", range(sheet, "COLUMNS", 1, 2)}}}}});
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(sheets().displayedRows(id, QStringLiteral("T")), (Rows{{}, {"h", "x"}, {"r2", "z"}}));
    EXPECT_EQ(sheets().hiddenColumns(id, QStringLiteral("T")), QList<int>{1});
    EXPECT_EQ(sheets().tab(id, QStringLiteral("T"))->rowCount, 1000);

    // Inheriting from before the first row, deleting past the grid or every row: refused.
    EXPECT_EQ(batch(id, json{{{"insertDimension", {{"range", range(sheet, "ROWS", 0, 1)}, {"inheritFromBefore", true}}}}}).status, 400);
    // Starts on the last row, 999, but ends one past the grid; the request is refused, not trimmed
    // to fit.
    EXPECT_EQ(batch(id, json{{{"deleteDimension", {{"range", range(sheet, "ROWS", 999, 1001)}}}}}).status, 400);
    // Rows 0 to 1000 are the whole grid again after the earlier delete, and a tab cannot lose its
    // last row.
    EXPECT_EQ(batch(id, json{{{"deleteDimension", {{"range", range(sheet, "ROWS", 0, 1000)}}}}}).status, 400);
}

TEST_F(FakeSheetsStructureTest, UpdateSheetPropertiesRenamesAndReordersByBeforeMoveIndices)
{
    const QString id = sheets().addSpreadsheet(QStringLiteral("Book"), {{QStringLiteral("S1"), {}}, {QStringLiteral("S2"), {}},
                                                                        {QStringLiteral("S3"), {}}});
    // Looks the id up by current title at each call, so it works whatever order the tabs are in.
    auto sheetOf = [&](const char *title) { return *sheets().sheetId(id, QString::fromLatin1(title)); };
    // Only "index" is named in the fields mask, so the title is not part of the update.
    auto setIndex = [&](const char *title, int index) {
        return batch(id, json{{{"updateSheetProperties",
                                {{"properties", {{"sheetId", sheetOf(title)}, {"index", index}}}, {"fields", "index"}}}}});
    };
    // Moving S1 ahead of S2 takes index 2, as the reference says.
    ASSERT_EQ(setIndex("S1", 2).status, 200);
    // S1 left index 0, ahead of its target, so the requested 2 becomes 2 - 1 = 1.
    EXPECT_EQ(sheets().tabTitles(id), (QStringList{"S2", "S1", "S3"}));
    // Moving towards the front is taken literally: S3 goes from 2 to 0.
    ASSERT_EQ(setIndex("S3", 0).status, 200);
    EXPECT_EQ(sheets().tabTitles(id), (QStringList{"S3", "S2", "S1"}));
    ASSERT_EQ(setIndex("S2", 2).status, 200); // its own index + 1: no change
    EXPECT_EQ(sheets().tabTitles(id), (QStringList{"S3", "S2", "S1"}));
    // 3 is the number of tabs and still valid, because it is counted with S3 in place: 3 - 1 = 2,
    // the last position.
    ASSERT_EQ(setIndex("S3", 3).status, 200);
    EXPECT_EQ(sheets().tabTitles(id), (QStringList{"S2", "S1", "S3"}));

    // Renaming by id with only "title" in the mask must leave the order alone.
    ASSERT_EQ(batch(id, json{{{"updateSheetProperties",
                               {{"properties", {{"sheetId", sheetOf("S1")}, {"title", "Invoices"}}}, {"fields", "title"}}}}})
                  .status,
              200);
    EXPECT_EQ(sheets().tabTitles(id), (QStringList{"S2", "Invoices", "S3"}));
    // A title already taken, or no fields: refused.
    EXPECT_EQ(batch(id, json{{{"updateSheetProperties", {{"properties", {{"sheetId", sheetOf("S2")}, {"title", "s3"}}}, {"fields", "title"}}}}})
                  .status,
              400);
    // A missing mask is an error, not a request to update whatever properties were sent. The
    // refusal before it comes from "s3" matching the existing "S3" regardless of case.
    EXPECT_EQ(batch(id, json{{{"updateSheetProperties", {{"properties", {{"sheetId", sheetOf("S2")}, {"title", "X"}}}}}}}).status, 400);
}

TEST_F(FakeSheetsStructureTest, ProtectedRangesAndHiddenColumnsAreKeptAndShown)
{
    const QString id = seeded({{"Date", "Total"}});
    const int sheet = *sheets().sheetId(id, QStringLiteral("T"));
    const json protect = json::parse(QStringLiteral(R"([{"addProtectedRange":{"protectedRange":{
        "range":{"sheetId":%1,"startRowIndex":0,"endRowIndex":1},
        "description":"Column titles","warningOnly":true}}}])")
                                         .arg(sheet)
                                         .toStdString());
    HttpAnswer reply = batch(id, protect);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    // Taken from the reply rather than from the request, because the fake adds a protectedRangeId
    // that the comparisons below need.
    const json stored = reply.json()["replies"][0]["addProtectedRange"]["protectedRange"];
    EXPECT_TRUE(stored["protectedRangeId"].is_number_integer());
    EXPECT_EQ(stored["warningOnly"], true);
    // The same object must be visible through the fake's own interface and, on the next line, in a
    // GET without a mask.
    EXPECT_EQ(sheets().protectedRanges(id, QStringLiteral("T")), json::array({stored}));
    EXPECT_EQ(get("/v4/spreadsheets/" + id.toUtf8()).json()["sheets"][0]["protectedRanges"], json::array({stored}));

    // These columns lie beyond the two that hold data: hiding depends on the grid, not on cells
    // being filled. The exclusive end makes 7 to 12 the five columns 7 through 11.
    ASSERT_EQ(batch(id, json{{{"updateDimensionProperties", {{"range", range(sheet, "COLUMNS", 7, 12)},
                                                             {"properties", {{"hiddenByUser", true}}},
                                                             {"fields", "hiddenByUser"}}}}})
                  .status,
              200);
    EXPECT_EQ(sheets().hiddenColumns(id, QStringLiteral("T")), (QList<int>{7, 8, 9, 10, 11}));
    // Starts inside the 26 columns but ends at 30, so the whole request is refused rather than
    // hiding columns 20 to 25.
    EXPECT_EQ(batch(id, json{{{"updateDimensionProperties", {{"range", range(sheet, "COLUMNS", 20, 30)},
                                                             {"properties", {{"hiddenByUser", true}}},
                                                             {"fields", "hiddenByUser"}}}}})
                  .status,
              400);
}

TEST_F(FakeSheetsStructureTest, FormattingRequestsAreStoredAsTheyArrived)
{
    const QString id = seeded({{"Date", "Total"}});
    const int sheet = *sheets().sheetId(id, QStringLiteral("T"));
    // One request of each of seven formatting kinds. Some ranges leave bounds out, such as the
    // validation without an endRowIndex, and must be accepted as open-ended.
    const json requests = json::parse(QStringLiteral(R"([
        {"repeatCell":{"range":{"sheetId":%1,"startRowIndex":0,"endRowIndex":1},
                       "cell":{"userEnteredFormat":{"textFormat":{"bold":true}}},"fields":"userEnteredFormat.textFormat.bold"}},
        {"updateBorders":{"range":{"sheetId":%1,"startRowIndex":0,"endRowIndex":1,"startColumnIndex":0,"endColumnIndex":2},
                          "bottom":{"style":"SOLID"}}},
        {"mergeCells":{"range":{"sheetId":%1,"startRowIndex":2,"endRowIndex":3,"startColumnIndex":0,"endColumnIndex":2},
                       "mergeType":"MERGE_ALL"}},
        {"addConditionalFormatRule":{"rule":{"ranges":[{"sheetId":%1,"startColumnIndex":1,"endColumnIndex":2}],
                                             "booleanRule":{"condition":{"type":"NUMBER_LESS","values":[{"userEnteredValue":"0"}]},
                                                            "format":{"textFormat":{"foregroundColor":{"red":1}}}}},"index":0}},
        {"setDataValidation":{"range":{"sheetId":%1,"startRowIndex":1,"startColumnIndex":2,"endColumnIndex":3},
                              "rule":{"condition":{"type":"ONE_OF_LIST","values":[{"userEnteredValue":"Yes"}]}}}},
        {"autoResizeDimensions":{"dimensions":{"sheetId":%1,"dimension":"COLUMNS","startIndex":0,"endIndex":2}}},
        {"updateCells":{"range":{"sheetId":%1,"startRowIndex":0,"endRowIndex":1,"startColumnIndex":0,"endColumnIndex":1},
                        "rows":[{"values":[{"note":"Dates as typed"}]}],"fields":"note"}}])")
                                          .arg(sheet)
                                          .toStdString());
    const HttpAnswer reply = batch(id, requests);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    // Each request gets an entry in replies, so a client can match answers to requests by
    // position.
    EXPECT_EQ(reply.json()["replies"].size(), requests.size());
    EXPECT_EQ(sheets().formattingRequests(id), requests);
    const json got = get("/v4/spreadsheets/" + id.toUtf8() + "?fields=" + encoded(QStringLiteral("sheets(merges,conditionalFormats)"))).json();
    // Index 2 is the mergeCells request above; a merge is reported as its bare range, without the
    // merge type.
    EXPECT_EQ(got["sheets"][0]["merges"], json::array({requests[2]["mergeCells"]["range"]}));
    EXPECT_EQ(got["sheets"][0]["conditionalFormats"].size(), 1u);
    ASSERT_EQ(batch(id, json{{{"deleteConditionalFormatRule", {{"sheetId", sheet}, {"index", 0}}}}}).status, 200);
    // Once the last rule is gone the key is left out altogether, not sent as an empty array.
    EXPECT_FALSE(get("/v4/spreadsheets/" + id.toUtf8()).json()["sheets"][0].contains("conditionalFormats"));
    // The same deletion a second time: no rule is left at index 0, so it is refused.
    EXPECT_EQ(batch(id, json{{{"deleteConditionalFormatRule", {{"sheetId", sheet}, {"index", 0}}}}}).status, 400);
    // Values are untouched by formatting.
    EXPECT_EQ(sheets().displayedRows(id, QStringLiteral("T")), (Rows{{"Date", "Total"}}));

    // A range past the grid or an unknown tab is refused like any other request.
    EXPECT_EQ(batch(id, json::parse(QStringLiteral(R"([{"repeatCell":{"range":{"sheetId":%1,"startColumnIndex":0,"endColumnIndex":27},
        "cell":{},"fields":"userEnteredFormat"}}])").arg(sheet).toStdString())).status, 400);
    // No tab has id 77; the "*" mask and empty cell do not make up for an unknown sheet.
    EXPECT_EQ(batch(id, json::parse(R"([{"repeatCell":{"range":{"sheetId":77},"cell":{},"fields":"*"}}])")).status, 400);
    // The log should hold the seven original requests plus the one deletion that succeeded. The
    // repeated deletion and the two bad repeatCell requests were refused, so they must not appear.
    json stored = requests;
    stored.push_back(json{{"deleteConditionalFormatRule", {{"sheetId", sheet}, {"index", 0}}}});
    EXPECT_EQ(sheets().formattingRequests(id), stored);
}

TEST_F(FakeSheetsStructureTest, StylingTwiceKeepsMergesAndRefusesASecondBanding)
{
    const QString id = seeded({{"Date", "Total"}});
    const int sheet = *sheets().sheetId(id, QStringLiteral("T"));
    // The placeholders are the sheet id and then the first and end column. Chained arg() calls
    // fill the lowest number left, so they must be given in that order.
    const QString merge = QStringLiteral(R"({"mergeCells":{"range":{"sheetId":%1,"startRowIndex":0,"endRowIndex":1,
        "startColumnIndex":%2,"endColumnIndex":%3},"mergeType":"MERGE_ALL"}})");
    // Here the second and third placeholders are rows, while the columns stay fixed at 0 to 4.
    const QString banding = QStringLiteral(R"({"addBanding":{"bandedRange":{"range":{"sheetId":%1,"startRowIndex":%2,
        "endRowIndex":%3,"startColumnIndex":0,"endColumnIndex":4},"rowProperties":{"firstBandColorStyle":{"rgbColor":{"red":1}}}}}})");
    // Wraps the text in brackets to make the array batch() needs; several requests can be joined
    // with commas.
    auto requests = [](const QString &text) { return json::parse("[" + text.toStdString() + "]"); };

    HttpAnswer reply = batch(id, requests(merge.arg(sheet).arg(0).arg(2) + u',' + banding.arg(sheet).arg(1).arg(10)));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    // The banding was the second request, so its result is replies[1]. The id assigned there is
    // needed for the deletion below.
    const json banded = reply.json()["replies"][1]["addBanding"]["bandedRange"];
    EXPECT_TRUE(banded["bandedRangeId"].is_number_integer());

    // The same merge again, or a larger one around it, is fine; one that cuts it is not.
    EXPECT_EQ(batch(id, requests(merge.arg(sheet).arg(0).arg(2))).status, 200);
    // Columns 0 to 3 fully contain the existing merge of 0 to 2, so the larger range takes its
    // place.
    EXPECT_EQ(batch(id, requests(merge.arg(sheet).arg(0).arg(3))).status, 200);
    // Columns 2 to 4 share only column 2 with the merge, now 0 to 3, and would cut it in two.
    EXPECT_EQ(batch(id, requests(merge.arg(sheet).arg(2).arg(4))).status, 400);
    // A single merge remains after three accepted requests: repeating one adds no duplicate, and
    // the larger one absorbed the smaller.
    EXPECT_EQ(get("/v4/spreadsheets/" + id.toUtf8() + "?fields=" + encoded(QStringLiteral("sheets.merges"))).json()["sheets"][0]["merges"].size(), 1u);

    // Alternating colours cannot overlap; deleting the first makes room again.
    EXPECT_EQ(batch(id, requests(banding.arg(sheet).arg(5).arg(20))).status, 400);
    // Deletion goes by the assigned id. The banding of rows 1 to 10 blocked rows 5 to 20 because
    // both cover rows 5 to 9; with it gone, the same request passes.
    ASSERT_EQ(batch(id, json::array({json{{"deleteBanding", {{"bandedRangeId", banded["bandedRangeId"]}}}}})).status, 200);
    EXPECT_EQ(batch(id, requests(banding.arg(sheet).arg(5).arg(20))).status, 200);
}

TEST_F(FakeSheetsStructureTest, ABatchWithAnInvalidRequestAppliesNothing)
{
    const QString id = seeded({{"a"}, {"b"}, {"c"}});
    const int sheet = *sheets().sheetId(id, QStringLiteral("T"));
    // The first three requests are valid and each would leave a visible trace: a new tab, a new
    // title, a missing row. Only the fourth fails, its row 5000 being far past the 1000-row grid,
    // so the earlier ones must be undone or never take effect.
    const json requests = json::array({
        json{{"addSheet", {{"properties", {{"title", "New"}}}}}},
        json{{"updateSheetProperties", {{"properties", {{"sheetId", sheet}, {"title", "Renamed"}}}, {"fields", "title"}}}},
        json{{"deleteDimension", {{"range", range(sheet, "ROWS", 0, 1)}}}},
        json{{"deleteDimension", {{"range", range(sheet, "ROWS", 5000, 5001)}}}},
    });
    const HttpAnswer reply = batch(id, requests);
    EXPECT_EQ(reply.status, 400);
    const std::string message = reply.json()["error"]["message"];
    // rfind with position 0 tests for a prefix. The index is zero-based, so requests[3] names the
    // fourth request; the wording after the colon is left open.
    EXPECT_EQ(message.rfind("Invalid requests[3].deleteDimension:", 0), 0u) << message;
    EXPECT_EQ(sheets().tabTitles(id), QStringList{"T"});
    EXPECT_EQ(columnA(id), (QStringList{"a", "b", "c"}));

    // An unknown kind, or two kinds in one request, fail the same way.
    EXPECT_EQ(batch(id, json::parse(R"([{"addSheet":{"properties":{"title":"New"}}},{"frobnicate":{}}])")).status, 400);
    EXPECT_EQ(batch(id, json::parse(R"([{"addSheet":{},"deleteSheet":{"sheetId":0}}])")).status, 400);
    // The "New" tab of the batch with the unknown kind was valid by itself, yet it must not have
    // been added.
    EXPECT_EQ(sheets().tabTitles(id), QStringList{"T"});

    // Later requests see the effect of earlier ones.
    const HttpAnswer ok = batch(id, json::parse(R"([{"addSheet":{"properties":{"title":"New","sheetId":9}}},
        {"updateSheetProperties":{"properties":{"sheetId":9,"index":0},"fields":"index"}}])"));
    // The second request refers to id 9, which exists only once the first has been applied, so a
    // check of the whole batch against the starting state would wrongly refuse it.
    ASSERT_EQ(ok.status, 200) << ok.body.toStdString();
    EXPECT_EQ(sheets().tabTitles(id), (QStringList{"New", "T"}));
}

TEST_F(FakeSheetsStructureTest, FormulasFollowTheirCellsThroughStructuralChanges)
{
    // In T, A1 to A3 hold 1, 2 and 3, and A4 sums them to 6. The second tab shows T's total, T's
    // A2, and its own A1 added to itself: 6, 2 and 12. The apostrophe in its title has to be
    // doubled inside a formula, so the cases also cover quoted names.
    auto make = [this] {
        const QString id = sheets().addSpreadsheet(
            QStringLiteral("Book"),
            {{QStringLiteral("T"), {{"1", "=A3*10", "=HYPERLINK(\"A1\",\"B2\")"}, {"2"}, {"3"}, {"=SUM(A1:A3)"}}},
             {QStringLiteral("Sum'mary"), {{"='T'!A4", "=T!A2", "=$A$1+'Sum''mary'!A1"}}}});
        return id;
    };
    // An insert within A1:A3 stretches the sum to A1:A4, while one just below A3 leaves it alone.
    // Deleting row 2 shrinks it to 1 + 3 = 4 and turns the direct reference to that row into
    // #REF!. Moving row 1 to destination 3 puts it in row 3, so the sum keeps its range, and T's
    // B1 is empty because its formula moved as well.
    const struct
    {
        const char *name;
        // Written with sheetId 0 because the real id is not known until the spreadsheet is made;
        // the loop below fills it in.
        json request;
        QStringList t, summary; // formulas of T!A1:A6 + T!B1, and of the summary row
        QStringList shown;       // what the summary row displays
        const char *link;        // where the HYPERLINK cell went
    } cases[] = {
        {"insert a row inside the summed rows",
         json{{"insertDimension", {{"range", range(0, "ROWS", 1, 2)}, {"inheritFromBefore", true}}}},
         {"1", "", "2", "3", "=SUM(A1:A4)", "", "=A4*10"},
         {"='T'!A5", "=T!A3", "=$A$1+'Sum''mary'!A1"},
         {"6", "2", "12"},
         "C1"},
        {"insert a row below them",
         json{{"insertDimension", {{"range", range(0, "ROWS", 3, 4)}, {"inheritFromBefore", true}}}},
         {"1", "2", "3", "", "=SUM(A1:A3)", "", "=A3*10"},
         {"='T'!A5", "=T!A2", "=$A$1+'Sum''mary'!A1"},
         {"6", "2", "12"},
         "C1"},
        {"delete a summed row",
         json{{"deleteDimension", {{"range", range(0, "ROWS", 1, 2)}}}},
         {"1", "3", "=SUM(A1:A2)", "", "", "", "=A2*10"},
         {"='T'!A3", "=#REF!", "=$A$1+'Sum''mary'!A1"},
         {"4", "#REF!", "8"},
         "C1"},
        {"move the first row below the others",
         json{{"moveDimension", {{"source", range(0, "ROWS", 0, 1)}, {"destinationIndex", 3}}}},
         {"2", "3", "1", "=SUM(A1:A3)", "", "", ""},
         {"='T'!A4", "=T!A1", "=$A$1+'Sum''mary'!A1"},
         {"6", "2", "12"},
         "C3"},
        {"insert a column before A",
         json{{"insertDimension", {{"range", range(0, "COLUMNS", 0, 1)}, {"inheritFromBefore", false}}}},
         {"", "", "", "", "", "", "1"}, // column A moved to B
         {"='T'!B4", "=T!B2", "=$A$1+'Sum''mary'!A1"},
         {"6", "2", "12"},
         "D1"},
    };
    for (const auto &c : cases) {
        const QString id = make();
        const int sheet = *sheets().sheetId(id, QStringLiteral("T"));
        // A copy, because the cases are const and each needs the id of its own spreadsheet.
        json request = c.request;
        // The outer loop reaches the body of the request kind, the inner one its members. Only the
        // range object carries a sheetId, so flags and the destination index are passed over.
        for (auto &kind : request)
            for (auto &member : kind)
                if (member.is_object() && member.contains("sheetId"))
                    member["sheetId"] = sheet;
        const HttpAnswer reply = batch(id, json::array({request}));
        ASSERT_EQ(reply.status, 200) << c.name << ": " << reply.body.toStdString();
        // Six rows are read although only four were filled, so a formula pushed down by an insert
        // is still seen and stray cells would show up.
        QStringList t;
        for (int row = 1; row <= 6; ++row)
            t.append(sheets().entered(id, QStringLiteral("T"), QStringLiteral("A%1").arg(row)));
        t.append(sheets().entered(id, QStringLiteral("T"), QStringLiteral("B1")));
        EXPECT_EQ(t, c.t) << c.name;
        // Keeps what was entered apart from what is displayed: a reference could be rewritten
        // correctly and still not be recalculated.
        QStringList summary, shown;
        for (const char *cell : {"A1", "B1", "C1"}) {
            summary.append(sheets().entered(id, QStringLiteral("Sum'mary"), QString::fromLatin1(cell)));
            shown.append(sheets().displayed(id, QStringLiteral("Sum'mary"), QString::fromLatin1(cell)));
        }
        EXPECT_EQ(summary, c.summary) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
        // Text inside string literals never changes.
        EXPECT_EQ(sheets().entered(id, QStringLiteral("T"), QString::fromLatin1(c.link)), QStringLiteral("=HYPERLINK(\"A1\",\"B2\")")) << c.name;
    }
}

TEST_F(FakeSheetsStructureTest, EditsAdvanceTheDriveModifiedTime)
{
    const QString id = seeded({{"a"}});
    // Copies the time out before the edit, so the later comparison does not read the updated value
    // twice.
    const QDateTime before = *drive().file(id)->modifiedTime;
    ASSERT_EQ(put("/v4/spreadsheets/" + id.toUtf8() + "/values/" + encoded(QStringLiteral("T!B1")) + "?valueInputOption=USER_ENTERED",
                  json{{"values", json::parse(R"([["b"]])")}})
                  .status,
              200);
    // Strictly later: an edit that kept the same timestamp would fail here.
    EXPECT_GT(*drive().file(id)->modifiedTime, before);
    // Deleted from Drive, the spreadsheet is gone for Sheets too.
    ASSERT_EQ(send("DELETE", "/drive/v3/files/" + id.toUtf8()).status, 204);
    // The deletion went through Drive's route alone, so this shows that both services look at the
    // same file.
    EXPECT_EQ(get("/v4/spreadsheets/" + id.toUtf8()).status, 404);
}

} // namespace
} // namespace pq::test
