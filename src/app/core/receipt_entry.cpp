/*
 * Gives the receipt record its derived forms: ordered JSON, a one-line text and a hash. The
 * entry's forms are put together from those of its splits and deductions, so each nested type
 * supplies its own toJson, toString and qHash. Dates pass through the same local-time formatter
 * for both JSON and text. Only the nested types read themselves back from JSON.
 */
#include "core/receipt_entry.h"

#include "base/utf8.h"
#include "core/number_text.h"

#include <QHashFunctions>
#include <QStringList>

namespace pq {

namespace {

// An absent text becomes JSON null while an empty one stays "", so the two remain distinct in the
// output.
nlohmann::ordered_json optionalText(const std::optional<QString> &text)
{
    return text ? nlohmann::ordered_json(utf8(*text)) : nlohmann::ordered_json(nullptr);
}

// The nameless int only tells this overload apart from the JSON one, since a different return type
// alone is not enough.
QString optionalText(const std::optional<QString> &text, int)
{
    return text ? *text : QStringLiteral("null");
}

// The element type must have a toString(). QString has none, so lists of texts go to the
// non-template overload below, which the compiler prefers.
template<typename T>
QString listText(const QList<T> &values)
{
    QStringList parts;
    for (const auto &value : values)
        parts << value.toString();
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString listText(const QList<QString> &values)
{
    return QLatin1Char('[') + values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

QString receiptTypeName(ReceiptType type)
{
    return type == ReceiptType::income ? QStringLiteral("income") : QStringLiteral("expense");
}

QString receiptTypeText(ReceiptType type)
{
    return QStringLiteral("ReceiptType.") + receiptTypeName(type);
}

nlohmann::ordered_json CategorySplit::toJson() const
{
    nlohmann::ordered_json json;
    json["category"] = utf8(category);
    json["amount"] = amount;
    return json;
}

CategorySplit CategorySplit::fromJson(const nlohmann::json &json)
{
    const auto &amount = json.at("amount");
    // Integers and fractions both count as numbers, so 5 loads as 5.0, while the text "5" is
    // refused instead of converted.
    if (!amount.is_number())
        throw nlohmann::json::type_error::create(302, "amount is not a number", &amount);
    return CategorySplit{QString::fromStdString(json.at("category").get<std::string>()),
                         amount.get<double>()};
}

QString CategorySplit::toString() const
{
    // Both values go in through one arg() call, so a category that itself contains "%2" is not
    // taken for a placeholder.
    return QStringLiteral("CategorySplit(category: %1, amount: %2)").arg(category, shortestDecimal(amount));
}

nlohmann::ordered_json DeductionLine::toJson() const
{
    nlohmann::ordered_json json;
    json["label"] = utf8(label);
    json["amount"] = amount;
    return json;
}

DeductionLine DeductionLine::fromJson(const nlohmann::json &json)
{
    const auto &amount = json.at("amount");
    if (!amount.is_number())
        throw nlohmann::json::type_error::create(302, "amount is not a number", &amount);
    return DeductionLine{QString::fromStdString(json.at("label").get<std::string>()), amount.get<double>()};
}

QString DeductionLine::toString() const
{
    return QStringLiteral("DeductionLine(label: %1, amount: %2)").arg(label, shortestDecimal(amount));
}

QString isoLocalDateTime(const QDateTime &dateTime)
{
    // The conversion must come first because the text carries no zone: a UTC value would otherwise
    // be written with UTC clock figures that read as local time.
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

nlohmann::ordered_json ReceiptEntry::toJson() const
{
    // ordered_json keeps insertion order, so the order of these assignments is the key order of
    // the output.
    nlohmann::ordered_json json;
    json["rowId"] = utf8(rowId);
    json["date"] = utf8(isoLocalDateTime(date));
    json["merchant"] = utf8(merchant);
    json["amount"] = amount;
    json["category"] = utf8(category);
    json["type"] = utf8(receiptTypeName(type));
    auto itemArray = nlohmann::ordered_json::array();
    for (const auto &item : items)
        itemArray.push_back(utf8(item));
    json["items"] = std::move(itemArray);
    auto deductionArray = nlohmann::ordered_json::array();
    for (const auto &line : deductions)
        deductionArray.push_back(line.toJson());
    json["deductions"] = std::move(deductionArray);
    json["sourceFileId"] = optionalText(sourceFileId);
    json["processedFileId"] = optionalText(processedFileId);
    json["notes"] = utf8(notes);
    json["createdAt"] = utf8(isoLocalDateTime(createdAt));
    json["linkedReceiptGroupId"] = optionalText(linkedReceiptGroupId);
    json["taxAmount"] = taxAmount;
    json["quantity"] = utf8(quantity);
    auto splitArray = nlohmann::ordered_json::array();
    for (const auto &split : categorySplits)
        splitArray.push_back(split.toJson());
    json["categorySplits"] = std::move(splitArray);
    return json;
}

QString ReceiptEntry::toString() const
{
    // Each arg() call fills the lowest-numbered markers still left: the first takes %1 to %9, the
    // second %10 to %16. The arguments must therefore stay in marker order.
    return QStringLiteral("ReceiptEntry(rowId: %1, date: %2, merchant: %3, amount: %4, category: %5, type: %6, "
                          "items: %7, deductions: %8, sourceFileId: %9, processedFileId: %10, notes: %11, "
                          "createdAt: %12, linkedReceiptGroupId: %13, taxAmount: %14, quantity: %15, "
                          "categorySplits: %16)")
        .arg(rowId, isoLocalDateTime(date), merchant, shortestDecimal(amount), category,
             receiptTypeText(type), listText(items), listText(deductions),
             optionalText(sourceFileId, 0))
        .arg(optionalText(processedFileId, 0), notes, isoLocalDateTime(createdAt),
             optionalText(linkedReceiptGroupId, 0), shortestDecimal(taxAmount), quantity,
             listText(categorySplits));
}

double netAmount(const QList<DeductionLine> &deductions, double amount)
{
    // Deductions of 5 and 2.50 on 100 leave 92.50, and an empty list returns the amount unchanged.
    // buildReceiptEntries rounds the result before storing it.
    double total = 0.0;
    for (const auto &line : deductions)
        total += line.amount;
    return amount - total;
}

size_t qHash(const CategorySplit &split, size_t seed)
{
    return qHashMulti(seed, split.category, split.amount);
}

size_t qHash(const DeductionLine &line, size_t seed)
{
    return qHashMulti(seed, line.label, line.amount);
}

// Equal entries must hash alike, so only fields that operator== compares may enter. Each step's
// result seeds the next, which makes the order of list elements count.
size_t qHash(const ReceiptEntry &entry, size_t seed)
{
    seed = qHashMulti(seed, entry.rowId, entry.date, entry.merchant, entry.amount, entry.category,
                      int(entry.type));
    seed = qHashRange(entry.items.begin(), entry.items.end(), seed);
    seed = qHashRange(entry.deductions.begin(), entry.deductions.end(), seed);
    // value_or turns an absent id into an empty text, so has_value() is hashed beside it to keep
    // absent and empty apart, as operator== does.
    return qHashMulti(seed, entry.sourceFileId.value_or(QString()), entry.sourceFileId.has_value(),
                      entry.processedFileId.value_or(QString()), entry.processedFileId.has_value(),
                      entry.notes, entry.createdAt, entry.linkedReceiptGroupId.value_or(QString()),
                      entry.linkedReceiptGroupId.has_value(), entry.taxAmount, entry.quantity,
                      qHashRange(entry.categorySplits.begin(), entry.categorySplits.end(), seed));
}

} // namespace pq
