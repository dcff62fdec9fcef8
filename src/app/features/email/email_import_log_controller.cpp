/*
 * Turns the log of receipts imported from e-mail into table rows and one of four screen states. A
 * provider listener set up in the constructor drives everything: each new value is mapped to rows
 * and a state, the model is refilled, and stateChanged follows if the state or error differs.
 * There is no load call, so the first "loading" comes from the field's default.
 */
#include "features/email/email_import_log_controller.h"

#include "services/email/email_providers.h"

#include <QLocale>
#include <QRegularExpression>

namespace pq {

const QString EmailImportLogController::emptyText = QStringLiteral(
    "Nothing filed by email yet. Receipts you forward in will show up here once they've been imported.");

QString importTimeText(const QDateTime &local)
{
    const QLocale locale;
    // Hours and minutes in the locale's own clock (some short formats carry seconds).
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Drops the seconds with the separator before them: "h:mm:ss AP" becomes "h:mm AP", and
    // "HH.mm.ss" becomes "HH.mm".
    timeFormat.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ')
           + locale.toString(local.time(), timeFormat);
}

ImportLogRow importLogRow(const ImportedInboundReceipt &entry)
{
    return {entry.filename, importTimeText(entry.importedAt), entry.fromEmail.value_or(QStringLiteral("—")),
            entry.notFiled.value_or(QString())};
}

EmailImportLogController::EmailImportLogController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent),
      _rows(new RowsModel<ImportLogRow>({{"file", [](const ImportLogRow &r) { return QVariant(r.file); }},
                                         {"imported", [](const ImportLogRow &r) { return QVariant(r.imported); }},
                                         {"sender", [](const ImportLogRow &r) { return QVariant(r.from); }},
                                         {"note", [](const ImportLogRow &r) { return QVariant(r.note); }}},
                                        this))
{
    listen(importedReceiptLogProvider, [this](const AsyncValue<QList<ImportedInboundReceipt>> &value) {
        QString state;
        ErrorDetail error;
        std::vector<ImportLogRow> rows;
        // An error that is being retried is not shown as one: the branches below keep the old rows
        // if there are any, else say "loading".
        if (value.hasError() && !value.isLoading()) {
            error = ErrorDetail::from(*value.error());
            state = QStringLiteral("error");
        } else if (value.hasValue()) {
            for (const ImportedInboundReceipt &entry : *value.valueOrNull())
                rows.push_back(importLogRow(entry));
            state = rows.empty() ? QStringLiteral("empty") : QStringLiteral("list");
        } else {
            state = QStringLiteral("loading");
        }
        // The rows go in before the signal, so a view reacting to "list" finds them there. Loading
        // and error states clear the table.
        _rows->setRows(std::move(rows));
        if (state != _state || !(error == _loadError)) {
            _state = state;
            _loadError = error;
            emit stateChanged();
        }
    });
}

} // namespace pq
