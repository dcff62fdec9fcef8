/*
 * Gives a test a started fake cloud with Drive and Sheets services that reach it through one
 * authenticated HTTP client. SetUp starts the server before it reads the config, because the base
 * URLs come from there, and then builds the client and the services on it. Tests seed data through
 * the fakes, act through the services, and look at the fakes' content or at the journal of
 * requests.
 */
#pragma once
// The real Drive and Sheets clients over loopback HTTP against the fake cloud.
#include "fakes/fake_cloud.h"
#include "fakes/fake_drive.h"
#include "fakes/fake_sheets.h"
#include "manual_clock.h"
#include "recording_log.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_drive_service.h"
#include "services/google/google_sheets_service.h"
#include "wait_for.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <functional>

namespace pq::test {

inline QCoro::Task<QString> fixedAccessToken()
{
    co_return QStringLiteral("access-token");
}

struct GoogleFixture : ::testing::Test
{
    // Declared first because drive and sheets are taken from it as they are initialised; it is
    // also destroyed last.
    fake::FakeCloud cloud;
    fake::FakeDrive *drive = &cloud.drive();
    fake::FakeSheets *sheets = &cloud.sheets();
    QNetworkAccessManager network;
    ManualClock clock;
    RecordingLog transportLog;
    RecordingLog log;
    // Both services are built on this client, so it is declared before them and destroyed after
    // them.
    std::unique_ptr<AuthenticatedHttpClient> http;
    std::unique_ptr<GoogleDriveService> driveService;
    std::unique_ptr<GoogleSheetsService> sheetsService;

    void SetUp() override
    {
        cloud.setAcceptAnyGoogleToken(true);
        // A result of 0 ends SetUp here, before any service exists.
        ASSERT_NE(cloud.start(), 0);
        const AppConfig config = cloud.config();
        http = std::make_unique<AuthenticatedHttpClient>([] { return fixedAccessToken(); }, network, clock,
                                                         QList<QUrl>{config.googleApiBase, config.sheetsApiBase},
                                                         transportLog);
        driveService = std::make_unique<GoogleDriveService>(*http, config.googleApiBase, log);
        sheetsService = std::make_unique<GoogleSheetsService>(*http, config.sheetsApiBase);
    }

    fake::LoopbackHttpServer &server() { return cloud.server(); }

    // Matches method and path exactly and keeps the journal's order.
    QList<fake::FakeRequest> requests(const QByteArray &method, const QString &path)
    {
        QList<fake::FakeRequest> found;
        for (const fake::FakeRequest &r : cloud.server().journal()) {
            if (r.method == method && r.path == path)
                found.append(r);
        }
        return found;
    }
    QList<fake::FakeRequest> listRequests() { return requests("GET", QStringLiteral("/drive/v3/files")); }
    // Takes each PATCH to a single Drive file, whatever its body changes.
    QList<fake::FakeRequest> propertyWrites()
    {
        QList<fake::FakeRequest> found;
        for (const fake::FakeRequest &r : cloud.server().journal()) {
            if (r.method == "PATCH" && r.path.startsWith(QLatin1String("/drive/v3/files/")))
                found.append(r);
        }
        return found;
    }
};

} // namespace pq::test
