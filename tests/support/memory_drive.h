#pragma once
// An in-memory Drive that implements only the generic operations of DriveService (files,
// folders, one-result look-ups, properties, sharing); the tags and settings come from
// DriveService itself. Keeps a journal of calls and has failure switches.
// QCoro 0.8 moves from an lvalue given to co_return: stored values are returned as copies.
#include "base/exceptions.h"
#include "services/google/drive_service.h"

#include <QMap>
#include <QSet>

#include <algorithm>

namespace pq::test {

class MemoryDrive final : public DriveService
{
public:
    struct File
    {
        QString name;
        QString parent;
        QByteArray bytes;
        QString mimeType;
        bool trashed = false;
        DriveAppProperties appProperties;
        std::optional<QString> anyoneRole;
    };

    QMap<QString, File> files; // by id
    bool failEverything = false;
    QSet<QString> failTrashOf;
    QStringList journal;

    QString put(const QString &name, const QString &parent, QByteArray bytes,
                const QString &mimeType = QStringLiteral("application/json"))
    {
        const QString id = QStringLiteral("drive%1").arg(++_next);
        files.insert(id, {name, parent, std::move(bytes), mimeType, false, {}, std::nullopt});
        return id;
    }
    QString putFolder(const QString &name, const QString &parent)
    {
        return put(name, parent, {}, DriveMimeTypes::folder);
    }
    QList<File> liveFilesIn(const QString &parent) const
    {
        QList<File> out;
        for (const File &f : files) {
            if (f.parent == parent && !f.trashed)
                out.append(f);
        }
        return out;
    }

