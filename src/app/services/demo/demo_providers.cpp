/*
 * Builds the values of the demo providers from the application environment: the receipt assets
 * dated by its clock, and a function that reads a photo with the local Tesseract program.
 */
#include "services/demo/demo_providers.h"

#include "base/clock.h"
#include "services/ocr/tesseract_cli_ocr_service.h"

#include <QDir>

namespace pq {

namespace {

QCoro::Task<OcrResult> demoReadWithLocalProgram(AppEnvironmentPtr env, QByteArray imageBytes)
{
    TesseractCliOcrService engine(*env->clock, env->config.tesseractProgram, env->config.tessdataDir, QDir::tempPath());
    co_return co_await engine.recognizeText(std::move(imageBytes));
}

} // namespace

std::shared_ptr<DemoReceiptAssets> buildDemoReceiptAssets(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    return std::make_shared<DemoReceiptAssets>(env->clock->now().date());
}

DemoPhotoReader buildDemoPhotoReader(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    // The lambda is no coroutine itself: it copies env into the one it calls, so a running read
    // does not depend on the lambda still existing.
    return [env](QByteArray imageBytes) { return demoReadWithLocalProgram(env, std::move(imageBytes)); };
}

} // namespace pq
