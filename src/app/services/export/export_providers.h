#pragma once
// The export area's providers: the hand-over of files to the desktop and the cashbook export.
#include "platform/file_export.h"
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/export/cashbook_export_service.h"
#include "services/google/google_providers.h"
#include "services/reference_lists/reference_lists_providers.h"

namespace pq {

// The one FileExport of the run: Downloads, xdg-email, the environment's browser for mailto:
// and folders, the environment's folder dialog. Tests override it with their own folders.
std::shared_ptr<FileExport> buildFileExport(Ref &ref);
inline const Provider<std::shared_ptr<FileExport>> fileExportProvider{"fileExportProvider", {&appEnvironmentProvider},
                                                                     buildFileExport};

std::shared_ptr<CashbookExportService> buildCashbookExportService(Ref &ref);
inline const Provider<std::shared_ptr<CashbookExportService>> cashbookExportServiceProvider{
    "cashbookExportServiceProvider",
    {&appEnvironmentProvider, &sheetsServiceProvider, &driveServiceProvider, &receiptsRepositoryProvider,
     &categoryServiceProvider, &categoryBusinessPercentServiceProvider, &googleAuthServiceProvider},
    buildCashbookExportService};

} // namespace pq
