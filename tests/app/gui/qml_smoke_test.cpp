#include "gui_fixture.h"

#include <QDirIterator>
#include <QQmlComponent>

#include <utility>
#include <vector>

namespace pq::test {
namespace {

QStringList appQmlFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/Plumquill"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Every QML file of the app compiles, and every one that stands on its own is created without
// a QML error or warning.
TEST(QmlSmoke, EveryQmlFileLoadsWithoutError)
{
    ShellWindow shell;
    shell.state.setSignedOut();
    ASSERT_TRUE(shell.start());
    QQmlEngine &engine = shell.app->engine();

    const QStringList files = appQmlFiles();
    ASSERT_GE(files.size(), 25);
    // Files that need arguments get them; the screens are created through their routes below.
    const QVariantMap dialogRequest{{QStringLiteral("requestId"), 1},
                                    {QStringLiteral("kind"), int(MessagePresenter::DialogKind::Message)},
                                    {QStringLiteral("request"), QVariantMap{{QStringLiteral("title"), QStringLiteral("T")},
                                                                            {QStringLiteral("message"), QStringLiteral("M")}}}};
    const QVariantMap withPresenter{{QStringLiteral("presenter"), QVariant::fromValue(&shell.messages())}};
    int created = 0;
    for (const QString &file : files) {
        const QUrl url(QStringLiteral("qrc") + file);
        QQmlComponent component(&engine, url);
        ASSERT_TRUE(component.isReady()) << file.toStdString() << ": " << component.errorString().toStdString();
        // The set-up wizard's pages read its controller throughout; the wizard's GUI test
        // creates each of them with one and fails on any QML warning.
        const bool screen = file.contains(QLatin1String("Screen.qml")) || file.endsWith(QLatin1String("/Main.qml"))
                            || file.contains(QLatin1String("/onboarding/widgets/"));
        if (screen)
            continue;
        QVariantMap properties;
        if (file.endsWith(QLatin1String("/MessageDialog.qml")))
            properties = dialogRequest;
        if (file.endsWith(QLatin1String("/MessageHost.qml")) || file.endsWith(QLatin1String("/SnackBarHost.qml")))
            properties = withPresenter;
        QObject *object = component.createWithInitialProperties(properties);
        ASSERT_NE(object, nullptr) << file.toStdString() << ": " << component.errorString().toStdString();
        if (auto *item = qobject_cast<QQuickItem *>(object))
            item->setParentItem(shell.window->contentItem());
        shell.settle(20);
        delete object;
        ++created;
    }
    EXPECT_GE(created, 15);

    // Every route of the route table, through the router (without the redirect rule, so each
    // one stays), and a location no route matches.
    shell.router().setRedirect({});
    const std::vector<RouteDefinition> &routes = shell.router().routes();
    ASSERT_GE(routes.size(), 7u);
    std::vector<std::pair<QString, QString>> shown; // location, screen name
    for (const RouteDefinition &route : routes)
        shown.emplace_back(route.path, route.name);
    shown.emplace_back(QStringLiteral("/no-such-place"), QStringLiteral("NotFoundScreen"));
    for (const auto &[location, name] : shown) {
        shell.router().go(location);
        EXPECT_EQ(shell.router().location(), location);
        // The page's loader has made the screen's root item.
        EXPECT_TRUE(waitUntil([&, name = name] {
            QQuickItem *page = shell.find(QStringLiteral("page:") + name);
            return page && page->property("item").value<QObject *>() != nullptr;
        })) << location.toStdString();
    }
    shell.app->appRouter().pushDiagnostics();
    shell.settle(40);
    EXPECT_TRUE(shell.waitForVisible(QStringLiteral("diagnosticsScreen")));
    EXPECT_TRUE(shell.qmlWarnings.isEmpty()) << shell.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace pq::test
