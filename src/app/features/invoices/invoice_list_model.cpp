#include "features/invoices/invoice_list_model.h"

#include "core/number_text.h"

namespace pq {

QString formatCardMoney(double amount, const QString &currencySymbol)
{
    return currencySymbol + formatMoney(amount);
}

InvoiceCardRow invoiceCardRow(const InvoiceRecord &record, const QString &currencySymbol, const QDateTime &now)
{
    InvoiceCardRow row;
    const bool quote = record.kind == InvoiceRecordKind::quote;
    const bool sent = record.status == InvoiceRecordStatus::sent;
    const bool paid = record.status == InvoiceRecordStatus::paid;
    row.id = record.id;
    row.kind = invoiceRecordKindName(record.kind);
    row.status = invoiceRecordStatusName(record.status);
    row.title = record.number + QStringLiteral(" \u2014 ") + record.clientName;
    row.subtitle = (quote ? QStringLiteral("Quote \u00B7 Issued ") : QStringLiteral("Invoice \u00B7 Issued "))
                   + formatDocumentDate(record.issueDate);
    if (!quote && record.dueDate)
        row.subtitle += QStringLiteral(" \u00B7 Due ") + formatDocumentDate(*record.dueDate);
    row.total = formatCardMoney(record.total, currencySymbol);
    if (record.status == InvoiceRecordStatus::voided) {
        row.badgeText = QStringLiteral("Voided");
        row.badgeKind = QStringLiteral("voided");
    } else if (paid) {
        row.badgeText = QStringLiteral("Paid");
        row.badgeKind = QStringLiteral("paid");
    } else if (!quote && record.isOverdue(now)) {
        // A quote is never overdue, even when its row was given a due date by hand.
        row.badgeText = QStringLiteral("Overdue");
        row.badgeKind = QStringLiteral("overdue");
    } else if (quote) {
        row.badgeText = QStringLiteral("Awaiting response");
        row.badgeKind = QStringLiteral("awaiting");
    } else {
        row.badgeText = QStringLiteral("Sent");
        row.badgeKind = QStringLiteral("sent");
    }
    if (paid)
        row.tint = QStringLiteral("green");
    else if (sent && !quote)
        row.tint = QStringLiteral("red");
    row.showEdit = sent;
    row.showMarkPaid = sent && !quote;
    row.showConvert = sent && quote;
    row.showVoid = sent;
    row.showReceipt = paid;
    row.hasPdf = record.processedFileId && !record.processedFileId->isEmpty();
    row.createdAt = record.createdAt.toMSecsSinceEpoch();
    return row;
}

InvoiceCardModel *makeInvoiceCardModel(QObject *parent)
{
    using R = InvoiceCardRow;
    return new InvoiceCardModel({{"recordId", [](const R &r) { return QVariant(r.id); }},
                                 {"kind", [](const R &r) { return QVariant(r.kind); }},
                                 {"status", [](const R &r) { return QVariant(r.status); }},
                                 {"title", [](const R &r) { return QVariant(r.title); }},
                                 {"subtitle", [](const R &r) { return QVariant(r.subtitle); }},
                                 {"total", [](const R &r) { return QVariant(r.total); }},
                                 {"badgeText", [](const R &r) { return QVariant(r.badgeText); }},
                                 {"badgeKind", [](const R &r) { return QVariant(r.badgeKind); }},
                                 {"tint", [](const R &r) { return QVariant(r.tint); }},
                                 {"showEdit", [](const R &r) { return QVariant(r.showEdit); }},
                                 {"showMarkPaid", [](const R &r) { return QVariant(r.showMarkPaid); }},
                                 {"showConvert", [](const R &r) { return QVariant(r.showConvert); }},
                                 {"showVoid", [](const R &r) { return QVariant(r.showVoid); }},
                                 {"showReceipt", [](const R &r) { return QVariant(r.showReceipt); }},
                                 {"hasPdf", [](const R &r) { return QVariant(r.hasPdf); }},
                                 {"createdAt", [](const R &r) { return QVariant(r.createdAt); }}},
                                parent);
}

InvoiceCardFilterModel::InvoiceCardFilterModel(Filter filter, QAbstractItemModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), _filter(filter)
{
    setSourceModel(source);
    setDynamicSortFilter(true);
    sort(0, Qt::DescendingOrder);
    connect(this, &QAbstractItemModel::rowsInserted, this, &InvoiceCardFilterModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &InvoiceCardFilterModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &InvoiceCardFilterModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &InvoiceCardFilterModel::countChanged);
}

int InvoiceCardFilterModel::role(const char *name) const
{
    return sourceModel() ? sourceModel()->roleNames().key(name, -1) : -1;
}

QString InvoiceCardFilterModel::idAt(int row) const
{
    return data(index(row, 0), role("recordId")).toString();
}

bool InvoiceCardFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex i = sourceModel()->index(sourceRow, 0, sourceParent);
    const QString kind = i.data(role("kind")).toString();
    switch (_filter) {
    case Filter::unpaidInvoices:
        return kind == QLatin1String("invoice") && i.data(role("status")).toString() == QLatin1String("sent");
    case Filter::quotes:
        return kind == QLatin1String("quote");
    case Filter::invoices:
        return kind == QLatin1String("invoice");
    }
    return false;
}

bool InvoiceCardFilterModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int created = role("createdAt");
    return left.data(created).toLongLong() < right.data(created).toLongLong();
}

} // namespace pq
