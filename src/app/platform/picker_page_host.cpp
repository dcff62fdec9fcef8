/*
 * Serves a one-time page on the loopback interface where the user chooses a Google Drive folder,
 * and passes the choice to a callback. After start(), pageUrl() gives the address to open; the
 * page is served once, fetches the key, token and nonce once from /session, and posts its result
 * to /answer, where onRequest() checks the nonce before calling _onAnswer. Open connections stay
 * in _sockets until respond() or a disconnect takes them out; stop() aborts the rest and clears
 * the token.
 */
#include "platform/picker_page_host.h"

#include "platform/http_request_reader.h"
#include "platform/oauth_loopback_flow.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

namespace pq {

namespace {

QByteArray statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    default: return "Error";
    }
}

// Reads a field as text, so a JSON true and the string "true" both give "true". A missing field, a
// number, null or a nested value gives an empty string instead of an exception from get().
QString pickerField(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

} // namespace

// The random part of _basePath is made anew for each host, so the path of an earlier page does not
// work here.
PickerPageHost::PickerPageHost(QString pickerApiKey, QString accessToken, QString nonce, AnswerHandler onAnswer,
                               Clock &clock, QString appId, QObject *parent)
    : QObject(parent), _key(std::move(pickerApiKey)), _token(std::move(accessToken)), _nonce(std::move(nonce)),
      _appId(std::move(appId)), _onAnswer(std::move(onAnswer)), _clock(clock), _basePath(QStringLiteral("/picker/") + makeOAuthState())
{
}

PickerPageHost::~PickerPageHost()
{
    stop();
}

bool PickerPageHost::start()
{
    _server = std::make_unique<QTcpServer>();
    if (!_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        // Reset so that pageUrl() returns an empty address after a failed start.
        _server.reset();
        return false;
    }
    connect(_server.get(), &QTcpServer::newConnection, this, &PickerPageHost::onConnection);
    return true;
}

void PickerPageHost::stop()
{
    _token.clear();
    if (_server) {
        _server->close();
        _server.reset();
    }
    // The set is emptied before the loop and this object's handlers are disconnected before
    // abort(), which emits disconnected at once; otherwise the handler would run in the middle of
    // this teardown.
    for (QTcpSocket *socket : std::exchange(_sockets, {})) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QUrl PickerPageHost::pageUrl() const
{
    if (!_server)
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2/picker.html").arg(_server->serverPort()).arg(_basePath));
}

void PickerPageHost::onConnection()
{
    while (_server && _server->hasPendingConnections()) {
        QTcpSocket *socket = _server->nextPendingConnection();
        // The socket starts as a child of the server, so without this, resetting _server would
        // delete sockets that _sockets or an unfinished reply still use.
        socket->setParent(nullptr);
        _sockets.insert(socket);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // remove() reports true only while the socket is still in the set, so this handler
            // leaves sockets alone that were already taken out.
            if (_sockets.remove(socket))
                socket->deleteLater();
        });
        HttpRequestReader::attach(socket, HttpReaderOptions::forLoopbackServer(_clock),
                                  [this, socket](HttpServerRequest request) { onRequest(socket, request); });
    }
}

