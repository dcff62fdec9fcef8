/*
 * Checks when two receipts count as exact duplicates. A table pairs a stored receipt with a change
 * to it; the loop applies the change to a copy and compares the two in both directions. Merchant,
 * category and item texts are compared without regard to case and outer spaces, dates by day, and
 * amounts with a tolerance below half a cent.
 */
#include "core/receipt_duplicate.h"

#include <gtest/gtest.h>

#include <functional>

namespace pq {

namespace {

ReceiptEntry saved()
{
    ReceiptEntry e;
    e.date = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
    e.merchant = QStringLiteral("Metro Fuel");
    e.amount = 12.00;
    e.taxAmount = 2.00;
    e.category = QStringLiteral("Fuel");
    e.items = {QStringLiteral("Diesel"), QStringLiteral("Coffee")};
    return e;
}

// The splits add up to 12.00, the total of the plain receipt, so a plain entry made from this one
// can keep the same total and differ in shape.
ReceiptEntry savedSplit()
{
    ReceiptEntry e = saved();
    e.category.clear();
    e.categorySplits = {{QStringLiteral("Fuel"), 10.0}, {QStringLiteral("Meals"), 2.0}};
    return e;
}

} // namespace

TEST(ReceiptDuplicate, ExactOnlyWhenEveryRecordedDetailAgrees)
{
    struct Case
    {
        const char *name;
        std::function<ReceiptEntry()> stored;
        std::function<void(ReceiptEntry &)> change;
        bool exact;
    };
    // 12.004 against 12.00 still agrees and 12.005 no longer does, so the limit itself counts as
    // different. Items and splits are compared position by position, and the same ones in another
    // order make another receipt.
    const Case cases[] = {
        {"identical", saved, [](ReceiptEntry &) {}, true},
        {"merchant in another case, padded", saved, [](ReceiptEntry &e) { e.merchant = QStringLiteral(" metro FUEL ");
         }, true},
        {"another merchant", saved, [](ReceiptEntry &e) { e.merchant = QStringLiteral("Metro Foods"); }, false},
        {"same day, another time", saved, [](ReceiptEntry &e) { e.date.setTime(QTime(18, 30)); }, true},
        {"another day", saved, [](ReceiptEntry &e) { e.date = e.date.addDays(1); }, false},
        {"amount within half a cent", saved, [](ReceiptEntry &e) { e.amount = 12.004; }, true},
        {"amount half a cent away", saved, [](ReceiptEntry &e) { e.amount = 12.005; }, false},
        {"tax within half a cent", saved, [](ReceiptEntry &e) { e.taxAmount = 2.004; }, true},
        {"another tax", saved, [](ReceiptEntry &e) { e.taxAmount = 1.50; }, false},
        {"category in another case", saved, [](ReceiptEntry &e) { e.category = QStringLiteral("fuel "); }, true},
        {"another category", saved, [](ReceiptEntry &e) { e.category = QStringLiteral("Meals"); }, false},
        {"items in another case, padded", saved,
         [](ReceiptEntry &e) { e.items = {QStringLiteral("diesel "), QStringLiteral(" COFFEE")}; }, true},
        {"items in another order", saved,
         [](ReceiptEntry &e) { e.items = {QStringLiteral("Coffee"), QStringLiteral("Diesel")}; }, false},
        {"one item fewer", saved, [](ReceiptEntry &e) { e.items.removeLast(); }, false},
        {"split against a plain entry of the same total", savedSplit, [](ReceiptEntry &e) {
             e.categorySplits.clear();
             e.category = QStringLiteral("Fuel");
         }, false},
        {"splits in another case, amounts within half a cent", savedSplit, [](ReceiptEntry &e) {
             // Splits are held to the tolerance one by one: 10.004 and 1.996 are both 0.004 off,
             // while the 2.006 of the next case is 0.006 off and fails.
             e.categorySplits = {{QStringLiteral("fuel"), 10.004}, {QStringLiteral(" MEALS "), 1.996}};
         }, true},
        {"a split amount over half a cent away", savedSplit, [](ReceiptEntry &e) { e.categorySplits[1].amount = 2.006; },
         false},
        {"splits in another order", savedSplit,
         [](ReceiptEntry &e) { std::swap(e.categorySplits[0], e.categorySplits[1]); }, false},
    };
    for (const Case &c : cases) {
        const ReceiptEntry stored = c.stored();
        ReceiptEntry candidate = stored;
        c.change(candidate);
        EXPECT_EQ(isExactDuplicate(stored, candidate), c.exact) << c.name;
        // A comparison that treated its arguments differently, say by trimming just one of them,
        // would pass one way and fail the other.
        EXPECT_EQ(isExactDuplicate(candidate, stored), c.exact) << c.name << " (other way round)";
    }
}

} // namespace pq
