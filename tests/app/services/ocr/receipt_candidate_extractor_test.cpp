/*
 * Checks which OCR texts become price, merchant and date candidates, and in what order they are
 * returned. Each test builds an OcrResult by hand, passes it to extract with the known merchant
 * names, a region and, for some, detection settings, then flattens the returned candidates to
 * strings. Whole lists are compared, so a wrong order or an extra entry fails just as a missing
 * one does.
 */
#include "services/ocr/receipt_candidate_extractor.h"

#include <gtest/gtest.h>

namespace pq {

namespace {

// Blocks differ only in text and top, so the expected orders can rest on nothing else in the box.
OcrTextBlock word(const QString &text, double top = 0)
{
    return {text, {10, top, 50, 20}};
}

QStringList texts(const QList<OcrTextBlock> &blocks)
{
    QStringList out;
    for (const auto &b : blocks)
        out.append(b.text);
    return out;
}

QStringList merchantNames(const QList<MerchantMatch> &matches)
{
    QStringList out;
    for (const auto &m : matches)
        out.append(m.merchant);
    return out;
}

const RegionConfig dayMonthYear{};

} // namespace

TEST(ReceiptCandidateExtractor, PricesByPatternAndValue)
{
    OcrResult page;
    // Three of these pass. The others fail on the number of decimals (1234.5, 3.5, 1,234), on
    // misplaced grouping (12,34.00) or on a currency code (USD12.00).
    for (const char *t : {"-12.00", "1234.5", "$1,234.56", "12,34.00", "USD12.00", "3.5", "0.99", "1,234"})
        page.blocks.append(word(t));
    const auto candidates = ReceiptCandidateExtractor().extract({}, page, dayMonthYear);
    // The sign does not count in the ordering: -12.00 ranks as 12, between 1,234.56 and 0.99.
    EXPECT_EQ(texts(candidates.prices), QStringList({"$1,234.56", "-12.00", "0.99"}));
    EXPECT_DOUBLE_EQ(ReceiptCandidateExtractor::priceValue("$1,234.50"), 1234.5);
    EXPECT_DOUBLE_EQ(ReceiptCandidateExtractor::priceValue("-12.00"), 12.0);
    // Text that does not form one number gives 0 instead of an error.
    EXPECT_DOUBLE_EQ(ReceiptCandidateExtractor::priceValue("1.2.3"), 0.0);
}

TEST(ReceiptCandidateExtractor, PricesInTheRegionsOwnCurrency)
{
    struct Case
    {
        const char *symbol;
        QStringList words;
        QStringList expected; // largest first
    };
    // The receipt's total carries the region's symbol; a smaller unsigned amount must not win.
    const QList<Case> cases = {
        {"£", {"12.40", "£831.06", "-£5.00", "€9.00", "GBP3.00"}, {"£831.06", "12.40", "-£5.00"}},
        {"€", {"€2,707.85", "19.99", "£1.00"}, {"€2,707.85", "19.99"}},
        {"R", {"R1,250.00", "R 5.00", "r9.00", "45.00"}, {"R1,250.00", "45.00"}},
        {"kr", {"kr349.50", "KR10.00", "kr.1.00", "12.00"}, {"kr349.50", "12.00"}},
        {"A$", {"A$88.10", "$7.25", "AU$1.00", "A1.00"}, {"A$88.10", "$7.25"}},
        {"Bs.", {"Bs.150.00", "Bsx2.00", "20.00"}, {"Bs.150.00", "20.00"}},
        // "$" stays a price in every region, and a currency code never makes one.
        {"$", {"$1,234.56", "USD12.00", "0.99"}, {"$1,234.56", "0.99"}},
        {"£", {"$3.00", "USD12.00"}, {"$3.00"}},
    };
    // The near misses in the table fix how a symbol is matched: case counts (r9.00 and KR10.00
    // fail), no blank may follow it (R 5.00 fails), and the dot in Bs. is a literal dot, so
    // Bsx2.00 fails. An amount without a symbol passes in each region that lists one.
    for (const Case &c : cases) {
        RegionConfig region;
        // The symbols are stored as plain char strings, and £ and € take several bytes in UTF-8,
        // so they must be decoded as UTF-8 to become one character each.
        region.currencySymbol = QString::fromUtf8(c.symbol);
        OcrResult page;
        for (const QString &w : c.words)
            page.blocks.append(word(w));
        const auto candidates = ReceiptCandidateExtractor().extract({}, page, region);
        EXPECT_EQ(texts(candidates.prices), c.expected) << c.symbol;
    }
    EXPECT_DOUBLE_EQ(ReceiptCandidateExtractor::priceValue("£831.06"), 831.06);
    EXPECT_DOUBLE_EQ(ReceiptCandidateExtractor::priceValue("Bs.150.00"), 150.0);
    // The sign, the symbol and the grouping commas go, but the final zero stays because the result
    // is text and not a number.
    EXPECT_EQ(ReceiptCandidateExtractor::priceDigits("-A$1,088.10"), "1088.10");
}

TEST(ReceiptCandidateExtractor, UnicodeSpacesSeparateLikeBlanks)
{
    // No-break, narrow no-break, thin and ideographic spaces, as OCR and typed names carry them.
    for (const char16_t space : {u'\u00A0', u'\u202F', u'\u2009', u'\u3000'}) {
        const QString sp(QChar{space});
        OcrResult page;
        page.blocks = {word("HARBOUR", 10), word(sp + "12.50" + sp, 20)};
        // The parts of this date are divided by the special space, so it is recognised only if
        // that space counts as a separator inside a line.
        page.lines = {word("Paid 5" + sp + "March" + sp + "2024", 30)};
        const auto candidates = ReceiptCandidateExtractor().extract({"Bay" + sp + "Harbour"}, page, dayMonthYear);
        EXPECT_EQ(merchantNames(candidates.merchants), QStringList{"Bay" + sp + "Harbour"}) << int(space);
        // The special spaces are ignored for matching but kept in the result: the candidate
        // carries the block's text unchanged.
        EXPECT_EQ(texts(candidates.prices), QStringList{sp + "12.50" + sp}) << int(space);
        EXPECT_EQ(texts(candidates.dates), QStringList{"Paid 5" + sp + "March" + sp + "2024"}) << int(space);
    }
}

TEST(ReceiptCandidateExtractor, MerchantMatchingTable)
{
    struct Case
    {
        const char *name;
        QStringList known;
        QStringList words;
        MerchantDetectionSettings settings;
        QStringList expected;
    };
    const auto defaults = MerchantDetectionSettings::defaults();
    auto wholeName = defaults;
    // With this rule METRO alone gives no match at all. The longer Metro Fuel is only partly
    // covered, and the shorter Metro, though known and fully covered, is not used as a fallback.
    wholeName.requireWholeNameMatch = true;
    const QList<Case> cases = {
        {"a zero read for O matches through the first piece", {"Harbour Hardware"}, {"HARB0UR"}, defaults, {"Harbour Hardware"}},
        {"short texts must be equal", {"Kiwi"}, {"KIWl"}, defaults, {}},
        {"the longest matching name wins", {"Metro", "Metro Fuel"}, {"METRO"}, defaults, {"Metro Fuel"}},
        {"whole-name rule drops a partly covered name", {"Metro", "Metro Fuel"}, {"METRO"}, wholeName, {}},
        {"whole-name rule keeps a covered name", {"Metro", "Metro Fuel"}, {"METRO", "FUEL"}, wholeName, {"Metro Fuel", "Metro Fuel"}},
        {"a stop word never names a merchant", {"Total Tools"}, {"TOTAL"}, defaults, {}},
        {"one-letter names never match", {"X"}, {"X"}, defaults, {}},
        {"words shorter than the minimum are skipped", {"Ab"}, {"AB"}, MerchantDetectionSettings{{}, false, 3}, {}},
        {"higher coverage first", {"Green Grocer", "Harbour"}, {"HARBOUR", "GREEN", "GROCER"}, defaults,
         {"Harbour", "Green Grocer", "Green Grocer"}},
    };
    for (const Case &c : cases) {
        OcrResult page;
        double top = 0;
        // The top grows before each use, so the words sit at 10, 20, 30 and so on, in reading
        // order.
        for (const QString &w : c.words)
            page.blocks.append(word(w, top += 10));
        const auto candidates = ReceiptCandidateExtractor().extract(c.known, page, dayMonthYear, c.settings);
        // There is one match per matching word and not per merchant, which is why METRO and FUEL
        // together list Metro Fuel twice.
        EXPECT_EQ(merchantNames(candidates.merchants), c.expected) << c.name;
    }
}

TEST(ReceiptCandidateExtractor, StopWordCanStillBePriceOrDate)
{
    auto settings = MerchantDetectionSettings::defaults();
    // The same text serves as OCR word, stop word and first piece of the known name. The stop word
    // filter acts on merchants only, so the price must survive.
    settings.stopwords.append("12.50");
    OcrResult page;
    page.blocks = {word("12.50")};
    const auto candidates = ReceiptCandidateExtractor().extract({"12.50 Shop"}, page, dayMonthYear, settings);
    EXPECT_EQ(texts(candidates.prices), QStringList({"12.50"}));
    EXPECT_TRUE(candidates.merchants.isEmpty());
}

TEST(ReceiptCandidateExtractor, DatesFromWordsAndLinesOnce)
{
    OcrResult page;
    page.blocks = {word("Date:", 40), word("03/04/2025", 40), word("10:31", 40)};
    // The last line must give no date: 123/04/2024 has a digit before what would otherwise read as
    // 23/04/2024. The first line holds more than the bare date, so it counts as a different text
    // from the word and stays, listed after it at the same top of 40.
    page.lines = {word("Date: 03/04/2025 10:31", 40), word("03/04/2025", 5), word("Paid 5 March 2025", 2),
                  word("Ref 123/04/2024", 1)};
    const auto candidates = ReceiptCandidateExtractor().extract({}, page, dayMonthYear);
    // The line equal to the word already taken is not added again; order is by box top.
    EXPECT_EQ(texts(candidates.dates), QStringList({"Paid 5 March 2025", "03/04/2025", "Date: 03/04/2025 10:31"}));
}

} // namespace pq
