#pragma once
// One invoice or quote: a row of the cashbook's "Invoices" tab (27 columns, A to AA), its line
// items kept as a JSON list in one cell, and the numbering of new documents.
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>

namespace pq {

enum class InvoiceRecordKind { invoice, quote };
enum class InvoiceRecordStatus { sent, paid, voided };

QString invoiceRecordKindName(InvoiceRecordKind kind);
// Exactly "quote" is a quote; any other text an invoice.
InvoiceRecordKind invoiceRecordKindFromName(const QString &name);
QString invoiceRecordStatusName(InvoiceRecordStatus status);
// The exact name; any other text is sent.
InvoiceRecordStatus invoiceRecordStatusFromName(const QString &name);

struct InvoiceLineItem
{
    QString description;
    double quantity = 0;
    QString unit;
    double unitPrice = 0;
    double taxAmount = 0; // the tax of the whole line, an amount (not a rate)

    bool operator==(const InvoiceLineItem &) const = default;

    // {"description","quantity","unit","unitPrice","taxAmount"}, numbers always as reals (1.0).
    nlohmann::ordered_json toJson() const;
    // Missing or null keys give "" and 0; a value of the wrong kind throws nlohmann::json::exception.
    static InvoiceLineItem fromJson(const nlohmann::json &json);
};

// The non-blank of line 1, line 2 and the non-blank of city, state and postcode joined by a
// space, joined by line breaks. Parts are tested trimmed and used as they are. Records,
// settings and clients share this shape.
QString joinAddress(const QString &line1, const QString &line2, const QString &city, const QString &state,
                    const QString &postcode);

// The values copyWith can replace; unset ones keep the record's own (so it cannot clear one).
struct InvoiceRecordChanges
{
    std::optional<QDateTime> dueDate;
    std::optional<InvoiceRecordKind> kind;
    std::optional<QString> linkedRowId;
    std::optional<QString> number;
    std::optional<QDateTime> paymentDate;
    std::optional<QString> processedFileId;
    std::optional<QString> receiptFileId;
    std::optional<InvoiceRecordStatus> status;
};

struct InvoiceRecord
{
    QString id;
    InvoiceRecordKind kind = InvoiceRecordKind::invoice;
    QString number;
    InvoiceRecordStatus status = InvoiceRecordStatus::sent;
    QString clientName;
    QString clientAddressLine1;
    QString clientAddressLine2;
    QString clientCity;
    QString clientState;
    QString clientPostcode;
    QString clientEmail;
    QString clientBusinessNumber;
    QDateTime issueDate;
    std::optional<QDateTime> dueDate;
    double subtotal = 0;
    double discountAmount = 0;
    double taxAmount = 0;
    double total = 0;
    QString notes;
    QList<InvoiceLineItem> lineItems;
    QString templateId;
    std::optional<QString> processedFileId;
    QDateTime createdAt;
    std::optional<QDateTime> paymentDate;
    std::optional<QString> linkedRowId;
    std::optional<QString> receiptFileId;
    // The tax rate in percent the document was made with; none for documents stored before it
    // was kept. It has no column of its own: it rides in the LineItems cell (see lineItemsJson).
    std::optional<double> taxRatePercent;

    bool operator==(const InvoiceRecord &) const = default;

    InvoiceRecord copyWith(const InvoiceRecordChanges &changes) const;

    QString clientAddress() const;
    // Sent, with a due date before `now` (full date-times: a due date read from the tab is
    // local midnight, so an invoice due today is overdue during that day).
    bool isOverdue(const QDateTime &now) const;

    static constexpr int columnCount = 27;
    static const QStringList &headers();
    // Exactly 27 cells as spreadsheet input: text cells protected so the spreadsheet keeps them
    // as typed (a postcode "0800", a number "0042" or a name "=1+1" stay texts), dates as
    // yyyy-MM-dd, money with two decimals, createdAt as whole milliseconds.
    QList<QVariant> toRow() const;
    // Tolerant: cells read as text, missing cells as "", bad cells fall back (dates to `now`
    // or none, amounts to 0, lines to none); nothing when the id cell is blank. The joined
    // address of column F becomes line 1 when columns W to AA are all empty.
    static std::optional<InvoiceRecord> fromRow(const QList<QVariant> &cells, const QDateTime &now);
};

// The line items as the compact JSON list of a LineItems cell. A document's tax rate, when
// given, is added to every line object as "taxRate" (a key line readers pass over), so the
// tab keeps its columns and older rows read as before.
QString lineItemsJson(const QList<InvoiceLineItem> &lines, std::optional<double> taxRatePercent = std::nullopt);
// Every JSON object of a list becomes a line; not a list gives none; any decoding failure
// (not JSON, a key of the wrong kind) gives none at all.
QList<InvoiceLineItem> lineItemsFromJson(const QString &text);
// The document's tax rate kept in a LineItems cell: the first line object's "taxRate" number;
// nothing when no line has one.
std::optional<double> taxRateFromLineItemsJson(const QString &text);

// "INV-0007", "Q-0012", "INV-12345": the prefix of the kind and the counter padded to four digits.
QString proposedDocumentNumber(InvoiceRecordKind kind, int counter);
// The largest counter the user may set: nine digits, so the counters documents move it on to
// stay far from the end of the integers, and their numbers are read back as taken.
inline constexpr int largestTypedDocumentCounter = 999'999'999;
// The counters whose proposed numbers of that kind ("INV-0007", "Q-0003") the records already
// carry.
QSet<int> takenDocumentCounters(const QList<InvoiceRecord> &records, InvoiceRecordKind kind);
// The stored counter, or the first one after it whose number is not taken: a counter whose
// write failed never proposes a number again, and a number typed far ahead moves nothing.
int firstFreeDocumentCounter(int counter, const QSet<int> &taken);

// Document dates: dd/MM/yyyy whatever the workspace's date format.
QString formatDocumentDate(const QDateTime &date);

} // namespace pq
