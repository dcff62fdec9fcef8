#pragma once
#include <QByteArray>

namespace pq {

// One page of a receipt file: the encoded image given to OCR, its pixel size (the space of
// every OCR box) and the encoded image shown on screen (its size may differ).
struct DecodedImage
{
    QByteArray ocrBytes;
    int width = 0;
    int height = 0;
    QByteArray displayBytes;
    bool operator==(const DecodedImage &) const = default;
};

} // namespace pq