void PickerPageHost::respond(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Nothing of this exchange may be cached; the pages the picker loads learn the origin (which
    // the key's referrer restriction checks) but never the random path.
    out += "Cache-Control: no-store\r\nReferrer-Policy: strict-origin\r\nX-Content-Type-Options: nosniff\r\n";
    out += "Connection: close\r\n\r\n" + body;
    // Taken out of the set before the reply is written, so a stop() that follows at once does not
    // abort it. The connection closes after the buffered bytes are sent, so it carries one reply.
    _sockets.remove(socket);
    socket->disconnect(this);
    socket->write(out);
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

// Routes by the exact target, query included: "/picker.html?x=1" under the base path gets a 404.
void PickerPageHost::onRequest(QTcpSocket *socket, const HttpServerRequest &request)
{
    const QByteArray &body = request.body;
    const QByteArray &method = request.method;
    const QString path = QString::fromLatin1(request.target);

    // Only a page on this very address may talk to us (a rebound DNS name carries another Host).
    const QByteArray expectedHost = "127.0.0.1:" + QByteArray::number(_server ? _server->serverPort() : 0);
    if (request.header("host") != expectedHost)
        return respond(socket, 403, "text/plain", "Forbidden");

    if (path == _basePath + QStringLiteral("/picker.html")) {
        if (method != "GET")
            return respond(socket, 405, "text/plain", "Method not allowed");
        // A second load, even a reload of the same tab, is refused. The method check comes first
        // so that a POST does not use up the one load.
        if (_pageServed)
            return respond(socket, 410, "text/plain", "This page was already opened.");
        _pageServed = true;
        return respond(socket, 200, "text/html; charset=utf-8", pageHtml());
    }
    if (path == _basePath + QStringLiteral("/session")) {
        if (method != "GET")
            return respond(socket, 405, "text/plain", "Method not allowed");
        if (_token.isEmpty())
            return respond(socket, 410, "text/plain", "Gone");
        nlohmann::ordered_json session;
        session["key"] = _key.toStdString();
        session["token"] = _token.toStdString();
        session["state"] = _nonce.toStdString();
        session["appId"] = _appId.toStdString();
        _token.clear(); // handed over once
        return respond(socket, 200, "application/json", QByteArray::fromStdString(session.dump()));
    }
    if (path == _basePath + QStringLiteral("/answer")) {
        // JSON only: a foreign page cannot send it without a preflight this server never grants.
        if (method != "POST")
            return respond(socket, 405, "text/plain", "Method not allowed");
        if (!request.header("content-type").startsWith("application/json"))
            return respond(socket, 400, "text/plain", "Bad request");
        // The last argument turns exceptions off, so malformed or empty JSON comes back as a
        // discarded value and gets a 400.
        const nlohmann::json answer = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr,
                                                            false);
        if (answer.is_discarded() || !answer.is_object())
            return respond(socket, 400, "text/plain", "Bad request");
        QHash<QString, QString> fields;
        // Only these four keys are passed on; others in the body are dropped, and an absent one is
        // left out of the map.
        for (const char *key : {"state", "cancelled", "id", "name"}) {
            if (answer.contains(key))
                fields.insert(QString::fromLatin1(key), pickerField(answer, key));
        }
        if (fields.value(QStringLiteral("state")) != _nonce)
            return respond(socket, 403, "text/plain", "Forbidden");
        // The reply goes out before the handler runs, since a stop() called from the handler would
        // abort a socket still in the set. No earlier answer is remembered, so a second valid one
        // calls the handler again.
        respond(socket, 204, "text/plain", {});
        if (_onAnswer)
            _onAnswer(fields);
        return;
    }
    respond(socket, 404, "text/plain", "Not found");
}

QByteArray PickerPageHost::pageHtml()
{
    // The page loads Google's picker, asks this app's loopback server for the key, the token
    // and the nonce (once), and posts the choice back. Nothing secret is in its address.
    return R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="referrer" content="strict-origin">
<title>Choose a Google Drive folder</title>
<style>body{font-family:sans-serif;margin:3em;color:#222}</style>
</head>
<body>
<p id="status">Opening Google Drive…</p>
<script>
(function () {
  var base = location.pathname.replace(/\/picker\.html$/, '');
  var session = null;
  function show(text) { document.getElementById('status').textContent = text; }
  function answer(fields) {
    fields.state = session ? session.state : '';
    fetch(base + '/answer', {method: 'POST', headers: {'Content-Type': 'application/json'},
                             body: JSON.stringify(fields)})
      .then(function () { show('Done. You can close this tab and return to Plumquill.'); })
      .catch(function () { show('Could not reach Plumquill. Please try again from the app.'); });
  }
  function picked(data) {
    if (data.action === google.picker.Action.PICKED && data.docs && data.docs.length) {
      answer({cancelled: 'false', id: data.docs[0].id, name: data.docs[0].name});
    } else if (data.action === google.picker.Action.CANCEL) {
      answer({cancelled: 'true'});
    }
  }
  function openPicker() {
    var view = new google.picker.DocsView(google.picker.ViewId.FOLDERS)
      .setIncludeFolders(true).setSelectFolderEnabled(true).setMimeTypes('application/vnd.google-apps.folder');
    var builder = new google.picker.PickerBuilder();
    if (session.appId) builder = builder.setAppId(session.appId);
    builder
      .addView(view)
      .setOAuthToken(session.token)
      .setDeveloperKey(session.key)
      .setCallback(picked)
      .build()
      .setVisible(true);
  }
  fetch(base + '/session', {cache: 'no-store'})
    .then(function (r) { if (!r.ok) throw new Error('gone'); return r.json(); })
    .then(function (s) {
      session = s;
      var script = document.createElement('script');
      script.src = 'https://apis.google.com/js/api.js';
      script.onload = function () { gapi.load('picker', openPicker); };
      script.onerror = function () { show('Could not load Google Drive. Check your connection and try again.'); };
      document.head.appendChild(script);
    })
    .catch(function () { show('This page has expired. Start the folder selection again from Plumquill.'); });
})();
</script>
</body>
</html>
)HTML";
}

} // namespace pq
