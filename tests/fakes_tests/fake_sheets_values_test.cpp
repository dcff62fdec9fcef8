// The fake Sheets' values routes pinned from the Sheets v4 reference: reads show what the
// sheet displays, writes touch only their cells, append finds the end of the table, and
// USER_ENTERED reads typed text the way the spreadsheet does.
#include "fake_http.h"

namespace pq::test {
namespace {

using Rows = QList<QStringList>;

class FakeSheetsValuesTest : public FakeGoogleApiFixture
{
protected:
    QString ss;

    void SetUp() override
    {
        FakeGoogleApiFixture::SetUp();
        ss = sheets().addSpreadsheet(QStringLiteral("Cashbook"), {{QStringLiteral("T"), {}}, {QStringLiteral("Bob's Receipts"), {}}});
    }

    QByteArray valuesPath(const QString &range, const QByteArray &suffix = {}, const QByteArray &query = {})
    {
        return "/v4/spreadsheets/" + ss.toUtf8() + "/values/" + encoded(range) + suffix + query;
    }

    HttpAnswer read(const QString &range) { return get(valuesPath(range, {}, "?majorDimension=ROWS")); }

    HttpAnswer write(const QString &range, const json &values, const QByteArray &option = "USER_ENTERED")
    {
        return put(valuesPath(range, {}, "?valueInputOption=" + option), json{{"values", values}});
    }

    HttpAnswer append(const QString &range, const json &values, const QByteArray &insert = "INSERT_ROWS")
    {
        return post(valuesPath(range, ":append", "?valueInputOption=USER_ENTERED&insertDataOption=" + insert),
                    json{{"values", values}});
    }

