/*
 * Runs the screen that works through a queue of receipt files: it takes a file's bytes from the
 * cache or from Drive, decodes them into pages, reads their text and then builds an entry form
 * over the screen's draft. Each load takes a new generation number, and code that resumes after a
 * wait checks it, so a superseded load or a closed screen changes nothing. Methods change plain
 * fields first and then call refresh(), which compares the watched values with those last
 * announced and emits the signals of those that differ. Rescans, item highlights and taps on boxes
 * work on the pages and text results a load has left behind.
 */
#include "features/processing/receipt_processing_controller.h"

#include "features/processing/receipt_screen_presenters.h"

#include "features/receipts/entry_form_dialogs.h"
#include "features/receipts/entry_form_view.h"
#include "base/exceptions.h"
#include "core/number_text.h"
#include "features/home/home_providers.h"
#include "features/receipts/entry_form_controller.h"
#include "services/ocr/receipt_image_decoding.h"
#include "features/receipts/receipt_ocr_runner.h"
#include "features/reprocess/rescan_progress.h"
#include "platform/router/router.h"
#include "services/app_environment.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/google_providers.h"
#include "services/ocr/ocr_cache_entry.h"
#include "services/ocr/ocr_providers.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/workspace_providers.h"
#include "ui/message_presenter.h"

#include <cmath>
#include <functional>
#include <algorithm>

