#include "core/invoice_record.h"

#include "base/bounded_json.h"
#include "base/utf8.h"
#include "core/cell_text.h"
#include "core/number_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pq {

QString invoiceRecordKindName(InvoiceRecordKind kind)
{
    return kind == InvoiceRecordKind::quote ? QStringLiteral("quote") : QStringLiteral("invoice");
}

InvoiceRecordKind invoiceRecordKindFromName(const QString &name)
{
    return name == QLatin1String("quote") ? InvoiceRecordKind::quote : InvoiceRecordKind::invoice;
}

QString invoiceRecordStatusName(InvoiceRecordStatus status)
{
    switch (status) {
    case InvoiceRecordStatus::sent: return QStringLiteral("sent");
    case InvoiceRecordStatus::paid: return QStringLiteral("paid");
    case InvoiceRecordStatus::voided: return QStringLiteral("voided");
    }
    return QStringLiteral("sent");
}

InvoiceRecordStatus invoiceRecordStatusFromName(const QString &name)
{
    if (name == QLatin1String("paid"))
        return InvoiceRecordStatus::paid;
    if (name == QLatin1String("voided"))
        return InvoiceRecordStatus::voided;
    return InvoiceRecordStatus::sent;
}

nlohmann::ordered_json InvoiceLineItem::toJson() const
{
    // ordered_json writes a double with a fraction even when whole (1.0), as stored cells expect.
    nlohmann::ordered_json json;
    json["description"] = utf8(description);
    json["quantity"] = quantity;
    json["unit"] = utf8(unit);
    json["unitPrice"] = unitPrice;
    json["taxAmount"] = taxAmount;
    return json;
}

