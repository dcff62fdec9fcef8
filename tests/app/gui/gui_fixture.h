#pragma once
// The whole shell in a real window: the app's QML, its items found by objectName and driven with
// real mouse and key events (AppDriver), and a shell over scripted services (ShellWindow).
#include "app.h"
#include "core/app_config.h"
#include "ui/message_presenter.h"
#include "features/auth/auth_actions.h"
#include "features/workspace_error/workspace_actions.h"
#include "manual_clock.h"
#include "platform/clipboard.h"
#include "platform/deep_links.h"
#include "platform/error_reporting_client.h"
#include "platform/router/router.h"
#include "platform/state/provider_container.h"
#include "routing/app_router.h"
#include "services/shell/shell_state.h"
#include "wait_for.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QFile>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace pq::test {

// A folder of the desktop's (its XDG key, e.g. "XDG_DOWNLOAD_DIR") named in the user's folder
// settings, as long as this lives.
struct UserFolderSetting
{
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QStringLiteral("/user-dirs.dirs");
    UserFolderSetting(const QByteArray &key, const QString &folder)
    {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(key + "=\"" + folder.toUtf8() + "\"\n");
    }
    ~UserFolderSetting() { QFile::remove(file); }
};

class ScriptedAuth final : public AuthActions
{
public:
    int signInCalls = 0;
    int signOutCalls = 0;
    // The next sign-in fails with this error (sorted as failureKind).
    std::optional<ErrorInfo> nextFailure;
    SignInFailureKind failureKind = SignInFailureKind::other;
    // While held, sign-ins wait until release().
    bool hold = false;

    QCoro::Task<> signIn() override
    {
        ++signInCalls;
        if (hold) {
            _release = std::make_shared<QPromise<void>>();
            _release->start();
            QFuture<void> released = _release->future();
            co_await released;
        }
        if (nextFailure) {
            const ErrorInfo failure = *std::exchange(nextFailure, std::nullopt);
            failure.rethrow();
        }
    }
    QCoro::Task<> signOut() override
    {
        ++signOutCalls;
        co_return;
    }
    SignInFailureKind classify(const ErrorInfo &) const override { return failureKind; }
    void release()
    {
        hold = false;
        if (_release)
            _release->finish();
    }

private:
    std::shared_ptr<QPromise<void>> _release;
};

class ScriptedWorkspace final : public WorkspaceActions
{
public:
    QStringList forgotten;
    QCoro::Task<> forgetActiveRoot(QString uid) override
    {
        forgotten << uid;
        co_return;
    }
};

template<typename E>
ErrorInfo errorOf(E exception)
{
    try {
        throw exception;
    } catch (...) {
        return ErrorInfo::current();
    }
}

void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found);
inline QString textOf(QQuickItem *item);

// A layout that rearranges while its Repeater's model changes has crashed only under a real X
// server, never offscreen: a test of width changes that ran elsewhere would try nothing and pass.
inline testing::AssertionResult onTheXServer()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "this test changes the window's width under an X server, but runs on the \"" << platform.toStdString()
           << "\" platform: no X display, and Xvfb could not be started";
}

// The item's box in window coordinates.
inline QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// How far, top to bottom, one item's box lies over another's.
inline double overlapHeight(QQuickItem *a, QQuickItem *b)
{
    return sceneRect(a).intersected(sceneRect(b)).height();
}

// Where a text's glyphs are drawn, in its own coordinates: inside its padding, placed by its
// alignment.
inline QRectF glyphBox(QQuickItem *text)
{
    const double left = text->property("leftPadding").toDouble();
    const double right = text->property("rightPadding").toDouble();
    const double top = text->property("topPadding").toDouble();
    const double width = text->property("contentWidth").toDouble();
    const double height = text->property("contentHeight").toDouble();
    const int align = text->property("effectiveHorizontalAlignment").toInt();
    double x = left;
    if (align & Qt::AlignRight)
        x = text->width() - right - width;
    else if (align & Qt::AlignHCenter)
        x = left + (text->width() - left - right - width) / 2;
    return QRectF(x, top, width, height);
}

// Where a text's glyphs are drawn, in window coordinates.
inline QRectF paintedTextRect(QQuickItem *text)
{
    return text->mapRectToScene(glyphBox(text));
}

inline void collectTexts(QQuickItem *item, QList<QQuickItem *> &found)
{
    if (!item || !item->isVisible())
        return;
    if (item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty())
        found << item;
    for (QQuickItem *child : item->childItems())
        collectTexts(child, found);
}

// Whether a text cut short with an ellipsis still shows every digit it holds. Elided texts here
// run on one line (maximumLineCount 1 where they wrap); one cut after more lines is taken to lose
// its digits.
inline bool showsEveryDigit(QQuickItem *text)
{
    const QString whole = text->property("text").toString();
    const auto digits = [](const QString &s) { return std::count_if(s.begin(), s.end(), [](QChar c) { return c.isDigit(); }); };
    if (digits(whole) == 0)
        return true;
    if (text->property("lineCount").toInt() > 1)
        return false;
    const auto mode = Qt::TextElideMode(text->property("elide").toInt());
    const double room = text->width() - text->property("leftPadding").toDouble() - text->property("rightPadding").toDouble();
    const QString shown = QFontMetricsF(text->property("font").value<QFont>()).elidedText(whole, mode, room);
    return digits(shown) == digits(whole);
}

