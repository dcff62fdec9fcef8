#pragma once
// The Share & Download screen's route, opened from the home screen's tile (its path is the
// home area's).
namespace pq {

class Router;
struct ScreenContext;

void registerShareRoutes(Router &router, const ScreenContext &context);

} // namespace pq
