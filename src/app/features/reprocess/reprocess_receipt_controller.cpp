/*
 * Drives the screen on which a filed receipt is edited again: it shows the file, reads its text,
 * hosts the form, and then files the corrected receipt or deletes it. The saved entry fills a
 * draft that the form, the text reading and taps on the overlay boxes all work on. Two chains
 * start with the screen, file to pages to text and linked rows to form, and they may end in either
 * order, so candidates reach the form when it is made or afterwards. Coroutines keep a guarded
 * pointer to the controller and test it after awaits before using its members. The filing after a
 * save and the confirmed deletion work on copied values, so they can go on after the screen has
 * closed.
 */
#include "features/reprocess/reprocess_receipt_controller.h"

#include "features/processing/receipt_screen_presenters.h"

#include "features/receipts/entry_form_dialogs.h"
#include "features/receipts/entry_form_view.h"
#include "base/exceptions.h"
#include "base/join_tasks.h"
#include "core/date_parsing_service.h"
#include "core/financial_year_service.h"
#include "core/number_text.h"
#include "core/quantity_formatting.h"
#include "core/receipt_form.h"
#include "features/processing/receipt_processing_controller.h"
#include "features/reprocess/rescan_progress.h"
#include "features/receipts/processed_file_naming.h"
#include "services/ocr/receipt_image_decoding.h"
#include "features/receipts/receipt_ocr_runner.h"
#include "platform/router/router.h"
#include "services/app_environment.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/cashbook/row_id_not_found.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/google_providers.h"
#include "services/ocr/ocr_providers.h"
#include "services/reference_lists/reference_list_snapshot_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/message_presenter.h"

#include <QCoro/QCoroFuture>

#include <cmath>

namespace pq {

namespace {

// The names go into the overlay box rows that refreshBoxes builds; a kind not listed here becomes
// "item".
QString overlayKindName(OcrCandidateKind kind)
{
    switch (kind) {
    case OcrCandidateKind::merchant: return QStringLiteral("merchant");
    case OcrCandidateKind::date: return QStringLiteral("date");
    case OcrCandidateKind::price: return QStringLiteral("price");
    default: return QStringLiteral("item");
    }
}

// Gives the noun alone; the caller puts the number in front, as in "1 linked expense entry" or "2
// linked expense entries".
QString sheetsRowsText(int count)
{
    return count == 1 ? QStringLiteral("expense entry") : QStringLiteral("expense entries");
}

} // namespace

// Returns title, question and closing message together, so that what is asked before the deletion
// and what is reported after it agree on one row or several. The count covers the linked rows, not
// the receipt's own row.
ReprocessDeletionTexts reprocessDeletionTexts(const QList<ReceiptEntry> &linked, const RegionConfig &region)
{
    if (linked.isEmpty())
        return {QStringLiteral("Delete this receipt?"),
                QStringLiteral("The spreadsheet row will be removed and the file moved to Rubbish. This can't be "
                               "undone from here."),
                QStringLiteral("The spreadsheet row was removed and the file moved to Rubbish.")};
    QStringList lines;
    for (const ReceiptEntry &row : linked)
        lines << QStringLiteral("\u2022 ") + row.category + QStringLiteral(": ") + region.currencySymbol
                     + formatMoney(row.amount);
    const QString message = QStringLiteral("This will also delete ") + QString::number(linked.size())
                            + QStringLiteral(" linked ") + sheetsRowsText(int(linked.size())) + QStringLiteral(":\n")
                            + lines.join(QLatin1Char('\n'))
                            + QStringLiteral("\n\nThe spreadsheet rows will be removed and the file moved to "
                                             "Rubbish. This can't be undone from here.");
    return {QStringLiteral("Delete this receipt and its linked expenses?"), message,
            QStringLiteral("The spreadsheet rows were removed and the file moved to Rubbish.")};
}

// Copies the saved entry into the draft. The text reading fills empty fields alone, so whatever is
// set here survives it. Without a region the date is left alone, because its format depends on the
// region.
void prefillReprocessDraft(ReceiptDraftController &draft, const ReceiptEntry &entry,
                           const std::optional<RegionConfig> &region)
{
    draft.merchant.setText(entry.merchant);
    if (region)
        draft.date.setText(DateParsingService().format(entry.date, *region));
    // The stored amount is net of deductions; the form shows the total and takes them off again.
    double deducted = 0.0;
    for (const DeductionLine &line : entry.deductions)
        deducted += line.amount;
    // A stored 80 with deductions of 15 and 5 is shown as 100; saving takes the 20 off again.
    // Showing the 80 would deduct it twice.
    draft.amount.setText(formatMoney(entry.amount + deducted));
    // The list ends with a separator, as in "Milk, Bread, ". No items give an empty text rather
    // than a lone comma.
    draft.items.setText(entry.items.isEmpty() ? QString()
                                              : QStringList(entry.items).join(QStringLiteral(", ")) + QStringLiteral(", "));
    draft.notes.setText(entry.notes);
    const QList<QuantityUnitPair> pairs = parseQuantityLine(entry.quantity);
    if (!pairs.isEmpty()) {
        draft.trackQuantity.set(true);
        // The first pair goes into the row the draft already has and the others get rows of their
        // own, so three pairs add two rows. This relies on the draft starting with at least one
        // quantity row.
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            const QuantityRowPtr row = i == 0 ? draft.quantityRows().front() : draft.addQuantityRow();
            row->quantity.setText(pairs[i].quantity);
            row->unit.setText(pairs[i].unit);
        }
    }
    draft.type.set(entry.type);
    // An empty stored category becomes "nothing chosen" rather than a category with an empty name.
    draft.category.set(entry.category.isEmpty() ? std::nullopt : std::optional<QString>(entry.category));
    draft.sourceFileId = entry.processedFileId;
    draft.tax.setText(formatMoney(entry.taxAmount));
    // A stored tax the default gives for the stored figures was filled in, so it follows a
    // corrected amount as a new receipt's does; one that differs (a 0.00 on a tax-free
    // purchase) was typed and stays.
    draft.taxManuallyEdited = storedTaxTyped(region, {entry});
}

