/*
 * Turns one row or column change into the JSON request for the Sheets API. The three accessors
 * read the fields the op types share, dimensionRange() builds the range from them, and
 * DimensionRequestBuilder wraps it under the key for the op's type. Adding a type to the variant
 * needs those shared fields and a builder overload, or the visits do not compile.
 */
#include "core/sheet_dimension_op.h"

namespace pq {

QString sheetDimensionApiName(SheetDimension dimension)
{
    return dimension == SheetDimension::rows ? QStringLiteral("ROWS") : QStringLiteral("COLUMNS");
}

int sheetIdOf(const SheetDimensionOp &op)
{
    return std::visit([](const auto &o) { return o.sheetId; }, op);
}

SheetDimension dimensionOf(const SheetDimensionOp &op)
{
    return std::visit([](const auto &o) { return o.dimension; }, op);
}

int indexOf(const SheetDimensionOp &op)
{
    return std::visit([](const auto &o) { return o.index; }, op);
}

namespace {
nlohmann::ordered_json dimensionRange(const SheetDimensionOp &op)
{
    const int index = indexOf(op);
    // The end is exclusive: index 4 gives 4 to 5, one row or column.
    return {{"sheetId", sheetIdOf(op)},
            {"dimension", sheetDimensionApiName(dimensionOf(op)).toStdString()},
            {"startIndex", index},
            {"endIndex", index + 1}};
}

struct DimensionRequestBuilder
{
    const SheetDimensionOp &op;

    nlohmann::ordered_json operator()(const InsertDimensionOp &) const
    {
        return {{"insertDimension", {{"range", dimensionRange(op)}, {"inheritFromBefore", true}}}};
    }
    nlohmann::ordered_json operator()(const DeleteDimensionOp &) const
    {
        return {{"deleteDimension", {{"range", dimensionRange(op)}}}};
    }
    nlohmann::ordered_json operator()(const MoveDimensionOp &move) const
    {
        // Moving 2 to 5 sends 6, as the source still counts; moving 5 to 2 sends 2.
        const int destinationIndex = move.index < move.destination ? move.destination + 1 : move.destination;
        return {{"moveDimension", {{"source", dimensionRange(op)}, {"destinationIndex", destinationIndex}}}};
    }
};
} // namespace

nlohmann::ordered_json sheetDimensionOpRequest(const SheetDimensionOp &op)
{
    return std::visit(DimensionRequestBuilder{op}, op);
}

} // namespace pq