namespace pq {

// A list of files wins over the single fileId. A single file gets an empty name, because only its
// id and MIME type are known here. An empty queue makes the controller start out finished.
QList<DriveFileSummary> ReceiptProcessingRequest::queue() const
{
    if (!files.isEmpty())
        return files;
    if (fileId.isEmpty())
        return {};
    return {DriveFileSummary{fileId, QString(), mimeType, std::nullopt}};
}

// ---- Change notification ----

struct ReceiptProcessingController::Shown
{
    using Value = std::function<QVariant(const ReceiptProcessingController &)>;
    using Signal = void (ReceiptProcessingController::*)();
    // Getters paired with the signal that announces them. An entry's position here is also its
    // position in values, so the two lists must grow together.
    std::vector<std::pair<Value, Signal>> watched;
    // What each getter returned when it was last compared in refresh(), or at construction.
    QList<QVariant> values;
};

namespace {

// The text handed to QML as a box's kind. A value outside the four cases ends in an empty string.
QString kindName(OcrCandidateKind kind)
{
    switch (kind) {
    case OcrCandidateKind::merchant:
        return QStringLiteral("merchant");
    case OcrCandidateKind::date:
        return QStringLiteral("date");
    case OcrCandidateKind::price:
        return QStringLiteral("price");
    case OcrCandidateKind::item:
        return QStringLiteral("item");
    }
    return QString();
}

AppEnvironmentPtr environmentOf(ProviderContainer &container)
{
    return container.read(appEnvironmentProvider);
}

} // namespace

// Ties each role name used in QML to a field of the row. boxIndex is the box's position in
// visibleBoxes() at the time of the last refresh().
RowsModel<OverlayBoxRow> *makeOverlayBoxModel(QObject *parent)
{
    return new RowsModel<OverlayBoxRow>(
        {{"boxIndex", [](const OverlayBoxRow &r) { return QVariant(r.index); }},
         {"boxLeft", [](const OverlayBoxRow &r) { return QVariant(r.left); }},
         {"boxTop", [](const OverlayBoxRow &r) { return QVariant(r.top); }},
         {"boxWidth", [](const OverlayBoxRow &r) { return QVariant(r.width); }},
         {"boxHeight", [](const OverlayBoxRow &r) { return QVariant(r.height); }},
         {"kind", [](const OverlayBoxRow &r) { return QVariant(r.kind); }},
         {"value", [](const OverlayBoxRow &r) { return QVariant(r.value); }}},
        parent);
}

// Sets the starting state, registers the watched values and takes their first snapshot before
// refresh() and startLoad() run. A request without files begins finished and loads nothing.
ReceiptProcessingController::ReceiptProcessingController(const ScreenContext &context, ReceiptProcessingRequest request,
                                                         QObject *parent)
    : ScreenController(context, parent), _clock(*environmentOf(context.container)->clock),
      _log(*environmentOf(context.container)->log),
      _filer(std::make_shared<ReceiptFiler>(context.container, _clock, _log)),
      _draft(std::make_shared<ReceiptDraftController>()), _files(request.queue()),
      _transform(new OverlayTransform(this)),
      _boxes(makeOverlayBoxModel(this)),
      _chips(makeStatChipModel(this)),
      _shown(std::make_unique<Shown>())
{
    _runner = makeReceiptScreenOcrRunner(_clock, context.container, _log);
    _runnerScreen = std::make_shared<ReceiptScreenOcrPrompts>(this, messages());
    QPointer<ReceiptProcessingController> screen(this);
    // The form's own save dialogs, with this screen's duplicate comparison.
    _formDialogs = std::make_unique<EntryFormDialogs>(messages(), _clock);
    _formDialogs->setDuplicateDialog([screen](ReceiptEntry stored, ReceiptEntry entry, RegionConfig region, bool exact) {
        return screen->compareDuplicate(std::move(stored), std::move(entry), std::move(region), exact);
    });
    // An index outside the queue is pulled to the nearest end: with 3 files, 7 becomes 2 and -1
    // becomes 0.
    _currentIndex = _files.isEmpty() ? 0 : std::clamp(request.initialIndex, 0, int(_files.size()) - 1);
    _finished = _files.isEmpty();
    // Set here rather than left to load(), so that the very first state read from outside is
    // "loading" and not "content" without any pages.
    _loading = !_files.isEmpty();
    _loadingPage = _loading ? std::optional<int>(1) : std::nullopt;

    // refresh() emits in the order of this list, so an entry whose handlers rely on another signal
    // having gone out must stand after that one.
    auto &w = _shown->watched;
    using C = ReceiptProcessingController;
    w.push_back({[](const C &c) { return QVariant(c.queueNames()); }, &C::queueNamesChanged});
    // A drop-down given a new list of names goes back to its first entry: the shown file's
    // index is announced again with every new list, after it, whether or not it moved.
    w.push_back({[](const C &c) { return QVariant(QVariantList{c.currentIndex(), c.queueNames()}); },
                 &C::currentIndexChanged});
    w.push_back({[](const C &c) { return QVariant(c.showQueue()); }, &C::showQueueChanged});
    w.push_back({[](const C &c) { return QVariant(c.remaining()); }, &C::remainingChanged});
    w.push_back({[](const C &c) { return QVariant(c.loading()); }, &C::loadingChanged});
    w.push_back({[](const C &c) { return QVariant(c.rescanning()); }, &C::rescanningChanged});
    w.push_back({[](const C &c) { return QVariant(c.canRescan()); }, &C::canRescanChanged});
    w.push_back({[](const C &c) { return QVariant(c.hasPages()); }, &C::hasPagesChanged});
    w.push_back({[](const C &c) { return QVariant(c.highlightsOn()); }, &C::highlightsOnChanged});
    w.push_back({[](const C &c) { return QVariant(c.peeking()); }, &C::peekingChanged});
    w.push_back({[](const C &c) { return QVariant(c.sideBySide()); }, &C::sideBySideChanged});
    w.push_back({[](const C &c) { return QVariant(c.showTextZoom()); }, &C::showTextZoomChanged});
    w.push_back({[](const C &c) { return QVariant(c.textZoom()); }, &C::textZoomChanged});
    // Watches the key and not the bare state, because the key carries the file's index: going from
    // one loading file to the next is still announced.
    w.push_back({[](const C &c) { return QVariant(c.contentKey()); }, &C::contentStateChanged});
    w.push_back({[](const C &c) { return QVariant(c.slideDirection()); }, &C::slideDirectionChanged});
    w.push_back({[](const C &c) { return QVariant(c.loadingText()); }, &C::loadingTextChanged});
    w.push_back({[](const C &c) { return QVariant(c.decodeError()); }, &C::decodeErrorChanged});
    w.push_back({[](const C &c) { return QVariant::fromValue(c.loadError()); }, &C::loadErrorChanged});
    w.push_back({[](const C &c) { return QVariant(c.actionErrorLabel()); }, &C::actionErrorLabelChanged});
    // One signal covers all five values. The cache key stands in for the picture, so a new image
    // of the same size on the same page still counts as a change.
    w.push_back({[](const C &c) {
                     return QVariant(QVariantList{c.pageCount(), c.pageIndex(), c.pageWidth(), c.pageHeight(),
                                                  c.pageImage().cacheKey()});
                 },
                 &C::pageChanged});
    w.push_back({[](const C &c) { return QVariant(c.quarterTurns()); }, &C::quarterTurnsChanged});
    // Scale and both offsets are compared together, so a pan without a change of zoom is announced
    // too.
    w.push_back({[](const C &c) {
                     return QVariant(QVariantList{c._transform->scale(), c._transform->translateX(),
                                                  c._transform->translateY()});
                 },
                 &C::zoomChanged});
    w.push_back({[](const C &c) { return QVariant::fromValue(c.formObject()); }, &C::formChanged});
    w.push_back({[](const C &c) { return QVariant(c.rescanDialogShowing()); }, &C::rescanDialogShowingChanged});
    w.push_back({[](const C &c) { return QVariant(c.rescanText()); }, &C::rescanPageChanged});
    w.push_back({[](const C &c) { return QVariant(c.processingMessage()); }, &C::processingMessageChanged});
    w.push_back({[](const C &c) { return QVariant::fromValue(c.duplicateDialog()); }, &C::duplicateDialogChanged});
    // The starting values are stored without emitting, so the refresh() below announces only what
    // has changed since.
    for (const auto &[value, signal] : w)
        _shown->values.append(value(*this));

    // A new folder count rebuilds the chips alone, without the full comparison in refresh().
    listen(processedFolderCountProvider, [this](const AsyncValue<int> &) { refreshChips(); });
    listen(rubbishFolderCountProvider, [this](const AsyncValue<int> &) { refreshChips(); });
    // The transform keeps the zoom and pan itself, so its own signal has to lead back to refresh()
    // for zoomChanged to go out.
    connect(_transform, &OverlayTransform::changed, this, &ReceiptProcessingController::refresh);
    // The label names the action behind the shown error, so it goes when the error goes. Left
    // standing, it would be put beside a later error from some other action.
    connect(this, &ScreenController::errorChanged, this, [this] {
        if (!ScreenController::error().present())
            assign(_actionErrorLabel, QString(), &ReceiptProcessingController::actionErrorLabelChanged);
    });

    refresh();
    if (!_files.isEmpty()) {
        _draft->sourceFileId = currentFile().id;
        startLoad();
    }
}

ReceiptProcessingController::~ReceiptProcessingController()
{
    // The views and forms hold the draft by reference: they go before it, views first.
    delete _formView.data();
    // dropForm() hands replaced views and forms to deleteLater(), so some may still be waiting as
    // children of the screen. They are found and deleted here, while the draft they refer to still
    // exists.
    for (EntryFormView *view : findChildren<EntryFormView *>(QString(), Qt::FindDirectChildrenOnly))
        delete view;
    for (EntryFormController *form : findChildren<EntryFormController *>(QString(), Qt::FindDirectChildrenOnly)) {
        form->deactivate();
        delete form;
    }
    // A comparison that is still open is answered as dismissed, so that the save waiting on its
    // result is given one.
    if (_duplicate)
        _duplicate->answer(DuplicateComparison::Dismissed);
    _draft->dispose();
}

// ---- Derived values ----

QString ReceiptProcessingController::highlightTooltip() const
{
    return _highlightsOn ? QStringLiteral("Hide item highlights (beta)")
                         : QStringLiteral("Highlight items on receipt (beta)");
}

// While peeking is on, tapAt() ignores taps, so looking under the boxes cannot change the draft.
void ReceiptProcessingController::setPeeking(bool peeking)
{
    _peeking = peeking;
    refresh();
}

// A choice made with toggleLayout() wins over the window. Without one the width decides, and a
// window of exactly sideBySideMinWidth already counts as wide enough.
bool ReceiptProcessingController::sideBySide() const
{
    return _sideBySideOverride.value_or(_windowWidth >= sideBySideMinWidth);
}

QString ReceiptProcessingController::layoutToggleTooltip() const
{
    return sideBySide() ? QStringLiteral("Switch to full receipt (scroll)") : QStringLiteral("Switch to side by side");
}

QString ReceiptProcessingController::textZoomText() const
{
    // Rounded, not cut off: 1.15 * 100 comes out just below 115 in floating point, and a plain
    // cast to int would show 114%.
    return QString::number(int(std::lround(_textZoom * 100))) + QLatin1Char('%');
}

// The order of the tests decides which state wins when several hold: finished, then loading, then
// a failed load, then a file that did not decode. During a retry the screen therefore shows
// "loading".
QString ReceiptProcessingController::contentState() const
{
    if (_finished)
        return QStringLiteral("finished");
    if (_loading)
        return QStringLiteral("loading");
    if (_loadError.present())
        return QStringLiteral("error");
    if (!_decodeError.isEmpty())
        return QStringLiteral("unreadable");
    return QStringLiteral("content");
}

// The index keeps two files in the same state apart, as in loading-0 and loading-1, so that moving
// on counts as new content.
QString ReceiptProcessingController::contentKey() const
{
    return contentState() + QLatin1Char('-') + QString::number(_currentIndex);
}

// One page counter serves both phases of a load. While decoding, page 2 reads "Loading Page 2";
// once runOcr() has set _readingText it reads "Reading Page 2". Outside a load the text is empty.
QString ReceiptProcessingController::loadingText() const
{
    if (!_loading || !_loadingPage)
        return QString();
    return (_readingText ? QStringLiteral("Reading Page ") : QStringLiteral("Loading Page "))
           + QString::number(*_loadingPage);
}

// Pages count from 0 inside and from 1 on the screen: index 0 of 3 pages reads "Page 1 of 3".
QString ReceiptProcessingController::pageLabel() const
{
    return QStringLiteral("Page ") + QString::number(_pageIndex + 1) + QStringLiteral(" of ")
           + QString::number(_pages.size());
}

QString ReceiptProcessingController::zoomText() const
{
    return QString::number(int(std::lround(_transform->scale() * 100))) + QLatin1Char('%');
}

// A scale within 0.01 of 1 counts as not zoomed, so a tiny rounding remainder after zooming in and
// out does not offer a reset. A pan alone does not enable it either.
bool ReceiptProcessingController::canResetZoom() const
{
    return std::abs(_transform->scale() - 1.0) > 0.01;
}

QObject *ReceiptProcessingController::formObject() const
{
    return _formView.data();
}

// Text, bar and fraction of the rescan dialog come from one function given the same page count and
// page, so the three getters describe the same moment. _rescanPage is empty until the first page
// of a rescan starts.
QString ReceiptProcessingController::rescanText() const
{
    return rescanProgressFor(_pages.size(), _rescanPage).text;
}

bool ReceiptProcessingController::rescanShowsBar() const
{
    return rescanProgressFor(_pages.size(), _rescanPage).showsBar;
}

double ReceiptProcessingController::rescanProgress() const
{
    return rescanProgressFor(_pages.size(), _rescanPage).fraction;
}

// Goes by the exact MIME type, not by the file's name or content. load() decodes a file with any
// other type as a single image.
bool ReceiptProcessingController::currentIsPdf() const
{
    return currentFile().mimeType == QLatin1String("application/pdf");
}

// value() gives an empty list for a page that has no entry, so overlay lists shorter than the page
// list are allowed. Candidate boxes come first and item highlights after them. The boxes on screen
// and the hit test in tapAt() both follow this order.
QList<OcrOverlayItem> ReceiptProcessingController::visibleBoxes() const
{
    QList<OcrOverlayItem> items = _overlayItemsByPage.value(_pageIndex);
    if (_highlightsOn)
        items += _highlightItemsByPage.value(_pageIndex);
    return items;
}

// No count means the inbox could not be counted, which is kept apart from an empty one. 0 gives
// "All caught up!", 1 gives "1 receipt" with "it", and 3 gives "3 receipts" with "them".
QString ReceiptProcessingController::closingMessage(std::optional<int> inboxCount)
{
    if (!inboxCount)
        return QStringLiteral("Done for now — reopen Input Receipts to see what's left in the inbox.");
    if (*inboxCount < 1)
        return QStringLiteral("All caught up!");
    const bool one = *inboxCount == 1;
    return QString::number(*inboxCount) + QStringLiteral(" receipt") + (one ? QString() : QStringLiteral("s"))
           + QStringLiteral(" still in the inbox — reopen Input Receipts to review ")
           + (one ? QStringLiteral("it") : QStringLiteral("them")) + QLatin1Char('.');
}

// lastInQueue changes only the words about where the user goes next; the file is said to go to
// Rubbish either way.
QString ReceiptProcessingController::deleteQuestion(bool lastInQueue)
{
    return QStringLiteral("The file will be moved to Rubbish and ")
           + (lastInQueue ? QStringLiteral("you'll go back to Home") : QStringLiteral("you'll move to the next receipt"))
           + QStringLiteral(". This can't be undone from here.");
}

// Does nothing once the container has gone, which leaves the last chips in place. The number of
// files remaining and the window width feed the chips too, which is why refresh() calls this as
// well.
void ReceiptProcessingController::refreshChips()
{
    ProviderContainer *c = container();
    if (!c)
        return;
    StatChipInputs inputs;
    inputs.processed = c->read(processedFolderCountProvider);
    inputs.deleted = c->read(rubbishFolderCountProvider);
    inputs.remaining = remaining();
    inputs.compact = true;
    _chips->setRows(statChipRow(inputs, _windowWidth));
}

// Turns state that has already been changed into signals, so callers set their fields first and
// call this afterwards. Chips, names and boxes are rebuilt before anything is emitted, so a
// handler that reads them gets the new ones.
void ReceiptProcessingController::refresh()
{
    refreshChips();
    QStringList names;
    for (const DriveFileSummary &file : _files)
        names << file.name;
    _queueNames = names;

    std::vector<OverlayBoxRow> rows;
    const QList<OcrOverlayItem> items = visibleBoxes();
    for (int i = 0; i < items.size(); ++i) {
        const OcrBoundingBox &b = items[i].block.boundingBox;
        rows.push_back({i, b.left, b.top, b.width, b.height, kindName(items[i].kind), items[i].value});
    }
    _boxes->setRows(std::move(rows));

    // Signals are gathered first and emitted once all new values are stored. A handler that leads
    // back into refresh() then compares against the new snapshot and does not announce the same
    // changes again.
    std::vector<Shown::Signal> order;
    for (size_t i = 0; i < _shown->watched.size(); ++i) {
        QVariant now = _shown->watched[i].first(*this);
        if (now == _shown->values[int(i)])
            continue;
        _shown->values[int(i)] = now;
        // Should several changed values share one signal, it goes out once, at the place of the
        // first of them.
        if (std::find(order.begin(), order.end(), _shown->watched[i].second) == order.end())
            order.push_back(_shown->watched[i].second);
    }
    for (Shown::Signal signal : order)
        emit(this->*signal)();
}

// ---- Loading ----

void ReceiptProcessingController::startLoad()
{
    QPointer<ReceiptProcessingController> self(this);
    // The load shows its progress through contentState() and loadingText(), so the action's own
    // busy display stays off.
    runAction([self]() -> QCoro::Task<> { return self->load(); }, ActionOptions{.showsBusy = false});
}

// A decoder that throws is logged and answered as no pages, the same as one that finds nothing.
// load() can then try a fresh download or call the file unreadable instead of reporting a failed
// load.
QCoro::Task<std::optional<QList<DecodedImage>>> ReceiptProcessingController::decode(QByteArray bytes, bool isPdf,
                                                                                   int generation)
{
    QPointer<ReceiptProcessingController> self(this);
    // Taken before the wait: the screen may be gone when the coroutine resumes, and its members
    // could not be reached then.
    DiagnosticLog &log = _log;
    std::optional<QList<DecodedImage>> pages;
    try {
        if (isPdf) {
            std::function<void(int)> onPage = [self, generation](int page) {
                // Progress from a superseded load is dropped, or it would overwrite the page
                // number of the load that replaced it.
                if (self && self->isCurrentLoad(generation)) {
                    self->_loadingPage = page;
                    self->refresh();
                }
            };
            pages = co_await renderAllPdfPages(std::move(bytes), std::move(onPage));
        } else {
            pages = co_await decodeSingleImageAsync(std::move(bytes));
        }
    } catch (...) {
        logFailureSummary(log, QStringLiteral("Load: decode threw "), std::current_exception());
        pages.reset();
    }
    co_return pages;
}

// Gets the bytes, decodes them, reads the text and makes the form, in that order. A thrown error
// ends in the retry dialog, and a file that does not decode ends in the offer to move it to
// Rubbish.
QCoro::Task<> ReceiptProcessingController::load()
{
    QPointer<ReceiptProcessingController> self(this);
    // Raising the number makes an earlier load that is still waiting fail its next isCurrentLoad()
    // check and return without touching the screen.
    const int generation = ++_loadGeneration;
    // A copy, because the screen may move on to another file while this load waits.
    const DriveFileSummary file = currentFile();
    const bool isPdf = currentIsPdf();
    DiagnosticLog &log = _log;
    MessagePresenter *messages = &this->messages();
    log.log(QStringLiteral("Load: file=") + file.id + QStringLiteral(" mime=") + file.mimeType);
    // What an earlier attempt left is cleared before the first wait, so a retry shows the loading
    // state and not the old error.
    _loading = true;
    _loadingPage = 1;
    _readingText = false;
    _loadError = ErrorDetail();
    _decodeError.clear();
    refresh();

    // C++ does not allow co_await inside a catch block, so the error is carried out of it and the
    // retry dialog is awaited further down.
    std::optional<ErrorInfo> failure;
    try {
        std::shared_ptr<ReceiptFileCache> fileCache = container()->read(receiptFileCacheProvider);
        std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
        QString cacheKey = file.id;
        std::optional<QByteArray> cached = co_await fileCache->read(std::move(cacheKey));
        // The screen may have been closed or have begun another load during the wait, so this
        // check has to come before any use of self. It is repeated after the other waits for the
        // same reason.
        if (!self || !self->isCurrentLoad(generation))
            co_return;
        QByteArray bytes;
        if (cached) {
            bytes = *cached;
        } else {
            QString id = file.id;
            bytes = co_await drive->downloadFileBytes(std::move(id));
            if (!self || !self->isCurrentLoad(generation))
                co_return;
            QString key = file.id;
            // The write takes its own handle on the bytes, which QByteArray shares without copying
            // the data, as they are still needed for decoding. It runs detached so that the page
            // need not wait for the cache.
            QByteArray copy = bytes;
            runDetached(fileCache->write(std::move(key), std::move(copy)));
        }
        std::optional<QList<DecodedImage>> pages = co_await decode(bytes, isPdf, generation);
        if (!self || !self->isCurrentLoad(generation))
            co_return;
        // Only bytes that came from the cache earn a second try. A fresh download that does not
        // decode is reported as unreadable straight away.
        if ((!pages || pages->isEmpty()) && cached) {
            // A broken cache file must not make a good receipt look unreadable: drop it and
            // read the file from Drive once more.
            log.log(QStringLiteral("Load: cached copy of file=") + file.id
                    + QStringLiteral(" did not decode — downloading it again"));
            // The broken copy is removed before the download, so a download that fails does not
            // leave it behind for the next load.
            QString key = file.id;
            co_await fileCache->remove(std::move(key));
            QString id = file.id;
            bytes = co_await drive->downloadFileBytes(std::move(id));
            if (!self || !self->isCurrentLoad(generation))
                co_return;
            QString writeKey = file.id;
            QByteArray copy = bytes;
            runDetached(fileCache->write(std::move(writeKey), std::move(copy)));
            pages = co_await decode(bytes, isPdf, generation);
            if (!self || !self->isCurrentLoad(generation))
                co_return;
        }
        if (pages && !pages->isEmpty()) {
            // Pages, pictures and rotations are replaced together with no wait in between, since
            // one page index is used for all three lists.
            self->_pages = *pages;
            self->_pageImages.clear();
            // Each page adds a picture, a null one if its bytes cannot be read, so the positions
            // still match those in _pages.
            for (const DecodedImage &page : *pages)
                self->_pageImages.append(QImage::fromData(page.displayBytes));
            self->_pageIndex = 0;
            self->_quarterTurns = QList<int>(pages->size(), 0);
            log.log(QStringLiteral("Load: decoded ") + QString::number(pages->size()) + QStringLiteral(" page(s)"));
            // Announces the pages now instead of after the text has been read.
            self->refresh();
            // An exception from here reaches the catch below as well: it counts as a failed load,
            // and no form is made although the pages did decode.
            co_await self->runOcr(generation);
        } else {
            self->_decodeError = isPdf ? QStringLiteral("Could not read that PDF.") : QStringLiteral("Could not read that image.");
            log.log(QStringLiteral("Load: failed to decode — ") + self->_decodeError);
        }
    } catch (...) {
        failure = ErrorInfo::current();
    }
    // runOcr() returns quietly when its load has become stale, so the check is needed once more
    // before the loading state is ended.
    if (!self || !self->isCurrentLoad(generation))
        co_return;
    if (failure) {
        self->_loadError = ErrorDetail::from(*failure);
        logFailureSummary(log, QStringLiteral("Load: threw "), failure->error);
    }
    self->_loading = false;
    self->_loadingPage.reset();
    self->_readingText = false;
    // Made only after the text has been read, because makeForm() copies the candidates and the
    // text into the form's inputs.
    if (!self->_pages.isEmpty() && !failure)
        self->makeForm();
    self->refresh();

    if (failure) {
        ErrorDetail shown = self->_loadError;
        QString label = QStringLiteral("Load receipt");
        const bool retry = co_await messages->showErrorRetryDialog(std::move(shown), std::move(label));
        // A retry runs a whole new load with a new generation. An answer given after the screen
        // has moved on to another file is ignored.
        if (retry && self && self->isCurrentLoad(generation))
            co_await self->load();
        co_return;
    }
    // A failed load has returned above, so this offer is made only for a file whose bytes arrived
    // but could not be decoded.
    if (!self->_decodeError.isEmpty())
        co_await self->offerToDeleteUnreadableFile(generation);
}

// Gathers workspace, region, merchants and detection settings one after the other, then lets the
// runner fill the draft. If the workspace or the region is missing it returns without an error,
// and load() still goes on to make a form.
QCoro::Task<> ReceiptProcessingController::runOcr(int generation)
{
    QPointer<ReceiptProcessingController> self(this);
    // Shared handles keep the filer, runner and draft alive across the waits even if the screen is
    // destroyed. The container is only watched, so it is checked again before each use.
    std::shared_ptr<ReceiptFiler> filer = _filer;
    std::shared_ptr<ReceiptOcrRunner> runner = _runner;
    std::shared_ptr<ReceiptDraftController> draft = _draft;
    QPointer<ProviderContainer> container = this->container();
    const std::optional<AppWorkspace> workspace = co_await filer->workspace();
    if (!self || !self->isCurrentLoad(generation))
        co_return;
    const std::optional<RegionConfig> region = co_await filer->region();
    if (!self || !self->isCurrentLoad(generation) || !workspace || !region || !container)
        co_return;
    QStringList merchants = co_await container->awaitFuture(merchantListProvider);
    if (!self || !self->isCurrentLoad(generation) || !container)
        co_return;
    MerchantDetectionSettings detection = co_await container->awaitFuture(merchantDetectionSettingsProvider);
    if (!self || !self->isCurrentLoad(generation) || !container)
        co_return;
    std::shared_ptr<OcrCacheService> ocrCache = container->read(ocrCacheServiceProvider);
    // Lets the runner find out that the screen has closed or moved on to another load.
    LivenessCheck alive = [self, generation] { return self && self->isCurrentLoad(generation); };
    std::function<void(int)> onPageStart = [self, generation](int page) {
        if (self && self->isCurrentLoad(generation)) {
            self->_loadingPage = page;
            // Switches loadingText() from "Loading Page" to "Reading Page" for the rest of this
            // load.
            self->_readingText = true;
            self->refresh();
        }
    };
    QString cacheFolder = workspace->ocrCacheFolderId;
    QString fileId = self->currentFile().id;
    QList<DecodedImage> pages = self->_pages;
    RegionConfig regionValue = *region;
    std::shared_ptr<OcrRunnerScreen> screen = self->_runnerScreen;
    // The draft and the cache service go in as plain pointers. The shared handles held in this
    // coroutine's frame keep both alive until the run has ended.
    const OcrRunResult result
        = co_await runner->runOcrWithCache(std::move(cacheFolder), std::move(screen), draft.get(), std::move(fileId),
                                           std::move(alive), std::move(detection), std::move(merchants),
                                           ocrCache.get(), std::move(onPageStart), std::move(pages),
                                           std::move(regionValue));
    if (self && self->isCurrentLoad(generation))
        self->applyRunResult(result);
}

// Takes over the outcome of a first run or a rescan. Old item highlights are dropped, because they
// were matched against lines that have just been replaced. The autofilled texts are kept so that
// runRescan() can tell untouched fields from edited ones.
void ReceiptProcessingController::applyRunResult(const OcrRunResult &result)
{
    _overlayItemsByPage = result.overlayItemsByPage;
    _pageResults = result.pageResults;
    _priceCandidates = result.prices;
    _dateCandidates = result.dates;
    _highlightItemsByPage.clear();
    _ocrText = result.fullText();
    _autofilledMerchant = result.autofilledMerchant;
    _autofilledDate = result.autofilledDate;
    _autofilledAmount = result.autofilledAmount;
    // A form that is already up, as in a rescan, gets the new candidates here. During a first load
    // there may be none yet, and makeForm() passes them in later.
    if (_form)
        _form->setOcrCandidates(_priceCandidates, _dateCandidates, _ocrText);
    refresh();
}

// Replaces whatever form there was with one built from the latest text results. Without a
// container the old form is still dropped and no new one is made.
void ReceiptProcessingController::makeForm()
{
    dropForm();
    if (!container())
        return;
    EntryFormInputs inputs;
    inputs.priceCandidates = _priceCandidates;
    inputs.dateCandidates = _dateCandidates;
    inputs.ocrText = _ocrText;
    // A file name that begins with the flag tells the form that this receipt's row was saved
    // earlier.
    inputs.fileSavedBefore = currentFile().name.startsWith(alreadySavedFlag);
    QPointer<ReceiptProcessingController> self(this);
    // Both callbacks hold a guarded pointer, so one that fires after the screen has gone does
    // nothing.
    inputs.onItemSuggestions = [self](const QList<ItemSuggestion> &suggestions) {
        if (self)
            self->handleItemSuggestions(suggestions);
    };
    inputs.onItemsChanged = [self](const QStringList &names) {
        if (self)
            self->handleItemsChanged(names);
    };
    _form = new EntryFormController(*container(), *_draft, *this, *_formDialogs, std::move(inputs), _clock, _log, this);
    _form->start();
    // The fields the form's QML lays out, with the dialogs of its save.
    _formView = new EntryFormView(*container(), *_form, *_formDialogs, reducedMotion(), this);
}

// Lets go of the form at once but destroys it later. With _form cleared first, applyRunResult() no
// longer reaches the old form in the meantime.
void ReceiptProcessingController::dropForm()
{
    if (!_form)
        return;
    EntryFormController *old = _form;
    _form = nullptr;
    // Posted first, so the view is gone before the form it reads.
    if (EntryFormView *view = _formView.data()) {
        _formView = nullptr;
        view->deleteLater();
    }
    old->deactivate();
    // Its save may still be on the stack (a finish moves on from inside it).
    old->deleteLater();
}

// Declining leaves the file where it is and the screen in its "unreadable" state. Agreeing goes
// through handleDiscarded() with no entry, since no form was made for this file.
QCoro::Task<> ReceiptProcessingController::offerToDeleteUnreadableFile(int generation)
{
    QPointer<ReceiptProcessingController> self(this);
    MessagePresenter *messages = &this->messages();
    QString title = QStringLiteral("Can't read this receipt");
    QString text = _decodeError + QStringLiteral(" It may be corrupted or in an unsupported format.\n\n"
                                                 "Move it to Rubbish so it stops showing up in the inbox?");
    QString skipLabel = QStringLiteral("Skip for now");
    QString moveLabel = QStringLiteral("Move to Rubbish");
    const bool move = co_await messages->confirm(std::move(title), std::move(text), std::move(skipLabel),
                                                 std::move(moveLabel));
    // The answer holds only for the file it was asked about: if another load has begun meanwhile,
    // nothing is moved.
    if (!move || !self || !self->isCurrentLoad(generation))
        co_return;
    std::optional<ReceiptEntry> none;
    co_await self->handleDiscarded(std::move(none));
}

// ---- Rescan ----

void ReceiptProcessingController::rescan()
{
    // Needs the pages of a finished load, and refuses while another rescan is running, because
    // both would write to the same draft and results.
    if (_pages.isEmpty() || _loading || _rescanning)
        return;
    _actionErrorLabel = QStringLiteral("Rescan text");
    QPointer<ReceiptProcessingController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->runRescan(); }, ActionOptions{.showsBusy = false});
}