// ---- Start ----

ReprocessReceiptController::ReprocessReceiptController(const ScreenContext &context, ReceiptEntry entry,
                                                       QString financialYearLabel, QObject *parent)
    : ScreenController(context, parent), _entry(std::move(entry)), _financialYearLabel(std::move(financialYearLabel)),
      _clock(*context.container.read(appEnvironmentProvider)->clock),
      _log(*context.container.read(appEnvironmentProvider)->log),
      _yearFolder(std::make_shared<YearFolderLookAhead>(_clock)),
      _draft(std::make_shared<ReceiptDraftController>()),
      _boxes(makeOverlayBoxModel(this))
{
    _runner = makeReceiptScreenOcrRunner(_clock, context.container, _log);
    _runnerScreen = std::make_shared<ReceiptScreenOcrPrompts>(this, messages());
    // A guarded pointer, because the callback is stored in the dialogs object and should not hold
    // a bare reference to the screen.
    QPointer<ReprocessReceiptController> screen(this);
    // The form's own save dialogs, with this screen's duplicate comparison.
    _formDialogs = std::make_unique<EntryFormDialogs>(messages(), _clock);
    _formDialogs->setDuplicateDialog([screen](ReceiptEntry stored, ReceiptEntry entry, RegionConfig region, bool exact) {
        return screen->compareDuplicate(std::move(stored), std::move(entry), std::move(region), exact);
    });

    // Has to come before the image load: the text reading fills empty fields, and would otherwise
    // put recognized text where the saved values belong.
    prefillReprocessDraft(*_draft, _entry, currentRegion());
    if (hasFile()) {
        startImageLoad();
    } else {
        // Without a file there is nothing to load; clearing the flag moves the pane from "loading"
        // to "message", which then says "No image available."
        _loading = false;
    }
    QPointer<ReprocessReceiptController> self(this);
    // The form takes the linked rows as an input when it is built. Without a group it can be made
    // at once; otherwise loadLinkedExpenses makes it when the lookup ends.
    if (!_entry.linkedReceiptGroupId) {
        _loadingLinked = false;
        makeForm();
    } else {
        runAction([self]() -> QCoro::Task<> { return self->loadLinkedExpenses(); }, ActionOptions::quiet());
    }
}

// Takes the parts down in order of use: the view works on the form, and the form on the draft and
// the dialogs. Leaving them to Qt's parent-child deletion would be too late, since QObject deletes
// children after this class's own members are destroyed.
ReprocessReceiptController::~ReprocessReceiptController()
{
    delete _formView.data();
    if (_form) {
        _form->deactivate();
        delete _form.data();
    }
    // An open comparison still has a coroutine waiting for its result; answering it as dismissed
    // gives that wait an end.
    if (_duplicate)
        _duplicate->answer(DuplicateComparison::Dismissed);
    _draft->dispose();
}

// Takes the provider's present value without waiting for it. The result is empty when the
// container has gone, when no value has arrived yet, and when the value itself says there is no
// workspace.
std::optional<AppWorkspace> ReprocessReceiptController::currentWorkspace() const
{
    ProviderContainer *c = container();
    if (!c)
        return std::nullopt;
    const AsyncValue<std::optional<AppWorkspace>> state = c->read(workspaceProvider);
    const std::optional<AppWorkspace> *value = state.valueOrNull();
    return value ? *value : std::nullopt;
}

// Like currentWorkspace, a snapshot that may be empty, so callers test it before they use it.
std::optional<RegionConfig> ReprocessReceiptController::currentRegion() const
{
    ProviderContainer *c = container();
    if (!c)
        return std::nullopt;
    const AsyncValue<std::optional<RegionConfig>> state = c->read(regionConfigProvider);
    const std::optional<RegionConfig> *value = state.valueOrNull();
    return value ? *value : std::nullopt;
}

