/*
 * Turns a list of styling values into Google Sheets batch-update requests as JSON, grouped by tab.
 * cashbookStyleBatches walks the list once, finds the tab's batch through sheetIdOf, and appends
 * what cashbookStyleRequests gives for that value. That call visits the variant with
 * RequestBuilder, which has one overload per alternative and answers with a JSON array that may be
 * empty. The small helpers above it build the shared JSON pieces and turn 1-based inclusive
 * positions into the 0-based half-open indexes Sheets expects. List order is kept within a tab, so
 * a later value can override an earlier one on the same cells.
 */
#include "core/cashbook_styling.h"

#include <algorithm>

namespace pq {

namespace {
using ordered_json = nlohmann::ordered_json;

// Channels are fractions from 0 to 1 as Sheets wants them, so 8-bit values must be divided by 255
// before they get here.
ordered_json rgb(double red, double green, double blue)
{
    return ordered_json{{"red", red}, {"green", green}, {"blue", blue}};
}
ordered_json bannerBlue() { return rgb(87 / 255.0, 190 / 255.0, 254 / 255.0); }
ordered_json logoNavy() { return rgb(16 / 255.0, 42 / 255.0, 67 / 255.0); }
ordered_json white() { return rgb(1, 1, 1); }

// 1-based inclusive rows/columns → 0-based half-open grid range.
ordered_json gridRange(int sheetId, int startRow, int endRow, int startColumn, int endColumn)
{
    // Only the start indexes drop by one: the inclusive 1-based end equals the exclusive 0-based
    // end. Rows 3 to 5 become startRowIndex 2 and endRowIndex 5, which covers indexes 2, 3 and 4.
    return ordered_json{{"sheetId", sheetId},
                {"startRowIndex", startRow - 1},
                {"endRowIndex", endRow},
                {"startColumnIndex", startColumn - 1},
                {"endColumnIndex", endColumn}};
}

ordered_json rowsRange(int sheetId, int startRow, int endRow)
{
    return ordered_json{{"sheetId", sheetId}, {"startRowIndex", startRow - 1}, {"endRowIndex", endRow}};
}

// Applies one format to every cell of the range, and the fields mask decides which parts of it are
// written. A part named in the mask but absent from the format is reset to its default; a part in
// the format but not in the mask is ignored. Mask and format therefore have to be changed
// together.
ordered_json repeatCell(ordered_json range, ordered_json format, const char *fields)
{
    return ordered_json{{"repeatCell", {{"range", std::move(range)}, {"cell", {{"userEnteredFormat", std::move(format)}}},
                                {"fields", fields}}}};
}

// Unlike gridRange, this takes indexes that are already 0-based and half-open, so callers do the
// subtraction. Column 4 alone is passed as 3 and 4.
ordered_json dimensionRange(int sheetId, const char *dimension, int startIndex, int endIndex)
{
    return ordered_json{{"sheetId", sheetId}, {"dimension", dimension}, {"startIndex", startIndex}, {"endIndex", endIndex}};
}

const char *alignmentName(CellAlignment a)
{
    switch (a) {
    case CellAlignment::left: return "LEFT";
    case CellAlignment::right: return "RIGHT";
    case CellAlignment::center: return "CENTER";
    }
    // Reached only for a value outside the enumerators, which then reads as left aligned.
    return "LEFT";
}

// Tests the 1-based inclusive bounds before conversion. Equal start and end is a single row or
// column and not empty; start 5 with end 4 is empty and would become the zero-length index range 4
// to 4.
bool emptyRange(int startRow, int endRow, int startColumn, int endColumn)
{
    return endRow < startRow || endColumn < startColumn;
}

// Visitor for CashbookStyleOp. Each overload returns an array, even for a single request, so that
// callers can append results without looking at the kind of operation.
struct RequestBuilder
{
    // Held by reference, so the colour must outlive the builder; cashbookStyleRequests uses the
    // builder only within one call.
    const QColor &accent;

