/*
 * Keeps one row of learned defaults per merchant, with the two rule lists stored as JSON text in
 * single cells. Rows become MerchantDefaults values through defaultsFromRow and go back through
 * rowFrom, so recordSave and deleteFieldPhraseRule read a row, change the value and write the
 * entire row again. recordSave learns receipt phrases for items the text does not mention, and
 * matchAllFieldsFromText later turns those phrases back into items. Both get their phrases from
 * phrasesOf, which is what makes learned and looked-up phrases comparable.
 */
#include "services/reference_lists/merchant_defaults_service.h"

#include "base/bounded_json.h"
#include "services/google/list_tab_rows.h"
#include "core/unicode_spaces.h"
#include "core/cell_text.h"
#include "services/ocr/receipt_text_rules.h"
#include "services/reference_lists/reference_list_rows.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>

namespace pq {

using nlohmann::ordered_json;

namespace {

const QString itemField = QStringLiteral("item");
const QString categoryField = QStringLiteral("category");

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

std::string ss(const QString &s)
{
    return s.toStdString();
}

// A text member: "" when missing, the JSON text form of anything that is not a string.
QString textMember(const ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end())
        return {};
    // A string is taken by value because dump would add quotes and escapes. Other types use dump,
    // so the number 12 reads as "12" and null as "null".
    return it->is_string() ? qs(it->get<std::string>()) : qs(it->dump());
}

// A count member: 0 when missing, truncated when fractional; nothing when not a number.
std::optional<int> countMember(const ordered_json &object)
{
    const auto it = object.find("count");
    if (it == object.end())
        return 0;
    // Clamped rather than cast directly, so 3000000000 becomes 2147483647 instead of wrapping to
    // another value.
    if (it->is_number_integer())
        return int(std::clamp<long long>(it->get<long long>(), INT_MIN, INT_MAX));
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (!std::isfinite(value))
            return std::nullopt;
        // The limits are applied before the cast because converting a double outside the range of
        // int is undefined behaviour. 2.9 gives 2 and -2.9 gives -2.
        return int(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX)));
    }
    return std::nullopt;
}

// The objects of a JSON array cell, or nothing when it is blank, not JSON or not an array.
std::optional<ordered_json> arrayFromCell(const QString &cell)
{
    if (cell.trimmed().isEmpty())
        return std::nullopt;
    // A hand-edited cell nested deeply enough would overflow the stack when a member is
    // printed back: it is refused as it is parsed.
    ordered_json parsed = parseBoundedJson<ordered_json>(ss(cell));
    if (parsed.is_discarded() || !parsed.is_array())
        return std::nullopt;
    return parsed;
}

// Builds a key that ignores order, case and outer spaces: "Milk", "bread " and "Bread", "milk"
// both give bread and milk joined by a null character. Repeated items stay in the key, so one milk
// and two milks are different lists.
QString joinedItemKey(const QStringList &items)
{
    QStringList keys;
    for (const auto &item : items)
        keys << item.trimmed().toLower();
    std::sort(keys.begin(), keys.end());
    return keys.join(QChar(u'\0'));
}