namespace {

QString lineItemText(const nlohmann::json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

double lineItemNumber(const nlohmann::json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return 0;
    if (!it->is_number())
        throw nlohmann::json::type_error::create(302, std::string("type must be number for ") + key, nullptr);
    return it->get<double>();
}

} // namespace

InvoiceLineItem InvoiceLineItem::fromJson(const nlohmann::json &json)
{
    InvoiceLineItem line;
    line.description = lineItemText(json, "description");
    line.quantity = lineItemNumber(json, "quantity");
    line.unit = lineItemText(json, "unit");
    line.unitPrice = lineItemNumber(json, "unitPrice");
    line.taxAmount = lineItemNumber(json, "taxAmount");
    return line;
}

QString lineItemsJson(const QList<InvoiceLineItem> &lines, std::optional<double> taxRatePercent)
{
    auto list = nlohmann::ordered_json::array();
    for (const InvoiceLineItem &line : lines) {
        nlohmann::ordered_json json = line.toJson();
        if (taxRatePercent && std::isfinite(*taxRatePercent))
            json["taxRate"] = *taxRatePercent;
        list.push_back(std::move(json));
    }
    return QString::fromStdString(list.dump());
}

std::optional<double> taxRateFromLineItemsJson(const QString &text)
{
    const nlohmann::json json = parseBoundedJson(std::string_view(utf8(text)));
    if (json.is_discarded() || !json.is_array())
        return std::nullopt;
    for (const auto &element : json) {
        if (!element.is_object())
            continue;
        const auto it = element.find("taxRate");
        if (it != element.end() && it->is_number())
            return it->get<double>();
    }
    return std::nullopt;
}

QList<InvoiceLineItem> lineItemsFromJson(const QString &text)
{
    const nlohmann::json json = parseBoundedJson(std::string_view(utf8(text)));
    if (json.is_discarded() || !json.is_array())
        return {};
    QList<InvoiceLineItem> lines;
    try {
        for (const auto &element : json) {
            if (element.is_object())
                lines << InvoiceLineItem::fromJson(element);
        }
    } catch (const nlohmann::json::exception &) {
        return {};
    }
    return lines;
}

QString joinAddress(const QString &line1, const QString &line2, const QString &city, const QString &state,
                    const QString &postcode)
{
    const auto notBlank = [](const QString &part) { return !part.trimmed().isEmpty(); };
    QStringList place;
    for (const QString &part : {city, state, postcode}) {
        if (notBlank(part))
            place << part;
    }
    QStringList lines;
    for (const QString &part : {line1, line2, place.join(u' ')}) {
        if (notBlank(part))
            lines << part;
    }
    return lines.join(u'\n');
}

InvoiceRecord InvoiceRecord::copyWith(const InvoiceRecordChanges &changes) const
{
    InvoiceRecord copy = *this;
    if (changes.dueDate)
        copy.dueDate = changes.dueDate;
    if (changes.kind)
        copy.kind = *changes.kind;
    if (changes.linkedRowId)
        copy.linkedRowId = changes.linkedRowId;
    if (changes.number)
        copy.number = *changes.number;
    if (changes.paymentDate)
        copy.paymentDate = changes.paymentDate;
    if (changes.processedFileId)
        copy.processedFileId = changes.processedFileId;
    if (changes.receiptFileId)
        copy.receiptFileId = changes.receiptFileId;
    if (changes.status)
        copy.status = *changes.status;
    return copy;
}

QString InvoiceRecord::clientAddress() const
{
    return joinAddress(clientAddressLine1, clientAddressLine2, clientCity, clientState, clientPostcode);
}

bool InvoiceRecord::isOverdue(const QDateTime &now) const
{
    return status == InvoiceRecordStatus::sent && dueDate && *dueDate < now;
}

const QStringList &InvoiceRecord::headers()
{
    static const QStringList names{
        QStringLiteral("InvoiceId"),          QStringLiteral("Kind"),
        QStringLiteral("Number"),             QStringLiteral("Status"),
        QStringLiteral("ClientName"),         QStringLiteral("ClientAddress"),
        QStringLiteral("ClientEmail"),        QStringLiteral("ClientBusinessNumber"),
        QStringLiteral("IssueDate"),          QStringLiteral("DueDate"),
        QStringLiteral("Subtotal"),           QStringLiteral("DiscountAmount"),
        QStringLiteral("TaxAmount"),          QStringLiteral("Total"),
        QStringLiteral("Notes"),              QStringLiteral("LineItems"),
        QStringLiteral("TemplateId"),         QStringLiteral("ProcessedFileId"),
        QStringLiteral("CreatedAt"),          QStringLiteral("PaymentDate"),
        QStringLiteral("LinkedRowId"),        QStringLiteral("ReceiptFileId"),
        QStringLiteral("ClientAddressLine1"), QStringLiteral("ClientAddressLine2"),
        QStringLiteral("ClientCity"),         QStringLiteral("ClientState"),
        QStringLiteral("ClientPostcode"),
    };
    return names;
}

namespace {

// The date part of the local date-time's ISO form.
QString invoiceDateCell(const QDateTime &date)
{
    return date.toLocalTime().date().toString(Qt::ISODate);
}

QString optionalDateCell(const std::optional<QDateTime> &date)
{
    return date ? invoiceDateCell(*date) : QString();
}

QString optionalTextCell(const std::optional<QString> &text)
{
    return textCell(text.value_or(QString()));
}

std::optional<QDateTime> parseInvoiceDate(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        parsed = date.startOfDay();
    }
    return parsed.toLocalTime();
}

std::optional<QDateTime> optionalRecordDate(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return parseInvoiceDate(text);
}

std::optional<QString> optionalRecordText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

double recordAmount(const QString &text)
{
    return parseDecimalStrict(text.trimmed()).value_or(0.0);
}

QDateTime createdAtFrom(const QString &text, const QDateTime &now)
{
    static const QRegularExpression integer(QRegularExpression::anchoredPattern(QStringLiteral(R"([+-]?\d+)")));
    const QString trimmed = text.trimmed();
    if (integer.match(trimmed).hasMatch()) {
        bool ok = false;
        const qint64 ms = trimmed.toLongLong(&ok);
        if (ok)
            return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    }
    return now;
}

} // namespace

QList<QVariant> InvoiceRecord::toRow() const
{
    // QDateTime counts whole milliseconds, so the written creation time is already rounded
    // down (toward minus infinity before the epoch as well).
    return {
        textCell(id),
        invoiceRecordKindName(kind),
        textCell(number),
        invoiceRecordStatusName(status),
        textCell(clientName),
        textCell(clientAddress()),
        textCell(clientEmail),
        textCell(clientBusinessNumber),
        invoiceDateCell(issueDate),
        optionalDateCell(dueDate),
        formatMoney(subtotal),
        formatMoney(discountAmount),
        formatMoney(taxAmount),
        formatMoney(total),
        textCell(notes),
        textCell(lineItemsJson(lineItems, taxRatePercent)),
        textCell(templateId),
        optionalTextCell(processedFileId),
        QString::number(createdAt.toMSecsSinceEpoch()),
        optionalDateCell(paymentDate),
        optionalTextCell(linkedRowId),
        optionalTextCell(receiptFileId),
        textCell(clientAddressLine1),
        textCell(clientAddressLine2),
        textCell(clientCity),
        textCell(clientState),
        textCell(clientPostcode),
    };
}