// Visible texts that do not fit where they are drawn: a text wider than its own box (it runs
// over what lies beside it, or is cut off), cut short with an ellipsis, running past the
// window's left or right side, or lying under its own button's indicator (a check box, radio
// button or switch drawn over its label). Texts inside a view that scrolls sideways may run
// past its edges and are left out. A text that repeats one of `userTexts` (a name the user
// typed, as long as they may make it) may be cut short: a title or chip ends such a name with an
// ellipsis, as long as every digit in it still shows. Each is named by its text and, where it has
// one, its objectName.
inline void collectTextsOutOfBounds(QQuickItem *item, double windowWidth, bool sideways, QStringList &found,
                                    const QStringList &userTexts = {})
{
    if (!item || !item->isVisible() || item->opacity() <= 0.0)
        return;
    if (item->inherits("QQuickAbstractButton")) {
        auto *indicator = item->property("indicator").value<QQuickItem *>();
        QList<QQuickItem *> texts;
        collectTexts(item->property("contentItem").value<QQuickItem *>(), texts);
        if (indicator && indicator->isVisible())
            for (QQuickItem *text : texts) {
                const QRectF overlap = sceneRect(indicator).intersected(paintedTextRect(text));
                if (overlap.width() * overlap.height() > 1.0)
                    found << QStringLiteral("\"%1\" (%2) under its button's indicator")
                                 .arg(text->property("text").toString().left(60), item->objectName());
            }
    }
    if (item->inherits("QQuickFlickable") && item->property("contentWidth").toDouble() > item->width() + 1)
        sideways = true;
    if (!sideways && item->inherits("QQuickText") && item->width() > 0) {
        const QString text = item->property("text").toString();
        const QRectF box = sceneRect(item);
        const double drawn = std::min(item->property("contentWidth").toDouble(), item->width());
        QString why;
        const bool repeatsUserText = std::any_of(userTexts.begin(), userTexts.end(),
                                                 [&](const QString &typed) { return text.contains(typed); });
        // A long name may end in an ellipsis, an amount beside it may not: with a long currency
        // symbol before it, the figures are what the ellipsis would take.
        if (item->property("truncated").toBool() && (!repeatsUserText || !showsEveryDigit(item)))
            why = QStringLiteral("cut short");
        else if (item->property("contentWidth").toDouble() > item->width() + 1)
            why = QStringLiteral("wider than its box");
        else if (box.left() < -1 || box.left() + drawn > windowWidth + 1)
            why = QStringLiteral("past the window's side");
        if (!text.trimmed().isEmpty() && !why.isEmpty())
            found << QStringLiteral("\"%1\" (%2) %3").arg(text.left(60), item->objectName(), why);
    }
    for (QQuickItem *child : item->childItems())
        collectTextsOutOfBounds(child, windowWidth, sideways, found, userTexts);
}

// Moves the nearest Flickable holding the item so the item sits a third of the way down it.
inline void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        auto *content = p->property("contentItem").value<QQuickItem *>();
        const double y = item->mapToItem(content, QPointF(0, 0)).y();
        const double maxY = std::max(0.0, p->property("contentHeight").toDouble() - p->height());
        p->setProperty("contentY", std::clamp(y - p->height() / 3, 0.0, maxY));
        return;
    }
}

// Whether a left press lands on the item itself: it accepts the button, or holds a tap handler.
inline bool takesPresses(QQuickItem *item)
{
    if (item->acceptedMouseButtons() & Qt::LeftButton)
        return !item->inherits("QQuickOverlay");
    for (QObject *child : item->children())
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool())
            return true;
    return false;
}

// Whether the item or anything visible and enabled inside it takes presses.
inline bool takesPressesWithin(QQuickItem *item)
{
    if (!item->isVisible() || !item->isEnabled())
        return false;
    if (takesPresses(item))
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [](QQuickItem *child) { return takesPressesWithin(child); });
}

// The item a left press at a scene point goes to: the topmost visible, enabled item there that
// takes presses, children above their parent and in stacking order (z, then declaration order).
inline QQuickItem *pressTaker(QQuickItem *item, QPointF scenePoint)
{
    if (!item || !item->isVisible() || !item->isEnabled())
        return nullptr;
    const QPointF local = item->mapFromScene(scenePoint);
    if (item->clip() && !item->contains(local))
        return nullptr;
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (QQuickItem *taker = pressTaker(*it, scenePoint))
            return taker;
    return takesPresses(item) && item->contains(local) ? item : nullptr;
}

// An item named for a failure message: its objectName or type, and its text if it has one.
inline QString describe(QObject *object)
{
    if (!object)
        return QStringLiteral("(nothing)");
    QString name = object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                                  : object->objectName();
    const QString text = object->property("text").toString();
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text.left(40));
    return name;
}

// The child of the window's overlay (a popup's own item, or a dimmer) an item lies in, if any.
inline QQuickItem *overlayLayerOf(QQuickItem *item)
{
    for (QQuickItem *p = item; p && p->parentItem(); p = p->parentItem())
        if (p->parentItem()->inherits("QQuickOverlay"))
            return p;
    return nullptr;
}

