#pragma once
// Telling the user where a handed-over file went: a saved file's snack bar offers to show its
// folder; an e-mailed one just says so.
#include "platform/file_export.h"

#include <memory>

namespace pq {

class MessagePresenter;

void announceHandOver(MessagePresenter &messages, std::shared_ptr<FileExport> files, const HandedOverFile &file);

} // namespace pq