// Reads back the comma-separated list that rowFrom writes. Spaces around the commas do not matter
// and empty parts are dropped, so "milk, ,bread" gives milk and bread.
QStringList itemsFromCell(const QString &cell)
{
    QStringList items;
    for (const auto &part : cell.split(u',')) {
        const QString item = part.trimmed();
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

// The merchant name comes from the caller, not from the row, so a row that is read and then
// written back takes the caller's spelling.
MerchantDefaults defaultsFromRow(const SheetRow &row, const QString &merchant)
{
    MerchantDefaults d;
    d.merchant = merchant;
    d.defaultCategory = cellText(row, 1);
    d.defaultItems = itemsFromCell(cellText(row, 2));
    d.consistencyCount = wholeNumberOrZero(cellText(row, 3));
    d.fieldPhraseRules = fieldPhraseRulesFromCell(cellText(row, 4));
    d.geminiRejectionRules = geminiRejectionRulesFromCell(cellText(row, 5));
    return d;
}

// The cells must stay in the order of merchantDefaultsHeaders and of the indexes in
// defaultsFromRow. All six are produced each time, so a caller that updates a row must fill every
// field it wants to keep.
SheetRow rowFrom(const MerchantDefaults &d)
{
    return SheetRow{SheetValue(textCell(d.merchant)),
                    SheetValue(textCell(d.defaultCategory)),
                    SheetValue(textCell(d.defaultItems.join(QStringLiteral(", ")))),
                    SheetValue(QString::number(d.consistencyCount)),
                    SheetValue(textCell(fieldPhraseRulesJson(d.fieldPhraseRules))),
                    SheetValue(textCell(geminiRejectionRulesJson(d.geminiRejectionRules)))};
}

// The phrases of a receipt text, never made of the merchant's own words.
QStringList phrasesOf(const QString &receiptText, const QString &merchant)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QSet<QString> merchantWords;
    for (const auto &word : normalizeUnicodeSpaces(merchant).toLower().split(whitespace, Qt::SkipEmptyParts))
        merchantWords.insert(word);
    // For the merchant "Corner Shop" the excluded words are corner and shop.
    return ReceiptTextRules::extractCandidatePhrases(receiptText, merchantWords);
}

// Drops the rules that point one of the phrases to another value.
void purge(QList<FieldPhraseRule> &rules, const QString &field, const QStringList &phrases, const QString &value)
{
    // Values that differ only in case count as the same, so a rule for "Milk" survives a purge for
    // "milk". Rules of other fields or for other phrases are left alone.
    rules.removeIf([&](const FieldPhraseRule &rule) {
        return rule.field == field && phrases.contains(rule.phrase)
               && rule.value.compare(value, Qt::CaseInsensitive) != 0;
    });
}

void merge(QList<FieldPhraseRule> &rules, const QString &field, const QStringList &phrases, const QString &value)
{
    // Done first so that the rules it drops no longer count towards maxRulesPerField, which makes
    // room for the new ones.
    purge(rules, field, phrases, value);
    for (const auto &phrase : phrases) {
        const auto known = std::find_if(rules.begin(), rules.end(), [&](const FieldPhraseRule &rule) {
            return rule.field == field && rule.phrase == phrase && rule.value.compare(value, Qt::CaseInsensitive) == 0;
        });
        if (known != rules.end()) {
            known->count += 1;
            continue;
        }
        // Counted again for each phrase because earlier rounds may have added rules. With 38 rules
        // of the field and five unknown phrases, the first two are added and the other three
        // skipped. The loop goes on after the limit is reached, since a later phrase may already
        // be known and need its count raised.
        const auto ofField = std::count_if(rules.cbegin(), rules.cend(),
                                           [&](const FieldPhraseRule &rule) { return rule.field == field; });
        if (ofField >= MerchantDefaultsService::maxRulesPerField)
            continue;
        rules << FieldPhraseRule{field, phrase, value, 1};
    }
}

} // namespace

// ---- JSON cells ----

QString fieldPhraseRulesJson(const QList<FieldPhraseRule> &rules)
{
    // Starting from an explicit array makes an empty list print as "[]"; a default-constructed
    // value would print as "null". The ordered type keeps the members in the order they are
    // assigned.
    ordered_json array = ordered_json::array();
    for (const auto &rule : rules) {
        ordered_json object;
        object["field"] = ss(rule.field);
        object["phrase"] = ss(rule.phrase);
        object["value"] = ss(rule.value);
        object["count"] = rule.count;
        array.push_back(std::move(object));
    }
    return qs(array.dump());
}

QList<FieldPhraseRule> fieldPhraseRulesFromCell(const QString &cell)
{
    const auto array = arrayFromCell(cell);
    if (!array)
        return {};
    QList<FieldPhraseRule> rules;
    for (const auto &element : *array) {
        // An element that is not an object is passed over by itself and does not affect its
        // neighbours.
        if (!element.is_object())
            continue;
        const auto count = countMember(element);
        if (!count)
            return {};
        rules << FieldPhraseRule{textMember(element, "field"), textMember(element, "phrase"),
                                 textMember(element, "value"), *count};
    }
    return rules;
}

QString geminiRejectionRulesJson(const QList<GeminiRejectionRule> &rules)
{
    ordered_json array = ordered_json::array();
    for (const auto &rule : rules) {
        ordered_json object;
        object["label"] = ss(rule.label);
        object["count"] = rule.count;
        array.push_back(std::move(object));
    }
    return qs(array.dump());
}

// Follows the same steps as fieldPhraseRulesFromCell. An entry with a label but no count is kept
// with count 0, which is too low for rejectedGeminiLabels to report it.
QList<GeminiRejectionRule> geminiRejectionRulesFromCell(const QString &cell)
{
    const auto array = arrayFromCell(cell);
    if (!array)
        return {};
    QList<GeminiRejectionRule> rules;
    for (const auto &element : *array) {
        if (!element.is_object())
            continue;
        const auto count = countMember(element);
        if (!count)
            return {};
        rules << GeminiRejectionRule{textMember(element, "label"), *count};
    }
    return rules;
}

// ---- MerchantDefaults ----

