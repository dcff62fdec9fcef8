#pragma once
// Deep links on Linux: the desktop entry registers the app's URL schemes, so the desktop starts
// a new process with the link as its argument. A second process hands its link to the running
// instance over a user-only local socket and exits; the running instance publishes it here.
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

// The schemes the app answers to: route links ("plumquill://continue-sign-in") and the
// Drive picker's answer ("com.plumquill.app.picker://folder-picked?...").
inline constexpr const char *appLinkScheme = "plumquill";
inline constexpr const char *pickerLinkScheme = "com.plumquill.app.picker";

bool isAppLink(const QUrl &url);

// Incoming application links: a stream of links and the latest link received.
class DeepLinkReceiver : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<QUrl> latestLink() const { return _latest; }
    // Publishes a link (from the command line, or forwarded by a second instance). Links of
    // other schemes are dropped.
    void deliver(const QUrl &link);

signals:
    void linkReceived(const QUrl &link);

private:
    std::optional<QUrl> _latest;
};

// One running instance per user. The first process listens on a user-only local socket in a
// folder only the user can write to; a later one sends its link there and is told to exit.
// Either end talks only to a peer of the same user.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // serverName: the socket's path, unique per user and app (the default lies in the user's
    // runtime folder).
    explicit SingleInstance(DeepLinkReceiver &receiver, QString serverName = defaultServerName(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the running instance (it now listens). False when another
    // instance runs: the link (if any) was handed to it and this process should exit.
    bool claim(const std::optional<QUrl> &link);

    // $XDG_RUNTIME_DIR/plumquill.socket when that folder is the user's own and private, else
    // the same name in a private 0700 folder of the user's own (made when missing). A name
    // given in PLUMQUILL_INSTANCE_NAME replaces "plumquill.socket".
    static QString defaultServerName();
    // The folder for the socket: runtime if it is a folder owned by this user that no one else
    // may enter; else fallbackParent/plumquill-<uid>, made 0700 when missing and taken only if
    // it is then a private folder of this user; else none.
    static std::optional<QString> privateSocketFolder(const QString &runtime, const QString &fallbackParent);

private:
    void onConnection();

    DeepLinkReceiver &_receiver;
    QString _serverName;
    std::unique_ptr<QLocalServer> _server;
};

// The process-wide receiver of the running instance.
DeepLinkReceiver &deepLinkReceiver();

// The first argument that is an app link, if any.
std::optional<QUrl> appLinkFromArguments(const QStringList &arguments);

} // namespace pq
