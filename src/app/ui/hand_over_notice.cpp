#include "ui/hand_over_notice.h"

#include "ui/message_presenter.h"

namespace pq {

void announceHandOver(MessagePresenter &messages, std::shared_ptr<FileExport> files, const HandedOverFile &file)
{
    // Every file handed over lies in Downloads, an e-mailed one too (to attach by hand).
    if (file.path.isEmpty() || !files) {
        messages.showAppSnackBar(file.notice);
        return;
    }
    messages.showAppSnackBarWithAction(file.notice, QStringLiteral("Show in folder"),
                                       [files, path = file.path] { files->openContainingFolder(path); });
}

} // namespace pq
