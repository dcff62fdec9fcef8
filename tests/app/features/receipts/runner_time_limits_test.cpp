// The runner's page limit against a real child process: the attempt that loses is stopped, its
// program killed and reaped, and the run goes on.
#include "features/receipts/receipt_ocr_runner.h"

#include "memory_drive.h"
#include "app/services/ocr/scripted_engines.h"
#include "manual_clock.h"
#include "base/exceptions.h"
#include "services/ocr/cloud_vision_ocr_service.h"
#include "services/ocr/tesseract_cli_ocr_service.h"
#include "wait_for.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPromise>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace pq {

namespace {

using namespace std::chrono_literals;

// Builds the real chain of a cloud engine over a local program, with both ends controlled: the
// cloud call fails at once and the program is a shell script that sleeps. The work folder is
// separate from dir, so a test can require it to be empty after the run while log, script and pid
// file remain.
struct LimitFixture : ::testing::Test
{
    QTemporaryDir dir;
    QTemporaryDir work;
    test::ManualClock clock;
    FileDiagnosticLog log{[this] { return std::optional<QString>(dir.path()); }, clock};
    test::ScriptedFunctionCaller offline{[](const QString &, const nlohmann::json &) -> nlohmann::json {
        throw CallableFunctionException("UNAVAILABLE", "offline");
    }};
    QString pidFile() const { return dir.path() + "/pid"; }
    QString program;
    // Read when buildEngine() is called, so a test has to change it before the run starts.
    milliseconds localLimit = TesseractCliOcrService::runLimit;