void ReceiptProcessingController::setRescanDialog(bool showing)
{
    _rescanDialogShowing = showing;
    refresh();
}

// Reads the loaded pages again with runOcrOverPages(), which is given no cache, and then writes
// the new result to the OCR cache for later loads. Errors are thrown on to the action after the
// screen's state has been put back.
QCoro::Task<> ReceiptProcessingController::runRescan()
{
    QPointer<ReceiptProcessingController> self(this);
    std::shared_ptr<ReceiptFiler> filer = _filer;
    std::shared_ptr<ReceiptOcrRunner> runner = _runner;
    std::shared_ptr<ReceiptDraftController> draft = _draft;
    QPointer<ProviderContainer> container = this->container();
    DiagnosticLog &log = _log;
    MessagePresenter *messages = &this->messages();
    // Taken over and not raised: a rescan belongs to the file on show, so a new load makes it
    // stale.
    const int generation = _loadGeneration;
    const std::optional<AppWorkspace> workspace = co_await filer->workspace();
    if (!self || !self->isCurrentLoad(generation))
        co_return;
    const std::optional<RegionConfig> region = co_await filer->region();
    if (!self || !self->isCurrentLoad(generation) || !workspace || !region || !container)
        co_return;
    QStringList merchants = co_await container->awaitFuture(merchantListProvider);
    if (!self || !self->isCurrentLoad(generation) || !container)
        co_return;
    MerchantDetectionSettings detection = co_await container->awaitFuture(merchantDetectionSettingsProvider);
    // _rescanning is set only after these waits, so two rescans started close together can both
    // come this far. The later one stops here.
    if (!self || !self->isCurrentLoad(generation) || !container || self->_rescanning)
        co_return;

    // Both changes are announced by the refresh() inside setRescanDialog() below.
    self->_rescanning = true;
    self->_rescanPage.reset();
    // Fields the last run filled and the user left alone are cleared, so the new run (which
    // fills only empty fields) can fill them again; edited fields keep the user's text. What
    // was cleared is kept until the run succeeds: a failed run puts it back.
    std::vector<std::pair<EditableText *, QString>> cleared;
    // A field filled with 12.50 that still reads 12.50 is cleared; one corrected to 12.05 is kept.
    // A field the last run did not fill has no value to compare and is left alone. The stored
    // pointers stay valid because this coroutine holds the draft.
    auto clearIfUntouched = [&cleared](EditableText &field, const std::optional<QString> &autofilled) {
        if (autofilled && field.text() == *autofilled) {
            cleared.emplace_back(&field, field.text());
            field.clear();
        }
    };
    clearIfUntouched(draft->merchant, self->_autofilledMerchant);
    clearIfUntouched(draft->date, self->_autofilledDate);
    clearIfUntouched(draft->amount, self->_autofilledAmount);
    self->setRescanDialog(true);

    std::optional<ErrorInfo> failure;
    try {
        LivenessCheck alive = [self, generation] { return self && self->isCurrentLoad(generation); };
        OcrPagesOptions options;
        options.onPageStart = [self](int page) {
            if (self) {
                self->_rescanPage = page;
                self->refresh();
            }
        };
        QList<DecodedImage> pages = self->_pages;
        RegionConfig regionValue = *region;
        std::shared_ptr<OcrRunnerScreen> screen = self->_runnerScreen;
        const OcrRunResult result
            = co_await runner->runOcrOverPages(std::move(screen), draft.get(), std::move(alive), std::move(detection),
                                               std::move(merchants), std::move(pages), std::move(regionValue),
                                               std::move(options));
        if (self && self->isCurrentLoad(generation)) {
            self->applyRunResult(result);
            // Only a result that covers as many pages as the receipt has is cached. A shorter one
            // could later be taken for the whole receipt.
            if (result.overlayItemsByPage.size() == self->_pages.size() && container) {
                std::shared_ptr<OcrCacheService> ocrCache = container->read(ocrCacheServiceProvider);
                OcrCacheEntry entry = buildOcrCacheEntry(result.usedFallback, self->_pages, result, self->_clock.now());
                QString fileId = self->currentFile().id;
                QString folder = workspace->ocrCacheFolderId;
                // The lambda captures nothing and gets everything as parameters, which live in the
                // coroutine's frame. Captures would be destroyed with the temporary lambda while
                // the detached write is still running.
                runDetached([](std::shared_ptr<OcrCacheService> cache, QString id, OcrCacheEntry e,
                               QString f) -> QCoro::Task<> { co_await cache->write(std::move(id), std::move(e), std::move(f)); }(
                    std::move(ocrCache), std::move(fileId), std::move(entry), std::move(folder)));
            }
            messages->showAppSnackBar(QStringLiteral("Rescan complete."));
        }
    } catch (...) {
        failure = ErrorInfo::current();
    }
    // Reached after success and failure alike, and also when the load has become stale, so neither
    // the flag nor the dialog stays behind on a living screen.
    if (self) {
        if (failure) {
            // Nothing of the draft is lost to a failed rescan: a field it cleared and that is
            // still empty gets its text back.
            for (const auto &[field, text] : cleared) {
                // A field that has text again, from the user or from a run that got part of the
                // way, keeps that text.
                if (field->text().isEmpty())
                    field->setText(text);
            }
        }
        // Lowered before the dialog is closed, so that the single refresh() in setRescanDialog()
        // announces both.
        self->_rescanning = false;
        self->setRescanDialog(false);
    }
    if (failure) {
        // Shown in the screen's banner by the action, and kept in the log.
        logFailureSummary(log, QStringLiteral("Rescan: failed — "), failure->error);
        failure->rethrow();
    }
}

