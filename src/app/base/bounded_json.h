#pragma once
// Parsing JSON that comes from outside the app (server answers, files and cells others can
// edit). nlohmann parses without recursion, but copying, comparing or printing a value
// recurses once per level: an answer nested a few hundred thousand levels deep would crash
// the app by stack overflow long after parsing. Such text is refused while it is parsed.
#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string_view>

namespace pq {

// Deeper than any answer or document the app reads (those nest fewer than ten levels), and
// far from what the stack can hold.
inline constexpr int maxJsonDepth = 256;

namespace detail {
struct JsonTooDeep
{
};
} // namespace detail

// The parsed value, or a discarded value (is_discarded()) when the text is not JSON or nests
// arrays and objects more than maxJsonDepth levels deep.
template <typename Json = nlohmann::json>
Json parseBoundedJson(std::string_view text)
{
    // The callback sees the depth of every array or object it opens (0 for the outermost).
    const auto refuseTooDeep = [](int depth, typename Json::parse_event_t event, Json &) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= maxJsonDepth)
            throw detail::JsonTooDeep{};
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), refuseTooDeep, false);
    } catch (const detail::JsonTooDeep &) {
        return Json(Json::value_t::discarded);
    }
}

template <typename Json = nlohmann::json>
Json parseBoundedJson(const QByteArray &bytes)
{
    return parseBoundedJson<Json>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace pq
