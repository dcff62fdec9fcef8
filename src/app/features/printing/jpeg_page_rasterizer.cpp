#include "features/printing/jpeg_page_rasterizer.h"

#include "services/ocr/receipt_image_decoding.h"

namespace pq {

namespace {

QCoro::Task<QList<QByteArray>> renderJpegPages(QByteArray pdf)
{
    const std::optional<QList<DecodedImage>> pages = co_await renderAllPdfPages(std::move(pdf));
    QList<QByteArray> images;
    if (pages)
        for (const DecodedImage &page : *pages)
            images.append(page.ocrBytes);
    co_return images;
}

} // namespace

PageRasterizer jpegPageRasterizer()
{
    return [](QByteArray pdf) { return renderJpegPages(std::move(pdf)); };
}

} // namespace pq