// ---- Item highlights ----

QList<QList<OcrOverlayItem>> ReceiptProcessingController::copyItemOverlay() const
{
    // Callers work on this copy and put it in place only if something was added. It is padded to
    // one list per page result: after a run has cleared the highlights, 3 pages give three empty
    // lists.
    QList<QList<OcrOverlayItem>> copy = _highlightItemsByPage;
    while (copy.size() < _pageResults.size())
        copy.append(QList<OcrOverlayItem>());
    return copy;
}

// Finds the line that fits searchText best and, if its score reaches itemHighlightThreshold, adds
// a box for it to target with label as its value. Answers whether a box was added; target is left
// as it was otherwise. The outcome is logged with its score in both cases.
bool ReceiptProcessingController::tryHighlightItem(const QString &label, const QString &logLabel,
                                                   const QList<OcrTextBlock> &lines, const QList<int> &pageOfLine,
                                                   const QString &searchText, QList<QList<OcrOverlayItem>> &target)
{
    const ItemHighlightMatch match = findBestItemHighlightMatch(lines, searchText);
    const QString score = QString::number(match.score, 'f', 2);
    // pageOfLine must run parallel to lines, as the matched line's index is used in both. The size
    // test keeps the look-up within the list.
    if (match.score >= itemHighlightThreshold && match.lineIndex && *match.lineIndex < pageOfLine.size()) {
        const OcrTextBlock &line = lines[*match.lineIndex];
        const int page = pageOfLine[*match.lineIndex];
        _log.log(QStringLiteral("Item highlight: ") + logLabel + QStringLiteral(" — matched page ")
                 + QString::number(page + 1) + QStringLiteral(" line \"") + line.text + QStringLiteral("\" (score ")
                 + score + QLatin1Char(')'));
        // Grows target up to the matched page: with one list present, a match on page index 2 adds
        // two more.
        while (target.size() <= page)
            target.append(QList<OcrOverlayItem>());
        target[page].append(OcrOverlayItem{line, OcrCandidateKind::item, label});
        return true;
    }
    const QString lineText = match.lineIndex ? lines[*match.lineIndex].text : QStringLiteral("<nothing>");
    _log.log(QStringLiteral("Item highlight: ") + logLabel + QStringLiteral(" — best match scored ") + score
             + QStringLiteral(" (need ") + QString::number(itemHighlightThreshold, 'f', 2) + QStringLiteral(") against \"")
             + lineText + QStringLiteral("\" — not highlighted"));
    return false;
}

