/*
 * Hands the receipt decoder's PDF renderer to the printing code as a PageRasterizer callable.
 */
#include "features/printing/jpeg_page_rasterizer.h"

#include "services/ocr/receipt_image_decoding.h"

namespace pq {

PageRasterizer jpegPageRasterizer()
{
    return [](QByteArray pdf) { return renderEveryPdfPageAsJpeg(std::move(pdf)); };
}

} // namespace pq
