#pragma once
// The receipt assistant: asks the backend's language model ("suggestItems") for generic item
// labels of a receipt's text, each with the text it came from. Never fails its caller.
#include "services/diagnostics/diagnostic_log.h"
#include "services/ocr/backend_function_caller.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace pq {

struct ItemSuggestion
{
    QString label;
    QString sourceText; // "" when the model quoted nothing
    bool operator==(const ItemSuggestion &) const = default;
};

// The fixed prompt, ending with a line feed.
QString buildItemSuggestionPrompt(const QStringList &alreadyListed, const QStringList &existingLabels,
                                  const QString &receiptText);

class GeminiItemSuggestionService
{
public:
    static constexpr milliseconds callLimit{60000};

    GeminiItemSuggestionService(BackendFunctionCaller &functions, DiagnosticLog &log);

    // Suggestions in the order of the model's answer, without the items already listed.
    QCoro::Task<QList<ItemSuggestion>> suggestItems(QStringList alreadyListed, QStringList existingLabels,
                                                    QString receiptText);

    // The answer text turned into suggestions (the filtering rules of suggestItems).
    static QList<ItemSuggestion> parseAnswer(const QString &answer, const QStringList &alreadyListed);

private:
    BackendFunctionCaller &_functions;
    DiagnosticLog &_log;
};

} // namespace pq
