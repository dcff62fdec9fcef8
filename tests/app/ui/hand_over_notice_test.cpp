/*
 * Checks the notice shown after a file is handed over: its wording, its button and the folder the
 * button opens. Hooks stand in for the desktop, so no e-mail program is started and the URLs to
 * open land in a local list. Both steps share one Downloads folder and one presenter, so the
 * second step relies on the file the first one left behind.
 */
#include "ui/hand_over_notice.h"

#include "manual_clock.h"
#include "platform/clipboard.h"
#include "ui/message_presenter.h"
#include "wait_for.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {
namespace {

TEST(HandOverNotice, SavedAndEmailedFilesOfferTheirFolder)
{
    QTemporaryDir root;
    QList<QUrl> opened;
    DesktopFileExportHooks hooks;
    hooks.downloadsFolder = root.filePath("Downloads");
    hooks.handOverFolder = root.filePath("hand-over");
    // The lookup succeeds for whatever program is asked for, and the start below reports success
    // without running a process.
    hooks.findProgram = [](const QString &) { return QStringLiteral("/usr/bin/xdg-email"); };
    hooks.startProgram = [](const QString &, const QStringList &) { return true; };
    hooks.openUrl = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    auto files = std::make_shared<DesktopFileExport>(hooks);
    test::ManualClock clock;
    MemoryClipboard clipboard;
    MessagePresenter messages(clock, clipboard);

    const HandedOverFile saved = test::waitFor(files->downloadBytes("x", "Vehicle Logbook.xlsx", "x"));
    announceHandOver(messages, files, saved);
    EXPECT_EQ(messages.snackText(), QString::fromUtf8("Saved \u201CVehicle Logbook.xlsx\u201D to Downloads."));
    EXPECT_EQ(messages.snackActionLabel(), "Show in folder");
    messages.triggerSnackAction();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(hooks.downloadsFolder)}));
    EXPECT_FALSE(messages.snackShowing());

    // An e-mailed file is in Downloads too, to attach by hand: its folder is offered as well.
    const HandedOverFile mailed = test::waitFor(files->shareBytesToEmail("x", "Vehicle Logbook.xlsx", "x", "Logbook", ""));
    announceHandOver(messages, files, mailed);
    // The name gains "(2)" because the first step already put a file of that name in Downloads.
    EXPECT_EQ(messages.snackText(), QString::fromUtf8("Opened a new e-mail. If \u201CVehicle Logbook (2).xlsx\u201D isn't "
                                                      "attached, attach it from your Downloads folder."));
    EXPECT_EQ(messages.snackActionLabel(), "Show in folder");
    messages.triggerSnackAction();
    // The list is not cleared in between, so it holds one entry per button press.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(hooks.downloadsFolder), QUrl::fromLocalFile(hooks.downloadsFolder)}));
}

} // namespace
} // namespace pq
