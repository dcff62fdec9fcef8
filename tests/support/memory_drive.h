#pragma once
// An in-memory Drive for the OCR cache tests: folders of named files, a bin, failure switches
// and a journal of calls. Operations the cache never uses fail the test loudly.
#include "base/exceptions.h"
#include "services/google/drive_service.h"

#include <QMap>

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
    };

    QMap<QString, File> files; // by id
    bool failEverything = false;
    QSet<QString> failTrashOf;
    QStringList journal;

    QString put(const QString &name, const QString &parent, QByteArray bytes)
    {
        const QString id = QStringLiteral("drive%1").arg(++_next);
        files.insert(id, {name, parent, std::move(bytes), QStringLiteral("application/json"), false});
        return id;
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

    QCoro::Task<QList<DriveFileSummary>> listFiles(QString folderId, DriveFileSort, bool) override
    {
        check("listFiles " + folderId);
        QList<DriveFileSummary> out;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (it->parent == folderId && !it->trashed)
                out.append({it.key(), it->name, it->mimeType, std::nullopt});
        }
        co_return out;
    }
    QCoro::Task<QString> uploadFile(QByteArray bytes, QString fileName, QString mimeType, QString parentFolderId) override
    {
        check("uploadFile " + fileName + " " + mimeType + " " + parentFolderId);
        const QString id = put(fileName, parentFolderId, bytes);
        files[id].mimeType = mimeType;
        co_return id;
    }
    QCoro::Task<> updateFileBytes(QByteArray bytes, QString fileId) override
    {
        check("updateFileBytes " + fileId);
        files[fileId].bytes = bytes;
        co_return;
    }
    QCoro::Task<QByteArray> downloadFileBytes(QString fileId) override
    {
        check("downloadFileBytes " + fileId);
        co_return files.value(fileId).bytes;
    }
    QCoro::Task<std::optional<QString>> findFileIdByName(QString name, QString parentFolderId) override
    {
        check("findFileIdByName " + name + " " + parentFolderId);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (it->parent == parentFolderId && it->name == name && !it->trashed)
                co_return it.key();
        }
        co_return std::nullopt;
    }
    QCoro::Task<> trashFile(QString fileId) override
    {
        check("trashFile " + fileId);
        if (failTrashOf.contains(fileId))
            throw ApiException(500, "backend error");
        files[fileId].trashed = true;
        co_return;
    }

    QCoro::Task<QList<DriveFileSummary>> listFolders(QString folderId) override { unused("listFolders"); co_return QList<DriveFileSummary>{}; }
    QCoro::Task<int> countFilesInFolder(QString folderId) override { unused("countFilesInFolder"); co_return int{}; }
    QCoro::Task<QByteArray> exportSheetAsXlsx(QString spreadsheetId) override { unused("exportSheetAsXlsx"); co_return QByteArray{}; }
    QCoro::Task<QString> getFileName(QString fileId) override { unused("getFileName"); co_return QString{}; }
    QCoro::Task<bool> fileIsInFolder(QString fileId, QString folderId) override { unused("fileIsInFolder"); co_return bool{}; }
    QCoro::Task<> moveFile(QString fileId, QString targetFolderId, std::optional<QString> renameTo) override { unused("moveFile"); co_return; }
    QCoro::Task<> moveFileIntoFolder(QString fileId, QString folderId, std::optional<QString> renameTo) override { unused("moveFileIntoFolder"); co_return; }
    QCoro::Task<> moveFileToRubbish(QString fileId, QString rubbishFolderId) override { unused("moveFileToRubbish"); co_return; }
    QCoro::Task<> moveNewFileToFolder(QString fileId, QString folderId) override { unused("moveNewFileToFolder"); co_return; }
    QCoro::Task<> renameFile(QString fileId, QString newName) override { unused("renameFile"); co_return; }
    QCoro::Task<QString> createFolder(QString name, QString parentId) override { unused("createFolder"); co_return QString{}; }
    QCoro::Task<std::optional<QString>> findChildFolderId(QString name, QString parentId) override { unused("findChildFolderId"); co_return std::optional<QString>{}; }
    QCoro::Task<QString> ensureNamedFolder(QString name, QString parentId) override { unused("ensureNamedFolder"); co_return QString{}; }
    QCoro::Task<QString> ensureProcessedSubfolder(QString name, QString parentId) override { unused("ensureProcessedSubfolder"); co_return QString{}; }
    QCoro::Task<> shareFolderWithAnyone(QString folderId) override { unused("shareFolderWithAnyone"); co_return; }
    QCoro::Task<> unshareFolderFromAnyone(QString folderId) override { unused("unshareFolderFromAnyone"); co_return; }
    QCoro::Task<std::optional<QString>> anyonePermissionRole(QString fileId) override { unused("anyonePermissionRole"); co_return std::optional<QString>{}; }
    QCoro::Task<bool> isFolderSharedWithAnyone(QString folderId) override { unused("isFolderSharedWithAnyone"); co_return bool{}; }
    QCoro::Task<> tagAsAppRoot(QString spreadsheetId) override { unused("tagAsAppRoot"); co_return; }
    QCoro::Task<> tagAsReferenceListsSpreadsheet(QString spreadsheetId) override { unused("tagAsReferenceListsSpreadsheet"); co_return; }
    QCoro::Task<> tagAsLogbookSpreadsheet(QString spreadsheetId) override { unused("tagAsLogbookSpreadsheet"); co_return; }
    QCoro::Task<> tagAsCashbookExport(QString financialYearLabel, QString spreadsheetId) override { unused("tagAsCashbookExport"); co_return; }
    QCoro::Task<std::optional<DriveFile>> findAppRootSpreadsheet() override { unused("findAppRootSpreadsheet"); co_return std::optional<DriveFile>{}; }
    QCoro::Task<std::optional<DriveFile>> findTaggedAppRootSpreadsheetInFolder(QString folderId) override { unused("findTaggedAppRootSpreadsheetInFolder"); co_return std::optional<DriveFile>{}; }
    QCoro::Task<std::optional<QString>> findSpreadsheetInFolder(QString folderId) override { unused("findSpreadsheetInFolder"); co_return std::optional<QString>{}; }
    QCoro::Task<std::optional<QString>> findReferenceListsSpreadsheet( std::optional<QString> withinFolderId) override { unused("findReferenceListsSpreadsheet"); co_return std::optional<QString>{}; }
    QCoro::Task<std::optional<QString>> findLogbookSpreadsheet(QString folderId) override { unused("findLogbookSpreadsheet"); co_return std::optional<QString>{}; }
    QCoro::Task<std::optional<QString>> findCashbookExport(QString financialYearLabel) override { unused("findCashbookExport"); co_return std::optional<QString>{}; }
    QCoro::Task<std::optional<RegionConfig>> findRegionConfig( QString cashbookSpreadsheetId, std::optional<QString> referenceListsSpreadsheetId) override { unused("findRegionConfig"); co_return std::optional<RegionConfig>{}; }
    QCoro::Task<> writeRegionConfig(QString fileId, RegionConfig config) override { unused("writeRegionConfig"); co_return; }
    QCoro::Task<std::optional<CashbookConversionSettings>> findCashbookConversionSettings( QString cashbookSpreadsheetId, QString referenceListsSpreadsheetId) override { unused("findCashbookConversionSettings"); co_return std::optional<CashbookConversionSettings>{}; }
    QCoro::Task<> writeCashbookConversionSettings(QString fileId, CashbookConversionSettings settings) override { unused("writeCashbookConversionSettings"); co_return; }
    QCoro::Task<std::optional<EmailFilterPreferences>> findEmailFilterPreferences() override { unused("findEmailFilterPreferences"); co_return std::optional<EmailFilterPreferences>{}; }
    QCoro::Task<> writeEmailFilterPreferences(QStringList fileTypes, QString keywords) override { unused("writeEmailFilterPreferences"); co_return; }
    QCoro::Task<std::optional<DistanceUnit>> findLogbookDistanceUnit(QString fileId) override { unused("findLogbookDistanceUnit"); co_return std::optional<DistanceUnit>{}; }
    QCoro::Task<> writeLogbookDistanceUnit(QString fileId, DistanceUnit unit) override { unused("writeLogbookDistanceUnit"); co_return; }
    QCoro::Task<> clearLogbookDistanceUnit(QString fileId) override { unused("clearLogbookDistanceUnit"); co_return; }

private:
    void check(const QString &call)
    {
        journal.append(call);
        if (failEverything)
            throw SocketException("connection refused");
    }
    [[noreturn]] static void unused(const char *name)
    {
        throw ProgrammingError(QStringLiteral("MemoryDrive::%1 is not part of the OCR cache").arg(QLatin1String(name)));
    }
    int _next = 0;
};

} // namespace pq::test
