#pragma once
// The example workspace of the onboarding demo: the unchanged workspace set-up and receipts
// repository run over the in-memory Drive and Sheets, so the cashbook view shows exactly what
// a project would hold after those receipts were saved, and nothing reaches the user's Drive,
// the backend or the device. The demo scope's providers are made from it.
#include "core/app_workspace.h"
#include "core/region_config.h"
#include "platform/state/state.h"
#include "services/demo/demo_drive_service.h"
#include "services/demo/demo_receipt.h"
#include "services/demo/demo_sheets_service.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace pq {

class Clock;
class DiagnosticLog;

struct OnboardingDemoBacking
{
    std::shared_ptr<DemoSheetsService> sheets;
    std::shared_ptr<DemoDriveService> drive;
    AppWorkspace workspace;
    RegionConfig regionConfig;
};

// The demo workspace's region: day-first dates, a July year, "$" and "Tax" at 10 % included.
RegionConfig onboardingDemoRegion();
inline const QString onboardingDemoFolderId = QStringLiteral("onboarding-demo-folder");

// Sets up the example project and appends the receipts one after another (a receipt dated
// before the current financial year is moved to its first day). Fails with the first error;
// no partial backing is returned.
QCoro::Task<OnboardingDemoBacking> buildOnboardingDemoBacking(QList<DemoReceipt> receipts, Clock &clock,
                                                              DiagnosticLog &log);

// The providers the cashbook view reads, replaced by the backing's: Drive, Sheets, the
// workspace, the region and the category, business-percentage and receipts services.
std::vector<Override> onboardingDemoScope(const OnboardingDemoBacking &backing);

} // namespace pq
