#include "services/google/drive_service.h"

#include "base/exceptions.h"

#include <exception>

namespace pq {

namespace {

DriveFileQuery spreadsheets()
{
    DriveFileQuery query;
    query.mimeType = QString(DriveMimeTypes::spreadsheet);
    return query;
}

DriveFileQuery taggedSpreadsheets(QLatin1String key, QString value)
{
    DriveFileQuery query = spreadsheets();
    query.appProperty = std::pair<QString, QString>(QString(key), std::move(value));
    return query;
}

DriveFileQuery appRootLookUp()
{
    DriveFileQuery query = taggedSpreadsheets(DriveKeys::root, QStringLiteral("true"));
    query.wholeFile = true;
    return query;
}

// What invoiceSettingsFromProperties reads: the chunked JSON or the older one key per field.
bool holdsInvoiceSettings(const DriveAppProperties &properties)
{
    return properties.contains(invoiceSettingsChunkKey(0)) || properties.contains(QStringLiteral("pqivBizName"));
}

// Drive answers a write that leaves a file more than 30 properties with a bare refusal: it is
// said before anything is written. The settings of a workspace's file all keep their room but
// the invoice settings an older version stored past theirs, so those are what to shorten.
QCoro::Task<> refuseWritePastDriveLimits(DriveService *drive, QString fileId, DrivePropertyWrite write)
{
    const DriveAppProperties current = co_await drive->readAppProperties(std::move(fileId));
    const std::optional<UserWords> broken = drivePropertyLimitBroken(current, write);
    if (!broken)
        co_return;
    UserWords text = UserWords(u"The settings can't be saved: %1").arg(*broken);
    if (holdsInvoiceSettings(current))
        text += u" Shorten the longest invoicing details (default notes, payment details, address) in Invoicing "
                u"settings to make room, then try again.";
    throw StateError(text);
}

} // namespace

QCoro::Task<QList<DriveFileSummary>> DriveService::listFilesRecursive(QString folderId)
{
    QList<DriveFileSummary> all = co_await listFiles(folderId);
    const QList<DriveFileSummary> folders = co_await listFolders(folderId);

    // The subfolder listings run at the same time; the result keeps the folders' order. Every
    // listing is awaited before a failure is passed on, so none outlives this call.
    std::vector<QCoro::Task<QList<DriveFileSummary>>> listings;
    listings.reserve(folders.size());
    for (const DriveFileSummary &folder : folders) {
        QString subfolderId = folder.id;
        listings.push_back(listFiles(std::move(subfolderId)));
    }
    std::exception_ptr firstError;
    for (auto &listing : listings) {
        try {
            all.append(co_await std::move(listing));
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
    co_return all;
}

QCoro::Task<int> DriveService::countFilesInFolder(QString folderId)
{
    const QList<DriveFileSummary> files = co_await listFiles(std::move(folderId));
    co_return int(files.size());
}

QCoro::Task<QString> DriveService::createFileWithProperties(QString name, QString mimeType, QString parentFolderId,
                                                           DriveAppProperties properties)
{
    co_return co_await uploadFileWithProperties(QByteArray(), std::move(name), std::move(mimeType),
                                                std::move(parentFolderId), std::move(properties));
}

QCoro::Task<QString> DriveService::uploadFileWithProperties(QByteArray bytes, QString fileName, QString mimeType,
                                                           QString parentFolderId, DriveAppProperties properties)
{
    const QString id = co_await uploadFile(std::move(bytes), std::move(fileName), std::move(mimeType),
                                           std::move(parentFolderId));
    DrivePropertyWrite write;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        write.append({it.key(), it.value()});
    QString fileId = id;
    co_await writeAppProperties(std::move(fileId), std::move(write));
    co_return id;
}

QCoro::Task<std::optional<QString>> DriveService::findFirstId(DriveFileQuery query)
{
    const std::optional<DriveFile> file = co_await findFirstFile(std::move(query));
    if (!file || file->id.isEmpty())
        co_return std::nullopt;
    co_return file->id;
}

QCoro::Task<std::optional<QString>> DriveService::findFileIdByName(QString name, QString parentFolderId)
{
    DriveFileQuery query;
    query.parentId = std::move(parentFolderId);
    query.name = std::move(name);
    co_return co_await findFirstId(std::move(query));
}

// ---- Moving ----

QCoro::Task<> DriveService::moveFileBetween(QString fileId, QString fromFolderId, QString targetFolderId,
                                            std::optional<QString> renameTo, bool sharedDrives)
{
    Q_UNUSED(fromFolderId);
    co_await reparentFile(std::move(fileId), std::move(targetFolderId), std::move(renameTo), sharedDrives);
}

QCoro::Task<> DriveService::moveFile(QString fileId, QString targetFolderId, std::optional<QString> renameTo)
{
    co_await reparentFile(std::move(fileId), std::move(targetFolderId), std::move(renameTo), false);
}

QCoro::Task<> DriveService::moveFileIntoFolder(QString fileId, QString folderId, std::optional<QString> renameTo)
{
    co_await reparentFile(std::move(fileId), std::move(folderId), std::move(renameTo), true);
}

QCoro::Task<> DriveService::moveFileToRubbish(QString fileId, QString rubbishFolderId)
{
    std::optional<QString> noRename;
    co_await reparentFile(std::move(fileId), std::move(rubbishFolderId), std::move(noRename), false);
}

// ---- Folders ----

QCoro::Task<std::optional<QString>> DriveService::findChildFolderId(QString name, QString parentId)
{
    DriveFileQuery query;
    query.mimeType = QString(DriveMimeTypes::folder);
    query.parentId = std::move(parentId);
    query.name = std::move(name);
    co_return co_await findFirstId(std::move(query));
}

QCoro::Task<QString> DriveService::ensureNamedFolder(QString name, QString parentId)
{
    QString lookupName = name;
    QString lookupParent = parentId;
    const std::optional<QString> existing = co_await findChildFolderId(std::move(lookupName), std::move(lookupParent));
    if (existing)
        co_return *existing;
    co_return co_await createFolder(std::move(name), std::move(parentId));
}

QCoro::Task<std::optional<QString>> DriveService::findOldestChildFolderId(QString name, QString parentId)
{
    DriveFileQuery query;
    query.mimeType = QString(DriveMimeTypes::folder);
    query.parentId = std::move(parentId);
    query.name = std::move(name);
    query.oldestFirst = true;
    co_return co_await findFirstId(std::move(query));
}

QCoro::Task<QString> DriveService::ensureProcessedSubfolder(QString name, QString parentId)
{
    QString lookupName = name;
    QString lookupParent = parentId;
    const std::optional<QString> existing =
        co_await findOldestChildFolderId(std::move(lookupName), std::move(lookupParent));
    if (existing)
        co_return *existing;
    QString made = co_await makeProcessedSubfolder(std::move(name), std::move(parentId));
    co_return made;
}

QCoro::Task<QString> DriveService::makeProcessedSubfolder(QString name, QString parentId)
{
    QString createName = name;
    QString createParent = parentId;
    const QString created = co_await createFolder(std::move(createName), std::move(createParent));
    // Another window or device may have created the same year folder between the look-up and
    // the creation: every one keeps the oldest, so the year's files never spread over two.
    std::optional<QString> oldest;
    try {
        QString againName = name;
        QString againParent = parentId;
        oldest = co_await findOldestChildFolderId(std::move(againName), std::move(againParent));
    } catch (...) {
        oldest.reset(); // unknown: the new folder serves, as it would without a race
    }
    if (!oldest || *oldest == created)
        co_return created;
    try {
        QString extra = created;
        co_await trashFile(std::move(extra));
    } catch (...) {
        // An empty extra folder left behind is harmless: the oldest is used either way.
    }
    co_return *oldest;
}

// ---- Tags ----

QCoro::Task<> DriveService::tagAsAppRoot(QString spreadsheetId)
{
    DrivePropertyWrite tag{{DriveKeys::root, QStringLiteral("true")}};
    co_await writeAppProperties(std::move(spreadsheetId), std::move(tag));
}

QCoro::Task<> DriveService::tagAsReferenceListsSpreadsheet(QString spreadsheetId)
{
    DrivePropertyWrite tag{{DriveKeys::referenceLists, QStringLiteral("true")}};
    co_await writeAppProperties(std::move(spreadsheetId), std::move(tag));
}

QCoro::Task<> DriveService::tagAsLogbookSpreadsheet(QString spreadsheetId)
{
    DrivePropertyWrite tag{{DriveKeys::logbook, QStringLiteral("true")}};
    co_await writeAppProperties(std::move(spreadsheetId), std::move(tag));
}

QCoro::Task<> DriveService::tagAsCashbookExport(QString financialYearLabel, QString spreadsheetId,
                                               QString cashbookSpreadsheetId)
{
    DrivePropertyWrite tag{{DriveKeys::cashbookExportFy, financialYearLabel},
                           {DriveKeys::cashbookExportOf, cashbookSpreadsheetId + QLatin1Char('/') + financialYearLabel}};
    co_await writeAppProperties(std::move(spreadsheetId), std::move(tag));
}

QCoro::Task<std::optional<DriveFile>> DriveService::findAppRootSpreadsheet()
{
    DriveFileQuery query = appRootLookUp();
    const std::optional<DriveFile> file = co_await findFirstFile(std::move(query));
    if (!file || file->id.isEmpty())
        co_return std::nullopt;
    co_return file;
}

QCoro::Task<std::optional<DriveFile>> DriveService::findTaggedAppRootSpreadsheetInFolder(QString folderId)
{
    DriveFileQuery query = appRootLookUp();
    query.parentId = std::move(folderId);
    const std::optional<DriveFile> file = co_await findFirstFile(std::move(query));
    if (!file || file->id.isEmpty())
        co_return std::nullopt;
    co_return file;
}

QCoro::Task<std::optional<QString>> DriveService::findSpreadsheetInFolder(QString folderId)
{
    DriveFileQuery query = spreadsheets();
    query.parentId = std::move(folderId);
    co_return co_await findFirstId(std::move(query));
}

QCoro::Task<std::optional<QString>> DriveService::findReferenceListsSpreadsheet(std::optional<QString> withinFolderId)
{
    DriveFileQuery query = taggedSpreadsheets(DriveKeys::referenceLists, QStringLiteral("true"));
    query.parentId = std::move(withinFolderId);
    co_return co_await findFirstId(std::move(query));
}

QCoro::Task<std::optional<QString>> DriveService::findLogbookSpreadsheet(QString folderId)
{
    DriveFileQuery query = taggedSpreadsheets(DriveKeys::logbook, QStringLiteral("true"));
    query.parentId = std::move(folderId);
    // Two devices creating the logbook at once leave two; every device settles on the first.
    query.oldestFirst = true;
    co_return co_await findFirstId(std::move(query));
}

QCoro::Task<std::optional<QString>> DriveService::findCashbookExport(QString financialYearLabel,
                                                                    QString cashbookSpreadsheetId)
{
    DriveFileQuery query = taggedSpreadsheets(DriveKeys::cashbookExportOf,
                                              cashbookSpreadsheetId + QLatin1Char('/') + financialYearLabel);
    co_return co_await findFirstId(std::move(query));
}

// ---- Settings ----

QCoro::Task<DriveAppProperties> DriveService::propertiesAt(SettingsPlace place)
{
    if (place.fileId) {
        if (place.fileId->isEmpty())
            co_return DriveAppProperties{};
        co_return co_await readAppProperties(std::move(*place.fileId));
    }
    if (place.lookUp) {
        const std::optional<DriveFile> file = co_await findFirstFile(std::move(*place.lookUp));
        if (file && !file->id.isEmpty())
            co_return file->appProperties;
    }
    co_return DriveAppProperties{};
}

template <typename Settings>
QCoro::Task<std::optional<Settings>> DriveService::readSettingsCopyingForward(std::optional<QString> currentId,
                                                                              SettingsPlace older,
                                                                              SettingsCodec<Settings> codec)
{
    SettingsPlace current{currentId, std::nullopt};
    const DriveAppProperties currentProperties = co_await propertiesAt(std::move(current));
    if (std::optional<Settings> settings = codec.read(currentProperties))
        co_return settings;

    const DriveAppProperties olderProperties = co_await propertiesAt(std::move(older));
    std::optional<Settings> settings = codec.read(olderProperties);
    if (settings && currentId && !currentId->isEmpty()) {
        QString target = *currentId;
        DrivePropertyWrite copy = codec.write(*settings);
        co_await writeAppProperties(std::move(target), std::move(copy));
    }
    co_return std::optional<Settings>(settings);
}

QCoro::Task<std::optional<RegionConfig>> DriveService::findRegionConfig(
    QString cashbookSpreadsheetId, std::optional<QString> referenceListsSpreadsheetId)
{
    std::optional<QString> current = referenceListsSpreadsheetId;
    if (!current) {
        std::optional<QString> anywhere;
        current = co_await findReferenceListsSpreadsheet(std::move(anywhere));
    }
    // Older workspaces kept the region keys on the cashbook spreadsheet: the given one, or
    // without a Reference Lists id, the tagged one.
    SettingsPlace older;
    if (referenceListsSpreadsheetId)
        older.fileId = std::move(cashbookSpreadsheetId);
    else
        older.lookUp = appRootLookUp();
    SettingsCodec<RegionConfig> codec{regionConfigFromProperties, regionConfigProperties};
    co_return co_await readSettingsCopyingForward(std::move(current), std::move(older), codec);
}

QCoro::Task<> DriveService::writeRegionConfig(QString fileId, RegionConfig config)
{
    DrivePropertyWrite properties = regionConfigProperties(config);
    // Drive answers an over-long property with a bare 400 naming the key; refuse before sending.
    refuseUnstorableSettings(properties);
    co_await refuseWritePastDriveLimits(this, fileId, properties);
    co_await writeAppProperties(std::move(fileId), std::move(properties));
}

QCoro::Task<> DriveService::writeRegionConfigChanges(QString fileId, RegionConfigChanges changes)
{
    DrivePropertyWrite properties = regionConfigChangeProperties(changes);
    if (properties.isEmpty())
        co_return;
    refuseUnstorableSettings(properties);
    co_await refuseWritePastDriveLimits(this, fileId, properties);
    co_await writeAppProperties(std::move(fileId), std::move(properties));
}

QCoro::Task<std::optional<CashbookConversionSettings>> DriveService::findCashbookConversionSettings(
    QString cashbookSpreadsheetId, QString referenceListsSpreadsheetId)
{
    std::optional<QString> current = std::move(referenceListsSpreadsheetId);
    SettingsPlace older{std::move(cashbookSpreadsheetId), std::nullopt};
    SettingsCodec<CashbookConversionSettings> codec{cashbookConversionSettingsFromProperties,
                                                    cashbookConversionSettingsProperties};
    co_return co_await readSettingsCopyingForward(std::move(current), std::move(older), codec);
}

QCoro::Task<> DriveService::writeCashbookConversionSettings(QString fileId, CashbookConversionSettings settings)
{
    DrivePropertyWrite properties = cashbookConversionSettingsProperties(settings);
    co_await refuseWritePastDriveLimits(this, fileId, properties);
    co_await writeAppProperties(std::move(fileId), std::move(properties));
}

QCoro::Task<std::optional<EmailFilterPreferences>> DriveService::findEmailFilterPreferences()
{
    std::optional<QString> anywhere;
    std::optional<QString> referenceLists = co_await findReferenceListsSpreadsheet(std::move(anywhere));
    SettingsPlace place{std::move(referenceLists), std::nullopt};
    if (!place.fileId)
        co_return std::nullopt;
    const DriveAppProperties properties = co_await propertiesAt(std::move(place));
    co_return emailFilterPreferencesFromProperties(properties);
}

QCoro::Task<> DriveService::writeEmailFilterPreferences(QStringList fileTypes, QString keywords)
{
    std::optional<QString> anywhere;
    const std::optional<QString> referenceLists = co_await findReferenceListsSpreadsheet(std::move(anywhere));
    if (!referenceLists)
        co_return;
    QString fileId = *referenceLists;
    DrivePropertyWrite properties = emailFilterPreferencesProperties(fileTypes, keywords);
    co_await refuseWritePastDriveLimits(this, fileId, properties);
    co_await writeAppProperties(std::move(fileId), std::move(properties));
}

QCoro::Task<> DriveService::writeInvoiceSettings(QString fileId, InvoiceSettings settings,
                                                 std::optional<QString> olderFileId)
{
    DrivePropertyWrite properties = invoiceSettingsProperties(settings);
    // Drive refuses a write that leaves a file with more than 30 app properties or a property
    // over 124 bytes; say so before writing rather than pass on its bare refusal. Settings that
    // Drive would take now but that leave the file's other settings too few properties are
    // refused too: saving those later would fail. Their size is judged where they are kept now.
    const DriveAppProperties current = co_await readAppProperties(fileId);
    DriveAppProperties stored = current;
    if (olderFileId && !holdsInvoiceSettings(current)) {
        DriveAppProperties older = co_await readAppProperties(std::move(*olderFileId));
        if (holdsInvoiceSettings(older))
            stored = std::move(older);
    }
    if (const std::optional<UserWords> broken = invoiceSettingsRoomBroken(current, properties, stored)) {
        throw StateError(UserWords(u"The invoice settings can't be saved: %1 Shorten the longest invoicing details "
                                   u"(default notes, payment details, address) in Invoicing settings and try again.")
                             .arg(*broken));
    }
    co_await writeAppProperties(std::move(fileId), std::move(properties));
}

QCoro::Task<std::optional<InvoiceSettings>> DriveService::findInvoiceSettings(QString cashbookSpreadsheetId,
                                                                              QString referenceListsSpreadsheetId)
{
    const DriveAppProperties current = co_await readAppProperties(referenceListsSpreadsheetId);
    if (std::optional<InvoiceSettings> found = invoiceSettingsFromProperties(current))
        co_return found;
    const DriveAppProperties older = co_await readAppProperties(std::move(cashbookSpreadsheetId));
    std::optional<InvoiceSettings> settings = invoiceSettingsFromProperties(older);
    // Settings an older version stored past the room the Reference Lists spreadsheet leaves them
    // are still read; they move once a save has shortened them.
    if (settings && !invoiceSettingsRoomBroken(current, invoiceSettingsProperties(*settings))) {
        InvoiceSettings copy = *settings;
        co_await writeInvoiceSettings(std::move(referenceListsSpreadsheetId), std::move(copy));
    }
    co_return settings;
}

QCoro::Task<std::optional<DistanceUnit>> DriveService::findLogbookDistanceUnit(QString fileId)
{
    SettingsPlace place{std::move(fileId), std::nullopt};
    const DriveAppProperties properties = co_await propertiesAt(std::move(place));
    co_return logbookDistanceUnitFromProperties(properties);
}

QCoro::Task<> DriveService::writeLogbookDistanceUnit(QString fileId, DistanceUnit unit)
{
    DrivePropertyWrite properties{{DriveKeys::logbookUnit, distanceUnitName(unit)}};
    co_await writeAppProperties(std::move(fileId), std::move(properties));
}

QCoro::Task<> DriveService::clearLogbookDistanceUnit(QString fileId)
{
    DrivePropertyWrite properties{{DriveKeys::logbookUnit, std::nullopt}};
    co_await writeAppProperties(std::move(fileId), std::move(properties));
}

} // namespace pq
