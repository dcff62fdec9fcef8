#pragma once
// The Gmail filter choices of the e-mail settings: attachment file types and search terms.
#include <QString>
#include <QStringList>

namespace pq {

struct EmailFilterPreferences
{
    // An ordered set: insertion order, no duplicates (a type switched off and on again goes
    // to the end).
    QStringList fileTypes;
    // Comma-separated search terms, exactly as typed.
    QString keywords;

    bool operator==(const EmailFilterPreferences &) const = default;
};

} // namespace pq
