#pragma once
// Drive over a small in-memory tree of folders and files, for the example workspace of the
// demos: the unchanged set-up, receipts repository and cashbook view run over it and nothing
// ever reaches the user's Drive. It makes no network request at all.
//
// Lenient (the demo): an id without a node reads as holding nothing, and an operation that
// changes a file acts on a fresh placeholder node named after the id. Strict (tests): an
// operation on an id without a node fails as Drive would (404); moving a new spreadsheet into
// its folder makes its node in both modes, since the in-memory Sheets makes none.
//
// Tags and settings are application properties, written by DriveService over the generic
// operations here, so they are stored and found exactly as on Drive; trashing a node forgets
// them with it. Exporting a workbook is not available and fails.
#include "services/google/drive_service.h"

#include <memory>
#include <vector>

namespace pq {

class Clock;

class DemoDriveService final : public DriveService
{
public:
    enum class Mode { lenient, strict };

    explicit DemoDriveService(std::shared_ptr<Clock> clock, Mode mode = Mode::lenient);

    QCoro::Task<QList<DriveFileSummary>> listFiles(QString folderId, DriveFileSort sortBy = DriveFileSort::modifiedTime,
                                                   bool descending = true) override;
    QCoro::Task<QList<DriveFileSummary>> listFolders(QString folderId) override;
    QCoro::Task<QString> uploadFile(QByteArray bytes, QString fileName, QString mimeType,
                                    QString parentFolderId) override;
    QCoro::Task<> updateFileBytes(QByteArray bytes, QString fileId) override;
    QCoro::Task<QByteArray> downloadFileBytes(QString fileId) override;
    QCoro::Task<QByteArray> exportSheetAsXlsx(QString spreadsheetId) override;
    QCoro::Task<QString> getFileName(QString fileId) override;
    QCoro::Task<bool> fileIsInFolder(QString fileId, QString folderId) override;
    QCoro::Task<> reparentFile(QString fileId, QString targetFolderId, std::optional<QString> renameTo,
                               bool sharedDrives) override;
    QCoro::Task<> moveNewFileToFolder(QString fileId, QString folderId) override;
    QCoro::Task<> renameFile(QString fileId, QString newName) override;
    QCoro::Task<> trashFile(QString fileId) override;
    QCoro::Task<QString> createFolder(QString name, QString parentId) override;
    QCoro::Task<std::optional<DriveFile>> findFirstFile(DriveFileQuery query) override;
    QCoro::Task<QList<DriveFile>> findFiles(DriveFileQuery query) override;
    QCoro::Task<> shareFolderWithAnyone(QString folderId) override;
    QCoro::Task<> unshareFolderFromAnyone(QString folderId) override;
    QCoro::Task<std::optional<QString>> anyonePermissionRole(QString fileId) override;
    QCoro::Task<bool> isFolderSharedWithAnyone(QString folderId) override;
    QCoro::Task<DriveAppProperties> readAppProperties(QString fileId) override;
    QCoro::Task<> writeAppProperties(QString fileId, DrivePropertyWrite properties) override;

    // What the tree holds, for tests and diagnostics.
    struct Node
    {
        QString id;
        QString name;
        QString mimeType;
        QStringList parents;
        QByteArray bytes;
        std::optional<QDateTime> modifiedTime;
        DriveAppProperties appProperties;
        std::optional<QString> anyoneRole;

        bool isFolder() const { return mimeType == DriveMimeTypes::folder; }
        bool operator==(const Node &) const = default;
    };
    const std::vector<Node> &nodes() const { return _nodes; }
    const Node *find(const QString &id) const;

private:
    Node *lookUp(const QString &id);
    // The node to change: a placeholder is appended for an unknown id (strict: fails).
    Node &nodeToChange(const QString &id);
    // Strict mode refuses reads of unknown ids too.
    void checkKnown(const QString &id) const;
    QList<DriveFileSummary> children(const QString &folderId, bool folders) const;
    // The nodes a look-up matches, in creation order; at most `wanted` of them (0: all).
    QList<DriveFile> matching(const DriveFileQuery &query, int wanted) const;
    QString nextId(QLatin1String prefix);

    std::shared_ptr<Clock> _clock;
    Mode _mode;
    std::vector<Node> _nodes; // in creation order; the first match of a look-up is the oldest
    int _nextId = 0;
};

} // namespace pq