// Looks up the rows that share this receipt's group and then builds the form. A failed lookup is
// logged and counts as no linked rows, so the form opens in that case too.
QCoro::Task<> ReprocessReceiptController::loadLinkedExpenses()
{
    QPointer<ReprocessReceiptController> self(this);
    const std::optional<AppWorkspace> workspace = currentWorkspace();
    const std::optional<RegionConfig> region = currentRegion();
    QList<ReceiptEntry> linked;
    if (workspace && region && _entry.linkedReceiptGroupId) {
        // Taken before the await, because the handler below may run when the controller is gone
        // and its members can no longer be reached.
        DiagnosticLog &log = _log;
        try {
            std::shared_ptr<ReceiptsRepository> repository = container()->read(receiptsRepositoryProvider);
            QDateTime date = _entry.date;
            QString rowId = _entry.rowId;
            QString group = *_entry.linkedReceiptGroupId;
            QString referenceLists = workspace->referenceListsSpreadsheetId;
            RegionConfig config = *region;
            QString cashbook = workspace->spreadsheetId;
            linked = co_await repository->findLinkedEntries(std::move(date), std::move(rowId), std::move(group),
                                                            std::move(referenceLists), std::move(config),
                                                            std::move(cashbook));
        } catch (...) {
            logFailureSummary(log, QStringLiteral("Reprocess: linked-expenses lookup failed \u2014 "), std::current_exception());
            linked.clear();
        }
    }
    if (!self)
        co_return;
    // Stored before makeForm, which copies the list into the form's inputs. The filing after a
    // save reads it again to know which old rows to remove.
    self->_linkedExpenses = linked;
    self->_loadingLinked = false;
    self->makeForm();
    emit self->loadingLinkedChanged();
}

// Builds the form at most once; a second call, or one after the container has gone, does nothing.
void ReprocessReceiptController::makeForm()
{
    if (_form || !container())
        return;
    EntryFormInputs inputs;
    // Both lists may still be empty here. If the text reading ends later, runOcr hands its
    // candidates to the finished form.
    inputs.priceCandidates = _priceCandidates;
    inputs.dateCandidates = _dateCandidates;
    inputs.initialDeductions = _entry.deductions;
    inputs.initialLinkedExpenses = _linkedExpenses;
    inputs.initialCategorySplits = _entry.categorySplits;
    inputs.excludedRowId = _entry.rowId;
    _form = new EntryFormController(*container(), *_draft, *this, *_formDialogs, std::move(inputs), _clock, _log, this);
    _form->start();
    // The fields the form's QML lays out, with the dialogs of its save.
    _formView = new EntryFormView(*container(), *_form, *_formDialogs, reducedMotion(), this);
    emit formChanged();
}

QObject *ReprocessReceiptController::formObject() const
{
    // Null until makeForm has run; formChanged tells the QML side when to ask again.
    return _formView.data();
}

// ---- Image and text ----

void ReprocessReceiptController::startImageLoad()
{
    QPointer<ReprocessReceiptController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->loadImage(); }, ActionOptions::quiet());
}

// Downloads the file, decodes it into pages and then reads their text. A decoding failure ends in
// a message on the image pane, while a failed download or text reading is shown as a load error
// with the offer to retry.
QCoro::Task<> ReprocessReceiptController::loadImage()
{
    QPointer<ReprocessReceiptController> self(this);
    const QString fileId = _entry.processedFileId.value_or(QString());
    DiagnosticLog &log = _log;
    MessagePresenter *messages = &this->messages();
    // Resets the state fully because a retry comes through here again: the old error goes away and
    // the text starts at "Loading Page 1" before the first page is reported.
    _loading = true;
    _loadingPage = 1;
    _loadError = ErrorDetail();
    emit imageChanged();
    emit rescanChanged();
    std::optional<ErrorInfo> failure;
    try {
        std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
        QString nameId = fileId;
        const QString name = co_await drive->getFileName(std::move(nameId));
        // The type is judged by the end of the file name, in lower case, so "SCAN.PDF" counts as a
        // PDF too.
        const bool isPdf = name.toLower().endsWith(QLatin1String(".pdf"));
        QString bytesId = fileId;
        QByteArray bytes = co_await drive->downloadFileBytes(std::move(bytesId));
        if (!self)
            co_return;
        std::optional<QList<DecodedImage>> pages;
        try {
            if (isPdf) {
                // Rendering can go on after the screen has closed, so the callback tests its
                // guarded pointer before it touches a member.
                std::function<void(int)> onPage = [self](int page) {
                    if (self) {
                        self->_loadingPage = page;
                        emit self->imageChanged();
                    }
                };
                pages = co_await renderAllPdfPages(std::move(bytes), std::move(onPage));
            } else {
                pages = co_await decodeSingleImageAsync(std::move(bytes));
            }
        } catch (...) {
            // Handled apart from the outer catch: with no pages the code goes on below and sets
            // the decode message, just as if the decoder had returned nothing.
            logFailureSummary(log, QStringLiteral("Reprocess: decode threw "), std::current_exception());
            pages.reset();
        }
        if (!self)
            co_return;
        self->_pages = pages.value_or(QList<DecodedImage>());
        // Rebuilt in step with _pages, so one page index serves both lists.
        self->_pageImages.clear();
        for (const DecodedImage &page : self->_pages)
            self->_pageImages.append(QImage::fromData(page.displayBytes));
        // Back to the first page, since an index from an earlier load might lie beyond the new
        // list.
        self->_pageIndex = 0;
        self->_decodeError = self->_pages.isEmpty() ? QStringLiteral("Couldn't read the receipt file.") : QString();
        // Cleared before the text reading starts, so the pages can be looked at while their text
        // is still being read.
        self->_loading = false;
        self->_loadingPage.reset();
        emit self->imageChanged();
        emit self->rescanChanged();
        emit self->layoutChanged();
        if (!self->_pages.isEmpty())
            co_await self->runOcr({});
    } catch (...) {
        // The retry dialog has to be awaited, which a catch handler does not permit, so the
        // failure is carried out of the block.
        failure = ErrorInfo::current();
    }
    if (!failure)
        co_return;
    logFailureSummary(log, QStringLiteral("Reprocess: image load failed for file=") + fileId + QStringLiteral(" \u2014 "), failure->error);
    if (!self)
        co_return;
    self->_loadError = ErrorDetail::from(*failure);
    self->_loading = false;
    self->_loadingPage.reset();
    emit self->imageChanged();
    emit self->rescanChanged();
    ErrorDetail shown = self->_loadError;
    QString label = QStringLiteral("Load receipt");
    const bool retry = co_await messages->showErrorRetryDialog(std::move(shown), std::move(label));
    if (retry && self)
        co_await self->loadImage();
}

