/*
 * Checks the JSON requests built for inserting, deleting and moving one sheet row or column.
 * Indexes count from zero and each range excludes its end, so index 3 becomes 3 to 4.
 */
#include "core/sheet_dimension_op.h"

#include <gtest/gtest.h>

namespace pq {

TEST(SheetDimensionOp, RequestsCoverOneRowOrColumn)
{
    const SheetDimensionOp insert = InsertDimensionOp{7, SheetDimension::columns, 3};
    EXPECT_EQ(sheetDimensionOpRequest(insert).dump(),
              R"({"insertDimension":{"range":{"sheetId":7,"dimension":"COLUMNS","startIndex":3,"endIndex":4},)"
              R"("inheritFromBefore":true}})");
    const SheetDimensionOp remove = DeleteDimensionOp{0, SheetDimension::rows, 8};
    EXPECT_EQ(sheetDimensionOpRequest(remove).dump(),
              R"({"deleteDimension":{"range":{"sheetId":0,"dimension":"ROWS","startIndex":8,"endIndex":9}}})");
}

TEST(SheetDimensionOp, MoveDownCountsDestinationBeforeSourceIsRemoved)
{
    // The destination is the index wanted after the move. Moving 2 to 5 sends 6, because the
    // source still takes up a place while the sheet counts; moving 5 to 2 sends 2 unchanged.
    const struct { int index; int destination; int sent; } cases[] = {
        {2, 5, 6}, {5, 2, 2}, {4, 4, 4}, {0, 1, 2},
    };
    for (const auto &c : cases) {
        const SheetDimensionOp move = MoveDimensionOp{9, SheetDimension::columns, c.index, c.destination};
        const auto request = sheetDimensionOpRequest(move);
        EXPECT_EQ(request["moveDimension"]["destinationIndex"], c.sent) << c.index << "->" << c.destination;
        EXPECT_EQ(request["moveDimension"]["source"]["startIndex"], c.index);
        EXPECT_EQ(request["moveDimension"]["source"]["endIndex"], c.index + 1);
    }
}

} // namespace pq
