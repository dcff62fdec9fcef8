#pragma once
// The wizard's work with Drive, Sheets and the backend, apart from the screen: looking into a
// chosen folder (reads only), the projects this device used before, the details of a project
// being resumed, and the set-up that Finish runs.
#include "core/app_workspace.h"
#include "core/region_config.h"
#include "services/google/drive_service.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pq {

class AppBootstrapService;
class CategoryBusinessPercentService;
class CategoryService;
class DiagnosticLog;
class SheetsService;
class UsedWorkspaceFoldersStore;

namespace onboarding {

// What a folder holds. Only reads: nothing is created or copied while the user is choosing.
struct FolderLookup
{
    std::optional<DriveFile> rootSpreadsheet;
    std::optional<RegionConfig> region;
    std::optional<QString> referenceListsId;
};
QCoro::Task<FolderLookup> lookIntoFolder(std::shared_ptr<DriveService> drive, QString folderId);

struct KnownProject
{
    QString folderId;
    QString label;
    bool operator==(const KnownProject &) const = default;
};
// The user's used folders that still hold a project, newest first, without the current one.
// A folder that cannot be read is dropped with a log line.
QCoro::Task<QList<KnownProject>> loadKnownProjects(std::shared_ptr<DriveService> drive,
                                                   std::shared_ptr<UsedWorkspaceFoldersStore> usedFolders,
                                                   QString uid, std::optional<QString> currentRoot,
                                                   DiagnosticLog &log);

struct ResumeDetails
{
    QStringList categories;
    QMap<QString, double> percentages;
    bool processedShared = false;
};
// Reads only: a missing Business % tab reads as no percentages (the service would add it).
QCoro::Task<ResumeDetails> loadResumeDetails(std::shared_ptr<SheetsService> sheets,
                                             std::shared_ptr<CategoryService> categories,
                                             std::shared_ptr<CategoryBusinessPercentService> percentages,
                                             QString referenceListsId);

enum class SetupKind { newProject, saveRegion, nothing };

struct SetupPlan
{
    SetupKind kind = SetupKind::newProject;
    QString folderId;
    QStringList columns;
    QMap<QString, double> percentages;
    RegionConfig region;
    QString regionFileId; // saveRegion: where the configuration goes
};

struct SetupServices
{
    std::shared_ptr<AppBootstrapService> bootstrap;
    std::shared_ptr<DriveService> drive;
    std::shared_ptr<SheetsService> sheets;
    std::shared_ptr<CategoryService> categories;
    std::shared_ptr<CategoryBusinessPercentService> percentages;
};

// The set-up itself. A new project whose folder already holds the tagged spreadsheets of an
// earlier attempt is completed from them instead of being made a second time.
QCoro::Task<> runSetup(SetupServices services, SetupPlan plan);

} // namespace onboarding
} // namespace pq
