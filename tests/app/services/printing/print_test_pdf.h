#pragma once
// Small PDFs for printing tests: each page carries its number in large type.
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

namespace pq::test {

inline QByteArray printTestPdf(int pages, QPageSize size = QPageSize(QPageSize::A6))
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(size);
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

// A PDF of blank pages of the given sizes in points, written by hand (with its cross-reference
// table) so that a page may be too small for any renderer to draw.
inline QByteArray blankPagesPdf(const QList<QSizeF> &sizes)
{
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < sizes.size(); ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(sizes.size()) + " >>");
    for (const QSizeF &size : sizes)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(size.width()) + " "
                       + QByteArray::number(size.height()) + "] >>");
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace pq::test
