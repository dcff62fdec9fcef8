/*
 * Builds test input along two routes. Text lines are drawn into an image, which is then encoded
 * cleanly or degraded into a photo, or they are drawn straight into a PDF. The sample receipts at
 * the end supply text for either route. Drawing text needs a running QGuiApplication, and the
 * drawing functions load the fonts themselves, so callers need no setup call.
 */
#pragma once
// Receipts rendered with QPainter for the OCR tests and the local OCR benchmark: real text in
// DejaVu fonts, so the real tesseract has something genuine to read.
#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QStringList>
#include <QTransform>

namespace pq::test {

struct RenderedReceipt
{
    QStringList lines;
    QString family;
};

inline void loadDejaVuFonts()
{
    // The static local runs the loading once per process, however many pages are drawn. It becomes
    // true whatever addApplicationFont returns, so without these files Qt draws in a substitute
    // font.
    static const bool loaded = [] {
        for (const char *file : {"DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"})
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file));
        return true;
    }();
    (void)loaded;
}

// One receipt page: 80 mm wide at 300 dpi, black text on white.
inline QImage renderReceiptPage(const QStringList &lines, const QString &family, int pixelSize = 34)
{
    loadDejaVuFonts();
    // 80 mm / 25.4 x 300 is 944.9, rounded to 945.
    const int width = 945;
    // Integer arithmetic for 1.7 times the font size: 34 gives 57. Nine lines then make an image
    // 80 + 513 + 80 = 673 pixels high.
    const int lineHeight = pixelSize * 17 / 10;
    QImage image(width, 80 + lineHeight * int(lines.size()) + 80, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill must come before drawing.
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(family);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText takes the baseline, so the font size is added to keep the first line below the
    // 80-pixel margin.
    int y = 80 + pixelSize;
    for (const QString &line : lines) {
        painter.drawText(60, y, line);
        y += lineHeight;
    }
    return image;
}

// A quality of -1 selects the format's default.
inline QByteArray encodeImage(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A phone photo of a receipt: rotated by a small angle on grey, uneven paper, speckled with
// noise, saved as a low-quality JPEG.
inline QByteArray photographReceipt(const QImage &page, double degrees = 2.0, int noise = 14, quint32 seed = 7)
{
    // The loop below reads each row as QRgb, which is valid only for a 32-bit format.
    QImage paper = page.convertToFormat(QImage::Format_RGB32);
    // A fixed seed gives the same grain on each run, so OCR results can be repeated.
    QRandomGenerator random(seed);
    for (int y = 0; y < paper.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(paper.scanLine(y));
        for (int x = 0; x < paper.width(); ++x) {
            const int shade = qGray(row[x]);
            // The paper darkens along the diagonal, from 225 at the top left to about 196 at the
            // bottom right.
            const int tint = 225 - (x + y) * 30 / (paper.width() + paper.height());
            // Light pixels take the paper tint, dark ones are lifted by 25, so black ink becomes
            // dark grey.
            const int base = shade > 128 ? tint : shade + 25;
            // With noise 14, bounded(29) gives 0 to 28, which shifts to -14 to 14.
            const int grain = int(random.bounded(2 * noise + 1)) - noise;
            const int v = std::clamp(base + grain, 0, 255);
            row[x] = qRgb(v, v, std::clamp(v - 8, 0, 255));
        }
    }
    // The extra 160 pixels leave 80 on each side, room for the corners that swing out when the
    // page turns.
    QImage photo(paper.width() + 160, paper.height() + 160, QImage::Format_RGB32);
    photo.fill(QColor(90, 90, 95));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The order matters: moving the origin to the centre, rotating, then drawing from minus half
    // the size turns the page about its own middle.
    painter.translate(photo.width() / 2.0, photo.height() / 2.0);
    painter.rotate(degrees);
    painter.drawImage(QPointF(-paper.width() / 2.0, -paper.height() / 2.0), paper);
    painter.end();
    return encodeImage(photo, "JPEG", 60);
}

// A PDF with one page per entry of pages, the text drawn as real PDF text.
inline QByteArray writeReceiptPdf(const QList<QStringList> &pages, const QString &family)
{
    loadDejaVuFonts();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(80, 120), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
    // At 300 units per inch, the 34-pixel font prints at the same physical size as in
    // renderReceiptPage.
    writer.setResolution(300);
    QPainter painter(&writer);
    QFont font(family);
    font.setPixelSize(34);
    painter.setFont(font);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        // The painter already starts on a first page, so a break is needed only before the later
        // ones.
        if (p > 0)
            writer.newPage();
        int y = 60;
        for (const QString &line : pages[p]) {
            painter.drawText(20, y, line);
            y += 58;
        }
    }
    // Ending the painter finishes the document, which must happen before the bytes are returned.
    painter.end();
    return bytes;
}

// The three items add up to the total: 24.95 + 12.50 + 8.05 = 45.50. Keep this true when editing
// prices.
inline QStringList harbourHardwareLines()
{
    return {"HARBOUR HARDWARE", "12 Quay Street", "Date: 03/03/2025 10:31", "Garden hose 15m    24.95",
            "Brass tap          12.50", "Hose clips          8.05", "TOTAL              45.50", "CARD", "Thank you"};
}

inline QStringList metroFuelLines()
{
    return {"METRO FUEL", "88 Station Road", "14/02/2025 07:12", "Diesel 32.5L       61.02",
            "Coffee              4.50", "TOTAL              65.52", "EFTPOS APPROVED"};
}

// The total and the date are on different pages, so both pages must be read to find the two. The
// items add up to 18.15.
inline QList<QStringList> greenleafPdfPages()
{
    return {{"GREENLEAF GROCER", "5 Market Lane", "Apples 1kg    6.40", "Sourdough     7.80", "Milk 2L       3.95",
             "TOTAL        18.15"},
            {"Paid 21/01/2025 16:05", "Card ****1234", "Thank you"}};
}

} // namespace pq::test
