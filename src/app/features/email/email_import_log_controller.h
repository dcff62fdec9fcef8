#pragma once
// "Import history": the receipts already filed from e-mail, newest first, as a table of file,
// import time and sender.
#include "services/email/inbound_receipt_service.h"
#include "ui/row_list_model.h"
#include "ui/screen_controller.h"

#include <QtQml/qqmlregistration.h>

namespace pq {

struct ImportLogRow
{
    QString file;
    QString imported;
    QString from;
    QString note; // why the attachment was not filed; empty when it was
    bool operator==(const ImportLogRow &) const = default;
};

// "Mar 4, 2026 5:06 PM" in the default locale's month names and time format.
QString importTimeText(const QDateTime &local);
ImportLogRow importLogRow(const ImportedInboundReceipt &entry);

class EmailImportLogController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "loading", "error", "empty" or "list"
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(pq::ErrorDetail loadError READ loadError NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)

public:
    static const QString emptyText;

    explicit EmailImportLogController(const ScreenContext &context, QObject *parent = nullptr);

    QString state() const { return _state; }
    ErrorDetail loadError() const { return _loadError; }
    QAbstractListModel *rows() const { return _rows; }
    const std::vector<ImportLogRow> &rowList() const { return _rows->rows(); }

signals:
    void stateChanged();

private:
    RowsModel<ImportLogRow> *_rows;
    QString _state = QStringLiteral("loading");
    ErrorDetail _loadError;
};

} // namespace pq
