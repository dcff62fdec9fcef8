#include "core/receipt_row_mapper.h"

#include "core/sheet_columns.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

const QString divider = QStringLiteral("For App Use — do not edit");
const QStringList appTitles{"RowId",     "Merchant",       "Amount",          "Category",
                            "Type",      "Items",          "Deductions",      "SourceFileId",
                            "ProcessedFileId", "CreatedAt", "LinkedReceiptGroupId", "CategorySplits"};

LedgerLayoutConfig layoutWith(bool tax, bool withDivider)
{
    LedgerLayoutConfig layout;
    layout.visibleColumns = {MerchantColumnEntry{MerchantColumnKind::merchant},
                             MerchantColumnEntry{MerchantColumnKind::items},
                             CategoryColumnEntry{QStringLiteral("Fuel")},
                             CategoryColumnEntry{QStringLiteral("Tools")},
                             IncomeColumnEntry{},
                             QuantityColumnEntry{},
                             NotesColumnEntry{}};
    layout.hasAppUseDivider = withDivider;
    if (tax)
        layout.taxHeader = QStringLiteral("GST");
    return layout;
}

RegionConfig dmy()
{
    return RegionConfig{};
}

ReceiptEntry expense(double amount, QString category)
{
    ReceiptEntry e;
    e.rowId = QStringLiteral("row-1");
    e.date = QDateTime(QDate(2024, 3, 3), QTime(0, 0));
    e.merchant = QStringLiteral("Shell");
    e.amount = amount;
    e.category = std::move(category);
    e.createdAt = QDateTime::fromMSecsSinceEpoch(1709600000123).toLocalTime();
    return e;
}

// The cells as the spreadsheet displays them: the text prefix is not part of the value.
QStringList displayed(QStringList row)
{
    for (auto &cell : row) {
        if (cell.startsWith(u'\''))
            cell.remove(0, 1);
    }
    return row;
}

} // namespace

TEST(ReceiptRowMapper, HeadersForTheFourLayouts)
{
    ReceiptRowMapper mapper;
    const QStringList visible{"Date", "Merchant", "Items", "Fuel", "Tools", "Income", "Quantity", "Notes"};
    const struct { bool tax; bool divider; QStringList middle; } cases[] = {
        {true, true, {"GST", divider}},
        {true, false, {"GST"}},
        {false, true, {divider}},
        {false, false, {}},
    };
    for (const auto &c : cases) {
        const auto layout = layoutWith(c.tax, c.divider);
        const QStringList expected = visible + c.middle + appTitles;
        EXPECT_EQ(mapper.headersFor(layout), expected) << c.tax << c.divider;
        EXPECT_EQ(ReceiptRowMapper::totalColumnCount(layout), expected.size());
        EXPECT_EQ(ReceiptRowMapper::rowIdColumnIndex(layout), expected.indexOf("RowId") + 1);
        EXPECT_EQ(ReceiptRowMapper::appUseSectionStartColumn(layout), 7 + (c.tax ? 1 : 0) + 2);
        // Every layout reads back from its own header.
        EXPECT_EQ(mapper.layoutFromHeaderRow(expected, 1, QStringLiteral("GST")), layout);
    }
    EXPECT_EQ(ReceiptRowMapper::fullDataRange(layoutWith(true, true)), "A2:V");
    auto third = layoutWith(false, false);
    third.headerRow = 3;
    EXPECT_EQ(ReceiptRowMapper::fullDataRange(third), "A4:T");
}

