/*
 * Runs a page through the cloud engine and, when that fails, through the local one, using the real
 * callable-functions client against a fake backend on loopback. A failed cloud attempt is logged,
 * the page is shrunk and turned grey for the local engine, and the boxes found there are divided
 * by the scale to fit the original page. All limits run on a manual clock, so a test must first
 * see that the photo has arrived before it advances the time. The phase listener shows how far an
 * attempt has come.
 */
#include "services/ocr/cloud_vision_ocr_service.h"

#include "base/exceptions.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_cloud.h"
#include "fakes/slow_uplink_proxy.h"
#include "manual_clock.h"
#include "qt_printers.h"
#include "receipt_images.h"
#include "scripted_engines.h"
#include "services/backend/callable_functions_client.h"
#include "services/ocr/tesseract_cli_ocr_service.h"
#include "wait_for.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace pq {

namespace {

using namespace std::chrono_literals;
using fake::CallableCall;
using fake::CallableOutcome;
using nlohmann::json;

// Takes the token by value: the coroutine keeps its own copy, which stays valid after the calling
// lambda has returned.
QCoro::Task<std::optional<QString>> tokenOf(QString token)
{
    co_return token;
}

// In pixels of the prepared image, so a result of the fallback has to show it divided by the
// scale.
const OcrBoundingBox localBox{100, 50, 20, 10};

// Cloud OCR through the real callable-functions client against the fake backend; the local
// engine records what it is given.
struct FallbackFixture : ::testing::Test
{
    QTemporaryDir logDir;
    // Shared by the log, the fake cloud and the client, so that time passes for all of them
    // together and only when a test advances it.
    test::ManualClock clock;
    FileDiagnosticLog log{[this] { return std::optional<QString>(logDir.path()); }, clock};
    fake::FakeCloud cloud;
    QNetworkAccessManager network;
    std::unique_ptr<CallableFunctionsClient> client;
    std::unique_ptr<ClientFunctionCaller> functions;
    // Does not own the engine: OcrServiceWithFallback does, so this is valid only as long as
    // engine lives.
    test::RecordingOcrEngine *local = nullptr;
    std::unique_ptr<OcrServiceWithFallback> engine;
    // The decoded images the backend function was called with; tests also use it to see that an
    // upload has arrived.
    QList<QByteArray> sentImages;

    void SetUp() override
    {
        cloud.setClock(clock);
        ASSERT_NE(cloud.start(), 0);
        const auto session = cloud.backend().createSession({"sub-alice", "alice@example.com", "Alice"});
        client = std::make_unique<CallableFunctionsClient>(
            cloud.config().functionsBase, [token = session.idToken] { return tokenOf(token); }, network, clock);
        functions = std::make_unique<ClientFunctionCaller>(*client);
        auto recording = std::make_unique<test::RecordingOcrEngine>([](const QByteArray &) {
            OcrResult r;
            r.fullText = "LOCAL";
            r.blocks = {{"LOCAL", localBox}};
            r.lines = r.blocks;
            return r;
        });
        // The pointer must be taken before the engine is moved away in the next statement.
        local = recording.get();
        // The cap of 60,000 pixels is half of what page400x300() has, so a fallback always has to
        // shrink that page.
        engine = std::make_unique<OcrServiceWithFallback>(std::make_unique<CloudVisionOcrService>(*functions),
                                                          std::move(recording), log, 60000);
    }
    // Installs the backend function: it records the image of each call first and then lets the
    // test decide on the answer, so a failing answer still shows what was sent.
    void answerWith(std::function<CallableOutcome()> answer)
    {
        cloud.backend().setFunction("runCloudVisionOcr", [this, answer](const CallableCall &call) {
            sentImages.append(QByteArray::fromBase64(QByteArray::fromStdString(call.data.at("imageBase64").get<std::string>())));
            return answer();
        });
    }
    QStringList logLines()
    {
        QStringList out;
        // Cuts off the first 25 characters of each line, leaving the message for comparison.
        for (const QString &line : test::waitFor(log.readAll()).split('\n', Qt::SkipEmptyParts))
            out.append(line.mid(25));
        return out;
    }
    // 120,000 pixels in a light colour, so both the shrinking and the change to grey can be seen
    // in what the local engine gets.
    static QByteArray page400x300()
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(QColor(230, 220, 200));
        return test::encodeImage(image, "PNG");
    }
};

} // namespace

