#pragma once
// The rules of the entry form's suggestions: the category that the learned item defaults (or
// the merchant's learned default) point to, the assistant's snack-bar texts, and the cleaning
// of labels that come back from the assistant before they reach the draft.
#include "services/ai/gemini_item_suggestion_service.h"
#include "services/reference_lists/item_category_defaults_service.h"
#include "services/reference_lists/merchant_defaults_service.h"

#include <QMap>

#include <optional>

namespace pq {

// Items with a learned default of count 2 or more vote for its category; one single category
// wins. Otherwise a merchant whose defaults are ready, hold a category and are not
// contradicted by the items (it learned items and none of the tokens is one of them).
std::optional<QString> categoryFromItems(const QStringList &tokens, const QMap<QString, ItemCategoryDefault> &itemDefaults,
                                         const std::optional<MerchantDefaults> &merchantDefaults);

// At most this many characters of an assistant label reach the draft.
inline constexpr int maxAssistantLabelLength = 60;
// Control characters removed, trimmed, cut to the limit; "" when nothing is left.
QString cleanAssistantLabel(const QString &label);
// The suggestions with clean labels, those left empty dropped.
QList<ItemSuggestion> cleanAssistantSuggestions(const QList<ItemSuggestion> &suggestions);

inline const QString assistantNoSuggestionMessage =
    QStringLiteral("Receipt Assistant couldn't suggest an item from this receipt.");
inline const QString matchedFromReceiptTextMessage =
    QStringLiteral("Matched from this receipt's own text — Receipt Assistant");
// The message after an answer: added and found labels; none when nothing needs saying.
std::optional<QString> assistantAnswerMessage(const QStringList &added, const QStringList &found,
                                              bool showFailureMessage);

} // namespace pq