// Reads the text of the pages already loaded, for the first load without a progress callback and
// for a rescan with one. Without a workspace or region it returns quietly and leaves the earlier
// results in place.
QCoro::Task<> ReprocessReceiptController::runOcr(std::function<void(int)> onPageStart)
{
    QPointer<ReprocessReceiptController> self(this);
    QPointer<ProviderContainer> container = this->container();
    const std::optional<AppWorkspace> workspace = currentWorkspace();
    const std::optional<RegionConfig> region = currentRegion();
    if (!workspace || !region || !container)
        co_return;
    // Shared copies keep the runner and the draft in existence while this coroutine is suspended,
    // even if the controller is destroyed meanwhile.
    std::shared_ptr<ReceiptOcrRunner> runner = _runner;
    std::shared_ptr<ReceiptDraftController> draft = _draft;
    QStringList merchants = co_await container->awaitFuture(merchantListProvider);
    if (!self || !container)
        co_return;
    MerchantDetectionSettings detection = co_await container->awaitFuture(merchantDetectionSettingsProvider);
    if (!self || !container)
        co_return;
    // The runner calls this between its steps and stops once the controller is gone, before it
    // would write to the draft.
    LivenessCheck alive = [self] { return !self.isNull(); };
    QList<DecodedImage> pages = self->_pages;
    RegionConfig regionValue = *region;
    std::shared_ptr<OcrRunnerScreen> screen = self->_runnerScreen;
    OcrPagesOptions options;
    options.onPageStart = std::move(onPageStart);
    // Fills only empty fields: the saved values stay; the OCR cache is neither read nor written.
    const OcrRunResult result = co_await runner->runOcrOverPages(std::move(screen), draft.get(), std::move(alive),
                                                                 std::move(detection), std::move(merchants),
                                                                 std::move(pages), std::move(regionValue),
                                                                 std::move(options));
    if (!self)
        co_return;
    // The three lists are replaced, not added to, so a rescan leaves nothing of the previous
    // reading behind.
    self->_overlayItemsByPage = result.overlayItemsByPage;
    self->_priceCandidates = result.prices;
    self->_dateCandidates = result.dates;
    // The form may have been made before this reading ended (it waits only for the linked
    // rows); the re-edit hands it no text.
    if (self->_form)
        self->_form->setOcrCandidates(self->_priceCandidates, self->_dateCandidates, std::nullopt);
    self->refreshBoxes();
}

// Rebuilds the boxes of the current page. It has to follow a change of page, of peeking or of the
// recognized items. A page without results, such as before the first reading ends, yields an empty
// list and so no boxes; peeking hides them the same way.
void ReprocessReceiptController::refreshBoxes()
{
    std::vector<OverlayBoxRow> rows;
    if (!_peeking) {
        const QList<OcrOverlayItem> items = _overlayItemsByPage.value(_pageIndex);
        for (int i = 0; i < items.size(); ++i) {
            const OcrBoundingBox &b = items[i].block.boundingBox;
            rows.push_back({i, b.left, b.top, b.width, b.height, overlayKindName(items[i].kind), items[i].value});
        }
    }
    _boxes->setRows(std::move(rows));
}

// Tests the point against the same page list that refreshBoxes shows, so a hit belongs to a
// visible box. A negative index means the tap met none; while peeking there are no boxes to hit
// and the tap is ignored.
void ReprocessReceiptController::tapAt(double x, double y, double scaleX, double scaleY)
{
    if (_peeking)
        return;
    const QList<OcrOverlayItem> items = _overlayItemsByPage.value(_pageIndex);
    const int hit = overlayHitTest(items, QPointF(x, y), scaleX, scaleY);
    if (hit >= 0)
        applyOcrOverlayTap(*_draft, items[hit]);
}

void ReprocessReceiptController::rescan()
{
    if (!canRescan())
        return;
    QPointer<ReprocessReceiptController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->runRescan(); }, ActionOptions::quiet());
}

