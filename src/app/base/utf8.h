#pragma once
#include <QString>

#include <string>

namespace pq {

// nlohmann::json keeps text as UTF-8 std::string.
inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace pq
