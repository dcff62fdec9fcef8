/*
 * Registers the logbook screen's route and pushes the trip form over the current screen. The
 * route's controller is given a callback that leads to openTripForm, so it is handed a way to open
 * the form, with the trip to edit or the last finish reading passed straight through.
 */
#include "features/logbook/logbook_routes.h"

#include "features/home/home_routes.h"
#include "features/logbook/logbook_controller.h"
#include "features/logbook/trip_form_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerLogbookRoutes(Router &router, const ScreenContext &context)
{
    router.addRoute({routes::logbook, QStringLiteral("LogbookScreen"),
                     screenComponent(QStringLiteral("features/logbook/LogbookScreen.qml")),
                     [context](const QString &) {
                         // Both lambdas copy context, as they run after registerLogbookRoutes has
                         // returned. The form's future is not kept here, so the callback does not
                         // wait for the form to close.
                         return new LogbookController(context, [context](std::optional<LogbookTrip> trip,
                                                                         std::optional<double> lastFinish) {
                             openTripForm(context, std::move(trip), lastFinish);
                         });
                     }});
}

QFuture<QVariant> openTripForm(const ScreenContext &context, std::optional<LogbookTrip> trip,
                               std::optional<double> lastFinish)
{
    auto *controller = new TripFormController(context, std::move(trip), lastFinish);
    return context.router.push(QStringLiteral("TripFormScreen"),
                               screenComponent(QStringLiteral("features/logbook/TripFormScreen.qml")), controller);
}

} // namespace pq
