// The rescan dialog's contents by page count and the page being read.
#include "features/reprocess/rescan_progress.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

TEST(RescanProgress, SpinnerForOnePageElseThePageOverABar)
{
    struct Case
    {
        qsizetype pageCount;
        std::optional<int> page;
        RescanProgress expected;
    } cases[] = {
        // No page or one page: the spinner and the plain text, whether a page has started or not.
        {0, std::nullopt, {"Reading text\u2026", false, 0.0}},
        {1, std::nullopt, {"Reading text\u2026", false, 0.0}},
        {1, 1, {"Reading text\u2026", false, 0.0}},
        // Several pages: page 1 until the first page starts, then the page being read.
        {2, std::nullopt, {"Reading page 1 of 2\u2026", true, 0.5}},
        {2, 1, {"Reading page 1 of 2\u2026", true, 0.5}},
        {2, 2, {"Reading page 2 of 2\u2026", true, 1.0}},
        {4, std::nullopt, {"Reading page 1 of 4\u2026", true, 0.25}},
        {4, 3, {"Reading page 3 of 4\u2026", true, 0.75}},
    };
    for (const Case &c : cases) {
        const RescanProgress shown = rescanProgressFor(c.pageCount, c.page);
        EXPECT_EQ(shown.text, c.expected.text) << c.pageCount << " pages, page " << c.page.value_or(0);
        EXPECT_EQ(shown.showsBar, c.expected.showsBar) << c.pageCount << " pages, page " << c.page.value_or(0);
        EXPECT_DOUBLE_EQ(shown.fraction, c.expected.fraction) << c.pageCount << " pages, page " << c.page.value_or(0);
    }
}

} // namespace
} // namespace pq
