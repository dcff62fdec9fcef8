#pragma once
// Telling the user where a handed-over file went: the snack bar offers to show its folder
// (an e-mailed file lies in Downloads too, to attach it by hand when the mail program did not).
#include "platform/file_export.h"

#include <memory>

namespace pq {

class MessagePresenter;

void announceHandOver(MessagePresenter &messages, std::shared_ptr<FileExport> files, const HandedOverFile &file);

} // namespace pq
