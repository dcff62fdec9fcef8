/*
 * Runs bulk downloads of fake Drive folders through the real desktop export into a temporary
 * directory, then compares the files on disk with the counters and texts the download reports. A
 * forwarding wrapper sits in front of the export, so a test can act on the download between two
 * files. The fixture drives a download to its end before anything is checked.
 */
#include "features/share/bulk_folder_download.h"

#include "app/services/workspace_fixture.h"
#include "platform/file_export.h"

#include <QDir>

namespace pq::test {
namespace {

// The desktop implementation writing into a temporary folder; the test may act on the
// dialog just before a given file is written.
class SteppedFileExport final : public FileExport
{
public:
    // Keeps only a reference, so the wrapped export must outlive this object. The fixture declares
    // desktopFiles before files for that reason: members are destroyed in reverse order.
    SteppedFileExport(DesktopFileExport &inner) : _inner(inner) {}
    std::function<void(int)> beforeWrite;
    int writes = 0;

    QCoro::Task<HandedOverFile> shareBytes(QByteArray b, QString n, QString m, std::optional<QString> t) override
    {
        return _inner.shareBytes(std::move(b), std::move(n), std::move(m), std::move(t));
    }
    QCoro::Task<HandedOverFile> shareBytesToEmail(QByteArray b, QString n, QString m, QString t, QString r) override
    {
        return _inner.shareBytesToEmail(std::move(b), std::move(n), std::move(m), std::move(t), std::move(r));
    }
    QCoro::Task<HandedOverFile> downloadBytes(QByteArray b, QString n, QString m) override
    {
        return _inner.downloadBytes(std::move(b), std::move(n), std::move(m));
    }
    QCoro::Task<QString> downloadBytesToTree(QByteArray b, QString n, QString m, QString f) override
    {
        // Counting comes before the hook, so the hook sees 1 for the first file. When it sees 3,
        // two files have been passed on and the third has not been written yet.
        ++writes;
        if (beforeWrite)
            beforeWrite(writes);
        return _inner.downloadBytesToTree(std::move(b), std::move(n), std::move(m), std::move(f));
    }
    QCoro::Task<bool> shareLinkTextToEmail(QString t, QString s) override
    {
        return _inner.shareLinkTextToEmail(std::move(t), std::move(s));
    }
    QCoro::Task<std::optional<QString>> pickFolder() override { return _inner.pickFolder(); }
    bool openContainingFolder(QString path) override { return _inner.openContainingFolder(std::move(path)); }

private:
    DesktopFileExport &_inner;
};

struct BulkFolderDownloadTest : WorkspaceFixture
{
    QTemporaryDir target;
    std::unique_ptr<DesktopFileExport> desktopFiles;
    std::shared_ptr<SteppedFileExport> files;
    QString folder;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        DesktopFileExportHooks hooks;
        // Both folders lie below target, not beside the downloaded files, so written() never
        // counts what lands in them.
        hooks.downloadsFolder = target.filePath("Downloads");
        hooks.handOverFolder = target.filePath("hand-over");
        desktopFiles = std::make_unique<DesktopFileExport>(hooks);
        files = std::make_shared<SteppedFileExport>(*desktopFiles);
        folder = drive->addFolder("FY2024-25");
    }

    void runInto(BulkFolderDownload &download, QStringList folders)
    {
        // The download usually lives on the test's stack and run() gets only a QPointer to it.
        // Blocking here until the task ends keeps the object alive for the whole run.
        test::waitFor(BulkFolderDownload::run(QPointer<BulkFolderDownload>(&download), driveService, files,
                                        std::move(folders), target.path()));
    }