// Reads the loaded pages again without another download. The flags set here drive the progress
// dialog and are cleared on success and failure alike, which is why the exception is held back
// until the end.
QCoro::Task<> ReprocessReceiptController::runRescan()
{
    QPointer<ReprocessReceiptController> self(this);
    MessagePresenter *messages = &this->messages();
    _rescanning = true;
    // Forgets the page of an earlier rescan, so progress does not start from an old number.
    _rescanPage.reset();
    _rescanDialogShowing = true;
    emit rescanChanged();
    std::function<void(int)> onPage = [self](int page) {
        if (self) {
            self->_rescanPage = page;
            emit self->rescanChanged();
        }
    };
    std::exception_ptr failure;
    try {
        co_await runOcr(std::move(onPage));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->_rescanDialogShowing = false;
        self->_rescanning = false;
        emit self->rescanChanged();
        if (!failure)
            messages->showAppSnackBar(QStringLiteral("Rescan complete."));
    }
    // A failed rescan is the action's failure (the banner), not a message of its own.
    if (failure)
        std::rethrow_exception(failure);
}

// This text, the bar and its fraction come from one function of the page count and the current
// page, so the three cannot contradict each other.
QString ReprocessReceiptController::rescanText() const
{
    return rescanProgressFor(_pages.size(), _rescanPage).text;
}

bool ReprocessReceiptController::rescanShowsBar() const
{
    return rescanProgressFor(_pages.size(), _rescanPage).showsBar;
}

double ReprocessReceiptController::rescanProgress() const
{
    return rescanProgressFor(_pages.size(), _rescanPage).fraction;
}

// Loading ends by resetting the page, so the text is then empty.
QString ReprocessReceiptController::loadingText() const
{
    return _loadingPage ? QStringLiteral("Loading Page ") + QString::number(*_loadingPage) : QString();
}

// The words for the "message" state: the decoding error if there was one, otherwise the case that
// no file was loaded.
QString ReprocessReceiptController::imageMessage() const
{
    return _decodeError.isEmpty() ? QStringLiteral("No image available.") : _decodeError;
}

// The order of the tests ranks the states: loading comes before an error, and an error before
// pages from an earlier load. Pages count as content only without a decoding error; what is left,
// including a receipt without a file, is "message".
QString ReprocessReceiptController::imagePaneState() const
{
    if (_loading)
        return QStringLiteral("loading");
    if (_loadError.present())
        return QStringLiteral("error");
    if (_decodeError.isEmpty() && !_pages.isEmpty())
        return QStringLiteral("content");
    return QStringLiteral("message");
}

// The index starts at 0 and the label at 1, so index 0 of three pages reads "Page 1 of 3".
QString ReprocessReceiptController::pageLabel() const
{
    return QStringLiteral("Page %1 of %2").arg(QString::number(_pageIndex + 1), QString::number(_pages.size()));
}

void ReprocessReceiptController::previousPage()
{
    if (_pageIndex < 1)
        return;
    --_pageIndex;
    // The boxes belong to a single page, so they are rebuilt after the index has changed; doing it
    // before would show those of the page just left.
    refreshBoxes();
    emit imageChanged();
}

void ReprocessReceiptController::nextPage()
{
    // With three pages, index 2 gives 3 >= 3 and stays. The test also holds for an empty list,
    // where 1 >= 0.
    if (_pageIndex + 1 >= _pages.size())
        return;
    ++_pageIndex;
    refreshBoxes();
    emit imageChanged();
}

// Hides the overlay boxes while it is on. A repeated value returns early, without a rebuild or a
// signal.
void ReprocessReceiptController::setPeeking(bool peeking)
{
    if (_peeking == peeking)
        return;
    _peeking = peeking;
    refreshBoxes();
    emit peekingChanged();
}

// The window's width decides until the user has toggled the layout; from then on the stored choice
// wins at whatever width.
bool ReprocessReceiptController::sideBySide() const
{
    return _sideBySideOverride.value_or(_windowWidth >= sideBySideMinWidth);
}

void ReprocessReceiptController::toggleLayout()
{
    // Stores the opposite of what is shown now, not of an earlier choice. In a wide window without
    // a choice yet, the first toggle stores false and the panes are no longer side by side.
    _sideBySideOverride = !sideBySide();
    emit layoutChanged();
}

void ReprocessReceiptController::setWindowWidth(int width)
{
    if (_windowWidth == width)
        return;
    _windowWidth = width;
    emit layoutChanged();
}

QString ReprocessReceiptController::textZoomText() const
{
    // Rounded, not cut off: in binary 1.15 * 100 comes out just below 115, and cutting would show
    // 114%.
    return QString::number(std::lround(_textZoom * 100)) + QLatin1Char('%');
}

void ReprocessReceiptController::zoomTextIn()
{
    if (_textZoom >= maxTextZoom)
        return;
    // Rounding to two decimals keeps repeated steps on exact marks such as 1.05 and 1.10, instead
    // of letting small binary errors add up. The upper bound is applied last, so a step cannot
    // pass it. zoomTextOut mirrors this with the lower bound.
    _textZoom = std::min(maxTextZoom, std::round((_textZoom + 0.05) * 100) / 100);
    emit textZoomChanged();
}

void ReprocessReceiptController::zoomTextOut()
{
    if (_textZoom <= minTextZoom)
        return;
    _textZoom = std::max(minTextZoom, std::round((_textZoom - 0.05) * 100) / 100);
    emit textZoomChanged();
}

// ---- Duplicates ----

