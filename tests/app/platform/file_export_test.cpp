/*
 * Tests where exported files land, what the user is told, and what is handed to other programs.
 * The exporter works through hooks, which here lead to temporary folders and to lists that record
 * each program start and opened address. The folder paths are read when hooks() is called, while
 * the switches and the picked folder are read at each use, so a test can change them between calls
 * on one exporter.
 */
#include "platform/file_export.h"

#include "base/exceptions.h"
#include "file_mode.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pq {
namespace {

// The marker makes a file that cannot be opened differ from an empty one in a failed comparison.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A desktop of folders on disk that records what would have been started or opened.
struct RecordingDesktop
{
    // The root stands first because members are initialised in order and the two paths below are
    // built from it. Neither of those folders is created here.
    QTemporaryDir root;
    QString downloads = root.filePath("Downloads");
    QString handOver = root.filePath("data/hand-over");
    bool hasXdgEmail = true;
    bool startsPrograms = true;
    QList<std::pair<QString, QStringList>> started;
    QList<QUrl> opened;
    std::optional<QString> pickedFolder;

    // The hooks keep a pointer to this object, so it must outlive the exporter. The tests declare
    // it first for that reason.
    DesktopFileExportHooks hooks()
    {
        DesktopFileExportHooks h;
        h.downloadsFolder = downloads;
        h.handOverFolder = handOver;
        // An empty path means that the program is not installed.
        h.findProgram = [this](const QString &program) {
            return hasXdgEmail && program == "xdg-email" ? QStringLiteral("/usr/bin/xdg-email") : QString();
        };
        // The start is recorded before the answer is given, so a refused start shows up in the
        // list as well.
        h.startProgram = [this](const QString &program, const QStringList &arguments) {
            started.append({program, arguments});
            return startsPrograms;
        };
        h.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        // A coroutine lambda reaches its captures through the lambda object, which must therefore
        // stay alive until the task is done. An empty result stands for no folder picked.
        h.pickFolder = [this]() -> QCoro::Task<std::optional<QString>> { co_return pickedFolder; };
        return h;
    }
};

TEST(FileExport, DownloadsLandInDownloadsUnderSafeUnusedNames)
{
    RecordingDesktop desktop;
    DesktopFileExport files(desktop.hooks());
    const HandedOverFile first = test::waitFor(files.downloadBytes("one", "2024 Cashbook.xlsx", "x"));
    // Sharing saves to Downloads as well, and as the name is taken by now, the number goes before
    // the extension.
    const HandedOverFile second = test::waitFor(files.shareBytes("two", "2024 Cashbook.xlsx", "x", std::nullopt));
    // Each slash becomes an underscore, so "../a/b.pdf" turns into the single name ".._a_b.pdf"
    // and cannot leave Downloads.
    const HandedOverFile climbing = test::waitFor(files.downloadBytes("three", "../a/b.pdf", "application/pdf"));

    EXPECT_EQ(first.path, QDir(desktop.downloads).filePath("2024 Cashbook.xlsx"));
    EXPECT_EQ(first.notice, QString::fromUtf8("Saved \u201C2024 Cashbook.xlsx\u201D to Downloads."));
    EXPECT_EQ(second.path, QDir(desktop.downloads).filePath("2024 Cashbook (2).xlsx"));
    EXPECT_EQ(climbing.path, QDir(desktop.downloads).filePath(".._a_b.pdf"));
    EXPECT_EQ(fileBytes(first.path), "one");
    EXPECT_EQ(fileBytes(second.path), "two");
    EXPECT_TRUE(first.saved());

    EXPECT_TRUE(files.openContainingFolder(first.path));
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl::fromLocalFile(desktop.downloads)}));
}

