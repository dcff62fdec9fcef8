/*
 * Sends blocking HTTP requests to the fakes over loopback and hands back plain values to assert
 * on. Each request goes through FakeHttp::send; the other helpers only shape its headers and body.
 * Two gtest fixtures build on it, each with its own cloud and client, so tests share no server
 * state. One walks the sign-in on a manual clock, from the authorization redirect to the code to
 * the token exchange; the other sends encoded paths to the Drive and Sheets routes. Both start the
 * cloud in SetUp, before a test body sends anything.
 */
#pragma once
// A plain HTTP client for the fakes' own tests: one request at a time over real loopback,
// redirects not followed, the answer read whole. The fakes are pinned by what goes over the
// wire rather than by their C++ interface.
#include "fakes/a1_range.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "fakes/fake_drive.h"
#include "fakes/fake_error_reporting.h"
#include "fakes/fake_google_oauth.h"
#include "fakes/fake_sheets.h"
#include "manual_clock.h"
#include "qt_printers.h"
#include "wait_for.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

// Declared in the global namespace because gtest finds PrintTo by argument-dependent lookup and
// QStringList lives there.
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace pq::test {

using fake::Json;
using json = Json;

// Holds its own values, so it stays usable after the network reply is deleted.
struct HttpAnswer
{
    int status = 0; // 0: no answer
    QByteArray body;
    QByteArray location;
    QByteArray contentType;

    // With exceptions turned off, a body that is not JSON gives a discarded value instead of
    // throwing.
    Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
    QUrlQuery locationQuery() const { return QUrlQuery(QUrl::fromEncoded(location)); }
    // Percent escapes are undone, so "4%2Fab" comes back as "4/ab"; a missing key gives an empty
    // string.
    QString locationValue(const QString &key) const
    {
        return locationQuery().queryItemValue(key, QUrl::FullyDecoded);
    }
};

class FakeHttp
{
public:
    // Blocks until the reply finishes or 20 seconds pass; a timeout returns the default answer
    // with status 0. Error statuses such as 400 come back like any other, because the reply's own
    // error code is not consulted.
    HttpAnswer send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                    const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(url);
        // Qt 6 follows redirects by default, which would hide the 302 whose Location carries the
        // authorization code.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = _network.sendCustomRequest(request, method, body);
        // Generous: a listing of thousands of files takes a while under a loaded debug build.
        const bool done = waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(20));
        HttpAnswer answer;
        if (done) {
            // If the connection failed there is no status attribute, and toInt() turns that into 0
            // as well.
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll();
            answer.location = reply->rawHeader("Location");
            answer.contentType = reply->rawHeader("Content-Type");
        } else {
            reply->abort();
        }
        // The reply is ours to free; deletion waits for the event loop because Qt may still be
        // using the object.
        reply->deleteLater();
        return answer;
    }

    HttpAnswer get(const QUrl &url, const QByteArray &bearer = {})
    {
        return send("GET", url, {}, bearerHeader(bearer));
    }

    HttpAnswer postForm(const QUrl &url, const QUrlQuery &form)
    {
        // QUrlQuery leaves a literal '+' alone and a form decoder reads it as a space, so values
        // that may hold one must arrive here already percent-encoded.
        return send("POST", url, form.query(QUrl::FullyEncoded).toLatin1(),
                    {{"Content-Type", "application/x-www-form-urlencoded"}});
    }

    HttpAnswer postJson(const QUrl &url, const Json &body, const QByteArray &bearer = {})
    {
        auto headers = bearerHeader(bearer);
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        return send("POST", url, QByteArray::fromStdString(body.dump()), headers);
    }

    static QList<std::pair<QByteArray, QByteArray>> bearerHeader(const QByteArray &bearer)
    {
        // An empty token means no Authorization header at all, not a header with an empty value.
        if (bearer.isEmpty())
            return {};
        return {{"Authorization", "Bearer " + bearer}};
    }

    QNetworkAccessManager &network() { return _network; }

private:
    QNetworkAccessManager _network;
};