namespace {

// Every line of every page in page order, with the page of each.
bool allOcrLines(const QList<std::optional<OcrResult>> &pageResults, QList<OcrTextBlock> &lines, QList<int> &pageOfLine)
{
    for (int page = 0; page < pageResults.size(); ++page) {
        // A page without a result is skipped but still counted, so if page 0 has none, the lines
        // of page 1 are still recorded under 1.
        if (!pageResults[page])
            continue;
        for (const OcrTextBlock &line : pageResults[page]->lines) {
            lines.append(line);
            pageOfLine.append(page);
        }
    }
    // False means there is no line at all to match against, and both callers then stop.
    return !lines.isEmpty();
}

} // namespace

// Marks items that are already in the entry. No quoted receipt text comes with them, so the item's
// own name serves as both search text and label.
void ReceiptProcessingController::handleItemsChanged(const QStringList &names)
{
    if (names.isEmpty())
        return;
    QList<OcrTextBlock> lines;
    QList<int> pageOfLine;
    if (!allOcrLines(_pageResults, lines, pageOfLine))
        return;
    // Labels that already have a box, compared without regard to case, so "Milk" is not searched
    // for again when "milk" is marked.
    QSet<QString> present;
    for (const QList<OcrOverlayItem> &page : _highlightItemsByPage)
        for (const OcrOverlayItem &item : page)
            present.insert(item.value.toLower());
    QList<QList<OcrOverlayItem>> target = copyItemOverlay();
    bool added = false;
    for (const QString &name : names) {
        if (name.trimmed().isEmpty() || present.contains(name.toLower()))
            continue;
        const QString logLabel = QLatin1Char('"') + name + QStringLiteral("\" (existing item, own label as search text)");
        // The call stands to the left of the ||, so it runs for each name even after an earlier
        // one has matched.
        added = tryHighlightItem(name, logLabel, lines, pageOfLine, name, target) || added;
    }
    // Without a new box the highlights stay as they are and no refresh is needed.
    if (added) {
        _highlightItemsByPage = target;
        refresh();
    }
}

