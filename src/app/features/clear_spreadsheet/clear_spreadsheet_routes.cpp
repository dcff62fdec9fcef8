/*
 * Connects the screen's path to its QML component and to a factory that makes a new controller on
 * each call, capturing the context by value so that it outlasts this function.
 */
#include "features/clear_spreadsheet/clear_spreadsheet_routes.h"

#include "features/clear_spreadsheet/clear_spreadsheet_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

namespace pq {

void registerClearSpreadsheetRoutes(Router &router, const ScreenContext &context)
{
    router.addRoute({routes::clearSpreadsheet, QStringLiteral("ClearSpreadsheetScreen"),
                     screenComponent(QStringLiteral("features/clear_spreadsheet/ClearSpreadsheetScreen.qml")),
                     [context](const QString &) { return new ClearSpreadsheetController(context); }});
}

} // namespace pq
