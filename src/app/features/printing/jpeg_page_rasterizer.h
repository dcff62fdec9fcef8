#pragma once
// Pages of a PDF as JPEG images for printers that take no PDF: the high-resolution rendering
// the receipt decoder makes (four times the page size in points, JPEG quality 90), every page
// of the document; a page that does not render fails the print before anything is sent.
#include "services/printing/ipp_print_repository.h"

namespace pq {

PageRasterizer jpegPageRasterizer();

} // namespace pq