// Searches for the text quoted from the receipt but labels the box with the suggestion's own name,
// so the two may differ. A suggestion without quoted text is logged and passed over.
void ReceiptProcessingController::handleItemSuggestions(const QList<ItemSuggestion> &suggestions)
{
    if (suggestions.isEmpty())
        return;
    QList<OcrTextBlock> lines;
    QList<int> pageOfLine;
    if (!allOcrLines(_pageResults, lines, pageOfLine)) {
        _log.log(QStringLiteral("Item highlight: ") + QString::number(suggestions.size())
                 + QStringLiteral(" item(s) found, but no raw OCR lines are available yet to match against — skipping"));
        return;
    }
    QList<QList<OcrOverlayItem>> target = copyItemOverlay();
    bool added = false;
    for (const ItemSuggestion &suggestion : suggestions) {
        if (suggestion.sourceText.trimmed().isEmpty()) {
            _log.log(QStringLiteral("Item highlight: \"") + suggestion.label
                     + QStringLiteral("\" — no source text quoted, nothing to match against the image"));
            continue;
        }
        const QString logLabel = QLatin1Char('"') + suggestion.label + QStringLiteral("\" <- \"") + suggestion.sourceText
                                 + QLatin1Char('"');
        // As in handleItemsChanged(), the call comes first so that an earlier match does not cut
        // the search short.
        added = tryHighlightItem(suggestion.label, logLabel, lines, pageOfLine, suggestion.sourceText, target) || added;
    }
    if (added) {
        _highlightItemsByPage = target;
        refresh();
    }
}