TEST(FileExport, EmailSavesIntoDownloadsAndHandsTheFileAndAddressToXdgEmail)
{
    RecordingDesktop desktop;
    QDir().mkpath(desktop.handOver);
    // The old file has to exist before the exporter is built: no export runs before the check, so
    // the clearing must happen during construction.
    QFile leftover(QDir(desktop.handOver).filePath("old.pdf"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    DesktopFileExport files(desktop.hooks());
    EXPECT_FALSE(leftover.exists()) << "what an earlier version left for the mail program is cleared";

    // The title is full of characters a shell would act on. It must arrive unchanged as one
    // argument.
    const QString title = QStringLiteral("2024 Cashbook; rm -rf ~ \"$(x)\"");
    // Only a plain address is passed on; anything else opens the message without one.
    const struct
    {
        // A recipient that starts with dashes could be read as an option by the mail program, and
        // one with a comma names two people.
        const char *recipient;
        bool passed;
    } cases[] = {
        {"client@example.com", true}, {"", false}, {"--attach=/etc/passwd", false},
        {"a@b.com, c@d.com", false},  {"no-at-sign", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.recipient);
        // Starting from an empty list makes the count below cover this case alone.
        desktop.started.clear();
        const HandedOverFile mailed =
            test::waitFor(files.shareBytesToEmail("xlsx", "2024 Cashbook.xlsx", "x", title, c.recipient));
        // The file is on disk, yet the result counts as mailed and not as saved.
        EXPECT_FALSE(mailed.saved());
        // The mail program may drop the attachment: the file waits in Downloads, and the
        // notice says so instead of claiming it is attached.
        EXPECT_EQ(QFileInfo(mailed.path).absolutePath(), QDir(desktop.downloads).absolutePath());
        EXPECT_EQ(fileBytes(mailed.path), "xlsx");
        // Every case saves under the same wanted name, so from the second one on the file is
        // numbered, as in "2024 Cashbook (2).xlsx". The real name is taken from the path.
        const QString name = QFileInfo(mailed.path).fileName();
        EXPECT_EQ(mailed.notice, QStringLiteral("Opened a new e-mail")
                                     + (c.passed ? QStringLiteral(" to ") + c.recipient : QString())
                                     + QString::fromUtf8(". If \u201C") + name
                                     + QString::fromUtf8("\u201D isn't attached, attach it from your Downloads folder."));
        ASSERT_EQ(desktop.started.size(), 1);
        EXPECT_EQ(desktop.started[0].first, "/usr/bin/xdg-email");
        // The lists are compared in order, and the address has to come last, after all options.
        QStringList expected{"--subject", title, "--attach", mailed.path};
        if (c.passed)
            expected << c.recipient;
        EXPECT_EQ(desktop.started[0].second, expected);
    }
}

TEST(FileExport, EmailWithoutAMailProgramSavesAndSaysSo)
{
    RecordingDesktop desktop;
    desktop.hasXdgEmail = false;
    DesktopFileExport files(desktop.hooks());
    const HandedOverFile saved =
        test::waitFor(files.shareBytesToEmail("pdf", "INV-1.pdf", "application/pdf", "INV-1", "client@example.com"));
    // With no mail program the export turns into a plain download, and the address goes unused.
    EXPECT_TRUE(saved.saved());
    EXPECT_EQ(saved.path, QDir(desktop.downloads).filePath("INV-1.pdf"));
    EXPECT_EQ(saved.notice, QString::fromUtf8("No e-mail program was found. Saved \u201CINV-1.pdf\u201D to Downloads."));
    EXPECT_TRUE(desktop.started.isEmpty());

    desktop.hasXdgEmail = true;
    // Here the program is found but will not start. That is an error and not a fallback to saving,
    // and the file already written is taken away again.
    desktop.startsPrograms = false;
    EXPECT_THROW(test::waitFor(files.shareBytesToEmail("pdf", "INV-2.pdf", "application/pdf", "INV-2", "")), StateError);
    EXPECT_FALSE(QFile::exists(QDir(desktop.downloads).filePath("INV-2.pdf"))) << "a file nobody took is not left behind";
}

TEST(FileExport, LinksByEmailOpenAPercentEncodedMailto)
{
    RecordingDesktop desktop;
    DesktopFileExport files(desktop.hooks());
    EXPECT_TRUE(test::waitFor(files.shareLinkTextToEmail("https://drive.example/drive/folders/abc?x=1&y=2 +",
                                                         "Processed Receipts & more")));
    ASSERT_EQ(desktop.opened.size(), 1);
    // The fully encoded form is compared because plain toString() decodes some escapes. A bare "&"
    // in the subject would begin a new field, and a bare "+" may be read as a space.
    EXPECT_EQ(desktop.opened[0].toString(QUrl::FullyEncoded),
              "mailto:?subject=Processed%20Receipts%20%26%20more"
              "&body=https%3A%2F%2Fdrive.example%2Fdrive%2Ffolders%2Fabc%3Fx%3D1%26y%3D2%20%2B");
}

TEST(FileExport, WritesIntoThePickedFolderWithoutReplacing)
{
    RecordingDesktop desktop;
    DesktopFileExport files(desktop.hooks());
    EXPECT_EQ(test::waitFor(files.pickFolder()), std::nullopt);

    const QString picked = desktop.root.filePath("picked");
    QDir().mkpath(picked);
    desktop.pickedFolder = picked;
    const std::optional<QString> folder = test::waitFor(files.pickFolder());
    ASSERT_EQ(folder, picked);
    const QString a = test::waitFor(files.downloadBytesToTree("1", "scan.jpg", "image/jpeg", *folder));
    // The folder is accepted as a file URL too. The numbered name below shows that both forms lead
    // to the same place.
    const QString b = test::waitFor(files.downloadBytesToTree("2", "scan.jpg", "image/jpeg", QUrl::fromLocalFile(*folder).toString()));
    EXPECT_EQ(a, QDir(picked).filePath("scan.jpg"));
    EXPECT_EQ(b, QDir(picked).filePath("scan (2).jpg"));
    // This folder was never made: a missing target is an error and is not created on the way.
    EXPECT_THROW(test::waitFor(files.downloadBytesToTree("3", "x", "x", desktop.root.filePath("gone"))), StateError);
}

} // namespace
} // namespace pq
