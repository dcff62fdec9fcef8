/*
 * Covers the receipt record itself: when it counts as split, its net amount, equality and hash,
 * and its JSON and text forms. Tests that need a full entry take a fresh one from sampleEntry and
 * change that, so they share no state. The exact output strings fix field order and number format
 * together, and a change to either shows up here.
 */
#include "core/receipt_entry.h"

#include <gtest/gtest.h>

namespace pq {

namespace {
// The type, linked group and splits are left at their defaults, which the texts below show as
// expense, null and an empty list. The accented merchant name makes the text forms prove that
// UTF-8 survives.
ReceiptEntry sampleEntry()
{
    ReceiptEntry e;
    e.rowId = QStringLiteral("r-1");
    e.date = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    e.merchant = QStringLiteral("Café Ünï");
    e.amount = 10.0;
    e.category = QStringLiteral("Fuel");
    e.items = {QStringLiteral("Diesel"), QStringLiteral("Snack")};
    e.deductions = {DeductionLine{QStringLiteral("Private"), 2.5}};
    e.sourceFileId = QStringLiteral("file-1");
    e.processedFileId = QStringLiteral("file-1");
    e.notes = QStringLiteral("n");
    e.createdAt = QDateTime(QDate(2024, 3, 5), QTime(14, 2, 11, 250));
    e.taxAmount = 0.91;
    e.quantity = QStringLiteral("40 L");
    return e;
}
} // namespace

TEST(ReceiptEntry, SplitOnlyWhenSplitsPresent)
{
    auto e = sampleEntry();
    e.category.clear();
    // An empty category does not make a split; the presence of split lines does.
    EXPECT_FALSE(e.isCategorySplit());
    e.categorySplits = {CategorySplit{QStringLiteral("Fuel"), 4}};
    EXPECT_TRUE(e.isCategorySplit());
}

TEST(ReceiptEntry, NetAmountSubtractsDeductionsUnrounded)
{
    EXPECT_EQ(netAmount({}, 12.34), 12.34);
    // Deductions above the gross amount give a negative net, 12 - 10 - 5 = -3, rather than
    // stopping at zero.
    EXPECT_EQ(netAmount({DeductionLine{QStringLiteral("a"), 10}, DeductionLine{QStringLiteral("b"), 5}}, 12), -3.0);
    EXPECT_DOUBLE_EQ(netAmount({DeductionLine{QStringLiteral("a"), 0.1}}, 0.3), 0.3 - 0.1);
}

TEST(ReceiptEntry, EqualityAndHashCoverEveryFieldInOrder)
{
    const auto a = sampleEntry();
    auto b = sampleEntry();
    EXPECT_EQ(a, b);
    // Equal values must have equal hashes, or QHash and QSet would miss them.
    EXPECT_EQ(qHash(a), qHash(b));
    b.items = {QStringLiteral("Snack"), QStringLiteral("Diesel")};
    EXPECT_NE(a, b);
    b = sampleEntry();
    b.linkedReceiptGroupId = QString();
    EXPECT_NE(a, b); // present-but-empty differs from absent
    b = sampleEntry();
    b.taxAmount = 0.92;
    EXPECT_NE(a, b);
}

TEST(ReceiptEntry, JsonFormHasEveryFieldInOrder)
{
    auto e = sampleEntry();
    e.categorySplits = {CategorySplit{QStringLiteral("Fuel"), 5}};
    // Whole amounts are written with a point, as 10.0, dates with milliseconds and no zone, and an
    // absent group as null rather than by leaving the key out.
    EXPECT_EQ(QString::fromStdString(e.toJson().dump()),
              QStringLiteral(R"({"rowId":"r-1","date":"2024-03-05T00:00:00.000","merchant":"Café Ünï","amount":10.0,)"
                             R"("category":"Fuel","type":"expense","items":["Diesel","Snack"],)"
                             R"("deductions":[{"label":"Private","amount":2.5}],"sourceFileId":"file-1",)"
                             R"("processedFileId":"file-1","notes":"n","createdAt":"2024-03-05T14:02:11.250",)"
                             R"("linkedReceiptGroupId":null,"taxAmount":0.91,"quantity":"40 L",)"
                             R"("categorySplits":[{"category":"Fuel","amount":5.0}]})"));
}

TEST(ReceiptEntry, TextForms)
{
    EXPECT_EQ(receiptTypeText(ReceiptType::income), "ReceiptType.income");
    EXPECT_EQ(CategorySplit({QStringLiteral("Fuel"), 5}).toString(), "CategorySplit(category: Fuel, amount: 5.0)");
    EXPECT_EQ(DeductionLine({QStringLiteral("x"), 1.25}).toString(), "DeductionLine(label: x, amount: 1.25)");
    EXPECT_TRUE(sampleEntry().toString().startsWith(
        "ReceiptEntry(rowId: r-1, date: 2024-03-05T00:00:00.000, merchant: Café Ünï, amount: 10.0, category: Fuel, "
        "type: ReceiptType.expense, items: [Diesel, Snack], deductions: [DeductionLine(label: Private, amount: 2.5)], "
        "sourceFileId: file-1, processedFileId: file-1, notes: n, createdAt: 2024-03-05T14:02:11.250, "
        "linkedReceiptGroupId: null, taxAmount: 0.91, quantity: 40 L, categorySplits: [])"));
}

TEST(ReceiptEntry, SplitAndDeductionJsonReadersAreStrict)
{
    // An integer is accepted for an amount, but a number in quotes or a numeric label is not. The
    // failure surfaces as nlohmann::json::exception, so a caller has to catch that type, unlike
    // with LogbookTrip::fromJson and its StateError.
    EXPECT_EQ(CategorySplit::fromJson(nlohmann::json::parse(R"({"category":"Fuel","amount":5})")),
              (CategorySplit{QStringLiteral("Fuel"), 5.0}));
    EXPECT_EQ(DeductionLine::fromJson(nlohmann::json::parse(R"({"label":"L","amount":1.5})")),
              (DeductionLine{QStringLiteral("L"), 1.5}));
    EXPECT_THROW(CategorySplit::fromJson(nlohmann::json::parse(R"({"category":"Fuel"})")), nlohmann::json::exception);
    EXPECT_THROW(CategorySplit::fromJson(nlohmann::json::parse(R"({"category":"Fuel","amount":"5"})")),
                 nlohmann::json::exception);
    EXPECT_THROW(DeductionLine::fromJson(nlohmann::json::parse(R"({"label":3,"amount":1})")),
                 nlohmann::json::exception);
}

} // namespace pq