bool MerchantDefaults::isReadyToAutoFill() const
{
    // A count of 1 means the first save or one that differed from the save before. A repeated but
    // empty category and item list is not ready either, as there would be nothing to fill in.
    return consistencyCount >= 2 && (!defaultCategory.isEmpty() || !defaultItems.isEmpty());
}

QSet<QString> MerchantDefaults::rejectedGeminiLabels() const
{
    QSet<QString> labels;
    for (const auto &rule : geminiRejectionRules) {
        // Labels are returned in their stored spelling, although recordSave matches them ignoring
        // case.
        if (rule.count > 1)
            labels.insert(rule.label);
    }
    return labels;
}

QStringList MerchantDefaults::matchAllFieldsFromText(const QString &receiptText, const QStringList &knownItems) const
{
    const QString lowerText = receiptText.toLower();
    QStringList matched;
    for (const auto &item : knownItems) {
        if (ReceiptTextRules::textMentionsItem(lowerText, item) && !matched.contains(item))
            matched << item;
    }
    const QStringList phrases = phrasesOf(receiptText, merchant);
    for (const auto &rule : fieldPhraseRules) {
        // The phrase has to equal one of the extracted phrases; merely occurring somewhere inside
        // the text is not enough. A rule learned from a single save has count 1 and is not used
        // yet.
        if (rule.field == itemField && rule.count > 1 && phrases.contains(rule.phrase) && !matched.contains(rule.value))
            matched << rule.value;
    }
    return matched;
}

// ---- MerchantDefaultsService ----

const QString MerchantDefaultsService::tabTitle = QStringLiteral("Merchant Defaults");

MerchantDefaultsService::MerchantDefaultsService(SheetsService &sheets) : _sheets(sheets) {}

namespace {

const QStringList &merchantDefaultsHeaders()
{
    static const QStringList headers{QStringLiteral("Merchant"),           QStringLiteral("Default Category"),
                                     QStringLiteral("Default Items"),      QStringLiteral("Consistency Count"),
                                     QStringLiteral("Field Phrase Rules"), QStringLiteral("Gemini Rejection Rules")};
    return headers;
}

} // namespace

QCoro::Task<> MerchantDefaultsService::ensureTab(QString spreadsheetId)
{
    SheetTabIds tabIds = co_await _sheets.getTabIds(spreadsheetId);
    QStringList headers = merchantDefaultsHeaders();
    co_await _sheets.ensureTab(std::move(tabIds), std::move(headers), std::move(spreadsheetId), tabTitle);
}

QCoro::Task<SheetRows> MerchantDefaultsService::readRows(QString spreadsheetId)
{
    // The id is passed on without a move because it is needed again for the read below.
    co_await ensureTab(spreadsheetId);
    QString title = tabTitle;
    QStringList headers = merchantDefaultsHeaders();
    SheetRows rows = co_await getListRows(_sheets, std::move(spreadsheetId), std::move(title), std::move(headers), 2);
    co_return rows;
}

QCoro::Task<std::optional<MerchantDefaults>> MerchantDefaultsService::getDefaults(QString spreadsheetId,
                                                                                QString merchant)
{
    const QString name = merchant.trimmed();
    if (name.isEmpty())
        co_return std::nullopt;
    const SheetRows rows = co_await readRows(std::move(spreadsheetId));
    const qsizetype i = findRowByFirstCell(rows, name);
    if (i < 0)
        co_return std::nullopt;
    co_return defaultsFromRow(rows.at(i), name);
}

