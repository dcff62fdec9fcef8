/*
 * Draws the sample receipts as PNG images and writes the matching OCR fixtures. read finds the
 * sample behind an image or fixture path, rendered looks it up in the cache, and on a miss render
 * makes both assets in one pass. A single loop draws each line and measures its boxes with the
 * same font metrics. The month comes from the day given to the constructor, so one object keeps to
 * one month for its whole life.
 */
#include "services/demo/demo_receipt_assets.h"

#include "base/exceptions.h"
#include "core/number_text.h"
#include "services/demo/demo_ocr_data.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace pq {

namespace {

constexpr int demoPageWidth = 720;
constexpr int demoMargin = 48;

nlohmann::ordered_json demoBoxJson(const QRect &r)
{
    return {{"left", r.left()}, {"top", r.top()}, {"width", r.width()}, {"height", r.height()}};
}

QFont demoReceiptFont(int pixelSize, bool bold = false)
{
    // The size is set in pixels, not points, so the layout does not change with the screen's
    // resolution.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// One line of the receipt: text at the left (or centred), an optional word at the right.
struct DemoReceiptLine
{
    QString left;
    QString right;
    QFont font;
    bool centred = false;
    int gapAfter = 10;
};

// Blank pieces are dropped: "Tea, ,Milk" gives Tea and Milk, and an empty text gives no items at
// all.
QStringList demoItemsOf(const QString &itemsText)
{
    QStringList items;
    for (const QString &piece : itemsText.split(u',')) {
        if (!piece.trimmed().isEmpty())
            items.append(piece.trimmed());
    }
    return items;
}

} // namespace

DemoReceiptAssets::DemoReceiptAssets(QDate today) : _today(today) {}

QDate DemoReceiptAssets::dateOf(const SampleReceipt &sample) const
{
    // A day past the end of the month falls on its last day: day 31 in a month of 30 days becomes
    // the 30th.
    return QDate(_today.year(), _today.month(), std::min(sample.day, _today.daysInMonth()));
}

QString DemoReceiptAssets::dateText(QDate date)
{
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QByteArray DemoReceiptAssets::read(const QString &assetPath) const
{
    for (const SampleReceipt &sample : sampleReceipts()) {
        if (assetPath == sample.assetPath)
            return rendered(sample).png;
        if (assetPath == DemoOcrData::fixturePathFor(sample.assetPath))
            return rendered(sample).fixture;
    }
    throw StateError(UserWords(u"The example receipt \"%1\" does not exist.").arg(assetPath));
}

// The reference points into the hash, which a later insert may rearrange. read copies the byte
// array out at once and so never holds it across another call.
const DemoReceiptAssets::Rendered &DemoReceiptAssets::rendered(const SampleReceipt &sample) const
{
    auto it = _cache.find(sample.assetPath);
    if (it == _cache.end())
        it = _cache.insert(sample.assetPath, render(sample));
    return *it;
}

DemoReceiptAssets::Rendered DemoReceiptAssets::render(const SampleReceipt &sample) const
{
    const bool income = sample.type == DemoReceiptType::income;
    // Amounts are kept in whole cents from here on, so the item prices add up to the printed total
    // exactly.
    const qint64 totalCents = std::llround(sample.price * 100);
    // The price already includes a tax of 10%: a price of 110.00 contains 110.00 - 110.00 / 1.1 =
    // 10.00 of it.
    const qint64 taxCents = std::llround(sample.price * 100 - sample.price * 100 / 1.1);
    const QStringList items = demoItemsOf(sample.itemsText);
    QList<qint64> itemCents;
    for (int i = 0; i < items.size(); ++i) {
        const qint64 share = totalCents / items.size();
        // The last item takes what the division leaves over: 1000 cents over three items give 333,
        // 333 and 334. Without items the loop does not run, so nothing is divided by zero.
        itemCents.append(i + 1 < items.size() ? share : totalCents - share * (items.size() - 1));
    }
    auto money = [](qint64 cents) { return formatMoney(double(cents) / 100.0); };

    const QFont title = demoReceiptFont(34, true);
    const QFont body = demoReceiptFont(24);
    const QFont total = demoReceiptFont(30, true);
    QList<DemoReceiptLine> lines;
    lines.append({sample.merchant, {}, title, true, 8});
    lines.append({income ? QStringLiteral("TAX INVOICE") : QStringLiteral("TAX RECEIPT"), {}, demoReceiptFont(22), true, 28});
    // This line has to stay third and TOTAL second to last, because the drawing loop recognises
    // both by their position.
    lines.append({QStringLiteral("Date:"), dateText(dateOf(sample)), body, false, 28});
    const int firstItem = int(lines.size());
    for (int i = 0; i < items.size(); ++i)
        lines.append({items[i], money(itemCents[i]), body, false, i + 1 < items.size() ? 12 : 30});
    lines.append({QStringLiteral("GST included"), money(taxCents), body, false, 18});
    lines.append({QStringLiteral("TOTAL"), money(totalCents), total, false, 34});
    lines.append({income ? QStringLiteral("Thank you for your business") : QStringLiteral("Thank you!"), {},
                  demoReceiptFont(20), true, 0});

    // The image needs its height before anything can be drawn, so the lines are measured first.
    // The sum must use the same line height and gap as the drawing loop, or the last lines would
    // be cut off.
    int height = demoMargin;
    for (const DemoReceiptLine &line : lines)
        height += QFontMetrics(line.font).height() + line.gapAfter;
    height += demoMargin;

    QImage image(demoPageWidth, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the background has to be filled before drawing.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    nlohmann::ordered_json fixture;
    fixture["imageWidth"] = demoPageWidth;
    fixture["imageHeight"] = height;
    nlohmann::ordered_json prices = nlohmann::ordered_json::array();

    int y = demoMargin;
    for (int i = 0; i < lines.size(); ++i) {
        const DemoReceiptLine &line = lines[i];
        const QFontMetrics metrics(line.font);
        painter.setFont(line.font);
        // drawText places text by its baseline while y is the top of the line, hence the added
        // ascent.
        const int baseline = y + metrics.ascent();
        const int leftWidth = metrics.horizontalAdvance(line.left);
        const int leftX = line.centred ? (demoPageWidth - leftWidth) / 2 : demoMargin;
        painter.drawText(leftX, baseline, line.left);
        // The box of a word: its advance across, ascent to descent down.
        const auto wordBox = [&](int x, const QString &word) {
            return QRect(x, y, metrics.horizontalAdvance(word), metrics.ascent() + metrics.descent());
        };
        if (!line.right.isEmpty()) {
            const int rightX = demoPageWidth - demoMargin - metrics.horizontalAdvance(line.right);
            painter.drawText(rightX, baseline, line.right);
            const QRect box = wordBox(rightX, line.right);
            // The date goes to "dateBox" with its text. The other words at the right become price
            // candidates, the included tax among them, so the total has to be marked.
            if (i == 2) {
                nlohmann::ordered_json date = demoBoxJson(box);
                date["text"] = line.right.toStdString();
                fixture["dateBox"] = date;
            } else {
                nlohmann::ordered_json price = {{"value", line.right.toStdString()}};
                // Merges the box's keys into the same object, the flat form in which
                // DemoOcrData::fromJson reads a candidate.
                price.update(demoBoxJson(box));
                if (i == int(lines.size()) - 2)
                    price["known"] = true;
                prices.push_back(price);
            }
        }
        if (i == 0)
            fixture["merchantBox"] = demoBoxJson(wordBox(leftX, line.left));
        // The line before the first item is the date line. The rule is drawn halfway into the gap
        // below it: with a gap of 28, 14 pixels under the text.
        if (i == firstItem - 1) {
            painter.drawLine(demoMargin, y + metrics.height() + line.gapAfter / 2, demoPageWidth - demoMargin,
                             y + metrics.height() + line.gapAfter / 2);
        }
        y += metrics.height() + line.gapAfter;
    }
    // Painting has to be finished before the image is encoded.
    painter.end();
    fixture["priceCandidates"] = prices;

    Rendered out;
    QBuffer buffer(&out.png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    out.fixture = QByteArray::fromStdString(fixture.dump(2));
    return out;
}

} // namespace pq