TEST(ReceiptRowMapper, HeaderRecognition)
{
    ReceiptRowMapper mapper;
    const QStringList full = QStringList{"Date", "Merchant", "Items", "Fuel", "Income", "Quantity", "Notes", "GST",
                                         divider} + appTitles;

    const auto withGst = mapper.layoutFromHeaderRow(full, 1, QStringLiteral("GST"));
    ASSERT_TRUE(withGst);
    EXPECT_EQ(withGst->visibleColumns.size(), 6);
    EXPECT_EQ(withGst->taxHeader, QStringLiteral("GST"));
    EXPECT_TRUE(withGst->hasAppUseDivider);

    const auto withVat = mapper.layoutFromHeaderRow(full, 1, QStringLiteral("VAT"));
    ASSERT_TRUE(withVat);
    EXPECT_EQ(withVat->visibleColumns.size(), 7);
    EXPECT_EQ(withVat->visibleColumns.back(), VisibleColumn(CategoryColumnEntry{QStringLiteral("GST")}));
    EXPECT_FALSE(withVat->taxHeader);

    auto noIncome = full;
    noIncome.removeAt(4);
    EXPECT_FALSE(mapper.layoutFromHeaderRow(noIncome, 1, QStringLiteral("GST")));
    auto lowerDate = full;
    lowerDate[0] = "date";
    EXPECT_FALSE(mapper.layoutFromHeaderRow(lowerDate, 1, QStringLiteral("GST")));
    EXPECT_FALSE(mapper.layoutFromHeaderRow({}, 1, std::nullopt));
    EXPECT_FALSE(mapper.layoutFromHeaderRow({"Date", "Income"}, 1, std::nullopt)); // no RowId

    // Without the divider the app columns start right after the visible part.
    const QStringList noDivider = QStringList{"Date", "Merchant", "Income"} + appTitles;
    const auto plain = mapper.layoutFromHeaderRow(noDivider, 2, std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->hasAppUseDivider);
    EXPECT_EQ(plain->headerRow, 2);
    EXPECT_EQ(ReceiptRowMapper::rowIdColumnIndex(*plain), 4);

    // Blank header cells become categories named by the blank text; no trimming anywhere.
    const auto blanks = mapper.layoutFromHeaderRow(QStringList{"Date", "", " Income", "Income", divider} + appTitles,
                                                   1, std::nullopt);
    ASSERT_TRUE(blanks);
    EXPECT_EQ(blanks->visibleColumns,
              (QList<VisibleColumn>{CategoryColumnEntry{""}, CategoryColumnEntry{" Income"}, IncomeColumnEntry{}}));
}

// A tab made before the tax was renamed (or turned off) heads its tax column with the name the
// current one replaced: it stays the tax column, read and written under the tab's own title.
TEST(ReceiptRowMapper, TaxColumnUnderTheNameItReplaced)
{
    ReceiptRowMapper mapper;
    const QStringList header = QStringList{"Date", "Merchant", "Fuel", "Income", "Notes", "GST", divider} + appTitles;
    const struct
    {
        std::optional<QString> expected, replaced;
        std::optional<QString> taxHeader;
    } cases[] = {
        {"VAT", "GST", "GST"},
        {std::nullopt, "GST", "GST"}, // tax tracking off
        {"GST", "VAT", "GST"},
        {"VAT", "HST", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    RegionConfig region;
    ReceiptEntry entry;
    entry.rowId = "r1";
    entry.date = QDateTime(QDate(2024, 9, 3), QTime(0, 0));
    entry.merchant = "Servo";
    entry.amount = 22;
    entry.category = "Fuel";
    entry.taxAmount = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.value_or("-").toStdString() + " / " + c.replaced.value_or("-").toStdString());
        const auto layout = mapper.layoutFromHeaderRow(header, 1, c.expected, c.replaced);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->taxHeader, c.taxHeader);
        EXPECT_EQ(layout->visibleColumns.size(), c.taxHeader ? 4 : 5);
        EXPECT_EQ(mapper.headersFor(*layout), header);
        const QStringList row = mapper.toRow(entry, region, *layout);
        EXPECT_EQ(row.at(5), c.taxHeader ? "2.00" : "");
        EXPECT_EQ(mapper.fromRow(row, region, *layout)->taxAmount, c.taxHeader ? 2.0 : 0.0);
    }
}

TEST(ReceiptRowMapper, CategoryAndIncomeCells)
{
    ReceiptRowMapper mapper;
    const auto layout = layoutWith(true, true);
    const auto row = mapper.toRow(expense(12.5, QStringLiteral("Fuel")), dmy(), layout);
    ASSERT_EQ(row.size(), 22);
    EXPECT_EQ(row.mid(0, 9), (QStringList{"03/03/2024", "'Shell", "", "12.50", "", "", "", "", "0.00"}));
    EXPECT_EQ(row.mid(9), (QStringList{"", "'row-1", "'Shell", "12.50", "'Fuel", "expense", "'[]", "'[]", "", "",
                                       "1709600000123", "", "'[]"}));

    auto income = expense(12.5, QString());
    income.type = ReceiptType::income;
    const auto incomeRow = mapper.toRow(income, dmy(), layout);
    EXPECT_EQ(incomeRow.mid(3, 3), (QStringList{"", "", "12.50"}));

    auto split = expense(10, QString());
    split.categorySplits = {CategorySplit{QStringLiteral("Fuel"), 10}, CategorySplit{QStringLiteral("Tools"), 0}};
    const auto splitRow = mapper.toRow(split, dmy(), layout);
    EXPECT_EQ(splitRow.mid(3, 3), (QStringList{"10.00", "", ""}));
    EXPECT_EQ(splitRow.last(), R"('[{"category":"Fuel","amount":10.0},{"category":"Tools","amount":0.0}])");
}

