#pragma once
// The home area's routes: the home screen, and the screens its tiles open that are not built
// yet (each shows a placeholder until its own area registers it).
#include <QString>
#include <QStringList>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString home = QStringLiteral("/");
inline const QString bulkOcr = QStringLiteral("/bulk-ocr");
inline const QString receiptLog = QStringLiteral("/receipt-log");
inline const QString rubbish = QStringLiteral("/rubbish");
inline const QString invoices = QStringLiteral("/invoices");
inline const QString logbook = QStringLiteral("/logbook");
inline const QString cashbook = QStringLiteral("/cashbook");
inline const QString shareExport = QStringLiteral("/share-export");
inline const QString settings = QStringLiteral("/settings"); // the settings area registers it
inline const QString emailReceiptsIn = QStringLiteral("/email-receipts-in");
} // namespace routes

void registerHomeRoutes(Router &router, const ScreenContext &context);

} // namespace pq
