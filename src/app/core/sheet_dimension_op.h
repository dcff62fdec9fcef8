#pragma once
// One structural change of a spreadsheet tab (insert, delete or move one row or column),
// applied together with others in one batch by the Sheets client.
#include <QString>

#include <nlohmann/json.hpp>

#include <variant>

namespace pq {

enum class SheetDimension { rows, columns };

// "ROWS" / "COLUMNS", as the Sheets API names them.
QString sheetDimensionApiName(SheetDimension dimension);

// Inserts one row or column before `index` (0-based); it takes the formatting of the one before.
struct InsertDimensionOp
{
    int sheetId = 0;
    SheetDimension dimension = SheetDimension::rows;
    int index = 0;
    bool operator==(const InsertDimensionOp &) const = default;
};

// Deletes the row or column at `index` (0-based).
struct DeleteDimensionOp
{
    int sheetId = 0;
    SheetDimension dimension = SheetDimension::rows;
    int index = 0;
    bool operator==(const DeleteDimensionOp &) const = default;
};

// Moves the row or column at `index` so that it ends at `destination` (both 0-based, the
// destination counted after the source has been taken out).
struct MoveDimensionOp
{
    int sheetId = 0;
    SheetDimension dimension = SheetDimension::rows;
    int index = 0;
    int destination = 0;
    bool operator==(const MoveDimensionOp &) const = default;
};

using SheetDimensionOp = std::variant<InsertDimensionOp, DeleteDimensionOp, MoveDimensionOp>;

int sheetIdOf(const SheetDimensionOp &op);
SheetDimension dimensionOf(const SheetDimensionOp &op);
int indexOf(const SheetDimensionOp &op);

// The batchUpdate request of one op. The API counts a move's destinationIndex before the
// source is removed, so a move downwards sends destination + 1.
nlohmann::ordered_json sheetDimensionOpRequest(const SheetDimensionOp &op);

} // namespace pq