    QCoro::Task<QList<DriveFileSummary>> listFiles(QString folderId, DriveFileSort sortBy, bool descending) override
    {
        check("listFiles " + folderId);
        QList<DriveFileSummary> out = children(folderId, false);
        std::stable_sort(out.begin(), out.end(), [sortBy](const auto &a, const auto &b) {
            // No modified times here: creation order stands for them.
            return sortBy == DriveFileSort::name ? a.name < b.name : created(a.id) < created(b.id);
        });
        if (descending)
            std::reverse(out.begin(), out.end());
        co_return out;
    }
    QCoro::Task<QList<DriveFileSummary>> listFolders(QString folderId) override
    {
        check("listFolders " + folderId);
        QList<DriveFileSummary> out = children(folderId, true);
        std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
        co_return out.mid(0, 200);
    }
    QCoro::Task<QString> uploadFile(QByteArray bytes, QString fileName, QString mimeType, QString parentFolderId) override
    {
        check("uploadFile " + fileName + " " + mimeType + " " + parentFolderId);
        co_return put(fileName, parentFolderId, bytes, mimeType);
    }
    QCoro::Task<> updateFileBytes(QByteArray bytes, QString fileId) override
    {
        check("updateFileBytes " + fileId);
        existing(fileId).bytes = bytes;
        co_return;
    }
    QCoro::Task<QByteArray> downloadFileBytes(QString fileId) override
    {
        check("downloadFileBytes " + fileId);
        co_return QByteArray(existing(fileId).bytes);
    }
    QCoro::Task<QByteArray> exportSheetAsXlsx(QString spreadsheetId) override
    {
        check("exportSheetAsXlsx " + spreadsheetId);
        co_return QByteArray(existing(spreadsheetId).bytes);
    }
    QCoro::Task<QString> getFileName(QString fileId) override
    {
        check("getFileName " + fileId);
        co_return QString(existing(fileId).name);
    }
    QCoro::Task<bool> fileIsInFolder(QString fileId, QString folderId) override
    {
        check("fileIsInFolder " + fileId + " " + folderId);
        co_return existing(fileId).parent == folderId;
    }
    QCoro::Task<> reparentFile(QString fileId, QString targetFolderId, std::optional<QString> renameTo, bool) override
    {
        check("reparentFile " + fileId + " " + targetFolderId);
        File &file = existing(fileId);
        file.parent = targetFolderId;
        if (renameTo)
            file.name = *renameTo;
        co_return;
    }
    QCoro::Task<> moveNewFileToFolder(QString fileId, QString folderId) override
    {
        check("moveNewFileToFolder " + fileId + " " + folderId);
        existing(fileId).parent = folderId;
        co_return;
    }
    QCoro::Task<> renameFile(QString fileId, QString newName) override
    {
        check("renameFile " + fileId + " " + newName);
        existing(fileId).name = newName;
        co_return;
    }
    QCoro::Task<> trashFile(QString fileId) override
    {
        check("trashFile " + fileId);
        if (failTrashOf.contains(fileId))
            throw ApiException(500, "backend error");
        existing(fileId).trashed = true;
        co_return;
    }
    QCoro::Task<QString> createFolder(QString name, QString parentId) override
    {
        check("createFolder " + name + " " + parentId);
        co_return putFolder(name, parentId);
    }
    QCoro::Task<std::optional<DriveFile>> findFirstFile(DriveFileQuery query) override
    {
        check("findFirstFile");
        const QList<DriveFile> found = matching(query, 1);
        if (found.isEmpty())
            co_return std::nullopt;
        co_return found.front();
    }
    QCoro::Task<QList<DriveFile>> findFiles(DriveFileQuery query) override
    {
        check("findFiles");
        co_return matching(query, 0);
    }
    QList<DriveFile> matching(const DriveFileQuery &query, int wanted) const
    {
        QList<DriveFile> found;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const File &f = *it;
            const bool propertyMatches = !query.appProperty
                                         || (f.appProperties.contains(query.appProperty->first)
                                             && f.appProperties.value(query.appProperty->first) == query.appProperty->second);
            if (f.trashed || (query.mimeType && f.mimeType != *query.mimeType)
                || (query.parentId && f.parent != *query.parentId) || (query.name && f.name != *query.name)
                || !propertyMatches)
                continue;
            DriveFile match{it.key(), {}, {}, {}};
            if (query.wholeFile)
                match = DriveFile{it.key(), f.name, QStringList{f.parent}, f.appProperties};
            found.append(match);
            if (wanted > 0 && found.size() >= wanted)
                break;
        }
        return found;
    }
    QCoro::Task<> shareFolderWithAnyone(QString folderId) override
    {
        check("shareFolderWithAnyone " + folderId);
        existing(folderId).anyoneRole = QStringLiteral("reader");
        co_return;
    }
    QCoro::Task<> unshareFolderFromAnyone(QString folderId) override
    {
        check("unshareFolderFromAnyone " + folderId);
        existing(folderId).anyoneRole.reset();
        co_return;
    }
    QCoro::Task<std::optional<QString>> anyonePermissionRole(QString fileId) override
    {
        check("anyonePermissionRole " + fileId);
        co_return std::optional<QString>(existing(fileId).anyoneRole);
    }
    QCoro::Task<bool> isFolderSharedWithAnyone(QString folderId) override
    {
        check("isFolderSharedWithAnyone " + folderId);
        co_return existing(folderId).anyoneRole.has_value();
    }
    QCoro::Task<DriveAppProperties> readAppProperties(QString fileId) override
    {
        check("readAppProperties " + fileId);
        co_return DriveAppProperties(existing(fileId).appProperties);
    }
    QCoro::Task<> writeAppProperties(QString fileId, DrivePropertyWrite properties) override
    {
        check("writeAppProperties " + fileId);
        File &file = existing(fileId);
        for (const auto &[key, value] : properties) {
            if (value)
                file.appProperties.insert(key, *value);
            else
                file.appProperties.remove(key);
        }
        co_return;
    }

private:
    void check(const QString &call)
    {
        journal.append(call);
        if (failEverything)
            throw SocketException("connection refused");
    }
    File &existing(const QString &id)
    {
        const auto it = files.find(id);
        if (it == files.end() || id.isEmpty())
            throw ApiException(404, QStringLiteral("File not found: %1.").arg(id));
        return *it;
    }
    QList<DriveFileSummary> children(const QString &folderId, bool folders) const
    {
        QList<DriveFileSummary> out;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (it->parent == folderId && !it->trashed && (it->mimeType == DriveMimeTypes::folder) == folders)
                out.append({it.key(), it->name, it->mimeType, std::nullopt});
        }
        return out;
    }
    static int created(const QString &id) { return id.mid(5).toInt(); }
    int _next = 0;
};

} // namespace pq::test
