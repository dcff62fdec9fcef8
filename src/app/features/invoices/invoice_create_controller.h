#pragma once
// The create-invoice screen: the draft of a new invoice or quote, or of a saved record being
// edited, over the region, the invoice settings, the unit names and the saved clients; its one
// action is the save (invoice_save.h), whose progress dialog and result dialog this controller
// holds for the QML to show.
#include "core/invoice_record.h"
#include "features/invoices/invoice_delivery.h"
#include "features/invoices/invoice_draft_model.h"
#include "features/invoices/invoice_save.h"
#include "ui/screen_controller.h"

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pq {

// What the screen is opened on: a new document of a kind, a record given whole, or a record
// named by its id (looked up in the Invoices tab).
struct InvoiceCreateRequest
{
    InvoiceRecordKind kind = InvoiceRecordKind::invoice;
    std::optional<InvoiceRecord> record;
    std::optional<QString> recordId;
};

class InvoiceCreateController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "loading" (the edited record is being read), "ready", "missing" (no record of that id),
    // "error" (the records could not be read: contentFailure, retryLoad)
    Q_PROPERTY(QString contentState READ contentState NOTIFY contentChanged)
    Q_PROPERTY(QString contentMessage READ contentMessage NOTIFY contentChanged)
    Q_PROPERTY(pq::FailedLoad contentFailure READ contentFailure NOTIFY contentChanged)
    Q_PROPERTY(pq::InvoiceDraftModel *draft READ draft NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY savingChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY savingChanged)
    // The stored invoice settings could not be read: saving is refused until they can.
    Q_PROPERTY(bool settingsBroken READ settingsBroken NOTIFY settingsStateChanged)
    Q_PROPERTY(QString settingsProblem READ settingsProblem NOTIFY settingsStateChanged)
    Q_PROPERTY(pq::FailedLoad settingsFailure READ settingsFailure NOTIFY settingsStateChanged)
    // The progress dialog: shown, its title and one row per step ({label, state}).
    Q_PROPERTY(bool generationDialogShown READ generationDialogShown NOTIFY generationChanged)
    Q_PROPERTY(QString generationTitle READ generationTitle NOTIFY generationChanged)
    Q_PROPERTY(QVariantList generationRows READ generationRows NOTIFY generationChanged)
    // The result dialog after a save.
    Q_PROPERTY(bool resultShown READ resultShown NOTIFY resultChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
    // The delivery and print sheets the result dialog opens.
    Q_PROPERTY(pq::InvoiceSheets *sheets READ sheets CONSTANT)

public:
    InvoiceCreateController(const ScreenContext &context, InvoiceCreateRequest request, QObject *parent = nullptr);
    ~InvoiceCreateController() override;

    QString contentState() const { return _contentState; }
    QString contentMessage() const { return _contentMessage; }
    const FailedLoad &contentFailure() const { return _contentFailure; }
    InvoiceDraftModel *draft() const { return _draft; }
    QString title() const;
    QString saveLabel() const;
    bool saving() const { return _saving; }
    bool canSave() const;
    bool settingsBroken() const { return _settingsFailure.present(); }
    QString settingsProblem() const { return _settingsFailure.text(); }
    const FailedLoad &settingsFailure() const { return _settingsFailure; }
    bool generationDialogShown() const { return _generationShown; }
    QString generationTitle() const;
    QVariantList generationRows() const;
    std::optional<InvoiceGenerationStep> generationStep() const { return _step; }
    bool resultShown() const { return _result.has_value(); }
    QString resultTitle() const { return _result ? _result->title : QString(); }
    QString resultText() const { return _result ? _result->text : QString(); }
    InvoiceSheets *sheets() const { return _sheets; }

    Q_INVOKABLE void save();
    // Read again after a failed read: the edited record, the invoicing settings.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void retrySettings();
    // The app bar's Back: leaves at once, or first asks whether to throw away what was typed.
    Q_INVOKABLE void back();
    Q_INVOKABLE void openAppearance();
    Q_INVOKABLE void openClients();
    Q_INVOKABLE void openSettings();
    // The result dialog's buttons; only "Done" (or a tap outside) closes it.
    Q_INVOKABLE void viewSavedPdf();
    Q_INVOKABLE void printSavedPdf();
    Q_INVOKABLE void shareSavedPdf();
    Q_INVOKABLE void closeResult();

    // The save's view of the screen (invoice_save.cpp).
    struct SavedDocument
    {
        QString title;
        QString text;
        QByteArray pdf;
        QString fileId;
        QString fileLink;
        QString kindLabel; // "Invoice" or "Quote"
        QString number;
    };
    void setSaving(bool on);
    void setGenerationStep(std::optional<InvoiceGenerationStep> step);
    void showGenerationDialog();
    void hideGenerationDialog();
    void setSaveError(ErrorDetail error) { setError(std::move(error)); }
    void clearSaveError() { clearError(); }
    // Shows the result dialog; the future finishes when it closes.
    QFuture<void> showResult(SavedDocument document);
    // Closes this screen (after a successful save).
    void closeScreen();
    // Opened on a stored record (not made here): its saves read as updates.
    bool opensRecord() const { return _request.record || _request.recordId; }
    // Kept across this screen's saves; a save holds it even when the screen has gone.
    std::shared_ptr<InvoiceSaveProgress> saveProgress() const { return _saveProgress; }

signals:
    void contentChanged();
    void titleChanged();
    void savingChanged();
    void settingsStateChanged();
    void generationChanged();
    void resultChanged();

private:
    void makeDraft(std::optional<InvoiceRecord> record, InvoiceRecordKind kind);
    void onRecords();
    void feedDraft();
    QCoro::Task<> downloadLogo(QString fileId);

    InvoiceCreateRequest _request;
    QString _contentState = QStringLiteral("loading");
    QString _contentMessage;
    FailedLoad _contentFailure;
    InvoiceDraftModel *_draft = nullptr;
    InvoiceSheets *_sheets = nullptr;
    FailedLoad _settingsFailure;
    bool _settingsLoaded = false;
    QString _logoFileId; // the stored logo whose picture the draft has or is being given
    bool _saving = false;
    bool _generationShown = false;
    std::optional<InvoiceGenerationStep> _step;
    std::optional<SavedDocument> _result;
    std::shared_ptr<QPromise<void>> _resultClosed;
    // The form's content as it stood before the user typed anything (the record or the
    // defaults); Back asks before leaving a form that differs from it.
    QString _untouchedContent;
    std::shared_ptr<InvoiceSaveProgress> _saveProgress = std::make_shared<InvoiceSaveProgress>();
};

// Pushes the create screen over the current one; the future answers when it closes.
QFuture<QVariant> openInvoiceCreateScreen(const ScreenContext &context, InvoiceCreateRequest request);

} // namespace pq
