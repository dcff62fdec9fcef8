/*
 * Proposes a crop by finding the area of a photo whose brightness differs from its corners.
 * detectContentBoundsFromImageBytes runs on a worker thread, where decodeForDetection makes a
 * small RGBA copy and detectContentBounds scans it inwards from each side. The full frame stands
 * for "nothing found" inside the search and becomes an empty optional for the caller, as does a
 * decoding failure after it is logged.
 */
#include "features/capture/content_bounds.h"

#include "services/diagnostics/diagnostic_log.h"
#include "base/error_info.h"
#include "base/exceptions.h"

#include <QCoro/QCoroFuture>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>

namespace pq {

namespace {

// The search runs on a copy this wide, testing every second pixel, so camera-sized photos stay
// cheap.
constexpr int detectionWidth = 600;
// In brightness steps from 0 to 255, and strictly more is needed: against a background of 40, a
// pixel of 64 is background and one of 65 is content.
constexpr int contentThreshold = 24;
// Used twice: as the share of tested pixels that makes a row or column content, and as the
// smallest area worth proposing.
constexpr double contentShare = 0.05;

} // namespace

ContentBoundsFractions detectContentBounds(int height, const QByteArray &rgba, int width)
{
    const int h = height;
    const int w = width;
    // The corners are read without further checks, so a short buffer or an empty size must stop
    // here.
    if (w <= 0 || h <= 0 || rgba.size() < qsizetype(w) * h * 4)
        return ContentBoundsFractions::fullFrame();
    const auto *pixels = reinterpret_cast<const uchar *>(rgba.constData());
    auto luminanceAt = [&](int x, int y) {
        const qsizetype i = 4 * (qsizetype(y) * w + x);
        // Integer weights adding up to 1000 keep the result within 0 to 255; pure red gives 76.
        return (299 * int(pixels[i]) + 587 * int(pixels[i + 1]) + 114 * int(pixels[i + 2])) / 1000;
    };
    const int background = (luminanceAt(0, 0) + luminanceAt(w - 1, 0) + luminanceAt(0, h - 1) + luminanceAt(w - 1, h - 1)) / 4;
    auto isContentPixel = [&](int x, int y) { return std::abs(luminanceAt(x, y) - background) > contentThreshold; };

    auto rowIsContent = [&](int y) {
        int tested = 0;
        int content = 0;
        for (int x = 0; x < w; x += 2) {
            ++tested;
            content += isContentPixel(x, y);
        }
        // A row 600 pixels wide has 300 tested, so 16 must be content; a few specks do not count.
        return content > contentShare * tested;
    };
    // Stays on the last row when no content row is found. The bottom then equals the top and the
    // area comes out as 0.
    int top = h - 1;
    for (int y = 0; y < h - 1; ++y) {
        if (rowIsContent(y)) {
            top = y;
            break;
        }
    }
    int bottom = top;
    for (int b = h - 1; b > top; --b) {
        if (rowIsContent(b)) {
            bottom = b;
            break;
        }
    }
    // Looks between top and bottom alone, so the rows must be settled first. Counting the empty
    // rows outside would thin out a short receipt's share.
    auto columnIsContent = [&](int x) {
        int tested = 0;
        int content = 0;
        for (int y = top; y <= bottom; y += 2) {
            ++tested;
            content += isContentPixel(x, y);
        }
        return content > contentShare * tested;
    };
    int left = w - 1;
    for (int x = 0; x < w - 1; ++x) {
        if (columnIsContent(x)) {
            left = x;
            break;
        }
    }
    int right = left;
    for (int r = w - 1; r > left; --r) {
        if (columnIsContent(r)) {
            right = r;
            break;
        }
    }
    // At 600 by 800, content from (60, 80) to (540, 720) covers 0.8 times 0.8, or 0.64, and gives
    // the fractions 0.1, 0.1, 0.9, 0.9.
    const double area = (double(right - left) / w) * (double(bottom - top) / h);
    if (area < contentShare)
        return ContentBoundsFractions::fullFrame();
    return {double(left) / w, double(top) / h, double(right) / w, double(bottom) / h};
}

namespace {

struct DecodedFrame
{
    int width = 0;
    int height = 0;
    QByteArray rgba;
};

DecodedFrame decodeForDetection(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0) {
        // Keeps the proportions: 4000 by 3000 becomes 600 by 450. A very wide image still gets one
        // row.
        const int height = std::max(1, int(std::lround(double(size.height()) * detectionWidth / size.width())));
        reader.setScaledSize(QSize(detectionWidth, height));
    }
    QImage image = reader.read();
    if (image.isNull())
        throw StateError(UserWords(u"Could not read the photo."), reader.errorString());
    // The scaled size applies before the orientation is corrected, so a quarter turn makes 600 by
    // 450 come out 450 wide. An image whose size was unknown beforehand is also brought to the
    // right width here.
    if (image.width() != detectionWidth)
        image = image.scaledToWidth(detectionWidth, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_RGBA8888);
    DecodedFrame frame;
    frame.width = image.width();
    frame.height = image.height();
    frame.rgba.reserve(qsizetype(frame.width) * frame.height * 4);
    // Copied row by row at exactly four bytes a pixel, since detectContentBounds computes offsets
    // from the width and allows for no padding.
    for (int y = 0; y < frame.height; ++y)
        frame.rgba.append(reinterpret_cast<const char *>(image.constScanLine(y)), qsizetype(frame.width) * 4);
    return frame;
}

} // namespace

// The log is held by reference across the wait, so it must outlive this task.
QCoro::Task<std::optional<ContentBoundsFractions>> detectContentBoundsFromImageBytes(QByteArray bytes, DiagnosticLog &log)
{
    struct Outcome
    {
        ContentBoundsFractions bounds;
        std::exception_ptr error;
    };
    // Failures are caught on the worker: an exception crossing QtConcurrent loses its text.
    QFuture<Outcome> work = QtConcurrent::run([bytes]() {
        Outcome outcome;
        try {
            const DecodedFrame frame = decodeForDetection(bytes);
            if (!frame.rgba.isEmpty())
                outcome.bounds = detectContentBounds(frame.height, frame.rgba, frame.width);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    const Outcome outcome = co_await work;
    if (outcome.error) {
        logFailureSummary(log, QStringLiteral("Camera capture: auto-crop detection failed: "), outcome.error);
        co_return std::nullopt;
    }
    if (outcome.bounds == ContentBoundsFractions::fullFrame())
        co_return std::nullopt;
    co_return outcome.bounds;
}

} // namespace pq
