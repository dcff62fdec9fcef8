/*
 * Turns locations into the stack of pages that the root view shows. start, go and a queued refresh
 * all end in navigate, which follows the redirect callback until it settles and then replaces the
 * whole stack with one new top-level page. push and pushRoute add pages above it without asking
 * the redirect, and pop and popPage remove them. For each such change the stack is altered first,
 * then the signals fire, then the observers are told, and only after that is a leaving page
 * completed and scheduled for deletion, so receivers can still read it.
 */
#include "platform/router/router.h"

#include <QTimer>

#include <algorithm>

namespace pq {

RouterPage::RouterPage(QString location, QString name, QUrl component, bool pushed, QObject *parent)
    : QObject(parent), _location(std::move(location)), _name(std::move(name)),
      _component(std::move(component)), _pushed(pushed), _result(std::make_shared<QPromise<QVariant>>())
{
    // Reports the future as running from construction on; complete() later adds the single result
    // and finishes it.
    _result->start();
}

RouterPage::~RouterPage()
{
    // A page destroyed without a pop still answers its awaiter, with an invalid QVariant; after an
    // earlier complete() this does nothing.
    complete(QVariant());
    delete _controller.data();
}

void RouterPage::setController(QObject *controller)
{
    _controller = controller;
    // A controller that already has a parent keeps it, but the page's destructor deletes it either
    // way.
    if (controller && !controller->parent())
        controller->setParent(this);
}

void RouterPage::complete(const QVariant &result)
{
    if (_completed)
        return;
    // Set before finishing, because a continuation attached to the future can run inside finish()
    // and come back here.
    _completed = true;
    _result->addResult(result);
    _result->finish();
}

Router::Router(QObject *parent) : QObject(parent) {}

Router::~Router()
{
    for (RouterPage *page : _pages)
        delete page;
}

void Router::addRoute(RouteDefinition route)
{
    _routes.push_back(std::move(route));
}

QString Router::pathOf(const QString &location)
{
    const QUrl url(location);
    // "/a?x=1" gives "/a"; an empty location, or one with only a query, gives "/".
    QString path = url.isValid() ? url.path() : location;
    if (path.isEmpty())
        path = QStringLiteral("/");
    return path;
}

const RouteDefinition *Router::match(const QString &location) const
{
    const QString path = pathOf(location);
    // The whole path must be equal, and the route added first wins. The result points into
    // _routes, so it holds only until the next addRoute.
    for (const RouteDefinition &route : _routes)
        if (route.path == path)
            return &route;
    return nullptr;
}

void Router::start(const QString &initialLocation)
{
    navigate(initialLocation);
}

void Router::go(const QString &location)
{
    navigate(location);
}

void Router::refresh()
{
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before navigating, so a refresh requested by the redirect or an observer queues
        // another turn instead of being lost.
        _refreshQueued = false;
        if (!_pages.empty())
            navigate(_pages.front()->location());
    });
}

void Router::navigate(const QString &target)
{
    QString location = target;
    int redirects = 0;
    QStringList trail{location};
    for (;;) {
        if (!match(location))
            break; // unknown locations are left to the not-found screen
        // The callback sees the path only, but its answer is compared with the full location:
        // answering "/a" for "/a?x=1" counts as a redirect and drops the query.
        const std::optional<QString> next = _redirect ? _redirect(pathOf(location)) : std::nullopt;
        if (!next || *next == location)
            break;
        ++redirects;
        trail << *next;
        // With the limit at 5, the fifth redirect is still followed and the sixth ends here, with
        // seven locations in the trail.
        if (redirects > _redirectLimit) {
            _redirectErrorText = QStringLiteral("too many redirects: ") + trail.join(QStringLiteral(" => "));
            const RouteDefinition fallback = _redirectError.value_or(
                RouteDefinition{QString(), QStringLiteral("redirect-error"), QUrl(), {}});
            commitTopLevel(makePage(fallback, target, false));
            return;
        }
        location = *next;
    }

    // The query counts here: going from "/a?x=1" to "/a?x=2" builds a new page.
    if (!_pages.empty() && _pages.front()->location() == location)
        return; // already shown: the screen keeps its state and the pages above it

    if (const RouteDefinition *route = match(location)) {
        commitTopLevel(makePage(*route, location, false));
        return;
    }
    const RouteDefinition fallback =
        _notFound.value_or(RouteDefinition{QString(), QStringLiteral("not-found"), QUrl(), {}});
    commitTopLevel(makePage(fallback, location, false));
}

