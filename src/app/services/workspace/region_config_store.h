#pragma once
// The region configuration of the current workspace, read from its Reference Lists spreadsheet
// (a configuration found only on the cashbook spreadsheet is copied forward by that read).
// Nothing without a user or a workspace, and nothing when none is stored: the workspace is
// then not set up yet.
#include "core/region_config.h"
#include "services/google/google_providers.h"
#include "services/workspace/workspace_providers.h"

namespace pq {

class RegionConfigNotifier : public AsyncNotifier<std::optional<RegionConfig>>
{
public:
    QCoro::Task<std::optional<RegionConfig>> build(Ref ref) override;
};

inline const AsyncNotifierProvider<RegionConfigNotifier> regionConfigProvider{
    "regionConfigProvider", {&authStateProvider, &workspaceProvider, &driveServiceProvider}};

} // namespace pq