// The S256 challenge of PKCE: the 32-byte digest becomes 43 base64url characters once the padding
// is dropped.
inline QString pkceChallenge(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A fake cloud on a manual clock, with helpers that walk the Google sign-in as a client would.
class FakeCloudFixture : public ::testing::Test
{
protected:
    // The clock is set before the server starts, so no request is handled on another one. A failed
    // ASSERT here makes gtest skip the test body.
    void SetUp() override
    {
        cloud.setClock(clock);
        ASSERT_NE(cloud.start(), 0);
    }

    QUrl url(const QString &path, const QString &query = {}) const
    {
        QUrl u(cloud.baseUrl() + path);
        if (!query.isEmpty())
            u.setQuery(query);
        return u;
    }

    // A complete, valid request; a test can alter single items before passing it to authorize().
    QUrlQuery authorizationQuery(const QString &verifier = defaultVerifier) const
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("client_id"), cloud.config().googleOAuthClientId);
        q.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
        q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        q.addQueryItem(QStringLiteral("scope"), QString(fake::FakeGoogleOAuth::appScope).replace(' ', "%20"));
        q.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
        q.addQueryItem(QStringLiteral("code_challenge"), pkceChallenge(verifier));
        q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        q.addQueryItem(QStringLiteral("state"), QStringLiteral("st-123"));
        return q;
    }

    HttpAnswer authorize(const QUrlQuery &query)
    {
        QUrl u(cloud.baseUrl() + fake::FakeGoogleOAuth::authorizationPath);
        u.setQuery(query);
        return http.get(u);
    }

    // EXPECT is used because ASSERT needs a void function; after a failure the code is probably
    // empty and the exchange fails too.
    QString authorizationCode(const QString &verifier = defaultVerifier)
    {
        const HttpAnswer answer = authorize(authorizationQuery(verifier));
        EXPECT_EQ(answer.status, 302);
        return answer.locationValue(QStringLiteral("code"));
    }

    // The verifier must be the one hashed into the authorization query; the shared default keeps
    // the two calls paired.
    QUrlQuery exchangeForm(const QString &code, const QString &verifier = defaultVerifier) const
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
        // Encoded first because a code may contain reserved characters: "4/a+b" goes out as
        // "4%2Fa%2Bb".
        form.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        form.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
        form.addQueryItem(QStringLiteral("client_id"), cloud.config().googleOAuthClientId);
        form.addQueryItem(QStringLiteral("client_secret"), cloud.config().googleOAuthClientSecret);
        form.addQueryItem(QStringLiteral("code_verifier"), verifier);
        return form;
    }

    HttpAnswer postToken(const QUrlQuery &form) { return http.postForm(url(fake::FakeGoogleOAuth::tokenPath), form); }

    // The whole Google sign-in: the token endpoint's answer.
    Json googleSignIn()
    {
        const HttpAnswer answer = postToken(exchangeForm(authorizationCode()));
        EXPECT_EQ(answer.status, 200) << answer.body.constData();
        return answer.json();
    }

    QUrlQuery refreshForm(const QString &refreshToken) const
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        form.addQueryItem(QStringLiteral("refresh_token"), QString::fromLatin1(QUrl::toPercentEncoding(refreshToken)));
        form.addQueryItem(QStringLiteral("client_id"), cloud.config().googleOAuthClientId);
        form.addQueryItem(QStringLiteral("client_secret"), cloud.config().googleOAuthClientSecret);
        return form;
    }

    // Static because a default argument cannot name a non-static member. Its 60 characters fall
    // within the 43 to 128 that PKCE allows.
    static inline const QString defaultVerifier =
        QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk0123456789abcdefg");
    static inline const QString redirectUri = QStringLiteral("http://127.0.0.1:53123/oauth2redirect");

    // Members are destroyed in reverse order, so the client goes first and the cloud goes before
    // the clock it was given.
    ManualClock clock;
    fake::FakeCloud cloud;
    FakeHttp http;
};

// Percent-encodes every byte outside the unreserved set, as the clients send values and path
// segments.
inline QByteArray encoded(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// A fake cloud whose Google APIs accept any bearer token, for the Drive and Sheets routes (the
// token check has its own test); requests are given as an encoded path and query.
class FakeGoogleApiFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(cloud.start(), 0);
        cloud.setAcceptAnyGoogleToken(true);
    }

    fake::FakeDrive &drive() { return cloud.drive(); }
    fake::FakeSheets &sheets() { return cloud.sheets(); }

    // pathAndQuery is sent as given (already encoded).
    HttpAnswer send(const QByteArray &method, const QByteArray &pathAndQuery, const QByteArray &body = {},
                    const QByteArray &contentType = "application/json; charset=UTF-8", bool authorised = true)
    {
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (authorised)
            headers = FakeHttp::bearerHeader(bearer);
        // POST, PUT and PATCH name a content type even with an empty body; GET and DELETE do so
        // only when they carry one.
        if (!body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH")
            headers.append(std::pair<QByteArray, QByteArray>("Content-Type", contentType));
        // Strict parsing rejects a malformed path instead of quietly repairing it, so a test sends
        // exactly what it wrote.
        return http.send(method, QUrl::fromEncoded(cloud.baseUrl().toUtf8() + pathAndQuery, QUrl::StrictMode), body,
                         headers);
    }

    HttpAnswer get(const QByteArray &pathAndQuery) { return send("GET", pathAndQuery); }
    HttpAnswer post(const QByteArray &pathAndQuery, const json &body) { return send("POST", pathAndQuery, QByteArray::fromStdString(body.dump())); }
    HttpAnswer put(const QByteArray &pathAndQuery, const json &body) { return send("PUT", pathAndQuery, QByteArray::fromStdString(body.dump())); }
    HttpAnswer patch(const QByteArray &pathAndQuery, const json &body) { return send("PATCH", pathAndQuery, QByteArray::fromStdString(body.dump())); }

    // The value is arbitrary while any token is accepted, but it must not be empty, or
    // bearerHeader() would send no header.
    QByteArray bearer = "test-access-token";
    fake::FakeCloud cloud;
    FakeHttp http;
};

// Gives a null string when j is not an object, the key is missing or the value is not a string.
// The contains() check must come first, since operator[] on a const object requires the key to
// exist.
inline QString str(const Json &j, const char *key)
{
    return j.is_object() && j.contains(key) && j[key].is_string() ? QString::fromStdString(j[key].get<std::string>())
                                                                    : QString();
}

} // namespace pq::test
