/*
 * Turns a field selection text into a tree of names and prunes JSON values with it. Parsing walks
 * the text once through a position shared by its lambdas, and any syntax error discards the whole
 * mask. Applying descends the tree and the value together, and a node without children keeps all
 * below it.
 */
#include "field_mask.h"

#include <functional>

namespace pq::fake {

std::optional<FieldMask> FieldMask::parse(const QString &text)
{
    FieldMask root;
    int pos = 0;
    // A small recursive-descent parser kept local so FieldMask's children stay private.
    std::function<bool(std::map<std::string, FieldMask> &, bool)> parseList;
    auto skip = [&] {
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
    };
    auto name = [&]() -> std::optional<std::string> {
        skip();
        const int start = pos;
        while (pos < text.size() && (text[pos].isLetterOrNumber() || text[pos] == u'_' || text[pos] == u'*'))
            ++pos;
        if (pos == start)
            return std::nullopt;
        return text.mid(start, pos - start).toStdString();
    };
    parseList = [&](std::map<std::string, FieldMask> &into, bool nested) -> bool {
        for (;;) {
            auto first = name();
            if (!first)
                return false;
            // A repeated name returns to the same node, so "a.b,a.c" gives one "a" with the
            // children b and c.
            FieldMask *node = &into[*first];
            skip();
            while (pos < text.size() && text[pos] == u'.') {
                ++pos;
                auto next = name();
                if (!next)
                    return false;
                node = &node->_children[*next];
                skip();
            }
            if (pos < text.size() && text[pos] == u'(') {
                ++pos;
                if (!parseList(node->_children, true))
                    return false;
                skip();
                if (pos >= text.size() || text[pos] != u')')
                    return false;
                ++pos;
                skip();
            }
            // Another name must follow a comma, so "id," fails on the next turn.
            if (pos < text.size() && text[pos] == u',') {
                ++pos;
                continue;
            }
            // A nested list stops at its closing bracket without consuming it; the caller checks
            // for it and steps over it.
            if (nested)
                return pos < text.size() && text[pos] == u')';
            return pos == text.size();
        }
    };
    if (text.trimmed().isEmpty())
        return root;
    if (!parseList(root._children, false))
        return std::nullopt;
    return root;
}

nlohmann::ordered_json FieldMask::apply(const nlohmann::ordered_json &value) const
{
    if (_children.empty() || _children.count("*"))
        return value;
    // An array uses up no level of the mask: "files(id)" reaches the id of each element of files.
    if (value.is_array()) {
        auto out = nlohmann::ordered_json::array();
        for (const auto &element : value)
            out.push_back(apply(element));
        return out;
    }
    if (!value.is_object())
        return value;
    auto out = nlohmann::ordered_json::object();
    // Members keep the order of the value, not of the mask, and names the value lacks are skipped.
    for (auto it = value.begin(); it != value.end(); ++it) {
        const auto child = _children.find(it.key());
        if (child != _children.end())
            out[it.key()] = child->second.apply(it.value());
    }
    return out;
}

} // namespace pq::fake
