#include "features/home/home_providers.h"

#include "base/error_info.h"
#include "services/diagnostics/diagnostic_log.h"

#include <vector>

namespace pq {

namespace {

QString elapsedText(Clock &clock, milliseconds start)
{
    return QString::number((clock.monotonic() - start).count()) + QStringLiteral("ms");
}

// A count and what its log line adds after the number.
struct FolderCount
{
    int count = 0;
    QString detail;
};
using FolderCounter = QCoro::Task<FolderCount> (*)(std::shared_ptr<DriveService>, QString);

QCoro::Task<FolderCount> countFolderFiles(std::shared_ptr<DriveService> drive, QString folder)
{
    const int count = co_await drive->countFilesInFolder(std::move(folder));
    co_return FolderCount{count, QString()};
}

// The files of every year folder inside the folder, counted at the same time.
QCoro::Task<FolderCount> countYearFolderFiles(std::shared_ptr<DriveService> drive, QString folder)
{
    const QList<DriveFileSummary> years = co_await drive->listFolders(std::move(folder));
    std::vector<QCoro::Task<int>> counts;
    for (const DriveFileSummary &year : years)
        counts.push_back(drive->countFilesInFolder(year.id));
    int sum = 0;
    std::exception_ptr firstFailure;
    for (auto &count : counts) {
        try {
            sum += co_await std::move(count);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    co_return FolderCount{sum, QStringLiteral(" across ") + QString::number(years.size()) + QStringLiteral(" year folder")
                                   + (years.size() == 1 ? QString() : QStringLiteral("s"))};
}

// One of the workspace's folders counted with `counter`, its start, result and failure logged
// with the time taken; 0 without a workspace or without that folder.
QCoro::Task<int> countWorkspaceFolder(Ref ref, QString label, QString folderName, FolderCounter counter)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    Clock &clock = *env->clock;
    DiagnosticLog &log = *env->log;
    const milliseconds start = clock.monotonic();
    log.log(QStringLiteral("HomeStats: fetching ") + label + QStringLiteral(" count"));
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return 0;
    const std::optional<QString> folder = workspace->subfolderId(folderName);
    if (!folder)
        co_return 0;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    try {
        QString folderId = *folder;
        const FolderCount counted = co_await counter(std::move(drive), std::move(folderId));
        log.log(QStringLiteral("HomeStats: ") + label + QStringLiteral(" count = ") + QString::number(counted.count)
                + counted.detail + QStringLiteral(" (") + elapsedText(clock, start) + QLatin1Char(')'));
        co_return counted.count;
    } catch (...) {
        logFailureSummary(log, QStringLiteral("HomeStats: ") + label + QStringLiteral(" count fetch failed after ")
                + elapsedText(clock, start) + QStringLiteral(" — "), std::current_exception());
        throw;
    }
}

} // namespace

QCoro::Task<int> buildPendingReceiptsCount(Ref ref)
{
    QString label = QStringLiteral("Remaining");
    QString folder = WorkspaceFolders::receiptsToBeProcessed;
    return countWorkspaceFolder(std::move(ref), std::move(label), std::move(folder), countFolderFiles);
}

QCoro::Task<int> buildProcessedFolderCount(Ref ref)
{
    QString label = QStringLiteral("Processed");
    QString folder = WorkspaceFolders::processedReceipts;
    return countWorkspaceFolder(std::move(ref), std::move(label), std::move(folder), countYearFolderFiles);
}

QCoro::Task<int> buildRubbishFolderCount(Ref ref)
{
    QString label = QStringLiteral("Deleted");
    QString folder = WorkspaceFolders::rubbish;
    return countWorkspaceFolder(std::move(ref), std::move(label), std::move(folder), countFolderFiles);
}

} // namespace pq
