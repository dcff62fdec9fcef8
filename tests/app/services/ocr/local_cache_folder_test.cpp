#include "services/ocr/local_cache_folder.h"

#include <gtest/gtest.h>

namespace pq {
namespace {

// A cache key becomes a file name: only a Drive id's own characters, whole.
TEST(LocalCacheFolder, CacheKeysAreDriveIdCharactersOnly)
{
    const struct
    {
        QString key;
        bool safe;
    } cases[] = {
        {"1AbC_def-42", true},    {"abc\n", false},   {"\nabc", false},     {"abc\r", false},
        {"", false},              {"..", false},      {"a/b", false},       {"a.b", false},
        {"a b", false},           {"ab\u00e9", false}, {"abc\ndef", false}, {"abc\u2028", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSafeCacheKey(c.key), c.safe) << c.key.toStdString();
}

} // namespace
} // namespace pq
