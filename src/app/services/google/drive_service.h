#pragma once
// The app's only client of Google Drive: listing, uploading, downloading, moving, renaming,
// trashing and sharing files and folders, and the application properties kept on them (tags
// of the workspace's spreadsheets, region settings, export options, e-mail filter choices,
// the logbook's distance unit). Callers hold it through the provider graph only: the
// onboarding demo substitutes an in-memory implementation.
//
// Every operation is asynchronous, takes its arguments by value and fails by throwing: the
// transport's errors (TimeoutException, HttpClientException, SocketException) and the API's
// (ApiException with the HTTP status, e.g. 404 for a missing file) reach the caller
// unchanged. Only uploadFile recovers from anything (a lost response, through its marker).
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it);
// a converted or braced temporary passed to a coroutine is destroyed twice.
#include "core/cashbook_conversion_settings.h"
#include "core/distance_unit.h"
#include "core/email_filter_preferences.h"
#include "core/region_config.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace pq {

namespace DriveMimeTypes {
inline constexpr QLatin1String folder{"application/vnd.google-apps.folder"};
inline constexpr QLatin1String spreadsheet{"application/vnd.google-apps.spreadsheet"};
inline constexpr QLatin1String xlsx{"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"};
inline constexpr QLatin1String json{"application/json"};
inline constexpr QLatin1String pdf{"application/pdf"};
} // namespace DriveMimeTypes

// The parent id that stands for the top of the user's My Drive.
inline constexpr QLatin1String driveRootId{"root"};

// One listed Drive item.
struct DriveFileSummary
{
    QString id;
    QString name;
    QString mimeType;
    std::optional<QDateTime> modifiedTime;

    bool isPdf() const { return mimeType == DriveMimeTypes::pdf; }
    bool operator==(const DriveFileSummary &) const = default;
};

enum class DriveFileSort { name, modifiedTime };

// A whole file record, as the tagged-spreadsheet look-ups return it.
struct DriveFile
{
    QString id;
    QString name;
    QStringList parents;
    QMap<QString, QString> appProperties;

    bool operator==(const DriveFile &) const = default;
};

class DriveService
{
public:
    virtual ~DriveService() = default;

    // ---- Files and folders ----

    // The folder's files (not folders), every page; sorted by name (by character code) or by
    // modified time (a missing time counts as the epoch); newest first by default.
    virtual QCoro::Task<QList<DriveFileSummary>> listFiles(QString folderId,
                                                           DriveFileSort sortBy = DriveFileSort::modifiedTime,
                                                           bool descending = true) = 0;
    // At most 200 subfolders, in the server's name order.
    virtual QCoro::Task<QList<DriveFileSummary>> listFolders(QString folderId) = 0;
    // The folder's files, then the files of each immediate subfolder (in listFolders order).
    // Built from this instance's listFiles and listFolders, so a subclass that replaces those
    // gets a matching recursive listing.
    virtual QCoro::Task<QList<DriveFileSummary>> listFilesRecursive(QString folderId);
    virtual QCoro::Task<int> countFilesInFolder(QString folderId) = 0;

    // Yields the new file's id. A lost response is reconciled through the upload marker, so
    // an upload that reached Drive is never reported failed (nor repeated).
    virtual QCoro::Task<QString> uploadFile(QByteArray bytes, QString fileName, QString mimeType,
                                            QString parentFolderId) = 0;
    // Replaces the content (as application/json) of an existing file.
    virtual QCoro::Task<> updateFileBytes(QByteArray bytes, QString fileId) = 0;
    // The whole content; a transfer that stalls for 20 s fails and yields no partial bytes.
    virtual QCoro::Task<QByteArray> downloadFileBytes(QString fileId) = 0;
    // The spreadsheet as an Office Open XML workbook, collected like a download.
    virtual QCoro::Task<QByteArray> exportSheetAsXlsx(QString spreadsheetId) = 0;
    // "" when the answer has no name.
    virtual QCoro::Task<QString> getFileName(QString fileId) = 0;
    virtual QCoro::Task<bool> fileIsInFolder(QString fileId, QString folderId) = 0;
    // The first non-trashed file of exactly that name in the folder.
    virtual QCoro::Task<std::optional<QString>> findFileIdByName(QString name, QString parentFolderId) = 0;

