#pragma once
// The export area's providers: the hand-over of files to the desktop.
#include "platform/file_export.h"
#include "platform/state/state.h"
#include "services/app_environment.h"

namespace pq {

// The one FileExport of the run: Downloads, xdg-email, the environment's browser for mailto:
// and folders, the environment's folder dialog. Tests override it with their own folders.
std::shared_ptr<FileExport> buildFileExport(Ref &ref);
inline const Provider<std::shared_ptr<FileExport>> fileExportProvider{"fileExportProvider", {&appEnvironmentProvider},
                                                                     buildFileExport};

} // namespace pq
