#pragma once
// Plain HTTP calls from the tests to the fake cloud over loopback, so the fakes are pinned by
// what goes over the wire rather than by their C++ interface.
#include "fakes/a1_range.h"
#include "fakes/fake_cloud.h"
#include "fakes/fake_drive.h"
#include "fakes/fake_sheets.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace pq::test {

using json = nlohmann::ordered_json;

struct HttpReply
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    nlohmann::ordered_json json() const
    {
        return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    }
};

// Percent-encodes every byte outside the unreserved set, as the clients send values and path
// segments.
inline QByteArray encoded(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

class FakeCloudFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(cloud.start(), 0);
        // These tests pin Drive and Sheets; the token check has its own test.
        cloud.setAcceptAnyGoogleToken(true);
    }

    fake::FakeDrive &drive() { return cloud.drive(); }
    fake::FakeSheets &sheets() { return cloud.sheets(); }

    // pathAndQuery is sent as given (already encoded).
    HttpReply send(const QByteArray &method, const QByteArray &pathAndQuery, const QByteArray &body = {},
                   const QByteArray &contentType = "application/json; charset=UTF-8", bool authorised = true)
    {
        QNetworkRequest request(QUrl::fromEncoded(cloud.baseUrl().toUtf8() + pathAndQuery, QUrl::StrictMode));
        if (authorised)
            request.setRawHeader("Authorization", "Bearer " + bearer);
        if (!body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH")
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        QNetworkReply *reply = network.sendCustomRequest(request, method, body);
        const bool finished = waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(20));
        HttpReply out;
        if (finished) {
            out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            out.body = reply->readAll();
            out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        }
        reply->deleteLater();
        return out;
    }

    HttpReply get(const QByteArray &pathAndQuery) { return send("GET", pathAndQuery); }
    HttpReply post(const QByteArray &pathAndQuery, const json &body) { return send("POST", pathAndQuery, QByteArray::fromStdString(body.dump())); }
    HttpReply put(const QByteArray &pathAndQuery, const json &body) { return send("PUT", pathAndQuery, QByteArray::fromStdString(body.dump())); }
    HttpReply patch(const QByteArray &pathAndQuery, const json &body) { return send("PATCH", pathAndQuery, QByteArray::fromStdString(body.dump())); }

    QByteArray bearer = "test-access-token";
    fake::FakeCloud cloud;
    QNetworkAccessManager network;
};

} // namespace pq::test