    // Moves the file out of every folder it is in and into the target, renaming it when asked.
    virtual QCoro::Task<> moveFile(QString fileId, QString targetFolderId,
                                   std::optional<QString> renameTo = std::nullopt) = 0;
    // moveFile for files that may live on a shared drive.
    virtual QCoro::Task<> moveFileIntoFolder(QString fileId, QString folderId,
                                             std::optional<QString> renameTo = std::nullopt) = 0;
    // Moves the file into the workspace's Rubbish folder (never trashes, never renames).
    virtual QCoro::Task<> moveFileToRubbish(QString fileId, QString rubbishFolderId) = 0;
    // Moves a file just created at the top of My Drive (a new spreadsheet) into the folder.
    virtual QCoro::Task<> moveNewFileToFolder(QString fileId, QString folderId) = 0;
    virtual QCoro::Task<> renameFile(QString fileId, QString newName) = 0;
    virtual QCoro::Task<> trashFile(QString fileId) = 0;

    virtual QCoro::Task<QString> createFolder(QString name, QString parentId) = 0;
    // The first non-trashed child folder of that name, or nothing.
    virtual QCoro::Task<std::optional<QString>> findChildFolderId(QString name, QString parentId) = 0;
    // The existing child folder of that name, else a new one.
    virtual QCoro::Task<QString> ensureNamedFolder(QString name, QString parentId) = 0;
    // ensureNamedFolder, for the financial-year folders under "Processed Receipts".
    virtual QCoro::Task<QString> ensureProcessedSubfolder(QString name, QString parentId) = 0;

    virtual QCoro::Task<> shareFolderWithAnyone(QString folderId) = 0;
    // Removes the first "anyone" permission only.
    virtual QCoro::Task<> unshareFolderFromAnyone(QString folderId) = 0;
    // The role of the first "anyone" permission ("reader"), or nothing.
    virtual QCoro::Task<std::optional<QString>> anyonePermissionRole(QString fileId) = 0;
    virtual QCoro::Task<bool> isFolderSharedWithAnyone(QString folderId) = 0;

    // ---- File properties ----

    virtual QCoro::Task<> tagAsAppRoot(QString spreadsheetId) = 0;
    virtual QCoro::Task<> tagAsReferenceListsSpreadsheet(QString spreadsheetId) = 0;
    virtual QCoro::Task<> tagAsLogbookSpreadsheet(QString spreadsheetId) = 0;
    virtual QCoro::Task<> tagAsCashbookExport(QString financialYearLabel, QString spreadsheetId) = 0;

    // The first cashbook spreadsheet tagged anywhere in the user's Drive.
    virtual QCoro::Task<std::optional<DriveFile>> findAppRootSpreadsheet() = 0;
    virtual QCoro::Task<std::optional<DriveFile>> findTaggedAppRootSpreadsheetInFolder(QString folderId) = 0;
    // The first spreadsheet of any kind in the folder.
    virtual QCoro::Task<std::optional<QString>> findSpreadsheetInFolder(QString folderId) = 0;
    // The first tagged Reference Lists spreadsheet: in the folder when given, else anywhere.
    virtual QCoro::Task<std::optional<QString>> findReferenceListsSpreadsheet(
        std::optional<QString> withinFolderId = std::nullopt) = 0;
    virtual QCoro::Task<std::optional<QString>> findLogbookSpreadsheet(QString folderId) = 0;
    virtual QCoro::Task<std::optional<QString>> findCashbookExport(QString financialYearLabel) = 0;

    // Read from the Reference Lists spreadsheet first; settings found only in the older place
    // (the cashbook spreadsheet) are copied forward onto it by this read.
    virtual QCoro::Task<std::optional<RegionConfig>> findRegionConfig(
        QString cashbookSpreadsheetId, std::optional<QString> referenceListsSpreadsheetId) = 0;
    virtual QCoro::Task<> writeRegionConfig(QString fileId, RegionConfig config) = 0;
    virtual QCoro::Task<std::optional<CashbookConversionSettings>> findCashbookConversionSettings(
        QString cashbookSpreadsheetId, QString referenceListsSpreadsheetId) = 0;
    virtual QCoro::Task<> writeCashbookConversionSettings(QString fileId, CashbookConversionSettings settings) = 0;
    virtual QCoro::Task<std::optional<EmailFilterPreferences>> findEmailFilterPreferences() = 0;
    // Stores nothing when the user has no Reference Lists spreadsheet.
    virtual QCoro::Task<> writeEmailFilterPreferences(QStringList fileTypes, QString keywords) = 0;
    virtual QCoro::Task<std::optional<DistanceUnit>> findLogbookDistanceUnit(QString fileId) = 0;
    virtual QCoro::Task<> writeLogbookDistanceUnit(QString fileId, DistanceUnit unit) = 0;
    virtual QCoro::Task<> clearLogbookDistanceUnit(QString fileId) = 0;
};

} // namespace pq
