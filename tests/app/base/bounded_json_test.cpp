/*
 * Checks a JSON parser that caps nesting at maxJsonDepth and reports a refusal as a discarded
 * value instead of throwing. The helpers build text of an exact depth, so the cases can stand on
 * both sides of the limit. Text the table expects to pass is also compared with the result of the
 * library's own parser.
 */
#include "base/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace pq {

namespace {

std::string nestedArrays(int levels)
{
    return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']');
}

// Each level opens one object and the closing number adds none: two levels give {"a":{"a":1}},
// which is depth two.
std::string nestedObjects(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "{\"a\":";
    text += "1";
    text += std::string(std::size_t(levels), '}');
    return text;
}

} // namespace

TEST(BoundedJson, RefusesTextNestedDeeperThanTheLimit)
{
    // The mixed case wraps arrays that would pass alone in three more levels, object, array and
    // object, so the whole goes past the limit.
    const struct
    {
        const char *what;
        std::string text;
        bool parsed;
    } cases[] = {
        {"arrays at the limit", nestedArrays(maxJsonDepth), true},
        {"arrays one past the limit", nestedArrays(maxJsonDepth + 1), false},
        {"objects at the limit", nestedObjects(maxJsonDepth), true},
        {"objects one past the limit", nestedObjects(maxJsonDepth + 1), false},
        {"mixed, deep inside an answer", R"({"files":[{"id":"a","x":)" + nestedArrays(maxJsonDepth) + "}]}", false},
        {"a few hundred thousand levels", nestedArrays(300000), false},
        {"unfinished deep text", std::string(300000, '['), false},
        {"not JSON", "{\"a\":", false},
        {"a plain answer", R"({"files":[{"id":"a","appProperties":{"k":"v"}}],"nextPageToken":"t"})", true},
    };
    for (const auto &c : cases) {
        const nlohmann::json parsed = parseBoundedJson(std::string_view(c.text));
        EXPECT_EQ(!parsed.is_discarded(), c.parsed) << c.what;
        if (c.parsed) {
            EXPECT_EQ(parsed, nlohmann::json::parse(c.text)) << c.what; // nothing dropped on the way
        }
    }
}

TEST(BoundedJson, KeepsMemberOrderForOrderedValuesAndReadsByteArrays)
{
    const QByteArray text = R"({"z":1,"a":[1.0,{"m":null}]})";
    const auto ordered = parseBoundedJson<nlohmann::ordered_json>(text);
    ASSERT_FALSE(ordered.is_discarded());
    // The default json type would sort the members and put a before z.
    EXPECT_EQ(ordered.dump(), R"({"z":1,"a":[1.0,{"m":null}]})");
    EXPECT_TRUE(parseBoundedJson<nlohmann::ordered_json>(QByteArray::fromStdString(nestedObjects(maxJsonDepth + 1)))
                    .is_discarded());
}

} // namespace pq