TEST(ReceiptRowMapper, RowsThatAreNotEntries)
{
    ReceiptRowMapper mapper;
    const auto layout = layoutWith(false, true);
    const auto row = displayed(mapper.toRow(expense(5, QStringLiteral("Fuel")), dmy(), layout));
    ASSERT_TRUE(mapper.fromRow(row, dmy(), layout));
    auto blankId = row;
    blankId[ReceiptRowMapper::rowIdColumnIndex(layout) - 1] = "   ";
    EXPECT_FALSE(mapper.fromRow(blankId, dmy(), layout));
    auto badDate = row;
    badDate[0] = "31/02/2024";
    EXPECT_FALSE(mapper.fromRow(badDate, dmy(), layout));
    EXPECT_FALSE(mapper.fromRow({}, dmy(), layout));

    // A whole tab at once keeps the readable rows in order, each as fromRow reads it; rows
    // sharing a date text each get it.
    auto second = displayed(mapper.toRow(expense(7, QStringLiteral("Tools")), dmy(), layout));
    second[ReceiptRowMapper::rowIdColumnIndex(layout) - 1] = "row-2";
    auto otherDay = second;
    otherDay[0] = "04/03/2024";
    otherDay[ReceiptRowMapper::rowIdColumnIndex(layout) - 1] = "row-3";
    const QList<QStringList> tab{row, blankId, badDate, {}, second, otherDay, badDate};
    QList<ReceiptEntry> expected;
    for (const QStringList &cells : tab) {
        if (auto entry = mapper.fromRow(cells, dmy(), layout))
            expected << *entry;
    }
    ASSERT_EQ(expected.size(), 3);
    EXPECT_EQ(mapper.fromRows(tab, dmy(), layout), expected);
    EXPECT_EQ(expected[1].date, expected[0].date);
    EXPECT_NE(expected[2].date, expected[0].date);
}

TEST(ReceiptRowMapper, ReadsAppCellsWithFallbacks)
{
    ReceiptRowMapper mapper;
    const auto layout = layoutWith(true, true);
    const int a = ReceiptRowMapper::rowIdColumnIndex(layout) - 1;
    QStringList row(28);
    row[0] = "03/03/2024";
    row[6] = "2 L";
    row[7] = "note";
    row[8] = "1.2";
    row[a] = " id ";
    row[a + 2] = "12.5";
    row[a + 4] = "INCOME";
    row[a + 5] = "Diesel";
    row[a + 6] = R"([{"label":"Private"}])";
    row[a + 11] = R"([{"category":"Fuel","amount":5},3,"x"])";
    row.resize(a + 12);

    auto entry = mapper.fromRow(row, dmy(), layout);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->rowId, " id ");
    EXPECT_EQ(entry->amount, 12.5);
    EXPECT_EQ(entry->type, ReceiptType::expense);
    EXPECT_TRUE(entry->items.isEmpty());
    EXPECT_TRUE(entry->deductions.isEmpty());
    EXPECT_EQ(entry->categorySplits, (QList<CategorySplit>{{QStringLiteral("Fuel"), 5.0}}));
    EXPECT_EQ(entry->quantity, "2 L");
    EXPECT_EQ(entry->notes, "note");
    EXPECT_EQ(entry->taxAmount, 1.2);
    EXPECT_FALSE(entry->sourceFileId);
    EXPECT_EQ(entry->createdAt, entry->date); // empty CreatedAt

    row[a + 2] = "abc";
    row[a + 5] = R"(["A", 5, "B"])";
    row[a + 9] = "1709600000123";
    entry = mapper.fromRow(row, dmy(), layout);
    EXPECT_EQ(entry->amount, 0.0);
    EXPECT_EQ(entry->items, (QList<QString>{"A", "5", "B"}));
    EXPECT_EQ(entry->createdAt.toMSecsSinceEpoch(), 1709600000123);

    row[a + 9] = "2024-03-05T14:02:11.250";
    entry = mapper.fromRow(row, dmy(), layout);
    EXPECT_EQ(entry->createdAt, QDateTime(QDate(2024, 3, 5), QTime(14, 2, 11, 250)));
    // Only an optional sign and ASCII digits are milliseconds; anything else falls back.
    row[a + 9] = "+1709600000123";
    EXPECT_EQ(mapper.fromRow(row, dmy(), layout)->createdAt.toMSecsSinceEpoch(), 1709600000123);
    for (const char *notANumber : {"yesterday", "+", "12a", "\uFF11\uFF12", "1 2"}) {
        row[a + 9] = QString::fromUtf8(notANumber);
        EXPECT_EQ(mapper.fromRow(row, dmy(), layout)->createdAt, entry->date) << notANumber;
    }

    // Without Notes, Quantity or tax columns those fields are empty.
    LedgerLayoutConfig bare;
    bare.visibleColumns = {IncomeColumnEntry{}};
    bare.hasAppUseDivider = false;
    const auto bareRow = displayed(mapper.toRow(*entry, dmy(), bare));
    const auto bareEntry = mapper.fromRow(bareRow, dmy(), bare);
    ASSERT_TRUE(bareEntry);
    EXPECT_EQ(bareEntry->notes, "");
    EXPECT_EQ(bareEntry->quantity, "");
    EXPECT_EQ(bareEntry->taxAmount, 0.0);
}

