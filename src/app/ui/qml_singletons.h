#pragma once
// The router and the message functions as typed QML singletons: `Navigator` (the app's Router)
// and `Messages` (its MessagePresenter). The app binds one instance of each to its engine before
// loading any QML; every engine has its own (tests run several apps one after another).
#include "platform/router/router.h"
#include "ui/message_presenter.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace pq {

// Binds router and messages to engine; both must outlive the engine's QML objects.
void bindQmlSingletons(QQmlEngine &engine, Router &router, MessagePresenter &messages);

struct NavigatorSingleton
{
    Q_GADGET
    QML_FOREIGN(pq::Router)
    QML_NAMED_ELEMENT(Navigator)
    QML_SINGLETON

public:
    static Router *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

struct MessagesSingleton
{
    Q_GADGET
    QML_FOREIGN(pq::MessagePresenter)
    QML_NAMED_ELEMENT(Messages)
    QML_SINGLETON

public:
    static MessagePresenter *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

} // namespace pq
