#pragma once
// Serves the Drive folder-picker page to the user's browser from this process, on a loopback
// address with a random port and an unguessable path, so the access token never travels in a
// URL the browser keeps (not even in a fragment): the page fetches the token once (then it is
// forgotten here) and posts the user's choice back, together with the request's nonce.
#include "base/clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace pq {

struct HttpServerRequest;

class PickerPageHost : public QObject
{
    Q_OBJECT
public:
    // What the page posted: its fields ("state", "cancelled", "id", "name") as texts.
    using AnswerHandler = std::function<void(const QHash<QString, QString> &answer)>;

    // appId: the Cloud project number, with which the picker grants the app the chosen folder
    // (the per-file Drive scope needs it); empty leaves it out. clock: times each request (an
    // unfinished one is dropped).
    PickerPageHost(QString pickerApiKey, QString accessToken, QString nonce, AnswerHandler onAnswer, Clock &clock,
                   QString appId = {}, QObject *parent = nullptr);
    ~PickerPageHost() override;

    // Listens on 127.0.0.1 (any free port); false when that fails.
    bool start();
    void stop();
    // The page's address (no secret in it but the random path).
    QUrl pageUrl() const;
    // The server-side address prefix: "/picker/<random>".
    QString basePath() const { return _basePath; }

    static QByteArray pageHtml();

private:
    void onConnection();
    void onRequest(QTcpSocket *socket, const HttpServerRequest &request);
    void respond(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body);

    QString _key;
    QString _token;
    QString _nonce;
    QString _appId;
    AnswerHandler _onAnswer;
    Clock &_clock;
    QString _basePath;
    std::unique_ptr<QTcpServer> _server;
    QSet<QTcpSocket *> _sockets; // connections whose answer has not been written yet
    bool _pageServed = false;
};

} // namespace pq
