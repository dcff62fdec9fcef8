#pragma once
// The receipt log ("Edit Previously Entered Receipts"): the cashbook's financial years, and for
// the open year every saved row of its tab in one sortable list; a row opens the re-edit screen
// and a change made there reads the year again.
#include "core/receipt_entry.h"
#include "ui/row_list_model.h"
#include "ui/screen_controller.h"

#include <QFuture>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace pq {

enum class ReceiptLogSortOrder { nameAscending, nameDescending, addedOldestFirst, addedNewestFirst };

// A copy of the receipts in the order; ties of the date orders go by row id the same way.
QList<ReceiptEntry> sortedReceiptLog(QList<ReceiptEntry> receipts, ReceiptLogSortOrder order);

struct ReceiptLogRow
{
    QString rowId;
    QString title;
    QString subtitle;
    bool operator==(const ReceiptLogRow &) const = default;
};

class ReceiptLogController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    Q_PROPERTY(QString title READ title NOTIFY openYearChanged)
    Q_PROPERTY(bool yearOpen READ yearOpen NOTIFY openYearChanged)
    Q_PROPERTY(bool yearsLoading READ yearsLoading NOTIFY yearsChanged)
    Q_PROPERTY(QStringList years READ years NOTIFY yearsChanged)
    // A failed read of the years: its line, details and Retry (retryYears).
    Q_PROPERTY(pq::FailedLoad yearsFailure READ yearsFailure NOTIFY yearsChanged)
    // "loading", "error", "empty", "list"
    Q_PROPERTY(QString receiptsState READ receiptsState NOTIFY receiptsChanged)
    Q_PROPERTY(QString receiptsMessage READ receiptsMessage NOTIFY receiptsChanged)
    // A failed read of the open year: its line, details and Retry (retryReceipts).
    Q_PROPERTY(pq::FailedLoad receiptsFailure READ receiptsFailure NOTIFY receiptsChanged)
    Q_PROPERTY(QAbstractListModel *receipts READ receipts CONSTANT)
    Q_PROPERTY(int sortOrder READ sortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QStringList sortOptions READ sortOptions CONSTANT)

public:
    using OpenReceiptEditor = std::function<QFuture<QVariant>(ReceiptEntry entry, QString financialYearLabel)>;

    ReceiptLogController(const ScreenContext &context, OpenReceiptEditor openEditor, QObject *parent = nullptr);
    ~ReceiptLogController() override;

    QString title() const;
    bool yearOpen() const { return _openYear.has_value(); }
    bool yearsLoading() const { return !_years.has_value(); }
    QStringList years() const { return _years.value_or(QStringList()); }
    QString yearsError() const { return _yearsFailure.text(); }
    const FailedLoad &yearsFailure() const { return _yearsFailure; }
    QString receiptsState() const { return _receiptsState; }
    QString receiptsMessage() const { return _receiptsMessage; }
    const FailedLoad &receiptsFailure() const { return _receiptsFailure; }
    QAbstractListModel *receipts() const { return _rows; }
    int sortOrder() const { return int(_sortOrder); }
    QStringList sortOptions() const;

    Q_INVOKABLE void openYear(const QString &label);
    Q_INVOKABLE void closeYear();
    // Read again after a failed read.
    Q_INVOKABLE void retryYears();
    Q_INVOKABLE void retryReceipts();
    Q_INVOKABLE void setSortOrder(int order);
    Q_INVOKABLE void openReceipt(int index);

    // What tests read: the shown receipts in order.
    const QList<ReceiptEntry> &shownReceipts() const { return _shown; }
    const std::vector<ReceiptLogRow> &rows() const { return _rows->rows(); }

signals:
    void openYearChanged();
    void yearsChanged();
    void receiptsChanged();
    void sortOrderChanged();

private:
    QCoro::Task<> loadYears();
    QCoro::Task<> loadReceipts(int generation, QString label);
    QCoro::Task<> awaitEditor(QFuture<QVariant> closed, QString label);
    void showReceipts();

    OpenReceiptEditor _openEditor;
    std::optional<QStringList> _years;
    FailedLoad _yearsFailure;
    std::optional<QString> _openYear;
    int _generation = 0;
    std::optional<QList<ReceiptEntry>> _loaded;
    QString _receiptsState = QStringLiteral("loading");
    QString _receiptsMessage;
    FailedLoad _receiptsFailure;
    QList<ReceiptEntry> _shown;
    ReceiptLogSortOrder _sortOrder = ReceiptLogSortOrder::addedNewestFirst;
    RowsModel<ReceiptLogRow> *_rows;
};

} // namespace pq
