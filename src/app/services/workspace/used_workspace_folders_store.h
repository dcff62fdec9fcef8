#pragma once
// Every folder a user has used as a project on this computer, kept in the local file
// "used_workspace_folders_<uid>.txt" (one id per line, in first-use order), so the onboarding
// can mark folders chosen before. Nothing here ever fails its caller.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class DiagnosticLog;

class UsedWorkspaceFoldersStore
{
public:
    virtual ~UsedWorkspaceFoldersStore() = default;
    // The user's folder ids; empty when there is no file or it cannot be read.
    virtual QCoro::Task<QStringList> read(QString uid) = 0;
    // Appends the id unless it is already listed; failures are logged, not thrown.
    virtual QCoro::Task<> add(QString uid, QString folderId) = 0;
};

class FileUsedWorkspaceFoldersStore final : public UsedWorkspaceFoldersStore
{
public:
    // The application documents directory, or nothing when it cannot be found.
    using DirectoryLocator = std::function<std::optional<QString>()>;

    explicit FileUsedWorkspaceFoldersStore(DirectoryLocator documentsDirectory, DiagnosticLog &log);

    QCoro::Task<QStringList> read(QString uid) override;
    QCoro::Task<> add(QString uid, QString folderId) override;

    // The file of the user, or nothing when the uid is not valid or there is no directory.
    std::optional<QString> filePath(const QString &uid) const;

private:
    QStringList readIds(const QString &uid) const;

    DirectoryLocator _documentsDirectory;
    DiagnosticLog &_log;
};

// The platform's used-folders store: the file store in the application documents directory.
std::shared_ptr<UsedWorkspaceFoldersStore> buildPlatformUsedWorkspaceFoldersStore(DiagnosticLog &log);

} // namespace pq
