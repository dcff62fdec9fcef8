/*
 * Checks the conversion of styling operations into the JSON requests of a spreadsheet batch
 * update, first one operation at a time against stored files, then a whole list grouped by tab.
 * cashbookStyleRequests serves single operations; cashbookStyleBatches gathers the requests of
 * each tab and leaves out a tab that ends up with none. The remaining tests cover the accent tint
 * and colours written as hex text.
 */
#include "core/cashbook_styling.h"
#include "core/color_hex.h"

#include <QFile>

#include <gtest/gtest.h>

namespace pq {

namespace {
using json = nlohmann::ordered_json;

json golden(const char *name)
{
    QFile file(QStringLiteral(PLUMQUILL_TEST_FIXTURES_DIR "/cashbook_styling/%1.json").arg(QLatin1String(name)));
    // A fatal assertion is not possible here, since it needs a function returning void. After a
    // failed open, parsing the empty text throws, which ends the test.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return json::parse(file.readAll().toStdString());
}

const QColor accent = QColor::fromRgb(0x1E, 0xA7, 0xFD);
} // namespace

// Each operation's requests, as sent in the batch body, pinned against reviewed golden files.
TEST(CashbookStyling, EveryOperationMakesItsGoldenRequests)
{
    // The 7 that opens each operation is the tab's sheet id. The rotated columns come unsorted,
    // with a run from 3 to 5 and 7 and 9 on their own.
    const struct { const char *name; CashbookStyleOp op; } cases[] = {
        {"hide_gridlines", HideGridlinesOp{7}},
        {"border_bottom", BorderBottomOp{7, 10, 6}},
        {"font_size_bold_underline", SetFontSizeOp{7, 1, 2, 1, 3, 14, true, true}},
        {"font_size_plain", SetFontSizeOp{7, 1, 1, 1, 1, 11, false, false}},
        {"column_width", SetColumnWidthOp{7, 3, 120}},
        {"row_height", SetRowHeightOp{7, 5, 30}},
        {"merge_cells", MergeCellsOp{7, 1, 7, 1, 2}},
        {"banner_title", StyleBannerTitleOp{7, 1, 7, 3, 9}},
        {"logo_cell", StyleLogoCellOp{7, 1, 7, 1, 2, 36}},
        {"percent_format", SetPercentFormatOp{7, 41, {2, 4}}},
        {"align_right", AlignColumnsOp{7, 11, 20, 3, 3, CellAlignment::right}},
        {"auto_fit_rows", AutoFitRowsOp{7, 1, 7}},
        {"auto_fit_columns", AutoFitColumnsOp{7, 6}},
        {"border_cells", BorderCellsOp{7, 10, 21, 5}},
        {"band_rows", BandRowsOp{7, 11, 20, 5}},
        {"rotate_header_columns", RotateHeaderColumnsOp{7, 19, {7, 3, 4, 5, 9}}},
        {"header_row", StyleHeaderRowOp{7, 10, 5}},
    };
    // ordered_json compares members in order, so a request with reordered members fails even when
    // its values are equal.
    for (const auto &c : cases)
        EXPECT_EQ(cashbookStyleRequests(c.op, accent), golden(c.name)) << c.name << "\n"
                                                                      << cashbookStyleRequests(c.op, accent).dump(2);
}

TEST(CashbookStyling, EmptyRangesSendNothing)
{
    // Each range ends before it starts, in its rows (5 to 4) or in its columns (3 to 2).
    const CashbookStyleOp empty[] = {
        SetFontSizeOp{1, 5, 4, 1, 3, 10, false, false}, SetFontSizeOp{1, 1, 1, 3, 2, 10, true, false},
        MergeCellsOp{1, 2, 1, 1, 1},  StyleBannerTitleOp{1, 1, 7, 3, 2}, AlignColumnsOp{1, 1, 7, 4, 3},
        AutoFitRowsOp{1, 8, 7},       BorderCellsOp{1, 8, 7, 4},         BandRowsOp{1, 8, 7, 4},
    };
    for (const auto &op : empty)
        EXPECT_TRUE(cashbookStyleRequests(op, accent).empty()) << op.index();
    EXPECT_TRUE(cashbookStyleBatches(accent, {}).empty());
    EXPECT_TRUE(cashbookStyleBatches(accent, {StyleBannerTitleOp{3, 1, 7, 3, 2}}).empty());
}

TEST(CashbookStyling, InterleavedTabsMakeOneBatchEachInListOrder)
{
    const std::vector<CashbookStyleOp> ops = {
        HideGridlinesOp{20}, HideGridlinesOp{10}, SetRowHeightOp{20, 5, 30}, AutoFitColumnsOp{10, 4},
        StyleBannerTitleOp{30, 1, 7, 3, 2}, SetColumnWidthOp{20, 1, 90},
    };
    // Batches follow the first appearance of each tab, 20 before 10, not the size of the id. Tab
    // 20 collects its requests from places 1, 3 and 6 of the list and keeps them in that order.
    const auto batches = cashbookStyleBatches(accent, ops);
    ASSERT_EQ(batches.size(), 2u) << "the tab whose only op is empty sends nothing";
    EXPECT_EQ(batches[0].sheetId, 20);
    ASSERT_EQ(batches[0].requests.size(), 3u);
    EXPECT_TRUE(batches[0].requests[0].contains("updateSheetProperties"));
    EXPECT_EQ(batches[0].requests[1]["updateDimensionProperties"]["range"]["dimension"], "ROWS");
    EXPECT_EQ(batches[0].requests[2]["updateDimensionProperties"]["range"]["dimension"], "COLUMNS");
    EXPECT_EQ(batches[1].sheetId, 10);
    EXPECT_EQ(batches[1].requests.size(), 2u);
}

TEST(CashbookStyling, AccentTintMixesOnePartInTenWithWhite)
{
    // Each channel is 0.9 plus a tenth of the accent's own: full blue gives 1.0, the absent
    // colours 0.9. Alpha plays no part, as the transparent black in the next check shows.
    EXPECT_EQ(accentTintColor(QColor(0, 0, 255)), (json{{"red", 0.9}, {"green", 0.9}, {"blue", 1.0}}));
    EXPECT_EQ(accentTintColor(QColor(0, 0, 0, 0)), (json{{"red", 0.9}, {"green", 0.9}, {"blue", 0.9}}));
}

TEST(ColourText, HexRoundTripsOfTheStoredColours)
{
    EXPECT_EQ(colorToHex(QColor(255, 0, 0)), "#FF0000");
    // Six digits may come with or without the hash; eight digits start with the alpha, so 801A2B3C
    // is alpha 80 and colour 1A2B3C.
    for (const char *ok : {"1A2B3C", "#1a2b3c", "801A2B3C"})
        EXPECT_TRUE(hexToColor(ok).has_value()) << ok;
    for (const char *bad : {"1A2B3", "#GGGGGG"})
        EXPECT_FALSE(hexToColor(bad).has_value()) << bad;
    EXPECT_EQ(hexToColor("801A2B3C")->alpha(), 0x80);
}

} // namespace pq