QCoro::Task<std::optional<DuplicateResolution>> ReprocessReceiptController::compareDuplicate(ReceiptEntry stored,
                                                                                            ReceiptEntry entry,
                                                                                            RegionConfig region,
                                                                                            bool exact)
{
    // Shows one comparison at a time: one still open is answered as dismissed, which releases
    // whoever awaits it, before the new one takes its place.
    QPointer<ReprocessReceiptController> self(this);
    if (_duplicate)
        _duplicate->answer(DuplicateComparison::Dismissed);
    auto *dialog = new DuplicateComparison(container(), std::move(stored), std::move(entry), std::move(region), exact, this);
    // The dialog is a child of this controller and can be deleted with it during the await, so it
    // is reached through a guarded pointer afterwards.
    QPointer<DuplicateComparison> handle(dialog);
    _duplicate = dialog;
    emit duplicateDialogChanged();
    std::optional<DuplicateResolution> answer = co_await dialog->result();
    // A newer comparison may have replaced this one during the await; clearing the member without
    // this test would drop the newer dialog.
    if (self && self->_duplicate == handle) {
        self->_duplicate = nullptr;
        emit self->duplicateDialogChanged();
    }
    // Deletion is left to the event loop, because this coroutine may be running from inside the
    // dialog's own answer call.
    if (handle)
        handle->deleteLater();
    co_return answer;
}

// ---- Filing after a save ----

QCoro::Task<FileMoveOutcome> ReprocessReceiptController::onSaveMove(ReceiptEntry entry)
{
    FileMoveOutcome outcome = co_await placeFileAndRemoveOldRow(std::move(entry));
    co_return outcome;
}

// The whole filing again: a file already placed keeps its name, rows already removed count as
// removed.
QCoro::Task<FileMoveOutcome> ReprocessReceiptController::onRetryMove(ReceiptEntry entry, QString)
{
    FileMoveOutcome outcome = co_await placeFileAndRemoveOldRow(std::move(entry));
    co_return outcome;
}

// Starts finding the year folder ahead of the filing, which later asks the same _yearFolder object
// for it. Nothing is started when the receipt has no file or the workspace no folder for processed
// receipts.
void ReprocessReceiptController::onRowsWriting(const ReceiptEntry &entry)
{
    const std::optional<AppWorkspace> workspace = currentWorkspace();
    const std::optional<RegionConfig> region = currentRegion();
    const std::optional<QString> processed =
        workspace ? workspace->subfolderId(WorkspaceFolders::processedReceipts) : std::nullopt;
    if (!processed || !region || !container() || !_entry.processedFileId || _entry.processedFileId->isEmpty())
        return;
    // The year of the date as saved now, not the old one.
    _yearFolder->start(container()->read(driveServiceProvider), FinancialYearService().sheetLabelFor(entry.date, *region),
                       *processed);
}

namespace {

// The tasks given to joinTasks carry no result, so the name goes out through the pointer; the
// string it points to has to outlive the task. yearFolderInto works the same way.
QCoro::Task<> fileNameInto(std::shared_ptr<DriveService> drive, QString fileId, QString *name)
{
    *name = co_await drive->getFileName(std::move(fileId));
}

QCoro::Task<> yearFolderInto(std::shared_ptr<YearFolderLookAhead> yearFolders, std::shared_ptr<DriveService> drive,
                             QString yearLabel, QString processedFolderId, QString *folder)
{
    *folder = co_await yearFolders->ensure(std::move(drive), std::move(yearLabel), std::move(processedFolderId));
}

// Files the re-edited receipt into its year folder under its new name; its name as it was
// goes to originalName as soon as it is read.
QCoro::Task<> placeReprocessedFile(std::shared_ptr<DriveService> drive, std::shared_ptr<YearFolderLookAhead> yearFolders,
                                   ReceiptEntry saved, QString fileId, QString yearLabel, QString processedFolderId,
                                   std::shared_ptr<QString> originalName)
{
    // The folder and the name do not depend on each other.
    QString folder;
    QString current;
    {
        std::vector<QCoro::Task<>> running;
        running.push_back(yearFolderInto(yearFolders, drive, std::move(yearLabel), std::move(processedFolderId), &folder));
        running.push_back(fileNameInto(drive, fileId, &current));
        co_await joinTasks(std::move(running));
    }
    *originalName = current;
    const bool isPdf = current.toLower().endsWith(QLatin1String(".pdf"));
    // Derived from the saved values and the current name. If both names agree, no rename is asked
    // for, which is how a retry leaves the name of a placed file alone.
    const QString newName = processedFileName(saved, current, isPdf);
    QString moveId = fileId;
    std::optional<QString> renameTo = newName == current ? std::nullopt : std::optional<QString>(newName);
    co_await drive->moveFileIntoFolder(std::move(moveId), std::move(folder), std::move(renameTo));
}

// Removes the old rows one after another; a row already gone was removed by an earlier attempt
// of this filing whose later step failed.
QCoro::Task<> removeReprocessedRows(std::shared_ptr<ReceiptsRepository> repository, QStringList rowIds,
                                    QString referenceListsSpreadsheetId, QString spreadsheetId, QString tab,
                                    DiagnosticLog *log)
{
    // The ids are a by-value parameter held in the coroutine's frame, so the loop's references
    // stay valid across the awaits.
    for (const QString &rowId : rowIds) {
        bool alreadyGone = false;
        try {
            QString referenceLists = referenceListsSpreadsheetId;
            QString id = rowId;
            QString cashbook = spreadsheetId;
            QString title = tab;
            co_await repository->deleteReceipt(std::move(referenceLists), std::move(id), std::move(cashbook),
                                               std::move(title));
        } catch (const RowIdNotFoundError &) {
            // Just this error is swallowed. Another one ends the loop and fails the filing; a
            // retry then passes over the rows removed so far and goes on with the rest.
            alreadyGone = true;
        }
        if (alreadyGone)
            log->log(QStringLiteral("Reprocess: row=%1 was already removed").arg(rowId));
    }
}

} // namespace

