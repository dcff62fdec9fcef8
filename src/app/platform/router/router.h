#pragma once
// The navigation engine: a table of routes (path -> QML screen + controller factory), the page
// stack the root view shows, a redirect callback evaluated on every navigation and, coalesced
// once per event-loop turn, on every refresh, a redirect limit, navigation observers and the
// screens for unknown locations and redirect loops.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pq {

// One shown screen: its location, its QML component and its controller (owned by the page).
class RouterPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Pages are made by the router.")
    Q_PROPERTY(QString location READ location CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QUrl component READ component CONSTANT)
    Q_PROPERTY(QObject *controller READ controller CONSTANT)
    Q_PROPERTY(bool pushed READ pushed CONSTANT)

public:
    RouterPage(QString location, QString name, QUrl component, bool pushed, QObject *parent = nullptr);
    ~RouterPage() override;

    QString location() const { return _location; }
    QString name() const { return _name; }
    QUrl component() const { return _component; }
    QObject *controller() const { return _controller; }
    void setController(QObject *controller);
    bool pushed() const { return _pushed; }

    // A pushed page's awaiter; answered on pop, or with "no result" when it goes otherwise.
    void complete(const QVariant &result);
    QFuture<QVariant> result() const { return _result->future(); }

private:
    QString _location;
    QString _name;
    QUrl _component;
    QPointer<QObject> _controller;
    bool _pushed;
    std::shared_ptr<QPromise<QVariant>> _result;
    bool _completed = false;
};

// Makes the controller of a screen for a location (nullptr: the screen needs none).
using ControllerFactory = std::function<QObject *(const QString &location)>;

struct RouteDefinition
{
    QString path;      // matched on the path only; the query is ignored
    QString name;      // the screen's name, reported to the observers
    QUrl component;
    ControllerFactory controllerFactory;
};

// Told about every change of the page stack, after it happened.
class NavigationObserver
{
public:
    virtual ~NavigationObserver() = default;
    virtual void didPush(const RouterPage &page, const RouterPage *previous) = 0;
    virtual void didPop(const RouterPage &page, const RouterPage *previous) = 0;
    virtual void didReplace(const RouterPage &page, const RouterPage *old) = 0;
};

class Router : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The router is made by the app.")
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QList<QObject *> pages READ pageObjects NOTIFY pagesChanged)
    Q_PROPERTY(QObject *currentPage READ currentPage NOTIFY pagesChanged)

public:
    // Given the matched location (path without query): where to go instead, or nothing to stay.
    using Redirect = std::function<std::optional<QString>(const QString &matchedLocation)>;

    explicit Router(QObject *parent = nullptr);
    ~Router() override;

    void addRoute(RouteDefinition route);
    // The route table, in the order the routes were added.
    const std::vector<RouteDefinition> &routes() const { return _routes; }
    // The screen for a location that matches no route, and for too many redirects in a row.
    void setNotFoundRoute(RouteDefinition route) { _notFound = std::move(route); }
    void setRedirectErrorRoute(RouteDefinition route) { _redirectError = std::move(route); }
    void setRedirect(Redirect redirect) { _redirect = std::move(redirect); }
    void setRedirectLimit(int limit) { _redirectLimit = limit; }
    // Observers are told in the order they were added; the router does not own them.
    void addObserver(NavigationObserver *observer) { _observers.push_back(observer); }

    // Shows the first location (running the redirect on it).
    void start(const QString &initialLocation);
    // Navigates to a location: runs the redirect, replaces the top-level page and drops every
    // page pushed above it. Going to the location already shown changes nothing.
    Q_INVOKABLE void go(const QString &location);
    // Pushes a screen on top without running the redirect; the future answers on its pop.
    QFuture<QVariant> push(const QString &name, const QUrl &component, QObject *controller);
    // Pushes the screen of a route by its path, without redirect.
    QFuture<QVariant> pushRoute(const QString &path);
    // Pops the top pushed page with a result; the top-level page is never popped.
    Q_INVOKABLE bool pop(const QVariant &result = {});
    // Pops the pushed page of this controller wherever it lies, so a screen that closes itself
    // late never takes another screen with it; pages pushed above it stay. False when the
    // controller has no pushed page.
    bool popPage(const QObject *controller, const QVariant &result = {});
    // Asks for the redirect to be evaluated again for the current location; several calls in
    // one event-loop turn evaluate it once.
    Q_INVOKABLE void refresh();

    QString location() const;
    // The path of the current top-level location, without query.
    QString matchedLocation() const;
    QObject *currentPage() const;
    QList<QObject *> pageObjects() const;
    const std::vector<RouterPage *> &pages() const { return _pages; }
    // Text of the last redirect error (more redirects in a row than the limit), else empty.
    QString redirectErrorText() const { return _redirectErrorText; }
    int redirectLimit() const { return _redirectLimit; }

    static QString pathOf(const QString &location);

signals:
    void locationChanged();
    void pagesChanged();

private:
    const RouteDefinition *match(const QString &location) const;
    void navigate(const QString &target);
    RouterPage *makePage(const RouteDefinition &route, const QString &location, bool pushed);
    void commitTopLevel(RouterPage *page);
    void discard(RouterPage *page);

    std::vector<RouteDefinition> _routes;
    std::optional<RouteDefinition> _notFound;
    std::optional<RouteDefinition> _redirectError;
    Redirect _redirect;
    int _redirectLimit = 5;
    std::vector<NavigationObserver *> _observers;
    std::vector<RouterPage *> _pages; // [0] top-level, then pushed pages
    bool _refreshQueued = false;
    bool _navigating = false;
    QString _redirectErrorText;
};

} // namespace pq
