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

} // namespace

QCoro::Task<int> buildPendingReceiptsCount(Ref ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    Clock &clock = *env->clock;
    DiagnosticLog &log = *env->log;
    const milliseconds start = clock.monotonic();
    log.log(QStringLiteral("HomeStats: fetching Remaining count"));
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return 0;
    const std::optional<QString> inbox = workspace->subfolderId(WorkspaceFolders::receiptsToBeProcessed);
    if (!inbox)
        co_return 0;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    try {
        const int count = co_await drive->countFilesInFolder(*inbox);
        log.log(QStringLiteral("HomeStats: Remaining count = ") + QString::number(count) + QStringLiteral(" (")
                + elapsedText(clock, start) + QLatin1Char(')'));
        co_return count;
    } catch (...) {
        log.log(QStringLiteral("HomeStats: Remaining count fetch failed after ") + elapsedText(clock, start)
                + QStringLiteral(" — ") + ErrorInfo::current().message);
        throw;
    }
}

QCoro::Task<int> buildProcessedFolderCount(Ref ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    Clock &clock = *env->clock;
    DiagnosticLog &log = *env->log;
    const milliseconds start = clock.monotonic();
    log.log(QStringLiteral("HomeStats: fetching Processed count"));
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return 0;
    const std::optional<QString> folder = workspace->subfolderId(WorkspaceFolders::processedReceipts);
    if (!folder)
        co_return 0;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    try {
        const QList<DriveFileSummary> years = co_await drive->listFolders(*folder);
        // Every year folder counted at the same time.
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
        log.log(QStringLiteral("HomeStats: Processed count = ") + QString::number(sum) + QStringLiteral(" across ")
                + QString::number(years.size()) + QStringLiteral(" year folder")
                + (years.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" (")
                + elapsedText(clock, start) + QLatin1Char(')'));
        co_return sum;
    } catch (...) {
        log.log(QStringLiteral("HomeStats: Processed count fetch failed after ") + elapsedText(clock, start)
                + QStringLiteral(" — ") + ErrorInfo::current().message);
        throw;
    }
}

QCoro::Task<int> buildRubbishFolderCount(Ref ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    Clock &clock = *env->clock;
    DiagnosticLog &log = *env->log;
    const milliseconds start = clock.monotonic();
    log.log(QStringLiteral("HomeStats: fetching Deleted count"));
    const std::optional<AppWorkspace> workspace = co_await ref.awaitFuture(workspaceProvider);
    if (!workspace)
        co_return 0;
    const std::optional<QString> folder = workspace->subfolderId(WorkspaceFolders::rubbish);
    if (!folder)
        co_return 0;
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    try {
        const int count = co_await drive->countFilesInFolder(*folder);
        log.log(QStringLiteral("HomeStats: Deleted count = ") + QString::number(count) + QStringLiteral(" (")
                + elapsedText(clock, start) + QLatin1Char(')'));
        co_return count;
    } catch (...) {
        log.log(QStringLiteral("HomeStats: Deleted count fetch failed after ") + elapsedText(clock, start)
                + QStringLiteral(" — ") + ErrorInfo::current().message);
        throw;
    }
}

} // namespace pq
