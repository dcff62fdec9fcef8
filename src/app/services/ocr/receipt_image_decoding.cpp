/*
 * Checks and measures images, and renders PDF pages to JPEG. Each PDF function loads the bytes
 * through a temporary file, then awaits one worker render at a time, so a call never has two
 * renders running on its document. The workers get a plain pointer, which is why the opened PDF
 * stays in the coroutine until the last render ends. An empty byte array stands for a failed page
 * throughout, and each caller decides whether to skip it, give up or throw.
 */
#include "services/ocr/receipt_image_decoding.h"

#include "base/exceptions.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QTemporaryFile>
#include <QtConcurrent>

#include <cmath>
#include <memory>

namespace pq {

namespace {

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality))
        return {};
    return bytes;
}

// A rendered page has a transparent background; JPEG has no alpha, so flatten onto white.
QImage onWhite(const QImage &rendered)
{
    QImage flat(rendered.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, rendered);
    painter.end();
    return flat;
}

// Pixel size of a page given in points, scaled by the factor and then shrunk if over the cap. A
// page of 595 x 842 points at 4x gives 2380 x 3368, about 8 million pixels, and stays as it is.
QSize renderSize(const QSizeF &points, double factor)
{
    double w = points.width() * factor;
    double h = points.height() * factor;
    if (w * h > double(maxPdfRenderPixels)) {
        // The square root spreads the reduction over both sides and keeps the proportions: 8000 x
        // 8000 is 64 million pixels, so each side is multiplied by about 0.79 and becomes 6325.
        const double shrink = std::sqrt(double(maxPdfRenderPixels) / (w * h));
        w *= shrink;
        h *= shrink;
    }
    return QSize(int(std::lround(w)), int(std::lround(h)));
}

struct RenderedPage
{
    QByteArray bytes;
    int width = 0;
    int height = 0;
};

// Runs on a worker thread; the document is only read while the UI thread waits.
RenderedPage renderPage(QPdfDocument *document, int index, double factor, int quality)
{
    const QSize size = renderSize(document->pagePointSize(index), factor);
    // A page without a usable size is reported like a failed render, as an empty result.
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const QImage image = document->render(index, size);
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return {};
    QByteArray bytes = encodeJpeg(onWhite(image), quality);
    if (bytes.isEmpty())
        return {};
    return {bytes, image.width(), image.height()};
}

// Members are destroyed in reverse order, so the document goes before the file it was loaded from.
// Keep the file declared first.
struct OpenedPdf
{
    std::unique_ptr<QTemporaryFile> file;
    std::unique_ptr<QPdfDocument> document;
};

// QtPdf 6.4 loads a QIODevice asynchronously; loading a private temporary file is synchronous
// and reports its error directly.
OpenedPdf openPdf(const QByteArray &bytes)
{
    OpenedPdf pdf;
    pdf.file = std::make_unique<QTemporaryFile>();
    // The flush matters because the document opens the file by name and would miss bytes still in
    // this object's buffer.
    if (!pdf.file->open() || pdf.file->write(bytes) != bytes.size() || !pdf.file->flush())
        throw StateError(UserWords(u"Could not read that PDF."));
    pdf.document = std::make_unique<QPdfDocument>();
    if (pdf.document->load(pdf.file->fileName()) != QPdfDocument::Error::None)
        throw StateError(UserWords(u"Could not read that PDF."));
    return pdf;
}

} // namespace

std::optional<QList<DecodedImage>> decodeSingleImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    // Refuses an oversized image before its pixels are allocated. The cast makes the product
    // 64-bit: 60000 x 60000 is 3.6 billion, beyond an int.
    if (declared.isValid() && qint64(declared.width()) * declared.height() > maxImagePixels)
        return std::nullopt;
    // Qt refuses images over its own allocation limit (256 MB); the pixel cap above is what
    // bounds memory here.
    if (QImageReader::allocationLimit() < 512)
        QImageReader::setAllocationLimit(512);
    const QImage image = reader.read();
    // The cap is tested again on the decoded image, because a format may not declare its size
    // beforehand.
    if (image.isNull() || qint64(image.width()) * image.height() > maxImagePixels)
        return std::nullopt;
    // The original bytes serve both OCR and display; the decoded pixels only prove that they read
    // and give the size.
    return QList<DecodedImage>{{bytes, image.width(), image.height(), bytes}};
}

