#pragma once
// What a screen that embeds the entry form gives it: the callbacks that file, retry, flag and
// finish a saved receipt (EntryFormHost), and the form's inputs (candidates, OCR text and
// what a re-edit pre-fills). The processing and re-edit screens implement the host.
#include "core/receipt_entry.h"
#include "features/receipts/receipt_draft_controller.h"
#include "services/ai/gemini_item_suggestion_service.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pq {

class EntryFormHost
{
public:
    virtual ~EntryFormHost() = default;

    // The save is about to write the receipt's rows (the duplicates are settled): a host may
    // start the look-ups its filing will need, so they run beside the writes. Not awaited.
    virtual void onRowsWriting(const ReceiptEntry &entry) { Q_UNUSED(entry); }
    // Files the receipt after its rows were written. A failed move is answered through the
    // outcome (moved false with the error), not by throwing.
    virtual QCoro::Task<FileMoveOutcome> onSaveMove(ReceiptEntry entry) = 0;
    // The Retry of the move-failed warning.
    virtual QCoro::Task<FileMoveOutcome> onRetryMove(ReceiptEntry entry, QString fileId) = 0;
    // Marks the inbox file whose filing finally failed (or was skipped). originalFileName may
    // be empty: the host knows its file's name or reads it. Answers the error when the file
    // may still sit in the inbox unmarked; none when it is marked, or is no longer there.
    virtual QCoro::Task<std::optional<ErrorInfo>> onFlagForReview(QString fileId, QString originalFileName) = 0;
    // Awaited at the very end of a completed save, after the form and the draft were reset.
    virtual QCoro::Task<> onFinish() = 0;
    // "Delete New" in the duplicate dialog, with the stored duplicate; not awaited. Hosts
    // without it (the re-edit screen) answer false from handlesDiscard.
    virtual bool handlesDiscard() const { return false; }
    virtual QCoro::Task<> onDiscarded(QList<ReceiptEntry> existing)
    {
        Q_UNUSED(existing);
        co_return;
    }
};

struct EntryFormInputs
{
    QList<double> priceCandidates;
    QStringList dateCandidates;
    // The receipt's full OCR text; without it no text matching and no assistant request.
    std::optional<QString> ocrText;
    std::function<void(const QList<ItemSuggestion> &)> onItemSuggestions;
    std::function<void(const QStringList &)> onItemsChanged;
    // A re-edit pre-fills these.
    QList<DeductionLine> initialDeductions;
    QList<ReceiptEntry> initialLinkedExpenses;
    QList<CategorySplit> initialCategorySplits;
    // The row being re-edited, skipped by the duplicate check.
    std::optional<QString> excludedRowId;
    // The inbox flags the file as already saved: a row of it stood before this form.
    bool fileSavedBefore = false;

    bool hasOcrText() const { return ocrText && !ocrText->trimmed().isEmpty(); }
};

} // namespace pq