// Serves both the first attempt and the retry. Failures come back inside the outcome instead of
// being thrown. Members are read before the first await and not after it, and a change here has to
// keep that order.
QCoro::Task<FileMoveOutcome> ReprocessReceiptController::placeFileAndRemoveOldRow(ReceiptEntry saved)
{
    // Everything the filing needs, by value: it goes on when the screen has gone.
    const std::optional<AppWorkspace> workspace = currentWorkspace();
    const std::optional<RegionConfig> region = currentRegion();
    const QString fileId = saved.processedFileId.value_or(QString());
    if (!workspace || !region || !container()) {
        FileMoveOutcome outcome;
        outcome.fileId = fileId;
        outcome.error = ErrorInfo::from(std::make_exception_ptr(StateError(UserWords(u"Workspace not resolved."))));
        co_return outcome;
    }
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    std::shared_ptr<ReceiptsRepository> repository = container()->read(receiptsRepositoryProvider);
    std::shared_ptr<YearFolderLookAhead> yearFolders = _yearFolder;
    DiagnosticLog &log = _log;
    const QString tab = _financialYearLabel;
    // The re-edited row comes first, then the linked rows found when the screen opened: a receipt
    // with two linked expenses gives three rows to remove.
    QStringList oldRows{_entry.rowId};
    for (const ReceiptEntry &linked : _linkedExpenses)
        oldRows << linked.rowId;

    // Placing the file and removing the old rows touch different things, so they run side by
    // side; the new rows were appended before either. A retry does both again: a placed file
    // keeps its place and name, removed rows count as removed.
    auto originalName = std::make_shared<QString>();
    std::optional<ErrorInfo> failure;
    try {
        // The tab title names a range: only a financial-year label is used as one.
        if (!FinancialYearService().isFinancialYearTabTitle(tab))
            throw StateError(UserWords(u"\"%1\" is not a financial-year tab.").arg(tab));
        // Reached after the tab has been checked and before a task exists, so a wrong tab neither
        // moves the file nor deletes a row.
        std::vector<QCoro::Task<>> running;
        const std::optional<QString> processed = workspace->subfolderId(WorkspaceFolders::processedReceipts);
        // A receipt without a file, or a workspace without the folder, skips the placing; the old
        // rows are still removed and the outcome still reports success.
        if (!fileId.isEmpty() && processed) {
            // The year of the date as saved now, not the old one.
            QString yearLabel = FinancialYearService().sheetLabelFor(saved.date, *region);
            ReceiptEntry placed = saved;
            QString id = fileId;
            QString parent = *processed;
            std::shared_ptr<QString> name = originalName;
            running.push_back(placeReprocessedFile(drive, yearFolders, std::move(placed), std::move(id),
                                                   std::move(yearLabel), std::move(parent), std::move(name)));
        }
        QStringList rows = oldRows;
        QString referenceLists = workspace->referenceListsSpreadsheetId;
        QString cashbook = workspace->spreadsheetId;
        QString title = tab;
        running.push_back(removeReprocessedRows(repository, std::move(rows), std::move(referenceLists),
                                                std::move(cashbook), std::move(title), &log));
        co_await joinTasks(std::move(running));
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (failure) {
        logFailureSummary(log, QStringLiteral("Reprocess: file placement/old-row removal failed \u2014 "), failure->error);
        // The name is shared with the placing task, so it can be reported even when the move
        // failed after it was read. It is empty if the failure came earlier, and onFlagForReview
        // does nothing for an empty name.
        co_return FileMoveOutcome::failed(fileId, *originalName, *failure);
    }
    co_return FileMoveOutcome::movedFile(fileId, *originalName);
}

// Puts the flag in front of the file's original name. A name that already starts with it is left
// alone, so the flag does not pile up. An empty return means either renamed or nothing to do; a
// failure is logged and returned, not thrown.
QCoro::Task<std::optional<ErrorInfo>> ReprocessReceiptController::onFlagForReview(QString fileId,
                                                                                  QString originalFileName)
{
    if (fileId.isEmpty() || originalFileName.isEmpty() || originalFileName.startsWith(reprocessIncompleteFlag)
        || !container())
        co_return std::nullopt;
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);
    DiagnosticLog &log = _log;
    std::optional<ErrorInfo> failure;
    try {
        QString id = fileId;
        QString name = reprocessIncompleteFlag + originalFileName;
        co_await drive->renameFile(std::move(id), std::move(name));
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (failure)
        logFailureSummary(log, QStringLiteral("Reprocess: flagging file=") + fileId + QStringLiteral(" failed: "), failure->error);
    co_return failure;
}

QCoro::Task<> ReprocessReceiptController::onFinish()
{
    closeWith(true);
    co_return;
}

void ReprocessReceiptController::closeWith(bool result)
{
    // Both a finished save and a finished deletion close the screen. Without this guard a second
    // call would pop another page off the router.
    if (_closed)
        return;
    _closed = true;
    router().pop(QVariant(result));
}

// ---- Deleting ----

void ReprocessReceiptController::deleteReceipt()
{
    if (_deleting)
        return;
    QPointer<ReprocessReceiptController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->runDelete(); }, ActionOptions::quiet());
}

