#pragma once
// The crop proposed for a receipt photo: the rectangle whose rows and columns differ from the
// background that the photo's four corners show (a white receipt on a dark table).
#include "services/diagnostics/diagnostic_log.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <optional>

namespace pq {

// A crop rectangle as fractions of the image's width and height, each between 0 and 1.
struct ContentBoundsFractions
{
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;

    // (0, 0, 1, 1): no crop proposed.
    static ContentBoundsFractions fullFrame() { return {}; }
    bool operator==(const ContentBoundsFractions &) const = default;
};

// Pure: pixels are RGBA, four bytes each, row by row. Content covering less than 5 % of the
// image, or none at all, gives the full frame.
ContentBoundsFractions detectContentBounds(int height, const QByteArray &rgba, int width);

// Decodes the photo 600 pixels wide (off the UI thread) and proposes its bounds; nothing for the
// full frame. Never fails: a failure is logged and gives nothing.
QCoro::Task<std::optional<ContentBoundsFractions>> detectContentBoundsFromImageBytes(QByteArray bytes,
                                                                                     DiagnosticLog &log);

} // namespace pq