std::optional<InvoiceRecord> InvoiceRecord::fromRow(const QList<QVariant> &cells, const QDateTime &now)
{
    const auto cell = [&cells](int column) {
        return column < cells.size() ? cells.at(column).toString() : QString();
    };
    InvoiceRecord r;
    r.id = cell(0);
    if (r.id.trimmed().isEmpty())
        return std::nullopt;
    r.kind = invoiceRecordKindFromName(cell(1));
    r.number = cell(2);
    r.status = invoiceRecordStatusFromName(cell(3));
    r.clientName = cell(4);
    r.clientEmail = cell(6);
    r.clientBusinessNumber = cell(7);
    const QString issue = cell(8);
    r.issueDate = issue.isEmpty() ? now : parseInvoiceDate(issue).value_or(now);
    r.dueDate = optionalRecordDate(cell(9));
    r.subtotal = recordAmount(cell(10));
    r.discountAmount = recordAmount(cell(11));
    r.taxAmount = recordAmount(cell(12));
    r.total = recordAmount(cell(13));
    r.notes = cell(14);
    r.lineItems = lineItemsFromJson(cell(15));
    // Only beside lines that read: a rate is the rate of those lines.
    if (!r.lineItems.isEmpty())
        r.taxRatePercent = taxRateFromLineItemsJson(cell(15));
    r.templateId = cell(16);
    r.processedFileId = optionalRecordText(cell(17));
    r.createdAt = createdAtFrom(cell(18), now);
    r.paymentDate = optionalRecordDate(cell(19));
    r.linkedRowId = optionalRecordText(cell(20));
    r.receiptFileId = optionalRecordText(cell(21));
    r.clientAddressLine1 = cell(22);
    r.clientAddressLine2 = cell(23);
    r.clientCity = cell(24);
    r.clientState = cell(25);
    r.clientPostcode = cell(26);
    // Rows written before the address had its own columns hold only the joined address. A row
    // with any split part is of the newer form, even with an empty first line: taking the
    // joined address then would repeat the city and postcode in line 1.
    if (r.clientAddressLine1.isEmpty() && r.clientAddressLine2.isEmpty() && r.clientCity.isEmpty()
        && r.clientState.isEmpty() && r.clientPostcode.isEmpty())
        r.clientAddressLine1 = cell(5);
    return r;
}

QString proposedDocumentNumber(InvoiceRecordKind kind, int counter)
{
    const QString prefix = kind == InvoiceRecordKind::quote ? QStringLiteral("Q-") : QStringLiteral("INV-");
    return prefix + QString::number(counter).rightJustified(4, u'0');
}

QSet<int> takenDocumentCounters(const QList<InvoiceRecord> &records, InvoiceRecordKind kind)
{
    static const QRegularExpression invoiceNumber(QStringLiteral("^INV-([0-9]{1,10})$"));
    static const QRegularExpression quoteNumber(QStringLiteral("^Q-([0-9]{1,10})$"));
    const QRegularExpression &form = kind == InvoiceRecordKind::quote ? quoteNumber : invoiceNumber;
    QSet<int> taken;
    for (const InvoiceRecord &record : records) {
        // A converted quote carries an invoice number: the number's form decides, not the kind.
        const QRegularExpressionMatch match = form.match(record.number.trimmed());
        if (!match.hasMatch())
            continue;
        // Ten digits may be past the integers' end: such a number was never a counter's.
        bool fits = false;
        const int counter = match.captured(1).toInt(&fits);
        if (fits)
            taken.insert(counter);
    }
    return taken;
}

int firstFreeDocumentCounter(int counter, const QSet<int> &taken)
{
    while (taken.contains(counter))
        ++counter;
    return counter;
}

QString formatDocumentDate(const QDateTime &date)
{
    return date.toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace pq
