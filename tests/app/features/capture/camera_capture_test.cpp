// The camera capture with the file-backed photo source over the real Drive client and the fake
// cloud: the proposed crop, the upload's name and bytes, cancelling, a missing inbox, and failed
// uploads.
#include "app/features/processing/processing_fixture.h"
#include "features/auth/google_auth_actions.h"
#include "features/home/home_controller.h"
#include "features/capture/camera_capture.h"
#include "wait_for.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPromise>
#include <QTemporaryDir>

namespace pq::test {
namespace {

// Stands in for the screen: records what the capture asks and crops as the crop screen would.
class RecordingHost final : public CaptureHost
{
public:
    // isMounted() answers this; a test clears it while a question is open to act as a screen that
    // has gone away.
    bool mounted = true;
    // A cancelled crop still counts in crops and records the proposal and the starting crop; it
    // differs only in answering nullopt.
    bool cropCancelled = false;
    // Runs on over the captures of one test, because the fixture keeps a single host.
    int crops = 0;
    std::optional<ContentBoundsFractions> proposed;
    QRectF startingCrop;
    // The setUploading() calls in order: {true, false} means the dialog was opened once and closed
    // once. capture() does not clear it, so tests that loop over cases do.
    QList<bool> dialog;
    // Borrowed from the fixture and dereferenced by crop() without a check, so it has to point at
    // the current harness's context before a capture starts.
    ScreenContext *context = nullptr;

    bool isMounted() const override { return mounted; }
    // Answers as a user who accepts the proposal untouched: the real CropController turns the
    // bounds into its starting rectangle, and that same rectangle is cut out of the photo.
    QCoro::Task<std::optional<QByteArray>> crop(QByteArray photo, std::optional<ContentBoundsFractions> bounds) override
    {
        ++crops;
        proposed = bounds;
        // Built even when the crop is to be cancelled, so startingCrop is recorded either way.
        CropController screen(*context, photo, bounds);
        startingCrop = screen.cropRect();
        std::optional<QByteArray> cropped;
        if (!cropCancelled)
            cropped = CropController::cropJpeg(screen.image(), screen.cropRect());
        co_return cropped;
    }
    void setUploading(bool open) override { dialog << open; }
};

// The home screen asks for the sign-in actions when it is made; these tests never sign in.
class NoSignIn final : public AuthActions
{
public:
    QCoro::Task<> signIn() override { co_return; }
    QCoro::Task<> signOut() override { co_return; }
    SignInFailureKind classify(const ErrorInfo &) const override { return SignInFailureKind::other; }
};

// The source for a device without a camera, used to check that the photo button is not offered.
class NoCamera final : public PhotoSource
{
public:
    bool hasCamera() const override { return false; }
    QCoro::Task<std::optional<QByteArray>> takePhoto() override { co_return std::nullopt; }
};

// Writes one composited photo to disk and runs captures on it through a FilePhotoSource. The
// photo, source and host last for the whole test, while each run gets a new ScreenHarness and with
// it a new provider container.
struct CameraCapture : ProcessingFixture
{
    QTemporaryDir photoDir;
    QString photoPath;
    std::shared_ptr<FilePhotoSource> source;
    // Gives the date part of the expected names: day 13, month 12, year 26 make
    // Camera_Scan_131226_ followed by the number. It is apart from the fixture's clock, which the
    // harness still gets.
    ManualClock december{QDateTime(QDate(2026, 12, 13), QTime(10, 30))};
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    QRect receipt{700, 150, 600, 1200}; // in a 2000 × 1500 photo
    // Belongs to the harness of the current run, so it is emplaced again whenever the harness is
    // replaced.
    std::optional<ScreenContext> context;

