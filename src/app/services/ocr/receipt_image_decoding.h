#pragma once
// Turns a receipt file into pages: the bytes given to OCR with their pixel size (the space of
// every OCR box) and the bytes shown on screen.
#include "services/ocr/decoded_image.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <optional>

namespace pq {

// Decoding is bounded so a hostile or absurd file cannot exhaust memory: an image over this
// many pixels is refused, a PDF page is rendered no larger than the PDF cap (scaled down
// evenly, so boxes as fractions of the page stay valid), and a PDF yields at most maxPdfPages.
inline constexpr qint64 maxImagePixels = 120'000'000;
inline constexpr qint64 maxPdfRenderPixels = 40'000'000;
inline constexpr int maxPdfPages = 50;

// One page whose OCR and display bytes are the given bytes; nothing when they do not decode
// (or the image is over the pixel cap). Pure; safe on any thread.
std::optional<QList<DecodedImage>> decodeSingleImage(const QByteArray &bytes);

// Every page of a PDF (OCR: 4x as JPEG 90; display: 1.5x as JPEG 85), rendered off the UI
// thread; nothing when no page could be rendered. A damaged document fails with a StateError.
QCoro::Task<std::optional<QList<DecodedImage>>> renderAllPdfPages(QByteArray bytes,
                                                                  std::function<void(int)> onPageStart = {});
// Every page of a PDF as a JPEG at the OCR rendering (4x, quality 90), in page order, for
// printing: no page cap, and a page that does not render fails the document (a StateError
// naming the page) instead of leaving it off the paper. Empty for a document without pages.
QCoro::Task<QList<QByteArray>> renderEveryPdfPageAsJpeg(QByteArray bytes);
// A small image of the first page (1.5x, JPEG 85) for previews, or nothing.
QCoro::Task<std::optional<DecodedImage>> renderFirstPdfPage(QByteArray bytes);

// decodeSingleImage run on a worker thread.
QCoro::Task<std::optional<QList<DecodedImage>>> decodeSingleImageAsync(QByteArray bytes);

} // namespace pq