    Rows shown(const QString &tab = QStringLiteral("T")) { return sheets().displayedRows(ss, tab); }
};

TEST_F(FakeSheetsValuesTest, ReadsReturnDisplayedStringsWithTrailingEmptiesTrimmed)
{
    sheets().setCells(ss, QStringLiteral("T"), QStringLiteral("A1"),
                      {{"Date", "Amount", ""}, {"2024-07-01", "12.50", "x", ""}, {}, {"", "", "", ""}, {"", "7"}});
    const HttpAnswer reply = read(QStringLiteral("'T'!A1:Z"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.json(), json::parse(R"({"range":"T!A1:Z1000","majorDimension":"ROWS","values":[
        ["Date","Amount"],["2024-07-01","12.5","x"],[],[],["","7"]]})"));

    // Nothing in the range: no values member at all.
    EXPECT_EQ(read(QStringLiteral("T!A20:C30")).json(), json::parse(R"({"range":"T!A20:C30","majorDimension":"ROWS"})"));
    // Columns as the major dimension.
    const json byColumns = get(valuesPath(QStringLiteral("T!A1:B2"), {}, "?majorDimension=COLUMNS")).json();
    EXPECT_EQ(byColumns["values"], json::parse(R"([["Date","2024-07-01"],["Amount","12.5"]])"));
    // Whole columns and a bare title.
    EXPECT_EQ(read(QStringLiteral("T!B:B")).json()["values"], json::parse(R"([["Amount"],["12.5"],[],[],["7"]])"));
    EXPECT_EQ(read(QStringLiteral("T")).json()["range"], "T!A1:Z1000");
}

TEST_F(FakeSheetsValuesTest, TitlesWithQuotesAreAddressedWithDoubledQuotes)
{
    sheets().setCells(ss, QStringLiteral("Bob's Receipts"), QStringLiteral("A1"), {{"Merchant"}});
    HttpAnswer reply = read(QStringLiteral("'Bob''s Receipts'!A1:B2"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.json()["range"], "'Bob''s Receipts'!A1:B2");
    EXPECT_EQ(reply.json()["values"], json::parse(R"([["Merchant"]])"));

    EXPECT_EQ(read(QStringLiteral("'Bob's Receipts'!A1:B2")).status, 400);
    EXPECT_EQ(read(QStringLiteral("'No Such Tab'!A1")).status, 400);
    EXPECT_EQ(read(QStringLiteral("T!A1:B2:C3")).status, 400);
    // A path whose range is not percent-encoded as one segment does not reach a range.
    EXPECT_EQ(get("/v4/spreadsheets/" + ss.toUtf8() + "/values/T!A1/B2").status, 404);
}

TEST_F(FakeSheetsValuesTest, UpdateWritesOnlyTheGivenCells)
{
    sheets().setCells(ss, QStringLiteral("T"), QStringLiteral("A1"), {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    HttpAnswer reply = write(QStringLiteral("T!B2:C2"), json::parse(R"([["E", null]])"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.json(), json::parse("{\"spreadsheetId\":\"" + ss.toStdString()
                                        + R"(","updatedRange":"T!B2:C2","updatedRows":1,"updatedColumns":1,"updatedCells":1})"));
    EXPECT_EQ(shown(), (Rows{{"a", "b", "c"}, {"d", "E", "f"}, {"g", "h", "i"}}));

    // An empty string empties a cell.
    write(QStringLiteral("T!C3"), json::parse(R"([[""]])"));
    EXPECT_EQ(shown(), (Rows{{"a", "b", "c"}, {"d", "E", "f"}, {"g", "h"}}));

    // One cell is an anchor: a whole row goes from it.
    ASSERT_EQ(write(QStringLiteral("'T'!A5"), json::parse(R"([["1","2","3","4","5"]])")).status, 200);
    EXPECT_EQ(shown()[4], (QStringList{"1", "2", "3", "4", "5"}));

    // Rows of lengths 3, 5 and 0 fill B4:F6 and nothing else.
    reply = write(QStringLiteral("T!B4:F6"), json::parse(R"([["x","x","x"],["y","y","y","y","y"],[]])"));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["updatedRange"], "T!B4:F6");
    EXPECT_EQ(shown(), (Rows{{"a", "b", "c"}, {"d", "E", "f"}, {"g", "h"}, {"", "x", "x", "x"}, {"1", "y", "y", "y", "y", "y"}}));

    // Data larger than a bounded range is refused and writes nothing.
    const Rows before = shown();
    EXPECT_EQ(write(QStringLiteral("T!A1:B1"), json::parse(R"([["p","q","r"]])")).status, 400);
    EXPECT_EQ(write(QStringLiteral("T!A1:C1"), json::parse(R"([["p"],["q"]])")).status, 400);
    EXPECT_EQ(shown(), before);
    // An open column range takes any number of rows.
    EXPECT_EQ(write(QStringLiteral("T!H2:H"), json::parse(R"([["1"],["2"],["3"]])")).status, 200);
    EXPECT_EQ(sheets().displayed(ss, QStringLiteral("T"), QStringLiteral("H4")), QStringLiteral("3"));
}

TEST_F(FakeSheetsValuesTest, UserEnteredValuesAreReadAsTyped)
{
    const struct
    {
        json value;
        const char *shown;
        const char *entered;
        json unformatted;
    } cases[] = {
        {"12.50", "12.5", "12.5", 12.5},
        {"0012", "12", "12", 12.0},
        {"-3", "-3", "-3", -3.0},
        {"true", "TRUE", "TRUE", true},
        {"FALSE", "FALSE", "FALSE", false},
        {"'0012", "0012", "'0012", "0012"},
        {"'=SUM(A1)", "=SUM(A1)", "'=SUM(A1)", "=SUM(A1)"},
        {"=1+2*3", "7", "=1+2*3", 7.0},
        // A date: its serial number unless asked for the text it shows.
        {"2024-07-01", "2024-07-01", "2024-07-01", 45474.0},
        {"$12.50", "$12.50", "$12.50", 12.5},
        {"10%", "10%", "10%", 0.1},
        {"1,234.5", "1,234.5", "1,234.5", 1234.5},
        {"Café — 2 × £3", "Café — 2 × £3", "Café — 2 × £3", "Café — 2 × £3"},
        {10, "10", "10", 10.0},
        {0.1, "0.1", "0.1", 0.1},
        {true, "TRUE", "TRUE", true},
        // A leading sign that starts no number starts a formula.
        {"- coffee", "#ERROR!", "=- coffee", "#ERROR!"},
        {"+44 20", "#ERROR!", "=+44 20", "#ERROR!"},
    };
    json row = json::array();
    for (const auto &c : cases)
        row.push_back(c.value);
    ASSERT_EQ(write(QStringLiteral("T!A1"), json::array({row})).status, 200);
    const json unformatted = get(valuesPath(QStringLiteral("T!1:1"), {}, "?valueRenderOption=UNFORMATTED_VALUE")).json()["values"][0];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString cell = fake::columnLetters(int(i)) + u'1';
        EXPECT_EQ(sheets().displayed(ss, QStringLiteral("T"), cell), QString::fromUtf8(cases[i].shown)) << cell.toStdString();
        EXPECT_EQ(sheets().entered(ss, QStringLiteral("T"), cell), QString::fromUtf8(cases[i].entered)) << cell.toStdString();
        EXPECT_EQ(unformatted[i], cases[i].unformatted) << cell.toStdString();
    }
    const json datesShown = get(valuesPath(QStringLiteral("T!I1"), {},
                                           "?valueRenderOption=UNFORMATTED_VALUE&dateTimeRenderOption=FORMATTED_STRING"))
                                .json()["values"];
    EXPECT_EQ(datesShown, json::parse(R"([["2024-07-01"]])"));
    EXPECT_EQ(get(valuesPath(QStringLiteral("T!I1"), {}, "?dateTimeRenderOption=SOMETIMES")).status, 400);
    // RAW keeps text as text, formulas and apostrophes included.
    ASSERT_EQ(write(QStringLiteral("T!A2"), json::parse(R"j([["=1+2","'x","12"]])j"), "RAW").status, 200);
    EXPECT_EQ(read(QStringLiteral("T!A2:C2")).json()["values"], json::parse(R"j([["=1+2","'x","12"]])j"));
    EXPECT_EQ(write(QStringLiteral("T!A2"), json::parse(R"([[{"a":1}]])")).status, 400);
    EXPECT_EQ(put(valuesPath(QStringLiteral("T!A2")), json{{"values", json::parse(R"([["x"]])")}}).status, 400);
}

TEST_F(FakeSheetsValuesTest, FormulasShowTheirComputedValues)
{
    sheets().setCells(ss, QStringLiteral("Bob's Receipts"), QStringLiteral("A1"), {{"40"}});
    sheets().setCells(ss, QStringLiteral("T"), QStringLiteral("A1"), {{"Amount"}, {"10"}, {"2.5"}, {"text"}, {"'7"}, {""}, {"TRUE"}});
    const struct
    {
        const char *formula;
        const char *shown;
    } cases[] = {
        {"=SUM(A2:A7)", "12.5"},             // text, empties and booleans in a range are skipped
        {"=SUM(A:A)", "12.5"},
        {"=SUM($A$2,A3,1)", "13.5"},
        {"=(A2+A3)*2-1", "24"},
        {"=2^3+-1", "7"},
        {"=A2/0", "#DIV/0!"},
        {"=A4+1", "#VALUE!"},
        {"=A5+1", "8"},                       // text that reads as a number counts in arithmetic
        {"='Bob''s Receipts'!A1+A2", "50"},
        {"=1/3", "0.3333333333"},
        {"=0.1+0.2", "0.3"},
        {"=10^15", "1E+15"},
        {"=ROUND(2.345,2)", "2.35"},
        {"=IF(A2>5,\"big\",\"small\")", "big"},
        {"=\"Total: \"&A2", "Total: 10"},
        {"=HYPERLINK(\"https://drive.google.com/file/d/abc/view\",\"Corner Shop\")", "Corner Shop"},
        {"=COUNT(A1:A7)", "2"},
        {"=COUNTA(A1:A7)", "6"},
        {"=AVERAGE(A2:A3)", "6.25"},
        {"=MAX(A2:A3)", "10"},
        {"=NOSUCH(1)", "#NAME?"},
        {"=1+", "#ERROR!"},
        {"=B23", "#REF!"},                   // refers to itself
        {"=SUM(A1:A2000)", "#REF!"},         // beyond the grid
    };
    json column = json::array();
    for (const auto &c : cases)
        column.push_back(json::array({c.formula}));
    ASSERT_EQ(write(QStringLiteral("T!B1"), column).status, 200);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString cell = QStringLiteral("B%1").arg(i + 1);
        EXPECT_EQ(sheets().displayed(ss, QStringLiteral("T"), cell), QString::fromLatin1(cases[i].shown)) << cases[i].formula;
    }
    // FORMULA rendering returns the formula; the default rendering its value.
    EXPECT_EQ(get(valuesPath(QStringLiteral("T!B1"), {}, "?valueRenderOption=FORMULA")).json()["values"],
              json::parse(R"j([["=SUM(A2:A7)"]])j"));
    EXPECT_EQ(read(QStringLiteral("T!B1")).json()["values"], json::parse(R"([["12.5"]])"));
    // A formula follows the cells it reads.
    write(QStringLiteral("T!A2"), json::parse(R"([["20"]])"));
    EXPECT_EQ(sheets().displayed(ss, QStringLiteral("T"), QStringLiteral("B1")), QStringLiteral("22.5"));
}

TEST_F(FakeSheetsValuesTest, AppendInsertsRowsAfterTheTableTheRangeStarts)
{
    sheets().setCells(ss, QStringLiteral("T"), QStringLiteral("A1"),
                      {{"Date", "Merchant", "Total"}, {"d1", "m1", "1"}, {"d2", "m2", "2"}, {}, {"note"}, {"", "", "later"}});
    const int rowsBefore = sheets().tab(ss, QStringLiteral("T"))->rowCount;
    HttpAnswer reply = append(QStringLiteral("'T'!A1"), json::parse(R"([["d3","m3","3"],["d4","m4","=C2+C3"]])"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const json answer = reply.json();
    EXPECT_EQ(answer["tableRange"], "T!A1:C3");
    EXPECT_EQ(answer["updates"]["updatedRange"], "T!A4:C5");
    EXPECT_EQ(answer["updates"]["updatedRows"], 2);
    EXPECT_EQ(answer["updates"]["updatedCells"], 6);
    // The gap ended the table; the rows after it moved down to make room.
    EXPECT_EQ(shown(), (Rows{{"Date", "Merchant", "Total"},
                             {"d1", "m1", "1"},
                             {"d2", "m2", "2"},
                             {"d3", "m3", "3"},
                             {"d4", "m4", "3"},
                             {},
                             {"note"},
                             {"", "", "later"}}));
    EXPECT_EQ(sheets().tab(ss, QStringLiteral("T"))->rowCount, rowsBefore + 2);

    // OVERWRITE fills the gap without moving anything.
    reply = append(QStringLiteral("T!A1:C1"), json::parse(R"([["d5"]])"), "OVERWRITE");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["updates"]["updatedRange"], "T!A6");
    EXPECT_EQ(shown()[6], QStringList{"note"});

    // An anchor below the first table finds the table that starts there.
    reply = append(QStringLiteral("T!A7"), json::parse(R"([["after note"]])"));
    EXPECT_EQ(reply.json()["updates"]["updatedRange"], "T!A9");
    EXPECT_EQ(shown()[8], QStringList{"after note"});

    // An empty tab takes the rows at the anchor.
    reply = append(QStringLiteral("'Bob''s Receipts'!A1"), json::parse(R"([["first"]])"));
    EXPECT_FALSE(reply.json().contains("tableRange"));
    EXPECT_EQ(reply.json()["updates"]["updatedRange"], "'Bob''s Receipts'!A1");
}

TEST_F(FakeSheetsValuesTest, ClearEmptiesARangeOpenToTheEndOfTheTab)
{
    sheets().setCells(ss, QStringLiteral("T"), QStringLiteral("A1"),
                      {{"h1", "h2"}, {"a", "b", "", "", "", "", "", "", "", "", "", "l", "m"}, {"c"}});
    const HttpAnswer reply = post(valuesPath(QStringLiteral("'T'!A2:L"), ":clear"), json::object());
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["clearedRange"], "T!A2:L1000");
    EXPECT_EQ(shown(), (Rows{{"h1", "h2"}, {"", "", "", "", "", "", "", "", "", "", "", "", "m"}}));
}

TEST_F(FakeSheetsValuesTest, BatchGetAnswersEveryRangeInOrder)
{
    sheets().setCells(ss, QStringLiteral("T"), QStringLiteral("A1"), {{"a"}, {"b"}});
    sheets().setCells(ss, QStringLiteral("Bob's Receipts"), QStringLiteral("A1"), {{"x"}});
    const QByteArray path = "/v4/spreadsheets/" + ss.toUtf8() + "/values:batchGet?ranges=" + encoded(QStringLiteral("'T'!A1:A"))
                            + "&ranges=" + encoded(QStringLiteral("'T'!C1:C")) + "&ranges="
                            + encoded(QStringLiteral("'Bob''s Receipts'!A1:B")) + "&majorDimension=ROWS";
    const HttpAnswer reply = get(path);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.json()["valueRanges"], json::parse(R"([
        {"range":"T!A1:A1000","majorDimension":"ROWS","values":[["a"],["b"]]},
        {"range":"T!C1:C1000","majorDimension":"ROWS"},
        {"range":"'Bob''s Receipts'!A1:B1000","majorDimension":"ROWS","values":[["x"]]}])"));
    EXPECT_EQ(get("/v4/spreadsheets/" + ss.toUtf8() + "/values:batchGet?ranges=" + encoded(QStringLiteral("'Gone'!A1"))).status, 400);
}

TEST_F(FakeSheetsValuesTest, ValuesBatchUpdateIsAllOrNothing)
{
    const QByteArray path = "/v4/spreadsheets/" + ss.toUtf8() + "/values:batchUpdate";
    json body = json::parse(R"({"valueInputOption":"USER_ENTERED","data":[
        {"range":"'T'!A3","values":[["three","3"]]},
        {"range":"'Gone'!A4","values":[["four"]]}]})");
    EXPECT_EQ(post(path, body).status, 400);
    EXPECT_TRUE(shown().isEmpty());

    body["data"][1]["range"] = "'T'!A4";
    const HttpAnswer reply = post(path, body);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["totalUpdatedCells"], 3);
    EXPECT_EQ(reply.json()["responses"].size(), 2u);
    EXPECT_EQ(shown(), (Rows{{}, {}, {"three", "3"}, {"four"}}));
}

TEST_F(FakeSheetsValuesTest, WritesGrowTheGridAndBoundedReadsBeyondItFail)
{
    ASSERT_EQ(write(QStringLiteral("T!Y1"), json::parse(R"([["y","z","aa","ab"]])")).status, 200);
    EXPECT_EQ(sheets().tab(ss, QStringLiteral("T"))->columnCount, 28);
    EXPECT_EQ(read(QStringLiteral("T!AA1:AB1")).json()["values"], json::parse(R"([["aa","ab"]])"));
    const HttpAnswer beyond = read(QStringLiteral("T!A1:AD1"));
    EXPECT_EQ(beyond.status, 400);
    EXPECT_NE(beyond.json()["error"]["message"].get<std::string>().find("exceeds grid limits"), std::string::npos);
    // Open ranges stop at the grid instead.
    EXPECT_EQ(read(QStringLiteral("T!A1:AD")).status, 400);
    EXPECT_EQ(read(QStringLiteral("T!1:1")).json()["range"], "T!A1:AB1");
}

} // namespace
} // namespace pq::test

namespace pq::test {
namespace {

// A number format belongs to the cell (or its whole column), not to the value: typing money
// gives the cell one, values written later show in it, and unformatted reads ignore it.
TEST_F(FakeSheetsValuesTest, NumberFormatsStayWithTheirCellsAndColumns)
{
    const QString currency = QStringLiteral("\"$\"#,##0.00");
    ASSERT_EQ(write(QStringLiteral("T!A1"), json::parse(R"([["$1.50","1,234.50","12.5","7","'007"]])")).status, 200);
    sheets().setNumberFormat(ss, QStringLiteral("T"), QStringLiteral("C:E"), currency);
    sheets().setNumberFormat(ss, QStringLiteral("T"), QStringLiteral("F2"), QStringLiteral("#,##0"));
    EXPECT_EQ(shown(), (Rows{{"$1.50", "1,234.50", "$12.50", "$7.00", "007"}}));

    // Written over: the cell's or its column's format shows the new value.
    ASSERT_EQ(write(QStringLiteral("T!A1"), json::parse(R"([["2","-1234567.5",3,"=C1*2"]])")).status, 200);
    ASSERT_EQ(write(QStringLiteral("T!F2"), json::parse(R"([["1234567"]])")).status, 200);
    EXPECT_EQ(shown(), (Rows{{"$2.00", "-1,234,567.50", "$3.00", "$6.00", "007"}, {"", "", "", "", "", "1,234,567"}}));
    const json unformatted =
        get(valuesPath(QStringLiteral("T!A1:F2"), {}, "?valueRenderOption=UNFORMATTED_VALUE")).json()["values"];
    EXPECT_EQ(unformatted, json::parse(R"([[2,-1234567.5,3,6,"007"],["","","","","",1234567]])"));

    // A column inserted after a formatted one takes its format; cleared cells keep theirs.
    const int sheetId = *sheets().sheetId(ss, QStringLiteral("T"));
    ASSERT_EQ(post("/v4/spreadsheets/" + ss.toUtf8() + ":batchUpdate",
                   json{{"requests", json::array({{{"insertDimension",
                                                     {{"range", {{"sheetId", sheetId}, {"dimension", "COLUMNS"},
                                                                 {"startIndex", 5}, {"endIndex", 6}}},
                                                      {"inheritFromBefore", true}}}}})}})
                  .status,
              200);
    ASSERT_EQ(post(valuesPath(QStringLiteral("T!A1:A1"), ":clear"), json::object()).status, 200);
    ASSERT_EQ(write(QStringLiteral("T!A1"), json::parse(R"([["4",null,null,null,null,"5"]])")).status, 200);
    EXPECT_EQ(shown().value(0), (QStringList{"$4.00", "-1,234,567.50", "$3.00", "$6.00", "007", "$5.00"}));
    EXPECT_EQ(sheets().displayed(ss, QStringLiteral("T"), QStringLiteral("G2")), "1,234,567");
}

} // namespace
} // namespace pq::test
