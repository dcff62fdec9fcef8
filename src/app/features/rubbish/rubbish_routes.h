#pragma once
// The Rubbish screen's route, opened from the home screen's "Restore Deleted Receipts" tile
// (its path is the home area's).
namespace pq {

class Router;
struct ScreenContext;

void registerRubbishRoutes(Router &router, const ScreenContext &context);

} // namespace pq