// An open modal popup stacked above the item (it takes every press outside itself), if any.
inline QObject *modalPopupOver(QQuickItem *item)
{
    const auto stackIndex = [](QQuickItem *layer) {
        QList<QQuickItem *> layers = layer->parentItem()->childItems();
        std::stable_sort(layers.begin(), layers.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        return layers.indexOf(layer);
    };
    QQuickItem *own = overlayLayerOf(item);
    QObject *found = nullptr;
    const std::function<void(QQuickItem *)> search = [&](QQuickItem *under) {
        for (QObject *child : under->children()) {
            if (found || !child->inherits("QQuickPopup") || !child->property("modal").toBool()
                || !child->property("visible").toBool())
                continue;
            auto *content = child->property("contentItem").value<QQuickItem *>();
            QQuickItem *layer = content ? overlayLayerOf(content) : nullptr;
            if (!layer || layer == own)
                continue;
            if (!own || stackIndex(layer) > stackIndex(own))
                found = child;
        }
        for (QQuickItem *child : under->childItems())
            if (!found)
                search(child);
    };
    search(item->window()->contentItem());
    for (QObject *child : item->window()->children())
        if (!found && child->inherits("QQuickPopup") && child->property("modal").toBool()
            && child->property("visible").toBool() && !own)
            found = child;
    return found;
}

// How the screen's texts, fields and clipping items lie: each one's box in the window and how
// opaque it is drawn, transparent ones too (a fade starts from nothing).
using ScreenPose = QHash<QQuickItem *, std::pair<QRectF, double>>;

inline void collectPose(QQuickItem *item, double opacity, ScreenPose &pose)
{
    if (!item->isVisible())
        return;
    opacity *= item->opacity();
    const bool text = item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty();
    if (text || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit") || item->clip())
        pose.insert(item, {text ? paintedTextRect(item) : sceneRect(item), opacity});
    for (QQuickItem *child : item->childItems())
        collectPose(child, opacity, pose);
}

// What changed between two poses of one screen, each named by its item (at most a few).
inline QStringList poseChanges(const ScreenPose &before, const ScreenPose &after)
{
    const auto box = [](const QRectF &r) {
        return QStringLiteral("(%1, %2 %3×%4)")
            .arg(QString::number(r.x()), QString::number(r.y()), QString::number(r.width()), QString::number(r.height()));
    };
    QStringList changes;
    for (auto it = after.cbegin(); it != after.cend() && changes.size() < 6; ++it) {
        const auto was = before.constFind(it.key());
        if (was == before.cend())
            changes << QStringLiteral("%1 appeared").arg(describe(it.key()));
        else if (was->first != it->first)
            changes << QStringLiteral("%1 moved from %2 to %3").arg(describe(it.key()), box(was->first), box(it->first));
        else if (std::abs(was->second - it->second) > 1e-6)
            changes << QStringLiteral("%1 fading (opacity %2 to %3)")
                           .arg(describe(it.key()), QString::number(was->second), QString::number(it->second));
    }
    const qsizetype gone = std::count_if(before.keyBegin(), before.keyEnd(), [&](QQuickItem *item) { return !after.contains(item); });
    if (gone > 0)
        changes << QStringLiteral("%1 items went").arg(gone);
    return changes;
}

// What moves the screen on its own now: a running animation or transition (not one that loops
// for ever, as a busy indicator's does: it never ends), a page stack changing pages, a view
// scrolling, a popup fading or growing. Each is named with the item it belongs to.
inline QStringList motionsRunning(QQuickItem *root)
{
    const auto owner = [](QObject *object) {
        QObject *p = object->parent();
        while (p && !qobject_cast<QQuickItem *>(p))
            p = p->parent();
        return describe(p);
    };
    QStringList found;
    QSet<QObject *> seen;
    const std::function<void(QObject *)> walk = [&](QObject *object) {
        if (seen.contains(object))
            return;
        seen.insert(object);
        auto *item = qobject_cast<QQuickItem *>(object);
        if (item && !item->isVisible())
            return;
        const auto is = [&](const char *property) { return object->property(property).toBool(); };
        const QString type = QString::fromLatin1(object->metaObject()->className());
        // An animation in a group runs as the group does: the group is what is asked.
        if (object->inherits("QQuickAbstractAnimation") && is("running") && !is("paused")
            && object->property("loops").toInt() > 0
            && !(object->parent() && object->parent()->inherits("QQuickAnimationGroup")))
            found << QStringLiteral("%1 of %2 running").arg(type, owner(object));
        else if (object->inherits("QQuickTransition") && is("running"))
            found << QStringLiteral("%1 of %2 running").arg(type, owner(object));
        else if (object->inherits("QQuickStackView") && is("busy"))
            found << QStringLiteral("%1 changing pages").arg(describe(object));
        else if (object->inherits("QQuickFlickable") && (is("moving") || is("flicking")))
            found << QStringLiteral("%1 scrolling").arg(describe(object));
        else if (object->inherits("QQuickPopup") && is("visible")
                 && (object->property("opacity").toDouble() < 0.999
                     || std::abs(object->property("scale").toDouble() - 1.0) > 0.001))
            found << QStringLiteral("%1 fading or growing").arg(describe(object));
        for (QObject *child : object->children())
            walk(child);
        if (item)
            for (QQuickItem *child : item->childItems())
                walk(child);
    };
    walk(root);
    return found;
}

// How long a screen test waits for what it expects (an item shown or gone, a text, a screen at
// rest) before it fails: room for a machine running every test at once. A passing test never
// waits it out.
inline constexpr std::chrono::seconds screenWaitLimit{20};

// Counts the frames a window draws from now on. The threaded render loop sends frameSwapped
// from its own thread: a QSignalSpy (a direct connection) would count there, and one destroyed
// on the GUI thread while that thread is still inside it crashes the test. The count is kept on
// the GUI thread instead, where a frame that arrives after the counter is gone is dropped.
class FrameCounter
{
public:
    explicit FrameCounter(QQuickWindow *window)
    {
        QObject::connect(window, &QQuickWindow::frameSwapped, &_receiver, [this] { ++_frames; }, Qt::QueuedConnection);
    }
    int count() const { return _frames; }
    bool isEmpty() const { return _frames == 0; }
    void clear() { _frames = 0; }

private:
    int _frames = 0;
    QObject _receiver; // declared last, so it is the first to go
};

// Waits, a frame at a time, until the window's screen is at rest: nothing moves it on its own
// (above), and its texts, fields and clips lie as they did one and two frames before (no layout,
// fade or behaviour still changing them). Empty then; what still moved if the limit passes first.
inline QStringList screenStillMoving(QQuickWindow *window, std::chrono::milliseconds limit = screenWaitLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<ScreenPose> last;
    QStringList moving;
    int stillFrames = 0;
    for (;;) {
        FrameCounter swapped(window);
        window->requestUpdate();
        waitUntil([&] { return swapped.count() > 0 || std::chrono::steady_clock::now() > deadline; });
        if (swapped.count() == 0)
            return moving.isEmpty() ? QStringList{QStringLiteral("no frame drawn")} : moving;
        ScreenPose pose;
        collectPose(window->contentItem(), 1.0, pose);
        moving = motionsRunning(window->contentItem());
        if (last)
            moving += poseChanges(*last, pose);
        stillFrames = last && moving.isEmpty() ? stillFrames + 1 : 0;
        if (stillFrames >= 2)
            return {};
        if (std::chrono::steady_clock::now() > deadline)
            return moving.isEmpty() ? QStringList{QStringLiteral("no three frames alike")} : moving;
        last = std::move(pose);
    }
}

// What a screen check reports before it looks at a screen that did not come to rest.
inline QStringList unlessAtRest(QQuickItem *root)
{
    QQuickWindow *window = root ? root->window() : nullptr;
    if (!window)
        return {};
    const QStringList moving = screenStillMoving(window);
    if (moving.isEmpty())
        return {};
    return {QStringLiteral("the screen did not come to rest: ") + moving.join(QStringLiteral("; "))};
}

// Whether the item is the content of a view that scrolls: its content is taller or wider than
// the view.
inline bool scrollingContent(QQuickItem *item)
{
    QQuickItem *view = item->parentItem();
    return view && view->inherits("QQuickFlickable") && view->property("contentItem").value<QQuickItem *>() == item
           && (view->property("contentHeight").toDouble() > view->height() + 1
               || view->property("contentWidth").toDouble() > view->width() + 1);
}

// Visible texts and input fields drawn over one another on one layer (the screen, a popup, the
// snack bar), each pair named by objectName and text: a field laid over the next row, a badge over
// a title, judged once the screen is at rest. A view that scrolls is judged over its whole content, below the fold too: what lies in
// it is compared where it lies in the content, as scrolling through it shows it. Left out: a text
// inside its own field or button (one holds the other), a field's placeholder, what a clipping
// item cuts away for good (a clip within the content, or a view that cannot scroll), items hidden
// or fully transparent, and texts in content that scrolls under an item outside it (a floating
// button): scrolling brings them out.
inline QStringList overlappingTexts(QQuickItem *root)
{
    struct Piece
    {
        QQuickItem *item;
        QRectF drawn;
        QQuickItem *layer;
        QQuickItem *content;
    };
    QStringList found = unlessAtRest(root);
    QList<Piece> pieces;
    // Boxes are measured in the coordinates of the scrolling content they lie in (`content`), or
    // of the window outside any; `seen` is what the clips met so far leave, in those coordinates.
    const QRectF everywhere(-1e6, -1e6, 2e6, 2e6);
    const auto boxIn = [](QQuickItem *item, const QRectF &local, QQuickItem *content) {
        return content ? item->mapRectToItem(content, local) : item->mapRectToScene(local);
    };
    const std::function<void(QQuickItem *, QQuickItem *, QQuickItem *, QRectF)> walk =
        [&](QQuickItem *item, QQuickItem *layer, QQuickItem *content, QRectF seen) {
            if (!item->isVisible() || item->opacity() <= 0.0)
                return;
            if (QQuickItem *parent = item->parentItem();
                parent && (parent == item->window()->contentItem() || parent->inherits("QQuickOverlay")))
                layer = item;
            // Scrolling brings every part of the content out from under the view's edges.
            if (scrollingContent(item))
                content = item, seen = everywhere;
            const QRectF own(0, 0, item->width(), item->height());
            if (item->clip())
                seen = seen.intersected(boxIn(item, own, content));
            const bool field = item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
            const bool text = item->inherits("QQuickText") && !item->inherits("QQuickPlaceholderText")
                              && !item->property("text").toString().trimmed().isEmpty();
            if (field || text) {
                const QRectF drawn = boxIn(item, field ? own : glyphBox(item), content).intersected(seen);
                if (drawn.width() > 1 && drawn.height() > 1)
                    pieces << Piece{item, drawn, layer, content};
            }
            for (QQuickItem *child : item->childItems())
                walk(child, layer, content, seen);
        };
    walk(root, nullptr, nullptr, everywhere);
    for (qsizetype i = 0; i < pieces.size(); ++i)
        for (qsizetype j = i + 1; j < pieces.size(); ++j) {
            const Piece &a = pieces[i];
            const Piece &b = pieces[j];
            if (a.layer != b.layer || a.content != b.content || a.item->isAncestorOf(b.item)
                || b.item->isAncestorOf(a.item))
                continue;
            const QRectF both = a.drawn.intersected(b.drawn);
            if (both.width() > 1 && both.height() > 1)
                found << QStringLiteral("%1 and %2 drawn over each other").arg(describe(a.item), describe(b.item));
        }
    return found;
}

// A started app's window, driven by objectName with real mouse and key events: what every GUI
// test of the whole shell does, whichever services it starts the app with.
class AppDriver
{
public:
    ~AppDriver() { close(); }

    // Makes the app from these services, collects its QML warnings and waits for its window.
    bool launch(ShellServices services)
    {
        _clock = dynamic_cast<ManualClock *>(services.clock);
        if (services.arguments.isEmpty())
            services.arguments = {QStringLiteral("Plumquill")};
        app = std::make_unique<PlumquillApp>(AppConfig::fromBuildSettings(), nullptr, std::move(services));
        QObject::connect(&app->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &error : list)
                qmlWarnings << error.toString();
        });
        if (!app->start())
            return false;
        window = qobject_cast<QQuickWindow *>(app->engine().rootObjects().value(0));
        if (!window)
            return false;
        // Unheard, a graphics failure ends the process; heard, it fails the test with its reason.
        QObject::connect(window, &QQuickWindow::sceneGraphError,
                         [](QQuickWindow::SceneGraphError, const QString &message) {
                             ADD_FAILURE() << "scene graph error: " << message.toStdString();
                         });
        return QTest::qWaitForWindowExposed(window);
    }
    void close()
    {
        window = nullptr;
        app.reset();
    }

    Router &router() { return app->appRouter().router(); }
    MessagePresenter &messages() { return app->messages(); }
    // The controller of the page on top of the router's stack.
    template<typename Controller>
    Controller *current()
    {
        auto *page = qobject_cast<RouterPage *>(router().currentPage());
        return page ? qobject_cast<Controller *>(page->controller()) : nullptr;
    }

    // Walks the visual tree (popups live in the overlay, which is part of it); visible items first.
    QQuickItem *find(const QString &name, QQuickItem *under = nullptr) const
    {
        if (!window)
            return nullptr;
        QList<QQuickItem *> found;
        collect(under ? under : window->contentItem(), name, found);
        for (QQuickItem *item : found)
            if (item->isVisible())
                return item;
        return found.value(0);
    }
    // Every visible item of that name, in tree order.
    QList<QQuickItem *> findAll(const QString &name, QQuickItem *under = nullptr) const
    {
        QList<QQuickItem *> found;
        if (window)
            collect(under ? under : window->contentItem(), name, found);
        QList<QQuickItem *> visible;
        for (QQuickItem *item : found)
            if (item->isVisible())
                visible << item;
        return visible;
    }
    bool shown(const QString &name, std::chrono::milliseconds limit = screenWaitLimit)
    {
        return waitUntil([&] { QQuickItem *item = find(name); return item && item->isVisible(); }, limit);
    }
    bool waitForVisible(const QString &name, std::chrono::milliseconds limit = screenWaitLimit)
    {
        return shown(name, limit);
    }
    // Waits until no item of that name is visible any more (a dialog's exit transition done).
    bool waitForGone(const QString &name, std::chrono::milliseconds limit = screenWaitLimit)
    {
        return waitUntil([&] { QQuickItem *item = find(name); return !item || !item->isVisible(); }, limit);
    }
    // A popup (dialog, sheet) by its objectName: the item tree holds its content, not the popup,
    // which is an object of the item it is declared in.
    QObject *popup(const QString &name) const
    {
        if (!window)
            return nullptr;
        QObject *found = nullptr;
        const std::function<void(QQuickItem *)> search = [&](QQuickItem *item) {
            for (QObject *child : item->children())
                if (!found && child->inherits("QQuickPopup") && child->objectName() == name)
                    found = child;
            for (QQuickItem *child : item->childItems())
                if (!found)
                    search(child);
        };
        search(window->contentItem());
        return found;
    }
    // Waits until that popup is open (its enter transition done).
    bool popupOpened(const QString &name, std::chrono::milliseconds limit = screenWaitLimit)
    {
        return waitUntil([&] { QObject *p = popup(name); return p && p->property("opened").toBool(); }, limit);
    }
    // Waits until that popup is closed or gone (its exit transition done).
    bool popupClosed(const QString &name, std::chrono::milliseconds limit = screenWaitLimit)
    {
        return waitUntil([&] { QObject *p = popup(name); return !p || !p->property("visible").toBool(); }, limit);
    }
    // Waits until no popup is open or still fading out: a modal one's dimmer takes every click
    // meant for the screen under it until its exit transition is over.
    bool popupsGone(std::chrono::milliseconds limit = screenWaitLimit)
    {
        return waitUntil([&] {
            if (!window)
                return false;
            for (QQuickItem *child : window->contentItem()->childItems())
                if (child->inherits("QQuickOverlay") && child->isVisible())
                    return false;
            return true;
        }, limit);
    }
    bool showsText(const QString &name, const QString &text, std::chrono::milliseconds limit = screenWaitLimit)
    {
        return waitUntil([&] { QQuickItem *item = find(name); return item && item->isVisible() && textOf(item) == text; },
                         limit);
    }
    QString text(const QString &name) const { return textOf(find(name)); }

    // Clicks the item's centre once a user could: it is visible and enabled, has stopped moving
    // and fading (the same place and opacity a frame apart), and nothing else takes a press there
    // (a popup's dimmer, a sheet or snack bar over it). A click that never could fails the test
    // with what lies on top.
    // With `scrolling`, the item is scrolled into view before each look, as a user scrolls to it.
    void click(QQuickItem *item, std::chrono::milliseconds limit = std::chrono::seconds(30), bool scrolling = false)
    {
        ASSERT_NE(item, nullptr);
        QPointer<QQuickItem> target(item);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::optional<std::pair<QRectF, double>> last;
        QString why;
        for (;;) {
            if (scrolling && target)
                scrollIntoView(target);
            if (clickable(target, last, &why))
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "cannot click " << describe(target).toStdString() << ": " << why.toStdString();
                return;
            }
            nextFrameDrawn();
        }
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::processEvents();
    }
    // Waits for the item to show, then clicks its centre as above.
    void click(const QString &name)
    {
        ASSERT_TRUE(shown(name)) << name.toStdString();
        click(find(name));
    }
    // A press at the item's centre whatever lies over it: for tests of what a covered or disabled
    // item does with a click.
    void clickRegardless(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        clickAt(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void clickAt(QPoint point)
    {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
        QCoreApplication::processEvents();
    }
    // Whether a click on the item's centre would reach it now; if not, why not. `last` holds its
    // place and opacity when last asked, a frame earlier: an item still moving or fading is not
    // ready yet.
    bool clickable(QQuickItem *item, std::optional<std::pair<QRectF, double>> &last, QString *why)
    {
        if (!item || !window || item->window() != window)
            return *why = QStringLiteral("it is gone"), false;
        if (!item->isVisible())
            return *why = QStringLiteral("it is not visible"), false;
        if (!item->isEnabled())
            return *why = QStringLiteral("it is disabled"), false;
        double opacity = 1;
        for (QQuickItem *p = item; p; p = p->parentItem())
            opacity *= p->opacity();
        const std::pair<QRectF, double> pose{sceneRect(item), opacity};
        const bool still = last && *last == pose;
        last = pose;
        if (!still)
            return *why = QStringLiteral("it is still moving or fading"), false;
        if (opacity < 0.99)
            return *why = QStringLiteral("it is drawn faded (opacity %1)").arg(opacity), false;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        if (!QRectF(0, 0, window->width(), window->height()).contains(centre))
            return *why = QStringLiteral("its centre (%1, %2) lies outside the %3×%4 window")
                              .arg(centre.x()).arg(centre.y()).arg(window->width()).arg(window->height()),
                   false;
        if (QObject *modal = modalPopupOver(item))
            return *why = QStringLiteral("the modal popup %1 is open over it").arg(describe(modal)), false;
        QQuickItem *taker = pressTaker(window->contentItem(), centre);
        const auto within = [](QQuickItem *inner, QQuickItem *outer) {
            for (QQuickItem *p = inner; p; p = p->parentItem())
                if (p == outer)
                    return true;
            return false;
        };
        // A press on an item that takes none itself (a drawn box, a label) goes to whatever
        // handles that place, by design; only a popup laid over it takes it away.
        const bool covered = takesPressesWithin(item)
                                 ? taker && !within(taker, item) && !within(item, taker)
                                 : taker && overlayLayerOf(taker) && !overlayLayerOf(item);
        if (covered)
            return *why = QStringLiteral("%1 lies over it").arg(describe(taker)), false;
        return true;
    }
    // One wheel notch (120 per notch; positive turns away from the user) at a scene point.
    void wheelAt(QPointF at, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(at, at, QPoint(), QPoint(0, angle), Qt::NoButton, modifiers, Qt::NoScrollPhase, false,
                          Qt::MouseEventNotSynthesized, QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(window, &event);
        QCoreApplication::processEvents();
    }
    // A left-button drag in small steps, as a hand moves the mouse.
    void drag(QPointF from, QPointF to, int steps = 8)
    {
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(window, (from + (to - from) * i / steps).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        QCoreApplication::processEvents();
    }
    // Scrolls the Flickable holding the item so it is on screen, as a user would.
    void reveal(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        scrollIntoView(item);
        settle(30);
    }
    // Scrolls the Flickable to its end, as a user would, until the item's bottom edge is in the
    // window (the content may still be growing to its full height).
    bool scrolledToEndShows(QQuickItem *scroll, QQuickItem *item)
    {
        return scroll && item && waitUntil([&] {
            scroll->setProperty("contentY",
                                std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
            return item->mapToScene(QPointF(0, item->height())).y() <= window->height();
        });
    }
    // Waits for the item, scrolls it into view, then clicks it.
    void clickInForm(const QString &name)
    {
        ASSERT_TRUE(shown(name)) << name.toStdString();
        click(find(name), std::chrono::seconds(30), true);
    }
    // Key presses into whatever has the focus.
    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
        QCoreApplication::processEvents();
    }
    void resize(int width, int height)
    {
        window->resize(width, height);
        ASSERT_TRUE(waitUntil([&] { return window->width() == width && window->height() == height; }));
    }
    // Layouts place their items when the window polishes them before drawing a frame.
    bool nextFrameDrawn()
    {
        FrameCounter swapped(window);
        window->requestUpdate();
        return waitUntil([&] { return swapped.count() > 0; });
    }
    // Lets the scene graph render and animations run for a moment (real time, a few frames).
    void settle(int ms = 120) { processEventsFor(milliseconds(ms)); }
    // Written to build/screenshots/<name>.png.
    QImage screenshot(const QString &name)
    {
        settle(150);
        const QImage image = window->grabWindow();
        const QString dir = QStringLiteral(PLUMQUILL_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

    // Runs the manual clock from one scheduled call to the next, letting each HTTP exchange
    // finish before time moves on, until the router is at `location` or the limit passes.
    // Locations passed through are added to `seen`.
    bool runUntil(const QString &location, milliseconds limit, QStringList *seen = nullptr)
    {
        if (!_clock)
            return false;
        const milliseconds end = _clock->monotonic() + limit;
        while (_clock->monotonic() < end) {
            if (router().location() == location)
                return true;
            // Wait for in-flight requests: the only timers left are then their 40 s limits.
            waitUntil([&] {
                const auto pending = _clock->pendingDelays();
                return router().location() == location || (!pending.empty() && pending.front() <= milliseconds(6400));
            }, std::chrono::seconds(5));
            if (seen && (seen->isEmpty() || seen->last() != router().location()))
                *seen << router().location();
            if (router().location() == location)
                return true;
            if (!_clock->advanceToNext())
                processEventsFor(milliseconds(20));
        }
        return router().location() == location;
    }

    // The visible, enabled button with this text (a dialog's own "Open", which has no name).
    QQuickItem *buttonLabelled(const QString &label) const
    {
        QQuickItem *found = nullptr;
        const std::function<void(QQuickItem *)> search = [&](QQuickItem *item) {
            if (found || !item->isVisible())
                return;
            if (item->inherits("QQuickAbstractButton") && item->isEnabled() && item->property("text").toString() == label)
                found = item;
            for (QQuickItem *child : item->childItems())
                search(child);
        };
        search(window->contentItem());
        return found;
    }
    // Opens a screen's file dialog with its button, as a user does (scrolled to), and checks that
    // it opens in `folder`, listing what is there.
    void openFileDialog(const QString &button, QObject *dialog, const QString &folder)
    {
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(shown(button));
        click(find(button), std::chrono::seconds(30), true);
        ASSERT_TRUE(shown(QStringLiteral("fileDialogListView")));
        EXPECT_TRUE(dialog->property("visible").toBool());
        EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(folder));
        ASSERT_TRUE(shown(QStringLiteral("fileDialogDelegate0")));
        ASSERT_TRUE(nextFrameDrawn());
    }
    // Clicks the open dialog's only file and takes it with the "Open" button or with Return.
    void takeTheOnlyFile(QObject *dialog, const QString &file, bool withReturn)
    {
        click(find(QStringLiteral("fileDialogDelegate0")));
        ASSERT_TRUE(waitUntil([&] { return dialog->property("selectedFile").toUrl() == QUrl::fromLocalFile(file); }))
            << dialog->property("selectedFile").toUrl().toString().toStdString();
        if (withReturn) {
            QTest::keyClick(window, Qt::Key_Return);
        } else {
            QQuickItem *open = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (open = buttonLabelled(QStringLiteral("Open"))) != nullptr; }));
            click(open);
        }
        ASSERT_TRUE(waitForGone(QStringLiteral("fileDialogListView")));
        EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(file));
    }

    std::string warnings() const { return qmlWarnings.join(QLatin1Char('\n')).toStdString(); }
    // Every visible text in the window that does not fit where it is drawn, and every pair of
    // texts or fields drawn over one another (see above).
    // Both are judged once the screen is at rest.
    QStringList textsOutOfBounds(QQuickItem *under = nullptr, const QStringList &userTexts = {}) const
    {
        QStringList found = overlappingTexts(under ? under : window->contentItem());
        collectTextsOutOfBounds(under ? under : window->contentItem(), window->width(), false, found, userTexts);
        return found;
    }
    // Waits until the screen is at rest (see screenStillMoving); if it is not within the limit,
    // says what still moves.
    testing::AssertionResult atRest(std::chrono::milliseconds limit = screenWaitLimit) const
    {
        const QStringList moving = screenStillMoving(window, limit);
        if (moving.isEmpty())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the screen did not come to rest: "
                                           << moving.join(QStringLiteral("; ")).toStdString();
    }

    std::unique_ptr<PlumquillApp> app;
    QQuickWindow *window = nullptr;
    QStringList qmlWarnings;

private:
    ManualClock *_clock = nullptr;
};

