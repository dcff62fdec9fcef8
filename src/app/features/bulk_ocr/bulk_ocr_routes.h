#pragma once
// The pre-scan screen's route (the path is the home area's routes::bulkOcr).
namespace pq {

class Router;
struct ScreenContext;

void registerBulkOcrRoutes(Router &router, const ScreenContext &context);

} // namespace pq
