#pragma once
// What the receipt assistant learns per merchant from saved expenses, kept in the Merchant
// Defaults tab of the Reference Lists spreadsheet: the category and items of the last save
// with how many saves in a row had exactly those, the receipt phrases that stood for items
// whose own names the text did not show, and the AI-suggested items the user left out.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

namespace pq {

// A receipt phrase that stood for a field value ("item" for every rule learned now; rules of
// the old "category" field are dropped at the merchant's next save).
struct FieldPhraseRule
{
    QString field;
    QString phrase;
    QString value;
    int count = 0;
    bool operator==(const FieldPhraseRule &) const = default;
};

// An AI-suggested item left out in `count` saves since it was last kept.
struct GeminiRejectionRule
{
    QString label;
    int count = 0;
    bool operator==(const GeminiRejectionRule &) const = default;
};

// JSON cells: compact arrays of objects with members in field order. Reading is lenient per
// member (a missing text is "", a non-text member its text form, a missing count 0, a
// fractional count truncated) but a count that is not a number, bad JSON or a non-array
// gives an empty list for the whole cell.
QString fieldPhraseRulesJson(const QList<FieldPhraseRule> &rules);
QList<FieldPhraseRule> fieldPhraseRulesFromCell(const QString &cell);
QString geminiRejectionRulesJson(const QList<GeminiRejectionRule> &rules);
QList<GeminiRejectionRule> geminiRejectionRulesFromCell(const QString &cell);

struct MerchantDefaults
{
    QString merchant;
    QString defaultCategory;
    QStringList defaultItems;
    int consistencyCount = 0;
    QList<FieldPhraseRule> fieldPhraseRules;
    QList<GeminiRejectionRule> geminiRejectionRules;

    bool operator==(const MerchantDefaults &) const = default;

    // The last category and items held for at least two saves in a row.
    bool isReadyToAutoFill() const;
    // Labels left out more than once.
    QSet<QString> rejectedGeminiLabels() const;
    // The known items the text mentions, then the items of learned phrases (seen more than
    // once) that the text holds; each once, in that order.
    QStringList matchAllFieldsFromText(const QString &receiptText, const QStringList &knownItems) const;
};

class MerchantDefaultsService
{
public:
    static const QString tabTitle; // "Merchant Defaults"
    // Rules of one field a merchant keeps at most; a full list still raises known counts.
    static constexpr int maxRulesPerField = 40;

    explicit MerchantDefaultsService(SheetsService &sheets);

    QCoro::Task<> ensureTab(QString spreadsheetId);
    // Nothing for a blank merchant or when no row matches the trimmed merchant.
    QCoro::Task<std::optional<MerchantDefaults>> getDefaults(QString spreadsheetId, QString merchant);
    // Learns from one saved receipt.
    QCoro::Task<> recordSave(QString spreadsheetId, QString merchant, QString category, QStringList items,
                             std::optional<QString> receiptText, std::optional<QStringList> suggestedLabels);
    // Every merchant with at least one field phrase rule, in sheet order.
    QCoro::Task<QList<MerchantDefaults>> getAllWithFieldPhraseRules(QString spreadsheetId);
    // Removes the merchant's rules equal to the given one (exact comparison).
    QCoro::Task<> deleteFieldPhraseRule(QString spreadsheetId, QString merchant, FieldPhraseRule rule);
    // Clears every learned merchant row (the header stays).
    QCoro::Task<> resetAll(QString spreadsheetId);

private:
    QCoro::Task<SheetRows> readRows(QString spreadsheetId);

    SheetsService &_sheets;
};

} // namespace pq
