#pragma once
// Everything the entry form shows outside its own fields: the dialogs of a save and the
// snack-bar messages of the suggestions. The screen implements it over QML; tests script it.
#include "base/error_info.h"
#include "core/receipt_duplicate.h"
#include "core/receipt_form.h"
#include "features/receipts/entry_form_save_dialogs.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace pq {

class EntryFormPresenter
{
public:
    virtual ~EntryFormPresenter() = default;

    // "Missing or invalid fields" with its message and the "Missing: …." line (may be empty);
    // completes when closed.
    virtual QCoro::Task<> showMissingFieldsDialog(QString title, QString message, QString missingLine) = 0;
    // Brings the section into view (320 ms, ease-out-cubic, its top at 8 % of the height).
    virtual void scrollToSection(FormSection section) = 0;

    // The non-dismissible "Saving receipt" dialog over the form's summary and step.
    virtual void showSaveProgress() = 0;
    virtual void hideSaveProgress() = 0;

    // The comparison of a stored receipt with the new one; none when dismissed.
    virtual QCoro::Task<std::optional<DuplicateResolution>> askAboutDuplicate(ReceiptEntry stored, ReceiptEntry entry,
                                                                              RegionConfig region, bool exact) = 0;
    // "<label> failed" with the error, Cancel and Retry; true only for Retry.
    virtual QCoro::Task<bool> askRetryAfterFailure(ErrorInfo error, QString label) = 0;
    // "Saved", closing itself after its countdown.
    virtual QCoro::Task<> showSaveConfirmation(ReceiptEntry entry, RegionConfig region) = 0;
    // "Saved, but not filed": completes when the warning closed; its result is the outcome of
    // a successful retry, or none after Cancel.
    virtual QCoro::Task<std::optional<FileMoveOutcome>> showMoveFailedWarning(std::shared_ptr<MoveFailedWarning> warning) = 0;
    // A plain message with "OK".
    virtual QCoro::Task<> showMessage(QString title, QString message) = 0;
    // A floating message; the assistant's carry its sparkles icon.
    virtual void showSnackBar(QString message, bool assistantIcon) = 0;
};

} // namespace pq
