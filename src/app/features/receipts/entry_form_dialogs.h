#pragma once
// The entry form's presenter for the screen: the "Saving receipt" progress, the "Saved"
// confirmation with its countdown, the "Saved, but not filed" warning and the missing-fields
// dialog are state of this object, each opened and closed by its own flag, so closing one
// never closes another dialog shown above it. Messages, the error-retry question and snack
// bars go through the window's message functions.
#include "base/clock.h"
#include "features/receipts/entry_form_controller.h"
#include "features/receipts/entry_form_presenter.h"
#include "ui/error_detail.h"

#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

class MessagePresenter;

class EntryFormDialogs : public QObject, public EntryFormPresenter
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the entry form.")
    Q_PROPERTY(bool progressOpen READ progressOpen NOTIFY progressOpenChanged)
    Q_PROPERTY(QVariantList progressSteps READ progressSteps NOTIFY progressStepsChanged)
    Q_PROPERTY(QVariantList progressSummary READ progressSummary NOTIFY progressSummaryChanged)
    Q_PROPERTY(bool confirmationOpen READ confirmationOpen NOTIFY confirmationOpenChanged)
    Q_PROPERTY(QVariantList confirmationSummary READ confirmationSummary NOTIFY confirmationSummaryChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY countdownTextChanged)
    Q_PROPERTY(bool moveFailedOpen READ moveFailedOpen NOTIFY moveFailedChanged)
    Q_PROPERTY(QString moveFailedRecordedText READ moveFailedRecordedText NOTIFY moveFailedChanged)
    Q_PROPERTY(QString moveFailedNotMovedText READ moveFailedNotMovedText NOTIFY moveFailedChanged)
    Q_PROPERTY(QString moveFailedHintText READ moveFailedHintText NOTIFY moveFailedChanged)
    Q_PROPERTY(bool moveRetrying READ moveRetrying NOTIFY moveFailedChanged)
    Q_PROPERTY(pq::ErrorDetail moveError READ moveError NOTIFY moveFailedChanged)
    Q_PROPERTY(bool missingFieldsOpen READ missingFieldsOpen NOTIFY missingFieldsChanged)
    Q_PROPERTY(QString missingFieldsTitle READ missingFieldsTitle NOTIFY missingFieldsChanged)
    Q_PROPERTY(QString missingFieldsMessage READ missingFieldsMessage NOTIFY missingFieldsChanged)
    Q_PROPERTY(QString missingFieldsLine READ missingFieldsLine NOTIFY missingFieldsChanged)

public:
    using DuplicateDialog = std::function<QCoro::Task<std::optional<DuplicateResolution>>(
        ReceiptEntry stored, ReceiptEntry entry, RegionConfig region, bool exact)>;

    EntryFormDialogs(MessagePresenter &messages, Clock &clock, QObject *parent = nullptr);
    ~EntryFormDialogs() override;

    // The form whose summary and save step the progress dialog shows.
    void attach(EntryFormController *form);
    // The host's duplicate comparison; without one a plain question asks whether to save anyway.
    void setDuplicateDialog(DuplicateDialog dialog) { _duplicateDialog = std::move(dialog); }

    bool progressOpen() const { return _progressOpen; }
    QVariantList progressSteps() const { return _progressSteps; }
    QVariantList progressSummary() const { return _progressSummary; }
    bool confirmationOpen() const { return _confirmationOpen; }
    QVariantList confirmationSummary() const { return _confirmationSummary; }
    QString countdownText() const;
    int countdownRemaining() const;
    bool moveFailedOpen() const { return bool(_warning); }
    QString moveFailedRecordedText() const;
    QString moveFailedNotMovedText() const;
    QString moveFailedHintText() const;
    bool moveRetrying() const;
    ErrorDetail moveError() const;
    bool missingFieldsOpen() const { return bool(_missingClosed); }
    QString missingFieldsTitle() const { return _missingTitle; }
    QString missingFieldsMessage() const { return _missingMessage; }
    QString missingFieldsLine() const { return _missingLine; }

    // "Continue" of the confirmation.
    Q_INVOKABLE void continueNow();
    // "Retry" and "Cancel" of the move-failed warning.
    Q_INVOKABLE void retryMove();
    Q_INVOKABLE void cancelMove();
    // "OK" of the missing-fields dialog.
    Q_INVOKABLE void closeMissingFields();

    // ---- EntryFormPresenter ----
    QCoro::Task<> showMissingFieldsDialog(QString title, QString message, QString missingLine) override;
    void scrollToSection(FormSection section) override;
    void showSaveProgress() override;
    void hideSaveProgress() override;
    QCoro::Task<std::optional<DuplicateResolution>> askAboutDuplicate(ReceiptEntry stored, ReceiptEntry entry,
                                                                      RegionConfig region, bool exact) override;
    QCoro::Task<bool> askRetryAfterFailure(ErrorInfo error, QString label) override;
    QCoro::Task<> showSaveConfirmation(ReceiptEntry entry, RegionConfig region) override;
    QCoro::Task<std::optional<FileMoveOutcome>> showMoveFailedWarning(std::shared_ptr<MoveFailedWarning> warning) override;
    QCoro::Task<> showMessage(QString title, QString message) override;
    void showSnackBar(QString message, bool assistantIcon) override;

signals:
    void progressOpenChanged();
    void progressStepsChanged();
    void progressSummaryChanged();
    void confirmationOpenChanged();
    void confirmationSummaryChanged();
    void countdownTextChanged();
    void moveFailedChanged();
    void missingFieldsChanged();
    // The QML brings the section into view.
    void scrollRequested(const QString &section);

private:
    void refreshProgress();
    void closeConfirmation();
    void finishWarning();

    MessagePresenter &_messages;
    Clock &_clock;
    QPointer<EntryFormController> _form;
    quint64 _stepListener = 0;
    DuplicateDialog _duplicateDialog;

    bool _progressOpen = false;
    QVariantList _progressSteps;
    QVariantList _progressSummary;

    bool _confirmationOpen = false;
    std::unique_ptr<SaveConfirmationCountdown> _countdown;
    std::shared_ptr<QPromise<void>> _confirmationClosed;
    QVariantList _confirmationSummary;

    std::shared_ptr<MoveFailedWarning> _warning;
    std::shared_ptr<QPromise<void>> _warningClosed;

    std::shared_ptr<QPromise<void>> _missingClosed;
    QString _missingTitle;
    QString _missingMessage;
    QString _missingLine;
};

// The summary rows as QML shows them: {label, value} each.
QVariantList summaryRowList(const SaveSummary &summary);
// The four step rows: {label, state} with state "done", "inProgress" or "pending".
QVariantList saveStepRowList(std::optional<SaveStep> current);

} // namespace pq
