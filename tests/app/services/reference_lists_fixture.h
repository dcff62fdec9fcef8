#pragma once
// The real Sheets client over the loopback fake cloud, with a Reference Lists spreadsheet
// seeded per test. Shared by the tests of the reference-list services.
#include "fakes/fake_cloud.h"
#include "fakes/fake_drive.h"
#include "fakes/fake_sheets.h"
#include "manual_clock.h"
#include "qt_printers.h"
#include "recording_log.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_sheets_service.h"
#include "wait_for.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace pq::test {

class ReferenceListsFixture : public ::testing::Test
{
protected:
    fake::FakeCloud cloud;
    fake::FakeSheets *sheets = &cloud.sheets();
    QNetworkAccessManager network;
    ManualClock clock;
    RecordingLog transportLog;
    std::unique_ptr<AuthenticatedHttpClient> http;
    std::unique_ptr<GoogleSheetsService> sheetsService;
    QString referenceListsId;

    static QCoro::Task<QString> token() { co_return QStringLiteral("test-access-token"); }

    void SetUp() override
    {
        // Sign-in is not what these tests are about: any bearer reaches Sheets.
        cloud.setAcceptAnyGoogleToken(true);
        ASSERT_NE(cloud.start(), 0);
        http = std::make_unique<AuthenticatedHttpClient>([] { return token(); }, network, clock,
                                                         QList<QUrl>{QUrl(cloud.baseUrl())}, transportLog);
        sheetsService = std::make_unique<GoogleSheetsService>(*http, cloud.config().sheetsApiBase);
    }

    // A Reference Lists spreadsheet holding the given tabs (rows typed from A1).
    void seed(const QList<fake::FakeSheets::SeedTab> &tabs)
    {
        referenceListsId = sheets->addSpreadsheet(QStringLiteral("Reference Lists"), tabs);
    }

    QList<QStringList> rowsOf(const QString &tab) const { return sheets->displayedRows(referenceListsId, tab); }

    // Requests whose path holds the text (":batchUpdate", "/values/"), with the method.
    qsizetype requestCount(const QString &pathContains, const QByteArray &method = {})
    {
        return cloud.server().requestsTo(pathContains, method).size();
    }
    qsizetype writeCount()
    {
        qsizetype n = 0;
        for (const auto &request : cloud.server().journal())
            n += request.method != "GET" ? 1 : 0;
        return n;
    }
    void clearJournal() { cloud.server().clearJournal(); }
};

} // namespace pq::test
