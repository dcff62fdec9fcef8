#pragma once
// The Drive v3 search-query language (files.list `q`), for the fake Drive: string literals in
// single quotes with backslash escapes (\' and \\ only), `'id' in parents`, comparisons on
// name, mimeType, trashed, starred, modifiedTime and createdTime, `contains`,
// `appProperties has { key='k' and value='v' }` (and `properties has`), `and`, `or`, `not` and
// parentheses. Anything else is an invalid query, as the real service answers 400.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace pq::fake {

// What a query can look at of one file.
struct DriveQueryFile
{
    QString name;
    QString mimeType;
    QStringList parents; // ids, with the root's alias already resolved
    bool trashed = false;
    bool starred = false;
    const std::map<QString, QString> *appProperties = nullptr;
    const std::map<QString, QString> *properties = nullptr;
    std::optional<QDateTime> modifiedTime;
    std::optional<QDateTime> createdTime;
};

struct DriveQueryError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class DriveQuery
{
public:
    using Predicate = std::function<bool(const DriveQueryFile &)>;

    // resolveId maps a parent id in the query to the stored id ("root" → the root's id).
    // Throws DriveQueryError when the text is not a valid query; an empty text matches all.
    static DriveQuery parse(const QString &text, std::function<QString(const QString &)> resolveId = {});

    bool matches(const DriveQueryFile &file) const { return !_predicate || _predicate(file); }
    // The ids named by `'id' in parents` terms, resolved.
    const QStringList &parentIds() const { return _parentIds; }

private:
    Predicate _predicate;
    QStringList _parentIds;
};

} // namespace pq::fake