    QStringList written() const
    {
        // Lists plain files directly in target and does not descend, so a download that recreated
        // Drive's subfolders would come up short here.
        QStringList names = QDir(target.path()).entryList(QDir::Files, QDir::Name);
        return names;
    }
};

TEST_F(BulkFolderDownloadTest, EqualNamesBecomeDistinctFilesAndSpreadsheetsComeAsWorkbooks)
{
    // Files 0 to 4 go into the folder itself and 5 to 8 each into a subfolder made on the spot.
    // With the spreadsheet that makes 5 + 4 + 1 = 10 files from a single folder id.
    for (int i = 0; i < 9; ++i)
        drive->addFile("receipt.jpg", i < 5 ? folder : drive->addFolder("sub", folder), "image/jpeg",
                       QByteArray::number(i));
    const QString sheet = sheets->addSpreadsheet("Mileage", {}, folder);
    BulkFolderDownload download("FY2024-25");
    QStringList seen;
    // Progress texts are overwritten as the run goes on, so they are collected at each change;
    // afterwards only the final text could be read.
    QObject::connect(&download, &BulkFolderDownload::changed, [&] { seen << download.statusText(); });
    runInto(download, {folder});

    EXPECT_EQ(download.total(), 10);
    EXPECT_EQ(download.processed(), 10);
    EXPECT_EQ(download.statusText(), QString::fromUtf8("Done \u2014 10 files downloaded."));
    EXPECT_TRUE(seen.contains(QString::fromUtf8("3 of 10 files downloaded\u2026")));
    EXPECT_EQ(download.actionLabel(), "Done");
    const QStringList names = written();
    EXPECT_EQ(names.size(), 10);
    EXPECT_TRUE(names.contains("receipt.jpg"));
    // Nine files share one name. The first keeps it and the ninth carries (9), so the plain name
    // counts as number one.
    EXPECT_TRUE(names.contains("receipt (9).jpg"));
    QFile workbook(QDir(target.path()).filePath("Mileage.xlsx"));
    ASSERT_TRUE(workbook.open(QIODevice::ReadOnly));
    EXPECT_EQ(workbook.readAll(), sheets->exportBytes(sheet));

    bool closed = false;
    // The continuation is attached before act(), which closes the dialog once the run has
    // finished.
    download.closed().then([&] { closed = true; });
    download.act();
    EXPECT_TRUE(waitUntil([&] { return closed; }));
}

TEST_F(BulkFolderDownloadTest, CancelDuringTheThirdFileFinishesItAndStops)
{
    for (int i = 0; i < 10; ++i)
        drive->addFile("scan.pdf", folder, "application/pdf", QByteArray::number(i));
    BulkFolderDownload download("Processed Receipts");
    // During a run the same act() means cancel. The write in progress still goes through, which
    // gives three files out of ten.
    files->beforeWrite = [&](int n) {
        if (n == 3) {
            download.act();
            EXPECT_FALSE(download.actionEnabled()) << "Cancel is pressed once";
        }
    };
    runInto(download, {folder});
    EXPECT_EQ(written().size(), 3);
    EXPECT_EQ(download.processed(), 3);
    EXPECT_EQ(download.statusText(), QString::fromUtf8("Done \u2014 3 files downloaded."));
}

TEST_F(BulkFolderDownloadTest, FailuresAreCountedAndAFailedListingEndsClosable)
{
    for (int i = 0; i < 3; ++i)
        drive->addFile("scan.pdf", folder, "application/pdf", QByteArray::number(i));
    // The trailing slash aims the fault at requests for a single file, so the listing succeeds and
    // one of the three downloads fails.
    cloud.server().addFault("GET", "/drive/v3/files/", fake::Fault{fake::Fault::Kind::Status, 500});
    BulkFolderDownload partly("FY2024-25");
    runInto(partly, {folder});
    // The first number counts the files handled, the failed one included; two reach the disk.
    EXPECT_EQ(partly.statusText(), QString::fromUtf8("Done \u2014 3 of 3 downloaded, 1 failed."));
    EXPECT_EQ(written().size(), 2);

    BulkFolderDownload empty("FY2023-24");
    runInto(empty, {drive->addFolder("FY2023-24")});
    EXPECT_EQ(empty.statusText(), QString::fromUtf8("Done \u2014 0 files downloaded."));
    EXPECT_LT(empty.progress(), 0) << "an indeterminate bar";

    // A refused listing is said in the banners' words; the server's text is in the report.
    cloud.server().addFault("GET", "/drive/v3/files", fake::Fault{fake::Fault::Kind::Status, 503, "Backend Error here"}, 10);
    BulkFolderDownload unlisted("FY2024-25");
    runInto(unlisted, {folder});
    // A failed listing must still leave the run finished with its button enabled, or the dialog
    // could not be closed.
    EXPECT_TRUE(unlisted.finished());
    EXPECT_EQ(unlisted.statusText(),
              QString::fromUtf8("Couldn't list the files: The service is unavailable right now \u2014 try again later."));
    EXPECT_TRUE(unlisted.listingError().report("Download files").contains("Backend Error here"));
    EXPECT_EQ(unlisted.actionLabel(), "Done");
    EXPECT_TRUE(unlisted.actionEnabled());
}

} // namespace
} // namespace pq::test
