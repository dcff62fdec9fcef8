#pragma once
// Small PDFs for printing tests: each page carries its number in large type.
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

namespace pq::test {

inline QByteArray printTestPdf(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A6));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        QFont font = painter.font();
        font.setPixelSize(40);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, 200, 100), Qt::AlignCenter, QStringLiteral("Page %1").arg(page));
    }
    painter.end();
    return bytes;
}

} // namespace pq::test
