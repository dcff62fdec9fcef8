/*
 * Hands QML the Router and MessagePresenter that C++ already made. bindQmlSingletons records the
 * pair under the engine's address, and the two create functions look it up there when QML asks for
 * a singleton, so binding has to come first.
 */
#include "ui/qml_singletons.h"

#include <QHash>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace pq {

namespace {
struct Bound
{
    // A QPointer turns null when its object is destroyed, so a later lookup reports an error
    // instead of returning a dangling pointer.
    QPointer<Router> router;
    QPointer<MessagePresenter> messages;
};

QHash<const QQmlEngine *, Bound> &boundInstances()
{
    static QHash<const QQmlEngine *, Bound> instances;
    return instances;
}

template<typename T>
T *boundInstance(QQmlEngine *engine, QPointer<T> Bound::*member, const char *name)
{
    const auto it = boundInstances().constFind(engine);
    T *instance = it == boundInstances().constEnd() ? nullptr : (*it).*member;
    if (!instance) {
        qCritical("No %s is bound to this QML engine", name);
        return nullptr;
    }
    // The app owns it; the engine must never delete it.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}
} // namespace

void bindQmlSingletons(QQmlEngine &engine, Router &router, MessagePresenter &messages)
{
    QJSEngine::setObjectOwnership(&router, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(&messages, QJSEngine::CppOwnership);
    // Binding a known engine again replaces its pair but must not connect a second cleanup
    // handler.
    const bool known = boundInstances().contains(&engine);
    boundInstances().insert(&engine, Bound{&router, &messages});
    // The pointer serves only as a key here. Without this removal, a later engine at the same
    // address would find the old entry.
    if (!known)
        QObject::connect(&engine, &QObject::destroyed, [key = &engine] { boundInstances().remove(key); });
}

Router *NavigatorSingleton::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return boundInstance(qmlEngine, &Bound::router, "router");
}

MessagePresenter *MessagesSingleton::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return boundInstance(qmlEngine, &Bound::messages, "message presenter");
}

} // namespace pq
