/*
 * Finds product words in receipt text and decides whether a known item is mentioned there. Item
 * matching tries a literal whole-word search first, then falls back to a comparison that forgives
 * one wrong, missing or extra letter. Phrase extraction looks only at lines with a price, drops
 * stop words and joins the remaining neighbours into pairs. Both compare in lower case and share
 * one word pattern, and only the compiled patterns and the stop word list outlive a call.
 */
#include "services/ocr/receipt_text_rules.h"

#include "core/unicode_spaces.h"

#include <QRegularExpression>

namespace pq {

namespace {

const QRegularExpression &wordPattern()
{
    // ASCII only, so an accented letter ends a word: "Café" gives "Caf". A price splits at its
    // point: "4.50" gives "4" and "50".
    static const QRegularExpression pattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9'-]*"));
    return pattern;
}

const QRegularExpression &moneyAmountPattern()
{
    // Needs a point and exactly two decimals: "4.50" matches, while "4,50", "4.5" and "4.505" do
    // not.
    static const QRegularExpression pattern(QStringLiteral("\\$?\\d+\\.\\d{2}\\b"));
    return pattern;
}

const QRegularExpression &pureNumberPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+$"));
    return pattern;
}

QStringList tokens(const QString &text)
{
    QStringList out;
    auto it = wordPattern().globalMatch(text);
    while (it.hasNext())
        out.append(it.next().captured(0));
    return out;
}

} // namespace

const QStringList &ReceiptTextRules::builtInStopWords()
{
    // Entries must be lower case, because tokens are lower-cased before the lookup.
    static const QStringList words = {
        "the", "and", "for", "with", "from", "your", "you", "thank", "thanks", "please", "total", "subtotal",
        "tax", "gst", "invoice", "receipt", "tender", "change", "card", "cash", "eftpos", "visa", "mastercard",
        "amex", "auth", "approved", "terminal", "merchant", "ref", "reference", "txn", "trans", "qty", "amount",
        "price", "date", "time", "store", "shop", "tel", "phone", "abn", "stan", "aid", "tvr", "apsn", "debit",
        "credit", "account", "balance", "customer", "copy", "original", "duplicate", "signature", "signed",
        "system", "trace", "batch", "sequence", "response", "declined", "chip", "contactless", "swiped",
        "inserted", "available", "rrn"};
    return words;
}

bool ReceiptTextRules::isOneEditApart(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Short words are too easily one letter from an unrelated one, such as "cat" and "car".
    if (a.size() < 5 || b.size() < 5)
        return false;
    const qsizetype diff = a.size() - b.size();
    if (diff > 1 || diff < -1)
        return false;
    if (diff == 0) {
        int mismatches = 0;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i] != b[i] && ++mismatches > 1)
                return false;
        }
        return mismatches == 1;
    }
    // Walks both words and may step over one letter of the longer. For "coffee" and "cofee" the
    // fourth letters differ, the second f is skipped and the rest lines up.
    const QString &longer = diff > 0 ? a : b;
    const QString &shorter = diff > 0 ? b : a;
    qsizetype i = 0, j = 0;
    bool skipped = false;
    while (i < longer.size() && j < shorter.size()) {
        if (longer[i] == shorter[j]) {
            ++i;
            ++j;
        } else {
            if (skipped)
                return false;
            skipped = true;
            ++i;
        }
    }
    // If nothing was skipped, the one extra letter is the last of the longer word.
    return true;
}

bool ReceiptTextRules::containsWholeWord(const QString &text, const QString &word)
{
    if (word.isEmpty())
        return false;
    const QRegularExpression pattern(QStringLiteral("\\b") + QRegularExpression::escape(word) + QStringLiteral("\\b"));
    return pattern.match(text).hasMatch();
}

bool ReceiptTextRules::textMentionsItem(const QString &text, const QString &item)
{
    const QString needle = normalizeUnicodeSpaces(item).trimmed().toLower();
    if (needle.isEmpty())
        return false;
    const QString haystack = normalizeUnicodeSpaces(text).toLower();
    if (containsWholeWord(haystack, needle))
        return true;
    // Tokens hold no spaces, so an item of several words can only match literally above.
    if (!needle.contains(QLatin1Char(' ')) && needle.size() > 4) {
        for (const QString &token : tokens(haystack)) {
            if (isOneEditApart(token, needle))
                return true;
        }
    }
    return false;
}

QStringList ReceiptTextRules::extractCandidatePhrases(const QString &text, const QSet<QString> &extraStopWords)
{
    QSet<QString> stop(builtInStopWords().cbegin(), builtInStopWords().cend());
    for (const QString &word : extraStopWords)
        stop.insert(word.toLower());

    QStringList result;
    QSet<QString> seen;
    auto add = [&](const QString &phrase) {
        if (!seen.contains(phrase)) {
            seen.insert(phrase);
            result.append(phrase);
        }
    };
    auto qualifies = [](const QString &token) {
        return token.size() > 2 && !pureNumberPattern().match(token).hasMatch();
    };
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!moneyAmountPattern().match(line).hasMatch())
            continue;
        // Stop words go before pairing, so the words around them become neighbours: "Bread and
        // Butter 5.00" gives "bread", "bread butter", "butter" and "butter 5".
        QStringList kept;
        for (const QString &token : tokens(line)) {
            const QString lower = token.toLower();
            if (!stop.contains(lower))
                kept.append(lower);
        }
        for (qsizetype i = 0; i < kept.size(); ++i) {
            if (qualifies(kept[i]))
                add(kept[i]);
            // One qualifying half is enough, which keeps "butter 5" but drops "5 00".
            if (i + 1 < kept.size() && (qualifies(kept[i]) || qualifies(kept[i + 1])))
                add(kept[i] + QLatin1Char(' ') + kept[i + 1]);
        }
    }
    return result;
}

} // namespace pq
