#pragma once
// Text rules shared by the OCR candidate extraction and the learned merchant and item defaults.
#include <QSet>
#include <QString>
#include <QStringList>

namespace pq {

class ReceiptTextRules
{
public:
    // Equal, or both at least 5 characters long and one insertion, deletion or substitution
    // apart. Case-sensitive.
    static bool isOneEditApart(const QString &a, const QString &b);
    // The word occurs literally with a word boundary on both sides. Case-sensitive.
    static bool containsWholeWord(const QString &text, const QString &word);
    // Whether a receipt's OCR text mentions the item (ignoring case; one OCR slip allowed in
    // single words longer than 4 characters).
    static bool textMentionsItem(const QString &text, const QString &item);
    // Words and word pairs of the lines that mention a money amount, stop words left out; in
    // the order first found, each once.
    static QStringList extractCandidatePhrases(const QString &text, const QSet<QString> &extraStopWords = {});

    static const QStringList &builtInStopWords();
};

} // namespace pq
