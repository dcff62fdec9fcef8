#pragma once
// The invoice cards of the three invoice screens: one row per stored record with every text
// the card shows, and a filter-and-sort view per screen (unpaid invoices, quotes, invoices),
// newest first by creation time.
#include "core/invoice_record.h"
#include "ui/row_list_model.h"

#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace pq {

struct InvoiceCardRow
{
    QString id;
    QString kind;   // "invoice" or "quote"
    QString status; // "sent", "paid" or "voided"
    QString title;    // number — client
    QString subtitle; // "Invoice · Issued 05/03/2025 · Due 19/03/2025"
    QString total;    // "$12.50"
    QString badgeText;
    QString badgeKind; // "voided", "paid", "overdue", "awaiting", "sent": the QML picks the theme colour
    QString tint;      // "green", "red" or "" (the plain card colour)
    bool showEdit = false;
    bool showMarkPaid = false;
    bool showConvert = false;
    bool showVoid = false;
    bool showReceipt = false;
    bool hasPdf = false;
    qint64 createdAt = 0; // ms since the epoch, the sort key
    bool operator==(const InvoiceCardRow &) const = default;
};

// The currency symbol, then two decimals without grouping: "$12.50", "$-3.00".
QString formatCardMoney(double amount, const QString &currencySymbol);
InvoiceCardRow invoiceCardRow(const InvoiceRecord &record, const QString &currencySymbol, const QDateTime &now);

using InvoiceCardModel = RowsModel<InvoiceCardRow>;
InvoiceCardModel *makeInvoiceCardModel(QObject *parent);

class InvoiceCardFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen's controller makes its lists.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum class Filter { unpaidInvoices, quotes, invoices };

    InvoiceCardFilterModel(Filter filter, QAbstractItemModel *source, QObject *parent = nullptr);
    int count() const { return rowCount(); }
    Filter filter() const { return _filter; }
    // The id of the card shown at row.
    QString idAt(int row) const;

signals:
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    int role(const char *name) const;

    Filter _filter;
};

} // namespace pq
