#pragma once
// The home screen's counts of waiting, filed and deleted receipts, and the counters of this run.
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/google/google_providers.h"
#include "services/workspace/workspace_providers.h"

namespace pq {

// Files waiting in the inbox ("Receipts To Be Processed"); 0 without an inbox. Never polled:
// screens that change the inbox invalidate it.
QCoro::Task<int> buildPendingReceiptsCount(Ref ref);
inline const FutureProvider<int> pendingReceiptsCountProvider{
    "pendingReceiptsCountProvider", {&appEnvironmentProvider, &workspaceProvider, &driveServiceProvider},
    buildPendingReceiptsCount, Lifetime::AutoDispose};

// Filed receipts: the files of every year folder inside "Processed Receipts" (files directly
// in it are not counted).
QCoro::Task<int> buildProcessedFolderCount(Ref ref);
inline const FutureProvider<int> processedFolderCountProvider{
    "processedFolderCountProvider", {&appEnvironmentProvider, &workspaceProvider, &driveServiceProvider},
    buildProcessedFolderCount, Lifetime::AutoDispose};

QCoro::Task<int> buildRubbishFolderCount(Ref ref);
inline const FutureProvider<int> rubbishFolderCountProvider{
    "rubbishFolderCountProvider", {&appEnvironmentProvider, &workspaceProvider, &driveServiceProvider},
    buildRubbishFolderCount, Lifetime::AutoDispose};

// The counters of this run of the app, raised by the processing screen.
struct SessionStats
{
    int processed = 0;
    int skipped = 0;
    int deleted = 0;
    bool operator==(const SessionStats &) const = default;
};

class SessionStatsNotifier : public Notifier<SessionStats>
{
public:
    SessionStats build(Ref &) override { return {}; }
    void incrementProcessed() { bump(&SessionStats::processed); }
    void incrementSkipped() { bump(&SessionStats::skipped); }
    void incrementDeleted() { bump(&SessionStats::deleted); }

private:
    void bump(int SessionStats::*counter)
    {
        SessionStats next = state();
        ++(next.*counter);
        setState(next);
    }
};
inline const NotifierProvider<SessionStatsNotifier> sessionStatsProvider{"sessionStatsProvider", {}};

} // namespace pq
