#pragma once
// The one record of the cashbook: a saved receipt, one row of a financial-year tab.
#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace pq {

enum class ReceiptType { expense, income };

// "expense" / "income": the stored form everywhere.
QString receiptTypeName(ReceiptType type);
// "ReceiptType.expense"
QString receiptTypeText(ReceiptType type);

// One category's share of a split expense.
struct CategorySplit
{
    QString category;
    double amount = 0.0;

    bool operator==(const CategorySplit &) const = default;
    nlohmann::ordered_json toJson() const;
    // "category" as text, "amount" as any JSON number; throws nlohmann::json::exception on a
    // missing or mistyped key.
    static CategorySplit fromJson(const nlohmann::json &json);
    QString toString() const;
};

// A labelled amount taken off the receipt total.
struct DeductionLine
{
    QString label;
    double amount = 0.0;

    bool operator==(const DeductionLine &) const = default;
    nlohmann::ordered_json toJson() const;
    static DeductionLine fromJson(const nlohmann::json &json);
    QString toString() const;
};

// Never changed after it is built: a re-edited receipt becomes new rows with new row ids.
struct ReceiptEntry
{
    QString rowId;
    QDateTime date;
    QString merchant;
    double amount = 0.0;
    QString category;
    ReceiptType type = ReceiptType::expense;
    QList<QString> items;
    QList<DeductionLine> deductions;
    std::optional<QString> sourceFileId;
    std::optional<QString> processedFileId;
    QString notes;
    QDateTime createdAt;
    std::optional<QString> linkedReceiptGroupId;
    double taxAmount = 0.0;
    QString quantity;
    QList<CategorySplit> categorySplits;

    bool operator==(const ReceiptEntry &) const = default;

    // Split entries take their per-category amounts from categorySplits, not category/amount.
    bool isCategorySplit() const { return !categorySplits.isEmpty(); }

    nlohmann::ordered_json toJson() const;
    QString toString() const;
};

// amount minus the deductions, summed from 0.0 in list order; not rounded, may be negative.
double netAmount(const QList<DeductionLine> &deductions, double amount);

// ISO-8601 local date-time with milliseconds and no zone: 2024-03-05T14:02:11.250
QString isoLocalDateTime(const QDateTime &dateTime);

size_t qHash(const CategorySplit &split, size_t seed = 0);
size_t qHash(const DeductionLine &line, size_t seed = 0);
size_t qHash(const ReceiptEntry &entry, size_t seed = 0);

} // namespace pq
