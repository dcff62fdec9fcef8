/*
 * Checks the draft that holds a receipt's fields during entry: its quantity rows, its return to
 * the initial state, and its listeners. Each test builds a controller of its own, so nothing
 * carries over between tests. Row ids keep counting across resets, which is what the first test
 * measures.
 */
#include "features/receipts/receipt_draft_controller.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace pq {

TEST(ReceiptDraft, QuantityRowsAreNeverEmptyAndIdsAreNeverReused)
{
    ReceiptDraftController draft;
    ASSERT_EQ(draft.quantityRows().size(), 1u);
    EXPECT_EQ(draft.quantityRows()[0]->id, 0);

    // The only row stays.
    draft.removeQuantityRow(draft.quantityRows()[0]);
    EXPECT_EQ(draft.quantityRows().size(), 1u);

    int highest = 0;
    for (int i = 0; i < 3; ++i)
        highest = std::max(highest, draft.addQuantityRow()->id);
    draft.removeQuantityRow(draft.quantityRows()[1]);
    EXPECT_EQ(draft.quantityRows().size(), 3u);

    draft.reset();
    ASSERT_EQ(draft.quantityRows().size(), 1u);
    EXPECT_GT(draft.quantityRows()[0]->id, highest);
    draft.resetQuantityRows();
    // The reset() above already used an id of at least highest + 1, so this newer row has to lie
    // above that.
    EXPECT_GT(draft.quantityRows()[0]->id, highest + 1);
}

TEST(ReceiptDraft, ResetRestoresTheInitialStateAndDropsThePriceTarget)
{
    ReceiptDraftController draft;
    EditableText deduction;
    draft.merchant.setText("Shop");
    draft.tax.setText("1.00");
    draft.type.set(ReceiptType::income);
    draft.category.set(QStringLiteral("Food"));
    draft.trackQuantity.set(true);
    draft.sourceFileId = "file-1";
    draft.taxManuallyEdited = true;
    draft.priceTarget = &deduction;
    EXPECT_EQ(&draft.priceDestination(), &deduction);

    draft.reset();
    EXPECT_EQ(draft.merchant.text(), "");
    EXPECT_EQ(draft.tax.text(), "");
    EXPECT_EQ(draft.type.value(), ReceiptType::expense);
    EXPECT_EQ(draft.category.value(), std::nullopt);
    EXPECT_FALSE(draft.trackQuantity.value());
    EXPECT_EQ(draft.sourceFileId, std::nullopt);
    EXPECT_FALSE(draft.taxManuallyEdited);
    EXPECT_EQ(draft.priceTarget, nullptr);
    // With no target set, priceDestination() falls back to the draft's own amount field.
    EXPECT_EQ(&draft.priceDestination(), &draft.amount);
}

TEST(ReceiptDraft, ObservablesNotifyOnlyOnChangeAndListenersCanLeave)
{
    ReceiptDraftController draft;
    int heard = 0;
    const ListenerId id = draft.type.addListener([&](ReceiptType) { ++heard; });
    // Expense is already the value, so this call is silent, as is the second income below: three
    // sets, one notification.
    draft.type.set(ReceiptType::expense);
    draft.type.set(ReceiptType::income);
    draft.type.set(ReceiptType::income);
    EXPECT_EQ(heard, 1);

    // A listener that removes itself while being called is not called again.
    ListenerId self = 0;
    int once = 0;
    // The listener captures self by reference because the id exists only once addListener has
    // returned.
    self = draft.merchant.addListener([&](const QString &) {
        ++once;
        draft.merchant.removeListener(self);
    });
    draft.merchant.setText("a");
    draft.merchant.setText("b");
    EXPECT_EQ(once, 1);

    draft.type.removeListener(id);
    // Zero also shows that the merchant listener's removal of itself took effect.
    EXPECT_EQ(draft.listenerCount(), 0);
}

} // namespace pq
