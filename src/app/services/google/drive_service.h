#pragma once
// The app's only client of Google Drive: listing, uploading, downloading, moving, renaming,
// trashing and sharing files and folders, and the application properties kept on them (tags
// of the workspace's spreadsheets, region settings, export options, e-mail filter choices,
// the logbook's distance unit). Callers hold it through the provider graph only: the
// onboarding demo substitutes an in-memory implementation.
//
// An implementation provides the generic operations (the pure virtual ones: files, folders,
// one-result look-ups, properties, sharing); the tags, the tagged look-ups and the settings
// are written once here over them, so every implementation stores them the same way.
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
#include "core/invoice_settings.h"
#include "core/region_config.h"
#include "services/google/drive_file_properties.h"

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

// A look-up of the non-trashed files that meet every condition given.
struct DriveFileQuery
{
    std::optional<QString> mimeType; // exactly this type
    std::optional<QString> parentId; // directly in this folder
    std::optional<QString> name;     // exactly this name
    std::optional<std::pair<QString, QString>> appProperty; // this key with this value
    // The id is always filled; the name, parents and properties only when asked for.
    bool wholeFile = false;
    // Of several matches, the one created first.
    bool oldestFirst = false;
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
    QCoro::Task<QList<DriveFileSummary>> listFilesRecursive(QString folderId);
    // The number of listFiles entries; an implementation may count with a lighter request.
    virtual QCoro::Task<int> countFilesInFolder(QString folderId);

    // Yields the new file's id. A lost response is reconciled through the upload marker, so
    // an upload that reached Drive is never reported failed (nor repeated).
    virtual QCoro::Task<QString> uploadFile(QByteArray bytes, QString fileName, QString mimeType,
                                            QString parentFolderId) = 0;
    // uploadFile with application properties on the new file; an upload marker among them
    // (DriveKeys::uploadMarker) is the one the upload carries. The default sets them after
    // the upload; an implementation that can sends them with the upload itself, so no file
    // exists without them.
    virtual QCoro::Task<QString> uploadFileWithProperties(QByteArray bytes, QString fileName, QString mimeType,
                                                          QString parentFolderId, DriveAppProperties properties);
    // An empty file of that type (a Google spreadsheet, say) with its folder and properties.
    // The default uploads no bytes with the properties; an implementation that can makes it in
    // one request, so the file is never seen without its folder or its tag.
    virtual QCoro::Task<QString> createFileWithProperties(QString name, QString mimeType, QString parentFolderId,
                                                          DriveAppProperties properties);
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
    QCoro::Task<std::optional<QString>> findFileIdByName(QString name, QString parentFolderId);

    // Moves the file out of every folder it is in and into the target, renaming it when asked;
    // sharedDrives: the file may live on a shared drive.
    virtual QCoro::Task<> reparentFile(QString fileId, QString targetFolderId, std::optional<QString> renameTo,
                                       bool sharedDrives) = 0;
    // Moves the file out of exactly one folder into the target, renaming it when asked; other
    // parents stay. A move that read the parents first could take the file out of a folder
    // another device moved it into meanwhile. This default reparents (for stores with one
    // parent per file).
    virtual QCoro::Task<> moveFileBetween(QString fileId, QString fromFolderId, QString targetFolderId,
                                          std::optional<QString> renameTo, bool sharedDrives);
    // reparentFile within My Drive.
    QCoro::Task<> moveFile(QString fileId, QString targetFolderId, std::optional<QString> renameTo = std::nullopt);
    // reparentFile for files that may live on a shared drive.
    QCoro::Task<> moveFileIntoFolder(QString fileId, QString folderId, std::optional<QString> renameTo = std::nullopt);
    // Moves the file into the workspace's Rubbish folder (never trashes, never renames).
    QCoro::Task<> moveFileToRubbish(QString fileId, QString rubbishFolderId);
    // Moves a file just created at the top of My Drive (a new spreadsheet) into the folder.
    virtual QCoro::Task<> moveNewFileToFolder(QString fileId, QString folderId) = 0;
    virtual QCoro::Task<> renameFile(QString fileId, QString newName) = 0;
    virtual QCoro::Task<> trashFile(QString fileId) = 0;

    virtual QCoro::Task<QString> createFolder(QString name, QString parentId) = 0;
    // The first non-trashed child folder of that name, or nothing.
    QCoro::Task<std::optional<QString>> findChildFolderId(QString name, QString parentId);
    // The same, of several the one created first.
    QCoro::Task<std::optional<QString>> findOldestChildFolderId(QString name, QString parentId);
    // The existing child folder of that name, else a new one.
    QCoro::Task<QString> ensureNamedFolder(QString name, QString parentId);
    // ensureNamedFolder for the financial-year folders under "Processed Receipts", where two
    // windows or devices filing at once may both create one: each ends with the oldest, and a
    // newer one made here is trashed again.
    QCoro::Task<QString> ensureProcessedSubfolder(QString name, QString parentId);
    // Its second half, after a look-up found no such folder: creates one, then settles on the
    // oldest as above.
    QCoro::Task<QString> makeProcessedSubfolder(QString name, QString parentId);

    // The first file the query matches, or nothing. Never misses a match the server holds.
    virtual QCoro::Task<std::optional<DriveFile>> findFirstFile(DriveFileQuery query) = 0;
    // Every file the query matches, every page.
    virtual QCoro::Task<QList<DriveFile>> findFiles(DriveFileQuery query) = 0;

