// The processing screen's filing, discarding and queue: what happens to the shown file once
// its form is saved or discarded, and the move to the next file of the queue.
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

namespace pq {

// ---- Filing, discarding and the queue ----

void ReceiptProcessingController::onRowsWriting(const ReceiptEntry &entry)
{
    // Nothing is awaited or returned here, so the form goes on writing its rows without the
    // outcome of the lookup.
    _filer->lookUpYearFolder(entry);
}

QCoro::Task<FileMoveOutcome> ReceiptProcessingController::onSaveMove(ReceiptEntry entry)
{
    // The coroutine holds its own share of the filer, so the filer outlives the screen if that
    // closes during the move. What is needed of the shown file is read before the wait too, and no
    // member is touched after it.
    std::shared_ptr<ReceiptFiler> filer = _filer;
    const QString fileId = currentFile().id;
    const bool isPdf = currentIsPdf();
    // Counted before the move starts, so a receipt whose file then fails to move still counts as
    // processed. onRetryMove does not count, which keeps one save at one count.
    if (ProviderContainer *c = container())
        c->notifier(sessionStatsProvider)->incrementProcessed();
    _log.log(QStringLiteral("Save: file=") + fileId + QStringLiteral(" merchant=\"") + entry.merchant
             + QStringLiteral("\" amount=") + shortestDecimal(entry.amount));
    QString id = fileId;
    QString name = queuedNameOf(fileId);
    FileMoveOutcome outcome = co_await filer->moveToProcessed(std::move(entry), std::move(id), std::move(name), isPdf);
    co_return outcome;
}

QCoro::Task<FileMoveOutcome> ReceiptProcessingController::onRetryMove(ReceiptEntry entry, QString fileId)
{
    std::shared_ptr<ReceiptFiler> filer = _filer;
    // The type comes from the shown file while the name is looked up by id, so this relies on
    // fileId still being the file on screen.
    const bool isPdf = currentIsPdf();
    // Looked up before the call below, which moves fileId away.
    QString name = queuedNameOf(fileId);
    FileMoveOutcome outcome =
        co_await filer->moveToProcessed(std::move(entry), std::move(fileId), std::move(name), isPdf);
    co_return outcome;
}

QCoro::Task<std::optional<ErrorInfo>> ReceiptProcessingController::onFlagForReview(QString fileId,
                                                                                   QString originalFileName)
{
    std::shared_ptr<ReceiptFiler> filer = _filer;
    // A filing that failed before it read the name still leaves a name to flag: the queue's.
    QString name = originalFileName.isEmpty() ? queuedNameOf(fileId) : originalFileName;
    // An empty result means the flag was set; otherwise it holds the error, which callers turn
    // into text with stillInInboxText.
    std::optional<ErrorInfo> failure = co_await filer->flagForReview(std::move(fileId), std::move(name));
    co_return failure;
}

QString ReceiptProcessingController::queuedNameOf(const QString &fileId) const
{
    for (const DriveFileSummary &file : _files) {
        if (file.id == fileId)
            return file.name;
    }
    return QString();
}

QCoro::Task<> ReceiptProcessingController::onFinish()
{
    // Moves on without holding the form's save open while the next file loads.
    QPointer<ReceiptProcessingController> self(this);
    // The lambda is a plain function that returns the task, not a coroutine itself, so the running
    // task does not depend on the lambda's captures.
    runAction([self]() -> QCoro::Task<> { return self->advanceOrFinish(false); }, ActionOptions{.showsBusy = false});
    co_return;
}

QCoro::Task<> ReceiptProcessingController::onDiscarded(QList<ReceiptEntry> existing)
{
    QPointer<ReceiptProcessingController> self(this);
    // Only the first stored row is passed on. An empty list becomes no row at all, which
    // handleDiscarded treats as a plain delete.
    std::optional<ReceiptEntry> first;
    if (!existing.isEmpty())
        first = existing.first();
    runAction([self, first]() -> QCoro::Task<> { return self->handleDiscarded(first); },
              ActionOptions{.showsBusy = false});
    co_return;
}

void ReceiptProcessingController::deleteReceipt()
{
    // Once finished, the index can equal the size of the queue, where currentFile() yields an
    // empty file, so nothing may be deleted any more.
    if (_loading || _finished)
        return;
    MessagePresenter *messages = &this->messages();
    // Last means last by position, not the only one left: with three files and index 2 this is
    // true even if the first two were skipped and are still queued.
    const QString question = deleteQuestion(_currentIndex == _files.size() - 1);
    ActionWork<bool> ask = [messages, question] {
        QString title = QStringLiteral("Delete this receipt?");
        QString text = question;
        return messages->confirmDelete(std::move(title), std::move(text));
    };
    QPointer<ReceiptProcessingController> self(this);
    // The question and the deletion are two separate actions: the second starts only from the
    // answer to the first.
    runAction<bool>(
        std::move(ask),
        [self](bool yes) {
            // The screen may have closed while the question was open, so a yes counts only if it
            // still exists.
            if (!yes || !self)
                return;
            self->runAction([self]() -> QCoro::Task<> { return self->handleDiscarded(std::nullopt); },
                            ActionOptions{.showsBusy = false});
        },
        ActionOptions{.showsBusy = false});
}

void ReceiptProcessingController::skip()
{
    // With a single file there is nothing to skip to. In a longer queue skipping the last file is
    // allowed, and closes the screen.
    if (_loading || _finished || !showQueue())
        return;
    _log.log(QStringLiteral("Skip: file=") + currentFile().id);
    if (ProviderContainer *c = container())
        c->notifier(sessionStatsProvider)->incrementSkipped();
    QPointer<ReceiptProcessingController> self(this);
    runAction([self]() -> QCoro::Task<> { return self->advanceOrFinish(true); }, ActionOptions{.showsBusy = false});
}

QString ReceiptProcessingController::stillInInboxText(const std::optional<ErrorInfo> &flagFailure)
{
    if (!flagFailure)
        return QStringLiteral("It stays in the inbox, flagged \u26A0 ALREADY SAVED.");
    return QStringLiteral("It stays in the inbox, and could not be flagged \u26A0 ALREADY SAVED either (")
           + errorBannerMessage(*flagFailure) + QStringLiteral("): when it comes up again, choose Delete New to file it.");
}

QCoro::Task<> ReceiptProcessingController::handleDiscarded(std::optional<ReceiptEntry> existing)
{
    // Everything used after a wait is taken here first. The file is a copy because advancing
    // changes _files and _currentIndex, and the log reference binds to the log itself rather than
    // to a member of the screen.
    QPointer<ReceiptProcessingController> self(this);
    std::shared_ptr<ReceiptFiler> filer = _filer;
    DiagnosticLog &log = _log;
    MessagePresenter *messages = &this->messages();
    const DriveFileSummary file = currentFile();
    const bool isPdf = currentIsPdf();
    log.log(QStringLiteral("Delete: file=") + file.id);
    // "Delete New" has already cleared the form's draft, file id included. Until the screen moves
    // on it still shows this file, and a row saved from it must refer to it.
    _draft->sourceFileId = file.id;

    // Either id is enough: a row that was saved but never filed can still be recognised by its
    // source file.
    const bool sameFile
        = existing && (existing->processedFileId == file.id || existing->sourceFileId == file.id);
    if (sameFile) {
        // The stored row already refers to this file. Still in the inbox, it is filed under the
        // row's name rather than left there; anywhere else there is nothing to do.
        const bool inInbox = co_await filer->isInInbox(file.id);
        // Until self is checked below, only the filer and the local copies are used, because the
        // screen may have gone during this wait.
        if (inInbox) {
            ReceiptEntry row = *existing;
            const bool filed = co_await filer->fileAlreadySaved(std::move(row), file.id, file.name, isPdf);
            if (!self)
                co_return;
            if (!filed) {
                // Its row exists: flagged, it is never offered as a new receipt again.
                QString id = file.id;
                QString name = file.name;
                const std::optional<ErrorInfo> unflagged = co_await filer->flagForReview(std::move(id), std::move(name));
                if (!self)
                    co_return;
                QString title = QStringLiteral("Couldn't file this receipt");
                QString text = QStringLiteral("It is already saved in your spreadsheet, but its file could not be "
                                              "moved to Processed Receipts. ")
                               + stillInInboxText(unflagged);
                co_await messages->showAppMessageDialog(std::move(title), std::move(text));
                co_return;
            }
            // The file was filed rather than thrown away, so it counts as processed, not as
            // deleted.
            if (ProviderContainer *c = self->container())
                c->notifier(sessionStatsProvider)->incrementProcessed();
        }
        // Reached both after filing and when the file was not in the inbox; the latter moves on
        // without counting anything.
        if (self)
            co_await self->advanceOrFinish(false);
        co_return;
    }
    // Here the stored row refers to other file ids, but the name says this receipt was saved
    // before. The file is therefore filed under that row, and only if this fails does it go on to
    // Rubbish like any other.
    if (existing && file.name.startsWith(alreadySavedFlag)) {
        ReceiptEntry row = *existing;
        const bool filed = co_await filer->fileAlreadySaved(std::move(row), file.id, file.name, isPdf);
        if (!self)
            co_return;
        if (filed) {
            if (ProviderContainer *c = self->container())
                c->notifier(sessionStatsProvider)->incrementProcessed();
            co_await self->advanceOrFinish(false);
            co_return;
        }
    }
    if (!self)
        co_return;
    self->_processingMessage = QStringLiteral("Deleting receipt…");
    self->refresh();
    // The error is carried out of the catch block because C++ does not allow co_await inside a
    // handler, and the failure path below has to wait for the flagging and the dialog.
    std::optional<ErrorInfo> failure;
    try {
        co_await filer->moveToRubbish(file.id);
    } catch (...) {
        failure = ErrorInfo::current();
    }
    if (!self)
        co_return;
    // Cleared on success and failure alike, before any dialog opens, so the progress message does
    // not linger behind it.
    self->_processingMessage.clear();
    self->refresh();
    if (failure) {
        // The file stays in the inbox and in the queue; the user is told instead of the screen
        // moving on as if it had gone.
        logFailureSummary(log, QStringLiteral("Delete: file=") + file.id + QStringLiteral(" — move to Rubbish failed: "),
                   failure->error);
        // Where the receipt is now, then why, with the report to copy.
        QString prefix = QStringLiteral("The receipt is still in the inbox. ");
        if (existing) {
            // "Delete New": the receipt is in the spreadsheet already, so the file is flagged
            // rather than offered as a new receipt next time.
            QString id = file.id;
            QString name = file.name;
            const std::optional<ErrorInfo> unflagged = co_await filer->flagForReview(std::move(id), std::move(name));
            if (!self)
                co_return;
            prefix = stillInInboxText(unflagged) + QLatin1Char(' ');
        }
        QString title = QStringLiteral("Couldn't delete this receipt");
        ErrorDetail detail = ErrorDetail::from(*failure);
        QString label = QStringLiteral("Delete receipt");
        co_await messages->showFailureDialog(std::move(title), std::move(prefix), std::move(detail), std::move(label));
        co_return;
    }
    // Counted only after the move to Rubbish succeeded.
    if (ProviderContainer *c = self->container())
        c->notifier(sessionStatsProvider)->incrementDeleted();
    co_await self->advanceOrFinish(false);
}

// Keeping moves the index, removing shifts the list. With files A, B, C at index 1, skipping B
// goes to index 2 with three files still listed; removing B stays at index 1, which is now C.
// Removing C at index 2 leaves two files and nothing at that index, so the screen closes, even if
// A was skipped earlier.
QCoro::Task<> ReceiptProcessingController::advanceOrFinish(bool keepInQueue)
{
    QPointer<ReceiptProcessingController> self(this);
    if (_finished)
        co_return;
    if (keepInQueue) {
        if (_currentIndex + 1 < _files.size()) {
            advanceTo(_currentIndex + 1);
            co_return;
        }
    } else {
        if (_currentIndex < _files.size())
            _files.removeAt(_currentIndex);
        if (_currentIndex < _files.size()) {
            advanceTo(_currentIndex);
            co_return;
        }
    }
    // Set before the wait below, so that a delete, skip or second advance arriving meanwhile is
    // turned away.
    _finished = true;
    ++_loadGeneration; // nothing of the last file may act any more
    dropForm();
    refresh();
    std::shared_ptr<ReceiptFiler> filer = _filer;
    MessagePresenter *messages = &this->messages();
    // The count is asked of the inbox rather than taken from _files, which has shrunk with each
    // removal and may still hold skipped files.
    const std::optional<int> count = co_await filer->remainingInboxCount();
    if (!self)
        co_return;
    messages->showAppSnackBar(closingMessage(count));
    self->router().popPage(self);
}

void ReceiptProcessingController::advanceTo(int index)
{
    // An equal index, as after a removal, counts as forward, since the next file has slid into the
    // same place.
    _slideDirection = index < _currentIndex ? -1 : 1;
    _currentIndex = index;
    // Raised before the state is cleared: work started for the previous file carries the old
    // number and fails isCurrentLoad from here on.
    ++_loadGeneration;
    _loading = true;
    _loadingPage = 1;
    _readingText = false;
    _pages.clear();
    _pageImages.clear();
    _quarterTurns.clear();
    _overlayItemsByPage.clear();
    _pageResults.clear();
    _highlightItemsByPage.clear();
    _priceCandidates.clear();
    _dateCandidates.clear();
    // Must be reset together with _pages and before refresh(): pageWidth() and pageHeight() check
    // only that there are pages, then index with this value.
    _pageIndex = 0;
    _ocrText.reset();
    _decodeError.clear();
    _loadError = ErrorDetail();
    _autofilledMerchant.reset();
    _autofilledDate.reset();
    _autofilledAmount.reset();
    _transform->reset();
    // The form and its view read the draft, so they go before it is emptied.
    dropForm();
    _draft->reset();
    // Set after the reset, which would otherwise wipe it, and after _currentIndex has changed, so
    // it names the new file.
    _draft->sourceFileId = currentFile().id;
    refresh();
    startLoad();
}

} // namespace pq
