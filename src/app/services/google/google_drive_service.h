#pragma once
// DriveService over the Drive v3 REST API, through the authorised HTTP client. Keeps no state
// besides the client; every find re-reads Drive.
#include "services/google/drive_file_properties.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/drive_service.h"
#include "services/google/google_api_call.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace pq {

class AuthenticatedHttpClient;

class GoogleDriveService final : public DriveService
{
public:
    static constexpr int listPageSize = 1000;
    static constexpr int folderListPageSize = 200;

    // apiBase: the Drive API origin ("https://www.googleapis.com"; a loopback fake in tests).
    GoogleDriveService(AuthenticatedHttpClient &http, QUrl apiBase, DiagnosticLog &log);

    QCoro::Task<QList<DriveFileSummary>> listFiles(QString folderId, DriveFileSort sortBy = DriveFileSort::modifiedTime,
                                                   bool descending = true) override;
    QCoro::Task<QList<DriveFileSummary>> listFolders(QString folderId) override;
    QCoro::Task<int> countFilesInFolder(QString folderId) override;

    QCoro::Task<QString> uploadFile(QByteArray bytes, QString fileName, QString mimeType,
                                    QString parentFolderId) override;
    QCoro::Task<> updateFileBytes(QByteArray bytes, QString fileId) override;
    QCoro::Task<QByteArray> downloadFileBytes(QString fileId) override;
    QCoro::Task<QByteArray> exportSheetAsXlsx(QString spreadsheetId) override;
    QCoro::Task<QString> getFileName(QString fileId) override;
    QCoro::Task<bool> fileIsInFolder(QString fileId, QString folderId) override;
    QCoro::Task<std::optional<QString>> findFileIdByName(QString name, QString parentFolderId) override;

    QCoro::Task<> moveFile(QString fileId, QString targetFolderId,
                           std::optional<QString> renameTo = std::nullopt) override;
    QCoro::Task<> moveFileIntoFolder(QString fileId, QString folderId,
                                     std::optional<QString> renameTo = std::nullopt) override;
    QCoro::Task<> moveFileToRubbish(QString fileId, QString rubbishFolderId) override;
    QCoro::Task<> moveNewFileToFolder(QString fileId, QString folderId) override;
    QCoro::Task<> renameFile(QString fileId, QString newName) override;
    QCoro::Task<> trashFile(QString fileId) override;

    QCoro::Task<QString> createFolder(QString name, QString parentId) override;
    QCoro::Task<std::optional<QString>> findChildFolderId(QString name, QString parentId) override;
    QCoro::Task<QString> ensureNamedFolder(QString name, QString parentId) override;
    QCoro::Task<QString> ensureProcessedSubfolder(QString name, QString parentId) override;

    QCoro::Task<> shareFolderWithAnyone(QString folderId) override;
    QCoro::Task<> unshareFolderFromAnyone(QString folderId) override;
    QCoro::Task<std::optional<QString>> anyonePermissionRole(QString fileId) override;
    QCoro::Task<bool> isFolderSharedWithAnyone(QString folderId) override;

    QCoro::Task<> tagAsAppRoot(QString spreadsheetId) override;
    QCoro::Task<> tagAsReferenceListsSpreadsheet(QString spreadsheetId) override;
    QCoro::Task<> tagAsLogbookSpreadsheet(QString spreadsheetId) override;
    QCoro::Task<> tagAsCashbookExport(QString financialYearLabel, QString spreadsheetId) override;
    QCoro::Task<std::optional<DriveFile>> findAppRootSpreadsheet() override;
    QCoro::Task<std::optional<DriveFile>> findTaggedAppRootSpreadsheetInFolder(QString folderId) override;
    QCoro::Task<std::optional<QString>> findSpreadsheetInFolder(QString folderId) override;
    QCoro::Task<std::optional<QString>> findReferenceListsSpreadsheet(
        std::optional<QString> withinFolderId = std::nullopt) override;
    QCoro::Task<std::optional<QString>> findLogbookSpreadsheet(QString folderId) override;
    QCoro::Task<std::optional<QString>> findCashbookExport(QString financialYearLabel) override;
    QCoro::Task<std::optional<RegionConfig>> findRegionConfig(
        QString cashbookSpreadsheetId, std::optional<QString> referenceListsSpreadsheetId) override;
    QCoro::Task<> writeRegionConfig(QString fileId, RegionConfig config) override;
    QCoro::Task<std::optional<CashbookConversionSettings>> findCashbookConversionSettings(
        QString cashbookSpreadsheetId, QString referenceListsSpreadsheetId) override;
    QCoro::Task<> writeCashbookConversionSettings(QString fileId, CashbookConversionSettings settings) override;
    QCoro::Task<std::optional<EmailFilterPreferences>> findEmailFilterPreferences() override;
    QCoro::Task<> writeEmailFilterPreferences(QStringList fileTypes, QString keywords) override;
    QCoro::Task<std::optional<DistanceUnit>> findLogbookDistanceUnit(QString fileId) override;
    QCoro::Task<> writeLogbookDistanceUnit(QString fileId, DistanceUnit unit) override;
    QCoro::Task<> clearLogbookDistanceUnit(QString fileId) override;

private:
    struct ListQuery
    {
        QString q;
        QString fields;
        int pageSize = listPageSize;
        QString orderBy;
    };

    // Request builders (no I/O).
    QUrl filesUrl(const QString &fileId, const QByteArray &suffix, const QueryItems &query) const;
    QUrl uploadUrl(const QString &fileId) const;
    HttpRequest listRequest(const ListQuery &query, const QString &pageToken) const;
    HttpRequest getFileRequest(const QString &fileId, const QString &fields, bool supportsAllDrives) const;
    HttpRequest updateRequest(const QString &fileId, const nlohmann::ordered_json &metadata,
                              const QueryItems &query) const;
    HttpRequest propertiesRequest(const QString &fileId, const DrivePropertyWrite &properties) const;
    HttpRequest permissionsRequest(const QString &fileId, const QString &fields) const;

    // Coroutine helpers. g++ 12: every call passes named locals of the exact type, moved.
    QCoro::Task<nlohmann::json> send(HttpRequest request);
    // Every page's files, following nextPageToken.
    QCoro::Task<nlohmann::json> listAllPages(ListQuery query);
    // The first file of a one-result look-up, or nothing.
    QCoro::Task<std::optional<nlohmann::json>> findFirst(QString q, QString fields);
    QCoro::Task<std::optional<QString>> findFirstId(QString q, QString fields);
    QCoro::Task<> moveWithParents(QString fileId, QString targetFolderId, std::optional<QString> renameTo,
                                  bool supportsAllDrives);
    QCoro::Task<nlohmann::json> uploadMultipart(QByteArray method, QUrl url, QByteArray metadataJson,
                                                QByteArray bytes, QString mimeType);
    QCoro::Task<QList<nlohmann::json>> listPermissions(QString fileId, QString fields);
    QCoro::Task<std::optional<DriveAppProperties>> readProperties(std::optional<QString> fileId);
    QCoro::Task<> writeProperties(QString fileId, DrivePropertyWrite properties);

    AuthenticatedHttpClient &_http;
    QUrl _apiBase;
    DiagnosticLog &_log;
};

} // namespace pq
