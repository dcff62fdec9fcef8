/*
 * Tests the bridge between the app and a platform's scanner component: which calls go out, how
 * arguments are packed and how loosely typed answers become paths, bytes or errors. The service is
 * static and its platform is shared by all tests in the process. Tests that need a scanner
 * therefore install a scripted one and rely on a guard to remove it. The first test runs without
 * one and sees how Linux itself behaves.
 */
#include "services/printing/wifi_scanner_service.h"

#include "base/exceptions.h"
#include "recording_log.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

// A platform with a scanner component that answers as scripted and records each call.
class ScriptedScanner final : public WifiScannerPlatform
{
public:
    bool isSupported() const override { return true; }
    QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments) override
    {
        // Recorded before answering, so a test can inspect the call even when the service rejects
        // the answer.
        calls.append({method, arguments});
        co_return answer;
    }
    QVariant answer;
    QList<std::pair<QString, QVariantMap>> calls;
};

struct ScannerPlatformGuard
{
    // Done in a destructor so that it also happens when a failed assertion or an exception ends
    // the test early. A scanner left installed would change the outcome of the unsupported case.
    ~ScannerPlatformGuard() { WifiScannerService::setPlatformForTesting(nullptr); }
};

TEST(WifiScannerService, UnsupportedOnLinuxAndSendsNothing)
{
    EXPECT_FALSE(WifiScannerService::isSupported());
    test::RecordingLog log;
    EXPECT_EQ(test::waitFor(WifiScannerService::scanReceipts({}, log)), std::nullopt);
    EXPECT_TRUE(log.lines.isEmpty());
    // A call that does get through has no handler here and fails.
    EXPECT_THROW(test::waitFor(WifiScannerService::readFile(QStringLiteral("/tmp/scan-1.jpg"))), StateError);
}

TEST(WifiScannerService, ScanAnswers)
{
    ScannerPlatformGuard guard;
    auto scanner = std::make_shared<ScriptedScanner>();
    WifiScannerService::setPlatformForTesting(scanner);
    struct Case
    {
        const char *what;
        QVariant answer;
        std::optional<QStringList> paths;
        QStringList logLines;
    };
    // Entries that are not strings are dropped: 7 from the paths and 3 from the diagnostics. A
    // missing list of paths gives no result at all, and an empty list of diagnostics writes no log
    // entry.
    const Case table[] = {
        {"no answer", QVariant(), std::nullopt, {}},
        {"paths with a number among them, no diagnostics",
         QVariantMap{{"paths", QVariantList{"/s/1.jpg", 7, "/s/2.jpg"}}, {"diagnosticLines", QVariantList{}}},
         QStringList{"/s/1.jpg", "/s/2.jpg"}, {}},
        {"two diagnostic lines make one entry of three lines, without paths",
         QVariantMap{{"diagnosticLines", QVariantList{"found Scanner A", 3, "scanned 2 pages"}}}, std::nullopt,
         {"WiFi Scanner session:\nfound Scanner A\nscanned 2 pages"}},
    };
    ScannerColorScheme scheme;
    scheme.roles = {{QStringLiteral("primary"), QColor(0x12, 0x34, 0x56)}, {QStringLiteral("error"), QColor(255, 0, 0, 128)}};
    scheme.isDark = true;
    for (const Case &row : table) {
        test::RecordingLog log;
        scanner->answer = row.answer;
        EXPECT_EQ(test::waitFor(WifiScannerService::scanReceipts(scheme, log)), row.paths) << row.what;
        EXPECT_EQ(log.lines, row.logLines) << row.what;
    }
    const auto &[method, arguments] = scanner->calls.first();
    EXPECT_EQ(method, QStringLiteral("scanReceipts"));
    // There are 21 entries even though the scheme sets just two roles and isDark.
    EXPECT_EQ(arguments.size(), 21);
    // Colours travel as alpha, red, green, blue in one number. An opaque 12 34 56 becomes
    // 0xFF123456, and alpha 128 gives the leading 0x80 below. Both exceed a signed 32-bit integer,
    // so they are compared as 64-bit values and must not turn negative.
    EXPECT_EQ(arguments.value("primary").toLongLong(), qint64(0xFF123456));
    EXPECT_EQ(arguments.value("error").toLongLong(), qint64(0x80FF0000));
    EXPECT_EQ(arguments.value("isDark"), QVariant(true));
}

TEST(WifiScannerService, ReadFileAnswersTheBytesOrFailsPlainly)
{
    ScannerPlatformGuard guard;
    auto scanner = std::make_shared<ScriptedScanner>();
    WifiScannerService::setPlatformForTesting(scanner);
    // The first two bytes are not valid UTF-8, so a detour through text would damage them.
    scanner->answer = QByteArray("\xff\xd8jpeg");
    EXPECT_EQ(test::waitFor(WifiScannerService::readFile(QStringLiteral("/s/1.jpg"))), QByteArray("\xff\xd8jpeg"));
    EXPECT_EQ(scanner->calls.last().second, (QVariantMap{{"path", "/s/1.jpg"}}));
    scanner->answer = QVariant();
    try {
        test::waitFor(WifiScannerService::readFile(QStringLiteral("/s/2.jpg")));
        // Reached only if the missing answer raised no error.
        FAIL();
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Could not read the scanned file. (/s/2.jpg)"));
    }
}

} // namespace
} // namespace pq
