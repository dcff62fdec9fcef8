#include "features/receipts/entry_form_suggestions.h"

#include <QSet>

namespace pq {

std::optional<QString> categoryFromItems(const QStringList &tokens, const QMap<QString, ItemCategoryDefault> &itemDefaults,
                                         const std::optional<MerchantDefaults> &merchantDefaults)
{
    QStringList voted;
    for (const QString &token : tokens) {
        const auto found = itemDefaults.constFind(token.toLower());
        if (found == itemDefaults.constEnd() || found->count < 2 || found->category.isEmpty())
            continue;
        if (!voted.contains(found->category))
            voted.append(found->category);
    }
    if (voted.size() == 1)
        return voted.first();
    if (!merchantDefaults || !merchantDefaults->isReadyToAutoFill() || merchantDefaults->defaultCategory.isEmpty())
        return std::nullopt;
    bool contradicted = false;
    if (!merchantDefaults->defaultItems.isEmpty()) {
        contradicted = true;
        for (const QString &token : tokens) {
            if (merchantDefaults->defaultItems.contains(token))
                contradicted = false;
        }
    }
    if (contradicted)
        return std::nullopt;
    return merchantDefaults->defaultCategory;
}

QString cleanAssistantLabel(const QString &label)
{
    QString kept;
    kept.reserve(label.size());
    for (const QChar c : label) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            kept.append(QLatin1Char(' '));
        else
            kept.append(c);
    }
    QString cleaned = kept.simplified();
    if (cleaned.size() > maxAssistantLabelLength)
        cleaned = cleaned.left(maxAssistantLabelLength).trimmed();
    // A comma would split the label into two items.
    cleaned.replace(QLatin1Char(','), QLatin1Char(' '));
    return cleaned.simplified();
}

QList<ItemSuggestion> cleanAssistantSuggestions(const QList<ItemSuggestion> &suggestions)
{
    QList<ItemSuggestion> cleaned;
    for (const ItemSuggestion &suggestion : suggestions) {
        const QString label = cleanAssistantLabel(suggestion.label);
        if (!label.isEmpty())
            cleaned.append(ItemSuggestion{label, suggestion.sourceText});
    }
    return cleaned;
}

std::optional<QString> assistantAnswerMessage(const QStringList &added, const QStringList &found,
                                              bool showFailureMessage)
{
    const QString sep = QStringLiteral(", ");
    if (added.isEmpty() && found.isEmpty())
        return showFailureMessage ? std::optional<QString>(assistantNoSuggestionMessage) : std::nullopt;
    if (found.isEmpty())
        return QStringLiteral("Added ") + added.join(sep) + QStringLiteral(" — Receipt Assistant");
    if (added.isEmpty())
        return QStringLiteral("Found ") + found.join(sep) + QStringLiteral(" — Receipt Assistant (tap to add)");
    return QStringLiteral("Added ") + added.join(sep) + QStringLiteral(" — Receipt Assistant. Also found ")
           + found.join(sep) + QStringLiteral(" (tap to add).");
}

} // namespace pq
