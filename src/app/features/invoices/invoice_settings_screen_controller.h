#pragma once
// "Invoicing": the business details every invoice, quote and customer receipt carries, the
// business-number label (saved with the region settings), headings, counters, payment terms and
// details, the payment-link user name, the logo and the default template; sample documents
// drawn from the values on screen. Fields are filled once, when the data first loads.
#include "core/invoice_settings.h"
#include "core/region_config.h"
#include "ui/screen_controller.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace pq {

class InvoiceSettingsScreenController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(bool ready READ ready NOTIFY fieldsChanged)
    // The stored settings could not be read: nothing is filled or saved until a retry reads them.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY fieldsChanged)
    Q_PROPERTY(QString loadProblem READ loadProblem NOTIFY fieldsChanged)
    Q_PROPERTY(pq::FailedLoad loadFailure READ loadFailure NOTIFY fieldsChanged)
    // The stored settings are there but cannot be decoded: Save replaces them, after asking.
    Q_PROPERTY(bool storedUnreadable READ storedUnreadable NOTIFY fieldsChanged)
    // Field name → text: businessName, addressLine1, addressLine2, city, state, postcode, email,
    // customLabel, businessNumber, invoiceHeading, quoteHeading, receiptHeading, defaultNotes,
    // nextInvoiceNumber, nextQuoteNumber, paymentTerms, paymentDetails, paymentLinkUser.
    Q_PROPERTY(QVariantMap fields READ fields NOTIFY fieldsChanged)
    // Field name → the message shown under it: a text too long to be stored, said as it is
    // typed, and what a refused Save found.
    Q_PROPERTY(QVariantMap fieldErrors READ fieldErrors NOTIFY fieldErrorsChanged)
    // Filled, not saving, and every text can be stored.
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(QStringList numberOptions READ numberOptions CONSTANT)
    Q_PROPERTY(QString numberOption READ numberOption NOTIFY fieldsChanged)
    Q_PROPERTY(bool showCustomLabel READ showCustomLabel NOTIFY fieldsChanged)
    Q_PROPERTY(QString businessNumberLabel READ businessNumberLabel NOTIFY fieldsChanged)
    Q_PROPERTY(QString templateName READ templateName NOTIFY fieldsChanged)
    Q_PROPERTY(QString logoFileId READ logoFileId NOTIFY logoChanged)
    // "none", "loading", "loaded" or "error"
    Q_PROPERTY(QString logoState READ logoState NOTIFY logoChanged)
    Q_PROPERTY(QString logoImage READ logoImage NOTIFY logoChanged)
    Q_PROPERTY(bool logoBusy READ logoBusy NOTIFY logoChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool rendering READ rendering NOTIFY stateChanged)