// Hides or shows the item boxes without dropping them. The candidate boxes stay visible either
// way, as visibleBoxes() adds them regardless.
void ReceiptProcessingController::toggleHighlights()
{
    _highlightsOn = !_highlightsOn;
    refresh();
}

// ---- Controls ----

void ReceiptProcessingController::goHome()
{
    router().popPage(this);
}

void ReceiptProcessingController::selectQueueIndex(int index)
{
    // Picking the file already on show does nothing, so it is not loaded again and its form stays.
    // Choices made during a load or after the end of the queue are ignored too.
    if (_loading || _finished || index < 0 || index >= _files.size() || index == _currentIndex)
        return;
    advanceTo(index);
}

void ReceiptProcessingController::toggleLayout()
{
    // Stores the opposite of what is shown now, so the first press already switches the layout.
    // From then on the window width no longer decides.
    _sideBySideOverride = !sideBySide();
    refresh();
}

// The width can change both the layout and the chips, so a full refresh() follows.
void ReceiptProcessingController::setWindowWidth(int width)
{
    _windowWidth = width;
    refresh();
}

void ReceiptProcessingController::zoomTextIn()
{
    // Rounded to whole hundredths so that errors do not add up over many steps: 1.1 + 0.05 gives
    // 1.1500000000000001 and is stored as 1.15. The step ends at maxTextZoom.
    _textZoom = std::min(maxTextZoom, std::round((_textZoom + 0.05) * 100.0) / 100.0);
    refresh();
}