// Looks up the linked rows, asks, deletes the rows and then moves the file. A lookup that throws
// leaves this coroutine before the question is asked, so nothing has been deleted by then.
QCoro::Task<> ReprocessReceiptController::runDelete()
{
    QPointer<ReprocessReceiptController> self(this);
    MessagePresenter *messages = &this->messages();
    const std::optional<AppWorkspace> workspace = currentWorkspace();
    const std::optional<RegionConfig> region = currentRegion();
    // The entry, the tab and the services are taken as locals, because the deletion uses them
    // after awaits during which the controller may be destroyed.
    const ReceiptEntry entry = _entry;
    const QString tab = _financialYearLabel;
    DiagnosticLog &log = _log;
    std::shared_ptr<ReceiptsRepository> repository = container()->read(receiptsRepositoryProvider);
    std::shared_ptr<DriveService> drive = container()->read(driveServiceProvider);

    // Looked up afresh: the rows linked now, not those found when the screen opened.
    QList<ReceiptEntry> linked;
    if (workspace && region && entry.linkedReceiptGroupId) {
        QDateTime date = entry.date;
        QString rowId = entry.rowId;
        QString group = *entry.linkedReceiptGroupId;
        QString referenceLists = workspace->referenceListsSpreadsheetId;
        RegionConfig config = *region;
        QString cashbook = workspace->spreadsheetId;
        linked = co_await repository->findLinkedEntries(std::move(date), std::move(rowId), std::move(group),
                                                        std::move(referenceLists), std::move(config),
                                                        std::move(cashbook));
    }
    if (!self)
        co_return;
    // Without a region no lookup was made and the list is empty, so the default region stands in
    // without its currency symbol being shown.
    const ReprocessDeletionTexts texts = reprocessDeletionTexts(linked, region.value_or(RegionConfig()));
    QString question = texts.title;
    QString questionText = texts.message;
    const bool yes = co_await messages->confirmDelete(std::move(question), std::move(questionText));
    if (!yes || !self || !workspace)
        co_return;
    // From here the deletion runs to its end even if the screen closes; later tests of self guard
    // the state and the dialogs, not the work.
    self->_deleting = true;
    emit self->deletingChanged();

    std::optional<ErrorInfo> failure;
    try {
        if (!FinancialYearService().isFinancialYearTabTitle(tab))
            throw StateError(UserWords(u"\"%1\" is not a financial-year tab.").arg(tab));
        QStringList rows{entry.rowId};
        for (const ReceiptEntry &row : linked)
            rows << row.rowId;
        // One row after another, ending at the first failure. The file is moved after the loop, so
        // it stays where it is as long as a row could not be deleted.
        for (const QString &rowId : rows) {
            QString referenceLists = workspace->referenceListsSpreadsheetId;
            QString id = rowId;
            QString cashbook = workspace->spreadsheetId;
            QString title = tab;
            co_await repository->deleteReceipt(std::move(referenceLists), std::move(id), std::move(cashbook),
                                               std::move(title));
        }
        const std::optional<QString> rubbish = workspace->subfolderId(WorkspaceFolders::rubbish);
        if (entry.processedFileId && !entry.processedFileId->isEmpty() && rubbish) {
            QString fileId = *entry.processedFileId;
            QString folder = *rubbish;
            co_await drive->moveFileToRubbish(std::move(fileId), std::move(folder));
        }
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (failure) {
        logFailureSummary(log, QStringLiteral("Reprocess: delete failed for row=") + entry.rowId + QStringLiteral(" \u2014 "), failure->error);
        if (!self)
            co_return;
        // Cleared before the error dialog, since deleteReceipt refuses to start while the flag is
        // set.
        self->_deleting = false;
        emit self->deletingChanged();
        QString title = QStringLiteral("Delete failed");
        QString prefix = QStringLiteral("Delete failed: ");
        ErrorDetail detail = ErrorDetail::from(*failure);
        QString label = QStringLiteral("Delete receipt");
        co_await messages->showFailureDialog(std::move(title), std::move(prefix), std::move(detail), std::move(label));
        co_return;
    }
    if (!self)
        co_return;
    QString doneTitle = QStringLiteral("Receipt deleted");
    QString doneText = texts.doneMessage;
    co_await messages->showAppMessageDialog(std::move(doneTitle), std::move(doneText));
    // The message dialog was awaited, so the screen may have been closed in the meantime.
    if (self)
        self->closeWith(true);
}

} // namespace pq