public:
    // Shows a finished sample PDF (title, diagnostic label) and completes when it is closed.
    using PreviewOpener = std::function<QCoro::Task<>(QByteArray bytes, QString title, QString label)>;

    static inline const QString counterMessage = QStringLiteral("Use a number of 1 or more.");
    static inline const QString counterTooLargeMessage = QStringLiteral("Use a number below 1000000000.");
    static inline const QString paymentLinkUserMessage =
        QStringLiteral("Only letters and digits, up to 20 \u2014 as in paypal.me/yourname.");
    // When no one text can make room on its own.
    static inline const QString tooLongTogetherMessage =
        QStringLiteral("Too long \u2014 the details here don't fit together; shorten this and the other long texts.");

    InvoiceSettingsScreenController(const ScreenContext &context, PreviewOpener openPreview,
                                    QObject *parent = nullptr);

    bool ready() const { return _filled; }
    bool loadFailed() const { return _loadFailure.present(); }
    QString loadProblem() const { return _loadFailure.text(); }
    const FailedLoad &loadFailure() const { return _loadFailure; }
    bool storedUnreadable() const { return _storedUnreadable; }
    QVariantMap fields() const { return _fields; }
    QVariantMap fieldErrors() const;
    bool canSave() const { return _filled && !_saving && _lengthErrors.isEmpty() && _pageFitErrors.isEmpty(); }
    static QStringList numberOptions();
    QString numberOption() const { return _numberOption; }
    bool showCustomLabel() const { return _numberOption == QLatin1String("Custom..."); }
    QString businessNumberLabel() const { return text(QStringLiteral("customLabel")); }
    QString templateName() const { return invoiceTemplateName(_template); }
    QString logoFileId() const { return _logoFileId; }
    QString logoState() const { return _logoState; }
    QString logoImage() const;
    bool logoBusy() const { return _logoBusy; }
    bool saving() const { return _saving; }
    bool rendering() const { return _rendering; }
    bool busy() const override { return _saving || _rendering || _logoBusy; }

    // Reads the stored settings again after a failed read.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void setField(const QString &name, const QString &value);
    Q_INVOKABLE void setNumberOption(const QString &option);
    Q_INVOKABLE void setTemplateName(const QString &name);
    Q_INVOKABLE void save();
    Q_INVOKABLE void pickLogo(const QUrl &file);
    Q_INVOKABLE void removeLogo();
    Q_INVOKABLE void openAppearance();
    Q_INVOKABLE void previewInvoice();
    Q_INVOKABLE void previewQuote();
    Q_INVOKABLE void previewReceipt();

    // The sample of a kind ("invoice", "quote", "receipt") as the fields stand.
    QCoro::Task<QByteArray> renderSample(QString kind, std::optional<QString> heading, bool paidInFull);

signals:
    void fieldsChanged();
    void fieldErrorsChanged();
    void canSaveChanged();
    void logoChanged();
    void stateChanged();
    // A Save was refused at one or more fields (fieldErrors says which).
    void saveRefused();

private:
    void onData();
    void setLoadFailure(const ErrorInfo &failure);
    QString text(const QString &name) const { return _fields.value(name).toString().trimmed(); }
    // The field differs from what it was filled with.
    bool edited(const QString &name) const;
    InvoiceSettings keepUnedited(InvoiceSettings updated, const std::optional<InvoiceSettings> &stored) const;
    InvoiceSettings settingsFromFields(InvoiceSettings base) const;
    // The stored settings as last read, or the defaults.
    InvoiceSettings storedOrDefaults() const;
    // Says at the field which typed text is too long to be stored, the settings' other values
    // taken from base.
    void checkLengths(const InvoiceSettings &base);
    QCoro::Task<> saveFlow();
    QCoro::Task<> pickLogoFlow(QString path);
    QCoro::Task<> removeLogoFlow();
    QCoro::Task<> previewFlow(QString kind, std::optional<QString> heading, bool paidInFull);
    QCoro::Task<> loadLogo(QString fileId);
    void setBusyFlag(bool &flag, bool on);
    // Says at a field when the details leave a one-line invoice, quote or customer receipt no room
    // on its page, for the template chosen; judged once the events of a change are handled.
    void schedulePageFitCheck();
    void checkPageFit();
    // A sample's failure shown in the banner goes once the details change.
    void dropSampleFailure();

    PreviewOpener _openPreview;
    bool _filled = false;
    FailedLoad _loadFailure;
    bool _storedUnreadable = false;
    QVariantMap _fields;
    // The fields as filled from what was stored: one still as filled is not this screen's edit.
    QVariantMap _filledFields;
    QVariantMap _fieldErrors;
    QVariantMap _lengthErrors;
    QVariantMap _pageFitErrors;
    bool _pageFitCheckPending = false;
    // The stored text edited last: where a length that no longer fits is said first.
    QString _lastEditedText;
    QString _numberOption = QStringLiteral("None");
    InvoiceTemplate _template = InvoiceTemplate::classic;
    QString _logoFileId;
    QString _logoState = QStringLiteral("none");
    std::optional<QByteArray> _logoBytes;
    bool _logoBusy = false;
    bool _saving = false;
    bool _rendering = false;
    // The banner shows a sample's failure.
    bool _sampleFailed = false;
};

// The user name reduced as the payment link reduces it is letters and digits only (1 to 20);
// an empty name (no link) is fine.
bool isAcceptablePaymentLinkUser(const QString &userName);

} // namespace pq
