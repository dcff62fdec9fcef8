/*
 * Asks the backend's language model which products a receipt's text names and turns the reply into
 * label and source pairs. suggestItems() builds the prompt, awaits the backend call, sorts out
 * failed, empty and "NONE" replies, and passes the rest to parseAnswer(). The prompt and the
 * parser form one contract: the reply format requested in the prompt is the one the parser splits,
 * so a change to either needs the other. Failures and empty results come back as an empty list;
 * only the log tells them apart.
 */
#include "services/ai/gemini_item_suggestion_service.h"

#include "base/exceptions.h"
#include "services/ocr/cloud_vision_ocr_service.h"

#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

namespace pq {

// The optional parts depend on the lists: without listed items the "do not repeat" paragraph is
// left out, while an empty label history is spelled out as "(none saved yet)" so that Step 2 still
// reads as a whole sentence.
QString buildItemSuggestionPrompt(const QStringList &alreadyListed, const QStringList &existingLabels,
                                  const QString &receiptText)
{
    QStringList lines;
    // The receipt goes between triple quotes, which mark off where its text starts and ends within
    // the instructions.
    lines << QStringLiteral("You are finding every distinct product actually described in the receipt text below — "
                            "never a product this business has merely sold before, only one this specific receipt's "
                            "own text supports.")
          << QString() << QStringLiteral("Receipt text:") << QStringLiteral("\"\"\"") << receiptText
          << QStringLiteral("\"\"\"") << QString() << QString();
    if (!alreadyListed.isEmpty()) {
        lines << QStringLiteral("Already identified on this same receipt — do not repeat any of these, only list "
                                "anything else still unaccounted for: ")
                     + alreadyListed.join(QStringLiteral(", ")) + QLatin1Char('.')
              << QString();
    }
    // Finding products comes before the label history is shown, so that familiar labels do not
    // steer what is found. The order of the steps is part of the prompt's effect.
    lines << QStringLiteral("Step 1 — find real products, from the text only. For each distinct product the text "
                            "actually names or clearly describes, work out a short, GENERIC label for what kind of "
                            "thing it is — never a specific brand name, model, or package size. For example:")
          << QStringLiteral("\"Dulux Weathershield 4L\" -> \"Paint\"")
          << QStringLiteral("\"Pedigree Adult 15kg\" -> \"Dog food\"")
          << QStringLiteral("\"15mm x 3m Copper Pipe\" -> \"Copper pipe\"")
          << QStringLiteral("\"Coca-Cola 1.25L\" -> \"Drinks\"")
          << QStringLiteral("\"Woolworths Multigrain Bread\" -> \"Food\"")
          << QStringLiteral("\"* DIESEL No.3 ... 61.02 L @ $1.879/L\" -> \"Diesel\"")
          << QStringLiteral("If the text doesn't clearly say which specific kind something is (e.g. a fuel line "
                            "with no readable fuel type, or \"ITEM\" with no description), do not guess a specific "
                            "subtype — either skip that line, or use the broadest generic term the text actually "
                            "supports (e.g. \"Fuel\", not a guess between Petrol/Diesel/Unleaded).")
          << QString()
          << QStringLiteral("Step 2 — only now, check history. This business's existing item labels: ")
                 + (existingLabels.isEmpty() ? QStringLiteral("(none saved yet)") : existingLabels.join(QStringLiteral(", ")))
          << QStringLiteral("For each real product you found in Step 1, check whether it's the same kind of thing as "
                            "one of those existing labels — if so, reuse that exact label instead of writing a new one "
                            "that means the same thing. Only reuse an existing label for a genuinely matching product "
                            "from Step 1; never reuse one just because it's familiar, and never use Step 2 to add a "
                            "product Step 1 didn't actually find.")
          << QString()
          << QStringLiteral("Step 3 — reply. One item per line, nothing else — no numbering, no bullet points, no "
                            "explanation. Each line must be exactly:")
          << QStringLiteral("GENERIC LABEL | EXACT ORIGINAL TEXT")
          << QStringLiteral("Where EXACT ORIGINAL TEXT is copied verbatim, character-for-character, from the receipt "
                            "text above — the specific line (or the relevant part of it) that this product came from, "
                            "exactly as it appears there. Never reword, clean up, or translate it — if you can't copy "
                            "it exactly, leave it blank (just end the line with \"|\" and nothing after). If Step 1 "
                            "found nothing (or everything it found is already accounted for above), reply with "
                            "exactly: NONE");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

GeminiItemSuggestionService::GeminiItemSuggestionService(BackendFunctionCaller &functions, DiagnosticLog &log)
    : _functions(functions)
    , _log(log)
{
}

// Works line by line and skips what it cannot use instead of failing, since the model may not keep
// to the requested format. It touches no member, so it can be run on any text without a backend.
QList<ItemSuggestion> GeminiItemSuggestionService::parseAnswer(const QString &answer, const QStringList &alreadyListed)
{
    // Strips list decoration the model may add despite the prompt: "2) Paint | DULUX 4L" and "-
    // Paint | DULUX 4L" both become "Paint | DULUX 4L".
    static const QRegularExpression listMarker(QStringLiteral("^[\\s\\-*\\d.)]+"));
    QSet<QString> taken;
    for (const QString &item : alreadyListed)
        taken.insert(item.toLower());
    QSet<QString> seen;
    QList<ItemSuggestion> suggestions;
    for (const QString &rawLine : answer.split(QLatin1Char('\n'))) {
        const QString line = QString(rawLine).remove(listMarker).trimmed();
        if (line.isEmpty() || line == QLatin1String("NONE"))
            continue;
        // Only the first bar separates the fields: "Paint | DULUX | 4L" gives the label "Paint"
        // and the source "DULUX | 4L". A line without a bar is taken whole as the label, with an
        // empty source.
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        const QString label = (bar < 0 ? line : line.left(bar)).trimmed();
        const QString source = bar < 0 ? QString() : line.mid(bar + 1).trimmed();
        // Catches what the whole-line check above lets through, such as "NONE |" or a line that
        // starts with the bar.
        if (label.isEmpty() || label == QLatin1String("NONE"))
            continue;
        // Labels are compared in lower case but returned as the model wrote them. With "Paint"
        // already listed, "paint | X" is dropped; of "Food | A" and "food | B" only the first is
        // kept, so the second source text is lost.
        const QString key = label.toLower();
        if (taken.contains(key) || seen.contains(key))
            continue;
        seen.insert(key);
        suggestions.append({label, source});
    }
    return suggestions;
}

QCoro::Task<QList<ItemSuggestion>> GeminiItemSuggestionService::suggestItems(QStringList alreadyListed,
                                                                             QStringList existingLabels,
                                                                             QString receiptText)
{
    // A blank receipt ends here, without a backend call or a log line.
    if (receiptText.trimmed().isEmpty())
        co_return QList<ItemSuggestion>{};

    std::optional<QString> answer;
    try {
        nlohmann::json request = {{"prompt", buildItemSuggestionPrompt(alreadyListed, existingLabels, receiptText).toStdString()}};
        QString name = QStringLiteral("suggestItems");
        const nlohmann::json reply = co_await _functions.callFunction(std::move(name), std::move(request), callLimit);
        // A reply that is not an object, or whose "text" is missing or null, leaves the answer
        // unset and is logged further down as having no usable text. A "text" of another type
        // throws instead and is logged as a failed request.
        if (reply.is_object()) {
            const auto text = reply.find("text");
            if (text != reply.end() && !text->is_null()) {
                if (!text->is_string())
                    throw std::invalid_argument("suggestItems: \"text\" is not a string");
                answer = QString::fromStdString(text->get<std::string>());
            }
        }
    } catch (...) {
        // Whatever the call or the type check throws stops here, so the caller sees an empty list
        // and never the exception.
        _log.log(QStringLiteral("Gemini item suggestion: request failed — %1").arg(errorMessage(std::current_exception())));
        co_return QList<ItemSuggestion>{};
    }

    const QString trimmed = answer ? answer->trimmed() : QString();
    if (trimmed.isEmpty()) {
        _log.log(QStringLiteral("Gemini item suggestion: no usable text in response"));
        co_return QList<ItemSuggestion>{};
    }
    if (trimmed == QLatin1String("NONE")) {
        _log.log(QStringLiteral("Gemini item suggestion: model replied NONE"));
        co_return QList<ItemSuggestion>{};
    }

    const QList<ItemSuggestion> suggestions = parseAnswer(trimmed, alreadyListed);
    if (suggestions.isEmpty()) {
        // Bounds the log line: a reply of 450 characters is logged as its first 300 and an
        // ellipsis.
        const QString quoted = trimmed.size() > 300 ? trimmed.left(300) + QStringLiteral("…") : trimmed;
        _log.log(QStringLiteral("Gemini item suggestion: reply had nothing new after filtering already-listed items — ")
                 + quoted);
    } else {
        QStringList shown;
        for (const ItemSuggestion &s : suggestions) {
            // The two-argument arg() fills both places in one pass, so a "%2" inside a label is
            // not taken for a placeholder.
            shown.append(s.sourceText.isEmpty()
                             ? QStringLiteral("\"%1\" (no source text quoted)").arg(s.label)
                             : QStringLiteral("\"%1\" <- \"%2\"").arg(s.label, s.sourceText));
        }
        // The joined text is filled in last for the same reason: percent signs in it are not
        // substituted again.
        _log.log(QStringLiteral("Gemini item suggestion: found %1 — %2").arg(suggestions.size()).arg(shown.join(QStringLiteral("; "))));
    }
    co_return suggestions;
}

} // namespace pq
