/*
 * Answers Drive calls from a list of nodes held in memory, where a node is a file or a folder and
 * knows its parents by id. Calls that change a node reach it through nodeToChange, while reads and
 * trashing go through checkKnown. In strict mode both refuse an unknown id with a 404; otherwise a
 * read answers with an empty value and a change first adds a placeholder node. Nodes are kept in
 * the order they were added, which decides ties in listings and which match a search finds first.
 */
#include "services/demo/demo_drive_service.h"

#include "base/clock.h"
#include "base/exceptions.h"

#include <algorithm>

namespace pq {

namespace {

const QString demoPlaceholderMimeType = QStringLiteral("application/octet-stream");

// Stands in for a missing modification time when sorting, so nodes without one count as the
// oldest.
QDateTime demoEpoch()
{
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

} // namespace

DemoDriveService::DemoDriveService(std::shared_ptr<Clock> clock, Mode mode) : _clock(std::move(clock)), _mode(mode) {}

// Yields a pointer into _nodes, or null for an unknown id; it is meant for immediate use, before
// nodes are added or erased.
const DemoDriveService::Node *DemoDriveService::find(const QString &id) const
{
    const auto it = std::find_if(_nodes.cbegin(), _nodes.cend(), [&id](const Node &n) { return n.id == id; });
    return it == _nodes.cend() ? nullptr : &*it;
}

DemoDriveService::Node *DemoDriveService::lookUp(const QString &id)
{
    // The cast only takes off the const that find() added; this method itself runs on a non-const
    // object.
    return const_cast<Node *>(std::as_const(*this).find(id));
}

void DemoDriveService::checkKnown(const QString &id) const
{
    if (_mode == Mode::strict && !find(id))
        throw ApiException(404, QStringLiteral("File not found: %1.").arg(id));
}

DemoDriveService::Node &DemoDriveService::nodeToChange(const QString &id)
{
    if (Node *node = lookUp(id))
        return *node;
    // Has to come before the insertion: in strict mode it throws here, so no placeholder is
    // stored. The placeholder takes its id as its name and has no parents, so it shows up in no
    // folder's listing until it is moved.
    checkKnown(id);
    _nodes.push_back(Node{id, id, demoPlaceholderMimeType, {}, {}, std::nullopt, {}, std::nullopt});
    return _nodes.back();
}

QString DemoDriveService::nextId(QLatin1String prefix)
{
    // Files and folders share one counter, so a number is not used twice even across prefixes, nor
    // again after its node is trashed.
    return prefix + QString::number(_nextId++);
}

QList<DriveFileSummary> DemoDriveService::children(const QString &folderId, bool folders) const
{
    QList<DriveFileSummary> out;
    for (const Node &node : _nodes) {
        if (node.isFolder() == folders && node.parents.contains(folderId))
            out.append({node.id, node.name, node.mimeType, node.modifiedTime});
    }
    return out;
}

QCoro::Task<QList<DriveFileSummary>> DemoDriveService::listFiles(QString folderId, DriveFileSort sortBy, bool descending)
{
    QList<DriveFileSummary> files = children(folderId, false);
    const auto before = [sortBy](const DriveFileSummary &a, const DriveFileSummary &b) {
        if (sortBy == DriveFileSort::name)
            return a.name < b.name;
        return a.modifiedTime.value_or(demoEpoch()) < b.modifiedTime.value_or(demoEpoch());
    };
    // Descending swaps the comparator's arguments instead of reversing the sorted list, so files
    // with equal keys keep the order they were added in both directions.
    if (descending)
        std::stable_sort(files.begin(), files.end(), [&before](const auto &a, const auto &b) { return before(b, a); });
    else
        std::stable_sort(files.begin(), files.end(), before);
    co_return files;
}

QCoro::Task<QList<DriveFileSummary>> DemoDriveService::listFolders(QString folderId)
{
    QList<DriveFileSummary> folders = children(folderId, true);
    std::stable_sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    // The cut comes after the sort, so a folder with 250 subfolders yields the first 200 by name.
    co_return folders.mid(0, 200);
}

QCoro::Task<QString> DemoDriveService::uploadFile(QByteArray bytes, QString fileName, QString mimeType,
                                                  QString parentFolderId)
{
    const QString id = nextId(QLatin1String("demo-file-"));
    _nodes.push_back(Node{id, fileName, mimeType, {parentFolderId}, bytes, _clock->now(), {}, std::nullopt});
    co_return QString(id);
}

QCoro::Task<> DemoDriveService::updateFileBytes(QByteArray bytes, QString fileId)
{
    Node &node = nodeToChange(fileId);
    node.bytes = bytes;
    // Whatever type the file had before, it counts as JSON once its bytes are replaced.
    node.mimeType = QString(DriveMimeTypes::json);
    node.modifiedTime = _clock->now();
    co_return;
}

QCoro::Task<QByteArray> DemoDriveService::downloadFileBytes(QString fileId)
{
    checkKnown(fileId);
    const Node *node = find(fileId);
    // Outside strict mode an unknown id gives empty bytes, which the caller cannot tell from an
    // empty file.
    co_return node ? QByteArray(node->bytes) : QByteArray();
}

QCoro::Task<QByteArray> DemoDriveService::exportSheetAsXlsx(QString)
{
    throw StateError(UserWords(u"Exporting a spreadsheet is not available in the example workspace."));
    // Not reached, but it makes this function a coroutine: the exception is then kept in the task
    // and thrown where the task is awaited, not at the call itself.
    co_return QByteArray();
}

QCoro::Task<QString> DemoDriveService::getFileName(QString fileId)
{
    checkKnown(fileId);
    const Node *node = find(fileId);
    co_return node ? QString(node->name) : QString();
}

QCoro::Task<bool> DemoDriveService::fileIsInFolder(QString fileId, QString folderId)
{
    co_return nodeToChange(fileId).parents.contains(folderId);
}

QCoro::Task<> DemoDriveService::reparentFile(QString fileId, QString targetFolderId, std::optional<QString> renameTo,
                                             bool)
{
    Node &node = nodeToChange(fileId);
    // Replaces all parents, unlike moveNewFileToFolder, which takes away only the root and keeps
    // the others. The modification time stays as it was.
    node.parents = QStringList{targetFolderId};
    if (renameTo)
        node.name = *renameTo;
    co_return;
}

QCoro::Task<> DemoDriveService::moveNewFileToFolder(QString fileId, QString folderId)
{
    // A spreadsheet made by the in-memory Sheets has no node until it is moved here, in either mode.
    if (!find(fileId))
        _nodes.push_back(Node{fileId, fileId, demoPlaceholderMimeType, {}, {}, std::nullopt, {}, std::nullopt});
    Node &node = nodeToChange(fileId);
    node.mimeType = QString(DriveMimeTypes::spreadsheet);
    node.parents.removeOne(QString(driveRootId));
    node.parents.append(folderId);
    co_return;
}

QCoro::Task<> DemoDriveService::renameFile(QString fileId, QString newName)
{
    nodeToChange(fileId).name = newName;
    co_return;
}

QCoro::Task<> DemoDriveService::trashFile(QString fileId)
{
    checkKnown(fileId);
    // Removes only this node; nodes that name it as their parent stay in the list.
    std::erase_if(_nodes, [&fileId](const Node &n) { return n.id == fileId; });
    co_return;
}

QCoro::Task<QString> DemoDriveService::createFolder(QString name, QString parentId)
{
    const QString id = nextId(QLatin1String("demo-folder-"));
    _nodes.push_back(Node{id, name, QString(DriveMimeTypes::folder), {parentId}, {}, std::nullopt, {}, std::nullopt});
    co_return QString(id);
}

QCoro::Task<std::optional<DriveFile>> DemoDriveService::findFirstFile(DriveFileQuery query)
{
    const QList<DriveFile> found = matching(query, 1);
    if (found.isEmpty())
        co_return std::nullopt;
    co_return found.front();
}

QCoro::Task<QList<DriveFile>> DemoDriveService::findFiles(DriveFileQuery query)
{
    co_return matching(query, 0);
}

// Criteria left unset do not filter, and those that are set must all hold. A wanted of 0 means no
// limit; with 1 the search stops at the first match in insertion order.
QList<DriveFile> DemoDriveService::matching(const DriveFileQuery &query, int wanted) const
{
    QList<DriveFile> found;
    for (const Node &node : _nodes) {
        if ((query.mimeType && node.mimeType != *query.mimeType)
            || (query.parentId && !node.parents.contains(*query.parentId)) || (query.name && node.name != *query.name))
            continue;
        if (query.appProperty) {
            const auto it = node.appProperties.constFind(query.appProperty->first);
            if (it == node.appProperties.cend() || *it != query.appProperty->second)
                continue;
        }
        // Unless the query asks for the whole file, only the id is filled in, so callers must not
        // read the name, parents or properties.
        DriveFile file{node.id, {}, {}, {}};
        if (query.wholeFile)
            file = DriveFile{node.id, node.name, node.parents, node.appProperties};
        found.append(file);
        if (wanted > 0 && found.size() >= wanted)
            break;
    }
    return found;
}

QCoro::Task<> DemoDriveService::shareFolderWithAnyone(QString folderId)
{
    // The role doubles as the sharing flag: isFolderSharedWithAnyone only asks whether one is set,
    // and unsharing clears it.
    nodeToChange(folderId).anyoneRole = QStringLiteral("reader");
    co_return;
}

QCoro::Task<> DemoDriveService::unshareFolderFromAnyone(QString folderId)
{
    nodeToChange(folderId).anyoneRole.reset();
    co_return;
}

QCoro::Task<std::optional<QString>> DemoDriveService::anyonePermissionRole(QString fileId)
{
    checkKnown(fileId);
    const Node *node = find(fileId);
    co_return node ? node->anyoneRole : std::nullopt;
}

QCoro::Task<bool> DemoDriveService::isFolderSharedWithAnyone(QString folderId)
{
    checkKnown(folderId);
    const Node *node = find(folderId);
    co_return node && node->anyoneRole.has_value();
}

QCoro::Task<DriveAppProperties> DemoDriveService::readAppProperties(QString fileId)
{
    checkKnown(fileId);
    const Node *node = find(fileId);
    co_return node ? DriveAppProperties(node->appProperties) : DriveAppProperties();
}

// Merges into the stored properties: a key with a value is set, a key without one is removed, and
// keys not mentioned stay. Writing b without a value and c=3 over a=1, b=2 leaves a=1, c=3.
QCoro::Task<> DemoDriveService::writeAppProperties(QString fileId, DrivePropertyWrite properties)
{
    Node &node = nodeToChange(fileId);
    for (const auto &[key, value] : properties) {
        if (value)
            node.appProperties.insert(key, *value);
        else
            node.appProperties.remove(key);
    }
    co_return;
}

} // namespace pq