    virtual QCoro::Task<> shareFolderWithAnyone(QString folderId) = 0;
    // Removes the first "anyone" permission only.
    virtual QCoro::Task<> unshareFolderFromAnyone(QString folderId) = 0;
    // The role of the first "anyone" permission ("reader"), or nothing.
    virtual QCoro::Task<std::optional<QString>> anyonePermissionRole(QString fileId) = 0;
    virtual QCoro::Task<bool> isFolderSharedWithAnyone(QString folderId) = 0;

    // ---- File properties ----

    // The file's application properties (empty when it has none).
    virtual QCoro::Task<DriveAppProperties> readAppProperties(QString fileId) = 0;
    // Sets the listed keys (a key without a value is removed); other keys stay as they are.
    virtual QCoro::Task<> writeAppProperties(QString fileId, DrivePropertyWrite properties) = 0;

    QCoro::Task<> tagAsAppRoot(QString spreadsheetId);
    QCoro::Task<> tagAsReferenceListsSpreadsheet(QString spreadsheetId);
    QCoro::Task<> tagAsLogbookSpreadsheet(QString spreadsheetId);
    // Tagged with the year and with the project (the cashbook it was made from), so a project
    // never finds, opens or replaces another project's export of the same year.
    QCoro::Task<> tagAsCashbookExport(QString financialYearLabel, QString spreadsheetId,
                                      QString cashbookSpreadsheetId);

    // The first cashbook spreadsheet tagged anywhere in the user's Drive.
    QCoro::Task<std::optional<DriveFile>> findAppRootSpreadsheet();
    QCoro::Task<std::optional<DriveFile>> findTaggedAppRootSpreadsheetInFolder(QString folderId);
    // The first spreadsheet of any kind in the folder.
    QCoro::Task<std::optional<QString>> findSpreadsheetInFolder(QString folderId);
    // The first tagged Reference Lists spreadsheet: in the folder when given, else anywhere.
    QCoro::Task<std::optional<QString>> findReferenceListsSpreadsheet(std::optional<QString> withinFolderId = std::nullopt);
    QCoro::Task<std::optional<QString>> findLogbookSpreadsheet(QString folderId);
    QCoro::Task<std::optional<QString>> findCashbookExport(QString financialYearLabel,
                                                           QString cashbookSpreadsheetId);

    // Read from the Reference Lists spreadsheet first; settings found only in the older place
    // (the cashbook spreadsheet) are copied forward onto it by this read.
    QCoro::Task<std::optional<RegionConfig>> findRegionConfig(QString cashbookSpreadsheetId,
                                                              std::optional<QString> referenceListsSpreadsheetId);
    QCoro::Task<> writeRegionConfig(QString fileId, RegionConfig config);
    // Sets only the keys of the fields the changes hold, so a value another device wrote
    // meanwhile to any other field stays; nothing is sent for no changes.
    QCoro::Task<> writeRegionConfigChanges(QString fileId, RegionConfigChanges changes);
    QCoro::Task<std::optional<CashbookConversionSettings>> findCashbookConversionSettings(
        QString cashbookSpreadsheetId, QString referenceListsSpreadsheetId);
    QCoro::Task<> writeCashbookConversionSettings(QString fileId, CashbookConversionSettings settings);
    QCoro::Task<std::optional<EmailFilterPreferences>> findEmailFilterPreferences();
    // Stores nothing when the user has no Reference Lists spreadsheet.
    QCoro::Task<> writeEmailFilterPreferences(QStringList fileTypes, QString keywords);
    // Invoice settings as chunked JSON on the file (the Reference Lists spreadsheet). Settings
    // whose JSON needs more than 20 chunks, or that would leave the file with more properties
    // than Drive keeps, are refused with a StateError before anything is written. olderFileId is
    // the cashbook spreadsheet: while the file holds no settings, those an older version left
    // there count as stored, so they may move at their size.
    QCoro::Task<> writeInvoiceSettings(QString fileId, InvoiceSettings settings,
                                       std::optional<QString> olderFileId = std::nullopt);
    // From the Reference Lists spreadsheet; settings found only on the cashbook spreadsheet are
    // copied onto it (a failed copy fails the read).
    QCoro::Task<std::optional<InvoiceSettings>> findInvoiceSettings(QString cashbookSpreadsheetId,
                                                                   QString referenceListsSpreadsheetId);
    QCoro::Task<std::optional<DistanceUnit>> findLogbookDistanceUnit(QString fileId);
    QCoro::Task<> writeLogbookDistanceUnit(QString fileId, DistanceUnit unit);
    QCoro::Task<> clearLogbookDistanceUnit(QString fileId);

private:
    // Where settings are kept: a file by id, or the first file a look-up finds (its
    // properties come with the look-up). Neither: no place.
    struct SettingsPlace
    {
        std::optional<QString> fileId;
        std::optional<DriveFileQuery> lookUp;
    };
    template <typename Settings>
    struct SettingsCodec
    {
        std::optional<Settings> (*read)(const DriveAppProperties &);
        DrivePropertyWrite (*write)(const Settings &);
    };

    QCoro::Task<DriveAppProperties> propertiesAt(SettingsPlace place);
    // Settings from the current place; when it holds none, from the older place, copied
    // forward onto the current one (when there is one) so later reads find them there first.
    template <typename Settings>
    QCoro::Task<std::optional<Settings>> readSettingsCopyingForward(std::optional<QString> currentId,
                                                                    SettingsPlace older,
                                                                    SettingsCodec<Settings> codec);
    QCoro::Task<std::optional<QString>> findFirstId(DriveFileQuery query);
};

} // namespace pq
