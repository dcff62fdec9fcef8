#pragma once
// The look of exported cashbook and logbook tabs as plain styling values. One list of them
// becomes one Sheets batch update per tab; the in-memory Sheets service accepts the same list.
#include <QColor>

#include <nlohmann/json.hpp>

#include <variant>
#include <vector>

namespace pq {

enum class CellAlignment { left, right, center };

// Rows and columns are 1-based, ranges inclusive at both ends.
struct HideGridlinesOp { int sheetId = 0; bool operator==(const HideGridlinesOp &) const = default; };
struct BorderBottomOp
{
    int sheetId = 0;
    int row = 0;
    int columnCount = 0;
    bool operator==(const BorderBottomOp &) const = default;
};
struct SetFontSizeOp
{
    int sheetId = 0, startRow = 0, endRow = 0, startColumn = 0, endColumn = 0;
    double fontSize = 10;
    bool bold = false;
    bool underline = false;
    bool operator==(const SetFontSizeOp &) const = default;
};
struct SetColumnWidthOp
{
    int sheetId = 0;
    int column = 0;
    int widthPx = 0;
    bool operator==(const SetColumnWidthOp &) const = default;
};
struct SetRowHeightOp
{
    int sheetId = 0;
    int row = 0;
    int heightPx = 30;
    bool operator==(const SetRowHeightOp &) const = default;
};
struct MergeCellsOp
{
    int sheetId = 0, startRow = 0, endRow = 0, startColumn = 0, endColumn = 0;
    bool operator==(const MergeCellsOp &) const = default;
};
struct StyleBannerTitleOp
{
    int sheetId = 0, startRow = 0, endRow = 0, startColumn = 0, endColumn = 0;
    bool operator==(const StyleBannerTitleOp &) const = default;
};
struct StyleLogoCellOp
{
    int sheetId = 0, startRow = 0, endRow = 0, startColumn = 0, endColumn = 0;
    double fontSize = 36;
    bool operator==(const StyleLogoCellOp &) const = default;
};
struct SetPercentFormatOp
{
    int sheetId = 0;
    int row = 0;
    std::vector<int> columns;
    bool operator==(const SetPercentFormatOp &) const = default;
};
struct AlignColumnsOp
{
    int sheetId = 0, startRow = 0, endRow = 0, startColumn = 0, endColumn = 0;
    CellAlignment alignment = CellAlignment::left;
    bool operator==(const AlignColumnsOp &) const = default;
};
struct AutoFitRowsOp
{
    int sheetId = 0;
    int startRow = 0;
    int endRow = 0;
    bool operator==(const AutoFitRowsOp &) const = default;
};
struct AutoFitColumnsOp
{
    int sheetId = 0;
    int columnCount = 0;
    bool operator==(const AutoFitColumnsOp &) const = default;
};
struct BorderCellsOp
{
    int sheetId = 0;
    int startRow = 0;
    int endRow = 0;
    int columnCount = 0;
    bool operator==(const BorderCellsOp &) const = default;
};
struct BandRowsOp
{
    int sheetId = 0;
    int startRow = 0;
    int endRow = 0;
    int columnCount = 0;
    bool operator==(const BandRowsOp &) const = default;
};
struct RotateHeaderColumnsOp
{
    int sheetId = 0;
    int row = 0;
    std::vector<int> columns;
    bool operator==(const RotateHeaderColumnsOp &) const = default;
};
struct StyleHeaderRowOp
{
    int sheetId = 0;
    int row = 0;
    int columnCount = 0;
    bool operator==(const StyleHeaderRowOp &) const = default;
};

using CashbookStyleOp =
    std::variant<HideGridlinesOp, BorderBottomOp, SetFontSizeOp, SetColumnWidthOp, SetRowHeightOp, MergeCellsOp,
                 StyleBannerTitleOp, StyleLogoCellOp, SetPercentFormatOp, AlignColumnsOp, AutoFitRowsOp,
                 AutoFitColumnsOp, BorderCellsOp, BandRowsOp, RotateHeaderColumnsOp, StyleHeaderRowOp>;

int sheetIdOf(const CashbookStyleOp &op);

// The Sheets v4 batch-update requests of one operation (empty for an empty range). The accent
// colour is used only by BandRowsOp.
nlohmann::ordered_json cashbookStyleRequests(const CashbookStyleOp &op, const QColor &accent);

struct CashbookStyleBatch
{
    int sheetId = 0;
    nlohmann::ordered_json requests; // array, in list order
};

// One batch per tab, tabs in the order they first appear; tabs without requests are left out.
std::vector<CashbookStyleBatch> cashbookStyleBatches(const QColor &accent, const std::vector<CashbookStyleOp> &ops);

// The second band colour: each channel of the accent mixed one part in ten with white.
nlohmann::ordered_json accentTintColor(const QColor &accent);

} // namespace pq
