#include "services/google/google_api_call.h"

#include <gtest/gtest.h>

namespace pq {

TEST(GoogleApiUrl, PercentEncodesEveryQueryValueAndPathSegment)
{
    const QUrl url = googleApiUrl(QUrl(QStringLiteral("http://127.0.0.1:8080/")),
                                  "/v4/spreadsheets/" + percentEncodeComponent(QStringLiteral("id/../x"))
                                      + "/values/" + percentEncodeComponent(QStringLiteral("'Bob''s'!A1:B2")) + ":append",
                                  {{QStringLiteral("q"), QStringLiteral("name = 'a+b & c=d #1'")},
                                   {QStringLiteral("fields"), QStringLiteral("files(id)")}});
    EXPECT_EQ(QString::fromLatin1(url.toEncoded()),
              "http://127.0.0.1:8080/v4/spreadsheets/id%2F..%2Fx/values/%27Bob%27%27s%27%21A1%3AB2:append"
              "?q=name%20%3D%20%27a%2Bb%20%26%20c%3Dd%20%231%27&fields=files%28id%29");
    EXPECT_EQ(url.path(QUrl::FullyEncoded).toStdString(), "/v4/spreadsheets/id%2F..%2Fx/values/%27Bob%27%27s%27%21A1%3AB2:append");
}

TEST(GoogleApiUrl, EncodesNonAsciiAsUtf8)
{
    const QUrl url = googleApiUrl(QUrl(QStringLiteral("https://www.googleapis.com")), "/drive/v3/files",
                                  {{QStringLiteral("q"), QStringLiteral("Zoë")}});
    EXPECT_EQ(QString::fromLatin1(url.toEncoded()), "https://www.googleapis.com/drive/v3/files?q=Zo%C3%AB");
}

TEST(GoogleErrorMessage, ReadsGoogleBodyOrFallsBackToText)
{
    EXPECT_EQ(googleErrorMessage(R"({"error":{"code":404,"message":"File not found: abc.","status":"NOT_FOUND"}})"),
              "File not found: abc.");
    EXPECT_EQ(googleErrorMessage(" Bad gateway \n"), "Bad gateway");
    EXPECT_EQ(googleErrorMessage(""), "");
}

// Drive names its reason in "errors", Sheets in an ErrorInfo among the "details".
TEST(GoogleErrorReason, ReadsDriveAndSheetsForms)
{
    EXPECT_EQ(googleErrorReason(R"({"error":{"code":403,"message":"The user's Drive storage quota has been exceeded.",)"
                                R"("errors":[{"domain":"usageLimits","reason":"storageQuotaExceeded",)"
                                R"("message":"The user's Drive storage quota has been exceeded."}]}})"),
              "storageQuotaExceeded");
    EXPECT_EQ(googleErrorReason(R"({"error":{"code":429,"message":"Quota exceeded","status":"RESOURCE_EXHAUSTED",)"
                                R"("details":[{"@type":"type.googleapis.com/google.rpc.Help","links":[]},)"
                                R"({"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"RATE_LIMIT_EXCEEDED",)"
                                R"("domain":"googleapis.com","metadata":{"service":"sheets.googleapis.com"}}]}})"),
              "RATE_LIMIT_EXCEEDED");
    EXPECT_EQ(googleErrorReason(R"({"error":{"code":404,"message":"Not found","status":"NOT_FOUND"}})"), "");
    EXPECT_EQ(googleErrorReason("Bad gateway"), "");
}

} // namespace pq
