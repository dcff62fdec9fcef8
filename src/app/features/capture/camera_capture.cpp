/*
 * Takes a photo through cropping to an upload in the Drive inbox, and runs the crop screen used on
 * the way. runCameraIntake awaits captureAndUploadReceipt, which waits in turn for the photo, the
 * proposed bounds, the host's crop, the workspace, the inbox listing and the upload. An empty
 * optional means a quiet stop, while an exception travels up to runCameraIntake, which logs it and
 * tells the user. CropController keeps its rectangle in fractions of the image and pops the JPEG
 * as its screen's result, which cropOnCropScreen turns into an optional.
 */
#include "features/capture/camera_capture.h"

#include "base/exceptions.h"
#include "core/app_workspace.h"
#include "features/home/receipt_intake.h"
#include "platform/router/router.h"
#include "services/app_environment.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/google_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/message_presenter.h"
#include "ui/screen_component.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageWriter>
#include <QRegularExpression>

namespace pq {

QString cameraScanFileName(const QString &base, const QList<DriveFileSummary> &inbox)
{
    // The base is escaped so its characters match literally. The pattern is anchored at the start
    // alone, so whatever follows the digits is ignored, and nine digits at most still fit an int.
    const QRegularExpression numbered(QLatin1Char('^') + QRegularExpression::escape(base) + QStringLiteral("_(\\d{1,9})"));
    int highest = 0;
    for (const DriveFileSummary &file : inbox) {
        const QRegularExpressionMatch match = numbered.match(file.name);
        if (match.hasMatch())
            highest = std::max(highest, match.captured(1).toInt());
    }
    // Waiting names ending in _1.jpg and _3.jpg give _4.jpg, leaving the gap at 2 unused; an empty
    // list gives _1.jpg.
    return base + QLatin1Char('_') + QString::number(highest + 1) + QStringLiteral(".jpg");
}

namespace {

// Closes the upload dialog on every way out once it was opened.
struct UploadDialog
{
    std::shared_ptr<CaptureHost> host;
    bool open = false;
    void show()
    {
        host->setUploading(true);
        open = true;
    }
    void close()
    {
        // The flag lets the explicit close and the destructor both run, the second doing nothing.
        // A host whose screen has gone is not called.
        if (open && host->isMounted())
            host->setUploading(false);
        open = false;
    }
    ~UploadDialog() { close(); }
};

} // namespace

QCoro::Task<std::optional<QString>> captureAndUploadReceipt(std::shared_ptr<CaptureHost> host,
                                                            QPointer<ProviderContainer> container)
{
    // Either can go away during a wait, so they are tested again after a wait when the next step
    // depends on them.
    if (!container || !host->isMounted())
        co_return std::nullopt;
    std::shared_ptr<PhotoSource> source = container->read(photoSourceProvider);
    const AppEnvironmentPtr environment = container->read(appEnvironmentProvider);
    DiagnosticLog &log = *environment->log;
    Clock &clock = *environment->clock;

    const std::optional<QByteArray> photo = co_await source->takePhoto();
    if (!photo)
        co_return std::nullopt;
    // Detection and cropping each consume the bytes they are given, so each gets its own copy of
    // the full photo. Missing bounds are no reason to stop; they go to the crop as they are.
    QByteArray forBounds = *photo;
    const std::optional<ContentBoundsFractions> bounds = co_await detectContentBoundsFromImageBytes(std::move(forBounds), log);
    if (!host->isMounted())
        co_return std::nullopt;
    QByteArray forCrop = *photo;
    const std::optional<QByteArray> cropped = co_await host->crop(std::move(forCrop), bounds);
    if (!cropped || !host->isMounted() || !container)
        co_return std::nullopt;

    // Declared before the remaining waits, so an early return or an exception destroys it and
    // closes the dialog before the caller carries on. The failure dialog in runCameraIntake
    // therefore does not open on top of it.
    UploadDialog dialog{host};
    dialog.show();
    const std::optional<AppWorkspace> workspace = co_await container->awaitFuture(workspaceProvider);
    if (!workspace || !container)
        co_return std::nullopt;
    const std::optional<QString> inbox = workspace->subfolderId(WorkspaceFolders::receiptsToBeProcessed);
    if (!inbox)
        co_return std::nullopt;

    std::optional<RegionConfig> region;
    // The region decides nothing but the date order in the file name, so failing to load it must
    // not cost the user the photo.
    try {
        region = co_await container->awaitFuture(regionConfigProvider);
    } catch (...) {
        region.reset(); // the day-month-year order stands in
    }
    if (!container)
        co_return std::nullopt;
    const QString base = cameraScanBaseFileName(
        clock.now(), region ? region->dateFormatPreference : DateFormatPreference::dayMonthYear);
    // Holding the service here lets the listing and the upload go on without the container, which
    // is not used after this point.
    std::shared_ptr<DriveService> drive = container->read(driveServiceProvider);
    QList<DriveFileSummary> waiting;
    try {
        QString folder = *inbox;
        waiting = co_await drive->listFiles(std::move(folder));
    } catch (...) {
        // The listing serves the numbering alone. If it fails, the list is empty, the name gets
        // number 1 and the upload still goes ahead.
        logFailureSummary(log, QStringLiteral("Camera capture: inbox listing for naming failed: "), std::current_exception());
        waiting.clear();
    }
    QByteArray bytes = *cropped;
    QString name = cameraScanFileName(base, waiting);
    QString mimeType = QStringLiteral("image/jpeg");
    QString parent = *inbox;
    // The upload is not dropped when the host's screen has gone: the id is still returned, and
    // just the calls to the host are skipped.
    const QString id = co_await drive->uploadFile(std::move(bytes), std::move(name), std::move(mimeType), std::move(parent));
    if (host->isMounted())
        host->uploaded();
    dialog.close();
    co_return id;
}

QCoro::Task<> runCameraIntake(std::shared_ptr<CaptureHost> host, QPointer<ProviderContainer> container,
                              MessagePresenter *messages, OpenCapturedFile open)
{
    std::optional<QString> uploaded;
    std::optional<ErrorInfo> failure;
    // Read before the capture starts, so a failure can still be logged if the container has gone
    // by then.
    const AppEnvironmentPtr environment = container ? container->read(appEnvironmentProvider) : nullptr;
    try {
        uploaded = co_await captureAndUploadReceipt(host, container);
    } catch (...) {
        // Kept for after the handler, because C++ does not allow co_await inside a catch block and
        // the failure dialog has to be awaited.
        failure = ErrorInfo::current();
    }
    if (failure) {
        if (environment)
            logFailureSummary(*environment->log, QStringLiteral("Camera capture: upload failed — "), failure->error);
        // The log entry above is written even when the screen has gone; the dialog needs a screen
        // to appear on.
        if (host->isMounted()) {
            QString title = QStringLiteral("Upload failed");
            QString prefix = QStringLiteral("Could not upload that photo: ");
            ErrorDetail detail = ErrorDetail::from(*failure);
            QString label = QStringLiteral("Upload photo");
            co_await messages->showFailureDialog(std::move(title), std::move(prefix), std::move(detail), std::move(label));
        }
        co_return;
    }
    if (!uploaded || !host->isMounted())
        co_return;
    QString title = QStringLiteral("Process this receipt now?");
    QString text = QStringLiteral("You can process it right away, or add it to your queue and come back to it later.");
    QString later = QStringLiteral("Add to Queue");
    QString now = QStringLiteral("Process Now");
    // The photo is already in the inbox when this is asked. Answering no therefore changes nothing
    // in Drive and just shows where to find the receipt.
    const bool processNow = co_await messages->confirm(std::move(title), std::move(text), std::move(later), std::move(now));
    if (!host->isMounted())
        co_return;
    if (processNow) {
        QFuture<QVariant> closed = open(*uploaded);
        co_await closed;
    } else {
        messages->showAppSnackBar(QStringLiteral("Added to your queue — find it under Input Receipts."));
    }
}

// ---------------------------------------------------------------------------------------------

const QString CropController::croppingText = QStringLiteral("Cropping photo…");
const QString CropController::failedTitle = QStringLiteral("Crop failed");
const UserWords CropController::failedText = u"Could not crop that image.";

namespace {

// Without a proposal the crop starts inset from the edges, so its handles are easy to grab.
constexpr double defaultInset = 0.1;
// The smallest crop, as a share of each side.
constexpr double minimumSide = 0.05;

} // namespace

CropController::CropController(const ScreenContext &context, QByteArray imageBytes,
                               std::optional<ContentBoundsFractions> initialBounds, QObject *parent)
    : ScreenController(context, parent), _image(QImage::fromData(imageBytes))
{
    // The proposal is given as four edges, while the fallback is a position and a size: an inset
    // of 0.1 gives x and y 0.1 with width and height 0.8.
    if (initialBounds)
        _crop = QRectF(QPointF(initialBounds->left, initialBounds->top), QPointF(initialBounds->right, initialBounds->bottom));
    else
        _crop = QRectF(defaultInset, defaultInset, 1 - 2 * defaultInset, 1 - 2 * defaultInset);
}

// Each named edge moves while the opposite one stays put, stopping at the smallest crop. With the
// right edge at 0.9, dragging the left one to 0.95 leaves it at 0.85. Edge names are searched for
// within the string, so their order and separator do not matter.
void CropController::dragHandle(const QString &edges, double x, double y)
{
    QRectF next = _crop;
    x = std::clamp(x, 0.0, 1.0);
    y = std::clamp(y, 0.0, 1.0);
    if (edges.contains(QStringLiteral("left")))
        next.setLeft(std::min(x, next.right() - minimumSide));
    if (edges.contains(QStringLiteral("right")))
        next.setRight(std::max(x, next.left() + minimumSide));
    if (edges.contains(QStringLiteral("top")))
        next.setTop(std::min(y, next.bottom() - minimumSide));
    if (edges.contains(QStringLiteral("bottom")))
        next.setBottom(std::max(y, next.top() + minimumSide));
    assign(_crop, next, &CropController::cropRectChanged);
}

QByteArray CropController::cropJpeg(const QImage &image, const QRectF &fractions)
{
    if (image.isNull())
        throw StateError(failedText);
    // A 4000 by 3000 image with the default crop gives 3200 by 2400 pixels from (400, 300).
    // Position and size are rounded separately and can overshoot: 5 pixels wide with left 0.1 and
    // width 0.9 gives 1 plus 5, so the result is cut to the image.
    const QRect pixels = QRect(int(std::lround(fractions.left() * image.width())), int(std::lround(fractions.top() * image.height())),
                               int(std::lround(fractions.width() * image.width())), int(std::lround(fractions.height() * image.height())))
                             .intersected(image.rect());
    // A small crop of a tiny image can round to nothing: 0.05 of 5 pixels is 0.
    if (pixels.isEmpty())
        throw StateError(failedText);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(PhotoSource::jpegQuality);
    if (!writer.write(image.copy(pixels)))
        throw StateError(failedText);
    return bytes;
}

void CropController::done()
{
    // A second tap while the first crop is still being made must not start another or pop the
    // screen twice.
    if (_cropping)
        return;
    assign(_cropping, true, &CropController::croppingChanged);
    // Copies taken now, so the work does not read the controller's members and a later drag cannot
    // change this crop.
    QImage image = _image;
    const QRectF crop = _crop;
    using Cropped = std::optional<QByteArray>;
    ActionWork<Cropped> work = [image, crop]() -> QCoro::Task<Cropped> {
        // The image and rectangle are passed as parameters because a coroutine keeps its
        // parameters in its own frame, but not the captures of the lambda it came from. Using the
        // captures directly would leave them dangling once that lambda is destroyed.
        return [](QImage image, QRectF crop) -> QCoro::Task<Cropped> {
            Cropped bytes;
            try {
                bytes = cropJpeg(image, crop);
            } catch (const StateError &) {
                bytes.reset(); // told in a dialog; the screen stays for another try
            }
            co_return bytes;
        }(image, crop);
    };
    MessagePresenter *presenter = &messages();
    runAction<Cropped>(
        std::move(work),
        [this, presenter](Cropped bytes) {
            if (bytes) {
                // The cropping flag stays set on success, so done() cannot start again while the
                // screen closes.
                router().pop(QVariant(*bytes));
                return;
            }
            // Cleared before the message, since otherwise the guard at the top of done() would
            // block another try.
            assign(_cropping, false, &CropController::croppingChanged);
            ActionWork<void> tell = [presenter] {
                QString title = failedTitle;
                QString text = failedText.text();
                return presenter->showAppMessageDialog(std::move(title), std::move(text));
            };
            runAction(std::move(tell), ActionOptions{.showsBusy = false, .staysBusyOnSuccess = false, .successMessage = {}});
        },
        ActionOptions{.showsBusy = false, .staysBusyOnSuccess = false, .successMessage = {}});
}

QFuture<QVariant> openCropScreen(const ScreenContext &context, QByteArray photo, std::optional<ContentBoundsFractions> bounds)
{
    auto *controller = new CropController(context, std::move(photo), bounds);
    return context.router.push(QStringLiteral("CropScreen"), screenComponent(QStringLiteral("features/capture/CropScreen.qml")),
                               controller);
}

// The context is taken by value because a reference might not last until the user closes the
// screen.
QCoro::Task<std::optional<QByteArray>> cropOnCropScreen(ScreenContext context, QByteArray photo,
                                                        std::optional<ContentBoundsFractions> bounds)
{
    QFuture<QVariant> closed = openCropScreen(context, std::move(photo), bounds);
    const QVariant result = co_await closed;
    std::optional<QByteArray> cropped;
    // Leaving without a crop gives no bytes. An empty array is treated the same way, so the caller
    // never receives an empty photo to upload.
    if (result.canConvert<QByteArray>() && !result.toByteArray().isEmpty())
        cropped = result.toByteArray();
    co_return cropped;
}

} // namespace pq