QCoro::Task<std::optional<QList<DecodedImage>>> decodeSingleImageAsync(QByteArray bytes)
{
    QFuture<std::optional<QList<DecodedImage>>> decoding = QtConcurrent::run(decodeSingleImage, bytes);
    co_return co_await decoding;
}

QCoro::Task<std::optional<QList<DecodedImage>>> renderAllPdfPages(QByteArray bytes, std::function<void(int)> onPageStart)
{
    OpenedPdf pdf = openPdf(bytes);
    QPdfDocument *document = pdf.document.get();
    const int pageCount = document->pageCount();
    const int pagesToRead = std::min(pageCount, maxPdfPages);
    if (pageCount > maxPdfPages)
        diagnosticLog().log(QStringLiteral("Receipt decoding: the PDF has %1 pages — reading the first %2")
                                .arg(pageCount)
                                .arg(maxPdfPages));
    QList<DecodedImage> pages;
    for (int index = 0; index < pagesToRead; ++index) {
        // The listener gets a page number counted from 1, before the render, so it also hears of
        // pages that are then left out.
        if (onPageStart)
            onPageStart(index + 1);
        // Futures are named, never temporaries inside co_await (g++ 12 may destroy those twice).
        QFuture<RenderedPage> ocrRender = QtConcurrent::run(renderPage, document, index, 4.0, 90);
        const RenderedPage ocr = co_await ocrRender;
        // A failed page is skipped, so the position in the result can differ from the page number
        // in the PDF.
        if (ocr.bytes.isEmpty())
            continue;
        QFuture<RenderedPage> displayRender = QtConcurrent::run(renderPage, document, index, 1.5, 85);
        const RenderedPage display = co_await displayRender;
        // The size recorded is that of the OCR rendering, not of the smaller display one. If only
        // the display rendering fails, the OCR bytes are shown instead.
        pages.append({ocr.bytes, ocr.width, ocr.height, display.bytes.isEmpty() ? ocr.bytes : display.bytes});
    }
    if (pages.isEmpty())
        co_return std::nullopt;
    co_return pages;
}

QCoro::Task<QList<QByteArray>> renderEveryPdfPageAsJpeg(QByteArray bytes)
{
    OpenedPdf pdf = openPdf(bytes);
    QPdfDocument *document = pdf.document.get();
    const int pageCount = document->pageCount();
    QList<QByteArray> pages;
    for (int index = 0; index < pageCount; ++index) {
        QFuture<RenderedPage> render = QtConcurrent::run(renderPage, document, index, 4.0, 90);
        const RenderedPage page = co_await render;
        if (page.bytes.isEmpty())
            throw StateError(UserWords(u"Couldn't prepare page %1 of %2 of this document to print.")
                                 .arg(QString::number(index + 1), QString::number(pageCount)));
        // All pages stay in memory until the last is done, so the memory needed grows with the
        // length of the document.
        pages.append(page.bytes);
    }
    co_return pages;
}

QCoro::Task<std::optional<DecodedImage>> renderFirstPdfPage(QByteArray bytes)
{
    OpenedPdf pdf = openPdf(bytes);
    if (pdf.document->pageCount() == 0)
        co_return std::nullopt;
    QFuture<RenderedPage> render = QtConcurrent::run(renderPage, pdf.document.get(), 0, 1.5, 85);
    const RenderedPage page = co_await render;
    if (page.bytes.isEmpty())
        co_return std::nullopt;
    // A single 1.5x rendering fills both byte fields, so the size here is smaller than the one
    // renderAllPdfPages records for the same page, unless the pixel cap shrinks both.
    co_return DecodedImage{page.bytes, page.width, page.height, page.bytes};
}

} // namespace pq
