#pragma once
// The engine interface. A caller builds a fresh engine per attempt, awaits recognizeText, and
// awaits dispose afterwards whether the attempt succeeded or not.
#include "services/ocr/ocr_result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <functional>

namespace pq {

// Where an attempt stands, for a caller that bounds it in time. While the page is uploaded, the
// transport bounds the attempt by the upload's progress; the wait for the cloud's answer and a
// read by the local program each have a limit of their own.
enum class OcrAttemptPhase {
    uploading,
    awaitingAnswer,
    readingLocally,
};

class OcrService
{
public:
    virtual ~OcrService() = default;
    // The page image as encoded bytes (JPEG or PNG). Throws the engine's error; never partial.
    virtual QCoro::Task<OcrResult> recognizeText(QByteArray imageBytes) = 0;
    virtual QCoro::Task<> dispose() = 0;
    // Stops an attempt that lost a race against a time limit: the in-flight request is
    // abandoned and a running program is killed, so abandoned attempts never pile up. The
    // pending recognizeText then fails soon. Safe to call at any time, also more than once.
    virtual void cancel() = 0;
    // Whether the last recognizeText was answered by a weaker fallback engine.
    virtual bool usedFallback() const { return false; }
    // Told each phase of the following attempts as it begins. Engines that read locally in one
    // go never call it.
    virtual void setPhaseListener(std::function<void(OcrAttemptPhase)> listener) { (void)listener; }
};

} // namespace pq
