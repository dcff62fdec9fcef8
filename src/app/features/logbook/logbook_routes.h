#pragma once
// The vehicle logbook's screens: the logbook, opened from the home screen's tile (its path is
// the home area's), and the trip form it pushes.
#include "core/logbook_trip.h"

#include <QFuture>
#include <QVariant>

#include <optional>

namespace pq {

class Router;
struct ScreenContext;

void registerLogbookRoutes(Router &router, const ScreenContext &context);

// Pushes the trip form over the current screen: an edit of trip, or a new trip whose start
// reading is lastFinish. The future answers when it closes.
QFuture<QVariant> openTripForm(const ScreenContext &context, std::optional<LogbookTrip> trip,
                               std::optional<double> lastFinish);

} // namespace pq