    void SetUp() override
    {
        program = dir.path() + "/tesseract";
        QFile script(program);
        script.open(QIODevice::WriteOnly);
        // The shell writes its own pid, and exec then replaces it with sleep under the same pid.
        // The number in the file therefore belongs to the running program itself, not to a parent
        // of it.
        script.write(("#!/bin/sh\necho $$ > '" + pidFile() + "'\nexec sleep 600\n").toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    std::shared_ptr<OcrService> buildEngine()
    {
        return std::make_shared<OcrServiceWithFallback>(
            std::make_unique<CloudVisionOcrService>(offline),
            std::make_unique<TesseractCliOcrService>(clock, program, "/usr/share/tesseract-ocr/5/tessdata", work.path(),
                                                     localLimit),
            log);
    }
    // The file can exist before the number has been written, so this polls until there is text in
    // it, not just until the file appears.
    pid_t startedPid()
    {
        QString text;
        test::waitUntil([&] {
            QFile f(pidFile());
            if (f.exists() && f.open(QIODevice::ReadOnly))
                text = QString::fromUtf8(f.readAll()).trimmed();
            return !text.isEmpty();
        });
        return text.toInt();
    }
    // Calls whileRunning once the pid file shows that the program has started. The clock must be
    // advanced in there: nothing else moves it, and the program sleeps for ten minutes. The task
    // is awaited before returning because the run uses the local draft.
    OcrRunResult runUnattended(ReceiptOcrRunner &runner, std::function<void(pid_t)> whileRunning)
    {
        ReceiptDraftController draft;
        std::shared_ptr<OcrRunnerScreen> noScreen;
        LivenessCheck alive = [] { return true; };
        QStringList merchants;
        QList<DecodedImage> pages{{"not an image", 100, 100, "not an image"}};
        RegionConfig region;
        OcrPagesOptions options;
        options.autoConfirmOnTimeout = true;
        auto task = runner.runOcrOverPages(noScreen, &draft, alive, MerchantDetectionSettings::defaults(), merchants,
                                           pages, region, options);
        whileRunning(startedPid());
        return test::waitFor(std::move(task));
    }
};

// A cloud engine whose upload and answer the test controls.
class PhasedEngine final : public OcrService
{
public:
    // Starting both promises makes their futures count as running until finish() is called on
    // them.
    PhasedEngine()
    {
        sent.start();
        answered.start();
    }
    // Reports a phase before each wait, so the listener must be set first; calling an empty
    // std::function would throw.
    QCoro::Task<OcrResult> recognizeText(QByteArray) override
    {
        _phase(OcrAttemptPhase::uploading);
        QFuture<void> upload = sent.future();
        co_await upload;
        _phase(OcrAttemptPhase::awaitingAnswer);
        QFuture<void> answer = answered.future();
        co_await answer;
        // cancel() finishes the answer too, so the count tells a cancelled wait from a real
        // answer.
        if (cancelled)
            throw TimeoutException(QStringLiteral("cancelled"));
        co_return OcrResult{QStringLiteral("CLOUD"), {}, {}};
    }
    QCoro::Task<> dispose() override { co_return; }
    void cancel() override
    {
        ++cancelled;
        answered.finish();
    }
    void setPhaseListener(std::function<void(OcrAttemptPhase)> listener) override
    {
        // Records the phase before passing it on, so the list already holds it when the runner's
        // listener runs.
        _phase = [this, listener](OcrAttemptPhase phase) {
            phases.append(phase);
            listener(phase);
        };
    }

    QPromise<void> sent;
    QPromise<void> answered;
    QList<OcrAttemptPhase> phases;
    int cancelled = 0;

private:
    std::function<void(OcrAttemptPhase)> _phase;
};

} // namespace

TEST_F(LimitFixture, PageLimitWaitsOutTheUploadAndCountsFromThePageBeingSent)
{
    auto engine = std::make_shared<PhasedEngine>();
    ReceiptOcrRunner runner(clock, [engine]() -> std::shared_ptr<OcrService> { return engine; }, log);
    ReceiptDraftController draft;
    std::shared_ptr<OcrRunnerScreen> noScreen;
    LivenessCheck alive = [] { return true; };
    QStringList merchants;
    QList<DecodedImage> pages{{"not an image", 100, 100, "not an image"}};
    RegionConfig region;
    OcrPagesOptions options;
    options.autoConfirmOnTimeout = true;
    auto task = runner.runOcrOverPages(noScreen, &draft, alive, MerchantDetectionSettings::defaults(), merchants, pages,
                                       region, options);
    ASSERT_TRUE(test::waitUntil([&] { return engine->phases.size() == 1; }));

    clock.advance(90s); // a slow uplink: twice the page limit, and still uploading
    EXPECT_FALSE(task.isReady()) << "the page timed out while it was being uploaded";
    engine->sent.finish();
    ASSERT_TRUE(test::waitUntil([&] { return engine->phases.size() == 2; }));
    // The limit starts afresh with the awaitingAnswer phase. By the end the clock has moved 90 +
    // 45 = 135 seconds, yet the page is logged as timed out after 45.
    clock.advance(ReceiptOcrRunner::pageAttemptLimit - 1ms);
    EXPECT_FALSE(task.isReady());
    clock.advance(1ms);
    const OcrRunResult result = test::waitFor(std::move(task));
    EXPECT_EQ(result.pageResults, QList<std::optional<OcrResult>>({std::nullopt}));
    EXPECT_EQ(engine->cancelled, 1);
    EXPECT_EQ(engine->phases, (QList<OcrAttemptPhase>{OcrAttemptPhase::uploading, OcrAttemptPhase::awaitingAnswer}));
    EXPECT_TRUE(test::waitFor(log.readAll()).contains("  OCR: page 1/1 timed out after 0:00:45.000000\n"));
}

TEST_F(LimitFixture, LocalProgramLimitEndsThePageBeforeTheRunnersLimit)
{
    ReceiptOcrRunner runner(clock, [this] { return buildEngine(); }, log);
    pid_t pid = 0;
    const OcrRunResult result = runUnattended(runner, [&](pid_t started) {
        pid = started;
        // Below the runner's 45 seconds, so only the local program's own limit can end the page
        // here.
        clock.advance(30s);
    });
    EXPECT_EQ(result.pageResults, QList<std::optional<OcrResult>>({std::nullopt}));
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that was not
    // waited for still exists, so this also requires it to be reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "the program still runs";
    EXPECT_TRUE(QDir(work.path()).isEmpty());
    // The runner's own 45-second timer must be withdrawn when the page ends early.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(LimitFixture, RunnersLimitKillsTheLosingAttempt)
{
    localLimit = 120s; // longer than the page limit, so the runner's limit wins the race
    ReceiptOcrRunner runner(clock, [this] { return buildEngine(); }, log);
    pid_t pid = 0;
    const OcrRunResult result = runUnattended(runner, [&](pid_t started) {
        pid = started;
        clock.advance(45s);
    });
    EXPECT_EQ(result.pageResults, QList<std::optional<OcrResult>>({std::nullopt}));
    // Polled, unlike in the test above: the runner goes on when its limit fires, and the losing
    // attempt may still be winding down.
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid, 0) != 0; })) << "the losing attempt's program still runs";
    EXPECT_TRUE(test::waitUntil([&] { return QDir(work.path()).isEmpty(); }));
    const QString text = test::waitFor(log.readAll());
    EXPECT_TRUE(text.contains("  OCR: page 1/1 timed out after 0:00:45.000000\n"));
    EXPECT_TRUE(text.contains("  OCR: page 1/1 — auto-continuing manually (unattended run)\n"));
}

} // namespace pq
