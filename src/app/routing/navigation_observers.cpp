/*
 * Turns router events into screen-view calls and error-reporting breadcrumbs. The analytics
 * callbacks each pick the page that is on show after the event and pass its name on. The
 * breadcrumb callbacks put their two pages into from/to order and hand them to record(), which
 * builds and sends one breadcrumb.
 */
#include "routing/navigation_observers.h"

#include "platform/error_reporting_client.h"

#include <QDateTime>

namespace pq {

namespace {
QString screenName(const RouterPage &page)
{
    return page.name().isEmpty() ? page.location() : page.name();
}
} // namespace

void AnalyticsNavigationObserver::didPush(const RouterPage &page, const RouterPage *)
{
    _analytics.logScreenView(screenName(page));
}

void AnalyticsNavigationObserver::didPop(const RouterPage &, const RouterPage *previous)
{
    // With no page left beneath the popped one there is no screen to report.
    if (previous)
        _analytics.logScreenView(screenName(*previous));
}

void AnalyticsNavigationObserver::didReplace(const RouterPage &page, const RouterPage *)
{
    _analytics.logScreenView(screenName(page));
}

void BreadcrumbNavigationObserver::didPush(const RouterPage &page, const RouterPage *previous)
{
    record(QStringLiteral("didPush"), previous, &page);
}

void BreadcrumbNavigationObserver::didPop(const RouterPage &page, const RouterPage *previous)
{
    // A pop runs backwards: the page that left is "from" and the uncovered one is "to", the
    // reverse of didPush.
    record(QStringLiteral("didPop"), &page, previous);
}

void BreadcrumbNavigationObserver::didReplace(const RouterPage &page, const RouterPage *old)
{
    record(QStringLiteral("didReplace"), old, &page);
}

void BreadcrumbNavigationObserver::record(const QString &state, const RouterPage *from, const RouterPage *to)
{
    ErrorReportingBreadcrumb crumb;
    crumb.timestamp = QDateTime::currentDateTimeUtc();
    crumb.category = QStringLiteral("navigation");
    crumb.type = QStringLiteral("navigation");
    crumb.data.insert(QStringLiteral("state"), state);
    // A null page leaves its key out. A nameless page shows its location in the brackets, through
    // screenName().
    if (from)
        crumb.data.insert(QStringLiteral("from"), Router::pathOf(from->location()) + QStringLiteral(" (") + screenName(*from) + QLatin1Char(')'));
    if (to)
        crumb.data.insert(QStringLiteral("to"), Router::pathOf(to->location()) + QStringLiteral(" (") + screenName(*to) + QLatin1Char(')'));
    _client.addBreadcrumb(std::move(crumb));
}

} // namespace pq