// The whole shell over a manual clock, a settable shell state, scripted sign-in and workspace
// actions, and an in-memory clipboard.
class ShellWindow : public AppDriver
{
public:
    explicit ShellWindow(bool reducedMotion = false, QStringList arguments = {QStringLiteral("Plumquill")})
        : _reducedMotion(reducedMotion), _arguments(std::move(arguments))
    {
    }
    // The app goes before the services it was given.
    ~ShellWindow() { close(); }

    bool start()
    {
        ShellServices services;
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.state = &state;
        services.auth = &auth;
        services.workspace = &workspace;
        services.errorReporting = &errors;
        services.links = &links;
        services.reducedMotion = _reducedMotion;
        services.arguments = _arguments;
        return launch(std::move(services));
    }
    // Moves the app's clock through the splash's frames.
    void advance(milliseconds delta) { clock.advance(delta); }

    ManualClock clock;
    MemoryClipboard clipboard;
    ManualShellState state;
    ScriptedAuth auth;
    ScriptedWorkspace workspace;
    ErrorReportingClient errors;
    DeepLinkReceiver links;

private:
    bool _reducedMotion;
    QStringList _arguments;
};

// The app over a provider graph a screen test makes itself (the fake cloud's clients, a stored
// workspace), with scripted sign-in and workspace actions, an in-memory clipboard and motion
// reduced: what the screen fixtures share. The container is kept until the app is closed.
class GraphShellDriver : public AppDriver
{
public:
    // The app goes before the container and the services it was given.
    ~GraphShellDriver() { closeGraphShell(); }

