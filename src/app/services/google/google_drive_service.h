#pragma once
// DriveService over the Drive v3 REST API, through the authorised HTTP client. Keeps no state
// besides the client and the app properties an operation's read snapshot holds; every find
// re-reads Drive.
#include "services/google/drive_file_properties.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/drive_service.h"
#include "services/google/google_api_call.h"
#include "services/google/read_snapshot.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace pq {

class AuthenticatedHttpClient;

class GoogleDriveService final : public DriveService
{
public:
    static constexpr int listPageSize = 1000;
    static constexpr int folderListPageSize = 200;
    // A listing that has not ended after this many pages is refused: no folder holds that
    // many files, and a server whose page tokens never end must not keep the app busy.
    static constexpr int maxListPages = 1000;

    // apiBase: the Drive API origin ("https://www.googleapis.com"; a loopback fake in tests).
    GoogleDriveService(AuthenticatedHttpClient &http, QUrl apiBase, DiagnosticLog &log);

    // While the snapshot is open, a file's app properties are read once, until this service
    // changes the file.
    void setReadSnapshot(std::shared_ptr<ReadSnapshot> snapshot) { _snapshot = std::move(snapshot); }

    QCoro::Task<QList<DriveFileSummary>> listFiles(QString folderId, DriveFileSort sortBy = DriveFileSort::modifiedTime,
                                                   bool descending = true) override;
    QCoro::Task<QList<DriveFileSummary>> listFolders(QString folderId) override;
    QCoro::Task<int> countFilesInFolder(QString folderId) override;

    QCoro::Task<QString> uploadFile(QByteArray bytes, QString fileName, QString mimeType,
                                    QString parentFolderId) override;
    QCoro::Task<QString> createFileWithProperties(QString name, QString mimeType, QString parentFolderId,
                                                  DriveAppProperties properties) override;
    QCoro::Task<QString> uploadFileWithProperties(QByteArray bytes, QString fileName, QString mimeType,
                                                  QString parentFolderId, DriveAppProperties properties) override;
    QCoro::Task<> updateFileBytes(QByteArray bytes, QString fileId) override;
    QCoro::Task<QByteArray> downloadFileBytes(QString fileId) override;
    QCoro::Task<QByteArray> exportSheetAsXlsx(QString spreadsheetId) override;
    QCoro::Task<QString> getFileName(QString fileId) override;
    QCoro::Task<bool> fileIsInFolder(QString fileId, QString folderId) override;

    QCoro::Task<> reparentFile(QString fileId, QString targetFolderId, std::optional<QString> renameTo,
                               bool sharedDrives) override;
    QCoro::Task<> moveFileBetween(QString fileId, QString fromFolderId, QString targetFolderId,
                                  std::optional<QString> renameTo, bool sharedDrives) override;
    QCoro::Task<> moveNewFileToFolder(QString fileId, QString folderId) override;
    QCoro::Task<> renameFile(QString fileId, QString newName) override;
    QCoro::Task<> trashFile(QString fileId) override;
    QCoro::Task<QString> createFolder(QString name, QString parentId) override;
    // Reads past empty and partial pages (the API may answer them before the end).
    QCoro::Task<std::optional<DriveFile>> findFirstFile(DriveFileQuery query) override;
    QCoro::Task<QList<DriveFile>> findFiles(DriveFileQuery query) override;

    QCoro::Task<> shareFolderWithAnyone(QString folderId) override;
    QCoro::Task<> unshareFolderFromAnyone(QString folderId) override;
    QCoro::Task<std::optional<QString>> anyonePermissionRole(QString fileId) override;
    QCoro::Task<bool> isFolderSharedWithAnyone(QString folderId) override;

    QCoro::Task<DriveAppProperties> readAppProperties(QString fileId) override;
    QCoro::Task<> writeAppProperties(QString fileId, DrivePropertyWrite properties) override;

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
    static ListQuery fileQuery(const DriveFileQuery &query, int pageSize);
    HttpRequest getFileRequest(const QString &fileId, const QString &fields, bool supportsAllDrives) const;
    HttpRequest updateRequest(const QString &fileId, const nlohmann::ordered_json &metadata,
                              const QueryItems &query) const;
    HttpRequest propertiesRequest(const QString &fileId, const DrivePropertyWrite &properties) const;
    HttpRequest permissionsRequest(const QString &fileId, const QString &fields) const;

    // Coroutine helpers. g++ 12: every call passes named locals of the exact type, moved.
    QCoro::Task<nlohmann::json> send(HttpRequest request);
    QCoro::Task<DriveAppProperties> fetchAppProperties(QString fileId);
    // The listing's files, page after page, until `wanted` files are read (0: every file) or
    // the listing ends. A page token seen before, or more than maxListPages pages, fails.
    QCoro::Task<nlohmann::json> listPages(ListQuery query, int wanted);
    QCoro::Task<nlohmann::json> uploadMultipart(QByteArray method, QUrl url, QByteArray metadataJson,
                                                QByteArray bytes, QString mimeType);
    QCoro::Task<QList<nlohmann::json>> listPermissions(QString fileId, QString fields);

    AuthenticatedHttpClient &_http;
    QUrl _apiBase;
    DiagnosticLog &_log;
    std::shared_ptr<ReadSnapshot> _snapshot;
};

} // namespace pq
