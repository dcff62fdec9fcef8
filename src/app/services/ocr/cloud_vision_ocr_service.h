#pragma once
// The cloud OCR engine (the backend's "runCloudVisionOcr" function) and the engine that falls
// back silently to the local program when the cloud fails.
#include "core/app_config.h"
#include "base/clock.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/ocr/backend_function_caller.h"
#include "services/ocr/ocr_service.h"

#include <QImage>

#include <memory>

namespace pq {

// The reply of "runCloudVisionOcr" as an OcrResult: a non-map reply is the empty result; a
// value of the wrong type throws std::invalid_argument.
OcrResult parseCloudOcrReply(const nlohmann::json &reply);

class CloudVisionOcrService final : public OcrService
{
public:
    // The cloud's limit: the wait for its answer once the page has been sent. The upload itself
    // is bounded by the transport's progress idle limit (20 s without progress), so a phone
    // photo on a slow uplink still reaches the cloud. The runner's 45 s per page count from the
    // same moment: 10 s for the answer + at most 5 s to prepare the image + the local
    // program's 30 s.
    static constexpr milliseconds attemptLimit{10000};

    CloudVisionOcrService(BackendFunctionCaller &functions, milliseconds limit = attemptLimit);

    QCoro::Task<OcrResult> recognizeText(QByteArray imageBytes) override;
    QCoro::Task<> dispose() override { co_return; }
    // The call's own limit aborts it; a cancelled attempt's answer is never used.
    void cancel() override { _cancelled = true; }
    void setPhaseListener(std::function<void(OcrAttemptPhase)> listener) override { _phase = std::move(listener); }

private:
    BackendFunctionCaller &_functions;
    milliseconds _limit;
    bool _cancelled = false;
    std::function<void(OcrAttemptPhase)> _phase;
};

struct PreparedImage
{
    QByteArray bytes;
    double scale = 1.0;
};

// The side length scaled so that width x height stays within maxPixels (never enlarged).
double localOcrScale(qint64 width, qint64 height, qint64 maxPixels = 70'000'000);
// Greyscale, intensities stretched to 0..255, at most maxPixels, JPEG quality 95. Bytes that do
// not decode are passed on unchanged with scale 1. Pure and CPU-heavy: run it on a worker.
PreparedImage prepareImageForLocalOcr(const QByteArray &bytes, qint64 maxPixels = 70'000'000);

class OcrServiceWithFallback final : public OcrService
{
public:
    static constexpr qint64 localPixelCap = 70'000'000;

    OcrServiceWithFallback(std::unique_ptr<OcrService> cloud, std::unique_ptr<OcrService> local,
                           DiagnosticLog &log, qint64 pixelCap = localPixelCap);

    // Boxes are in the pixels of the given image, whichever engine read it.
    QCoro::Task<OcrResult> recognizeText(QByteArray imageBytes) override;
    QCoro::Task<> dispose() override;
    void cancel() override;
    bool usedFallback() const override { return _usedFallback; }
    void setPhaseListener(std::function<void(OcrAttemptPhase)> listener) override;

private:
    std::unique_ptr<OcrService> _cloud;
    std::unique_ptr<OcrService> _local;
    std::function<void(OcrAttemptPhase)> _phase;
    DiagnosticLog &_log;
    qint64 _pixelCap;
    bool _usedFallback = false;
    bool _cancelled = false;
};

// Where the engines come from: the backend's functions, the local program (build settings)
// and the folder for its working directories.
struct OcrPlatform
{
    BackendFunctionCaller *functions = nullptr;
    Clock *clock = nullptr;
    QString tesseractProgram;
    QString tessdataDir;
    QString tempRoot; // empty: the system's temporary directory
    DiagnosticLog *log = nullptr;
};

// The platform of the running app: the local program and its language data from the build
// settings, working directories in the system's temporary directory.
OcrPlatform ocrPlatformFor(const AppConfig &config, BackendFunctionCaller &functions, Clock &clock,
                           DiagnosticLog &log);

// A new fallback engine over a new cloud engine and a new local engine.
std::unique_ptr<OcrServiceWithFallback> buildPlatformOcrService(const OcrPlatform &platform);


} // namespace pq
