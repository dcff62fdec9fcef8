/*
 * Keeps a project's folder names paired with their ids and renders a workspace as one line of
 * text. Lookups scan the pairs in list order, so the first match wins and names come out in the
 * order they were added.
 */
#include "core/app_workspace.h"

namespace pq {

std::optional<QString> WorkspaceFolderIds::value(const QString &name) const
{
    for (const auto &[key, id] : _entries) {
        if (key == name)
            return id;
    }
    return std::nullopt;
}

QStringList WorkspaceFolderIds::names() const
{
    QStringList out;
    for (const auto &entry : _entries)
        out.append(entry.first);
    return out;
}

void WorkspaceFolderIds::insert(const QString &name, const QString &id)
{
    for (auto &entry : _entries) {
        if (entry.first == name) {
            entry.second = id;
            return;
        }
    }
    // Reached only when no entry has this name. Replacing in place above keeps an entry's
    // position, which the defaulted equality compares too.
    _entries.append({name, id});
}

QString WorkspaceFolderIds::toString() const
{
    QStringList parts;
    for (const auto &[name, id] : _entries)
        parts.append(name + QStringLiteral(": ") + id);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString AppWorkspace::toString() const
{
    return QStringLiteral("AppWorkspace(rootFolderId: ") + rootFolderId + QStringLiteral(", spreadsheetId: ")
           + spreadsheetId + QStringLiteral(", referenceListsSpreadsheetId: ") + referenceListsSpreadsheetId
           + QStringLiteral(", subfolderIds: ") + subfolderIds.toString() + QStringLiteral(", ocrCacheFolderId: ")
           + ocrCacheFolderId + QLatin1Char(')');
}

} // namespace pq
