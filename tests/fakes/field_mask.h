#pragma once
// Google partial-response field masks ("nextPageToken, files(id,name)",
// "sheets.properties(sheetId,title)", "sheets.properties(title,gridProperties(columnCount))"):
// parsed into a tree and applied to a full JSON answer, so the fakes answer with exactly the
// members a client asked for, as the real services do.
#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace pq::fake {

class FieldMask
{
public:
    // Nothing when the text does not parse (the services answer 400 "Invalid field selection").
    static std::optional<FieldMask> parse(const QString &text);

    // Keeps only the selected members; arrays apply the mask to each element. An empty mask
    // (no fields) keeps everything.
    nlohmann::ordered_json apply(const nlohmann::ordered_json &value) const;

    bool isEmpty() const { return _children.empty(); }
    bool selects(const std::string &member) const { return _children.count(member) > 0; }

private:
    std::map<std::string, FieldMask> _children; // an empty child keeps the whole member
};

} // namespace pq::fake
