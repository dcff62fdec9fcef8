#pragma once
// The settings area's routes: the hub (its path is declared with the home screen's tiles) and
// the editors it opens, and the set-up wizard in its two modes for another project.
#include "features/clear_spreadsheet/clear_spreadsheet_routes.h"

#include <QString>

namespace pq {

class Router;
struct ScreenContext;

namespace routes {
inline const QString settingsBusinessName = QStringLiteral("/settings/business-name");
inline const QString settingsCurrency = QStringLiteral("/settings/currency");
inline const QString settingsTax = QStringLiteral("/settings/tax");
inline const QString settingsCategories = QStringLiteral("/settings/categories");
inline const QString settingsBusinessPercent = QStringLiteral("/settings/business-percent");
inline const QString settingsUnits = QStringLiteral("/settings/units");
inline const QString settingsMerchants = QStringLiteral("/settings/merchants");
// With the merchant's name as the query item "merchant".
inline const QString settingsMerchantItems = QStringLiteral("/settings/merchants/items");
inline const QString settingsMerchantDetection = QStringLiteral("/settings/merchant-detection");
inline const QString settingsReceiptAssistant = QStringLiteral("/settings/receipt-assistant");
inline const QString settingsLearnedWords = QStringLiteral("/settings/receipt-assistant/learned-words");
inline const QString settingsSwitchProject = QStringLiteral("/settings/switch-project");
inline const QString settingsNewProject = QStringLiteral("/settings/new-project");
// Screens of other areas the hub opens by path.
inline const QString clients = QStringLiteral("/invoices/clients");
inline const QString invoiceSettings = QStringLiteral("/invoices/settings");
} // namespace routes

// The location of a merchant's items screen.
QString merchantItemsLocation(const QString &merchant);

void registerSettingsRoutes(Router &router, const ScreenContext &context);

} // namespace pq