    // Starts the app over a fresh container of these overrides and sizes its window.
    void launchOverGraph(Clock &clock, std::vector<Override> overrides, QSize size)
    {
        container = std::make_unique<ProviderContainer>(ProviderContainer::RetryRule{}, clock, std::move(overrides));
        ShellServices services;
        services.container = container.get();
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.auth = &scriptedAuth;
        services.workspace = &workspaceActions;
        services.errorReporting = &errors;
        services.reducedMotion = true;
        ASSERT_TRUE(launch(std::move(services)));
        window->resize(size);
    }
    void closeGraphShell()
    {
        close();
        container.reset();
    }

    std::unique_ptr<ProviderContainer> container;
    MemoryClipboard clipboard;
    ScriptedAuth scriptedAuth;
    ScriptedWorkspace workspaceActions;
    ErrorReportingClient errors;
};

inline void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    if (!item)
        return;
    if (item->objectName() == name)
        found << item;
    for (QQuickItem *child : item->childItems())
        collect(child, name, found);
}

inline QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// Whether the first glyph of a visible text was drawn in colour, as a colour emoji font draws
// it. A missing glyph's box, or a monochrome glyph, blends the text's colour into the
// background, each channel on its own where text is drawn with subpixel smoothing: its pixels
// off the line between those two colours are one-pixel fringes at the strokes' edges. A colour
// glyph has areas of its own colours: pixels far from that line whose neighbours to either side
// share their colour. `image` is a grab of the whole window.
inline bool firstGlyphDrawnInColour(const QImage &image, QQuickItem *text)
{
    if (!text || !text->window())
        return false;
    const QString shown = text->property("text").toString();
    if (shown.isEmpty())
        return false;
    const int glyphLength = shown.at(0).isHighSurrogate() ? 2 : 1;
    const QFontMetricsF metrics(text->property("font").value<QFont>());
    QRectF glyph = paintedTextRect(text);
    glyph.setWidth(metrics.horizontalAdvance(shown.left(glyphLength)));
    glyph.setHeight(std::min(glyph.height(), metrics.height()));
    const double ratio = image.devicePixelRatio();
    const QRect pixels = QRectF(glyph.topLeft() * ratio, glyph.size() * ratio).toAlignedRect().intersected(image.rect());
    if (pixels.width() < 3 || pixels.height() < 1)
        return false;

    // The background is the colour most pixels of the glyph's box have.
    QHash<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFFu];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    const QColor ink = text->property("color").value<QColor>();
    const double bg[3] = {double(qRed(background)), double(qGreen(background)), double(qBlue(background))};
    const double fg[3] = {double(ink.red()), double(ink.green()), double(ink.blue())};
    double along[3], length2 = 0;
    for (int i = 0; i < 3; ++i)
        along[i] = fg[i] - bg[i], length2 += along[i] * along[i];
    const auto offTheLine = [&](QRgb p) {
        const double c[3] = {double(qRed(p)), double(qGreen(p)), double(qBlue(p))};
        double t = 0;
        for (int i = 0; i < 3; ++i)
            t += (c[i] - bg[i]) * along[i];
        t = length2 > 0 ? std::clamp(t / length2, 0.0, 1.0) : 0.0;
        double d2 = 0;
        for (int i = 0; i < 3; ++i)
            d2 += std::pow(c[i] - (bg[i] + t * along[i]), 2);
        return d2 > 60.0 * 60.0;
    };
    const auto near = [](QRgb a, QRgb b) {
        return std::pow(qRed(a) - qRed(b), 2) + std::pow(qGreen(a) - qGreen(b), 2) + std::pow(qBlue(a) - qBlue(b), 2)
               <= 24.0 * 24.0;
    };

    int colourArea = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left() + 1; x < pixels.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (offTheLine(p) && near(p, image.pixel(x - 1, y)) && near(p, image.pixel(x + 1, y)))
                ++colourArea;
        }
    return colourArea >= 8;
}

// The first visible text under `under` that starts with `start`.
inline QQuickItem *textStartingWith(QQuickItem *under, const QString &start)
{
    QList<QQuickItem *> texts;
    collectTexts(under, texts);
    for (QQuickItem *text : texts)
        if (text->property("text").toString().startsWith(start))
            return text;
    return nullptr;
}

} // namespace pq::test
