#pragma once
// The three invoice screens: the hub ("Invoices and Quotes": invoices awaiting payment, and the
// way to the two full lists), "Quotes" and "Invoices". Each shows its records as cards over
// one filter-and-sort view, and runs the cards' actions: open, edit, convert, mark paid, void,
// delete and make a customer receipt. "New" leads to the create screen, or first to the
// invoice settings when the business details are missing.
#include "core/app_workspace.h"
#include "core/invoice_record.h"
#include "core/invoice_settings.h"
#include "core/region_config.h"
#include "features/invoices/document_pdf_keeper.h"
#include "features/invoices/invoice_list_model.h"
#include "ui/screen_controller.h"

#include <QDate>
#include <QHash>
#include <QPromise>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pq {

class InvoiceListController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isHub READ isHub CONSTANT)
    // "loading", "error" or "list"
    Q_PROPERTY(QString listState READ listState NOTIFY listChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY listChanged)
    Q_PROPERTY(pq::ErrorDetail loadErrorDetail READ loadErrorDetail NOTIFY listChanged)
    // Centred instead of the list when it is empty ("" shows nothing).
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY listChanged)
    // The hub's "Unpaid Invoices:" heading above its list.
    Q_PROPERTY(bool showHeading READ showHeading NOTIFY listChanged)
    Q_PROPERTY(QAbstractItemModel *records READ records CONSTANT)
    // A modal progress while an action downloads or generates ("" when none).
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // The payment-date question of Mark as Paid.
    Q_PROPERTY(bool askingPaymentDate READ askingPaymentDate NOTIFY paymentDateChanged)
    Q_PROPERTY(QDate paymentDateStart READ paymentDateStart NOTIFY paymentDateChanged)
    // The same day as the local midnight the date picker opens on.
    Q_PROPERTY(QDateTime paymentPickerStart READ paymentPickerStart NOTIFY paymentDateChanged)
    Q_PROPERTY(QString paymentDateError READ paymentDateError NOTIFY paymentDateChanged)

public:
    using Filter = InvoiceCardFilterModel::Filter;

    // Paths of the create and preview screens (their area registers them) and of the lists.
    static inline const QString createPath = QStringLiteral("/invoices/create");
    static inline const QString previewPath = QStringLiteral("/invoices/preview");

    static inline const QString noRecordsMessage = QStringLiteral(
        "No invoices or quotes yet. Tap \"New\" to create one and it'll show up here until it's paid.");

    InvoiceListController(const ScreenContext &context, Filter filter, QObject *parent = nullptr);
    ~InvoiceListController() override;

    QString title() const;
    bool isHub() const { return _filter == Filter::unpaidInvoices; }
    QString listState() const { return _listState; }
    QString loadError() const { return _loadError; }
    const ErrorDetail &loadErrorDetail() const { return _loadErrorDetail; }
    QString emptyMessage() const;
    bool showHeading() const { return isHub() && _filtered->count() > 0; }
    QAbstractItemModel *records() const { return _filtered; }
    QString progressText() const { return _progressText; }
    bool askingPaymentDate() const { return bool(_paymentDate); }
    QDate paymentDateStart() const { return _paymentDateStart; }
    QDateTime paymentPickerStart() const { return _paymentDateStart.startOfDay(); }
    QString paymentDateError() const { return _paymentDateError; }

    Q_INVOKABLE void createNew();
    // Reads the records again after their load failed.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void openQuotes();
    Q_INVOKABLE void openAllInvoices();
    Q_INVOKABLE void preview(const QString &recordId);
    Q_INVOKABLE void edit(const QString &recordId);
    Q_INVOKABLE void convertToInvoice(const QString &recordId);
    Q_INVOKABLE void markAsPaid(const QString &recordId);
    Q_INVOKABLE void voidRecord(const QString &recordId);
    Q_INVOKABLE void deleteRecord(const QString &recordId);
    Q_INVOKABLE void createCustomerReceipt(const QString &recordId);
    // The payment date picked (a date from 2000-01-01 to 2100-01-01), or none.
    Q_INVOKABLE void answerPaymentDate(const QDate &date);
    // The picker's day as dd/MM/yyyy (a JavaScript date would cross to QDate through UTC).
    Q_INVOKABLE void answerPaymentDateText(const QString &dayMonthYear);
    Q_INVOKABLE void cancelPaymentDate();

    // What tests read: the cards shown, in order.
    std::vector<InvoiceCardRow> shownCards() const;
    const QList<InvoiceRecord> &loadedRecords() const { return _records; }

signals:
    void listChanged();
    void progressChanged();
    void paymentDateChanged();

private:
    void onRecords();
    std::optional<InvoiceRecord> recordById(const QString &id) const;
    QCoro::Task<> createNewFlow(InvoiceRecordKind kind);
    QCoro::Task<> convertFlow(InvoiceRecord record);
    QCoro::Task<> markAsPaidFlow(InvoiceRecord record);
    QCoro::Task<> voidFlow(InvoiceRecord record);
    QCoro::Task<> deleteFlow(InvoiceRecord record);
    QCoro::Task<> receiptFlow(InvoiceRecord record);
    QCoro::Task<std::optional<QDate>> askPaymentDate();
    // The raw text of a failure the screen says in a snack bar goes to the log.
    void logActionFailure(const QString &line, const ErrorInfo &failure) const;
    void setProgress(const QString &text);

    Filter _filter;
    QString _listState = QStringLiteral("loading");
    QString _loadError;
    ErrorDetail _loadErrorDetail;
    QList<InvoiceRecord> _records;
    bool _anyRecords = false;
    InvoiceCardModel *_cards;
    InvoiceCardFilterModel *_filtered;
    QString _progressText;
    std::shared_ptr<QPromise<std::optional<QDate>>> _paymentDate;
    QDate _paymentDateStart;
    QString _paymentDateError;
    // By record id: what the tries of a conversion that has not finished uploaded.
    QHash<QString, std::shared_ptr<DocumentPdfKeeper>> _conversions;
};

} // namespace pq