RouterPage *Router::makePage(const RouteDefinition &route, const QString &location, bool pushed)
{
    auto *page = new RouterPage(location, route.name, route.component, pushed, this);
    if (route.controllerFactory)
        page->setController(route.controllerFactory(location));
    return page;
}

void Router::commitTopLevel(RouterPage *page)
{
    RouterPage *old = _pages.empty() ? nullptr : _pages.front();
    // Keeps the old pages reachable once _pages is overwritten; they stay alive until the signals
    // and observers are done.
    std::vector<RouterPage *> dropped(_pages.begin(), _pages.end());
    _pages = {page};
    emit pagesChanged();
    emit locationChanged();
    for (NavigationObserver *observer : _observers)
        observer->didReplace(*page, old);
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it)
        discard(*it);
}

void Router::discard(RouterPage *page)
{
    page->complete(QVariant());
    page->deleteLater();
}

QFuture<QVariant> Router::push(const QString &name, const QUrl &component, QObject *controller)
{
    // A pushed page carries the top-level page's location, so location() does not change and only
    // pagesChanged is emitted.
    auto *page = new RouterPage(location(), name, component, true, this);
    page->setController(controller);
    const RouterPage *previous = _pages.empty() ? nullptr : _pages.back();
    _pages.push_back(page);
    emit pagesChanged();
    for (NavigationObserver *observer : _observers)
        observer->didPush(*page, previous);
    return page->result();
}

QFuture<QVariant> Router::pushRoute(const QString &path)
{
    const RouteDefinition *route = match(path);
    const RouteDefinition fallback =
        route ? *route : _notFound.value_or(RouteDefinition{QString(), QStringLiteral("not-found"), QUrl(), {}});
    // Only the factory sees the requested path; the pushed page itself does not record it.
    QObject *controller = fallback.controllerFactory ? fallback.controllerFactory(path) : nullptr;
    return push(fallback.name, fallback.component, controller);
}

bool Router::pop(const QVariant &result)
{
    if (_pages.size() < 2)
        return false;
    RouterPage *page = _pages.back();
    _pages.pop_back();
    emit pagesChanged();
    for (NavigationObserver *observer : _observers)
        observer->didPop(*page, _pages.back());
    page->complete(result);
    page->deleteLater();
    return true;
}

bool Router::popPage(const QObject *controller, const QVariant &result)
{
    // A null controller would otherwise match the first pushed page that has none.
    if (!controller)
        return false;
    // The search skips the top-level page, which must stay.
    const auto found = std::find_if(_pages.begin() + (_pages.empty() ? 0 : 1), _pages.end(),
                                    [&](const RouterPage *page) { return page->controller() == controller; });
    if (found == _pages.end())
        return false;
    if (found + 1 == _pages.end())
        return pop(result);
    RouterPage *page = *found;
    _pages.erase(found);
    emit pagesChanged();
    // The page on top did not change: there is no new screen to report.
    for (NavigationObserver *observer : _observers)
        observer->didPop(*page, nullptr);
    page->complete(result);
    page->deleteLater();
    return true;
}

QString Router::location() const
{
    return _pages.empty() ? QString() : _pages.front()->location();
}

QString Router::matchedLocation() const
{
    return pathOf(location());
}

QObject *Router::currentPage() const
{
    return _pages.empty() ? nullptr : _pages.back();
}

QList<QObject *> Router::pageObjects() const
{
    return QList<QObject *>(_pages.begin(), _pages.end());
}

} // namespace pq
