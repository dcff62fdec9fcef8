#pragma once
// The router's two observers, in this order: analytics screen views, then navigation
// breadcrumbs of the error-reporting client.
#include "platform/router/router.h"

namespace pq {

class ErrorReportingClient;

// Screen-view reporting. No analytics protocol is configured for this build, so the app uses
// the no-op implementation; the seam keeps the observer order in place.
class ScreenViewAnalytics
{
public:
    virtual ~ScreenViewAnalytics() = default;
    virtual void logScreenView(const QString &screenName) = 0;
};

class NoopScreenViewAnalytics final : public ScreenViewAnalytics
{
public:
    void logScreenView(const QString &) override {}
};

class AnalyticsNavigationObserver final : public NavigationObserver
{
public:
    explicit AnalyticsNavigationObserver(ScreenViewAnalytics &analytics) : _analytics(analytics) {}
    void didPush(const RouterPage &page, const RouterPage *) override;
    void didPop(const RouterPage &, const RouterPage *previous) override;
    void didReplace(const RouterPage &page, const RouterPage *) override;

private:
    ScreenViewAnalytics &_analytics;
};

// Records each navigation as a breadcrumb of type "navigation" with its from/to screens.
class BreadcrumbNavigationObserver final : public NavigationObserver
{
public:
    explicit BreadcrumbNavigationObserver(ErrorReportingClient &client) : _client(client) {}
    void didPush(const RouterPage &page, const RouterPage *previous) override;
    void didPop(const RouterPage &page, const RouterPage *previous) override;
    void didReplace(const RouterPage &page, const RouterPage *old) override;

private:
    void record(const QString &state, const RouterPage *from, const RouterPage *to);
    ErrorReportingClient &_client;
};

} // namespace pq