void ReceiptProcessingController::zoomTextOut()
{
    // Rounded in the same way, with minTextZoom as the lower end.
    _textZoom = std::max(minTextZoom, std::round((_textZoom - 0.05) * 100.0) / 100.0);
    refresh();
}

void ReceiptProcessingController::previousPage()
{
    // On the first page there is nothing to go back to, and no refresh is made.
    if (_pageIndex > 0) {
        --_pageIndex;
        refresh();
    }
}

void ReceiptProcessingController::nextPage()
{
    // With 3 pages this stops at index 2, and without pages it does nothing.
    if (_pageIndex + 1 < _pages.size()) {
        ++_pageIndex;
        refresh();
    }
}

void ReceiptProcessingController::rotateLeft()
{
    if (_pageIndex < _quarterTurns.size()) {
        // A quarter turn left equals three to the right. From 0 this gives 3, whereas subtracting
        // 1 would leave -1, because % keeps the sign in C++. Each page has its own count.
        _quarterTurns[_pageIndex] = (_quarterTurns[_pageIndex] + 3) % 4;
        refresh();
    }
}

void ReceiptProcessingController::rotateRight()
{
    if (_pageIndex < _quarterTurns.size()) {
        // Four quarter turns come back to the start: 3 becomes 0.
        _quarterTurns[_pageIndex] = (_quarterTurns[_pageIndex] + 1) % 4;
        refresh();
    }
}

void ReceiptProcessingController::zoomIn()
{
    // No refresh() is needed here, as the transform's changed signal is connected to it.
    _transform->zoomBy(1.25);
}

void ReceiptProcessingController::zoomOut()
{
    // 0.8 is the inverse of the 1.25 in zoomIn(), so a step out undoes a step in.
    _transform->zoomBy(0.8);
}

void ReceiptProcessingController::resetZoom()
{
    _transform->reset();
}

// Tests the point against the same list the boxes were made from and applies the item that was hit
// to the draft. A negative index means no box was hit, and the draft stays as it is.
void ReceiptProcessingController::tapAt(double x, double y, double scaleX, double scaleY)
{
    if (_peeking)
        return;
    const QList<OcrOverlayItem> items = visibleBoxes();
    const int hit = overlayHitTest(items, QPointF(x, y), scaleX, scaleY);
    if (hit >= 0)
        applyOcrOverlayTap(*_draft, items[hit]);
}

// Shows the stored receipt beside the new entry and waits for the user's choice, which goes back
// to the save that asked. Only one comparison is kept at a time.
QCoro::Task<std::optional<DuplicateResolution>> ReceiptProcessingController::compareDuplicate(ReceiptEntry stored,
                                                                                              ReceiptEntry entry,
                                                                                              RegionConfig region,
                                                                                              bool exact)
{
    QPointer<ReceiptProcessingController> self(this);
    // A dialog that is still open is dismissed first, so that its waiting caller gets an answer
    // before _duplicate points to the new one.
    if (_duplicate)
        _duplicate->answer(DuplicateComparison::Dismissed);
    auto *dialog = new DuplicateComparison(container(), std::move(stored), std::move(entry), std::move(region), exact, this);
    // A guarded pointer, because the dialog is a child of the screen and can be destroyed with it
    // during the wait.
    QPointer<DuplicateComparison> handle(dialog);
    _duplicate = dialog;
    refresh();
    std::optional<DuplicateResolution> answer = co_await dialog->result();
    // Closed by its own handle: a later dialog is never taken down by this one's answer.
    if (self && self->_duplicate == handle) {
        self->_duplicate = nullptr;
        self->refresh();
    }
    // Still there only if the screen's destruction has not already taken the dialog with it. It is
    // deleted later and not at once, because its own answer may have led here.
    if (handle)
        handle->deleteLater();
    co_return answer;
}

} // namespace pq