TEST_F(FallbackFixture, CloudAnswerIsUsedAsIs)
{
    answerWith([] {
        return CallableOutcome::ok({{"fullText", "HARBOUR"},
                                    {"blocks", json::array({{{"text", "HARBOUR"}, {"left", 1}, {"top", 2}, {"width", 3}, {"height", 4}}})},
                                    {"lines", json::array()}});
    });
    const QByteArray page = page400x300();
    const OcrResult result = test::waitFor(engine->recognizeText(page));
    EXPECT_EQ(result.fullText, "HARBOUR");
    EXPECT_EQ(result.blocks, QList<OcrTextBlock>({{"HARBOUR", {1, 2, 3, 4}}}));
    EXPECT_FALSE(engine->usedFallback());
    EXPECT_EQ(sentImages, QList<QByteArray>({page})); // the page bytes, unchanged, in Base64
    // After a good cloud answer the local engine is not asked at all, and nothing is logged.
    EXPECT_TRUE(local->received.isEmpty());
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(FallbackFixture, ListReplyIsAnEmptyPageWithoutFallback)
{
    // A reply that is not a map is read as a page without text. That is a valid answer and not a
    // failure, so the local engine stays out of it.
    answerWith([] { return CallableOutcome::ok(json::array({"not", "a", "map"})); });
    EXPECT_EQ(test::waitFor(engine->recognizeText(page400x300())), OcrResult{});
    EXPECT_FALSE(engine->usedFallback());
    EXPECT_TRUE(local->received.isEmpty());
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(FallbackFixture, BackendFailureFallsBackToAPreparedGreyJpegAndMapsBoxesBack)
{
    // The status and message given here must both turn up in the log line, since the user is not
    // told about the fallback.
    answerWith([] { return CallableOutcome::fail("INTERNAL", "Vision quota exceeded"); });
    const OcrResult result = test::waitFor(engine->recognizeText(page400x300()));
    EXPECT_TRUE(engine->usedFallback());
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "OCR: primary engine failed ([INTERNAL] Vision quota exceeded) — falling back silently");

    ASSERT_EQ(local->received.size(), 1);
    const QImage prepared = QImage::fromData(local->received[0]);
    EXPECT_TRUE(local->received[0].startsWith("\xFF\xD8")); // JPEG
    EXPECT_TRUE(prepared.isGrayscale());
    // The square root of 0.5 is 0.7071, so 400 x 300 becomes 283 x 212.
    const double scale = std::sqrt(60000.0 / 120000.0);
    EXPECT_EQ(prepared.size(), QSize(std::lround(400 * scale), std::lround(300 * scale)));
    ASSERT_EQ(result.blocks.size(), 1);
    // 100 / 0.7071 is about 141.4 on the original page. Lines are mapped back in the same way as
    // blocks.
    EXPECT_DOUBLE_EQ(result.blocks[0].boundingBox.left, localBox.left / scale);
    EXPECT_DOUBLE_EQ(result.blocks[0].boundingBox.height, localBox.height / scale);
    EXPECT_DOUBLE_EQ(result.lines[0].boundingBox.width, localBox.width / scale);
}

TEST_F(FallbackFixture, WronglyTypedReplyFallsBack)
{
    // The call itself succeeds, but parsing throws on the number given as text, and that counts as
    // a failure of the cloud engine.
    answerWith([] { return CallableOutcome::ok({{"fullText", "x"}, {"blocks", json::array({{{"text", 12}}})}}); });
    const OcrResult result = test::waitFor(engine->recognizeText(page400x300()));
    EXPECT_TRUE(engine->usedFallback());
    EXPECT_EQ(result.fullText, "LOCAL");
    EXPECT_EQ(logLines().size(), 1);
}

TEST_F(FallbackFixture, CloudAttemptHasItsOwnLimitInsideThePageLimit)
{
    answerWith([] { return CallableOutcome::ok({{"fullText", "late"}}); });
    // The backend function still runs, but its reply does not come through, so only the limit can
    // end the attempt.
    cloud.server().addFault("POST", "runCloudVisionOcr", {fake::Fault::Kind::StallAfterHeaders});
    auto task = engine->recognizeText(page400x300());
    ASSERT_TRUE(test::waitUntil([&] { return !sentImages.isEmpty(); }));
    // Lets the client notice that its upload is finished; the limit counts from there, and
    // advancing the clock too early would not reach it.
    test::processEventsFor(20ms);
    clock.advance(CloudVisionOcrService::attemptLimit);
    const OcrResult result = test::waitFor(std::move(task));
    EXPECT_EQ(result.fullText, "LOCAL");
    EXPECT_TRUE(engine->usedFallback());
    // From the page having been sent, the cloud's answer, the image preparation (5 s at most) and
    // the local program's own limit fit inside the runner's 45 s page limit.
    EXPECT_LE(CloudVisionOcrService::attemptLimit + 5s + TesseractCliOcrService::runLimit, 45s);
}

// The line takes 15 s to pass on the photo: beyond the cloud's 10 s, which bound only the wait
// for its answer once the photo has left. The line holds everything back first and then lets
// it through at once, because over loopback the kernel takes megabytes into its send buffer
// before the app sees any hold-up; the photo is larger than that buffer can take.
TEST_F(FallbackFixture, SlowUploadWithAQuickAnswerIsReadByTheCloud)
{
    answerWith([] { return CallableOutcome::ok({{"fullText", "HARBOUR"}}); });
    // Starts with 0 bytes for each tick of one second, so nothing gets through until the test
    // allows it.
    fake::SlowUplinkProxy uplink(cloud.server().port(), clock, 0, 1s);
    ASSERT_NE(uplink.listen(), 0);
    // Only the port is changed, so the requests keep their path and go through the proxy to the
    // same backend.
    QUrl functionsBase = cloud.config().functionsBase;
    functionsBase.setPort(QUrl(uplink.baseUrl()).port());
    const auto session = cloud.backend().createSession({"sub-bob", "bob@example.com", "Bob"});
    CallableFunctionsClient slowClient(functionsBase, [token = session.idToken] { return tokenOf(token); }, network,
                                       clock);
    ClientFunctionCaller slowFunctions(slowClient);
    OcrServiceWithFallback slowEngine(std::make_unique<CloudVisionOcrService>(slowFunctions),
                                      std::make_unique<test::RecordingOcrEngine>([](const QByteArray &) {
                                          return OcrResult{"LOCAL", {}, {}};
                                      }),
                                      log, 60000);
    QList<OcrAttemptPhase> phases;
    slowEngine.setPhaseListener([&](OcrAttemptPhase phase) { phases.append(phase); });

    // 4,718,592 bytes, which Base64 turns into 6,291,456. It need not be an image, because the
    // cloud engine sends the bytes as they are.
    QByteArray photo(4608 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run, and varied content would reveal a part that
    // was lost or moved.
    std::mt19937 random(7);
    for (char &byte : photo)
        byte = char(random());
    auto task = slowEngine.recognizeText(photo);
    int seconds = 0;
    // Stops when the photo has arrived or the task has ended early; 120 s keeps a stuck upload
    // from looping forever.
    while (sentImages.isEmpty() && !task.isReady() && seconds < 120) {
        clock.advance(1s);
        // 64 MiB for each tick is more than the whole request, so all of it can pass in the next
        // one.
        if (++seconds == 15)
            uplink.setBytesPerTick(qint64(64) << 20);
        // Each second's bytes are passed on before the next second starts.
        ASSERT_TRUE(test::waitUntil([&] {
            // Without this the clock could run ahead of the real sockets, and the seconds counted
            // would say nothing about the upload.
            return uplink.relayed() >= uplink.granted() || !sentImages.isEmpty() || task.isReady();
        }));
    }
    // Guards the test itself: had the photo slipped through earlier, a cloud answer would prove
    // nothing about slow lines.
    EXPECT_GT(seconds, 15) << "the upload was not slow";
    const OcrResult result = test::waitFor(std::move(task));
    EXPECT_EQ(result.fullText, "HARBOUR");
    EXPECT_FALSE(slowEngine.usedFallback());
    ASSERT_EQ(sentImages.size(), 1);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of bytes on a
    // difference.
    EXPECT_TRUE(sentImages[0] == photo) << "the photo arrived changed";
    // No readingLocally: the long upload did not start the fallback.
    EXPECT_EQ(phases, (QList<OcrAttemptPhase>{OcrAttemptPhase::uploading, OcrAttemptPhase::awaitingAnswer}));
}

TEST_F(FallbackFixture, QuickUploadWithoutAnAnswerFallsBackTenSecondsAfterSending)
{
    answerWith([] { return CallableOutcome::ok({{"fullText", "late"}}); });
    cloud.server().addFault("POST", "runCloudVisionOcr", fake::Fault{fake::Fault::Kind::DelayHeaders, 0, {}, 600000});
    QList<OcrAttemptPhase> phases;
    engine->setPhaseListener([&](OcrAttemptPhase phase) { phases.append(phase); });
    auto task = engine->recognizeText(page400x300());
    // Two phases mean that awaitingAnswer was reported, so the wait for the answer has begun and
    // the clock may be moved.
    ASSERT_TRUE(test::waitUntil([&] { return !sentImages.isEmpty() && phases.size() == 2; }));
    // One millisecond short of the limit the attempt must still be open; the next one ends it.
    clock.advance(CloudVisionOcrService::attemptLimit - 1ms);
    EXPECT_FALSE(task.isReady());
    clock.advance(1ms);
    const OcrResult result = test::waitFor(std::move(task));
    EXPECT_EQ(result.fullText, "LOCAL");
    EXPECT_TRUE(engine->usedFallback());
    EXPECT_EQ(phases, (QList<OcrAttemptPhase>{OcrAttemptPhase::uploading, OcrAttemptPhase::awaitingAnswer,
                                              OcrAttemptPhase::readingLocally}));
}

TEST_F(FallbackFixture, LocalFailureReachesTheCaller)
{
    answerWith([] { return CallableOutcome::fail("UNAVAILABLE", "down"); });
    // The return type is spelled out because a body that only throws would make the lambda return
    // void.
    auto failingLocal = std::make_unique<test::RecordingOcrEngine>([](const QByteArray &) -> OcrResult {
        throw StateError("Tesseract exited with 1: boom");
    });
    OcrServiceWithFallback failing(std::make_unique<CloudVisionOcrService>(*functions), std::move(failingLocal), log);
    // Nothing stands behind the local engine, so its error goes to the caller, and usedFallback()
    // still tells that it was tried.
    EXPECT_THROW(test::waitFor(failing.recognizeText(page400x300())), StateError);
    EXPECT_TRUE(failing.usedFallback());
}

TEST(CloudVisionOcrService, SendsTheAttemptLimitWithTheCall)
{
    // An empty map is a complete reply, so the call ends without an error and its arguments can be
    // checked.
    test::ScriptedFunctionCaller caller([](const QString &, const json &) { return json::object(); });
    CloudVisionOcrService cloud(caller);
    test::waitFor(cloud.recognizeText(QByteArray("\x01\x02", 2)));
    ASSERT_EQ(caller.calls.size(), 1);
    EXPECT_EQ(caller.calls[0].name, "runCloudVisionOcr");
    // The two bytes 01 02 are "AQI=" in Base64, with one sign of padding.
    EXPECT_EQ(caller.calls[0].data, json({{"imageBase64", "AQI="}}));
    EXPECT_EQ(caller.calls[0].timeout, CloudVisionOcrService::attemptLimit);
}

} // namespace pq
