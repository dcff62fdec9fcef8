/*
 * Recognises text in an image with a cloud function first and a local engine when that fails.
 * OcrServiceWithFallback awaits the cloud service; on an exception it logs the error, has the
 * image turned into a smaller grey JPEG on a worker thread, runs the local engine on it and scales
 * the found boxes back. Cancelling sets a flag that is checked after the long waits, and a phase
 * listener is told how far the attempt has come. buildPlatformOcrService puts the two engines
 * together.
 */
#include "services/ocr/cloud_vision_ocr_service.h"

#include "base/exceptions.h"
#include "services/ocr/tesseract_cli_ocr_service.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QImageReader>
#include <QtConcurrent>

#include <cmath>
#include <stdexcept>

namespace pq {

namespace {

using nlohmann::json;

QString stringOrEmpty(const json &map, const char *key)
{
    // A missing or null field counts as empty, but one of another type throws. That makes the
    // cloud attempt fail, so a malformed reply leads to the local engine instead of to wrong text.
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw std::invalid_argument(std::string("runCloudVisionOcr: \"") + key + "\" is not a string");
    return QString::fromStdString(it->get<std::string>());
}

double numberOrZero(const json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return 0.0;
    if (!it->is_number())
        throw std::invalid_argument(std::string("runCloudVisionOcr: \"") + key + "\" is not a number");
    return it->get<double>();
}

QList<OcrTextBlock> blocksOf(const json &reply, const char *key)
{
    QList<OcrTextBlock> blocks;
    // A missing list gives no blocks, and entries that are not objects are skipped. A wrongly
    // typed field inside an entry still throws and rejects the whole reply.
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_array())
        return blocks;
    for (const json &element : *it) {
        if (!element.is_object())
            continue;
        blocks.append({stringOrEmpty(element, "text"),
                       {numberOrZero(element, "left"), numberOrZero(element, "top"), numberOrZero(element, "width"),
                        numberOrZero(element, "height")}});
    }
    return blocks;
}

// Stretches the grey values so that the darkest becomes 0 and the lightest 255. With low 50 and
// high 200, a value of 125 becomes 75 * 255 / 150 = 127.5, rounded to 128.
QImage normalisedGrey(const QImage &decoded)
{
    QImage grey = decoded.convertToFormat(QImage::Format_Grayscale8);
    int low = 255, high = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            low = std::min<int>(low, row[x]);
            high = std::max<int>(high, row[x]);
        }
    }
    // A single-coloured image would divide by zero below, and an image without pixels still has
    // low 255 and high 0. One that already spans the full range would not change.
    if (low >= high || (low == 0 && high == 255))
        return grey;
    // The rounding is done once for each of the 256 possible values, leaving one look-up per
    // pixel.
    uchar table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = uchar(std::clamp<long>(std::lround((v - low) * 255.0 / (high - low)), 0, 255));
    for (int y = 0; y < grey.height(); ++y) {
        uchar *row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = table[row[x]];
    }
    return grey;
}

} // namespace

OcrResult parseCloudOcrReply(const nlohmann::json &reply)
{
    // A reply that is not an object, such as null, is an empty result and not an error, so it does
    // not start the local engine.
    if (!reply.is_object())
        return {};
    OcrResult result;
    result.fullText = stringOrEmpty(reply, "fullText");
    result.blocks = blocksOf(reply, "blocks");
    result.lines = blocksOf(reply, "lines");
    return result;
}

CloudVisionOcrService::CloudVisionOcrService(BackendFunctionCaller &functions, milliseconds limit)
    : _functions(functions)
    , _limit(limit)
{
}

QCoro::Task<OcrResult> CloudVisionOcrService::recognizeText(QByteArray imageBytes)
{
    nlohmann::json request = {{"imageBase64", imageBytes.toBase64().toStdString()}};
    QString name = QStringLiteral("runCloudVisionOcr");
    std::function<void()> sent;
    if (_phase) {
        _phase(OcrAttemptPhase::uploading);
        // The callback holds its own copy of the listener, so it does not reach into this service
        // when the body has been sent. Without a listener it stays empty.
        sent = [phase = _phase] { phase(OcrAttemptPhase::awaitingAnswer); };
    }
    const nlohmann::json reply =
        co_await _functions.callFunction(std::move(name), std::move(request), _limit, std::move(sent));
    // Cancelling can happen while the call is awaited; an answer that comes in after that is
    // dropped.
    if (_cancelled)
        throw TimeoutException(QStringLiteral("Cloud OCR was cancelled"));
    co_return parseCloudOcrReply(reply);
}

double localOcrScale(qint64 width, qint64 height, qint64 maxPixels)
{
    // Multiplied as doubles so that large sides cannot overflow. The root is taken because the
    // factor applies to both sides: 4000 x 3000 with a limit of 3,000,000 pixels gives 0.5, hence
    // 2000 x 1500. The result is never above 1, so small images are not enlarged.
    const double pixels = double(width) * double(height);
    if (pixels <= 0)
        return 1.0;
    return std::min(1.0, std::sqrt(double(maxPixels) / pixels));
}

