#pragma once
// The cashbook views' routes: the on-screen cashbook and the receipt log, both opened from the
// home screen's tiles (their paths are the home area's).
namespace pq {

class Router;
struct ScreenContext;

void registerCashbookRoutes(Router &router, const ScreenContext &context);

} // namespace pq