TEST(ReceiptRowMapper, DeeplyNestedJsonCellsAreRefusedWhole)
{
    // Hand-edited cells 50,000 characters long, nested far deeper than any cell the app
    // writes: the cell reads as empty instead of being walked level by level.
    const QString nested = QString(25000, u'[') + QString(25000, u']');
    ReceiptRowMapper mapper;
    const auto layout = layoutWith(false, true);
    const int a = ReceiptRowMapper::rowIdColumnIndex(layout) - 1;
    QStringList row(a + 12);
    row[0] = "03/03/2024";
    row[a] = "id";
    row[a + 2] = "12.5";
    row[a + 5] = QStringLiteral(R"(["A", %1])").arg(nested);
    row[a + 6] = QStringLiteral(R"([{"label":"Private","amount":1}, %1])").arg(nested);
    row[a + 11] = QStringLiteral(R"([{"category":"Fuel","amount":5}, %1])").arg(nested);
    const auto entry = mapper.fromRow(row, dmy(), layout);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->items.isEmpty());
    EXPECT_TRUE(entry->deductions.isEmpty());
    EXPECT_TRUE(entry->categorySplits.isEmpty());
    EXPECT_EQ(entry->amount, 12.5);
}

TEST(ReceiptRowMapper, CanonicalColumnsAndReservedNames)
{
    const char *keys[] = {"Merchant", "Items", "Income", "Quantity", "Notes", "Fuel", "notes"};
    for (const char *key : keys)
        EXPECT_EQ(ReceiptRowMapper::canonicalKeyFor(ReceiptRowMapper::columnForCanonicalEntry(key)), key);
    EXPECT_EQ(ReceiptRowMapper::columnForCanonicalEntry("notes"), VisibleColumn(CategoryColumnEntry{"notes"}));
    EXPECT_EQ(visibleColumnText(MerchantColumnEntry{MerchantColumnKind::items}), "MerchantColumnEntry(items)");
    EXPECT_EQ(visibleColumnText(CategoryColumnEntry{"Fuel"}), "CategoryColumnEntry(Fuel)");
    EXPECT_EQ(visibleColumnText(IncomeColumnEntry{}), "IncomeColumnEntry()");

    for (const char *name : {" income ", "ROWID", "date", "for app use — do not edit", "categorysplits"})
        EXPECT_TRUE(ReceiptRowMapper::isReservedCategoryName(QString::fromUtf8(name))) << name;
    for (const char *name : {"Fuel", "Tax", "Row Id"})
        EXPECT_FALSE(ReceiptRowMapper::isReservedCategoryName(QString::fromUtf8(name))) << name;

    EXPECT_EQ(columnLetter(27), "AA");
    EXPECT_EQ(columnLetter(0), "");
    EXPECT_EQ(ReceiptRowMapper::absoluteColumnIndexOf(layoutWith(false, true), [](const VisibleColumn &c) {
                  return std::holds_alternative<NotesColumnEntry>(c);
              }),
              7);
}

} // namespace pq