QCoro::Task<> MerchantDefaultsService::recordSave(QString spreadsheetId, QString merchant, QString category,
                                                  QStringList items, std::optional<QString> receiptText,
                                                  std::optional<QStringList> suggestedLabels)
{
    const QString name = merchant.trimmed();
    // A blank name could not identify a row, so nothing is read or written for it.
    if (name.isEmpty())
        co_return;
    const bool hasText = receiptText && !receiptText->trimmed().isEmpty();

    const SheetRows rows = co_await readRows(spreadsheetId);
    const qsizetype i = findRowByFirstCell(rows, name);
    std::optional<MerchantDefaults> previous;
    if (i >= 0)
        previous = defaultsFromRow(rows.at(i), name);

    MerchantDefaults next;
    next.merchant = name;
    next.defaultCategory = category.trimmed();
    next.defaultItems = items;
    // Continues the run only when the category is exactly equal and the items match in any order
    // and case. After three equal saves, a fourth gives 4, while a changed category or item gives
    // 1, as does a merchant's first save.
    next.consistencyCount = previous && previous->defaultCategory == next.defaultCategory
                                    && joinedItemKey(previous->defaultItems) == joinedItemKey(items)
                                ? previous->consistencyCount + 1
                                : 1;

    // The learned rules carry over even when the run starts again at 1, because they do not depend
    // on the last category or items.
    if (previous) {
        next.fieldPhraseRules = previous->fieldPhraseRules;
        next.fieldPhraseRules.removeIf([](const FieldPhraseRule &rule) { return rule.field == categoryField; });
        next.geminiRejectionRules = previous->geminiRejectionRules;
    }

    if (hasText) {
        const QString lowerText = receiptText->toLower();
        const QStringList phrases = phrasesOf(*receiptText, name);
        for (const auto &item : items) {
            const QString value = item.trimmed();
            if (value.isEmpty())
                continue;
            // When the text names the item itself, no phrase is needed for it, but rules that send
            // this receipt's phrases to another value are still dropped. Otherwise the phrases are
            // learned for the item. Without receipt text the carried-over item rules stay as they
            // were.
            if (ReceiptTextRules::textMentionsItem(lowerText, value))
                purge(next.fieldPhraseRules, itemField, phrases, value);
            else
                merge(next.fieldPhraseRules, itemField, phrases, value);
        }
    }

    if (suggestedLabels && !suggestedLabels->isEmpty()) {
        QSet<QString> kept;
        for (const auto &item : items)
            kept.insert(item.toLower());
        auto &rules = next.geminiRejectionRules;
        for (const auto &suggested : *suggestedLabels) {
            const QString label = suggested.trimmed();
            if (label.isEmpty())
                continue;
            // Looked up afresh for each label, because adding or erasing a rule below can
            // invalidate earlier iterators.
            const auto rule = std::find_if(rules.begin(), rules.end(), [&label](const GeminiRejectionRule &r) {
                return r.label.compare(label, Qt::CaseInsensitive) == 0;
            });
            // Leaving a suggestion out raises its count and keeping it removes the rule, so the
            // count starts over. A label left out twice stands at 2; once kept it is gone, and the
            // next omission starts it at 1.
            if (!kept.contains(label.toLower())) {
                if (rule != rules.end())
                    rule->count += 1;
                else
                    rules << GeminiRejectionRule{label, 1};
            } else if (rule != rules.end()) {
                rules.erase(rule);
            }
        }
    }

    SheetRow row = rowFrom(next);
    // A negative index means the merchant has no row yet. Otherwise index 0 is sheet row 2, below
    // the header, so index 4 updates row 6.
    if (i < 0)
        co_await _sheets.appendRow(std::move(row), std::move(spreadsheetId), tabTitle);
    else
        co_await _sheets.updateRow(std::move(row), int(i) + 2, std::move(spreadsheetId), tabTitle);
}

QCoro::Task<QList<MerchantDefaults>> MerchantDefaultsService::getAllWithFieldPhraseRules(QString spreadsheetId)
{
    const SheetRows rows = co_await readRows(std::move(spreadsheetId));
    QList<MerchantDefaults> all;
    for (const auto &row : rows) {
        const QString name = cellText(row, 0).trimmed();
        if (name.isEmpty())
            continue;
        MerchantDefaults defaults = defaultsFromRow(row, name);
        // A rule cell that cannot be parsed reads as an empty list, so its merchant is left out
        // here too.
        if (!defaults.fieldPhraseRules.isEmpty())
            all << std::move(defaults);
    }
    co_return all;
}

QCoro::Task<> MerchantDefaultsService::deleteFieldPhraseRule(QString spreadsheetId, QString merchant,
                                                             FieldPhraseRule rule)
{
    const SheetRows rows = co_await readRows(spreadsheetId);
    const qsizetype i = findRowByFirstCell(rows, merchant);
    if (i < 0)
        co_return;
    MerchantDefaults defaults = defaultsFromRow(rows.at(i), merchant);
    // The count is not compared, so a rule still matches when a save has raised its count since
    // the caller read it.
    const qsizetype removed = defaults.fieldPhraseRules.removeIf([&rule](const FieldPhraseRule &r) {
        return r.field == rule.field && r.phrase == rule.phrase && r.value == rule.value;
    });
    // Without a match the row is not rewritten.
    if (removed == 0)
        co_return;
    SheetRow row = rowFrom(defaults);
    co_await _sheets.updateRow(std::move(row), int(i) + 2, std::move(spreadsheetId), tabTitle);
}

QCoro::Task<> MerchantDefaultsService::resetAll(QString spreadsheetId)
{
    // Makes sure the tab exists before its rows are cleared.
    co_await ensureTab(spreadsheetId);
    co_await _sheets.clearFromRow(6, 2, std::move(spreadsheetId), tabTitle);
}

} // namespace pq
