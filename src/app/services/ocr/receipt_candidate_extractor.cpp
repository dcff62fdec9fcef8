/*
 * Sorts the words of a recognised page into price, date and merchant candidates, then ranks each
 * list. One pass over the blocks fills the lists and collects the upper-cased page words; a second
 * pass over the lines adds dates whose text no block already gave. Merchants are ranked only after
 * the block pass, because coverage measures how much of a stored name appears anywhere on the
 * page.
 */
#include "services/ocr/receipt_candidate_extractor.h"

#include "core/unicode_spaces.h"
#include "services/ocr/receipt_text_rules.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace pq {

namespace {

// A whole word that is a price: an optional minus, an optional "$" or the region's own symbol
// ("£", "€", "R", "kr", "A$"...), digits in groups of three, a full stop and two decimals.
QRegularExpression pricePattern(const QString &currencySymbol)
{
    // "$" is accepted whatever the region. The region's symbol is escaped because one like "A$"
    // holds a character with a meaning in patterns.
    QString symbols = QStringLiteral("\\$");
    if (!currencySymbol.isEmpty() && currencySymbol != QLatin1String("$"))
        symbols += QLatin1Char('|') + QRegularExpression::escape(currencySymbol);
    // The comma is optional, so "1234.50" matches as 1 and 234 just as "1,234.50" does, while
    // "12.5" and "1.234,50" do not. A minus must stand before the symbol.
    return QRegularExpression(QStringLiteral("^-?(?:") + symbols + QStringLiteral(")?\\d{1,3}(,?\\d{3})*\\.\\d{2}$"));
}

QStringList namePieces(const QString &upperName)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return normalizeUnicodeSpaces(upperName).split(whitespace, Qt::SkipEmptyParts);
}

bool merchantMatchesWord(const QString &name, const QString &upperWord)
{
    if (name.size() < 2)
        return false;
    const QString upperName = normalizeUnicodeSpaces(name).toUpper();
    if (ReceiptTextRules::isOneEditApart(upperName, upperWord))
        return true;
    // A name of several words is also tried piece by piece, since a block often holds just one of
    // them. The word must arrive upper-cased, as the pieces are.
    const QStringList pieces = namePieces(upperName);
    return std::any_of(pieces.cbegin(), pieces.cend(),
                       [&](const QString &piece) { return ReceiptTextRules::isOneEditApart(piece, upperWord); });
}

double wordCoverage(const QString &name, const QSet<QString> &pageWords)
{
    const QStringList pieces = namePieces(name.toUpper());
    if (pieces.isEmpty())
        return 0;
    // Pieces are looked up exactly, without the tolerance used for matching. "Corner Book Shop" on
    // a page with the blocks CORNER and SHOP scores 2/3.
    const auto found = std::count_if(pieces.cbegin(), pieces.cend(),
                                     [&](const QString &piece) { return pageWords.contains(piece); });
    return double(found) / double(pieces.size());
}

} // namespace

QString ReceiptCandidateExtractor::priceDigits(const QString &text)
{
    // From the first digit on: a currency symbol may hold a full stop of its own ("Bs.", "Nu.").
    QString digits;
    bool started = false;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        started = started || digit;
        if (started && (digit || c == QLatin1Char('.')))
            digits.append(c);
    }
    return digits;
}

double ReceiptCandidateExtractor::priceValue(const QString &text)
{
    bool ok = false;
    const double value = priceDigits(text).toDouble(&ok);
    return ok ? value : 0.0;
}

ReceiptCandidates ReceiptCandidateExtractor::extract(const QStringList &knownMerchants, const OcrResult &result,
                                                     const RegionConfig &region,
                                                     const MerchantDetectionSettings &merchantDetection) const
{
    ReceiptCandidates candidates;
    QSet<QString> pageWords;
    QSet<QString> takenDates;
    const QRegularExpression price = pricePattern(region.currencySymbol);

    for (const OcrTextBlock &block : result.blocks) {
        const QString text = normalizeUnicodeSpaces(block.text).trimmed();
        if (text.isEmpty())
            continue;
        const QString upper = text.toUpper();
        // Recorded before the length and stopword tests below, so that short words and stopwords
        // still count towards the coverage of a name.
        pageWords.insert(upper);
        if (price.match(text).hasMatch())
            candidates.prices.append(block);
        // The price and date tests do not exclude each other or the merchant test, so one block
        // can land in several lists.
        if (_dates.parse(text, region)) {
            candidates.dates.append(block);
            takenDates.insert(text);
        }
        if (text.size() < merchantDetection.minimumWordLength || merchantDetection.stopwords.contains(upper))
            continue;
        const QString *best = nullptr;
        for (const QString &name : knownMerchants) {
            // The longest matching name wins; between names of equal length the strict comparison
            // keeps the one listed first.
            if (merchantMatchesWord(name, upper) && (!best || name.size() > best->size()))
                best = &name;
        }
        if (best)
            candidates.merchants.append({block, *best});
    }

    for (const OcrTextBlock &line : result.lines) {
        const QString text = normalizeUnicodeSpaces(line.text).trimmed();
        // Skips a line that merely repeats a date block, and a second line with the same text.
        // Date blocks themselves are not filtered this way.
        if (text.isEmpty() || takenDates.contains(text))
            continue;
        if (_dates.extractFromText(text, region)) {
            candidates.dates.append(line);
            takenDates.insert(text);
        }
    }

    // Equal prices keep their order on the page because the sort is stable.
    std::stable_sort(candidates.prices.begin(), candidates.prices.end(), [](const auto &a, const auto &b) {
        return priceValue(a.text) > priceValue(b.text);
    });
    std::stable_sort(candidates.dates.begin(), candidates.dates.end(), [](const auto &a, const auto &b) {
        return a.boundingBox.top < b.boundingBox.top;
    });
    // Keyed by name, so several words that matched one merchant share a single score.
    QHash<QString, double> coverage;
    for (const MerchantMatch &match : candidates.merchants)
        coverage.insert(match.merchant, wordCoverage(match.merchant, pageWords));
    std::stable_sort(candidates.merchants.begin(), candidates.merchants.end(), [&](const auto &a, const auto &b) {
        const double ca = coverage.value(a.merchant), cb = coverage.value(b.merchant);
        if (ca != cb)
            return ca > cb;
        return a.block.boundingBox.top < b.block.boundingBox.top;
    });
    if (merchantDetection.requireWholeNameMatch) {
        // A fully found name divides equal counts and gives exactly 1.0, so the comparison needs
        // no tolerance; a score of 2/3 is dropped.
        candidates.merchants.removeIf([&](const MerchantMatch &match) { return coverage.value(match.merchant) < 1.0; });
    }
    return candidates;
}

} // namespace pq