PreparedImage prepareImageForLocalOcr(const QByteArray &bytes, qint64 maxPixels)
{
    // The limit is in megabytes and applies to the whole process. Qt refuses to decode an image
    // that needs more, which would come out as null below.
    if (QImageReader::allocationLimit() < 512)
        QImageReader::setAllocationLimit(512);
    const QImage decoded = QImage::fromData(bytes);
    // Bytes that Qt cannot decode go on unchanged with scale 1, leaving it to the local engine to
    // read or reject them.
    if (decoded.isNull())
        return {bytes, 1.0};
    QImage grey = normalisedGrey(decoded);
    const double scale = localOcrScale(grey.width(), grey.height(), maxPixels);
    if (scale != 1.0) {
        // Qt has no cubic kernel; its smooth scaling averages areas when shrinking, which
        // keeps thin strokes at least as well for OCR.
        grey = grey.scaled(int(std::lround(grey.width() * scale)), int(std::lround(grey.height() * scale)),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    grey.save(&buffer, "JPEG", 95);
    // The scale goes along with the bytes so that boxes measured on the smaller image can be
    // brought back to the original's size.
    return {jpeg, scale};
}

OcrServiceWithFallback::OcrServiceWithFallback(std::unique_ptr<OcrService> cloud, std::unique_ptr<OcrService> local,
                                               DiagnosticLog &log, qint64 pixelCap)
    : _cloud(std::move(cloud))
    , _local(std::move(local))
    , _log(log)
    , _pixelCap(pixelCap)
{
}

QCoro::Task<OcrResult> OcrServiceWithFallback::recognizeText(QByteArray imageBytes)
{
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the fallback has to await.
    std::exception_ptr cloudError;
    try {
        OcrResult result = co_await _cloud->recognizeText(imageBytes);
        _usedFallback = false;
        co_return result;
    } catch (...) {
        cloudError = std::current_exception();
    }
    _log.log(QStringLiteral("OCR: primary engine failed (%1) — falling back silently").arg(errorMessage(cloudError)));
    _usedFallback = true;
    // A cancelled cloud call also ends up here as a failure and must not set off the local engine.
    if (_cancelled)
        throw TimeoutException(QStringLiteral("OCR attempt was cancelled"));
    if (_phase)
        _phase(OcrAttemptPhase::readingLocally);

    // Decoding and scaling run on a worker thread so that the calling thread is not blocked. The
    // lambda gets its own arguments and touches no member.
    QFuture<PreparedImage> preparing = QtConcurrent::run(
        [](QByteArray bytes, qint64 cap) { return prepareImageForLocalOcr(bytes, cap); }, imageBytes, _pixelCap);
    const PreparedImage prepared = co_await preparing;
    // Checked again because the preparation takes time and the local recognition is the next long
    // step.
    if (_cancelled)
        throw TimeoutException(QStringLiteral("OCR attempt was cancelled"));
    const OcrResult local = co_await _local->recognizeText(prepared.bytes);
    co_return rescaleOcrResultBoundingBoxes(local, prepared.scale);
}

QCoro::Task<> OcrServiceWithFallback::dispose()
{
    co_await _cloud->dispose();
    co_await _local->dispose();
}

void OcrServiceWithFallback::setPhaseListener(std::function<void(OcrAttemptPhase)> listener)
{
    // Kept here for the readingLocally phase and passed on for the cloud's own phases; the copy
    // has to come before the move.
    _phase = listener;
    _cloud->setPhaseListener(std::move(listener));
}

void OcrServiceWithFallback::cancel()
{
    // Set before the engines are told, so that recognizeText already sees the flag when the cloud
    // call fails because of the cancelling.
    _cancelled = true;
    _cloud->cancel();
    _local->cancel();
}

OcrPlatform ocrPlatformFor(const AppConfig &config, BackendFunctionCaller &functions, Clock &clock,
                           DiagnosticLog &log)
{
    // Stores the addresses of the arguments, which therefore have to outlive the returned value.
    return {&functions, &clock, config.tesseractProgram, config.tessdataDir, QDir::tempPath(), &log};
}

std::unique_ptr<OcrServiceWithFallback> buildPlatformOcrService(const OcrPlatform &platform)
{
    // All three are dereferenced below, so a missing one is reported here as a programming error.
    if (!platform.functions || !platform.clock || !platform.log)
        throw ProgrammingError(QStringLiteral("buildPlatformOcrService needs the backend functions, a clock and a log"));
    // An empty folder setting means the system's temporary directory.
    const QString tempRoot = platform.tempRoot.isEmpty() ? QDir::tempPath() : platform.tempRoot;
    return std::make_unique<OcrServiceWithFallback>(
        std::make_unique<CloudVisionOcrService>(*platform.functions),
        std::make_unique<TesseractCliOcrService>(*platform.clock, platform.tesseractProgram, platform.tessdataDir, tempRoot),
        *platform.log);
}

} // namespace pq