    ordered_json operator()(const HideGridlinesOp &op) const
    {
        return ordered_json::array({{{"updateSheetProperties",
                               {{"properties", {{"sheetId", op.sheetId}, {"gridProperties", {{"hideGridlines", true}}}}},
                                {"fields", "gridProperties.hideGridlines"}}}}});
    }
    ordered_json operator()(const BorderBottomOp &op) const
    {
        // The mask names the bottom border alone, so the other three sides of the row's cells keep
        // what they had.
        return ordered_json::array({repeatCell(gridRange(op.sheetId, op.row, op.row, 1, op.columnCount),
                                       {{"borders", {{"bottom", {{"style", "SOLID_THICK"}}}}}},
                                       "userEnteredFormat.borders.bottom")});
    }
    ordered_json operator()(const SetFontSizeOp &op) const
    {
        if (emptyRange(op.startRow, op.endRow, op.startColumn, op.endColumn))
            return ordered_json::array();
        ordered_json text{{"fontSize", op.fontSize}};
        // The mask grows with the flags: bold without underline gives
        // userEnteredFormat.textFormat(fontSize,bold). A false flag is left out of the mask, so it
        // keeps existing bold or underline and does not switch them off.
        std::string fields = "fontSize";
        if (op.bold) {
            text["bold"] = true;
            fields += ",bold";
        }
        if (op.underline) {
            text["underline"] = true;
            fields += ",underline";
        }
        const std::string mask = "userEnteredFormat.textFormat(" + fields + ")";
        return ordered_json::array({repeatCell(gridRange(op.sheetId, op.startRow, op.endRow, op.startColumn, op.endColumn),
                                       {{"textFormat", text}}, mask.c_str())});
    }
    ordered_json operator()(const SetColumnWidthOp &op) const
    {
        return ordered_json::array({{{"updateDimensionProperties",
                               {{"range", dimensionRange(op.sheetId, "COLUMNS", op.column - 1, op.column)},
                                {"properties", {{"pixelSize", op.widthPx}}},
                                {"fields", "pixelSize"}}}}});
    }
    ordered_json operator()(const SetRowHeightOp &op) const
    {
        return ordered_json::array({{{"updateDimensionProperties",
                               {{"range", dimensionRange(op.sheetId, "ROWS", op.row - 1, op.row)},
                                {"properties", {{"pixelSize", op.heightPx}}},
                                {"fields", "pixelSize"}}}}});
    }
    ordered_json operator()(const MergeCellsOp &op) const
    {
        if (emptyRange(op.startRow, op.endRow, op.startColumn, op.endColumn))
            return ordered_json::array();
        return ordered_json::array({{{"mergeCells",
                               {{"range", gridRange(op.sheetId, op.startRow, op.endRow, op.startColumn, op.endColumn)},
                                {"mergeType", "MERGE_ALL"}}}}});
    }
    ordered_json operator()(const StyleBannerTitleOp &op) const
    {
        if (emptyRange(op.startRow, op.endRow, op.startColumn, op.endColumn))
            return ordered_json::array();
        // Writes the background only, so font size, merging and alignment set by other operations
        // on the same cells survive in either order.
        return ordered_json::array({repeatCell(gridRange(op.sheetId, op.startRow, op.endRow, op.startColumn, op.endColumn),
                                       {{"backgroundColorStyle", {{"rgbColor", bannerBlue()}}}},
                                       "userEnteredFormat.backgroundColorStyle")});
    }
    ordered_json operator()(const StyleLogoCellOp &op) const
    {
        ordered_json format{{"backgroundColorStyle", {{"rgbColor", logoNavy()}}},
                    {"textFormat", {{"foregroundColorStyle", {{"rgbColor", white()}}}, {"bold", true}, {"fontSize", op.fontSize}}},
                    {"horizontalAlignment", "CENTER"},
                    {"verticalAlignment", "MIDDLE"},
                    {"wrapStrategy", "CLIP"}};
        // textRotation is in the mask but not in the format, which clears any rotation left on
        // these cells.
        return ordered_json::array(
            {repeatCell(gridRange(op.sheetId, op.startRow, op.endRow, op.startColumn, op.endColumn), format,
                        "userEnteredFormat(backgroundColorStyle,textFormat,textRotation,horizontalAlignment,"
                        "verticalAlignment,wrapStrategy)")});
    }
    ordered_json operator()(const SetPercentFormatOp &op) const
    {
        // One request per listed column, since the columns need not be adjacent; an empty list
        // gives an empty array. The cell has to hold a fraction: 0.125 is shown as 12.5%.
        ordered_json out = ordered_json::array();
        for (int column : op.columns)
            out.push_back(repeatCell(gridRange(op.sheetId, op.row, op.row, column, column),
                                     {{"numberFormat", {{"type", "PERCENT"}, {"pattern", "0.##%"}}}},
                                     "userEnteredFormat.numberFormat"));
        return out;
    }
    ordered_json operator()(const AlignColumnsOp &op) const
    {
        if (emptyRange(op.startRow, op.endRow, op.startColumn, op.endColumn))
            return ordered_json::array();
        return ordered_json::array({repeatCell(gridRange(op.sheetId, op.startRow, op.endRow, op.startColumn, op.endColumn),
                                       {{"horizontalAlignment", alignmentName(op.alignment)}},
                                       "userEnteredFormat.horizontalAlignment")});
    }
    ordered_json operator()(const AutoFitRowsOp &op) const
    {
        // Rows are the only bounds given here, so the check is done directly and not through
        // emptyRange.
        if (op.endRow < op.startRow)
            return ordered_json::array();
        return ordered_json::array(
            {{{"autoResizeDimensions", {{"dimensions", dimensionRange(op.sheetId, "ROWS", op.startRow - 1, op.endRow)}}}}});
    }
    ordered_json operator()(const AutoFitColumnsOp &op) const
    {
        return ordered_json::array(
            {{{"autoResizeDimensions", {{"dimensions", dimensionRange(op.sheetId, "COLUMNS", 0, op.columnCount)}}}}});
    }
    ordered_json operator()(const BorderCellsOp &op) const
    {
        if (op.endRow < op.startRow)
            return ordered_json::array();
        const ordered_json thick{{"style", "SOLID_THICK"}};
        // The borders belong to each cell, so the range gets a full grid and not just an outer
        // frame.
        return ordered_json::array({repeatCell(gridRange(op.sheetId, op.startRow, op.endRow, 1, op.columnCount),
                                       {{"borders", {{"top", thick}, {"bottom", thick}, {"left", thick}, {"right", thick}}}},
                                       "userEnteredFormat.borders")});
    }
    ordered_json operator()(const BandRowsOp &op) const
    {
        if (op.endRow < op.startRow)
            return ordered_json::array();
        // Bands alternate from the first row of the range: startRow is white, the next row has the
        // accent tint, and so on.
        return ordered_json::array({{{"addBanding",
                               {{"bandedRange",
                                 {{"range", gridRange(op.sheetId, op.startRow, op.endRow, 1, op.columnCount)},
                                  {"rowProperties",
                                   {{"firstBandColorStyle", {{"rgbColor", white()}}},
                                    {"secondBandColorStyle", {{"rgbColor", accentTintColor(accent)}}}}}}}}}}});
    }
    ordered_json operator()(const RotateHeaderColumnsOp &op) const
    {
        // Works on a copy because the operation is const. Sorting and removing duplicates lets the
        // loop below find runs of neighbours; a repeated column would otherwise break a run in
        // two.
        std::vector<int> columns = op.columns;
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        ordered_json out = ordered_json::array();
        for (size_t i = 0; i < columns.size();) {
            size_t j = i;
            // Extends j while the next column is the direct neighbour, so each run needs one
            // request. Columns 5, 3, 4, 4, 8 become 3, 4, 5, 8 and give two requests, for 3 to 5
            // and for 8.
            while (j + 1 < columns.size() && columns[j + 1] == columns[j] + 1)
                ++j;
            out.push_back(repeatCell(gridRange(op.sheetId, op.row, op.row, columns[i], columns[j]),
                                     {{"textRotation", {{"angle", 45}}}, {"wrapStrategy", "OVERFLOW_CELL"}},
                                     "userEnteredFormat.textRotation,userEnteredFormat.wrapStrategy"));
            i = j + 1;
        }
        return out;
    }
    ordered_json operator()(const StyleHeaderRowOp &op) const
    {
        ordered_json format{{"backgroundColorStyle", {{"rgbColor", bannerBlue()}}},
                    {"textFormat", {{"bold", true}}},
                    {"horizontalAlignment", "CENTER"},
                    {"verticalAlignment", "BOTTOM"},
                    {"wrapStrategy", "OVERFLOW_CELL"}};
        // The mask includes textRotation without a value, which resets the rotation across the
        // row. A RotateHeaderColumnsOp for the same row must therefore come after this operation
        // in the list.
        return ordered_json::array(
            {repeatCell(gridRange(op.sheetId, op.row, op.row, 1, op.columnCount), format,
                        "userEnteredFormat(backgroundColorStyle,textFormat,horizontalAlignment,verticalAlignment,"
                        "textRotation,wrapStrategy)")});
    }
};

} // namespace

int sheetIdOf(const CashbookStyleOp &op)
{
    // Every alternative of the variant needs an int sheetId member, or this generic lambda does
    // not compile.
    return std::visit([](const auto &o) { return o.sheetId; }, op);
}

// Keeps a tenth of each channel and adds 0.9, so results lie between 0.9 and 1: channel 0 gives
// 0.9 and 255 gives 1.
nlohmann::ordered_json accentTintColor(const QColor &accent)
{
    // Channels from their 8-bit values: QColor keeps 16-bit channels, and redF() would not give c/255.
    return rgb(accent.red() / 255.0 * 0.1 + 0.9, accent.green() / 255.0 * 0.1 + 0.9, accent.blue() / 255.0 * 0.1 + 0.9);
}

nlohmann::ordered_json cashbookStyleRequests(const CashbookStyleOp &op, const QColor &accent)
{
    // A new alternative in CashbookStyleOp needs its own overload in RequestBuilder before this
    // compiles.
    return std::visit(RequestBuilder{accent}, op);
}

std::vector<CashbookStyleBatch> cashbookStyleBatches(const QColor &accent, const std::vector<CashbookStyleOp> &ops)
{
    std::vector<CashbookStyleBatch> batches;
    for (const auto &op : ops) {
        const int sheetId = sheetIdOf(op);
        // A linear search keeps tabs in order of first appearance: operations for tabs 7, 3, 7
        // give batch 7 with the first and third, then batch 3.
        auto it = std::find_if(batches.begin(), batches.end(), [&](const auto &b) { return b.sheetId == sheetId; });
        if (it == batches.end()) {
            batches.push_back(CashbookStyleBatch{sheetId, ordered_json::array()});
            // push_back may move the vector's storage, so the iterator is taken afresh.
            it = batches.end() - 1;
        }
        for (auto &request : cashbookStyleRequests(op, accent))
            it->requests.push_back(std::move(request));
    }
    // Done at the end because a batch is created before it is known whether its operations yield
    // requests. A tab whose first operation is empty still keeps its place if a later one is not.
    std::erase_if(batches, [](const auto &b) { return b.requests.empty(); });
    return batches;
}

} // namespace pq