    void SetUp() override
    {
        ProcessingFixture::SetUp();
        QImage image(2000, 1500, QImage::Format_RGB32);
        // The dark table. The crop proposal looks for what differs from the corners, so the
        // corners must not look like the page.
        image.fill(qRgb(40, 36, 30));
        QPainter painter(&image);
        painter.drawImage(receipt, renderReceiptPage(harbourHardwareLines(), "DejaVu Sans", 30));
        // Ends painting before the save, so no painter is still active on the image.
        painter.end();
        photoPath = photoDir.filePath("photo.jpg");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null source.
        ASSERT_TRUE(image.save(photoPath, "JPEG", 90));
        source = std::make_shared<FilePhotoSource>(photoPath);
    }
    // Starts from the fixture's overrides, replaces the environment in place and appends the photo
    // source. The rest of the graph stays as the other processing tests have it.
    std::vector<Override> captureOverrides(std::optional<AppWorkspace> ws, std::shared_ptr<PhotoSource> photos)
    {
        std::vector<Override> list = overrides(ws);
        // The capture names the photo by the day it is taken: 13 December 2026.
        for (Override &o : list) {
            // Overrides are matched by the address of their provider, so the place of the
            // environment in the list does not matter.
            if (o.provider == &appEnvironmentProvider) {
                // A copy with one field changed: network, log and the rest stay those the fixture
                // composed, and the environment that was read is left alone.
                auto env = std::make_shared<AppEnvironment>(*harnessEnvironment());
                env->clock = &december;
                o = appEnvironmentProvider.overrideWithValue(AppEnvironmentPtr(env));
            }
        }
        list.push_back(photoSourceProvider.overrideWithValue(std::move(photos)));
        return list;
    }
    // Builds a short-lived harness from the plain overrides just to read the environment out of
    // its container. It must not use captureOverrides(), which calls this method and would
    // recurse.
    AppEnvironmentPtr harnessEnvironment()
    {
        ScreenHarness probe(overrides(workspace), clock);
        return probe.container.read(appEnvironmentProvider);
    }
    // One whole capture on a new harness. The order matters: the context comes from the new
    // harness, and the host must point at that context before the crop asks for it. An upload
    // failure leaves here as an exception, which the failed-upload test catches.
    std::optional<QString> capture(std::optional<AppWorkspace> ws)
    {
        harness = std::make_unique<ScreenHarness>(captureOverrides(ws, source), clock);
        context.emplace(harness->context());
        host->context = &*context;
        // A QPointer turns null when its object is destroyed, so the capture can notice that the
        // container has gone.
        QPointer<ProviderContainer> container(&harness->container);
        return test::waitFor(captureAndUploadReceipt(host, container));
    }
    QStringList inboxNames()
    {
        QStringList names;
        for (const QString &id : drive->childIds(inboxFolder))
            names << drive->file(id)->name;
        return names;
    }
};

TEST_F(CameraCapture, ProposedBoundsSetTheCropAndTheJpegIsUploadedUnderTheNextNumber)
{
    struct Case
    {
        QStringList waiting;
        QString expected;
    };
    // In the first case 1 and 2 are taken, so 3 follows. In the second, the 9 belongs to 12
    // December and must not count: the highest number for 13 December is 2, giving 3 and not 10.
    const Case cases[] = {
        {{"Camera_Scan_131226_1.jpg", "Camera_Scan_131226_2.jpg"}, "Camera_Scan_131226_3.jpg"},
        // Only the second is left: counting would give 2 again; the highest number gives 3.
        {{"Camera_Scan_131226_2.jpg", "Camera_Scan_121226_9.jpg"}, "Camera_Scan_131226_3.jpg"},
    };
    for (const Case &c : cases) {
        // The photo uploaded by the previous case is still in the inbox and would push the next
        // number up, so each case starts from an empty one.
        for (const QString &id : drive->childIds(inboxFolder))
            drive->removeFile(id);
        for (const QString &name : c.waiting)
            addInboxFile(name, "x");
        const std::optional<QString> id = capture(workspace);
        ASSERT_TRUE(id.has_value());
        const auto *file = drive->file(*id);
        // Fatal, because the checks below dereference the file.
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->name, c.expected);
        EXPECT_EQ(file->mimeType, "image/jpeg");
        EXPECT_TRUE(file->parents.contains(inboxFolder));

        ASSERT_TRUE(host->proposed.has_value());
        // The receipt as fractions of the photo: left 700/2000 = 0.35, top 150/1500 = 0.1, right
        // 1300/2000 = 0.65, bottom 1350/1500 = 0.9. Right and bottom are summed by hand because
        // QRect::right() and bottom() give the last pixel inside, here 1299 and 1349.
        const QRectF expectedCrop(QPointF(receipt.left() / 2000.0, receipt.top() / 1500.0),
                                  QPointF((receipt.left() + receipt.width()) / 2000.0, (receipt.top() + receipt.height()) / 1500.0));
        // 2/600 is about 0.0033, which in this photo is some 6.7 pixels across and 5 pixels down.
        EXPECT_NEAR(host->startingCrop.left(), expectedCrop.left(), 2.0 / 600);
        EXPECT_NEAR(host->startingCrop.right(), expectedCrop.right(), 2.0 / 600);
        EXPECT_NEAR(host->startingCrop.top(), expectedCrop.top(), 2.0 / 600);
        EXPECT_NEAR(host->startingCrop.bottom(), expectedCrop.bottom(), 2.0 / 600);

        // The bytes are the cropped JPEG: about the receipt's size, not the photo's.
        QBuffer buffer;
        buffer.setData(file->content);
        // QImageReader opens the buffer itself, and asking for the size reads the JPEG header
        // without decoding the pixels.
        QImageReader reader(&buffer, "jpeg");
        const QSize size = reader.size();
        // An upload of the uncropped photo would read 2000 × 1500 here, far outside the 8 pixels
        // allowed around 600 × 1200.
        EXPECT_NEAR(size.width(), receipt.width(), 8);
        EXPECT_NEAR(size.height(), receipt.height(), 8);
        EXPECT_EQ(host->dialog, (QList<bool>{true, false}));
        // The host outlives the case; without this the second case would see {true, false, true,
        // false}.
        host->dialog.clear();
    }
}

TEST_F(CameraCapture, CancellingTheCameraOrTheCropUploadsNothing)
{
    addInboxFile("Camera_Scan_131226_1.jpg", "x");
    // With no path the source plays a cancelled camera, so the capture ends before the crop is
    // asked for.
    source->setPath(QString());
    EXPECT_FALSE(capture(workspace).has_value());
    EXPECT_EQ(host->crops, 0);

    source->setPath(photoPath);
    host->cropCancelled = true;
    EXPECT_FALSE(capture(workspace).has_value());
    // Still 1 over both captures, since the first never reached the crop.
    EXPECT_EQ(host->crops, 1);
    // Checked once for both captures: the uploading dialog opens after an accepted crop, not
    // before.
    EXPECT_TRUE(host->dialog.isEmpty());
    EXPECT_EQ(inboxNames(), QStringList{"Camera_Scan_131226_1.jpg"});
}

TEST_F(CameraCapture, MissingInboxClosesTheDialogAndYieldsNothing)
{
    AppWorkspace noInbox = workspace;
    // The map names just the processed folder, so the inbox lookup finds no id. The crop is
    // accepted as usual, which is why the dialog has already opened and must be closed again.
    noInbox.subfolderIds = WorkspaceFolderIds({{WorkspaceFolders::processedReceipts, processedFolder}});
    EXPECT_FALSE(capture(noInbox).has_value());
    EXPECT_EQ(host->dialog, (QList<bool>{true, false}));
    // The fake Drive still has the fixture's inbox folder; nothing may have been put there either.
    EXPECT_TRUE(inboxNames().isEmpty());
}

// The first two faults come out of the capture as exceptions, the third is recovered and answers
// an id. The dialog has to close on both paths.
TEST_F(CameraCapture, FailedUploadClosesTheDialogAndLeavesNothingHalfUploaded)
{
    struct Case
    {
        const char *what;
        fake::Fault fault;
        bool stored; // the photo is in the inbox once and the capture answers its id
    };
    const Case cases[] = {
        {"refused", fake::Fault{.status = 403, .message = "The user's Drive storage quota has been exceeded."}, false},
        {"connection dropped before the upload landed", fake::Fault{.kind = fake::Fault::Kind::DropBeforeApply}, false},
        // Found by its marker, the upload counts as done, and nothing is sent twice.
        {"answer lost after the upload landed", fake::Fault{.kind = fake::Fault::Kind::DropAfterApply}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &id : drive->childIds(inboxFolder))
            drive->removeFile(id);
        host->dialog.clear();
        // Requests of the set-up and of earlier cases must not count among this case's uploads.
        cloud.server().clearJournal();
        cloud.server().addFault("POST", QStringLiteral("/upload/drive/v3/files"), c.fault);
        std::optional<QString> id;
        std::optional<ErrorInfo> failure;
        // The exception is kept rather than checked here, so the dialog and the number of uploads
        // are verified for both outcomes below.
        try {
            id = capture(workspace);
        } catch (...) {
            // Read inside the handler, where the exception is still the current one.
            failure = ErrorInfo::current();
        }
        EXPECT_EQ(host->dialog, (QList<bool>{true, false}));
        int uploads = 0;
        // Each match adds 1. Only POSTs to the upload path count, so a GET that looks for an
        // upload already landed is left out.
        for (const auto &r : journal())
            uploads += r.method == "POST" && r.path.startsWith(QLatin1String("/upload/drive/"));
        // Holds for the lost answer too: a second POST there would put the same photo in the inbox
        // twice.
        EXPECT_EQ(uploads, 1);
        if (c.stored) {
            ASSERT_TRUE(id.has_value());
            EXPECT_EQ(inboxNames(), QStringList{"Camera_Scan_131226_1.jpg"});
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_FALSE(failure->rawText.isEmpty());
            EXPECT_TRUE(inboxNames().isEmpty());
        }
        // A fault left over would hit the next case along with its own.
        cloud.server().clearFaults();
    }
}

TEST_F(CameraCapture, AfterTheUploadTheUserProcessesNowOrQueuesTheReceipt)
{
    struct Case
    {
        const char *what;
        bool processNow;       // the dialog's answer; closing it without one answers the same as "Add to Queue"
        bool leaveWhileAsked;  // the screen goes away while the question is open
        bool opens;
        QString snack;
    };
    // The last case answers "Process Now" like the first, but with the screen gone it must neither
    // open the receipt nor show a snack bar.
    const Case cases[] = {
        {"Process Now", true, false, true, ""},
        {"Add to Queue or closed", false, false, false, "Added to your queue \u2014 find it under Input Receipts."},
        {"screen gone while asked", true, true, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness per case also means new messages, so the snack bar read below belongs to
        // this case.
        harness = std::make_unique<ScreenHarness>(captureOverrides(workspace, source), clock);
        context.emplace(harness->context());
        host->context = &*context;
        host->mounted = true;
        QStringList opened;
        // Stands in for opening the processing screen: notes the file id and returns a future that
        // is already finished, so the intake does not wait for a screen to close.
        auto open = [&opened](QString fileId) {
            opened << fileId;
            QPromise<QVariant> closed;
            closed.start();
            closed.addResult(QVariant()); // the screen's closing answer
            // Finished before the promise goes out of scope; a QPromise destroyed unfinished
            // cancels its future.
            closed.finish();
            return closed.future();
        };
        bool done = false;
        // The coroutine reads its captures through this lambda object, so the lambda is a named
        // local that lives until the run is done.
        auto run = [&]() -> QCoro::Task<> {
            co_await runCameraIntake(host, QPointer<ProviderContainer>(&harness->container), &harness->messages, open);
            done = true;
        };
        // A QCoro task starts at once, so the capture is already under way when the dialog is
        // awaited.
        QCoro::Task<> task = run();
        const auto question = waitForDialog();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->data["title"].toString(), "Process this receipt now?");
        // Set before the answer is given, because the answer lets the intake go on and look at the
        // screen again.
        if (c.leaveWhileAsked)
            host->mounted = false;
        answer(*question, c.processNow);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // Fatal, since the check at the end takes the first opened id.
        ASSERT_EQ(opened.size(), c.opens ? 1 : 0);
        EXPECT_EQ(harness->messages.snackText(), c.snack);
        if (c.opens)
            EXPECT_TRUE(drive->file(opened.front())->parents.contains(inboxFolder));
    }
}

// A photo taken with a full Drive: "Upload failed" says so after its prefix in the banners'
// words; Drive's own text is only in the report and the log.
TEST_F(CameraCapture, AFullDriveIsSaidInWordsWithTheDetailsToCopy)
{
    harness = std::make_unique<ScreenHarness>(captureOverrides(workspace, source), clock);
    context.emplace(harness->context());
    host->context = &*context;
    fake::Fault full{.status = 403, .message = "The user's Drive storage quota has been exceeded."};
    // A 403 also stands for refused access; the reason is what names the full storage.
    full.reason = QStringLiteral("storageQuotaExceeded");
    cloud.server().addFault("POST", QStringLiteral("/upload/drive/v3/files"), full);
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        // A failed upload leaves no receipt to open, so a bare future is enough for the callback.
        co_await runCameraIntake(host, QPointer<ProviderContainer>(&harness->container), &harness->messages,
                                 [](QString) { return QFuture<QVariant>(); });
        done = true;
    };
    QCoro::Task<> task = run();
    const auto told = waitForDialog();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->data["title"].toString(), "Upload failed");
    EXPECT_EQ(told->data["message"].toString(),
              QString::fromUtf8("Could not upload that photo: Your Google Drive storage is full \u2014 free up space in "
                                "Drive or add storage, then try again."));
    // The raw message is looked for in the report, while the exact comparison above shows that it
    // is not in the displayed text.
    EXPECT_TRUE(told->data["error"].value<ErrorDetail>().report("Upload photo").contains(full.message));
    EXPECT_TRUE(logged("Camera capture: upload failed \u2014 ApiException: "));
    // The failure dialog is answered first; the end of the intake is awaited after it.
    answer(*told, true);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(inboxNames().isEmpty());
}

TEST_F(CameraCapture, PhotoButtonIsOfferedOnlyWithACamera)
{
    for (const bool camera : {false, true}) {
        // Both branches are converted to the base pointer because the conditional operator finds
        // no common type for pointers to two unrelated sources.
        std::shared_ptr<PhotoSource> photos = camera ? std::shared_ptr<PhotoSource>(source)
                                                     : std::shared_ptr<PhotoSource>(std::make_shared<NoCamera>());
        std::vector<Override> list = captureOverrides(workspace, photos);
        list.push_back(authActionsProvider.overrideWithValue(std::shared_ptr<AuthActions>(std::make_shared<NoSignIn>())));
        // Declared before the controller, so the controller, which uses its context, is destroyed
        // first.
        ScreenHarness screen(std::move(list), clock);
        HomeController home(
            screen.context(), [](QList<DriveFileSummary>) { return QFuture<QVariant>(); },
            [](QString) { return QFuture<QVariant>(); });
        EXPECT_EQ(home.cameraAvailable(), camera);
    }
}

} // namespace
} // namespace pq::test
