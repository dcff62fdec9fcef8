// Back from the create screen: an untouched form (new, or a record opened for editing) leaves at
// once; a form with something typed asks first, and only "Discard" leaves.
#include "app/features/invoices/invoice_editor_fixture.h"

namespace pq::test {
namespace {

using InvoiceCreateBack = InvoiceEditorFixture;

TEST_F(InvoiceCreateBack, AnUntouchedFormLeavesAtOnceATypedOneAsksFirst)
{
    const struct
    {
        const char *what;
        std::function<void(InvoiceDraftModel &)> type; // empty: nothing typed
    } cases[] = {
        {"nothing typed", {}},
        {"a line's description", [](InvoiceDraftModel &d) { d.lines().front()->setDescription(QStringLiteral("Hay bales")); }},
        {"a second line", [](InvoiceDraftModel &d) { d.addLine(); }},
        {"the customer", [](InvoiceDraftModel &d) { d.setCustomerName(QStringLiteral("Acme")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(InvoiceCreateRequest{});
        ASSERT_EQ(harness->router.pages().size(), 2u);
        if (c.type)
            c.type(*screen->draft());
        screen->back();
        if (!c.type) {
            EXPECT_TRUE(harness->messages.pendingDialogs().empty());
            EXPECT_EQ(harness->router.pages().size(), 1u);
            continue;
        }
        // "Keep editing" stays with what was typed; "Discard" leaves.
        ASSERT_TRUE(waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }));
        MessagePresenter::DialogRequest question = harness->messages.pendingDialogs().front();
        EXPECT_EQ(question.data.value("title").toString(), QStringLiteral("Discard changes?"));
        EXPECT_EQ(question.data.value("confirmLabel").toString(), QStringLiteral("Discard"));
        harness->messages.answer(question.id, false);
        processEventsFor(milliseconds(10));
        EXPECT_EQ(harness->router.pages().size(), 2u);
        ASSERT_TRUE(screen);

        screen->back();
        ASSERT_TRUE(waitUntil([&] { return !harness->messages.pendingDialogs().empty(); }));
        harness->messages.answer(harness->messages.pendingDialogs().front().id, true);
        ASSERT_TRUE(waitUntil([&] { return harness->router.pages().size() == 1u; }));
    }
}

} // namespace
} // namespace pq::test
