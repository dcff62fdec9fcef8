#include "features/settings/settings_routes.h"

#include "features/home/home_routes.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/settings/business_percent_controller.h"
#include "features/settings/categories_controller.h"
#include "features/settings/merchant_detection_controller.h"
#include "features/settings/name_list_controllers.h"
#include "features/settings/receipt_assistant_controllers.h"
#include "features/settings/region_editors.h"
#include "features/settings/settings_controller.h"
#include "platform/router/router.h"
#include "ui/screen_component.h"

#include <QUrlQuery>

namespace pq {

QString merchantItemsLocation(const QString &merchant)
{
    return routes::settingsMerchantItems + QStringLiteral("?merchant=")
           + QString::fromLatin1(QUrl::toPercentEncoding(merchant));
}

namespace {

QString merchantOf(const QString &location)
{
    return QUrlQuery(QUrl(location)).queryItemValue(QStringLiteral("merchant"), QUrl::FullyDecoded);
}

template<typename Controller>
void addScreen(Router &router, const ScreenContext &context, const QString &path, const QString &name)
{
    router.addRoute({path, name, screenComponent(QStringLiteral("features/settings/") + name + QStringLiteral(".qml")),
                     [context](const QString &) { return new Controller(context); }});
}

} // namespace

void registerSettingsRoutes(Router &router, const ScreenContext &context)
{
    router.addRoute({routes::settings, QStringLiteral("SettingsScreen"),
                     screenComponent(QStringLiteral("features/settings/SettingsScreen.qml")),
                     [context](const QString &) { return new SettingsController(context); }});
    addScreen<BusinessNameSettingsController>(router, context, routes::settingsBusinessName,
                                              QStringLiteral("BusinessNameSettingsScreen"));
    addScreen<CurrencySettingsController>(router, context, routes::settingsCurrency,
                                          QStringLiteral("CurrencySettingsScreen"));
    addScreen<TaxSettingsController>(router, context, routes::settingsTax, QStringLiteral("TaxSettingsScreen"));
    addScreen<CategoriesController>(router, context, routes::settingsCategories, QStringLiteral("CategoriesScreen"));
    addScreen<BusinessPercentController>(router, context, routes::settingsBusinessPercent,
                                         QStringLiteral("BusinessPercentScreen"));
    addScreen<MerchantDetectionController>(router, context, routes::settingsMerchantDetection,
                                           QStringLiteral("MerchantDetectionSettingsScreen"));
    addScreen<ReceiptAssistantController>(router, context, routes::settingsReceiptAssistant,
                                          QStringLiteral("ReceiptAssistantScreen"));
    addScreen<ReceiptAssistantMemoryController>(router, context, routes::settingsLearnedWords,
                                                QStringLiteral("ReceiptAssistantMemoryScreen"));
    // Units, merchants and items share one list screen.
    const QUrl nameList = screenComponent(QStringLiteral("features/settings/NameListScreen.qml"));
    router.addRoute({routes::settingsUnits, QStringLiteral("UnitsScreen"), nameList,
                     [context](const QString &) { return new UnitsController(context); }});
    router.addRoute({routes::settingsMerchants, QStringLiteral("MerchantListScreen"), nameList,
                     [context](const QString &) { return new MerchantListController(context); }});
    router.addRoute({routes::settingsMerchantItems, QStringLiteral("MerchantItemsScreen"), nameList,
                     [context](const QString &location) {
                         return new MerchantItemsController(context, merchantOf(location));
                     }});
    // The set-up wizard as the hub opens it: over the current project, which stays as it is.
    for (const bool createNew : {false, true}) {
        const QString path = createNew ? routes::settingsNewProject : routes::settingsSwitchProject;
        router.addRoute({path, QStringLiteral("OnboardingScreen") + path,
                         screenComponent(QStringLiteral("features/onboarding/OnboardingScreen.qml")),
                         [context, createNew](const QString &) {
                             return new OnboardingController(context, true, createNew);
                         }});
    }
}

} // namespace pq
