/*
 * Checks the guard against overwriting someone else's edit: assertRowUnchanged compares the row
 * now stored with the row as it was opened and throws ConcurrentEditException when they differ.
 */
#include "core/concurrent_edit.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

namespace pq {

TEST(AssertRowUnchanged, ComparesCellsByTextFormAndEmptiness)
{
    using Row = QList<QVariant>;
    // Numbers match their text form, 12 with "12", but the lengths must be equal too: a missing
    // cell is not the same as an empty one.
    const struct
    {
        Row stored;
        Row opened;
        bool unchanged;
    } cases[] = {
        {{}, {}, true},
        {{"INV-1", 12, QVariant()}, {"INV-1", "12", QVariant()}, true},
        {{12.5}, {"12.5"}, true},
        {{"a", QVariant()}, {"a"}, false},               // extra empty cell still differs
        {{"a"}, {"a", QVariant()}, false},
        {{QVariant()}, {""}, false},                     // empty is not the empty text
        {{"Acme"}, {"acme"}, false},
        {{}, {"INV-1", "Acme"}, false},                  // a stored row that no longer converts
    };
    for (const auto &c : cases) {
        if (c.unchanged)
            EXPECT_NO_THROW(assertRowUnchanged(c.stored, "This invoice", c.opened));
        else
            EXPECT_THROW(assertRowUnchanged(c.stored, "This invoice", c.opened), ConcurrentEditException);
    }
}

TEST(AssertRowUnchanged, MessageStartsWithTheLabel)
{
    try {
        assertRowUnchanged({"changed"}, "This invoice", {"opened"});
        // Without this line, a call that does not throw would let the test pass with the message
        // unchecked.
        FAIL() << "expected ConcurrentEditException";
    } catch (const ConcurrentEditException &e) {
        EXPECT_EQ(e.message(), "This invoice was changed elsewhere since it was opened. Close this without "
                               "saving, reload it, and try your change again.");
    }
}

} // namespace pq
