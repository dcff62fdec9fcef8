#pragma once
// "Import Receipts by Email": the user's forwarding address (copy, change), the receipts
// waiting in the backend with "Import now", the mail provider's forwarding-confirmation card,
// the filter choices (file types, search terms) with the search query they make, the filter
// file, and the search opened in web mail.
#include "features/email/edit_address_dialog.h"
#include "platform/file_export.h"
#include "services/email/inbound_receipt_service.h"
#include "ui/screen_controller.h"

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

struct AppEnvironment;
class DriveService;
class MessagePresenter;

class EmailReceiptsInController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "loading", "error" or "ready"
    Q_PROPERTY(QString addressState READ addressState NOTIFY addressChanged)
    Q_PROPERTY(pq::ErrorDetail addressError READ addressError NOTIFY addressChanged)
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
    Q_PROPERTY(QString forwardTo READ forwardTo NOTIFY addressChanged)
    Q_PROPERTY(bool addressKnown READ addressKnown NOTIFY addressChanged)
    Q_PROPERTY(bool savingAddress READ savingAddress NOTIFY savingAddressChanged)
    Q_PROPERTY(bool hasChangeError READ hasChangeError NOTIFY changeErrorChanged)
    Q_PROPERTY(pq::ErrorDetail changeError READ changeError NOTIFY changeErrorChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY pendingChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)
    Q_PROPERTY(bool confirmationShown READ confirmationShown NOTIFY confirmationChanged)
    // One entry per chip: {type, label, selected}.
    Q_PROPERTY(QVariantList fileTypeChips READ fileTypeChips NOTIFY filterChanged)
    Q_PROPERTY(QString searchTerms READ searchTerms NOTIFY filterChanged)
    Q_PROPERTY(QString query READ query NOTIFY filterChanged)
    Q_PROPERTY(QString keywordWarning READ keywordWarning NOTIFY filterChanged)
    // The terms too long to be stored: said, and not saved until they fit.
    Q_PROPERTY(QString searchTermsError READ searchTermsError NOTIFY filterChanged)
    // The last save of the filter choices failed; cleared by the next one that succeeds.
    Q_PROPERTY(bool hasFilterSaveError READ hasFilterSaveError NOTIFY filterSaveErrorChanged)
    Q_PROPERTY(pq::ErrorDetail filterSaveError READ filterSaveError NOTIFY filterSaveErrorChanged)
    Q_PROPERTY(pq::EditAddressDialog *addressDialog READ addressDialog CONSTANT)

public:
    // Hands the filter file to the user (a download); fails the action when it cannot.
    using SaveFile = std::function<QCoro::Task<HandedOverFile>(QByteArray bytes, QString fileName, QString mimeType)>;
    // Shows the folder holding a saved file; false when nothing could be opened.
    using ShowFolder = std::function<bool(QString path)>;

    static constexpr milliseconds saveDelay{600};
    static const QStringList chipTypes;
    static const QStringList defaultFileTypes;
    static const QString defaultSearchTerms;
    static const QString noKeywordsWarning;

    EmailReceiptsInController(const ScreenContext &context, SaveFile saveFile, ShowFolder showFolder = {},
                              QObject *parent = nullptr);
    ~EmailReceiptsInController() override;

    QString addressState() const { return _addressState; }
    ErrorDetail addressError() const { return _addressError; }
    QString address() const { return _address ? _address->email() : QString(); }
    QString forwardTo() const { return _address ? _address->email() : QStringLiteral("…"); }
    bool addressKnown() const { return _address.has_value(); }
    bool savingAddress() const { return _savingAddress; }
    bool hasChangeError() const { return _changeError.present(); }
    ErrorDetail changeError() const { return _changeError; }
    int pendingCount() const { return _pendingCount; }
    QString pendingText() const;
    bool importing() const { return _importing; }
    bool confirmationShown() const { return _confirmationLink.has_value(); }
    QVariantList fileTypeChips() const;
    QString searchTerms() const { return _searchTerms; }
    QString query() const;
    QString keywordWarning() const;
    QString searchTermsError() const;
    bool hasFilterSaveError() const { return _filterSaveError.present(); }
    ErrorDetail filterSaveError() const { return _filterSaveError; }
    EditAddressDialog *addressDialog() const { return _dialog; }
    const QStringList &fileTypes() const { return _fileTypes; }

    Q_INVOKABLE void copyAddress();
    Q_INVOKABLE void editAddress();
    // The dialog's "Save".
    Q_INVOKABLE void saveAddress();
    Q_INVOKABLE void importNow();
    Q_INVOKABLE void toggleFileType(const QString &type);
    Q_INVOKABLE void setSearchTerms(const QString &text);
    Q_INVOKABLE void copyQuery();
    Q_INVOKABLE void downloadFilter();
    Q_INVOKABLE void openInGmail();
    Q_INVOKABLE void confirmNow();
    Q_INVOKABLE void dismissConfirmation();
    Q_INVOKABLE void openHistory();

signals:
    void addressChanged();
    void savingAddressChanged();
    void changeErrorChanged();
    void pendingChanged();
    void importingChanged();
    void confirmationChanged();
    void filterChanged();
    void filterSaveErrorChanged();

private:
    void loadAddress();
    void loadFilterPreferences();
    void filterEdited();
    void saveFilterPreferences();
    static QCoro::Task<> saveFilterChoices(QPointer<EmailReceiptsInController> screen, quint64 save,
                                           QPointer<MessagePresenter> messages, std::shared_ptr<DriveService> drive,
                                           std::shared_ptr<const AppEnvironment> env, QStringList types,
                                           QString keywords);
    void setImporting(bool importing);
    void setSaving(bool saving);

    SaveFile _saveFile;
    ShowFolder _showFolder;
    EditAddressDialog *_dialog;
    QString _addressState = QStringLiteral("loading");
    ErrorDetail _addressError;
    std::optional<InboundReceiptAddress> _address;
    quint64 _addressRequest = 0;
    bool _savingAddress = false;
    ErrorDetail _changeError;
    int _pendingCount = 0;
    bool _importing = false;
    std::optional<QString> _confirmationLink;
    QStringList _fileTypes;
    QString _searchTerms;
    QString _storableSearchTerms; // the last terms that fit where they are stored
    bool _filterTouched = false; // the user changed the choices before the stored ones arrived
    ScheduledCallHandle _saveTimer;
    quint64 _filterSave = 0; // the latest save of the choices: only its outcome is shown
    ErrorDetail _filterSaveError;
};

} // namespace pq
