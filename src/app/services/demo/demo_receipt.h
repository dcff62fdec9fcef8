#pragma once
// The data the demos run on: an example receipt a visitor entered, the built-in samples the
// demo form offers one after another, and the demo's fixed categories.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pq {

enum class DemoReceiptType { expense, income };

// "DemoReceiptType.expense" / "DemoReceiptType.income".
QString demoReceiptTypeText(DemoReceiptType type);

// One example receipt, as the demo form hands it over on Save. Lives only in memory.
struct DemoReceipt
{
    DemoReceiptType type = DemoReceiptType::expense;
    QString merchant;                // trimmed, never empty
    QDate date;
    double amount = 0.0;             // greater than zero
    std::optional<QString> category; // a demo category for an expense; none for an income
    QString itemsText;               // the item tokens joined by ", "
    QString notes;
    double taxAmount = 0.0;

    bool operator==(const DemoReceipt &) const = default;
};

// One built-in sample. Its image and OCR fixture are found by assetPath.
struct SampleReceipt
{
    QString assetPath; // "assets/demo_receipts/receipt_NN.png"
    DemoReceiptType type = DemoReceiptType::expense;
    QString merchant;
    std::optional<QString> category;
    double price = 0.0;
    int day = 1; // day of the month the sample is dated
    QString itemsText;
    QStringList itemOptions;

    bool operator==(const SampleReceipt &) const = default;
};

// The 17 samples: nine expenses, then eight incomes.
const QList<SampleReceipt> &sampleReceipts();
// The eight demo categories, in their order.
const QStringList &demoCategories();

} // namespace pq
